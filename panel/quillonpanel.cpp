// quillonpanel: the batch control panel. Documents picked with Convert or dropped on the window
// are printed to the Quillon Printer one after the other, one PDF each, where the batch
// settings say. It takes no documents on its command line; it needs a display for its window.
#include <cstdio>
#include <cstring>
#include <string>

#include "main_window.h"
#include "platform/dialogs/window_face.h"
#include "settings/batch_handshake.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return quillon::ui::GTK_LEAK_SUPPRESSIONS; }
#endif

namespace {

const char* const USAGE =
    "usage: quillonpanel [--help]\n"
    "\n"
    "Opens the Quillon control panel: documents picked with Convert or dropped on its window are\n"
    "printed to the printer \"Quillon Printer\" one after the other, one PDF file each, where the\n"
    "batch settings (Setting) say.\n"
    "\n"
    "Needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
    "Environment: QUILLON_HOME (the settings and drive C:).\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        std::fprintf(stderr, "quillonpanel: unknown argument '%s'\n\n%s", argv[i], USAGE);
        return 2;
    }
    // Its document sheet is the batch's (Setting); marked while no other thread runs.
    quillon::mark_batch_sheet_process();
    std::string why;
    if (!quillon::ui::install_window_face(&why)) {
        // The same status as quillon-settings without a display: 2 is for a wrong command line.
        std::fprintf(stderr, "quillonpanel: cannot show its window: %s\n", why.c_str());
        return 1;
    }
    return quillon::panel::RunControlPanel();
}
