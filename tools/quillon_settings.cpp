// quillon-settings: opens the printer's document property sheet (the settings plug-in's pages,
// through the spooler's document-properties call) in real windows on the display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dialogs/window_face.h"
#include "platform/dialogs/win_user.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/win_error.h"
#include "batch_handshake.h"
#include "settings_store.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return quillon::ui::GTK_LEAK_SUPPRESSIONS; }
#endif

namespace {

const char* const USAGE =
    "usage: quillon-settings [--help]\n"
    "\n"
    "Opens the property pages of the printer \"Quillon Printer\" in a window: how its PDF files\n"
    "are made and where they go. OK or Apply stores the settings; Cancel leaves them as they were.\n"
    "\n"
    "Needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
    "Environment: QUILLON_HOME (the settings and drive C:), QUILLON_UI_PLUGIN (the settings plug-in\n"
    "to load in place of libLumatypeUI.so beside this program).\n";

// Why the call failed, for the user.
const char* failure_text(DWORD error) {
    switch (error) {
    case ERROR_MOD_NOT_FOUND: return "the settings plug-in (libLumatypeUI.so) cannot be loaded";
    case ERROR_PROC_NOT_FOUND: return "the settings plug-in lacks its exports";
    case ERROR_DLL_INIT_FAILED: return "the settings plug-in refused to show its pages";
    case ERROR_NOT_SUPPORTED: return "the property sheet could not be shown";
    case ERROR_REGISTRY_IO_FAILED: return "the printer's settings could not be read";
    }
    return "the printer's settings could not be shown";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        std::fprintf(stderr, "quillon-settings: unknown argument '%s'\n\n%s", argv[i], USAGE);
        return 2;
    }

    // The user's own sheet, with the user's own Output page, even when started from the control
    // panel's environment.
    unsetenv(quillon::BATCH_SHEET_VARIABLE);
    std::string why;
    if (!quillon::ui::install_window_face(&why)) {
        std::fprintf(stderr, "quillon-settings: cannot show the printer's settings: %s\n", why.c_str());
        return 1;
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterA(quillon::QUILLON_PRINTER_NAME, &printer, nullptr)) {
        std::fprintf(stderr, "quillon-settings: cannot open the printer \"%s\" (error %u)\n",
                     quillon::QUILLON_PRINTER_NAME, unsigned(GetLastError()));
        return 1;
    }
    LONG result = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT);
    DWORD error = GetLastError();
    ClosePrinter(printer);
    if (result < 0) {
        // The plug-in could not read the settings (and has told the user in a message box): the
        // reason, as the settings store gives it.
        if (error == ERROR_REGISTRY_IO_FAILED && !LoadSettings()) {
            std::fprintf(stderr, "quillon-settings: %s\n", SettingsFailure().c_str());
            return 1;
        }
        std::fprintf(stderr, "quillon-settings: %s (error %u)\n", failure_text(error), unsigned(error));
        return 1;
    }
    return 0;
}
