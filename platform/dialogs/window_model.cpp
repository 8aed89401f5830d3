// The dialog model's windows: creation from templates, message dispatch, the generic window
// calls, modal loops, message boxes, cursors, icons, dropped files and painting.
#include "window_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gdi_internal.h"
#include "model_internal.h"
#include "win_error.h"

namespace quillon::ui::detail {

namespace {

// Win32 error codes passed to SetLastError by the calls below when a window handle, a control
// class or a numbered resource cannot be found.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// The model's fixed screen size: GetSystemMetrics reports it, and create_dialog centres top-level
// dialogs on it. For example, a 400 x 300 dialog lands at (440, 362).
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Counts nested dispatches; windows destroyed meanwhile are kept until the outermost returns,
// so that no caller up the stack is left holding a freed record.
struct dispatch_scope {
    // Every dispatch, and every destroy_tree, opens one of these scopes. The depth is kept in the
    // shared model, so SendMessageA calls nested inside window procedures all add to the same
    // count.
    dispatch_scope() { ++state().dispatch_depth; }
    ~dispatch_scope() {
        // Only the outermost scope empties the graveyard. A window destroyed from inside its own
        // procedure therefore stays allocated until every frame that may still hold its
        // window_state pointer has returned.
        if (--state().dispatch_depth == 0)
            state().graveyard.clear();
    }
};

// These are the WM_CTLCOLOR* messages. For them, the value a dialog procedure returns is itself
// the result, not what it stored with DWLP_MSGRESULT.
bool is_ctlcolor(UINT m) {
    return m == WM_CTLCOLOREDIT || m == WM_CTLCOLORLISTBOX || m == WM_CTLCOLORBTN || m == WM_CTLCOLORDLG ||
           m == WM_CTLCOLORSTATIC;
}

// Gives the style bits each control kind gets from its kind alone; create_dialog ORs the
// template's own style over them. Check boxes and radio buttons get the automatic variants. Radio
// buttons and group boxes get no WS_TABSTOP, so the first-focus search skips them unless the
// template adds it. Any kind not listed, such as an up-down, gets 0.
DWORD kind_style(control_kind k) {
    switch (k) {
    case control_kind::push_button: return BS_PUSHBUTTON | WS_TABSTOP;
    case control_kind::default_push_button: return BS_DEFPUSHBUTTON | WS_TABSTOP;
    case control_kind::check_box: return BS_AUTOCHECKBOX | WS_TABSTOP;
    case control_kind::radio_button: return BS_AUTORADIOBUTTON;
    case control_kind::group_box: return BS_GROUPBOX;
    case control_kind::edit: return WS_TABSTOP | WS_BORDER;
    case control_kind::combo_box: return WS_TABSTOP;
    case control_kind::list_box: return WS_TABSTOP | WS_BORDER;
    case control_kind::trackbar: return WS_TABSTOP;
    default: return 0;
    }
}

// Routes a message by window class. Controls, property sheets and folder browsers each have their
// own handler, and only dialogs reach the dialog procedure. A dialog with no procedure sends every
// message to the default handling.
LRESULT dispatch(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    dispatch_scope scope;
    switch (w->type) {
    case window_class::control: return control_message(w, message, wparam, lparam);
    case window_class::property_sheet: return sheet_message(w, message, wparam, lparam);
    case window_class::folder_browser: return browser_message(w, message, wparam, lparam);
    case window_class::dialog: break;
    }
    HWND h = w->handle;
    INT_PTR handled = w->proc ? w->proc(h, message, wparam, lparam) : FALSE;
    // The window is looked up again because the procedure may have destroyed it; w could then
    // point at a record that sits in the graveyard.
    window_state* after = find(h);
    if (handled) {
        // WM_INITDIALOG and the colour messages return the procedure's value directly. For
        // WM_INITDIALOG, a nonzero value asks create_dialog to set the default focus. Other
        // handled messages return what the procedure stored with DWLP_MSGRESULT, or 0 once the
        // window is gone.
        if (message == WM_INITDIALOG || is_ctlcolor(message))
            return handled;
        return after ? after->msg_result : 0;
    }
    // An unhandled message to a window destroyed meanwhile gives 0 and gets no default handling.
    if (!after)
        return 0;
    return default_window_message(after, message, wparam, lparam);
}

// An HCURSOR or HICON points at one of these: the module and numeric id it was loaded with, plus
// the image found in that module's resource table.
struct cursor_object {
    HINSTANCE instance;
    int id;
    const image_resource* image;  // null for the system's cursors and stubs without pixels
};

// Cursor handles are keyed by (module, id), so loading the same resource twice gives the same
// handle. The unique_ptr keeps each object at a fixed address while the map grows, and that
// address is the handle.
std::map<std::pair<HINSTANCE, int>, std::unique_ptr<cursor_object>>& cursor_objects() {
    static std::map<std::pair<HINSTANCE, int>, std::unique_ptr<cursor_object>> m;
    return m;
}
std::map<std::pair<HINSTANCE, int>, std::unique_ptr<cursor_object>>& icon_objects() {
    static std::map<std::pair<HINSTANCE, int>, std::unique_ptr<cursor_object>> m;
    return m;
}

// Shared handle of a cursor or icon resource, made on first load.
cursor_object* load_image(std::map<std::pair<HINSTANCE, int>, std::unique_ptr<cursor_object>>& objects,
                          HINSTANCE instance, LPCSTR name, bool cursor) {
    // Only numeric names, the ones IS_INTRESOURCE accepts, are looked up. Null and string names
    // fail with ERROR_RESOURCE_NAME_NOT_FOUND.
    if (!name || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    int id = int(reinterpret_cast<std::uintptr_t>(name));
    auto key = std::make_pair(instance, id);
    // A repeated load returns the existing handle without consulting the resource table again.
    auto it = objects.find(key);
    if (it != objects.end())
        return it->second.get();
    const image_resource* image = nullptr;
    // With a module, the id must be among that module's cursors (or icons). The loop does not stop
    // at the first match, so when several entries share an id, the last one wins.
    if (instance) {
        auto& r = state().resources;
        auto t = r.find(instance);
        if (t != r.end())
            for (const auto& i : cursor ? t->second->cursors : t->second->icons)
                if (i.id == id)
                    image = &i;
        if (!image) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    } else if (!(cursor && (id == 32512 || id == 32649))) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Failed lookups create no entry, so a later call looks the resource up afresh.
    auto object = std::make_unique<cursor_object>(cursor_object{instance, id, image});
    cursor_object* p = object.get();
    objects.emplace(key, std::move(object));
    return p;
}

// A dropped-file set handed over with WM_DROPFILES.
struct drop_object {
    // The dropped paths, in order; DragQueryFileA hands them out by index.
    std::vector<std::string> paths;
    // Where the drop landed, as DragQueryPoint returns it.
    POINT point;
};
// Holds the drops still alive. An HDROP is a raw pointer to a drop_object, and find_drop accepts
// it only while it is in this set; a finished or unknown HDROP is refused by comparing the
// pointer, not by reading it.
std::set<drop_object*>& live_drops() {
    static std::set<drop_object*> s;
    return s;
}
drop_object* find_drop(HDROP drop) {
    auto* d = reinterpret_cast<drop_object*>(drop);
    return live_drops().count(d) ? d : nullptr;
}

}  // namespace

// The single model of the process, made on first use. It holds every window, the focus, the
// cursor, the modal stack, the surfaces and the resource tables.
model& state() {
    static model m;
    return m;
}

// Handles are numbers keyed in state().windows. Null, unknown or destroyed handles give null,
// because graveyard records are no longer in the map.
window_state* find(HWND window) {
    auto& ws = state().windows;
    auto it = ws.find(reinterpret_cast<std::uintptr_t>(window));
    return it == ws.end() ? nullptr : it->second.get();
}

// Climbs parent links, not owners, up to the window with no parent; gives null for an unknown
// window.
window_state* top_level_of(window_state* w) {
    while (w && w->parent)
        w = find(w->parent);
    return w;
}

// Makes and registers a window record. Each new window takes next_handle, which advances by 4 per
// window; nothing shown here lowers it.
window_state* new_window(window_class type, HWND parent, HWND owner) {
    model& m = state();
    auto w = std::make_unique<window_state>();
    w->handle = reinterpret_cast<HWND>(m.next_handle);
    m.next_handle += 4;
    w->type = type;
    w->parent = parent;
    w->owner = owner;
    window_state* p = w.get();
    m.windows.emplace(reinterpret_cast<std::uintptr_t>(p->handle), std::move(w));
    // With a known parent, the window joins that parent's children in creation order, which is the
    // order that GetDlgItem and the first-focus search walk. Otherwise it becomes top level, even
    // when parent names a window that is gone.
    if (window_state* pw = find(parent))
        pw->children.push_back(p->handle);
    else
        m.top_levels.push_back(p->handle);
    return p;
}

// Destroys a window and its descendants. WM_DESTROY reaches the window before its children are
// destroyed. Afterwards the record moves to the graveyard rather than being freed, so pointers
// taken during the current dispatch stay valid.
void destroy_tree(HWND window) {
    window_state* w = find(window);
    if (!w)
        return;
    model& m = state();
    // Keeps the graveyard alive until this whole destruction, and any dispatch above it, has
    // returned.
    dispatch_scope scope;
    dispatch(w, WM_DESTROY, 0, 0);
    // The procedure may have destroyed the window during WM_DESTROY; if so, nothing is left to do.
    w = find(window);
    if (!w)
        return;
    // The loop works on a copy because each destroy_tree removes its child from w->children, which
    // would break iteration over the live vector.
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        destroy_tree(c);
    // The children's WM_DESTROY handlers may have destroyed this window too.
    w = find(window);
    if (!w)
        return;
    if (m.focus == window)
        m.focus = nullptr;
    if (window_state* p = find(w->parent))
        p->children.erase(std::remove(p->children.begin(), p->children.end(), window), p->children.end());
    m.top_levels.erase(std::remove(m.top_levels.begin(), m.top_levels.end(), window), m.top_levels.end());
    // A top level's drawing surface is freed along with the window.
    auto s = m.surfaces.find(window);
    if (s != m.surfaces.end()) {
        gdi::free_surface(s->second);
        m.surfaces.erase(s);
    }
    auto it = m.windows.find(reinterpret_cast<std::uintptr_t>(window));
    m.graveyard.push_back(std::move(it->second));
    m.windows.erase(it);
    // The face is told only once the record has left the windows map, so find(window) already
    // returns null in its handler.
    notify(window, change::destroyed);
}

// Passes a change to the active face; with no face installed, the change is simply dropped.
void notify(HWND window, change what) {
    if (face* f = state().active_face)
        f->changed(window, what);
}

// Sends WM_COMMAND to the parent the way Windows controls notify: the low word is the control id,
// the high word the code, and lParam the control's handle. For example, id 1001 with EN_CHANGE
// (0x0300) gives wParam 0x030003E9.
void command_to_parent(window_state* control, WORD code) {
    HWND parent = control->parent;
    HWND self = control->handle;
    WPARAM wp = MAKEWPARAM(WORD(control->id), code);
    SendMessageA(parent, WM_COMMAND, wp, LPARAM(self));
}

// WM_NOTIFY carries the sender's id in wParam and the header's address in lParam; the header must
// outlive the call.
LRESULT notify_to(HWND to, NMHDR* header) { return SendMessageA(to, WM_NOTIFY, header->idFrom, LPARAM(header)); }

// Builds the name used in failure reports: the kind, the id and the text, for example dialog 103
// "Settings".
std::string describe(HWND window) {
    window_state* w = find(window);
    if (!w)
        return "a window that is gone";
    switch (w->type) {
    case window_class::dialog: return "dialog " + std::to_string(w->id) + " \"" + w->text + "\"";
    case window_class::property_sheet: return "property sheet \"" + w->text + "\"";
    case window_class::folder_browser: return "folder browser \"" + w->text + "\"";
    case window_class::control: return "control " + std::to_string(w->id) + " \"" + w->text + "\"";
    }
    return "window";
}

// Copies text into a caller's buffer of size bytes and always NUL-terminates it, truncating to
// size - 1 characters; returns the number of characters copied. Example: size 5 with "Hello world"
// writes "Hell" and returns 4. A null buffer or a size of 0 or less writes nothing and returns 0.
int copy_out(const std::string& text, char* buffer, long long size) {
    if (!buffer || size <= 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int(n);
}

// Reads at most limit bytes, stopping at the first NUL; a null pointer gives an empty string.
std::string read_text(const char* text, size_t limit) {
    if (!text)
        return {};
    size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return std::string(text, n);
}

// Handles messages that a dialog procedure left unhandled, or that reach a dialog with no
// procedure. Text and font are stored on the record, and the face is told when either changes.
LRESULT default_window_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND h = w->handle;
    switch (message) {
    case WM_SETTEXT:
        w->text = read_text(reinterpret_cast<const char*>(lparam));
        notify(h, change::text);
        return TRUE;
    case WM_GETTEXT:
        // wParam is the buffer size in bytes, counting the NUL; the result is the number of
        // characters copied.
        return copy_out(w->text, reinterpret_cast<char*>(lparam), (long long)wparam);
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wparam);
        notify(h, change::font);
        return 0;
    case WM_GETFONT:
        return LRESULT(w->font);
    // On a dialog, WM_CLOSE becomes a click of IDCANCEL sent to the dialog itself. This happens
    // even when no such control exists, in which case lParam is null. Nothing is destroyed here,
    // and other window classes ignore the message.
    case WM_CLOSE:
        if (w->type == window_class::dialog) {
            HWND cancel = GetDlgItem(h, IDCANCEL);
            SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off, so SC_MOVE | HTCAPTION (0xF012) is handled as SC_MOVE.
        switch (wparam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(h, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(h, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(h, SW_RESTORE);
            return 0;
        case SC_MOVE:
            // Dragging the window is left to the face; without a face, nothing happens.
            if (face* f = state().active_face)
                f->begin_move(h);
            return 0;
        }
        return 0;
    case WM_SETCURSOR:
        // The default cursor is the system arrow.
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
    // An unhandled WM_PAINT still goes through BeginPaint and EndPaint. That validates the invalid
    // area and erases it if an erase was asked for, so the window is not painted again.
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    }
    return 0;
}

// Owners are always top-level windows: the given window resolves to the top of its parent chain,
// and an unknown handle gives null.
HWND owner_window(HWND owner) {
    window_state* top = top_level_of(find(owner));
    return top ? top->handle : nullptr;
}

// Disables the top-level owner for this object's lifetime, but only if it was enabled. An owner
// that is already disabled, for example by an outer modal dialog, is left for that outer one to
// re-enable, and owner_ becomes null.
owner_disabled::owner_disabled(HWND owner) : owner_(owner_window(owner)) {
    if (owner_ && IsWindowEnabled(owner_))
        EnableWindow(owner_, FALSE);
    else
        owner_ = nullptr;
}

owner_disabled::~owner_disabled() {
    if (owner_)
        EnableWindow(owner_, TRUE);
}

// Runs a modal window through the face. It disables the owner and pushes the window on the modal
// stack that active_modal reads, then hands control to the face. Returns true only if the face
// answered and the window had ended or was gone. Each failure is reported with `what`, and the
// stack entry is removed on every path.
bool run_modal(HWND window, HWND owner, const std::string& what) {
    model& m = state();
    owner_disabled wait(owner);
    m.modal_stack.push_back(window);
    bool answered = false;
    face* f = m.active_face;
    if (!f) {
        report_failure(what + " opened, but no face is there to show it");
    } else {
        answered = f->run_modal(window);
        window_state* w = find(window);
        // A face that returns while the dialog has not called EndDialog counts as not answering.
        if (answered && w && !w->ended) {
            report_failure(what + " is still open after the face let it go");
            answered = false;
        } else if (!answered) {
            report_failure(what + " opened and nobody answered it");
        }
    }
    m.modal_stack.erase(std::remove(m.modal_stack.begin(), m.modal_stack.end(), window), m.modal_stack.end());
    return answered;
}

// Builds a dialog from a template, in this order: check control classes, create the dialog and its
// controls, tell the face, find the first focus, send WM_INITDIALOG, then set focus and show. A
// child dialog sits at (0, 0) in its parent. Any other dialog is top level, owned by the owner's
// top level and centred on the model screen.
HWND create_dialog(HINSTANCE instance, const dialog_template& t, HWND parent, HWND owner, DLGPROC proc,
                   LPARAM param, bool child, bool modal) {
    model& m = state();
    // A trackbar or up-down needs its class registered. If any control lacks it, nothing is
    // created and the call fails with ERROR_CANNOT_FIND_WND_CLASS.
    for (const auto& c : t.controls) {
        if ((c.kind == control_kind::trackbar && !(m.registered_classes & ICC_BAR_CLASSES)) ||
            (c.kind == control_kind::up_down && !(m.registered_classes & ICC_UPDOWN_CLASS))) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
    }
    window_state* d = new_window(window_class::dialog, child ? parent : nullptr, child ? nullptr : owner_window(owner));
    HWND dh = d->handle;
    d->id = t.id;
    d->style = t.style;
    d->text = t.caption;
    d->proc = proc;
    d->instance = instance;
    d->modal = modal;
    // The dialog units of this template's font, which MapDialogRect uses later.
    d->base_units = dialog_base_units(t.font_size);
    // The template size converted from dialog units to pixels; with origin (0, 0), right and
    // bottom are the width and height.
    RECT size = template_rect_to_pixels(t, 0, 0, t.cx, t.cy);
    LONG w = size.right, hgt = size.bottom;
    if (child) {
        d->rect = RECT{0, 0, w, hgt};
    } else {
        LONG x = (kScreenWidth - w) / 2, y = (kScreenHeight - hgt) / 2;
        d->rect = RECT{x, y, x + w, y + hgt};
    }
    HWND previous = nullptr;
    for (const auto& c : t.controls) {
        window_state* cw = new_window(window_class::control, dh, nullptr);
        cw->kind = c.kind;
        cw->id = c.id;
        // Control style is the kind's base bits, plus the template's bits, plus WS_CHILD and
        // WS_VISIBLE. A control is enabled unless its template style has WS_DISABLED, and it
        // starts visible.
        cw->style = kind_style(c.kind) | c.style | WS_CHILD | WS_VISIBLE;
        cw->text = c.text;
        cw->hint = c.hint;
        cw->rect = template_rect_to_pixels(t, c.x, c.y, c.cx, c.cy);
        cw->enabled = !(c.style & WS_DISABLED);
        cw->visible = true;
        if (c.kind == control_kind::up_down) {
            // Up-downs start with the range 100 (lower) to 0 (upper), as on Windows.
            cw->range_min = 100;
            cw->range_max = 0;
            cw->pos = 0;
            // With UDS_AUTOBUDDY, an up-down takes the control created just before it, in template
            // order, as its buddy. An up-down listed first has no buddy.
            if ((cw->style & UDS_AUTOBUDDY) && previous)
                cw->buddy = previous;
        }
        previous = cw->handle;
    }
    // The face learns of the dialog once all controls exist but before WM_INITDIALOG. Whatever the
    // procedure changes during initialisation therefore reaches the face as later changes.
    notify(dh, change::created);
    // Focus goes to the first control that takes it, unless the procedure chose another.
    HWND first = nullptr;
    // The first focus is the first child, in template order, that has WS_TABSTOP and is enabled.
    // It travels as wParam of WM_INITDIALOG.
    for (HWND c : find(dh)->children) {
        window_state* cw = find(c);
        if (cw && (cw->style & WS_TABSTOP) && cw->enabled) {
            first = c;
            break;
        }
    }
    LRESULT r = SendMessageA(dh, WM_INITDIALOG, WPARAM(first), param);
    // The procedure may have destroyed the dialog during WM_INITDIALOG; creation then fails with
    // null.
    d = find(dh);
    if (!d)
        return nullptr;
    // A nonzero WM_INITDIALOG result asks for the default focus. A dialog that ended during
    // initialisation gets neither focus nor showing.
    if (r && first && !d->ended)
        SetFocus(first);
    // Only templates with WS_VISIBLE are shown here; dialog_box shows modal dialogs itself.
    if ((t.style & WS_VISIBLE) && !d->ended)
        ShowWindow(dh, SW_SHOW);
    return dh;
}

// Finds where a window draws: its top level's surface, the window's client origin in surface
// coordinates, and the clip where the window and every ancestor overlap. Returns false when the
// chain does not reach a top-level window or no surface can be made.
bool window_paint_target(HWND window, HGDIOBJ& surface, POINT& origin, RECT& clip) {
    std::vector<window_state*> chain;  // the window, its parent, ... the top level
    for (window_state* w = find(window); w; w = find(w->parent))
        chain.push_back(w);
    // A last link that still has a parent means an ancestor in the chain no longer exists.
    if (chain.empty() || chain.back()->parent)
        return false;
    surface = window_surface(chain.back()->handle);
    if (!surface)
        return false;
    // Each window's client area in surface coordinates, from the top level down; the
    // window's visible part is where they all overlap.
    long long x = 0, y = 0;
    long long l = 0, t = 0;
    long long r = chain.back()->rect.right - chain.back()->rect.left;
    long long b = chain.back()->rect.bottom - chain.back()->rect.top;
    // Walks from the top level's child down to the window. The top level's own position is skipped
    // because the surface starts at its corner. Example: a 200x100 group box at (10,10) in a
    // 300x200 dialog, holding a 40x20 button at (190,20). This gives origin (200,30) and clip
    // (200,30)-(210,50), so 10 pixels of the button show.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        const window_state* w = chain[i];
        x += w->rect.left;
        y += w->rect.top;
        l = std::max(l, x);
        t = std::max(t, y);
        r = std::min(r, x + (w->rect.right - w->rect.left));
        b = std::min(b, y + (w->rect.bottom - w->rect.top));
    }
    origin = POINT{LONG(x), LONG(y)};
    // Where nothing overlaps, right and bottom are raised to left and top, giving an empty but
    // well-formed clip.
    clip = RECT{LONG(l), LONG(t), LONG(std::max(l, r)), LONG(std::max(t, b))};
    return true;
}

// Frees every window surface; window_surface makes them again on demand.
void release_surfaces() {
    for (auto& [w, s] : state().surfaces)
        gdi::free_surface(s);
    state().surfaces.clear();
}

}  // namespace quillon::ui::detail

using namespace quillon::ui;
using namespace quillon::ui::detail;

namespace quillon::ui {

// A read-only view of a window's record, or null for an unknown handle.
const window_state* window_of(HWND window) { return find(window); }

// A copy of the top-level list, in creation order.
std::vector<HWND> top_level_windows() { return state().top_levels; }

// The modal window entered most recently that has not yet returned; null when none is running.
HWND active_modal() {
    auto& s = state().modal_stack;
    return s.empty() ? nullptr : s.back();
}

// Depth-first search for a dialog made from the template id, starting at window or at every top
// level. The first match in creation order wins, and dialogs nested as children are found too.
HWND find_dialog(int template_id, HWND window) {
    std::vector<HWND> roots = window ? std::vector<HWND>{window} : state().top_levels;
    for (HWND r : roots) {
        window_state* w = find(r);
        if (!w)
            continue;
        if (w->type == window_class::dialog && w->id == template_id)
            return r;
        for (HWND c : w->children)
            if (HWND f = find_dialog(template_id, c))
                return f;
    }
    return nullptr;
}

HCURSOR current_cursor() { return state().cursor; }

// Maps a handle back to its image by scanning every loaded object. Only images with pixels are
// returned, so system cursors and empty resources give null.
static const image_resource* image_of(
    const std::map<std::pair<HINSTANCE, int>, std::unique_ptr<cursor_object>>& objects, const void* handle) {
    for (const auto& [key, object] : objects)
        if (object.get() == handle)
            return object->image && !object->image->pixels.empty() ? object->image : nullptr;
    return nullptr;
}

const image_resource* icon_image(HICON icon) { return image_of(icon_objects(), icon); }
const image_resource* cursor_image(HCURSOR cursor) { return image_of(cursor_objects(), cursor); }

namespace detail {

// Call this when a module's resource table is replaced or removed. Each cursor and icon loaded
// from that module then points at the matching image in the new table, or at none. The handles
// themselves stay valid.
void repoint_images(HINSTANCE instance, const resource_table* table) {
    for (bool cursor : {true, false})
        for (auto& [key, object] : cursor ? cursor_objects() : icon_objects()) {
            if (key.first != instance)
                continue;
            object->image = nullptr;
            if (table)
                for (const auto& image : cursor ? table->cursors : table->icons)
                    if (image.id == key.second)
                        object->image = &image;
        }
}

}  // namespace detail

// Returns the model to empty. Top-level windows are destroyed newest first, each receiving
// WM_DESTROY, and then all other state is dropped.
void reset_model() {
    model& m = state();
    std::vector<HWND> tops = m.top_levels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        destroy_tree(*it);
    // Inside a dispatch, the graveyard must outlive this call; the outermost dispatch_scope clears
    // it later.
    if (m.dispatch_depth == 0)
        m.graveyard.clear();
    release_surfaces();
    m.windows.clear();
    m.top_levels.clear();
    m.modal_stack.clear();
    m.focus = nullptr;
    m.cursor = nullptr;
    m.resources.clear();
    m.registered_classes = 0;
    m.quit_posted = false;
    m.quit_code = 0;
    m.commdlg_error = 0;
    // Every HCURSOR and HICON handed out becomes invalid here; later loads make new objects.
    cursor_objects().clear();
    icon_objects().clear();
    // Drops not yet finished are freed, and their HDROPs are refused from then on.
    for (drop_object* d : live_drops())
        delete d;
    live_drops().clear();
}

// Installs the failure handler and returns the previous one so a caller can restore it; an empty
// handler brings back output to standard error.
failure_handler set_failure_handler(failure_handler handler) {
    failure_handler old = std::move(state().on_failure);
    state().on_failure = std::move(handler);
    return old;
}

// Failures go to the installed handler, or else to standard error with the prefix "dialogs: ".
void report_failure(const std::string& message) {
    if (state().on_failure)
        state().on_failure(message);
    else
        std::fprintf(stderr, "dialogs: %s\n", message.c_str());
}

// Swaps the face and returns the old one. With a null face, modal dialogs, message boxes and
// message loops all report failure.
face* set_face(face* f) {
    face* old = state().active_face;
    state().active_face = f;
    return old;
}

face* current_face() { return state().active_face; }

// Gives a top level's pixel surface, reusing it while its size still matches the window. Otherwise
// the old surface is freed and a new one filled with the button-face colour is made. Returns null
// for a child window, an unknown window, or a surface that cannot be made.
HGDIOBJ window_surface(HWND top_level) {
    window_state* w = find(top_level);
    if (!w || w->parent)
        return nullptr;
    auto& s = state().surfaces;
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    auto it = s.find(top_level);
    if (it != s.end()) {
        if (gdi::surface_matches(it->second, width, height))
            return it->second;
        gdi::free_surface(it->second);
        s.erase(it);
    }
    HGDIOBJ surface = gdi::new_surface(width, height, GetSysColor(COLOR_BTNFACE));
    if (surface)
        s.emplace(top_level, surface);
    return surface;
}

// Sends WM_PAINT to the window if it has an invalid area, then recurses into its children. Parents
// paint first, so children draw over them. The children are copied because painting may create or
// destroy windows.
void paint_pending(HWND top_level) {
    window_state* w = find(top_level);
    if (!w)
        return;
    if (w->has_invalid)
        SendMessageA(top_level, WM_PAINT, 0, 0);
    w = find(top_level);
    if (!w)
        return;
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        paint_pending(c);
}

// Gives the names used in reports; unlisted messages show as four hex digits, for example WM_USER
// + 1 as 0x0401.
std::string message_name(UINT message) {
    switch (message) {
    case WM_INITDIALOG: return "WM_INITDIALOG";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_NOTIFY: return "WM_NOTIFY";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_PAINT: return "WM_PAINT";
    case WM_HSCROLL: return "WM_HSCROLL";
    case WM_VSCROLL: return "WM_VSCROLL";
    case WM_DROPFILES: return "WM_DROPFILES";
    case WM_SETCURSOR: return "WM_SETCURSOR";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", message);
    return buf;
}

// Unlisted codes are printed as signed decimals, so a code such as UINT(-20) appears as -20.
std::string notification_name(UINT code) {
    switch (code) {
    case PSN_SETACTIVE: return "PSN_SETACTIVE";
    case PSN_KILLACTIVE: return "PSN_KILLACTIVE";
    case PSN_APPLY: return "PSN_APPLY";
    case PSN_RESET: return "PSN_RESET";
    case UDN_DELTAPOS: return "UDN_DELTAPOS";
    case NM_RELEASEDCAPTURE: return "NM_RELEASEDCAPTURE";
    }
    return std::to_string(int(code));
}

}  // namespace quillon::ui

// ---------------------------------------------------------------- the Windows calls

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The message is handled by a direct call before SendMessageA returns. An unknown handle sets
    // ERROR_INVALID_WINDOW_HANDLE and gives 0.
    window_state* w = find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return dispatch(w, message, wparam, lparam);
}

// A missing item gives 0, which cannot be told apart from a handler that returned 0.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wparam, lparam) : 0;
}

// Searches only the direct children that are controls, and returns the first in creation order
// with the id. A missing id returns null without setting an error, unlike an unknown dialog.
HWND GetDlgItem(HWND dialog, int id) {
    window_state* d = find(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND c : d->children) {
        window_state* cw = find(c);
        if (cw && cw->type == window_class::control && cw->id == id)
            return c;
    }
    return nullptr;
}

// Top-level windows report id 0.
int GetDlgCtrlID(HWND window) {
    window_state* w = find(window);
    return w && w->parent ? w->id : 0;
}

// A child's parent, or a top level's owner, which may be null.
HWND GetParent(HWND window) {
    window_state* w = find(window);
    if (!w)
        return nullptr;
    return w->parent ? w->parent : w->owner;
}

BOOL IsWindow(HWND window) { return find(window) != nullptr; }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? BOOL(SendMessageA(item, WM_SETTEXT, 0, LPARAM(text))) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // The buffer still receives an empty string when the item does not exist.
        copy_out("", buffer, size);
        return 0;
    }
    // A negative size is treated as 0, so nothing is written.
    return UINT(SendMessageA(item, WM_GETTEXT, WPARAM(std::max(size, 0)), LPARAM(buffer)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    char text[16];
    // When signed, the value is read as an int, so 0xFFFFFFFF prints as -1.
    if (is_signed)
        std::snprintf(text, sizeof text, "%d", int(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

// Parses the item text strictly: optional blanks, a minus only when signed, digits, optional
// blanks, and nothing else. Anything else gives 0 with translated FALSE. Example: " -42 " read as
// signed gives 0xFFFFFFD6 (-42) with TRUE, while "12a" gives 0 with FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    if (translated)
        *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    window_state* w = find(item);
    if (!w)
        return 0;
    std::string text;
    // The buffer is sized to the length plus one for the NUL, so the whole text is read.
    text.resize(size_t(SendMessageA(item, WM_GETTEXTLENGTH, 0, 0)) + 1);
    SendMessageA(item, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (is_signed && *p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return 0;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Parsing stops once the value passes 32 bits, so long digit runs cannot overflow the long
        // long.
        if (v > 0xFFFFFFFFLL)
            return 0;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p)
        return 0;  // trailing characters: not a number
    if (negative)
        v = -v;
    // For signed reads, "-2147483648" is accepted and "2147483648" is refused.
    if (is_signed ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFLL)
        return 0;
    if (translated)
        *translated = TRUE;
    return UINT(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    // Returns TRUE whenever the item exists, whatever its handler does with BM_SETCHECK.
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? UINT(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

// Checks check_id and unchecks every other control child whose id lies in [first_id, last_id],
// without checking that they are radio buttons. A check_id outside the range unchecks them all.
// Children are copied because the handlers may change the list.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
    window_state* d = find(dialog);
    if (!d)
        return FALSE;
    std::vector<HWND> children = d->children;
    for (HWND c : children) {
        window_state* cw = find(c);
        if (cw && cw->type == window_class::control && cw->id >= first_id && cw->id <= last_id)
            SendMessageA(c, BM_SETCHECK, cw->id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    return find(window) ? BOOL(SendMessageA(window, WM_SETTEXT, 0, LPARAM(text))) : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    if (!find(window)) {
        copy_out("", buffer, size);
        return 0;
    }
    return int(SendMessageA(window, WM_GETTEXT, WPARAM(std::max(size, 0)), LPARAM(buffer)));
}

// For an unknown window, SendMessageA sets the error and the length is 0.
int GetWindowTextLengthA(HWND window) { return int(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)); }

// Returns whether the window was disabled before the call. Only a real change notifies the face
// and sends WM_ENABLE. Disabling the focused window clears the focus without sending WM_KILLFOCUS.
BOOL EnableWindow(HWND window, BOOL enable) {
    window_state* w = find(window);
    if (!w)
        return FALSE;
    bool was_disabled = !w->enabled;
    if (w->enabled != bool(enable)) {
        w->enabled = enable != FALSE;
        if (!w->enabled && state().focus == window)
            state().focus = nullptr;
        notify(window, change::enabled);
        SendMessageA(window, WM_ENABLE, enable, 0);
    }
    return was_disabled;
}

BOOL IsWindowEnabled(HWND window) {
    window_state* w = find(window);
    return w && w->enabled;
}

BOOL ShowWindow(HWND window, int command) {
    window_state* w = find(window);
    if (!w)
        return FALSE;
    bool was_visible = w->visible;
    // Any command other than SW_HIDE makes the window visible. Only SW_MINIMIZE and
    // SW_SHOWMINIMIZED minimise, so every other command, SW_HIDE included, clears the minimised
    // state. Returns the earlier visibility.
    bool visible = command != SW_HIDE;
    bool minimized = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
    if (w->visible != visible) {
        w->visible = visible;
        notify(window, change::visible);
    }
    if (w->minimized != minimized) {
        w->minimized = minimized;
        notify(window, change::place);
    }
    return was_visible;
}

// A window is visible only if it and every ancestor up to a top level are visible. A chain that
// breaks at a destroyed parent counts as hidden.
BOOL IsWindowVisible(HWND window) {
    for (window_state* w = find(window); w; w = find(w->parent)) {
        if (!w->visible)
            return FALSE;
        if (!w->parent)
            return TRUE;
    }
    return FALSE;
}

// Order of a focus change: record it, send WM_KILLFOCUS and the parent notification for the old
// window, tell the face, then send WM_SETFOCUS and its notification for the new one. Focus is
// recorded first, so handlers already see it. A disabled or unknown target leaves focus alone and
// returns null; a null target clears focus.
HWND SetFocus(HWND window) {
    model& m = state();
    HWND old = m.focus;
    // The face's own focus may have moved meanwhile (the user's Tab): it follows again.
    if (window == old) {
        if (window)
            notify(window, change::focus);
        return old;
    }
    window_state* target = find(window);
    if (window && (!target || !target->enabled))
        return nullptr;
    // The parent notification for a focus change: edits and combo boxes always notify, list boxes
    // only with LBS_NOTIFY, and -1 means none.
    auto focus_code = [](window_state* w, bool gained) -> int {
        if (w->type != window_class::control)
            return -1;
        switch (w->kind) {
        case control_kind::edit: return gained ? EN_SETFOCUS : EN_KILLFOCUS;
        case control_kind::combo_box: return gained ? CBN_SETFOCUS : CBN_KILLFOCUS;
        case control_kind::list_box:
            return (w->style & LBS_NOTIFY) ? (gained ? LBN_SETFOCUS : LBN_KILLFOCUS) : -1;
        default: return -1;
        }
    };
    m.focus = window;
    if (window_state* o = find(old)) {
        SendMessageA(old, WM_KILLFOCUS, WPARAM(window), 0);
        // The old window's WM_KILLFOCUS handler may have destroyed it.
        if (window_state* o2 = find(old); o2 && focus_code(o2, false) >= 0)
            command_to_parent(o2, WORD(focus_code(o2, false)));
        (void)o;
    }
    // The old window's handlers may have destroyed the target; if so, no set-focus messages are
    // sent.
    if (find(window)) {
        notify(window, change::focus);
        SendMessageA(window, WM_SETFOCUS, WPARAM(old), 0);
        if (window_state* t = find(window); t && focus_code(t, true) >= 0)
            command_to_parent(t, WORD(focus_code(t, true)));
    }
    return old;
}

HWND GetFocus() { return state().focus; }

// DWLP_MSGRESULT and DWLP_USER exist only on dialogs; other windows get 0 without an error.
// GWLP_ID cannot be set, and other unknown indices set ERROR_INVALID_PARAMETER.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    window_state* w = find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_USERDATA: old = w->user_data; w->user_data = value; break;
    case DWLP_MSGRESULT:
        if (w->type != window_class::dialog)
            return 0;
        old = w->msg_result;
        w->msg_result = value;
        break;
    case DWLP_USER:
        if (w->type != window_class::dialog)
            return 0;
        old = w->user;
        w->user = value;
        break;
    // Style changes are only stored; the face is not told.
    case GWL_STYLE: old = LONG_PTR(w->style); w->style = DWORD(value); break;
    case GWL_EXSTYLE: old = LONG_PTR(w->ex_style); w->ex_style = DWORD(value); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    window_state* w = find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_USERDATA: return w->user_data;
    case DWLP_MSGRESULT: return w->type == window_class::dialog ? w->msg_result : 0;
    case DWLP_USER: return w->type == window_class::dialog ? w->user : 0;
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->ex_style);
    case GWLP_ID: return w->parent ? w->id : 0;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    window_state* w = find(window);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

// Top-level windows have no frame here: the client area starts at the window's corner.
static POINT screen_origin(window_state* w) {
    // Sums the offsets of the window and all its ancestors. For example, a control at (10, 20) in
    // a dialog at (440, 362) lies at (450, 382) on screen.
    POINT p{0, 0};
    for (; w; w = find(w->parent)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    window_state* w = find(window);
    if (!w || !rect)
        return FALSE;
    POINT o = screen_origin(w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    window_state* w = find(window);
    if (!w || !point)
        return FALSE;
    POINT o = screen_origin(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    window_state* w = find(window);
    if (!w || !point)
        return FALSE;
    POINT o = screen_origin(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    window_state* w = find(window);
    if (!w || width < 0 || height < 0)
        return FALSE;
    // The rectangle is in the parent's client coordinates and is not clamped. No WM_MOVE or
    // WM_SIZE is sent; the face hears change::place. Repainting invalidates the whole new client
    // area.
    w->rect = RECT{x, y, x + width, y + height};
    notify(window, change::place);
    if (repaint)
        InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// Converts dialog units to pixels: horizontal units are quarters of the base width, vertical units
// eighths of the base height, computed in 64 bits and truncated. With base units 6x13, the rect
// (7,7,50,14) becomes (10,11,75,22).
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    window_state* d = find(dialog);
    if (!d || d->type != window_class::dialog || !rect)
        return FALSE;
    SIZE b = d->base_units;
    rect->left = LONG((long long)rect->left * b.cx / 4);
    rect->right = LONG((long long)rect->right * b.cx / 4);
    rect->top = LONG((long long)rect->top * b.cy / 8);
    rect->bottom = LONG((long long)rect->bottom * b.cy / 8);
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    }
    // An unknown metric gives 0.
    return 0;
}

DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    }
    // An unknown colour index gives 0, which is black.
    return 0;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    // A null window invalidates every top-level window entirely, but not their children.
    if (!window) {
        for (HWND t : state().top_levels)
            InvalidateRect(t, nullptr, erase);
        return TRUE;
    }
    window_state* w = find(window);
    if (!w)
        return FALSE;
    // The area is clipped to the client rect, and an empty result invalidates nothing. Invalid
    // areas merge into their bounding rectangle: (0,0,10,10) followed by (20,20,30,30) becomes
    // (0,0,30,30). An erase request stays set until BeginPaint.
    RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    RECT r = rect ? *rect : client;
    r.left = std::max(r.left, client.left);
    r.top = std::max(r.top, client.top);
    r.right = std::min(r.right, client.right);
    r.bottom = std::min(r.bottom, client.bottom);
    if (r.left >= r.right || r.top >= r.bottom)
        return TRUE;
    if (w->has_invalid) {
        w->invalid.left = std::min(w->invalid.left, r.left);
        w->invalid.top = std::min(w->invalid.top, r.top);
        w->invalid.right = std::max(w->invalid.right, r.right);
        w->invalid.bottom = std::max(w->invalid.bottom, r.bottom);
    } else {
        w->invalid = r;
        w->has_invalid = true;
    }
    w->erase = w->erase || erase;
    notify(window, change::invalidated);
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!find(window))
        return FALSE;
    // Paints the window and its descendants that have invalid areas, before returning.
    paint_pending(window);
    return TRUE;
}

// Takes the invalid area, or the whole client area if none is pending, and validates it. The DC is
// clipped to that area, and it is erased with the button-face colour when an invalidation asked
// for erasing. EndPaint releases the DC.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    window_state* w = find(window);
    if (!w || !paint)
        return nullptr;
    RECT area = w->has_invalid ? w->invalid : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    bool erase = w->has_invalid && w->erase;
    w->has_invalid = false;
    w->erase = false;
    HDC dc = GetDC(window);
    if (dc) {
        quillon::gdi::restrict_clip(dc, area);
        if (erase)
            quillon::gdi::fill_dc_rect(dc, area, GetSysColor(COLOR_BTNFACE));
    }
    paint->hdc = dc;
    paint->fErase = erase;
    paint->rcPaint = area;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint)
        return FALSE;
    if (paint->hdc)
        ReleaseDC(window, paint->hdc);
    return TRUE;
}

// ---------------------------------------------------------------- dialogs

static INT_PTR dialog_box(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    // The modal path: create, show, run modally, read the result, destroy. Returns -1 when the
    // template is missing, creation fails, or the dialog never ended. Once created, the dialog is
    // destroyed in every case.
    const dialog_template* t = find_dialog_template(instance, name);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    HWND dialog = create_dialog(instance, *t, nullptr, owner, proc, param, false, true);
    if (!dialog)
        return -1;
    window_state* d = find(dialog);
    // A dialog that ended during WM_INITDIALOG skips showing and the modal run, but its result is
    // still returned.
    if (!d->ended) {
        ShowWindow(dialog, SW_SHOW);
        run_modal(dialog, owner, describe(dialog));
    }
    d = find(dialog);
    INT_PTR result = d && d->ended ? d->end_result : -1;
    DestroyWindow(dialog);
    return result;
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
    return dialog_box(instance, template_name, owner, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
    // Only numeric templates are accepted, and the id is passed on unchanged as a narrow pointer.
    if (!IS_INTRESOURCE(template_name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return dialog_box(instance, reinterpret_cast<LPCSTR>(template_name), owner, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
    const dialog_template* t = find_dialog_template(instance, template_name);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A WS_CHILD template becomes a child of owner, which must exist. Any other template becomes a
    // top level owned by owner's top level. Modeless dialogs live until DestroyWindow.
    bool child = (t->style & WS_CHILD) != 0;
    if (child && !find(owner))
        return nullptr;
    return create_dialog(instance, *t, owner, owner, proc, param, child, false);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    window_state* d = find(dialog);
    if (!d || d->type != window_class::dialog)
        return FALSE;
    // Only marks the dialog ended and hides it. dialog_box destroys a modal dialog after the face
    // returns; a modeless one stays until DestroyWindow.
    d->ended = true;
    d->end_result = result;
    if (d->visible)
        ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

BOOL DestroyWindow(HWND window) {
    window_state* w = find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    destroy_tree(window);
    return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // Button sets above MB_RETRYCANCEL are refused; icon and default-button bits pass through to
    // the face.
    if ((type & MB_TYPEMASK) > MB_RETRYCANCEL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A null caption becomes "Error". Every failure below is reported and returns 0.
    message_box_request request{owner, read_text(text), caption ? read_text(caption) : "Error", type};
    std::string what = "message box \"" + request.caption + "\": \"" + request.text + "\"";
    face* f = state().active_face;
    if (!f) {
        report_failure(what + " shown, but no face is there to show it");
        return 0;
    }
    std::optional<int> answer;
    {
        owner_disabled wait(owner);
        answer = f->message_box(request);
    }
    if (!answer) {
        report_failure(what + " shown and nobody answered it");
        return 0;
    }
    // Indexed by the MB_ type. For example, MB_YESNO (4) allows IDYES and IDNO, so IDCANCEL
    // returned for it is reported and gives 0.
    static const std::vector<int> buttons[] = {
        {IDOK}, {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO}, {IDRETRY, IDCANCEL}};
    const auto& allowed = buttons[type & MB_TYPEMASK];
    if (std::find(allowed.begin(), allowed.end(), *answer) == allowed.end()) {
        report_failure(what + " answered with " + std::to_string(*answer) + ", which is not one of its buttons");
        return 0;
    }
    return *answer;
}

void PostQuitMessage(int exit_code) {
    // Only records the request and the code; run_message_loop reads them once the face's loop has
    // returned.
    state().quit_posted = true;
    state().quit_code = exit_code;
}

namespace quillon::ui {

int run_message_loop() {
    model& m = state();
    // Clears any earlier quit, runs the face's loop, and returns the posted exit code. Returns -1
    // when there is no face, the face cannot run the loop, or no quit was posted. The flag is
    // cleared afterwards so the next loop starts fresh.
    m.quit_posted = false;
    face* f = m.active_face;
    if (!f) {
        report_failure("the message loop started, but no face is there to run it");
        return -1;
    }
    if (!f->run_message_loop()) {
        report_failure("the message loop started and nobody ran it");
        return -1;
    }
    if (!m.quit_posted) {
        report_failure("the message loop ended without PostQuitMessage");
        return -1;
    }
    m.quit_posted = false;
    return m.quit_code;
}

bool quit_posted() { return state().quit_posted; }

}  // namespace quillon::ui

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // Loading the same cursor resource again gives the same handle; a failure gives null.
    return reinterpret_cast<HCURSOR>(load_image(cursor_objects(), instance, name, true));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return reinterpret_cast<HICON>(load_image(icon_objects(), instance, name, false));
}

HCURSOR SetCursor(HCURSOR cursor) {
    // Only records the cursor and returns the previous one.
    HCURSOR old = state().cursor;
    state().cursor = cursor;
    return old;
}

HCURSOR GetCursor() { return state().cursor; }

void DragAcceptFiles(HWND window, BOOL accept) {
    window_state* w = find(window);
    if (!w)
        return;
    // Only flips WS_EX_ACCEPTFILES in the extended style; the face is not told.
    if (accept)
        w->ex_style |= WS_EX_ACCEPTFILES;
    else
        w->ex_style &= ~WS_EX_ACCEPTFILES;
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    drop_object* d = find_drop(drop);
    if (!d)
        return 0;
    // An index of 0xFFFFFFFF gives the number of paths. A null buffer or a size of 0 gives the
    // path's length, excluding the NUL. Otherwise the path is copied, truncated, and the
    // characters copied are returned: "C:\a.txt" with size 5 gives "C:\a" and 4.
    if (index == 0xFFFFFFFF)
        return UINT(d->paths.size());
    if (index >= d->paths.size())
        return 0;
    const std::string& p = d->paths[index];
    if (!buffer || size == 0)
        return UINT(p.size());
    return UINT(copy_out(p, buffer, size));
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    drop_object* d = find_drop(drop);
    if (!d || !point)
        return FALSE;
    *point = d->point;
    return TRUE;
}

void DragFinish(HDROP drop) {
    // Unknown or already finished handles are ignored, so a second DragFinish has no effect.
    drop_object* d = find_drop(drop);
    if (!d)
        return;
    live_drops().erase(d);
    delete d;
}

namespace quillon::ui::detail {

// Hands the paths to the window as WM_DROPFILES; the set is released afterwards if the
// window did not call DragFinish.
void send_drop(HWND window, const std::vector<std::string>& paths, POINT point) {
    // The drop lives from here until DragFinish, and its HDROP travels in wParam. If the window
    // already finished it during WM_DROPFILES, the trailing DragFinish finds nothing and does
    // nothing.
    auto* d = new drop_object{paths, point};
    live_drops().insert(d);
    SendMessageA(window, WM_DROPFILES, WPARAM(d), 0);
    DragFinish(reinterpret_cast<HDROP>(d));
}

}  // namespace quillon::ui::detail
