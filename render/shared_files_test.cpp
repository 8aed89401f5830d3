// Output files shared by jobs that run at once and jobs that are killed: quillon-print and
// quillon-pdf started as processes, killed at random points or run eight at a time into one name,
// and every file read back with qpdf afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/output_files.h"
#include "plugin_testing.h"
#include "small_disk.h"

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

// A job's temporary file for the file `name`: ".<name>.quillon-XXXXXX.part".
bool temporary_of(const std::string& entry, const std::string& name)
{
    const std::string start = "." + name + ".quillon-";
    return entry.size() == start.size() + 11 && entry.rfind(start, 0) == 0 &&
           entry.compare(entry.size() - 5, 5, ".part") == 0;
}

// What a killed job may leave beside the file `name`: its temporary file and the lock file
// ".<name>.lock".
bool left_by_a_job(const std::string& entry, const std::string& name)
{
    return entry == "." + name + ".lock" || temporary_of(entry, name);
}

// Watches a folder for the files made in it, from before a job starts, so that a test acts while
// the job writes (when it has made its temporary file), not after a guessed time.
class folder_watch {
public:
    explicit folder_watch(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0);
    }
    ~folder_watch() { close(fd_); }
    folder_watch(const folder_watch&) = delete;
    folder_watch& operator=(const folder_watch&) = delete;

    // Waits until a file whose name `wanted` takes is made, or the process `pid` ends first (it is
    // left to be waited for), or a minute passes: true when the file was made.
    bool made(const std::function<bool(const std::string&)>& wanted, pid_t pid)
    {
        const auto give_up = clock_type::now() + std::chrono::seconds(60);
        alignas(inotify_event) char buffer[4096];
        while (clock_type::now() < give_up) {
            for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
                for (char* at = buffer; at < buffer + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->len > 0 && wanted(event->name)) return true;
                    at += sizeof(inotify_event) + event->len;
                }
            }
            siginfo_t info{};
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return false;
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, 20);
        }
        return false;
    }

private:
    int fd_;
};

// A text of `pages` printed pages whose first line is `marker`.
std::string text_file(const std::string& path, const std::string& marker, int pages)
{
    std::ofstream out(path);
    out << marker << "\n";
    for (int line = 1; line < pages * 60; ++line) out << "line " << line << " of " << marker << "\n";
    return path;
}

// A page of text anyone may read, in the drive of `home`.
std::string letter_of(plugin_home& home)
{
    const std::string path = text_file(home.host("letter.txt"), "A letter", 1);
    chmod(path.c_str(), 0644);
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
// otherwise. A job killed by SIGKILL may leave its temporary and lock files (the next job removes
// them); one stopped by SIGTERM leaves nothing beside the file. Every other round kills at a
// random point of the job's length from its start; the others wait for the job to make its
// temporary file and kill at a random point of its writing, so that jobs are killed while they
// write however loaded the machine is. A job run to the end first gives the lengths; one run
// after the kills must find the file usable.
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
    auto writing = [&file](const std::string& entry) { return temporary_of(entry, file); };
    restore();
    auto begun = clock_type::now();
    std::optional<folder_watch> watch(std::in_place, folder);
    started whole = start(argv, home.host("job"));
    ASSERT_TRUE(watch->made(writing, whole.pid)) << "the job made no temporary file";
    const auto wrote = clock_type::now();
    ASSERT_EQ(wait_for(whole), 0) << read_file(whole.err);
    using us = std::chrono::microseconds;
    const long length = std::chrono::duration_cast<us>(clock_type::now() - begun).count();
    const long write_length = std::chrono::duration_cast<us>(clock_type::now() - wrote).count();
    quillon::expect_valid_pdf(path);
    std::set<std::string> whole_files;  // contents already checked
    std::set<std::string> parts_seen;   // temporary files killed jobs left
    std::mt19937 random(20261213);
    // Kills from the start land anywhere in a job's length; a job that was done before its kill
    // shortens it (the first one may have been slow on a busy machine).
    long span = length;
    int changed = 0, torn = 0, stopped_writing = 0;
    for (int signal : {SIGKILL, SIGTERM}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " round " + std::to_string(round));
            restore();
            std::set<std::string> standing;  // what earlier jobs left
            for (const auto& e : fs::directory_iterator(folder)) standing.insert(e.path().filename());
            const bool while_writing = round % 2 == 1;
            watch.emplace(folder);
            started job = start(argv, home.host("job"));
            long after = 0;
            bool made = false;
            if (while_writing) {
                made = watch->made(writing, job.pid);
                after = std::uniform_int_distribution<long>(0, write_length / 2)(random);
            } else {
                after = std::uniform_int_distribution<long>(0, span)(random);
            }
            std::this_thread::sleep_for(us(after));
            siginfo_t info{};
            const bool done = waitid(P_PID, id_t(job.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == job.pid;
            if (done && !while_writing) span = std::max(1000L, after * 9 / 10);
            if (!done) kill(job.pid, signal);
            const int status = wait_for(job);
            if (!done && made && signal == SIGTERM && status == 128 + SIGTERM) ++stopped_writing;
            // The next job to take the file's lock removes what a killed one left: at most the
            // last one's temporary file stands; a job stopped by SIGTERM left nothing.
            int parts = 0;
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string entry = e.path().filename();
                if (entry == file) continue;
                EXPECT_TRUE(left_by_a_job(entry, file) && (signal == SIGKILL || standing.count(entry)))
                    << entry << " stands beside " << file;
                if (temporary_of(entry, file)) {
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
    EXPECT_GT(torn, 0) << "no SIGKILL came while a job wrote its file";
    EXPECT_GT(stopped_writing, 0) << "no SIGTERM came while a job wrote its file";
    restore();
    started last = start(argv, home.host("job"));
    EXPECT_EQ(wait_for(last), 0) << read_file(last.err);
    EXPECT_TRUE(qpdf_clean(path));
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename(), file) << "left after a whole job";
    std::cout << name << ": a job of " << length << " us, writing " << write_length << " us (" << span
              << " at the end); of 40 killed jobs " << torn << " were killed while writing, " << stopped_writing
              << " stopped while writing, " << changed << " had put their file in place\n";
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

// SIGTERM and SIGINT while a long job writes (an append by quillon-pdf, a print over the file, a
// printed append), sent once the job has made its temporary file: only the original file remains
// in the folder, as it was, and the program ends by the signal.
TEST_F(SharedFiles, AStoppedJobLeavesOnlyTheOriginalFile)
{
    save_to("stop\\doc.pdf", 1);
    const std::string old = earlier_file(home_, "stop");
    const std::string path = home_.host("stop/doc.pdf");
    const std::string letter = text_file(home_.host("long.txt"), "A long letter", 300);
    const struct {
        const char* what;
        std::vector<std::string> argv;
        int exist;  // the printer's OutPutSaveExist
    } rows[] = {
        {"quillon-pdf append", {QUILLON_PDF_PROGRAM, "append", path, "--pages", "20000", "--text", "Added"}, 1},
        {"a print over the file", print_command(letter), 1},
        {"a printed append", print_command(letter), 3},
    };
    for (const auto& r : rows) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(r.what) + ", " + strsignal(signal));
            save_to("stop\\doc.pdf", r.exist);
            folder_watch watch(home_.host("stop"));
            started job = start(r.argv, home_.host("job"));
            ASSERT_TRUE(watch.made([](const std::string& e) { return temporary_of(e, "doc.pdf"); }, job.pid))
                << read_file(job.err);
            kill(job.pid, signal);
            EXPECT_EQ(wait_for(job), 128 + signal) << read_file(job.err);
            EXPECT_EQ(entries("stop"), std::set<std::string>{"doc.pdf"});
            EXPECT_TRUE(read_file(path) == old) << "the file was changed";
        }
    }
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a file is, to compare before and after: its kind and mode, owner and group, and its bytes
// (a link's text).
std::string state_of(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " ";
    if (S_ISLNK(st.st_mode)) return text + fs::read_symlink(path).string();
    if (S_ISREG(st.st_mode)) return text + read_file(path);
    return text;
}

// `argv` stopped after a minute (timeout's status 124), should it hang.
std::vector<std::string> bounded(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"timeout", "60"});
    return argv;
}

// quillon-pdf run as the local user `user` ("root" as it is); never for more than a minute.
quillon::command_result pdf_as(const std::string& user, std::vector<std::string> args)
{
    args.insert(args.begin(), QUILLON_PDF_PROGRAM);
    if (user != "root") args.insert(args.begin(), {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"});
    return quillon::run_command(bounded(args));
}

// The printer and quillon-pdf in a folder others write to, as root and as a second local user:
// another user's link is never followed, nothing but a regular file is written, a file the user
// may not write is left, a replaced file keeps its owner and mode, a lock that cannot be taken
// fails at once; each failure says why, and whatever is someone else's comes out as it was.
TEST_F(SharedFiles, NothingOfAnotherUsersIsFollowedReplacedOrHungOn)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    home_.home().environment().set("QUILLON_LOCK_WAIT", "30");
    save_to("base.pdf", 1);
    ASSERT_EQ(wait_for(start(print_command(text_file(home_.host("base.txt"), "The base", 1)), home_.host("job"))), 0);
    const std::string base = home_.host("base.pdf");
    const std::string shared = home_.host("shared"), keep = home_.host("private/keep.pdf");
    const std::string doc = shared + "/doc.pdf";
    auto fresh = [&] {
        fs::remove_all(shared);
        fs::remove_all(home_.host("private"));
        fs::create_directories(shared);
        chmod(shared.c_str(), 01777);
        fs::create_directories(home_.host("private"));
        fs::copy_file(base, keep);
        chmod(keep.c_str(), 0600);
    };
    auto others = [](const std::string& path, const char* user) {
        const passwd* found = getpwnam(user);
        if (found) lchown(path.c_str(), found->pw_uid, found->pw_gid);
    };
    auto their_link = [&](const std::string& to, const std::string& at) {
        fs::create_symlink(to, at);
        others(at, "nobody");
    };
    const std::string letter = text_file(home_.host("letter.txt"), "A letter", 1);
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<quillon::command_result()> run;
        std::string said;                 // what stderr ends with; empty: done (exit 0)
        std::vector<std::string> kept;    // files that come out as they were
    } rows[] = {
        {"a print through another user's link", [&] { their_link(keep, doc); },
         [&] { save_to("shared\\doc.pdf", 1); return quillon::run_command(bounded(print_command(letter))); },
         "the PDF file " + doc + " could not be written: " + doc + " is another user's link in the shared folder " +
             shared + ", not followed: Permission denied\n",
         {keep, doc}},
        {"a printed append through another user's link", [&] { their_link(keep, doc); },
         [&] { save_to("shared\\doc.pdf", 3); return quillon::run_command(bounded(print_command(letter))); },
         "could not be written: " + doc + " is another user's link in the shared folder " + shared +
             ", not followed: Permission denied\n",
         {keep, doc}},
        {"a print to a link to /dev/null", [&] { fs::create_symlink("/dev/null", doc); },
         [&] { save_to("shared\\doc.pdf", 1); return quillon::run_command(bounded(print_command(letter))); },
         "the PDF file " + doc + " could not be written: it leads to /dev/null, which is not a regular file\n", {doc}},
        {"a print to a FIFO", [&] { mkfifo(doc.c_str(), 0666); },
         [&] { save_to("shared\\doc.pdf", 1); return quillon::run_command(bounded(print_command(letter))); },
         "the PDF file " + doc + " could not be written: not a regular file\n", {doc}},
        {"a print beside a dangling link at the lock's name", [&] { their_link("nowhere", shared + "/.doc.pdf.lock"); },
         [&] { save_to("shared\\doc.pdf", 1); return quillon::run_command(bounded(print_command(letter))); },
         "could not be written: cannot use the lock file " + shared + "/.doc.pdf.lock: it is a symbolic link\n",
         {shared + "/.doc.pdf.lock"}},
        {"a merge beside another user's stale lock",
         [&] {
             std::ofstream(shared + "/.doc.pdf.lock").close();
             others(shared + "/.doc.pdf.lock", "nobody");
         },
         [&] { return pdf_as("daemon", {"merge", doc, base}); }, "", {shared + "/.doc.pdf.lock"}},
        {"an append to the user's own read-only file",
         [&] {
             fs::copy_file(base, doc);
             others(doc, "daemon");
             chmod(doc.c_str(), 0444);
         },
         [&] { return pdf_as("daemon", {"append", doc}); },
         "cannot append to " + doc + ": read-only: Permission denied\n", {doc}},
        {"a merge output through another user's link", [&] { their_link(keep, doc); },
         [&] { return pdf_as("daemon", {"merge", doc, base}); },
         "cannot create " + doc + ": " + doc + " is another user's link in the shared folder " + shared +
             ", not followed: Permission denied\n",
         {keep, doc}},
        {"a split piece through another user's link", [&] { their_link(keep, shared + "/piece1.pdf"); },
         [&] { return pdf_as("daemon", {"split", base, "--prefix", shared + "/piece"}); },
         "not followed: Permission denied); no file written\n", {keep, shared + "/piece1.pdf"}},
        {"a log through another user's link", [&] { their_link(keep, shared + "/merge.log"); },
         [&] { return pdf_as("root", {"merge", doc, base, "--log", shared + "/merge.log"}); }, "",
         {keep, shared + "/merge.log"}},
        {"another user's file in the sticky folder",
         [&] {
             fs::copy_file(base, doc);
             others(doc, "nobody");
             chmod(doc.c_str(), 0666);
         },
         [&] { return pdf_as("daemon", {"merge", doc, base}); },
         "cannot create " + doc + ": its owner and group cannot be kept: Operation not permitted\n", {doc}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fresh();
        r.setup();
        std::map<std::string, std::string> before;
        for (const std::string& file : r.kept) before[file] = state_of(file);
        const auto begun = clock_type::now();
        const quillon::command_result result = r.run();
        EXPECT_LT(std::chrono::duration<double>(clock_type::now() - begun).count(), 20) << "not at once";
        if (r.said.empty()) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
        } else {
            EXPECT_EQ(result.exit_code, 1) << result.err;
            EXPECT_EQ(result.out.find("written"), std::string::npos) << result.out;
            EXPECT_TRUE(ends_with(result.err, r.said)) << result.err << "does not end with\n" << r.said;
        }
        for (const std::string& file : r.kept) EXPECT_EQ(state_of(file), before[file]) << file << " changed";
        for (const std::string& entry : entries("shared"))
            EXPECT_EQ(entry.find(".quillon-"), std::string::npos) << entry << " left";
    }

    // Root replacing and appending to a user's private file keeps its owner and mode.
    for (const char* command : {"merge", "append"}) {
        SCOPED_TRACE(command);
        fresh();
        fs::copy_file(base, doc);
        others(doc, "daemon");
        chmod(doc.c_str(), 0600);
        struct stat old {};
        ASSERT_EQ(stat(doc.c_str(), &old), 0);
        const quillon::command_result result = std::string(command) == "merge" ? pdf_as("root", {"merge", doc, base, base})
                                                                               : pdf_as("root", {"append", doc});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        quillon::expect_valid_pdf(doc, 2);
        struct stat now {};
        ASSERT_EQ(stat(doc.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, old.st_uid);
        EXPECT_EQ(now.st_gid, old.st_gid);
        EXPECT_EQ(now.st_mode, old.st_mode);
    }
}

// A document is read under the rule for links that outputs keep: another user's link in a sticky
// folder to a file of the user's is not printed. A document only its owner may read gives a PDF
// only its owner may read; any other the mode the umask gives.
TEST_F(SharedFiles, ADocumentIsReadUnderTheRuleForLinksAndItsPdfIsNoMoreOpen)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const std::string shared = home_.host("shared");
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    fs::create_directories(home_.host("private"));
    const std::string secret = text_file(home_.host("private/secret.txt"), "Secret words", 1);
    chmod(secret.c_str(), 0600);
    const passwd* other = getpwnam("nobody");
    ASSERT_TRUE(other);
    fs::create_symlink(secret, shared + "/zz.txt");
    lchown((shared + "/zz.txt").c_str(), other->pw_uid, other->pw_gid);
    save_to("out", 1);
    fs::create_directories(home_.host("out"));
    quillon::command_result r = quillon::run_command(bounded(print_command(shared + "/zz.txt")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "quillon-print: " + shared + "/zz.txt: " + shared + "/zz.txt is another user's link in the shared folder " +
                         shared + ", not followed: Permission denied\n");
    EXPECT_TRUE(entries("out").empty()) << "nothing printed";

    const mode_t umask_was = umask(022);
    for (const auto& [document, mode] : {std::pair<std::string, mode_t>{secret, 0600}, {letter_of(home_), 0644}}) {
        SCOPED_TRACE(document);
        r = quillon::run_command(bounded(print_command(document)));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string pdf = home_.host("out/" + fs::path(document).stem().string() + ".pdf");
        quillon::expect_valid_pdf(pdf, 1);
        struct stat st {};
        ASSERT_EQ(stat(pdf.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
    umask(umask_was);
}

// A folder that cannot be written and a disk that is full: the printer and quillon-pdf say so,
// naming the file and giving the system's reason, and leave the file as it was.
TEST_F(SharedFiles, AFolderThatCannotTakeTheFileSaysTheSystemsReason)
{
    save_to("base.pdf", 1);
    ASSERT_EQ(wait_for(start(print_command(text_file(home_.host("base.txt"), "The base", 1)), home_.host("job"))), 0);
    const std::string base = home_.host("base.pdf");
    const std::string letter = text_file(home_.host("letter.txt"), "A letter", 40);
    fs::create_directories(home_.host("full"));
    fs::create_directories(home_.host("read-only"));
    std::string why;
    if (!quillon::mount_small_disk(home_.host("full"), 64 * 1024, why) ||
        !quillon::mount_small_disk(home_.host("read-only"), 4096, why, true))
        GTEST_SKIP() << why;
    const std::string full = home_.host("full/doc.pdf"), read_only = home_.host("read-only/doc.pdf");
    auto fill = [&] {
        // The file to append to, and the disk then filled up to its last block.
        fs::remove(full);
        fs::copy_file(base, full);
        std::ofstream filler(home_.host("full/filler"), std::ios::binary | std::ios::trunc);
        filler << std::string(64 * 1024, 'x');
    };
    const struct {
        const char* what;
        std::function<quillon::command_result()> run;
        std::string said;        // what stderr ends with
        std::string begins = "";  // what its last line begins with, when more is said between
    } rows[] = {
        {"a print into a read-only folder",
         [&] { save_to("read-only\\doc.pdf", 1); return quillon::run_command(bounded(print_command(letter))); },
         "the PDF file " + read_only + " could not be written: cannot make the lock file " + home_.host("read-only") +
             "/.doc.pdf.lock: Read-only file system\n"},
        {"a merge into a read-only folder", [&] { return pdf_as("root", {"merge", read_only, base}); },
         "cannot create " + read_only + ": cannot make the lock file " + home_.host("read-only") +
             "/.doc.pdf.lock: Read-only file system\n"},
        {"a print over a file on a full disk",
         [&] { save_to("full\\doc.pdf", 1); return quillon::run_command(bounded(print_command(letter))); },
         "the PDF file " + full + " could not be written: No space left on device\n"},
        {"a printed append on a full disk",
         [&] { save_to("full\\doc.pdf", 3); return quillon::run_command(bounded(print_command(letter))); },
         ": No space left on device\n", "quillon-print: the PDF file " + full + " could not be written: cannot copy " + full + " into "},
        {"an append on a full disk", [&] { return pdf_as("root", {"append", full, "--pages", "200", "--text", "more"}); },
         ": No space left on device\n", "quillon-pdf: cannot append to " + full + ": cannot copy " + full + " into "},
        {"a merge on a full disk", [&] { return pdf_as("root", {"merge", full, base, base, base, base}); },
         "cannot write " + full + ": No space left on device; no file written\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fill();
        const std::string before = read_file(full);
        const quillon::command_result result = r.run();
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(result.out.find("written"), std::string::npos) << result.out;
        EXPECT_TRUE(ends_with(result.err, r.said)) << result.err << "does not end with\n" << r.said;
        if (!r.begins.empty()) {
            EXPECT_NE(("\n" + result.err).find("\n" + r.begins), std::string::npos) << result.err;
        }
        EXPECT_TRUE(read_file(full) == before);
        EXPECT_EQ(entries("full"), (std::set<std::string>{"doc.pdf", "filler"}));
    }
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
