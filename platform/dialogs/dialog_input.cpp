// What a user does, turned into the state changes and messages Windows would make of it.
#include "dialog_input.h"

#include <algorithm>

#include "model_internal.h"

namespace quillon::ui::input {

using namespace quillon::ui::detail;

namespace {

// The user can reach a window: it exists, it and its ancestors are shown and enabled.
window_state* reachable(HWND window) {
    // The window must be known to the model and visible; the enabled check follows separately
    // because it has to cover every ancestor, not only `window` itself.
    window_state* w = find(window);
    if (!w || !IsWindowVisible(window))
        return nullptr;
    // The walk starts at the window itself and climbs through `parent` until there is none or it
    // is no longer known. One disabled window anywhere on that chain makes the target unreachable:
    // an enabled button on a page whose sheet is disabled is refused.
    for (window_state* a = w; a; a = find(a->parent))
        if (!a->enabled)
            return nullptr;
    return w;
}

// Used by the trackbar and up-down actions: reachable as above, and also a control of exactly
// `kind`, so a trackbar action on an edit fails instead of sending it scroll messages.
window_state* reachable_control(HWND window, control_kind kind) {
    window_state* w = reachable(window);
    return w && w->type == window_class::control && w->kind == kind ? w : nullptr;
}

// Statics without SS_NOTIFY, frames, group boxes and paint areas let the mouse through.
bool transparent(const window_state* w) {
    // Only these kinds can be transparent. The static kinds stop the mouse just when they carry
    // SS_NOTIFY, so a clickable picture is hit while a plain label lets the search go on to what
    // lies under it.
    switch (w->kind) {
    case control_kind::static_text:
    case control_kind::static_picture:
    case control_kind::static_frame: return !(w->style & SS_NOTIFY);
    case control_kind::group_box:
    case control_kind::custom_area: return true;
    default: return false;
    }
}

// Half-open test: left and top edges count, right and bottom do not. With rect {10, 10, 20, 20},
// (19, 19) is inside and (20, 15) is not, so two controls that touch never both claim a point.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The window under (x, y) of `window`'s client area: a child dialog (a page) is entered, a
// transparent control gives the mouse to its dialog. The point is turned into the found
// window's client coordinates.
window_state* hit(window_state* w, int& x, int& y) {
    // Children are tried from the last listed to the first, so where two overlap, the one listed
    // later wins. Hidden children and children the model no longer knows are skipped.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        window_state* c = find(*it);
        if (!c || !c->visible || !inside(c->rect, x, y))
            continue;
        // A child dialog such as a property page is entered: the point is moved into its client
        // coordinates and its own children are searched. A page at (7, 30) turns (50, 60) into
        // (43, 30); if nothing in the page is hit, the page itself is returned.
        if (c->type == window_class::dialog) {
            x -= c->rect.left;
            y -= c->rect.top;
            return hit(c, x, y);
        }
        // A transparent control is passed over, so the search goes on to controls listed before it
        // and, failing those, returns the dialog `w`.
        if (transparent(c))
            continue;
        return c;
    }
    // No child is under the point: the dialog itself, with the point left in its own coordinates.
    return w;
}

// Auto radio buttons of the same group as `w`: from the nearest WS_GROUP at or before it to
// the next WS_GROUP.
std::vector<HWND> radio_group(window_state* w) {
    // A radio button without a known parent has no group.
    window_state* parent = find(w->parent);
    if (!parent)
        return {};
    auto& kids = parent->children;
    auto self = std::find(kids.begin(), kids.end(), w->handle);
    auto first = self;
    // Steps back from the button to the nearest sibling with WS_GROUP, the button itself included.
    // With none, it stops at the first child. For [label, r1 (WS_GROUP), r2, r3, OK (WS_GROUP)],
    // starting at r3 it stops at r1.
    while (first != kids.begin()) {
        window_state* c = find(*first);
        if (c && (c->style & WS_GROUP))
            break;
        --first;
    }
    std::vector<HWND> group;
    // Goes forward from that start and stops at the next WS_GROUP sibling, the start itself
    // excepted. Only auto radio buttons are collected; any other control in between is skipped
    // without ending the group. In the example above this gives r1, r2, r3.
    for (auto it = first; it != kids.end(); ++it) {
        window_state* c = find(*it);
        if (!c)
            continue;
        if (it != first && (c->style & WS_GROUP))
            break;
        if (c->kind == control_kind::radio_button && (c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            group.push_back(*it);
    }
    return group;
}

// The position travels in the high word of wParam and is cut to 16 bits, so 70000 arrives as 4464.
// lParam carries the control's handle, which lets the parent tell which trackbar or up-down moved.
void send_scroll(window_state* control, UINT message, WORD code, int pos) {
    SendMessageA(control->parent, message, MAKEWPARAM(code, WORD(pos)), LPARAM(control->handle));
}

}  // namespace

// Disabled or hidden controls, and controls inside a disabled or hidden parent, are refused before
// anything is sent.
bool click(HWND control) {
    window_state* w = reachable(control);
    if (!w || w->type != window_class::control)
        return false;
    switch (w->kind) {
    // Push buttons only take the focus; the BN_CLICKED at the end is the whole of their click.
    case control_kind::push_button:
    case control_kind::default_push_button:
        SetFocus(control);
        break;
    case control_kind::check_box:
        SetFocus(control);
        // Only BS_AUTOCHECKBOX toggles itself. Any nonzero state, the indeterminate 2 included,
        // turns to unchecked, and 0 turns to checked. The change goes through BM_SETCHECK so that
        // the model's own button handling records it.
        if ((w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
            SendMessageA(control, BM_SETCHECK, w->check ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case control_kind::radio_button:
        SetFocus(control);
        // Every auto radio of the group is set through BM_SETCHECK: the clicked one checked, the
        // others unchecked. A radio that is not an auto radio only takes the focus and leaves its
        // check to the dialog.
        if ((w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            for (HWND r : radio_group(w))
                SendMessageA(r, BM_SETCHECK, r == control ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        break;
    case control_kind::static_text:
    case control_kind::static_picture:
    case control_kind::static_frame:
        // A static without SS_NOTIFY does not take a click. One with it skips the focus and goes
        // straight to the notification; BN_CLICKED and STN_CLICKED share the value 0.
        if (!(w->style & SS_NOTIFY))
            return false;
        break;
    case control_kind::edit:
    case control_kind::combo_box:
    case control_kind::list_box:
        // Edits, combos and list boxes are only focused here and get no notification. SetFocus
        // returns the previous focus, which is null when nothing had it before, so the second test
        // covers that case.
        return SetFocus(control) != nullptr || GetFocus() == control;
    default:
        return false;
    }
    // The control is looked up again because SetFocus and BM_SETCHECK send messages whose
    // procedures may destroy it. If it is gone, no notification is sent, yet the click still
    // counts as done.
    if (window_state* again = find(control))
        command_to_parent(again, BN_CLICKED);
    return true;
}

bool type(HWND control, const std::string& text) {
    window_state* w = reachable(control);
    if (!w || w->type != window_class::control)
        return false;
    bool edit = w->kind == control_kind::edit;
    // The low two style bits pick the combo's flavour. Only CBS_DROPDOWN has an edit to type into,
    // so a CBS_DROPDOWNLIST combo is refused like any other non-edit control.
    bool combo_edit = w->kind == control_kind::combo_box && (w->style & 0x3) == CBS_DROPDOWN;
    // ES_READONLY is tested only on edits; a drop-down combo always accepts typing.
    if (!(edit || combo_edit) || (edit && (w->style & ES_READONLY)))
        return false;
    // The focus moves first, so its notifications come before the change ones. The state is then
    // fetched again because those messages may change or destroy the window.
    SetFocus(control);
    w = find(control);
    if (!w)
        return false;
    std::string typed;
    // Non-digits are dropped only from ES_NUMBER edits, never from combos: "1a2" typed into a
    // number edit becomes "12".
    for (char c : text) {
        if (edit && (w->style & ES_NUMBER) && (c < '0' || c > '9'))
            continue;
        typed.push_back(c);
    }
    // The limit is applied after filtering, and 0 or less means none. With limit 3, "12345"
    // becomes "123".
    if (w->limit > 0 && typed.size() > size_t(w->limit))
        typed.resize(size_t(w->limit));
    // The filtered text replaces the whole earlier text rather than being added to it.
    set_control_text(w, typed, true);
    return true;
}

bool select(HWND control, int index) {
    window_state* w = reachable(control);
    if (!w || w->type != window_class::control ||
        (w->kind != control_kind::combo_box && w->kind != control_kind::list_box))
        return false;
    // The index is checked before the focus moves, so a bad index changes nothing: with 3 items,
    // index 3 or -1 is refused.
    if (index < 0 || size_t(index) >= w->items.size())
        return false;
    SetFocus(control);
    w = find(control);
    if (!w)
        return false;
    bool combo = w->kind == control_kind::combo_box;
    // The selection is set through the control's own message so that the model updates it as it
    // would for a program; the state is fetched again afterwards since that message may change it.
    SendMessageA(control, combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(index), 0);
    w = find(control);
    // Combos always notify, list boxes only with LBS_NOTIFY. The notification goes out even when
    // `index` was already selected.
    if (w && (combo || (w->style & LBS_NOTIFY)))
        command_to_parent(w, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
    return true;
}

bool drag_trackbar(HWND trackbar, const std::vector<int>& positions) {
    // An empty drag is refused. The first step that fails ends the drag without a release.
    if (!reachable_control(trackbar, control_kind::trackbar) || positions.empty())
        return false;
    for (int p : positions)
        if (!track_trackbar(trackbar, p))
            return false;
    return release_trackbar(trackbar);
}

bool track_trackbar(HWND trackbar, int position) {
    window_state* w = reachable_control(trackbar, control_kind::trackbar);
    if (!w)
        return false;
    // Focus first, then the state is fetched again, since the focus messages may destroy the
    // trackbar.
    SetFocus(trackbar);
    if (!(w = find(trackbar)))
        return false;
    // The position reported is the one read back after TBM_SETPOS, not `position`, so the parent
    // hears where the trackbar actually kept its thumb.
    SendMessageA(trackbar, TBM_SETPOS, TRUE, position);
    if (!(w = find(trackbar)))
        return false;
    send_scroll(w, (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, TB_THUMBTRACK, w->pos);
    return true;
}

bool release_trackbar(HWND trackbar) {
    window_state* w = reachable_control(trackbar, control_kind::trackbar);
    if (!w)
        return false;
    // The release sends TB_THUMBPOSITION with the kept position, then TB_ENDTRACK with 0, then
    // NM_RELEASEDCAPTURE as WM_NOTIFY. Each step first checks that the trackbar still exists, and
    // the release counts as done even if a parent destroyed it part way.
    UINT message = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    send_scroll(w, message, TB_THUMBPOSITION, w->pos);
    if ((w = find(trackbar)))
        send_scroll(w, message, TB_ENDTRACK, 0);
    if ((w = find(trackbar))) {
        NMHDR header{trackbar, UINT_PTR(w->id), NM_RELEASEDCAPTURE};
        notify_to(w->parent, &header);
    }
    return true;
}

bool spin(HWND updown, int steps) {
    window_state* w = reachable_control(updown, control_kind::up_down);
    if (!w || steps == 0)
        return false;
    // The message follows the up-down's orientation: UDS_HORZ sends WM_HSCROLL, otherwise
    // WM_VSCROLL.
    UINT message = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // The up arrow moves toward the upper limit, which may be the smaller number.
    int toward_upper = w->range_max >= w->range_min ? 1 : -1;
    // With range_min 100 and range_max 0, toward_upper is -1, so two up steps give a delta of -1
    // each: position 50 goes to 49, then 48.
    int delta = steps > 0 ? toward_upper : -toward_upper;
    for (int i = 0; i < std::abs(steps); ++i) {
        w = find(updown);
        if (!w)
            return false;
        SendMessageA(updown, UDM_GETPOS32, 0, 0);  // takes the buddy's number
        w = find(updown);
        // The notification carries the current position and the proposed delta. The parent may
        // rewrite iDelta, and the value read back below is what moves the position.
        NMUPDOWN change{{updown, UINT_PTR(w->id), UDN_DELTAPOS}, w->pos, delta};
        // A nonzero answer refuses only this step; the remaining steps are still tried.
        if (notify_to(w->parent, &change.hdr) != 0)
            continue;  // the dialog refused the change
        w = find(updown);
        if (!w)
            return false;
        // The new position is kept between the up-down's low and high limits. At 9 in a 0..9
        // range, an up step gives 9 again and is skipped, with no UDM_SETPOS32 and no scroll
        // message.
        int target = std::clamp(w->pos + change.iDelta, updown_low(w), updown_high(w));
        if (target == w->pos)
            continue;
        // Setting the position through the up-down's own message also updates its buddy; the
        // scroll message then reports the position as read back.
        SendMessageA(updown, UDM_SETPOS32, 0, target);
        if ((w = find(updown)))
            send_scroll(w, message, SB_THUMBPOSITION, w->pos);
    }
    // SB_ENDSCROLL is sent once after all steps, even when every step was refused or stopped at a
    // limit, and spin still reports success.
    if ((w = find(updown)))
        send_scroll(w, message, SB_ENDSCROLL, w->pos);
    return true;
}

bool focus(HWND control) {
    if (!reachable(control))
        return false;
    // Success means the focus actually landed there: a procedure answering the focus messages may
    // have moved it elsewhere.
    SetFocus(control);
    return GetFocus() == control;
}

bool mouse_move(HWND window, int x, int y) {
    window_state* top = reachable(window);
    if (!top)
        return false;
    // `hit` turns (x, y) into the found window's client coordinates.
    window_state* under = hit(top, x, y);
    // WM_SETCURSOR goes to the dialog: the control's parent when a control is under the mouse,
    // else the dialog that was hit. wParam names the window under the mouse, and lParam holds
    // HTCLIENT with WM_MOUSEMOVE.
    HWND dialog = under->type == window_class::control ? under->parent : under->handle;
    if (!SendMessageA(dialog, WM_SETCURSOR, WPARAM(under->handle), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE))) {
        // Left unhandled: the arrow.
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
    // WM_MOUSEMOVE is sent only when the point is over the dialog itself or a transparent control
    // in it, never over a control; negative coordinates are cut to 16 bits.
    if (under->type != window_class::control)
        SendMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
    return true;
}

bool mouse_click(HWND window, int x, int y) {
    window_state* top = reachable(window);
    if (!top)
        return false;
    window_state* under = hit(top, x, y);
    // A control under the point is clicked as by `click`, which may still refuse it. Non-notifying
    // statics never get here, since `hit` passes over them.
    if (under->type == window_class::control)
        return click(under->handle);
    HWND dialog = under->handle;
    SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(x), WORD(y)));
    SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(WORD(x), WORD(y)));
    return true;
}

bool press_enter(HWND dialog) {
    window_state* d = reachable(dialog);
    if (!d || d->type != window_class::dialog)
        return false;
    window_state* f = find(GetFocus());
    // Enter in the focused multi-line edit of this dialog that has ES_WANTRETURN adds a line break
    // through `type`, so focus, limit and notifications apply: "ab" becomes "ab\r\n".
    if (f && f->parent == dialog && f->kind == control_kind::edit && (f->style & ES_MULTILINE) &&
        (f->style & ES_WANTRETURN))
        return type(f->handle, f->text + "\r\n");
    // The first visible, enabled default push button in child order decides the id. Without one,
    // IDOK is sent with the IDOK control as lParam, which may be null; the command goes out either
    // way.
    int id = IDOK;
    HWND button = nullptr;
    for (HWND c : d->children) {
        window_state* cw = find(c);
        if (cw && cw->kind == control_kind::default_push_button && cw->visible && cw->enabled) {
            id = cw->id;
            button = c;
            break;
        }
    }
    if (!button)
        button = GetDlgItem(dialog, IDOK);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(button));
    return true;
}

bool press_escape(HWND dialog) {
    window_state* d = reachable(dialog);
    if (!d || d->type != window_class::dialog)
        return false;
    // IDCANCEL goes out even when the dialog has no cancel button; lParam is then null.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
    return true;
}

bool close(HWND window) {
    window_state* w = find(window);
    // Only a visible top-level window has a close box here. Unlike the other actions this does not
    // ask `reachable`, so a disabled top-level window can still be asked to close.
    if (!w || w->parent || !w->visible)
        return false;
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
}

bool drop_files(HWND window, const std::vector<std::string>& paths, int x, int y) {
    window_state* w = reachable(window);
    // Climbs from the window the drop landed on to the first window that has WS_EX_ACCEPTFILES,
    // the window itself included. An empty list is refused only after that search.
    while (w && !(w->ex_style & WS_EX_ACCEPTFILES))
        w = find(w->parent);
    if (!w || paths.empty())
        return false;
    send_drop(w->handle, paths, POINT{x, y});
    return true;
}

}  // namespace quillon::ui::input
