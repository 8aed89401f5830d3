// A face of the dialog model: what shows the windows to someone and answers them. The model
// asks it to run each modal loop and each message box and common dialog; it tells it about
// every change so that it can show it. Headless (scripted) and GTK faces implement it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win_user.h"

namespace quillon::ui {

// What changed on a window.
enum class change {
    created, destroyed, text, enabled, visible, check, items, selection, range, position,
    image, font, place, invalidated,
    focus,  // the window was given the keyboard focus (again)
};

struct message_box_request {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;  // MB_ bits: buttons, icon, default button
};

struct file_filter {
    std::string text;     // "PDF File (*.pdf)"
    std::string pattern;  // "*.pdf" (several separated by ';')
};

struct file_dialog_request {
    HWND owner;
    bool save;                        // save dialog (else open)
    bool multiple;                    // several files may be chosen
    std::string title;                // empty: the system's
    std::vector<file_filter> filters;
    int filter_index;                 // 1-based, as given
    std::string initial_file;         // name the dialog starts with
    std::string initial_folder;       // empty: the face's choice
    std::string default_extension;    // without dot
    DWORD flags;                      // OFN_ bits as given
};

struct file_dialog_answer {
    std::vector<std::string> paths;   // chosen files, full Windows-form paths; empty: cancelled
    int filter_index = 0;             // the filter in use at the end (0: unchanged)
};

struct color_request {
    HWND owner;
    COLORREF initial;                 // meaningful with CC_RGBINIT
    DWORD flags;
    std::vector<COLORREF> custom;     // the 16 custom colours
};

struct color_answer {
    COLORREF color = 0;
    std::vector<COLORREF> custom;     // new custom colours (empty: unchanged)
};

class face {
public:
    virtual ~face() = default;

    // A modal dialog, property sheet or folder browser (`window`) is open: let the user work
    // until the model says it has ended (window_of(window)->ended, or the window is gone).
    // False when the face cannot answer it; the model then ends it as a failure.
    virtual bool run_modal(HWND window) = 0;
    // The button chosen (IDOK...), or nothing when the face cannot answer.
    virtual std::optional<int> message_box(const message_box_request& request) = 0;
    // Nothing when the face cannot answer; an answer without paths is a cancel.
    virtual std::optional<file_dialog_answer> file_dialog(const file_dialog_request& request) = 0;
    // Nothing when the face cannot answer; an empty optional inside means cancel.
    virtual std::optional<std::optional<color_answer>> choose_color(const color_request& request) = 0;
    // The program's main loop: runs until PostQuitMessage; false when the face cannot run it.
    virtual bool run_message_loop() = 0;

    // Observation: a window changed. Default: nothing.
    virtual void changed(HWND window, change what) { (void)window, (void)what; }
    // The user is to move `window` with the mouse (WM_SYSCOMMAND SC_MOVE | HTCAPTION).
    virtual void begin_move(HWND window) { (void)window; }
};

// Makes `f` the face of the process (null: none; every modal loop then fails at once).
// Returns the previous one. The caller keeps `f` alive while it is installed.
face* set_face(face* f);
face* current_face();

}  // namespace quillon::ui
