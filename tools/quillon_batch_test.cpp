// quillon-batch run as a program, printing through the fake print program that plays the
// rendering plug-in's side of the handshake, and through the real printer (quillon-print and the
// rendering plug-in): every save mode, refused documents, a batch killed, two batches at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel_testing.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "settings_store.h"

extern char** environ;

namespace {

using quillon::pdf_text;
using quillon::run_command;
using namespace quillon::panel::test_support;
using namespace std::chrono_literals;

// A program started in the background, its output into a file; killed and reaped when it goes.
class background_program {
public:
    background_program(const std::vector<std::string>& argv, const std::string& output) : output_(output)
    {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~background_program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
    }
    background_program(const background_program&) = delete;
    background_program& operator=(const background_program&) = delete;

    bool started() const { return pid_ > 0; }
    void kill_now() { kill(pid_, SIGKILL); }
    // Waits for its end: its exit status (128 + the signal that ended it).
    int finish()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // What it wrote.
    std::string output() const
    {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    std::string output_;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class QuillonBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = output_folder_of_test();
        std::filesystem::create_directories(base_ + "/in");
        home_.environment().set("QUILLON_PRINT_PROGRAM", QUILLON_FAKE_PRINT_PROGRAM);
    }
    void document(const std::string& name) { std::ofstream(base_ + "/in/" + name) << "Text of " << name << "\n"; }
    // The same in a folder of its own under the test's folder.
    void document_in(const std::string& folder, const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(base_ + "/" + folder);
        std::ofstream(base_ + "/" + folder + "/" + name) << text << "\n";
    }

    quillon::scoped_test_home home_;
    std::string base_;
};

TEST_F(QuillonBatch, EveryFileOfTheFolderBecomesAPdfInTheOutputFolder)
{
    for (const char* name : {"b-notes.txt", "a-letter.txt", "c-readme"}) document(name);
    std::filesystem::create_directories(base_ + "/in/sub");  // sub-folders are not documents
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string in = base_ + "/in/", out = base_ + "/out/";
    EXPECT_EQ(r.out, in + "a-letter.txt -> " + out + "a-letter.pdf\n" + in + "b-notes.txt -> " + out + "b-notes.pdf\n" +
                         in + "c-readme -> " + out + "c-readme.pdf\n" + "quillon-batch: 3 of 3 documents converted into " +
                         base_ + "/out\n");
    for (const char* pdf : {"a-letter.pdf", "b-notes.pdf", "c-readme.pdf"}) {
        quillon::expect_valid_pdf(out + pdf, 1);
    }
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

TEST_F(QuillonBatch, ADocumentThatIsNotConvertedIsSaidAndFailsTheRun)
{
    document("good.txt");
    document("never-prints.txt");
    home_.environment().set("QUILLON_BATCH_TIMEOUT", "0.3");
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("never-prints.txt: not converted (timed out)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 2 documents converted"), std::string::npos) << r.out;
    quillon::expect_valid_pdf(base_ + "/out/good.pdf", 1);
}

TEST_F(QuillonBatch, UsageErrors)
{
    EXPECT_EQ(run_command({QUILLON_BATCH_PROGRAM}).exit_code, 2);
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/missing", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos);
    r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 1) << "an empty folder converts nothing";
    EXPECT_NE(r.err.find("holds no files"), std::string::npos);
}

// A registry that cannot be read is reported with its place before any document is printed,
// and left as it was.
TEST_F(QuillonBatch, SettingsThatCannotBeReadAreReported)
{
    document("letter.txt");
    PrinterSettings settings;
    ASSERT_TRUE(LoadSettings(settings));
    ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::junk_page));
    const std::string path = quillon::registry_database_path();
    const std::string before = quillon::registry_file_bytes(path);
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quillon-batch: the settings could not be read from " + path + ": database disk image is malformed\n");
    EXPECT_FALSE(std::filesystem::exists(base_ + "/out/letter.pdf"));
    EXPECT_EQ(quillon::registry_file_bytes(path), before);
}

TEST_F(QuillonBatch, ADocumentThePrintProgramRefusesIsGivenUpAtOnceWithItsReason)
{
    document("a.txt");
    document("refused.txt");
    auto start = std::chrono::steady_clock::now();
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_LT(seconds_since(start), 30) << "no waiting for the time-out (300 s)";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(base_ + "/in/refused.txt: not converted (fake_print_program: " + base_ +
                         "/in/refused.txt is not a document it prints)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 of 2 documents converted"), std::string::npos) << r.out;
    quillon::expect_valid_pdf(base_ + "/out/a.pdf", 1);
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

// A batch killed while it prints leaves Batch_flag at 1; the next ordinary print goes where the
// ordinary settings say, not into the dead batch's output, and the stale flag is cleared.
TEST_F(QuillonBatch, AKilledBatchLeavesNoFlagThatTakesTheNextPrint)
{
    store("OutputAutoSave", 2);
    store_text("OutputSavePath", "C:\\ordinary");
    store("OutPutView", 0);
    std::filesystem::create_directories(home_.path() + "/C/ordinary");
    document("never-prints.txt");
    background_program batch({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"}, base_ + "/batch.log");
    ASSERT_TRUE(batch.started());
    ASSERT_TRUE(printing());
    batch.kill_now();
    EXPECT_EQ(batch.finish(), 128 + SIGKILL);
    ASSERT_EQ(stored("Batch_flag"), 1) << "the killed batch's flag is left";

    std::ofstream(base_ + "/letter.txt") << "An ordinary letter\n";
    auto r = run_command({QUILLON_PRINT_TOOL, base_ + "/letter.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string ordinary = home_.path() + "/C/ordinary/letter.pdf";
    EXPECT_EQ(r.out, "quillon-print: PDF written to " + ordinary + "\n");
    quillon::expect_valid_pdf(ordinary, 1);
    EXPECT_NE(pdf_text(ordinary).find("An ordinary letter"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(base_ + "/out/never-prints.pdf"));
    EXPECT_EQ(stored("Batch_flag"), 0) << "the stale flag is cleared";
}

// The same batches through the real printer: quillon-print beside quillon-batch and the rendering
// plug-in, which chooses the output's name itself.
class QuillonBatchOnThePrinter : public QuillonBatch {
protected:
    void SetUp() override
    {
        QuillonBatch::SetUp();
        home_.environment().set("QUILLON_PRINT_PROGRAM", nullptr);
        home_.environment().set("QUILLON_BATCH_TIMEOUT", "60");
    }
};

TEST_F(QuillonBatchOnThePrinter, EverySaveModeGivesOnePdfPerDocumentWhereThePrinterPutIt)
{
    document("one.txt");
    document("two.txt");
    std::string in = base_ + "/in/";
    for (int mode : {1, 2, 3}) {
        for (int exist : {1, 2, 3}) {
            SCOPED_TRACE("Batch_SaveMode " + std::to_string(mode) + ", Batch_SaveExist " + std::to_string(exist));
            store("Batch_SaveMode", mode);
            store("Batch_SaveExist", exist);
            std::string out = base_ + "/out-" + std::to_string(mode) + std::to_string(exist);
            bool numbered = mode == 3 && exist == 2;
            bool appended = mode == 3 && exist == 3;
            // Twice into the same folder: the second run numbers on, appends, or overwrites.
            for (int run : {0, 1}) {
                SCOPED_TRACE(run ? "second run" : "first run");
                std::string suffix = numbered ? (run ? "001" : "000") : "";
                std::string one = out + "/one" + suffix + ".pdf", two = out + "/two" + suffix + ".pdf";
                auto start = std::chrono::steady_clock::now();
                auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", out});
                EXPECT_LT(seconds_since(start), 30) << "no document waits for the time-out";
                EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
                EXPECT_EQ(r.out, in + "one.txt -> " + one + "\n" + in + "two.txt -> " + two + "\n" +
                                     "quillon-batch: 2 of 2 documents converted into " + out + "\n");
                int pages = appended ? run + 1 : 1;
                quillon::expect_valid_pdf(one, pages);
                quillon::expect_valid_pdf(two, pages);
                EXPECT_NE(pdf_text(one).find("Text of one.txt"), std::string::npos);
                EXPECT_NE(pdf_text(two).find("Text of two.txt"), std::string::npos);
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), numbered ? 4 : 2);
        }
    }
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

TEST_F(QuillonBatchOnThePrinter, AFileThePrinterRefusesIsReportedAtOnceWithItsReason)
{
    document("good.txt");
    std::ofstream(base_ + "/in/picture.gif", std::ios::binary) << std::string("GIF89a\0\0\0\0", 10);
    // A folder where the PDF is to go: the printer cannot write it, and its program says so.
    document("blocked.txt");
    std::filesystem::create_directories(base_ + "/out/blocked.pdf");
    home_.environment().set("QUILLON_BATCH_TIMEOUT", nullptr);  // 300 s
    auto start = std::chrono::steady_clock::now();
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_LT(seconds_since(start), 30) << "no waiting for the time-out";
    EXPECT_EQ(r.exit_code, 1);
    std::string gif = base_ + "/in/picture.gif";
    EXPECT_NE(r.out.find(gif + ": not converted (quillon-print: " + gif + " is not printed: it holds NUL bytes, so it is "
                                "not plain text (a word processor's document, say, is not printed: save it as plain "
                                "text first))\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(base_ + "/in/blocked.txt: not converted (quillon-print: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 3 documents converted"), std::string::npos) << r.out;
    quillon::expect_valid_pdf(base_ + "/out/good.pdf", 1);
    EXPECT_FALSE(std::filesystem::exists(base_ + "/out/picture.pdf"));
}

// Two batches started together share the handshake values: one runs at a time, and every
// document of each ends in its own PDF with its own text.
TEST_F(QuillonBatchOnThePrinter, TwoBatchesAtOnceKeepTheirDocumentsApart)
{
    for (int i = 1; i <= 4; ++i) {
        document_in("in-a", "a" + std::to_string(i) + ".txt", "Alpha document " + std::to_string(i));
        document_in("in-b", "b" + std::to_string(i) + ".txt", "Bravo document " + std::to_string(i));
    }
    background_program a({QUILLON_BATCH_PROGRAM, base_ + "/in-a", base_ + "/out-a"}, base_ + "/a.log");
    background_program b({QUILLON_BATCH_PROGRAM, base_ + "/in-b", base_ + "/out-b"}, base_ + "/b.log");
    ASSERT_TRUE(a.started() && b.started());
    EXPECT_EQ(a.finish(), 0) << a.output();
    EXPECT_EQ(b.finish(), 0) << b.output();
    for (const char* batch : {"a", "b"}) {
        std::string out = base_ + "/out-" + batch;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 4);
        for (int i = 1; i <= 4; ++i) {
            std::string pdf = out + "/" + batch + std::to_string(i) + ".pdf";
            quillon::expect_valid_pdf(pdf, 1);
            std::string text = (batch[0] == 'a' ? "Alpha document " : "Bravo document ") + std::to_string(i);
            EXPECT_NE(pdf_text(pdf).find(text), std::string::npos) << pdf << ": " << pdf_text(pdf);
        }
    }
    EXPECT_EQ(stored("Batch_flag"), 0);
}

}  // namespace
