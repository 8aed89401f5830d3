// The GTK 3 face of the dialog model: dialogs, property sheets, the program's main window, message
// boxes and the common dialogs shown as real windows on the display, kept in step with the model
// both ways. User actions reach the model only through dialog_input.h, so dialog procedures see
// the same messages as under the headless face. Linked on its own (quillon_gtk_face): the tests
// link it, the programs load it as a module when they first show a window (window_face.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialog_face.h"
#include "window_face.h"

typedef struct _GtkWidget GtkWidget;

namespace quillon::ui {

// The response of the folder browser's OK button: one the file chooser takes as it stands, so that
// OK chooses a selected folder (or the folder shown) instead of opening it.
constexpr int FOLDER_BROWSER_OK = 1;

class gtk_face : public face {
public:
    // The face on GTK's display (DISPLAY or WAYLAND_DISPLAY); null with the reason in `why` when
    // no display is named or GTK cannot open it. One face at a time per process.
    static std::unique_ptr<gtk_face> open(std::string* why = nullptr);
    ~gtk_face() override;
    gtk_face(const gtk_face&) = delete;
    gtk_face& operator=(const gtk_face&) = delete;

    bool run_modal(HWND window) override;
    std::optional<int> message_box(const message_box_request& request) override;
    std::optional<file_dialog_answer> file_dialog(const file_dialog_request& request) override;
    std::optional<std::optional<color_answer>> choose_color(const color_request& request) override;
    bool run_message_loop() override;
    void changed(HWND window, change what) override;
    void begin_move(HWND window) override;

    // What shows a model window: the GtkWindow of a top-level window, the widget the user works
    // for a control (an edit with an up-down is their spin button), the notebook of a property
    // sheet's pages for its sheet's pages; null when nothing shows it.
    GtkWidget* widget_of(HWND window) const;
    // The GtkNotebook of a property sheet; null for other windows.
    GtkWidget* notebook_of(HWND sheet) const;
    // The message box, file, colour or folder dialog open now (innermost), or null.
    GtkWidget* open_common_dialog() const;
    // Handles every pending event and repaint, without waiting.
    void flush();

private:
    gtk_face();
    struct impl;
    std::unique_ptr<impl> impl_;
};

// Makes the GTK face the face of the process when a display is named and GTK can open it; it
// lives until the process ends. False otherwise, with a message for the user in `why`; the
// process's face is then left as it was (programs that need a window report `why` and stop).
bool install_default_face(std::string* why = nullptr);

// Dropped URIs ("file:///home/u/C/a.txt") as the Windows-form paths the model hands out through
// the drive map; URIs that name no local file are left out.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

}  // namespace quillon::ui
