// Shows the demo property sheet and then the demo dialog in real windows, and prints what their
// procedures got: for trying the GTK face by hand. Not part of the printer.
#include <cstdio>
#include <string>

#include "demo_pages.h"
#include "gtk_face.h"

int main() {
    std::string why;
    if (!quillon::ui::install_default_face(&why)) {
        std::fprintf(stderr, "gtk_face_demo needs a display: %s\n", why.c_str());
        return 2;
    }
    namespace demo = quillon::ui::demo;
    demo::prepare();
    INT_PTR sheet = demo::show_sheet();
    INT_PTR dialog = demo::show_name_dialog();
    for (const auto& line : demo::log())
        std::printf("%s\n", line.c_str());
    const demo::values& v = demo::applied();
    std::printf("sheet %d, dialog %d: mode %d, path \"%s\", view %d, paper %d, item %d, size %d, copies \"%s\", "
                "note \"%s\", answer \"%s\", name \"%s\"\n",
                int(sheet), int(dialog), v.mode, v.path.c_str(), v.view ? 1 : 0, v.paper, v.item, v.size,
                v.copies.c_str(), v.note.c_str(), v.answer.c_str(), v.name.c_str());
    return 0;
}
