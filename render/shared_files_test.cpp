// Output files shared by jobs that run at once and jobs that are killed: quillon-print and
// quillon-pdf started as processes, killed at random points or run eight at a time into one name,
// and every file read back with qpdf afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/output_files.h"
#include "plugin_testing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillon::plugin_home;
using quillon::read_file;
using clock_type = std::chrono::steady_clock;

// A started program: its process and the files its output streams go to.
struct started {
    pid_t pid = -1;
    std::string out, err;  // paths
};

started start(const std::vector<std::string>& argv, const std::string& output_base)
{
    started s;
    s.out = output_base + ".out";
    s.err = output_base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&s.pid, args[0], &actions, nullptr, args.data(), environ) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_GT(s.pid, 0) << argv[0];
    return s;
}

// The exit status, or 128 + the signal that ended it.
int wait_for(const started& s)
{
    int status = 0;
    if (s.pid <= 0 || waitpid(s.pid, &status, 0) != s.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// qpdf --check finds nothing wrong: exit 0, no warning.
bool qpdf_clean(const std::string& path)
{
    quillon::command_result r = quillon::run_command({"qpdf", "--check", path});
    return r.exit_code == 0 && r.err.empty() && r.out.find("WARNING") == std::string::npos;
}

// What a killed job may leave beside the file `name`: its temporary file "<name>.XXXXXX.part"
// and the lock file ".<name>.lock".
bool left_by_a_job(const std::string& entry, const std::string& name)
{
    if (entry == "." + name + ".lock") return true;
    return entry.size() == name.size() + 12 && entry.rfind(name + ".", 0) == 0 &&
           entry.compare(entry.size() - 5, 5, ".part") == 0;
}

// A text of `pages` printed pages whose first line is `marker`.
std::string text_file(const std::string& path, const std::string& marker, int pages)
{
    std::ofstream out(path);
    out << marker << "\n";
    for (int line = 1; line < pages * 60; ++line) out << "line " << line << " of " << marker << "\n";
    return path;
}

class SharedFiles : public ::testing::Test {
protected:
    explicit SharedFiles() : home_(test_folder()) {}

    static std::string test_folder()
    {
        return std::string("shared_files/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Settings of automatic saving to "T:\<file>" with `exist` (1 overwrite, 2 number, 3 append).
    void save_to(const std::string& file, int exist)
    {
        home_.settings.OutPutSaveExist = exist;
        home_.save_settings(file);
    }

    std::vector<std::string> print_command(const std::string& text, const std::string& job_name = "")
    {
        std::vector<std::string> argv = {QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN};
        if (!job_name.empty()) argv.insert(argv.end(), {"--job-name", job_name});
        argv.push_back(text);
        return argv;
    }

    // The names in the drive's folder `sub` ("" the drive itself).
    std::set<std::string> entries(const std::string& sub = "") const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(home_.host(sub))) names.insert(e.path().filename());
        return names;
    }

    plugin_home home_;
};

// Kills `argv` at random points, 20 times with SIGKILL and 20 with SIGTERM. Before each round the
// file `name` (alone in its folder of the drive) is `before` ("" absent); afterwards it must be
// that file, or a whole PDF that starts with it when `extends` (an append) or any whole PDF
// otherwise, and nothing but a job's leftovers may stand beside it. A job run to the end first
// gives the job's length; one run after the kills must find the file usable.
void kill_at_random_points(plugin_home& home, const std::vector<std::string>& argv, const std::string& name,
                           const std::string& before, bool extends)
{
    const std::string path = home.host(name);
    const std::string folder = fs::path(path).parent_path();
    const std::string file = fs::path(path).filename();
    auto restore = [&] {
        if (before.empty()) fs::remove(path);
        else std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
    };
    restore();
    auto begun = clock_type::now();
    started whole = start(argv, home.host("job"));
    ASSERT_EQ(wait_for(whole), 0) << read_file(whole.err);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - begun);
    quillon::expect_valid_pdf(path);
    std::set<std::string> whole_files;  // contents already checked
    std::set<std::string> parts_seen;   // temporary files killed jobs left
    std::mt19937 random(20261213);
    // Kills land anywhere in a job's length; a job that was done before its kill shortens it (the
    // first one may have been slow on a busy machine).
    long span = length.count();
    int changed = 0, torn = 0;
    for (int signal : {SIGKILL, SIGTERM}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " round " + std::to_string(round));
            restore();
            const long after = std::uniform_int_distribution<long>(0, span)(random);
            started job = start(argv, home.host("job"));
            std::this_thread::sleep_for(std::chrono::microseconds(after));
            int status = 0;
            if (waitpid(job.pid, &status, WNOHANG) == job.pid) {
                span = std::max(1000L, after * 9 / 10);
            } else {
                kill(job.pid, signal);
                wait_for(job);
            }
            // The next job to take the file's lock removes what a killed one left: at most the
            // last one's temporary file stands.
            int parts = 0;
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string entry = e.path().filename();
                if (entry == file) continue;
                EXPECT_TRUE(left_by_a_job(entry, file)) << entry << " stands beside " << file;
                if (e.path().extension() == ".part") {
                    ++parts;
                    if (parts_seen.insert(entry).second) ++torn;  // killed while it wrote
                }
            }
            EXPECT_LE(parts, 1) << "temporary files of killed jobs are left for ever";
            if (!fs::exists(path)) {
                EXPECT_TRUE(before.empty()) << "the file is gone (killed after " << after << " us)";
                continue;
            }
            const std::string now = read_file(path);
            if (now == before) continue;
            ++changed;
            if (extends) {
                EXPECT_EQ(now.compare(0, before.size(), before), 0) << "the old bytes changed";
            }
            if (whole_files.insert(now).second) {
                EXPECT_TRUE(qpdf_clean(path)) << "killed after " << after << " us";
            }
        }
    }
    EXPECT_GT(torn, 0) << "no kill came while a job wrote its file";
    restore();
    started last = start(argv, home.host("job"));
    EXPECT_EQ(wait_for(last), 0) << read_file(last.err);
    EXPECT_TRUE(qpdf_clean(path));
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename(), file) << "left after a whole job";
    std::cout << name << ": a job of " << length.count() << " us (" << span << " at the end); of 40 killed jobs " << torn
              << " were killed while writing, " << changed << " had put their file in place\n";
}

TEST_F(SharedFiles, AKilledPrintLeavesNoFileOrAWholeOne)
{
    fs::create_directories(home_.host("new"));
    save_to("new\\doc.pdf", 1);
    kill_at_random_points(home_, print_command(text_file(home_.host("letter.txt"), "A printed letter", 12)),
                          "new/doc.pdf", "", false);
}

// The file a job overwrites or appends to, as an earlier job wrote it.
std::string earlier_file(plugin_home& home, const std::string& folder)
{
    fs::create_directories(home.host(folder));
    started job = start({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text_file(home.host("old.txt"), "The old file", 2)},
                        home.host("job"));
    EXPECT_EQ(wait_for(job), 0) << read_file(job.err);
    return read_file(home.host(folder + "/doc.pdf"));
}

TEST_F(SharedFiles, AKilledOverwriteLeavesTheOldFileOrAWholeNewOne)
{
    save_to("over\\doc.pdf", 1);
    const std::string old = earlier_file(home_, "over");
    kill_at_random_points(home_, print_command(text_file(home_.host("letter.txt"), "A printed letter", 12)),
                          "over/doc.pdf", old, false);
}

TEST_F(SharedFiles, AKilledPrintedAppendLeavesTheOldFileOrItCleanlyExtended)
{
    save_to("append\\doc.pdf", 1);
    const std::string old = earlier_file(home_, "append");
    save_to("append\\doc.pdf", 3);
    kill_at_random_points(home_, print_command(text_file(home_.host("letter.txt"), "A printed letter", 12)),
                          "append/doc.pdf", old, true);
}

TEST_F(SharedFiles, AKilledPdfAppendLeavesTheOldFileOrItCleanlyExtended)
{
    save_to("book\\doc.pdf", 1);
    const std::string old = earlier_file(home_, "book");
    kill_at_random_points(home_, {QUILLON_PDF_PROGRAM, "append", home_.host("book/doc.pdf"), "--pages", "1000", "--text", "Added"},
                          "book/doc.pdf", old, true);
}

// Eight jobs at once, each printing its own marked text: `argv_of(i)` starts job i. All must
// succeed; gives what each said on stdout.
std::vector<std::string> eight_at_once(const std::function<std::vector<std::string>(int)>& argv_of,
                                       const std::string& output_base)
{
    std::vector<started> jobs;
    for (int i = 0; i < 8; ++i) jobs.push_back(start(argv_of(i), output_base + std::to_string(i)));
    std::vector<std::string> said;
    for (const started& job : jobs) {
        EXPECT_EQ(wait_for(job), 0) << read_file(job.err);
        said.push_back(read_file(job.out));
    }
    return said;
}

std::string marker(int job) { return "Job number " + std::to_string(job) + " here"; }

TEST_F(SharedFiles, EightJobsOfOneNameAreNumberedApart)
{
    fs::create_directories(home_.host("out"));
    save_to("out", 2);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> texts;
        for (int i = 0; i < 8; ++i) texts.push_back(text_file(home_.host(std::to_string(i) + ".txt"), marker(8 * round + i), 1));
        const std::vector<std::string> said =
            eight_at_once([&](int i) { return print_command(texts[i], "Report.doc"); }, home_.host("job"));
        // Each says where its file went; every file is a different one and holds its own job.
        std::set<std::string> files;
        for (int i = 0; i < 8; ++i) {
            const std::string prefix = "quillon-print: PDF written to ";
            ASSERT_EQ(said[i].rfind(prefix, 0), 0u) << said[i];
            const std::string file = said[i].substr(prefix.size(), said[i].size() - prefix.size() - 1);
            EXPECT_TRUE(files.insert(file).second) << file << " was written by two jobs";
            quillon::expect_valid_pdf(file, 1);
            EXPECT_NE(quillon::pdf_text(file).find(marker(8 * round + i)), std::string::npos) << file;
        }
    }
    std::set<std::string> expected;
    for (int n = 0; n < 24; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Report%03d.pdf", n);
        expected.insert(name);
    }
    EXPECT_EQ(entries("out"), expected) << "numbers 000 to 023, nothing else";
}

TEST_F(SharedFiles, EightJobsIntoOneFileAllCount)
{
    save_to("log.pdf", 1);
    ASSERT_EQ(wait_for(start(print_command(text_file(home_.host("first.txt"), "First page", 1)), home_.host("job"))), 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) texts.push_back(text_file(home_.host(std::to_string(i) + ".txt"), marker(i), 2));

    // Eight printed appends: every page of each is there.
    save_to("log.pdf", 3);
    eight_at_once([&](int i) { return print_command(texts[i]); }, home_.host("job"));
    quillon::expect_valid_pdf(home_.host("log.pdf"), 1 + 8 * 2);
    std::string text = quillon::pdf_text(home_.host("log.pdf"));
    for (int i = 0; i < 8; ++i) EXPECT_NE(text.find(marker(i)), std::string::npos) << marker(i);

    // Eight appends by quillon-pdf: the same.
    const std::vector<std::string> said = eight_at_once(
        [&](int i) {
            return std::vector<std::string>{QUILLON_PDF_PROGRAM, "append", home_.host("log.pdf"), "--pages",
                                            std::to_string(i + 1), "--text", marker(100 + i)};
        },
        home_.host("job"));
    quillon::expect_valid_pdf(home_.host("log.pdf"), 17 + 36);
    text = quillon::pdf_text(home_.host("log.pdf"));
    for (int i = 0; i < 8; ++i) EXPECT_NE(text.find(marker(100 + i)), std::string::npos) << marker(100 + i);

    // Eight overwriting it: one of them, whole, and nothing left beside it.
    save_to("log.pdf", 1);
    eight_at_once([&](int i) { return print_command(texts[i]); }, home_.host("job"));
    quillon::expect_valid_pdf(home_.host("log.pdf"), 2);
    text = quillon::pdf_text(home_.host("log.pdf"));
    int found = 0;
    for (int i = 0; i < 8; ++i) found += text.find(marker(i)) != std::string::npos;
    EXPECT_EQ(found, 1);
    for (const std::string& entry : entries())
        EXPECT_TRUE(entry == "log.pdf" || entry.rfind("job", 0) == 0 || fs::path(entry).extension() == ".txt") << entry;
}

// A job that waits longer than the lock wait for another one writing its file fails and names
// the file; the other's file is whole.
TEST_F(SharedFiles, AJobThatWaitsTooLongFailsNamingTheFile)
{
    save_to("busy.pdf", 1);
    ASSERT_EQ(wait_for(start(print_command(text_file(home_.host("first.txt"), "First", 1)), home_.host("job"))), 0);
    quillon::file_lock held;
    ASSERT_TRUE(held.acquire(home_.host("busy.pdf")));
    home_.home().environment().set("QUILLON_LOCK_WAIT", "0.2");
    const std::string busy = home_.host("busy.pdf");
    started append = start({QUILLON_PDF_PROGRAM, "append", busy}, home_.host("append"));
    EXPECT_EQ(wait_for(append), 1);
    EXPECT_EQ(read_file(append.err), "quillon-pdf: cannot append to " + busy + ": another job is writing " + busy +
                                         "; gave up after waiting 0.2 seconds\n");
    started print = start(print_command(home_.host("first.txt")), home_.host("print"));
    EXPECT_EQ(wait_for(print), 1);
    EXPECT_EQ(read_file(print.err), "quillon-print: the PDF file " + busy + " could not be written: another job is writing " +
                                        busy + "; gave up after waiting 0.2 seconds\n");
    held.release();
    quillon::expect_valid_pdf(busy, 1);
    EXPECT_NE(quillon::pdf_text(busy).find("First"), std::string::npos);
}

// A printed append onto a file that is no PDF it can extend fails, says why, and leaves the file.
TEST_F(SharedFiles, AnAppendThatCannotBeMadeSaysWhy)
{
    const std::string text = text_file(home_.host("note.txt"), "Note", 1);
    home_.settings.SecurityUsePDF = 1;
    save_to("secret.pdf", 1);
    ASSERT_EQ(wait_for(start(print_command(text), home_.host("job"))), 0);
    home_.settings.SecurityUsePDF = 0;
    const struct {
        const char* file;
        std::string content;  // "" the file as printed
        const char* reason;
    } cases[] = {
        {"secret.pdf", "", "the file is encrypted"},
        {"letter.pdf", "Dear reader,\n", "not a PDF file of version 1.2 to 2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = home_.host(c.file);
        if (!c.content.empty()) std::ofstream(path, std::ios::binary) << c.content;
        const std::string before = read_file(path);
        save_to(c.file, 3);
        started job = start(print_command(text), home_.host("job"));
        EXPECT_EQ(wait_for(job), 1);
        EXPECT_EQ(read_file(job.err),
                  "quillon-print: the PDF file " + path + " could not be written: " + c.reason + "\n");
        EXPECT_TRUE(read_file(path) == before);
    }
}

// A job given up half way (the third page of a TIFF file cannot be read) writes nothing: the file
// it would have replaced, numbered beside or appended to stays as it was, nothing is left beside
// it, and quillon-print says why the job stopped.
TEST_F(SharedFiles, AJobGivenUpHalfWayLeavesTheFileAsItWas)
{
    const std::string scans = read_file(QUILLON_DEMO_IMAGES "/scans.tif");
    ASSERT_GT(scans.size(), 24000u);
    const std::string cut = home_.host("cut/scans.tif");
    fs::create_directories(fs::path(cut).parent_path());
    std::ofstream(cut, std::ios::binary) << scans.substr(0, 24000);  // the third page's directory is missing
    for (int exist : {1, 2, 3}) {
        SCOPED_TRACE("OutPutSaveExist " + std::to_string(exist));
        save_to("keep.pdf", 1);
        ASSERT_EQ(wait_for(start(print_command(text_file(home_.host("cut/first.txt"), "First", 1)), home_.host("cut/job"))), 0);
        const std::string before = read_file(home_.host("keep.pdf"));
        const std::set<std::string> names = entries();
        save_to("keep.pdf", exist);
        started job = start(print_command(cut), home_.host("cut/job"));
        EXPECT_EQ(wait_for(job), 1);
        const std::string err = read_file(job.err);
        EXPECT_EQ(err.rfind("quillon-print: " + cut + ": ", 0), 0u) << err;
        EXPECT_EQ(err.find("no PDF was written"), std::string::npos) << err;
        EXPECT_EQ(read_file(job.out), "");
        EXPECT_TRUE(read_file(home_.host("keep.pdf")) == before) << "the file was changed";
        EXPECT_EQ(entries(), names) << "something was left beside the file";
    }
}

}  // namespace
