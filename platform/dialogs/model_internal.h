// Inside the dialog model: the process-wide state and the helpers its source files share.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialog_face.h"
#include "window_model.h"
#include "win_commdlg.h"

namespace quillon::ui::detail {

struct model {
    std::map<std::uintptr_t, std::unique_ptr<window_state>> windows;
    std::uintptr_t next_handle = 0x1000;
    std::vector<HWND> top_levels;                       // oldest first
    std::vector<HWND> modal_stack;                      // innermost last
    std::vector<std::unique_ptr<window_state>> graveyard;  // destroyed while messages run
    int dispatch_depth = 0;
    HWND focus = nullptr;
    HCURSOR cursor = nullptr;
    std::map<HINSTANCE, const resource_table*> resources;
    DWORD registered_classes = 0;                       // ICC_ bits
    face* active_face = nullptr;
    failure_handler on_failure;
    bool quit_posted = false;
    int quit_code = 0;
    std::map<HWND, HGDIOBJ> surfaces;                   // top-level window -> its pixels
    DWORD commdlg_error = 0;
};

model& state();

// Points the icons and cursors loaded from `instance` at the pictures of its new resource table
// (none when it has none), so that no handle keeps a picture of a table that is gone.
void repoint_images(HINSTANCE instance, const resource_table* table);

// The window of a handle, or null.
window_state* find(HWND window);
// The top-level window that holds `window` (itself when top-level).
window_state* top_level_of(window_state* w);

// Makes a window and links it to its parent (or the top-level list).
window_state* new_window(window_class type, HWND parent, HWND owner);
// Sends WM_DESTROY through the tree and removes it.
void destroy_tree(HWND window);

// Tells the face about a change.
void notify(HWND window, change what);

// WM_COMMAND from a control to its parent.
void command_to_parent(window_state* control, WORD code);
// WM_NOTIFY from a window to `to` with a plain NMHDR or a record that begins with one.
LRESULT notify_to(HWND to, NMHDR* header);

// Default handling of messages a dialog procedure left (or any window's generic messages).
LRESULT default_window_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam);

// The control and sheet and browser message handlers.
LRESULT control_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT sheet_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT browser_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam);

// Sets a control's text (WM_SETTEXT semantics, with EN_CHANGE from single-line edits).
void set_control_text(window_state* w, const std::string& text, bool from_user);
// An up-down's position written to its buddy (UDS_SETBUDDYINT).
void update_buddy(window_state* updown);
// Up-down limits in order.
int updown_low(const window_state* w);
int updown_high(const window_state* w);

// Makes a dialog (or page) from a template: controls, WM_INITDIALOG. Null when a control's
// class is not registered (last error 1407) or the template is missing.
HWND create_dialog(HINSTANCE instance, const dialog_template& t, HWND parent, HWND owner, DLGPROC proc,
                   LPARAM param, bool child, bool modal);

// The top-level window that owns what `owner` opens (a page's sheet, a control's dialog).
HWND owner_window(HWND owner);

// Keeps the top-level owner of what opens disabled for its lifetime, as a modal window does.
class owner_disabled {
public:
    explicit owner_disabled(HWND owner);
    ~owner_disabled();
    owner_disabled(const owner_disabled&) = delete;
    owner_disabled& operator=(const owner_disabled&) = delete;

private:
    HWND owner_;
};

// Runs a modal window through the face: disables the owner, waits for the end, restores.
// False when nobody answered (the failure is reported).
bool run_modal(HWND window, HWND owner, const std::string& what);

// A description for logs and failures: dialog 103 "Save as".
std::string describe(HWND window);

// Copies `text` into a caller's buffer of `size` bytes, always NUL-terminated when size > 0;
// the number of bytes copied without the NUL.
int copy_out(const std::string& text, char* buffer, long long size);

// Reads a NUL-terminated string, at most `limit` bytes (null gives "").
std::string read_text(const char* text, size_t limit = size_t(-1));

// Clip of window DCs: the surface, origin and visible rectangle (surface coordinates) of a
// window. False when the window has no surface (it is gone).
bool window_paint_target(HWND window, HGDIOBJ& surface, POINT& origin, RECT& clip);

// Hands dropped files to a window (WM_DROPFILES).
void send_drop(HWND window, const std::vector<std::string>& paths, POINT point);

// Releases every GDI surface (reset).
void release_surfaces();

}  // namespace quillon::ui::detail
