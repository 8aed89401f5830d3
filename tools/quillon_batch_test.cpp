// quillon-batch run as a program, printing through the fake print program that plays the
// rendering plug-in's side of the handshake, and through the real printer (quillon-print and the
// rendering plug-in): every save mode, refused documents, a batch killed, two batches at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_window.h"
#include "panel_testing.h"
#include "platform/dialogs/dialog_testing.h"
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
    pid_t pid() const { return pid_; }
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
// ordinary settings say all the same, not into the dead batch's output.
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
}

// With the registry held by another writer past the wait, a document is not printed, and the
// report names the registry, the cause and how long it was waited for.
TEST_F(QuillonBatch, ABusyRegistryIsNamedInTheReport)
{
    document("d1.txt");
    ASSERT_TRUE(SaveSettings(PrinterSettings{}));
    home_.environment().set("QUILLON_REGISTRY_WAIT", "1");
    quillon::registry_lock_holder other(60);
    ASSERT_TRUE(other.held());
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    other.end();
    EXPECT_EQ(r.exit_code, 1);
    const std::string said = base_ + "/in/d1.txt: not converted (not printed: its output could not be handed to the "
                                     "printer: the registry " +
                             quillon::registry_database_path() + ": database is locked (after waiting ";
    EXPECT_EQ(r.out.substr(0, said.size()), said) << r.out;
    EXPECT_NE(r.out.find("quillon-batch: 0 of 1 documents converted"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(base_ + "/out/d1.pdf"));
}

// Each document's line is printed when the document ends: the first one is there while the last
// document still prints.
TEST_F(QuillonBatch, EachLineIsPrintedWhenItsDocumentEnds)
{
    document("a.txt");
    document("never-prints.txt");
    home_.environment().set("QUILLON_BATCH_TIMEOUT", "60");
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    std::string program = QUILLON_BATCH_PROGRAM, in = base_ + "/in", out = base_ + "/out";
    char* argv[] = {program.data(), in.data(), out.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lines[1], 1);
    posix_spawn_file_actions_addclose(&actions, lines[0]);
    pid_t batch = -1;
    ASSERT_EQ(posix_spawn(&batch, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(lines[1]);
    std::string first;
    for (char c = 0; c != '\n';) {
        pollfd ready{lines[0], POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 30000), 1) << "no line within 30 s; so far: " << first;
        ASSERT_EQ(read(lines[0], &c, 1), 1) << "the batch ended first; so far: " << first;
        first += c;
    }
    EXPECT_EQ(first, in + "/a.txt -> " + out + "/a.pdf\n");
    EXPECT_EQ(waitpid(batch, nullptr, WNOHANG), 0) << "the batch had ended: the line came at the end";
    kill(batch, SIGKILL);
    waitpid(batch, nullptr, 0);
    close(lines[0]);
}

// A host name holding a backslash cannot be handed to the printer in Windows form: it would name
// another file (a sub-folder's, or one outside the folder). Such a document is not printed and the
// batch says why; the others print; an output folder named so is refused before anything prints.
TEST_F(QuillonBatch, ANameHoldingABackslashIsNeverAnotherFile)
{
    struct backslash_case {
        const char* what;
        const char* folder;                                   // FOLDER, under the test's folder
        std::vector<std::pair<std::string, std::string>> files;  // (path under the test's folder, text)
        const char* out;                                      // OUT, under the test's folder
        const char* refused;                                  // the document refused ("" none)
    };
    const backslash_case cases[] = {
        {"file", "f", {{"f/old\\rep.txt", "The file"}, {"f/old/rep.txt", "The sub-folder's file"}, {"f/plain.txt", "Plain"}},
         "f-out", "f/old\\rep.txt"},
        {"dotdot", "d/in", {{"d/in/..\\secret.txt", "Inside"}, {"d/secret.txt", "Secret"}, {"d/in/plain.txt", "Plain"}},
         "d-out", "d/in/..\\secret.txt"},
        {"folder", "my\\docs", {{"my\\docs/a.txt", "Named folder"}, {"my/docs/a.txt", "Other folder"}}, "m-out",
         "my\\docs/a.txt"},
        {"missing", "x", {{"x/x\\y.txt", "No such sub-folder"}, {"x/plain.txt", "Plain"}}, "x-out", "x/x\\y.txt"},
        {"out", "o", {{"o/plain.txt", "Plain"}}, "res\\2026", ""},
    };
    const std::string why = "refused: its path holds a backslash, which a Windows-form path takes for a separator";
    for (const backslash_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [path, text] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(base_ + "/" + path).parent_path());
            std::ofstream(base_ + "/" + path) << text << "\n";
        }
        const std::string folder = base_ + "/" + c.folder, out = base_ + "/" + c.out;
        auto r = run_command({QUILLON_BATCH_PROGRAM, folder, out});
        if (std::string(c.what) == "out") {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "quillon-batch: " + out +
                                 " cannot be the output folder: the printer takes Windows-form paths only, and this "
                                 "path holds a backslash, which a Windows-form path takes for a separator\n");
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(std::filesystem::exists(base_ + "/res"));
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(base_ + "/" + c.refused + ": not converted (" + why + ")\n"), std::string::npos) << r.out;
        // Nothing became a PDF but the plain document, and no file outside the folder was read.
        std::vector<std::string> pdfs;
        if (std::filesystem::exists(out))
            for (const auto& entry : std::filesystem::directory_iterator(out)) pdfs.push_back(entry.path().filename());
        bool plain = std::filesystem::exists(folder + "/plain.txt");
        EXPECT_EQ(pdfs, plain ? std::vector<std::string>{"plain.pdf"} : std::vector<std::string>{});
        if (plain) {
            EXPECT_NE(pdf_text(out + "/plain.pdf").find("Plain"), std::string::npos);
        }
    }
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
    EXPECT_NE(r.out.find(gif + ": not converted (quillon-print: " + gif + ": the image converter cannot read it as a picture)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(base_ + "/in/blocked.txt: not converted (quillon-print: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 3 documents converted"), std::string::npos) << r.out;
    quillon::expect_valid_pdf(base_ + "/out/good.pdf", 1);
    EXPECT_FALSE(std::filesystem::exists(base_ + "/out/picture.pdf"));
}

// The print program of the table's batches: quillon-print itself, except that for a document whose
// name holds "held" it first says it started (a file in the gate folder) and waits until the test
// lets it through (another file there), keeping what quillon-print said and its exit status; one
// whose name holds "stuck" hangs after saying it started.
void write_gated_print_program(const std::string& path)
{
    std::ofstream(path) << "#!/bin/sh\n"
                           "name=$(basename \"$1\")\n"
                           "gate=\"$QUILLON_TEST_GATE\"\n"
                           "case \"$name\" in *held*|*stuck*) ;; *) exec \"$QUILLON_TEST_PRINT\" \"$@\";; esac\n"
                           "echo $$ > \"$gate/started-$name\"\n"
                           "case \"$name\" in *stuck*) while :; do sleep 0.05; done;; esac\n"
                           "n=0\n"
                           "while [ ! -e \"$gate/go-$name\" ]; do sleep 0.02; n=$((n+1)); [ $n -gt 3000 ] && exit 3; done\n"
                           "\"$QUILLON_TEST_PRINT\" \"$@\" > \"$gate/said-$name\" 2>&1\n"
                           "rc=$?\n"
                           "cat \"$gate/said-$name\"\n"
                           "echo $rc > \"$gate/done-$name\"\n"
                           "exit $rc\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Waits (a minute at most) for a file a program makes when something happened.
bool appears(const std::string& path)
{
    for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(path);
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name is numbered once, by the batch or by the printer, never by both: for every save mode and
// what to do with a taken name, a document whose output is itself a document of the batch (a text
// file named a.pdf), two documents with one output (a.pdf and a.txt), and an output left by an
// earlier batch.
TEST_F(QuillonBatchOnThePrinter, ANameIsNumberedOnce)
{
    // The earlier batch's PDF.
    document_in("earlier", "c.txt", "Earlier PDF");
    store("Batch_SaveMode", 2);
    ASSERT_EQ(run_command({QUILLON_BATCH_PROGRAM, base_ + "/earlier", base_ + "/earlier"}).exit_code, 0);
    const std::string earlier = base_ + "/earlier/c.pdf";
    for (int mode : {1, 2, 3}) {
        for (int exist : {1, 2, 3}) {
            SCOPED_TRACE("Batch_SaveMode " + std::to_string(mode) + ", Batch_SaveExist " + std::to_string(exist));
            store("Batch_SaveMode", mode);
            store("Batch_SaveExist", exist);
            const std::string row = std::to_string(mode) + std::to_string(exist);
            // A folder printed into itself: its a.pdf is a document.
            const std::string same = base_ + "/same-" + row;
            document_in("same-" + row, "a.pdf", "Text file named a.pdf");
            document_in("same-" + row, "a.txt", "Text file a.txt");
            auto r = run_command({QUILLON_BATCH_PROGRAM, same, same});
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(r.out, same + "/a.pdf -> " + same + "/a000.pdf\n" + same + "/a.txt -> " + same + "/a001.pdf\n" +
                                 "quillon-batch: 2 of 2 documents converted into " + same + "\n");
            EXPECT_NE(pdf_text(same + "/a000.pdf").find("Text file named a.pdf"), std::string::npos);
            EXPECT_NE(pdf_text(same + "/a001.pdf").find("Text file a.txt"), std::string::npos);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(same), {}), 4) << "no name numbered twice";

            // An output left by an earlier batch: overwritten, numbered or appended to, as set.
            const std::string in = base_ + "/in-" + row, out = base_ + "/out-" + row;
            document_in("in-" + row, "c.txt", "New text");
            std::filesystem::create_directories(out);
            std::filesystem::copy_file(earlier, out + "/c.pdf");
            const bool numbers = mode == 3 && exist == 2, appends = mode == 3 && exist == 3;
            const std::string pdf = out + (numbers ? "/c000.pdf" : "/c.pdf");
            r = run_command({QUILLON_BATCH_PROGRAM, in, out});
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(r.out, in + "/c.txt -> " + pdf + "\nquillon-batch: 1 of 1 documents converted into " + out + "\n");
            quillon::expect_valid_pdf(pdf, appends ? 2 : 1);
            EXPECT_NE(pdf_text(pdf).find("New text"), std::string::npos);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), numbers ? 2 : 1);
        }
    }
}

// Whose a print is, tried as a user tries it: a letter printed with quillon-print while a batch
// runs (from the same session or another), while it is stopped, while its print program hangs,
// while the panel's Setting sheet is open after a batch, and after a batch was killed while its
// print program started (the program then goes on). Every letter reaches the user's own folder;
// every batch PDF holds its own document alone; the batch's report is true; the user's own file
// named like a batch document is never touched; and the killed batch's program writes nothing
// and says so.
TEST_F(QuillonBatchOnThePrinter, OnlyThePrintsTheBatchStartsAreTheBatchs)
{
    enum class situation { live, other_session, stopped, stuck, setting_sheet, orphan };
    struct row {
        const char* what;
        situation when;
    };
    const row rows[] = {
        {"live", situation::live},           {"session", situation::other_session},
        {"stopped", situation::stopped},     {"stuck", situation::stuck},
        {"sheet", situation::setting_sheet}, {"orphan", situation::orphan},
    };
    const std::string gate = base_ + "/gate", program = base_ + "/gated-print";
    std::filesystem::create_directories(gate);
    write_gated_print_program(program);
    home_.environment().set("QUILLON_PRINT_PROGRAM", program.c_str());
    home_.environment().set("QUILLON_TEST_PRINT", QUILLON_PRINT_TOOL);
    home_.environment().set("QUILLON_TEST_GATE", gate.c_str());
    store("OutputAutoSave", 2);
    store("OutPutSaveExist", 1);
    store("OutPutView", 0);

    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string name = r.what;
        const std::string in = base_ + "/in-" + name, out = base_ + "/out-" + name;
        const std::string mine = home_.path() + "/C/mine-" + name;
        std::filesystem::create_directories(mine);
        store_text("OutputSavePath", "C:\\mine-" + name);
        // The user's own file, named as a document of the batch is.
        const std::string users_own = mine + "/a-held.pdf";
        std::ofstream(users_own) << "the user's own a-held.pdf\n";
        const std::string first = r.when == situation::stuck ? "a-stuck.txt" : "a-held.txt";
        document_in("in-" + name, first, "Batch document A");
        document_in("in-" + name, "b.txt", "Batch document B");
        const std::string letter = base_ + "/letter-" + name + ".txt";
        std::ofstream(letter) << "Letter of the user\n";
        home_.environment().set("QUILLON_BATCH_TIMEOUT", r.when == situation::stuck ? "4" : "60");

        std::string last_batch_pdf;  // (sheet) the last PDF of the batch before the sheet opened
        std::string last_batch_bytes;
        pid_t panel = -1;
        int sheet_closes[2] = {-1, -1};
        std::optional<background_program> batch;
        if (r.when == situation::setting_sheet) {
            // A batch into out-sheet ends; then the panel's Setting sheet opens.
            std::ofstream(gate + "/go-a-held.txt").close();
            auto done = run_command({QUILLON_BATCH_PROGRAM, in, out});
            ASSERT_EQ(done.exit_code, 0) << done.out << done.err;
            last_batch_pdf = out + "/b.pdf";
            last_batch_bytes = file_bytes(last_batch_pdf);
            int sheet_open[2];
            ASSERT_EQ(pipe(sheet_open), 0);
            ASSERT_EQ(pipe(sheet_closes), 0);
            panel = fork();
            ASSERT_GE(panel, 0);
            if (panel == 0) {
                close(sheet_open[0]);
                close(sheet_closes[1]);
                quillon::ui::headless_dialogs dialogs;
                dialogs.face.on_sheet([&](quillon::ui::sheet_driver& sheet) {
                    char byte = 'o';
                    if (write(sheet_open[1], &byte, 1) != 1) _exit(4);
                    while (read(sheet_closes[0], &byte, 1) < 0 && errno == EINTR) {
                    }
                    sheet.cancel();
                });
                quillon::panel::TmainDlg form;
                if (form.create()) {
                    form.FormShow();
                    quillon::ui::dialog_driver(form.hwnd()).click(quillon::panel::ID_SETTING_BT);
                }
                _exit(0);
            }
            close(sheet_open[1]);
            close(sheet_closes[0]);
            char byte = 0;
            ASSERT_EQ(read(sheet_open[0], &byte, 1), 1) << "the sheet never opened";
            close(sheet_open[0]);
        } else {
            batch.emplace(std::vector<std::string>{QUILLON_BATCH_PROGRAM, in, out}, base_ + "/batch-" + name + ".log");
            ASSERT_TRUE(batch->started());
            ASSERT_TRUE(appears(gate + "/started-" + first)) << batch->output();
            if (r.when == situation::stopped) kill(batch->pid(), SIGSTOP);
            if (r.when == situation::orphan) {
                batch->kill_now();
                EXPECT_EQ(batch->finish(), 128 + SIGKILL);
            }
        }

        // The user prints a letter.
        quillon::command_result printed = r.when == situation::other_session
                                     ? run_command({"setsid", "-w", QUILLON_PRINT_TOOL, letter})
                                     : run_command({QUILLON_PRINT_TOOL, letter});
        EXPECT_EQ(printed.exit_code, 0) << printed.err;
        EXPECT_EQ(printed.out, "quillon-print: PDF written to " + mine + "/letter-" + name + ".pdf\n");
        quillon::expect_valid_pdf(mine + "/letter-" + name + ".pdf", 1);
        EXPECT_NE(pdf_text(mine + "/letter-" + name + ".pdf").find("Letter of the user"), std::string::npos);

        if (r.when == situation::stopped) kill(batch->pid(), SIGCONT);
        if (first == "a-held.txt") std::ofstream(gate + "/go-a-held.txt").close();

        if (r.when == situation::setting_sheet) {
            // A batch started while the sheet is open does not wait for it.
            document_in("in-sheet2", "c.txt", "Batch document C");
            auto second = run_command({"timeout", "60", QUILLON_BATCH_PROGRAM, base_ + "/in-sheet2", base_ + "/out-sheet2"});
            EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
            EXPECT_EQ(second.err, "") << "a sheet is not a batch";
            EXPECT_NE(pdf_text(base_ + "/out-sheet2/c.pdf").find("Batch document C"), std::string::npos);
            close(sheet_closes[1]);
            int status = 0;
            ASSERT_EQ(waitpid(panel, &status, 0), panel);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(file_bytes(last_batch_pdf), last_batch_bytes) << "the last batch PDF was printed over";
        } else if (r.when == situation::orphan) {
            // The killed batch's print program goes on: it writes nothing, and says so.
            ASSERT_TRUE(appears(gate + "/done-a-held.txt"));
            EXPECT_NE(file_bytes(gate + "/done-a-held.txt"), "0\n");
            EXPECT_EQ(file_bytes(gate + "/said-a-held.txt"),
                      "quillon-print: no PDF was written: the batch that started this print is no longer running\n");
            EXPECT_FALSE(std::filesystem::exists(out + "/a-held.pdf"));
        } else {
            // The batch's report is true: each PDF it names holds its own document.
            const bool stuck = r.when == situation::stuck;
            EXPECT_EQ(batch->finish(), stuck ? 1 : 0) << batch->output();
            const std::string report = batch->output();
            const std::string a_line = stuck ? in + "/a-stuck.txt: not converted (timed out)\n"
                                             : in + "/a-held.txt -> " + out + "/a-held.pdf\n";
            EXPECT_EQ(report, a_line + in + "/b.txt -> " + out + "/b.pdf\n" + "quillon-batch: " +
                                  (stuck ? "1" : "2") + " of 2 documents converted into " + out + "\n");
            if (!stuck) {
                quillon::expect_valid_pdf(out + "/a-held.pdf", 1);
                EXPECT_NE(pdf_text(out + "/a-held.pdf").find("Batch document A"), std::string::npos);
                EXPECT_EQ(pdf_text(out + "/a-held.pdf").find("Letter"), std::string::npos);
            }
            EXPECT_FALSE(std::filesystem::exists(out + "/a-stuck.pdf"));
            quillon::expect_valid_pdf(out + "/b.pdf", 1);
            EXPECT_NE(pdf_text(out + "/b.pdf").find("Batch document B"), std::string::npos);
            EXPECT_EQ(pdf_text(out + "/b.pdf").find("Letter"), std::string::npos);
        }
        EXPECT_EQ(file_bytes(users_own), "the user's own a-held.pdf\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mine), {}), 2) << "the letter and the user's own";
        for (const std::string& started : {gate + "/started-" + first, gate + "/go-a-held.txt",
                                           gate + "/done-a-held.txt", gate + "/said-a-held.txt"})
            std::filesystem::remove(started);
    }
}

// A batch stopped by a signal stops its print program with it, instead of leaving it to print on
// alone, and ends by that signal; the rest of its documents are not printed.
TEST_F(QuillonBatchOnThePrinter, ABatchStoppedBySignalStopsItsPrintProgram)
{
    const std::string gate = base_ + "/gate", program = base_ + "/gated-print";
    std::filesystem::create_directories(gate);
    write_gated_print_program(program);
    home_.environment().set("QUILLON_PRINT_PROGRAM", program.c_str());
    home_.environment().set("QUILLON_TEST_PRINT", QUILLON_PRINT_TOOL);
    home_.environment().set("QUILLON_TEST_GATE", gate.c_str());
    store("OutputAutoSave", 2);
    store("OutPutView", 0);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const std::string name = std::to_string(signal_number);
        const std::string in = base_ + "/in-" + name, out = base_ + "/out-" + name;
        document_in("in-" + name, "a-stuck.txt", "Batch document A");
        document_in("in-" + name, "b.txt", "Batch document B");
        background_program batch({QUILLON_BATCH_PROGRAM, in, out}, base_ + "/batch-" + name + ".log");
        ASSERT_TRUE(batch.started());
        const std::string started = gate + "/started-a-stuck.txt";
        ASSERT_TRUE(appears(started)) << batch.output();
        std::this_thread::sleep_for(50ms);  // the program's id is written whole
        const pid_t print_program = std::stoi(file_bytes(started));
        auto asked = std::chrono::steady_clock::now();
        kill(batch.pid(), signal_number);
        EXPECT_EQ(batch.finish(), 128 + signal_number) << batch.output();
        EXPECT_LT(seconds_since(asked), 30) << "stopped long after it was asked to";
        errno = 0;
        EXPECT_TRUE(kill(print_program, 0) != 0 && errno == ESRCH) << "its print program prints on without it";
        EXPECT_EQ(batch.output(), in + "/a-stuck.txt: not converted (stopped: the batch was stopped while it printed)\n" +
                                      in + "/b.txt: not converted (stopped)\n" +
                                      "quillon-batch: 0 of 2 documents converted into " + out + "\n");
        EXPECT_FALSE(std::filesystem::exists(out + "/b.pdf"));
        std::filesystem::remove(started);
    }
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
