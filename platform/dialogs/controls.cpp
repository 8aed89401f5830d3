// The standard and common controls of the dialog model: each kind answers its messages with
// their Windows meaning, error results included.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "dialog_input.h"
#include "model_internal.h"
#include "win_commctrl.h"

namespace quillon::ui::detail {

namespace {

// The item operations combo and list boxes share, by message.
enum class list_op { add, insert, remove, reset, count, get_sel, set_sel, get_text, get_text_len,
                     find_prefix, find_exact, select_prefix, get_data, set_data, none };

// Maps a combo-box message to the operation it shares with list boxes; anything else is none, so
// the caller goes on to other handling.
list_op combo_op(UINT m) {
    switch (m) {
    case CB_ADDSTRING: return list_op::add;
    case CB_INSERTSTRING: return list_op::insert;
    case CB_DELETESTRING: return list_op::remove;
    case CB_RESETCONTENT: return list_op::reset;
    case CB_GETCOUNT: return list_op::count;
    case CB_GETCURSEL: return list_op::get_sel;
    case CB_SETCURSEL: return list_op::set_sel;
    case CB_GETLBTEXT: return list_op::get_text;
    case CB_GETLBTEXTLEN: return list_op::get_text_len;
    case CB_FINDSTRING: return list_op::find_prefix;
    case CB_FINDSTRINGEXACT: return list_op::find_exact;
    case CB_SELECTSTRING: return list_op::select_prefix;
    case CB_GETITEMDATA: return list_op::get_data;
    case CB_SETITEMDATA: return list_op::set_data;
    }
    return list_op::none;
}

// The list-box counterpart of combo_op, mapping each LB_ message to the same shared operation.
list_op listbox_op(UINT m) {
    switch (m) {
    case LB_ADDSTRING: return list_op::add;
    case LB_INSERTSTRING: return list_op::insert;
    case LB_DELETESTRING: return list_op::remove;
    case LB_RESETCONTENT: return list_op::reset;
    case LB_GETCOUNT: return list_op::count;
    case LB_GETCURSEL: return list_op::get_sel;
    case LB_SETCURSEL: return list_op::set_sel;
    case LB_GETTEXT: return list_op::get_text;
    case LB_GETTEXTLEN: return list_op::get_text_len;
    case LB_FINDSTRING: return list_op::find_prefix;
    case LB_FINDSTRINGEXACT: return list_op::find_exact;
    case LB_SELECTSTRING: return list_op::select_prefix;
    case LB_GETITEMDATA: return list_op::get_data;
    case LB_SETITEMDATA: return list_op::set_data;
    }
    return list_op::none;
}

bool drop_down_edit(const window_state* w) {
    // Only a combo whose low two style bits equal CBS_DROPDOWN counts as having editable text.
    return w->kind == control_kind::combo_box && (w->style & 0x3) == CBS_DROPDOWN;
}

// The text a combo box shows follows its selection (a drop-down list has no other text).
void follow_selection(window_state* w) {
    if (w->kind != control_kind::combo_box)
        return;
    // A selection of -1 shows empty text; the text is set and notified only when it differs, so
    // reselecting the same item is silent.
    std::string shown = w->selection >= 0 ? w->items[size_t(w->selection)].text : std::string();
    if (w->text != shown) {
        w->text = shown;
        notify(w->handle, change::text);
    }
}

// Searches from the item after `start` (all items when start is -1 or out of range), wrapping.
int find_item(const window_state* w, WPARAM start, const std::string& text, bool exact) {
    // Wrapping example: with 3 items and start 1 the order checked is 2, 0, 1; with start -1 it is
    // 0, 1, 2. Matching ignores case, and an empty prefix matches the first item checked.
    int n = int(w->items.size());
    if (n == 0)
        return -1;
    // The WPARAM is read as signed so that an unsigned -1 becomes -1.
    int from = int(LRESULT(start));
    if (from < -1 || from >= n)
        from = -1;
    for (int k = 1; k <= n; ++k) {
        int i = (from + k) % n;
        const std::string& item = w->items[size_t(i)].text;
        bool hit = exact ? strcasecmp(item.c_str(), text.c_str()) == 0
                         : item.size() >= text.size() && strncasecmp(item.c_str(), text.c_str(), text.size()) == 0;
        if (hit)
            return i;
    }
    return -1;
}

// Carries out one shared list operation on a combo or list box and returns its Windows result, -1
// for a bad index or null text.
LRESULT list_message(window_state* w, list_op op, WPARAM wparam, LPARAM lparam) {
    const LRESULT err = -1;  // CB_ERR and LB_ERR
    HWND h = w->handle;
    int n = int(w->items.size());
    int index = int(LRESULT(wparam));
    // Compared as signed, so an unsigned -1 is out of range instead of huge.
    bool in_range = LRESULT(wparam) >= 0 && LRESULT(wparam) < n;
    const char* text = reinterpret_cast<const char*>(lparam);
    bool sorted = (w->kind == control_kind::combo_box && (w->style & CBS_SORT)) ||
                  (w->kind == control_kind::list_box && (w->style & LBS_SORT));
    switch (op) {
    case list_op::add:
    case list_op::insert: {
        if (!text)
            return err;
        int at = n;
        if (op == list_op::insert) {
            if (index != -1 && !(index >= 0 && index <= n))
                return err;
            at = index == -1 ? n : index;
        } else if (sorted) {
            at = 0;
            while (at < n && strcasecmp(w->items[size_t(at)].text.c_str(), text) <= 0)
                ++at;
        }
        w->items.insert(w->items.begin() + at, list_item{text, 0});
        // A selection at or past the insertion point moves down one so it stays on the same item.
        if (w->selection >= at)
            ++w->selection;
        notify(h, change::items);
        return at;
    }
    case list_op::remove:
        if (!in_range)
            return err;
        // Returns the count left; removing the selected item clears the selection and, for a
        // combo, its text.
        w->items.erase(w->items.begin() + index);
        if (w->selection == index)
            w->selection = -1;
        else if (w->selection > index)
            --w->selection;
        follow_selection(w);
        notify(h, change::items);
        return LRESULT(w->items.size());
    case list_op::reset:
        w->items.clear();
        w->selection = -1;
        follow_selection(w);
        notify(h, change::items);
        return 0;
    case list_op::count:
        return n;
    case list_op::get_sel:
        return w->selection >= 0 ? w->selection : err;
    case list_op::set_sel:
        if (!in_range) {
            // -1 clears the selection (and still answers the error value); a combo box
            // clears it for any index out of range, a list box keeps it.
            if (index == -1 || w->kind == control_kind::combo_box) {
                w->selection = -1;
                follow_selection(w);
                notify(h, change::selection);
            }
            return err;
        }
        w->selection = index;
        follow_selection(w);
        notify(h, change::selection);
        return index;
    case list_op::get_text: {
        if (!in_range || !lparam)
            return err;
        const std::string& t = w->items[size_t(index)].text;
        char* out = reinterpret_cast<char*>(lparam);
        // No buffer size is passed, so the whole text and its NUL are copied; the caller sizes the
        // buffer from get_text_len. The return excludes the NUL.
        std::copy(t.begin(), t.end(), out);
        out[t.size()] = '\0';
        return LRESULT(t.size());
    }
    case list_op::get_text_len:
        return in_range ? LRESULT(w->items[size_t(index)].text.size()) : err;
    case list_op::find_prefix:
    case list_op::find_exact:
        if (!text)
            return err;
        return find_item(w, wparam, text, op == list_op::find_exact);
    case list_op::select_prefix: {
        if (!text)
            return err;
        int found = find_item(w, wparam, text, false);
        if (found < 0)
            return err;
        w->selection = found;
        follow_selection(w);
        notify(h, change::selection);
        return found;
    }
    case list_op::get_data:
        return in_range ? w->items[size_t(index)].data : err;
    case list_op::set_data:
        if (!in_range)
            return err;
        w->items[size_t(index)].data = lparam;
        return TRUE;
    case list_op::none:
        break;
    }
    // Reached only for none, which both dispatchers filter out before calling.
    return 0;
}

// Works with bounds in either order: clamp(-3, 10, 0) gives max(0, min(10, -3)) = 0, and clamp(5,
// 10, 0) gives 5.
int clamp(int v, int a, int b) { return std::max(std::min(a, b), std::min(std::max(a, b), v)); }

void set_trackbar_pos(window_state* w, int pos) {
    pos = clamp(pos, w->range_min, w->range_max);
    // Notifies only on a real change, so a clamped-to-same position is silent.
    if (pos != w->pos) {
        w->pos = pos;
        notify(w->handle, change::position);
    }
}

LRESULT trackbar_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case TBM_GETPOS: return w->pos;
    case TBM_GETRANGEMIN: return w->range_min;
    case TBM_GETRANGEMAX: return w->range_max;
    case TBM_SETPOS: set_trackbar_pos(w, int(lparam)); return 0;
    case TBM_SETRANGE:
        // The range packs min in the low word and max in the high word, read unsigned, so each
        // bound is 0 to 65535.
        w->range_min = LOWORD(std::uintptr_t(lparam));
        w->range_max = HIWORD(std::uintptr_t(lparam));
        notify(w->handle, change::range);
        // Each range change re-clamps the current position to the new bounds.
        set_trackbar_pos(w, w->pos);
        return 0;
    case TBM_SETRANGEMIN:
        w->range_min = int(lparam);
        notify(w->handle, change::range);
        set_trackbar_pos(w, w->pos);
        return 0;
    case TBM_SETRANGEMAX:
        w->range_max = int(lparam);
        notify(w->handle, change::range);
        set_trackbar_pos(w, w->pos);
        return 0;
    case TBM_SETTIC: {
        int at = int(lparam);
        // Tics outside the range, in either bound order, are refused with FALSE.
        if (at < std::min(w->range_min, w->range_max) || at > std::max(w->range_min, w->range_max))
            return FALSE;
        w->tics.push_back(at);
        notify(w->handle, change::range);
        return TRUE;
    }
    }
    return default_window_message(w, message, wparam, lparam);
}

void set_updown_pos(window_state* w, int pos) {
    pos = clamp(pos, w->range_min, w->range_max);
    if (pos != w->pos) {
        w->pos = pos;
        notify(w->handle, change::position);
    }
    // The buddy's text is rewritten even when the position stayed the same.
    update_buddy(w);
}

// Reads the buddy's integer into the position; false when its text is not a number.
bool read_buddy(window_state* w) {
    window_state* b = find(w->buddy);
    // No buddy, or no UDS_SETBUDDYINT, leaves the position as is and counts as success.
    if (!b || !(w->style & UDS_SETBUDDYINT))
        return true;
    const char* s = b->text.c_str();
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // Trailing spaces and tabs are allowed; "12 " reads as 12, while "12a" or an empty text
    // returns false.
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == s || !end || *end)
        return false;
    // The long is first limited to int, then to the up-down range.
    w->pos = clamp(int(std::clamp<long>(v, INT32_MIN, INT32_MAX)), w->range_min, w->range_max);
    return true;
}

LRESULT updown_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case UDM_SETRANGE:
        // UDM_SETRANGE packs max in the low word and min in the high word, each sign-extended
        // through short. The position is re-clamped directly here, with no position notification
        // and no buddy update.
        w->range_max = short(LOWORD(std::uintptr_t(lparam)));
        w->range_min = short(HIWORD(std::uintptr_t(lparam)));
        notify(w->handle, change::range);
        w->pos = clamp(w->pos, w->range_min, w->range_max);
        return 0;
    case UDM_GETRANGE:
        return LRESULT(MAKELONG(WORD(w->range_max), WORD(w->range_min)));
    case UDM_SETRANGE32:
        w->range_min = int(LRESULT(wparam));
        w->range_max = int(lparam);
        notify(w->handle, change::range);
        w->pos = clamp(w->pos, w->range_min, w->range_max);
        return 0;
    case UDM_GETRANGE32:
        if (int* low = reinterpret_cast<int*>(wparam))
            *low = w->range_min;
        if (int* high = reinterpret_cast<int*>(lparam))
            *high = w->range_max;
        return 0;
    case UDM_SETPOS: {
        int old = w->pos;
        set_updown_pos(w, short(LOWORD(std::uintptr_t(lparam))));
        // Returns the previous position cut to 16 bits.
        return LRESULT(WORD(old));
    }
    case UDM_SETPOS32: {
        int old = w->pos;
        set_updown_pos(w, int(lparam));
        return old;
    }
    case UDM_GETPOS: {
        bool ok = read_buddy(w);
        // The low word holds the position, and the high word is 1 when the buddy's text was not a
        // number.
        return LRESULT(MAKELONG(WORD(w->pos), ok ? 0 : 1));
    }
    case UDM_GETPOS32: {
        bool ok = read_buddy(w);
        // The error flag is written only when lparam points somewhere.
        if (BOOL* error = reinterpret_cast<BOOL*>(lparam))
            *error = ok ? FALSE : TRUE;
        return w->pos;
    }
    case UDM_SETBUDDY: {
        HWND old = w->buddy;
        w->buddy = reinterpret_cast<HWND>(wparam);
        // Returns the previous buddy handle.
        return LRESULT(old);
    }
    case UDM_GETBUDDY:
        return LRESULT(w->buddy);
    }
    return default_window_message(w, message, wparam, lparam);
}

bool is_button(const window_state* w) {
    switch (w->kind) {
    case control_kind::push_button:
    case control_kind::default_push_button:
    case control_kind::check_box:
    case control_kind::radio_button:
    // Group boxes count as buttons for BM_ messages but are not checkable.
    case control_kind::group_box: return true;
    default: return false;
    }
}

}  // namespace

// Up-down bounds may be stored reversed; these give the lower and upper bound regardless.
int updown_low(const window_state* w) { return std::min(w->range_min, w->range_max); }
int updown_high(const window_state* w) { return std::max(w->range_min, w->range_max); }

void update_buddy(window_state* updown) {
    // Skips when the buddy is no longer a live window.
    if (!(updown->style & UDS_SETBUDDYINT) || !find(updown->buddy))
        return;
    // 16 bytes fit any int, the longest being 11 characters plus the NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%d", updown->pos);
    SetWindowTextA(updown->buddy, text);
}

void set_control_text(window_state* w, const std::string& text, bool from_user) {
    HWND h = w->handle;
    w->text = text;
    notify(h, change::text);
    // An edit sends EN_UPDATE then EN_CHANGE for user edits, and also for text set by the program
    // unless it is multiline.
    if (w->kind == control_kind::edit && (from_user || !(w->style & ES_MULTILINE))) {
        command_to_parent(w, EN_UPDATE);
        // The handle is looked up again because the parent's EN_UPDATE handler may have destroyed
        // the control, leaving w invalid.
        if (window_state* again = find(h))
            command_to_parent(again, EN_CHANGE);
    } else if (from_user && drop_down_edit(w)) {
        command_to_parent(w, CBN_EDITCHANGE);
    }
}

// Handles WM_SETTEXT for edits and combos first, then messages specific to each kind, then button
// messages; whatever is left goes to default_window_message.
LRESULT control_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND h = w->handle;
    if (message == WM_SETTEXT && (w->kind == control_kind::edit || w->kind == control_kind::combo_box)) {
        if (w->kind == control_kind::combo_box && !drop_down_edit(w))
            return CB_ERR;  // a drop-down list shows only its items
        set_control_text(w, read_text(reinterpret_cast<const char*>(lparam)), false);
        return TRUE;
    }
    switch (w->kind) {
    case control_kind::combo_box:
        if (list_op op = combo_op(message); op != list_op::none)
            return list_message(w, op, wparam, lparam);
        break;
    case control_kind::list_box:
        if (list_op op = listbox_op(message); op != list_op::none)
            return list_message(w, op, wparam, lparam);
        break;
    case control_kind::trackbar:
        // Trackbars and up-downs fall back to the default handler themselves.
        return trackbar_message(w, message, wparam, lparam);
    case control_kind::up_down:
        return updown_message(w, message, wparam, lparam);
    case control_kind::edit:
        switch (message) {
        case EM_LIMITTEXT:
            // Limits are capped at 0x7FFFFFFE; a stored 0 means no limit and reads back as
            // 0x7FFFFFFE.
            w->limit = int(std::min<WPARAM>(wparam, 0x7FFFFFFE));
            return 0;
        case EM_GETLIMITTEXT:
            return w->limit ? w->limit : 0x7FFFFFFE;
        case EM_SETREADONLY:
            w->style = wparam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
            // Read-only state is reported under change::enabled.
            notify(h, change::enabled);
            return TRUE;
        }
        break;
    case control_kind::static_picture:
    case control_kind::static_text:
    case control_kind::static_frame:
        switch (message) {
        case STM_SETIMAGE:
        case STM_SETICON: {
            HANDLE old = w->image;
            // STM_SETICON takes the handle from wparam and fixes the type as icon; STM_SETIMAGE
            // takes it from lparam with its type in wparam. Both return the previous handle.
            w->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wparam : std::uintptr_t(lparam));
            w->image_type = message == STM_SETICON ? IMAGE_ICON : wparam;
            notify(h, change::image);
            return LRESULT(old);
        }
        case STM_GETIMAGE:
            // The handle comes back only when the requested type matches the stored one; otherwise
            // 0.
            return w->image_type == wparam ? LRESULT(w->image) : 0;
        case STM_GETICON:
            return w->image_type == IMAGE_ICON ? LRESULT(w->image) : 0;
        }
        break;
    default:
        break;
    }
    if (is_button(w)) {
        bool checkable = w->kind == control_kind::check_box || w->kind == control_kind::radio_button;
        switch (message) {
        case BM_GETCHECK:
            return checkable ? w->check : BST_UNCHECKED;
        case BM_SETCHECK:
            // Any value other than BST_CHECKED, BST_INDETERMINATE included, is stored as
            // unchecked.
            if (checkable && w->check != (wparam == BST_CHECKED ? 1 : 0)) {
                w->check = wparam == BST_CHECKED ? 1 : 0;
                notify(h, change::check);
            }
            return 0;
        case BM_CLICK:
            // A click goes through the input path, the same way a user's click would.
            input::click(h);
            return 0;
        }
    }
    return default_window_message(w, message, wparam, lparam);
}

}  // namespace quillon::ui::detail

// Adds ICC_WIN95_CLASSES to the registered classes, which build up over calls.
void InitCommonControls() { quillon::ui::detail::state().registered_classes |= ICC_WIN95_CLASSES; }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // A null record, or any dwSize other than the exact structure size, is refused and changes
    // nothing; otherwise the requested classes are added to those already registered.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    quillon::ui::detail::state().registered_classes |= init->dwICC;
    return TRUE;
}
