/*
 * Drives the shell verbs and the watched-program helper inside a throwaway home holding a drive C:
 * folder, a bin folder on PATH and a fake print program. Most cases call record_launches first and
 * then compare each recorded argument vector and working folder.
 * RealProgramsReceiveExactlyTheirArguments records nothing and instead reads back what fake
 * programs wrote to the QUILLON_FAKE_OUT file. Failure cases check both the SE_ERR_ code and the
 * last error, and that no launch was recorded. The last test covers watched_program's output, exit
 * status, stopping, and the environment edits given to start.
 */
#include "shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launch_testing.h"
#include "process_launch.h"
#include "test_home.h"
#include "win_error.h"

namespace {

using quillon::launch_record;
using quillon::scoped_test_home;

// An HINSTANCE result carries a number; the cast lets it be compared with 32 and the SE_ERR_
// codes.
ULONG_PTR code_of(HINSTANCE result) { return reinterpret_cast<ULONG_PTR>(result); }

// A home with drive C: holding a document, a program and a folder, and a fake quillon-print.
struct shell_fixture {
    // Declared first because members are initialised in declaration order, and c, bin and
    // print_program are all built from home.path().
    scoped_test_home home;
    std::string c = home.path() + "/C";
    std::string bin = home.path() + "/bin";
    std::string print_program = bin + "/fake-print";

    shell_fixture()
    {
        std::filesystem::create_directories(c + "/docs");
        std::filesystem::create_directories(c + "/bin");
        std::filesystem::create_directories(bin);
        std::ofstream(c + "/docs/a.pdf") << "%PDF";
        std::ofstream(c + "/docs/report.doc") << "doc";
        // A document with its executable bit, as every file on vfat, ntfs and smb mounts.
        std::ofstream(c + "/docs/mounted.pdf") << "%PDF-1.4";
        // owner_all sets read, write and execute for the owner only, so this document carries an
        // executable bit; the open case for it still expects xdg-open rather than a program start.
        std::filesystem::permissions(c + "/docs/mounted.pdf", std::filesystem::perms::owner_all);
        quillon::write_fake_program(c + "/bin/tool.sh");
        quillon::write_fake_program(bin + "/fake-tool");
        quillon::write_fake_program(print_program);
        // bin comes first on PATH, so the bare name fake-tool resolves there, and a fake xdg-open
        // written into bin later shadows the system one. QUILLON_FAKE_OUT is the home/args file
        // that fake_program_arguments reads back.
        home.environment().set("QUILLON_PRINT_PROGRAM", print_program.c_str());
        home.environment().set("PATH", (bin + ":/usr/bin:/bin").c_str());
        home.environment().set("QUILLON_FAKE_OUT", (home.path() + "/args").c_str());
    }
};

// Works in another folder for one scope.
class scoped_working_folder {
 public:
    // The old folder is captured in the initialiser before the change, and the destructor restores
    // it, so later tests do not inherit the working folder.
    explicit scoped_working_folder(const std::string& folder) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~scoped_working_folder() { std::filesystem::current_path(old_); }

 private:
    std::filesystem::path old_;
};

TEST(Shell, VerbsBecomeArgumentVectors)
{
    shell_fixture f;
    // The cases "docs\\report.doc" and "docs/../docs/a.pdf" resolve against the C folder.
    scoped_working_folder here(f.c);  // for the relative paths
    quillon::record_launches();
    // Declared before the case array so the pointer from c_str() stays valid for the whole loop.
    const std::string host_document = f.c + "/docs/a.pdf";
    const struct {
        const char* verb;
        const char* file;
        const char* parameters;
        const char* directory;
        // The expected argument vector and working folder; the folder is empty when the call gives
        // no directory.
        launch_record want;
    } cases[] = {
        {"open", "C:\\docs\\a.pdf", nullptr, nullptr, {{"xdg-open", f.c + "/docs/a.pdf"}, ""}},
        {nullptr, "C:\\docs\\a.pdf", nullptr, nullptr, {{"xdg-open", f.c + "/docs/a.pdf"}, ""}},
        {"", "c:/docs/a.pdf", "ignored for documents", nullptr, {{"xdg-open", f.c + "/docs/a.pdf"}, ""}},
        {"open", "C:\\docs\\mounted.pdf", nullptr, nullptr, {{"xdg-open", f.c + "/docs/mounted.pdf"}, ""}},
        {"OPEN", "C:\\docs", nullptr, nullptr, {{"xdg-open", f.c + "/docs"}, ""}},
        {"open", "https://example.org/?a=1;b=$(x)", nullptr, nullptr, {{"xdg-open", "https://example.org/?a=1;b=$(x)"}, ""}},
        {"open", "mailto:help@example.org?subject=Quillon Request&Body=Hello%0a", nullptr, nullptr,
         {{"xdg-open", "mailto:help@example.org?subject=Quillon Request&Body=Hello%0a"}, ""}},
        // A program runs itself, its parameters split as a command line, never through a shell.
        {"open", "C:\\bin\\tool.sh", nullptr, nullptr, {{f.c + "/bin/tool.sh"}, ""}},
        {"open", "C:\\bin\\tool.sh", "-a  \"two words\" x\\\"y; rm -rf $(HOME) a\\\\b", nullptr,
         {{f.c + "/bin/tool.sh", "-a", "two words", "x\"y;", "rm", "-rf", "$(HOME)", "a\\\\b"}, ""}},
        {"open", "C:\\bin\\tool.sh", "\"C:\\dir with space\\\\\" end", "C:\\docs",
         {{f.c + "/bin/tool.sh", "C:\\dir with space\\", "end"}, f.c + "/docs"}},
        {"open", "fake-tool", "--x", nullptr, {{f.bin + "/fake-tool", "--x"}, ""}},  // a bare name from PATH
        {"print", "C:\\docs\\report.doc", nullptr, nullptr, {{f.print_program, f.c + "/docs/report.doc"}, ""}},
        {"Print", host_document.c_str(), nullptr, nullptr, {{f.print_program, f.c + "/docs/a.pdf"}, ""}},
        // A relative path is made absolute, as the program starts in its own working folder.
        {"print", "docs\\report.doc", nullptr, "C:\\bin", {{f.print_program, f.c + "/docs/report.doc"}, f.c + "/bin"}},
        {"open", "docs/../docs/a.pdf", nullptr, nullptr, {{"xdg-open", f.c + "/docs/a.pdf"}, ""}},
    };
    // Each case must add exactly one record, so a case that starts nothing, or starts twice, stops
    // the test at the ASSERT.
    size_t expected = 0;
    for (const auto& t : cases) {
        // Parameters are split by Windows rules: "a\\\\b" keeps both backslashes because no quote
        // follows them, while two backslashes then a quote give one backslash and end the quoted
        // "C:\\dir with space\\" argument.
        HINSTANCE result = ShellExecuteA(nullptr, t.verb, t.file, t.parameters, t.directory, SW_SHOWNORMAL);
        EXPECT_GT(code_of(result), 32u) << t.file;
        std::vector<launch_record> got = quillon::recorded_launches();
        ASSERT_EQ(got.size(), ++expected) << t.file;
        EXPECT_EQ(got.back().argv, t.want.argv) << t.file;
        EXPECT_EQ(got.back().directory, t.want.directory) << t.file;
    }
}

TEST(Shell, FailuresStartNothing)
{
    shell_fixture f;
    quillon::record_launches();
    const struct {
        const char* verb;
        const char* file;
        const char* directory;
        ULONG_PTR code;
        DWORD error;
    } cases[] = {
        {"open", "C:\\docs\\missing.pdf", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"open", "no-such-program-anywhere", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"open", "", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"open", nullptr, nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"open", "Q:\\x.pdf", nullptr, SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
        {"open", "C:\\docs\\a.pdf", "C:\\no-such-folder", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
        // A document that cannot be printed is refused at once, so the batch skips it.
        {"print", "C:\\docs\\missing.doc", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"print", "C:\\docs", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"print", "https://example.org/a.pdf", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"edit", "C:\\docs\\a.pdf", nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
        {"explore", "C:\\docs", nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
    };
    for (const auto& t : cases) {
        // Cleared before each call, so a failure that sets no error reads 0 instead of the
        // previous case's error.
        SetLastError(0);
        HINSTANCE result = ShellExecuteA(nullptr, t.verb, t.file, nullptr, t.directory, SW_SHOWNORMAL);
        EXPECT_EQ(code_of(result), t.code) << (t.file ? t.file : "(null)");
        EXPECT_EQ(GetLastError(), t.error) << (t.file ? t.file : "(null)");
    }
    // Not one of the failing cases may start a program.
    EXPECT_TRUE(quillon::recorded_launches().empty());

    // The document exists, but the print program does not, so print gives SE_ERR_NOASSOC rather
    // than a file error.
    f.home.environment().set("QUILLON_PRINT_PROGRAM", (f.home.path() + "/missing-print").c_str());
    EXPECT_EQ(code_of(ShellExecuteA(nullptr, "print", "C:\\docs\\a.pdf", nullptr, nullptr, 1)), SE_ERR_NOASSOC);
    EXPECT_TRUE(quillon::recorded_launches().empty());
}

TEST(Shell, PrintProgramIsBesideTheRunningProgramByDefault)
{
    shell_fixture f;
    // With the override gone, the print program is looked up beside the running test binary.
    f.home.environment().set("QUILLON_PRINT_PROGRAM", nullptr);
    quillon::record_launches();
    const std::string beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillon-print";
    HINSTANCE result = ShellExecuteA(nullptr, "print", "C:\\docs\\a.pdf", nullptr, nullptr, 1);
    // Either outcome is checked, depending on whether a quillon-print is present beside the test
    // binary.
    if (std::filesystem::exists(beside)) {
        ASSERT_EQ(quillon::recorded_launches().size(), 1u);
        EXPECT_EQ(quillon::recorded_launches()[0].argv, (std::vector<std::string>{beside, f.c + "/docs/a.pdf"}));
    } else {
        EXPECT_EQ(code_of(result), SE_ERR_NOASSOC) << "no quillon-print beside " << beside;
    }
}

TEST(Shell, ExecuteExTakesItsRecord)
{
    shell_fixture f;
    quillon::record_launches();
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // Both mask bits and SW_MINIMIZE are accepted and leave the launch unchanged.
    info.fMask = SEE_MASK_NO_CONSOLE | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "print";
    info.lpFile = "C:\\docs\\report.doc";
    info.nShow = SW_MINIMIZE;
    EXPECT_TRUE(ShellExecuteExA(&info));
    EXPECT_GT(code_of(info.hInstApp), 32u);
    ASSERT_EQ(quillon::recorded_launches().size(), 1u);
    EXPECT_EQ(quillon::recorded_launches()[0].argv, (std::vector<std::string>{f.print_program, f.c + "/docs/report.doc"}));

    // A missing file makes the call return FALSE and still fills hInstApp with the code
    // ShellExecuteA would give.
    info.lpFile = "C:\\docs\\gone.doc";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(code_of(info.hInstApp), SE_ERR_FNF);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    info.cbSize = 60;  // a record of another layout
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ShellExecuteExA(nullptr));
    // Only the first call started anything; the missing file, the wrong cbSize and the null record
    // each started nothing.
    EXPECT_EQ(quillon::recorded_launches().size(), 1u);
}

TEST(Shell, RealProgramsReceiveExactlyTheirArguments)
{
    shell_fixture f;
    // Placed in bin, which comes first on PATH, so the open verb starts this fake instead of the
    // system xdg-open.
    quillon::write_fake_program(f.bin + "/xdg-open");
    const std::string out = f.home.path() + "/args";
    // Quotes, $(…), backticks, a newline and single quotes must reach the program as one unchanged
    // argument.
    const std::string url = "mailto:a@b?subject=\"Hi\"; $(touch /tmp/x) `id`&Body=line1\nline2 'q'";
    ASSERT_GT(code_of(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, 1)), 32u);
    EXPECT_EQ(quillon::fake_program_arguments(out), std::vector<std::string>{url});

    // Removed so the next check reads only what the next program writes.
    std::filesystem::remove(out);
    // Split by Windows rules into: a; b, then $(whoami), then a value with a newline inside, then
    // '"'. Single quotes do not group words, and \" gives a literal quote.
    const char* parameters = "\"a; b\" $(whoami) \"line\nbreak\" '\\\"'";
    ASSERT_GT(code_of(ShellExecuteA(nullptr, "open", "C:\\bin\\tool.sh", parameters, "C:\\docs", 1)), 32u);
    EXPECT_EQ(quillon::fake_program_arguments(out),
              (std::vector<std::string>{"a; b", "$(whoami)", "line\nbreak", "'\"'"}));

    std::filesystem::remove(out);
    ASSERT_GT(code_of(ShellExecuteA(nullptr, "print", "C:\\docs\\report.doc", nullptr, nullptr, 1)), 32u);
    EXPECT_EQ(quillon::fake_program_arguments(out), std::vector<std::string>{f.c + "/docs/report.doc"});

    // Without xdg-open there is nothing to open a document with.
    f.home.environment().set("PATH", (f.home.path() + "/empty").c_str());
    // PATH now names a folder that does not exist, so xdg-open cannot be found.
    EXPECT_EQ(code_of(ShellExecuteA(nullptr, "open", "C:\\docs\\a.pdf", nullptr, nullptr, 1)), SE_ERR_NOASSOC);
}

// The print verb's program for a caller that starts and watches it itself.
TEST(Shell, ThePrintVerbsProgramIsGivenToItsCaller)
{
    shell_fixture f;
    // Starts non-empty to show the call replaces argv instead of appending to it.
    std::vector<std::string> argv{"left over"};
    EXPECT_EQ(quillon::print_verb_argv("C:\\docs\\report.doc", argv), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(argv, (std::vector<std::string>{f.print_program, f.c + "/docs/report.doc"}));
    EXPECT_EQ(quillon::print_verb_argv("C:\\docs\\gone.doc", argv), DWORD(ERROR_FILE_NOT_FOUND));
    // A failure leaves argv empty.
    EXPECT_TRUE(argv.empty());
    EXPECT_EQ(quillon::print_verb_argv("C:\\docs", argv), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(quillon::print_verb_argv("Q:\\a.doc", argv), DWORD(ERROR_PATH_NOT_FOUND));
    f.home.environment().set("QUILLON_PRINT_PROGRAM", (f.bin + "/missing").c_str());
    EXPECT_EQ(quillon::print_verb_argv("C:\\docs\\report.doc", argv), DWORD(ERROR_NO_ASSOCIATION));
}

// A watched program: its output kept, its end and status seen, and one that hangs stopped.
TEST(WatchedProgram, KeepsTheOutputSeesTheEndAndStopsWhatHangs)
{
    using namespace std::chrono_literals;
    quillon::watched_program talker;
    ASSERT_TRUE(talker.start({"/bin/sh", "-c", "echo to out; echo to err >&2; exit 3"}, ""));
    // Polls for at most 500 × 10 ms, which is five seconds.
    for (int i = 0; i < 500 && !talker.ended(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(talker.ended());
    EXPECT_EQ(talker.status(), 3);
    // Standard output and standard error are kept together, in the order they were written.
    EXPECT_EQ(talker.output(), "to out\nto err\n");

    quillon::watched_program sleeper;
    ASSERT_TRUE(sleeper.start({"sleep", "30"}, ""));
    EXPECT_FALSE(sleeper.ended());
    // The status is -1 while the program is still running.
    EXPECT_EQ(sleeper.status(), -1);
    auto start = std::chrono::steady_clock::now();
    sleeper.stop(5s);
    // Finishing well inside the 5-second allowance shows that SIGTERM ended the sleep without
    // waiting out the grace period.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_TRUE(sleeper.ended());
    // A program ended by a signal reports 128 plus the signal number; on Linux that is 143 for
    // SIGTERM.
    EXPECT_EQ(sleeper.status(), 128 + SIGTERM);

    quillon::watched_program missing;
    EXPECT_FALSE(missing.start({"/no/such/program"}, ""));
    // A failed start leaves errno set to the cause.
    EXPECT_EQ(errno, ENOENT);

    // Its environment: this process's, with variables set, replaced and taken out.
    quillon::scoped_environment environment;
    // These three are set in this process, so the child inherits them unless start's list changes
    // them.
    environment.set("QUILLON_TEST_KEPT", "kept");
    environment.set("QUILLON_TEST_REPLACED", "old");
    environment.set("QUILLON_TEST_REMOVED", "here");
    quillon::watched_program shown;
    ASSERT_TRUE(shown.start({"/bin/sh", "-c",
                             "echo \"$QUILLON_TEST_KEPT $QUILLON_TEST_REPLACED ${QUILLON_TEST_REMOVED-gone} $QUILLON_TEST_NEW\""},
                            "", {"QUILLON_TEST_REPLACED=new", "QUILLON_TEST_REMOVED", "QUILLON_TEST_NEW=a=b"}));
    for (int i = 0; i < 500 && !shown.ended(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown.output(), "kept new gone a=b\n");
    // The child's edits do not touch this process's environment.
    EXPECT_STREQ(std::getenv("QUILLON_TEST_REPLACED"), "old") << "this process's own is left as it was";
}

}  // namespace
