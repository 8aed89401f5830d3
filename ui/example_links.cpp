// The Links page's two example links, opened through the shell. (A file of its own: the shell's
// declarations and the window calls' both name the show commands.)
#include <string>

#include "example_links.h"
#include "platform/shell.h"

void OpenHomepage() { ShellExecuteA(nullptr, "open", EXAMPLE_HOMEPAGE, nullptr, nullptr, SW_SHOWNORMAL); }

void OpenSupportMail() {
    std::string mail =
        std::string("mailto:") + EXAMPLE_MAIL + "?Subject=" + EXAMPLE_MAIL_SUBJECT + "&Body=" + EXAMPLE_MAIL_BODY;
    ShellExecuteA(nullptr, "open", mail.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
