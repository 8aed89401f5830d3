/*
 * Tests MAPISendMail end to end against a fake xdg-email placed first in PATH. mail_fixture builds
 * the home, the PDF and the environment, and send wraps message_parts into a MapiMessage with one
 * attachment. The tests check the recorded argument vectors, refusals that start nothing, library
 * loading, the arguments the fake program really received, and a failing exit status.
 */
#include "mapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launch_testing.h"
#include "process_launch.h"
#include "test_home.h"

namespace {

using quillon::scoped_test_home;
using strings = std::vector<std::string>;

// A home with a written PDF on drive C: and a fake xdg-email first in PATH.
struct mail_fixture {
    // home must stay the first member, because the members after it call home.path() while they
    // are initialised.
    scoped_test_home home;
    std::string bin = home.path() + "/bin";
    std::string pdf = home.path() + "/C/out/a.pdf";
    std::string out = home.path() + "/args";

    explicit mail_fixture(int fake_exit_code = 0)
    {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(home.path() + "/C/out");
        // The attachment must exist as a regular file, or MAPISendMail returns
        // MAPI_E_ATTACHMENT_NOT_FOUND.
        std::ofstream(pdf) << "%PDF";
        quillon::write_fake_program(bin + "/xdg-email", fake_exit_code);
        // PATH still holds /usr/bin and /bin, so the fake script can run /bin/sh and /bin/mv.
        home.environment().set("PATH", (bin + ":/usr/bin:/bin").c_str());
        home.environment().set("QUILLON_FAKE_OUT", out.c_str());
        // Code page 1252 fixes the ANSI to UTF-8 conversion that the "ANSI text becomes UTF-8"
        // case expects.
        home.environment().set("QUILLON_CODEPAGE", "1252");
    }
};

MapiRecipDesc recipient(ULONG kind, const char* text)
{
    // Name and address get the same text, so the tests do not depend on which field addresses_of
    // reads.
    return MapiRecipDesc{0, kind, const_cast<LPSTR>(text), const_cast<LPSTR>(text), 0, nullptr};
}

// The message the job sends: recipients, subject, body and the written PDF attached.
struct message_parts {
    message_parts(std::vector<MapiRecipDesc> r, const char* s, const char* b, const char* a = nullptr)
        : recipients(std::move(r)), subject(s), body(b), attachment(a)
    {
    }
    std::vector<MapiRecipDesc> recipients;
    const char* subject;
    const char* body;
    // An attachment given here replaces PDF_ON_C; an absolute host path tests host_path's
    // pass-through.
    const char* attachment;  // null: the PDF on drive C:
};

constexpr const char* PDF_ON_C = "C:\\out\\a.pdf";

ULONG send(const message_parts& parts)
{
    const char* path = parts.attachment ? parts.attachment : PDF_ON_C;
    MapiFileDesc file{0, 0, 0xFFFFFFFF, const_cast<LPSTR>(path), const_cast<LPSTR>(path), nullptr};
    // The recipients are copied into a local vector because lpRecips needs a non-const pointer,
    // and the message is used only while this copy lives.
    std::vector<MapiRecipDesc> recipients = parts.recipients;
    MapiMessage message{};
    message.lpszSubject = const_cast<LPSTR>(parts.subject);
    message.lpszNoteText = const_cast<LPSTR>(parts.body);
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    // An empty list gives a null array with count 0, which MAPISendMail accepts.
    message.lpRecips = recipients.empty() ? nullptr : recipients.data();
    // Every message sent through this helper carries exactly one attachment.
    message.nFileCount = 1;
    message.lpFiles = &file;
    return MAPISendMail(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
}

TEST(Mail, MessagesBecomeXdgEmailArguments)
{
    mail_fixture f;
    // From here on launches are recorded, so each case's argument vector can be read back from
    // recorded_launches.
    quillon::record_launches();
    const std::string pdf = f.pdf;
    // Quotes, separators, substitutions, newlines and a fake "--attach" option are passed
    // together, so the subject and body cases show that each text stays one argument.
    const char* tricky = "\"Quoted\" it's; $(rm -rf ~) `id` & | > x\nsecond line\r\n--attach /etc/passwd";
    const struct {
        const char* what;
        message_parts parts;
        strings want;
    } cases[] = {
        {"to and bcc, cc empty",
         {{recipient(MAPI_TO, "ann@example.org"), recipient(MAPI_BCC, "boss@example.org")}, "Report", "See attached."},
         {"xdg-email", "--utf8", "--bcc", "boss@example.org", "--subject", "Report", "--body", "See attached.",
          "--attach", pdf, "ann@example.org"}},
        {"all three classes, several addresses in one field",
         {{recipient(MAPI_TO, "a@x.org; b@y.org,c@z.org"), recipient(MAPI_CC, " d@x.org ;; "),
           recipient(MAPI_BCC, "e@x.org")},
          "S", "B"},
         {"xdg-email", "--utf8", "--cc", "d@x.org", "--bcc", "e@x.org", "--subject", "S", "--body", "B", "--attach",
          pdf, "a@x.org", "b@y.org", "c@z.org"}},
        {"quotes, semicolons, substitutions and newlines stay text",
         {{recipient(MAPI_TO, "ann@example.org")}, tricky, tricky},
         {"xdg-email", "--utf8", "--subject", tricky, "--body", tricky, "--attach", pdf, "ann@example.org"}},
        {"ANSI text becomes UTF-8",
         {{recipient(MAPI_TO, "ann@example.org")}, "R\xE9sum\xE9 \x80", "Gr\xFC\xDF" "e"},
         {"xdg-email", "--utf8", "--subject", "R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC", "--body", "Gr\xC3\xBC\xC3\x9F" "e",
          "--attach", pdf, "ann@example.org"}},
        {"empty subject and body are left out; the sender is ignored",
         {{recipient(MAPI_ORIG, "me@example.org"), recipient(MAPI_TO, "ann@example.org")}, "", nullptr},
         {"xdg-email", "--utf8", "--attach", pdf, "ann@example.org"}},
        {"a host path attachment",
         {{recipient(MAPI_TO, "ann@example.org")}, nullptr, nullptr, pdf.c_str()},
         {"xdg-email", "--utf8", "--attach", pdf, "ann@example.org"}},
    };
    size_t count = 0;
    for (const auto& t : cases) {
        EXPECT_EQ(send(t.parts), SUCCESS_SUCCESS) << t.what;
        std::vector<quillon::launch_record> got = quillon::recorded_launches();
        // Each send must add exactly one launch record, so the count grows by one per case and
        // back() is the newest record.
        ASSERT_EQ(got.size(), ++count) << t.what;
        EXPECT_EQ(got.back().argv, t.want) << t.what;
    }
}

TEST(Mail, BadMessagesStartNothing)
{
    mail_fixture f;
    quillon::record_launches();
    const struct {
        const char* what;
        message_parts parts;
        ULONG result;
    } cases[] = {
        {"missing attachment", {{recipient(MAPI_TO, "a@x.org")}, "S", "B", "C:\\out\\gone.pdf"}, MAPI_E_ATTACHMENT_NOT_FOUND},
        {"attachment on an unmapped drive", {{recipient(MAPI_TO, "a@x.org")}, "S", "B", "Q:\\a.pdf"}, MAPI_E_ATTACHMENT_NOT_FOUND},
        {"unknown recipient class", {{recipient(7, "a@x.org")}, "S", "B"}, MAPI_E_BAD_RECIPTYPE},
        {"an address xdg-email would read as an option", {{recipient(MAPI_TO, "a@x.org; --attach")}, "S", "B"},
         MAPI_E_INVALID_RECIPS},
    };
    // Each case must fail with its own result; the empty record list at the end shows that none of
    // them started anything.
    for (const auto& t : cases) EXPECT_EQ(send(t.parts), t.result) << t.what;
    EXPECT_EQ(MAPISendMail(0, 0, nullptr, MAPI_DIALOG, 0), MAPI_E_FAILURE);
    MapiMessage no_array{};
    // Two recipients with a null array must be refused before the array is read.
    no_array.nRecipCount = 2;
    EXPECT_EQ(MAPISendMail(0, 0, &no_array, MAPI_DIALOG, 0), MAPI_E_FAILURE);
    EXPECT_TRUE(quillon::recorded_launches().empty());
}

TEST(Mail, TheLibraryExistsOnlyWithXdgEmail)
{
    mail_fixture f;
    const struct {
        const char* name;
        bool loads;
    } cases[] = {{"MAPI32.DLL", true}, {"mapi32.dll", true}, {"MAPI32", false}, {"other.dll", false}, {nullptr, false}};
    for (const auto& t : cases) {
        void* library = quillon::load_mapi_library(t.name);
        EXPECT_EQ(library != nullptr, t.loads) << (t.name ? t.name : "(null)");
        if (!library) continue;
        EXPECT_EQ(quillon::mapi_proc_address(library, "MAPISendMail"), reinterpret_cast<void*>(&MAPISendMail));
        EXPECT_EQ(quillon::mapi_proc_address(library, "MAPILogon"), nullptr);
        quillon::free_mapi_library(library);
    }
    EXPECT_EQ(quillon::mapi_proc_address(nullptr, "MAPISendMail"), nullptr);

    // An empty directory as the whole PATH makes find_program miss xdg-email, so the library
    // counts as missing.
    f.home.environment().set("PATH", (f.home.path() + "/empty").c_str());
    EXPECT_EQ(quillon::load_mapi_library("MAPI32.DLL"), nullptr) << "no xdg-email: no mail library";
}

TEST(Mail, XdgEmailReceivesExactlyTheArgumentsAndIsWaitedFor)
{
    mail_fixture f;
    const char* subject = "Invoice \"March\"; $(reboot) `id` 'x'";
    const char* body = "Dear Ann,\r\nhere it is; cost: $5 & more.\n\n-- \nBob\n";
    // The Cc and To recipients show that Cc comes out as an option and To last.
    ASSERT_EQ(send({{recipient(MAPI_TO, "ann@example.org"), recipient(MAPI_CC, "cc@example.org")}, subject, body}),
              SUCCESS_SUCCESS);
    // MAPISendMail returned after xdg-email ended, so its arguments are there already.
    ASSERT_TRUE(std::filesystem::exists(f.out));
    // The stored list lacks "xdg-email" itself because "$@" holds only the arguments, not the
    // program name.
    EXPECT_EQ(quillon::fake_program_arguments(f.out),
              (strings{"--utf8", "--cc", "cc@example.org", "--subject", subject, "--body", body, "--attach", f.pdf,
                       "ann@example.org"}));
}

TEST(Mail, AMailClientThatFailsIsAFailure)
{
    // The fake exits with status 3, and any non-zero status must come back as MAPI_E_FAILURE.
    mail_fixture f(3);
    EXPECT_EQ(send({{recipient(MAPI_TO, "ann@example.org")}, "S", "B"}), MAPI_E_FAILURE);
}

}  // namespace
