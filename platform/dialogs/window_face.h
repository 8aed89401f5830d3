// Real windows for the programs: the GTK face lives in a module of its own beside the program
// (libquillon_gtk_face.so), loaded only when a window is to be shown, so that a program that
// shows none (a print job saved without asking) never loads GTK and the libraries under it.
#pragma once

#include <string>

namespace quillon::ui {

// The GTK face's module, found beside the running program.
constexpr const char* GTK_FACE_MODULE = "libquillon_gtk_face.so";

// GTK and the libraries under it keep caches for the life of the process: what a program showing
// GTK windows tells the sanitizer build's leak checker (its __lsan_default_suppressions).
constexpr const char* GTK_LEAK_SUPPRESSIONS =
    "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libgio-2\nleak:libfontconfig\n"
    "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libgdk_pixbuf\nleak:libX11\nleak:libatk\n"
    "leak:libepoxy\nleak:libxkbcommon\nleak:libdbus\n";

// Loads the GTK face now and makes it the face of the process, for a program whose window is its
// purpose. False, with the reason for the user in `why`, when no display is named, the module
// cannot be loaded or GTK cannot open the display; the process's face is then left as it was.
bool install_window_face(std::string* why = nullptr);

// For a program that shows windows only when it must ask something: when a display is named,
// the face of the process becomes one that loads the GTK face the first time a window is to be
// shown (a dialog made, a message box, a common dialog, a modal loop) and then hands the process
// to it. Without a display nothing is installed.
void install_window_face_on_first_use();

// Whether the program can show windows: false, with the reason in `why`, when no display is
// named or the GTK face could not be loaded when a window was to be shown.
bool windows_available(std::string* why = nullptr);

}  // namespace quillon::ui
