// The dialog model: every window (dialog, property sheet, control) with its state, owned here.
// The Windows calls of win_user.h change it and dispatch messages to the dialog procedures; a
// face (dialog_face.h) observes it and injects what a user does (dialog_input.h).
// One user-interface thread: the model is not to be used from two threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "win_commctrl.h"

namespace quillon::ui {

// What a window is.
enum class window_class {
    dialog,          // a dialog or property page made from a template
    control,         // a control of a dialog (see control_kind)
    property_sheet,  // the frame that holds the pages of a property sheet
    folder_browser,  // the shell's folder browser while it runs
};

namespace detail {
struct sheet_state;
struct browser_state;
}  // namespace detail

// One item of a combo or list box.
struct list_item {
    std::string text;
    LPARAM data = 0;  // CB_SETITEMDATA / LB_SETITEMDATA
};

// The state of one window. Faces read it; only the model changes it.
struct window_state {
    HWND handle = nullptr;
    window_class type = window_class::dialog;
    control_kind kind = control_kind::custom_area;  // controls only
    int id = 0;                                     // control id; template id for dialogs
    DWORD style = 0;
    DWORD ex_style = 0;
    std::string text;        // caption, label or edit text
    std::string hint;        // tip (may be empty)
    RECT rect{};             // place in the parent's client area (screen for top-level), pixels
    bool enabled = true;
    bool visible = false;
    bool minimized = false;
    HWND parent = nullptr;   // parent window (null for top-level windows)
    HWND owner = nullptr;    // owner of a top-level window
    std::vector<HWND> children;  // in creation (tab) order
    HFONT font = nullptr;    // WM_SETFONT

    // Dialogs.
    DLGPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR msg_result = 0;  // DWLP_MSGRESULT
    LONG_PTR user = 0;        // DWLP_USER
    bool modal = false;
    bool ended = false;       // EndDialog was called
    INT_PTR end_result = 0;
    SIZE base_units{};        // dialog base units of its template font

    // Any window.
    LONG_PTR user_data = 0;   // GWLP_USERDATA
    RECT invalid{};           // area waiting for WM_PAINT (client coordinates)
    bool has_invalid = false;
    bool erase = false;

    // Controls.
    int check = 0;                    // buttons: BST_
    std::vector<list_item> items;     // combo and list boxes
    int selection = -1;               // combo and list boxes: selected index, -1 none
    int limit = 0;                    // edits: EM_LIMITTEXT (0: no limit)
    int range_min = 0, range_max = 100;  // trackbar (min, max); up-down (lower, upper)
    int pos = 0;                      // trackbar and up-down position
    std::vector<int> tics;            // trackbar: TBM_SETTIC positions
    HWND buddy = nullptr;             // up-down: the buddy window
    HANDLE image = nullptr;           // static pictures: HICON or HBITMAP
    WPARAM image_type = IMAGE_ICON;

    std::shared_ptr<detail::sheet_state> sheet;      // property sheets
    std::shared_ptr<detail::browser_state> browser;  // folder browser
};

// The state of `window`, or null when it is not (or no longer) a window.
const window_state* window_of(HWND window);

// Every top-level window, oldest first.
std::vector<HWND> top_level_windows();

// The innermost modal dialog, sheet or browser running now, or null.
HWND active_modal();

// The dialog (or page) among the children of `window` whose template id is `template_id`,
// searching the whole tree of every top-level window when `window` is null.
HWND find_dialog(int template_id, HWND window = nullptr);

// The cursor SetCursor chose last.
HCURSOR current_cursor();

// The picture of an icon or cursor loaded from a module's resources; null for the system's
// cursors, pictures without pixels and handles that are not the model's.
const image_resource* icon_image(HICON icon);
const image_resource* cursor_image(HCURSOR cursor);

// Removes every window, resource table, registration, cursor and GDI surface: a fresh
// process for the next test.
void reset_model();

// Called with a message for every fault a test must see: a modal dialog nobody answered, a
// click on a disabled control... Default: written to stderr. Returns the previous handler.
using failure_handler = std::function<void(const std::string& message)>;
failure_handler set_failure_handler(failure_handler handler);
void report_failure(const std::string& message);

// The pixels of a top-level window's client area: its painted surface (HBITMAP of the GDI
// layer), made on first use, the size of the client area, filled with the dialog colour.
HGDIOBJ window_surface(HWND top_level);

// Sends WM_PAINT to every window of `top_level`'s tree that has an area waiting (erasing it
// first when asked), parents before children.
void paint_pending(HWND top_level);

// The program's message loop (its main window made with CreateDialogParamA): the face runs it
// until PostQuitMessage, whose code it returns; -1 (a reported failure) when nobody runs it.
int run_message_loop();
// PostQuitMessage was called and the loop has not ended yet.
bool quit_posted();

// Names of the notifications and messages, for logs ("WM_COMMAND", "PSN_APPLY").
std::string message_name(UINT message);
std::string notification_name(UINT code);

}  // namespace quillon::ui
