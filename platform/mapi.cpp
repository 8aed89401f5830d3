/*
 * Implements MAPISendMail by turning a Simple MAPI message into an argument vector for xdg-email
 * and running it, plus the loader seam that hands out the one fake library handle and the
 * function's address. MAPISendMail checks the message's pointers, mail_arguments builds the vector
 * through addresses_of, trimmed and is_regular_file, and launch_program runs it. Any recipient or
 * attachment problem returns before anything is started.
 */
#include "mapi.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "codepage.h"
#include "drive_map.h"
#include "process_launch.h"

namespace {

constexpr char MAIL_PROGRAM[] = "xdg-email";

// The one handle the loader gives out.
char mapi_library_handle;

std::string trimmed(std::string_view text)
{
    // Returns an empty string when the text is only blanks, so callers can skip empty pieces such
    // as the middle of ";;".
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

// The addresses of one recipient entry; false when one could be taken as an option.
bool addresses_of(const MapiRecipDesc& recipient, std::vector<std::string>& out)
{
    // Falls back to the display name when the address is null or empty; with both null the text is
    // empty and nothing is added.
    const char* text = recipient.lpszAddress && *recipient.lpszAddress ? recipient.lpszAddress : recipient.lpszName;
    std::string_view all = text ? text : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find_first_of(";,", start);
        if (end == std::string_view::npos) end = all.size();
        std::string address = trimmed(all.substr(start, end - start));
        if (!address.empty()) {
            // One address starting with '-' rejects the whole entry, even when the other addresses
            // in it are fine.
            if (address[0] == '-') return false;
            out.push_back(quillon::ansi_to_utf8(address));
        }
        start = end + 1;
    }
    return true;
}

bool is_regular_file(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The argument vector for `message`; SUCCESS_SUCCESS or why the message cannot be sent.
ULONG mail_arguments(const MapiMessage& message, std::vector<std::string>& argv)
{
    std::vector<std::string> to;
    // argv is overwritten here, so whatever the caller passed in is discarded.
    argv = {MAIL_PROGRAM, "--utf8"};
    for (ULONG i = 0; i < message.nRecipCount; ++i) {
        const MapiRecipDesc& recipient = message.lpRecips[i];
        std::vector<std::string> addresses;
        // Returns on the first bad entry and leaves argv half built; MAPISendMail then starts
        // nothing.
        if (!addresses_of(recipient, addresses)) return MAPI_E_INVALID_RECIPS;
        switch (recipient.ulRecipClass) {
            case MAPI_ORIG: break;
            // To addresses are held back and appended after every option at the end, as positional
            // arguments.
            case MAPI_TO: to.insert(to.end(), addresses.begin(), addresses.end()); break;
            case MAPI_CC:
            case MAPI_BCC:
                for (const std::string& address : addresses) {
                    argv.push_back(recipient.ulRecipClass == MAPI_CC ? "--cc" : "--bcc");
                    argv.push_back(address);
                }
                break;
            default: return MAPI_E_BAD_RECIPTYPE;
        }
    }
    if (message.lpszSubject && *message.lpszSubject) {
        argv.push_back("--subject");
        argv.push_back(quillon::ansi_to_utf8(message.lpszSubject));
    }
    if (message.lpszNoteText && *message.lpszNoteText) {
        argv.push_back("--body");
        argv.push_back(quillon::ansi_to_utf8(message.lpszNoteText));
    }
    for (ULONG i = 0; i < message.nFileCount; ++i) {
        const char* path = message.lpFiles[i].lpszPathName;
        // host_path maps a Windows or host path; an unmapped drive gives nothing and is reported
        // as a missing attachment, just like a missing file or a directory.
        std::optional<std::string> host = quillon::host_path(path ? path : "");
        if (!host || !is_regular_file(*host)) return MAPI_E_ATTACHMENT_NOT_FOUND;
        argv.push_back("--attach");
        argv.push_back(*host);
    }
    argv.insert(argv.end(), to.begin(), to.end());
    return SUCCESS_SUCCESS;
}

}  // namespace

extern "C" ULONG MAPISendMail(LHANDLE, ULONG_PTR, MapiMessage* message, FLAGS, ULONG)
{
    // A non-zero count with a null array is refused before mail_arguments indexes into it. The
    // session, UI parameter, flags and reserved arguments are not looked at.
    if (!message || (message->nRecipCount && !message->lpRecips) || (message->nFileCount && !message->lpFiles))
        return MAPI_E_FAILURE;
    std::vector<std::string> argv;
    ULONG result = mail_arguments(*message, argv);
    if (result != SUCCESS_SUCCESS) return result;
    // Only an exit status of 0 from xdg-email counts as success; any other status is
    // MAPI_E_FAILURE.
    return quillon::launch_program(argv, "", true) == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

namespace quillon {

void* load_mapi_library(const char* name)
{
    // The match is exact apart from case, so "MAPI32" without ".DLL" is refused.
    if (!name || strcasecmp(name, "MAPI32.DLL") != 0) return nullptr;
    if (find_program(MAIL_PROGRAM).empty()) return nullptr;
    return &mapi_library_handle;
}

void* mapi_proc_address(void* library, const char* name)
{
    // Only the address of mapi_library_handle is accepted, so a null or foreign handle finds
    // nothing.
    if (library != &mapi_library_handle || !name || std::strcmp(name, "MAPISendMail") != 0) return nullptr;
    return reinterpret_cast<void*>(&MAPISendMail);
}

// The handle points at a static object, so there is nothing to free.
void free_mapi_library(void*) {}

}  // namespace quillon
