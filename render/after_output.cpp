#include "after_output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mapi.h"
#include "platform/shell.h"
#include "settings_store.h"

namespace {

// Bytes of the mail's subject buffer and of the request mail's URL.
constexpr size_t SUBJECT_SIZE = 1024;
constexpr size_t MAIL_URL_SIZE = 1024;

// The request mail to the support mailbox.
constexpr const char SUPPORT_ADDRESS[] = "support@vellacor.example";
constexpr const char SUPPORT_SUBJECT[] = "Quillon Printer: request for information";
constexpr const char SUPPORT_GREETING[] = "Hello,\nI would like to know more about the Quillon Printer.\n";

// A copy of `text` cut to fit `size` bytes with its NUL.
std::vector<char> bounded_copy(const char* text, size_t size)
{
    std::vector<char> copy(size, '\0');
    if (text) std::memcpy(copy.data(), text, strnlen(text, size - 1));
    return copy;
}

// `text` as a URL's query value: letters, digits and "-._~" as they are, every other byte
// percent-encoded (a line break as "%0a").
std::string query_value(const char* text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || std::strchr("-._~", *p)) {
            out.push_back(static_cast<char>(*p));
        } else {
            out += {'%', HEX[*p >> 4], HEX[*p & 15]};
        }
    }
    return out;
}

}  // namespace

void ViewPdfFile(const char* path)
{
    if (!path || !*path) return;
    ShellExecuteA(nullptr, nullptr, path, nullptr, nullptr, SW_SHOWNORMAL);
}

void RunProgram(const char* program)
{
    if (!program || !*program) return;
    ShellExecuteA(nullptr, "open", program, nullptr, nullptr, SW_SHOWNORMAL);
}

void SendPdfByMail(const char* to, const char* cc, const char* bcc, const char* subject, const char* body,
                   const char* file)
{
    void* library = quillon::load_mapi_library("MAPI32.DLL");
    if (!library) return;
    auto send = reinterpret_cast<LPMAPISENDMAIL>(quillon::mapi_proc_address(library, "MAPISendMail"));
    if (!send) {
        quillon::free_mapi_library(library);
        return;
    }
    // The texts go to the mail client as they are, each as its own argument: nothing in them is
    // ever read by a shell.
    std::vector<char> subject_copy = bounded_copy(subject, SUBJECT_SIZE);
    std::vector<char> body_copy = bounded_copy(body, EMAIL_MESSAGE_SIZE);
    std::vector<char> path = bounded_copy(file, std::strlen(file ? file : "") + 1);
    std::vector<MapiRecipDesc> recipients;
    const struct {
        const char* text;
        ULONG kind;
    } fields[] = {{to, MAPI_TO}, {cc, MAPI_CC}, {bcc, MAPI_BCC}};
    for (const auto& f : fields)
        if (f.text && *f.text)
            recipients.push_back(MapiRecipDesc{0, f.kind, const_cast<LPSTR>(f.text), const_cast<LPSTR>(f.text), 0, nullptr});
    MapiFileDesc attachment{0, 0, 0xFFFFFFFF, path.data(), path.data(), nullptr};
    MapiMessage message{};
    message.lpszSubject = subject_copy.data();
    message.lpszNoteText = body_copy.data();
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.empty() ? nullptr : recipients.data();
    message.nFileCount = 1;
    message.lpFiles = &attachment;
    send(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    quillon::free_mapi_library(library);
}

void RequestSupportMail()
{
    char url[MAIL_URL_SIZE];
    std::snprintf(url, sizeof url, "mailto:%s?subject=%s&Body=%s", SUPPORT_ADDRESS, query_value(SUPPORT_SUBJECT).c_str(),
                  query_value(SUPPORT_GREETING).c_str());
    ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
}
