/*
 * Checks what happens after a PDF job ends: which programs start, in what order and with which
 * arguments, as the view, execute, send and batch settings ask. Each case records every launch and
 * compares the recorded argument lists with expected ones, after swapping the PDF and PROGRAM
 * placeholders for host paths under the test home. A second test feeds over-long mail texts and
 * then runs with no mail client on PATH. A third prints a whole job through the plug-in and reads
 * back the fake mail client's own arguments.
 */
#include "after_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "batch_handshake.h"
#include "batch_handshake_testing.h"
#include "platform/launch_testing.h"
#include "platform/process_launch.h"
#include "plugin_testing.h"
#include "render_testing.h"

namespace {

using quillon::render_home;
using strings = std::vector<std::string>;

// Texts that a shell would act on, were they ever given to one.
const char SUBJECT[] = "Q3 \"final\"; $(touch /tmp/quillon-owned) `id` & it's | done";
// Holds one byte above 0x7F and ends its lines in \r\n, so the expected arguments show both the
// re-encoding and that line ends pass through as they are.
const char BODY[] = "Hello,\r\nsee the file; $(rm -rf ~) \"quoted\" 'single'\r\ncaf\xE9 > out\r\n";
// BODY as xdg-email is expected to receive it, with that byte re-encoded as UTF-8 from code page
// 1252 (chosen through QUILLON_CODEPAGE) and the \r\n kept.
const char BODY_UTF8[] = "Hello,\r\nsee the file; $(rm -rf ~) \"quoted\" 'single'\r\ncaf\xC3\xA9 > out\r\n";

// One row of the table: the ints are written straight into the matching PrinterSettings fields,
// and the strings go into their fixed buffers.
struct action_case {
    const char* what;
    int view, exec;
    const char* program;  // OutPutExeCPath
    int send;
    const char* to;
    const char* cc;
    const char* bcc;
    int batch;
    // The programs started, in order; "PDF" and "PROGRAM" stand for their host paths.
    std::vector<strings> launches;
    // With batch set and this false, no batch_in_this_process is created, and the last case
    // expects the viewer and the program to start as if there were no batch.
    bool batch_lives = true;  // the batch runs and the job carries its token (else only its flag is left)
};

TEST(AfterOutput, ActionsStartWhatTheSettingsAsk)
{
    // Compared verbatim with the argument xdg-open receives when To is empty; Cc alone does not
    // stop this.
    const std::string support =
        "mailto:support@vellacor.example?subject=Quillon%20Printer%3a%20request%20for%20information"
        "&Body=Hello%2c%0aI%20would%20like%20to%20know%20more%20about%20the%20Quillon%20Printer.%0a";
    // Recipients in To are split on "; " into separate trailing arguments after the attachment,
    // and empty Cc or Bcc options are left out of the argument list entirely.
    const action_case cases[] = {
        {"viewer, then the program without arguments", 1, 1, "T:\\tools\\notify.sh", 0, "", "", "", 0,
         {{"xdg-open", "PDF"}, {"PROGRAM"}}},
        {"a program without a path starts nothing", 0, 1, "", 0, "", "", "", 0, {}},
        {"mail to To and Bcc", 0, 0, "", 1, "ann@example.org; bob@example.org", "", "boss@example.org", 0,
         {{"xdg-email", "--utf8", "--bcc", "boss@example.org", "--subject", SUBJECT, "--body", BODY_UTF8, "--attach",
           "PDF", "ann@example.org", "bob@example.org"}}},
        {"mail with Cc", 0, 0, "", 1, "ann@example.org", "carl@example.org", "", 0,
         {{"xdg-email", "--utf8", "--cc", "carl@example.org", "--subject", SUBJECT, "--body", BODY_UTF8, "--attach",
           "PDF", "ann@example.org"}}},
        {"no To: the support request instead", 0, 0, "", 1, "", "carl@example.org", "", 0, {{"xdg-open", support}}},
        {"all three in order", 1, 1, "T:\\tools\\notify.sh", 1, "ann@example.org", "", "", 0,
         {{"xdg-open", "PDF"},
          {"PROGRAM"},
          {"xdg-email", "--utf8", "--subject", SUBJECT, "--body", BODY_UTF8, "--attach", "PDF", "ann@example.org"}}},
        {"nothing in a batch", 1, 1, "T:\\tools\\notify.sh", 1, "ann@example.org", "", "", 1, {}},
        {"a killed batch's flag counts for nothing", 1, 1, "T:\\tools\\notify.sh", 0, "", "", "", 1,
         {{"xdg-open", "PDF"}, {"PROGRAM"}}, false},
    };
    for (const action_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case, so the files, environment and recorded launches of one case
        // cannot leak into the next.
        render_home home("after_output");
        // A mail client to be found, and a program to start.
        const std::string bin = home.host("bin");
        std::filesystem::create_directories(bin);
        // The fake xdg-email lives in bin, which is put first on PATH so the mail client is found
        // there.
        quillon::write_fake_program(bin + "/xdg-email");
        home.home().environment().set("PATH", (bin + ":/usr/bin:/bin").c_str());
        home.home().environment().set("QUILLON_CODEPAGE", "1252");
        std::filesystem::create_directories(home.host("tools"));
        quillon::write_fake_program(home.host("tools/notify.sh"));
        quillon::record_launches();

        PrinterSettings& s = ProcessSettings();
        s.OutPutView = c.view;
        s.OutPutExeC = c.exec;
        // snprintf with sizeof keeps each text inside its fixed char array, cut and NUL-terminated
        // if too long.
        std::snprintf(s.OutPutExeCPath, sizeof s.OutPutExeCPath, "%s", c.program);
        s.OutPutSend = c.send;
        std::snprintf(s.EmailTo, sizeof s.EmailTo, "%s", c.to);
        std::snprintf(s.EmailCc, sizeof s.EmailCc, "%s", c.cc);
        std::snprintf(s.EmailBcc, sizeof s.EmailBcc, "%s", c.bcc);
        std::snprintf(s.EmailSubject, sizeof s.EmailSubject, "%s", SUBJECT);
        std::snprintf(s.EmailMessage, sizeof s.EmailMessage, "%s", BODY);
        s.Batch_flag = c.batch;
        std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "T:\\out.pdf");
        home.save_to("out.pdf");
        std::optional<quillon::batch_in_this_process> batch;  // the running batch's print program
        // Only a live batch gets its print program; "nothing in a batch" expects no launch at all.
        if (c.batch && c.batch_lives) batch.emplace();
        ASSERT_TRUE(BeginPdfJob("out"));
        BeginPdfPage(595, 842, 72);
        PdfRectangle(100, 100, 200, 200);
        PdfFill();
        EndPdfPage();
        EndPdfJob();
        // The output must be a valid one-page PDF before the launches are looked at.
        quillon::expect_valid_pdf(home.host("out.pdf"), 1);

        std::vector<strings> launched;
        for (const quillon::launch_record& l : quillon::recorded_launches()) launched.push_back(l.argv);
        // Placeholders are replaced only in the expected lists, and only whole arguments equal to
        // "PDF" or "PROGRAM".
        std::vector<strings> expected = c.launches;
        for (strings& argv : expected)
            for (std::string& arg : argv) {
                if (arg == "PDF") arg = home.host("out.pdf");
                if (arg == "PROGRAM") arg = home.host("tools/notify.sh");
            }
        // Whole lists are compared, so both the order of the launches and the order of each argv
        // count.
        EXPECT_EQ(launched, expected);
    }
}

TEST(AfterOutput, LongTextsAreCutToTheirBuffers)
{
    render_home home("after_output_long");
    const std::string bin = home.host("bin");
    std::filesystem::create_directories(bin);
    quillon::write_fake_program(bin + "/xdg-email");
    home.home().environment().set("PATH", (bin + ":/usr/bin:/bin").c_str());
    // The attachment only has to exist; four bytes are enough for this test.
    std::ofstream(home.host("a.pdf")) << "%PDF";
    quillon::record_launches();
    // Both texts are far longer than the settings' buffers for subject and body.
    const std::string subject(5000, 's'), body(20000, 'b');
    // Null Cc and Bcc are accepted and add no options, so --subject is expected at argv[2].
    SendPdfByMail("ann@example.org", nullptr, nullptr, subject.c_str(), body.c_str(), "T:\\a.pdf");
    const std::vector<quillon::launch_record> launched = quillon::recorded_launches();
    ASSERT_EQ(launched.size(), 1u);
    const strings& argv = launched[0].argv;
    ASSERT_GE(argv.size(), 6u);
    EXPECT_EQ(argv[2], "--subject");
    // The subject is expected cut to 1023 characters, and the body to one less than
    // EMAIL_MESSAGE_SIZE.
    EXPECT_EQ(argv[3], std::string(1023, 's'));
    EXPECT_EQ(argv[4], "--body");
    EXPECT_EQ(argv[5], std::string(EMAIL_MESSAGE_SIZE - 1, 'b'));

    // Without a mail client nothing is sent, and nothing breaks.
    home.home().environment().set("PATH", "/nonexistent");
    // Clears the first call's record so that only the second call is checked.
    quillon::reset_launches();
    quillon::record_launches();
    // With PATH pointing nowhere, xdg-email cannot be found, and the test expects no launch and no
    // failure.
    SendPdfByMail("ann@example.org", "", "", "s", "b", "T:\\a.pdf");
    EXPECT_TRUE(quillon::recorded_launches().empty());
}

// The whole road: the settings and the body file as the settings pages leave them, a job printed
// through the plug-in's library, and the mail client started with exactly those texts.
TEST(AfterOutput, APrintedJobIsMailedAsTheSettingsSay)
{
    quillon::plugin_home home("after_output_mail");
    const std::string bin = home.host("bin"), arguments = home.host("arguments");
    std::filesystem::create_directories(bin);
    quillon::write_fake_program(bin + "/xdg-email");
    home.home().environment().set("PATH", (bin + ":/usr/bin:/bin").c_str());
    // The fake xdg-email's arguments are read back from the file this variable names, so argv[0]
    // is not in the expected list.
    home.home().environment().set("QUILLON_FAKE_OUT", arguments.c_str());
    home.home().environment().set("QUILLON_CODEPAGE", "1252");
    PrinterSettings& s = home.settings;
    s.OutPutSend = 1;
    std::snprintf(s.EmailTo, sizeof s.EmailTo, "ann@example.org");
    std::snprintf(s.EmailBcc, sizeof s.EmailBcc, "boss@example.org");
    std::snprintf(s.EmailSubject, sizeof s.EmailSubject, "%s", SUBJECT);
    std::snprintf(s.EmailMessage, sizeof s.EmailMessage, "%s", BODY);
    const std::string pdf = home.host("mailed.pdf");
    // Prints a one-page job through the plug-in, with the settings above, and expects the PDF at
    // the host path.
    quillon::expect_printed(home.print("mailed.pdf", "qjob 1\npage\nendpage\n", true), pdf, 1);
    EXPECT_EQ(quillon::fake_program_arguments(arguments),
              (strings{"--utf8", "--bcc", "boss@example.org", "--subject", SUBJECT, "--body", BODY_UTF8, "--attach", pdf,
                       "ann@example.org"}));
}

}  // namespace
