// The GTK face's module (libquillon_gtk_face.so): what the programs load when they first show a
// window (window_face.h). Its one export installs the face.
#include <string>

#include "gtk_face.h"

extern "C" __attribute__((visibility("default"))) bool quillon_install_gtk_face(std::string* why) {
    return quillon::ui::install_default_face(why);
}
