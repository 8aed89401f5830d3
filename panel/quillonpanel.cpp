// quillonpanel: the batch control panel. Documents picked with Convert or dropped on the window
// are printed to the Quillon Printer one after the other, one PDF each, where the batch
// settings say. It reads no command line; it needs a display for its window.
#include <cstdio>
#include <string>

#include "main_window.h"
#include "platform/dialogs/gtk_face.h"

int main()
{
    std::string why;
    if (!quillon::ui::install_default_face(&why)) {
        std::fprintf(stderr, "quillonpanel: cannot show its window: %s\n", why.c_str());
        return 2;
    }
    return quillon::panel::RunControlPanel();
}
