#include "output_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf_check.h"
#include "test_home.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

std::string folder_for(const std::string& name)
{
    std::string folder = fs::path(quillon::test_output_path("output_files/" + name + "/.")).parent_path().string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A child process that takes the lock of `path`, does `then` (when given) and holds the lock until
// it is killed; returns once it holds it.
pid_t hold_in_child(const std::string& path, const std::function<bool()>& then = nullptr)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        quillon::file_lock lock;
        char ok = lock.acquire(path) && (!then || then()) ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 'n';
    if (read(ready[0], &ok, 1) != 1) ok = 'n';
    close(ready[0]);
    EXPECT_EQ(ok, 'y');
    return child;
}

// The status of a child that ends: its exit status, or 128 + the signal that ended it.
int end_of(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void end_child(pid_t child)
{
    kill(child, SIGKILL);
    end_of(child);
}

// The whole write of a new version of `path` through the file layer, as a program does it: the
// lock, the file to extend (`append`), the temporary file, the words, the rename.
// `between` runs once the temporary file is written, before it is put in place. "done", or
// "refused: " and why.
std::string write_through_the_layer(const std::string& path, bool append, const std::string& words,
                                    const std::function<void()>& between = nullptr)
{
    quillon::file_lock lock;
    if (!lock.acquire(path)) return "refused: " + lock.error();
    int source = -1;
    long long length = 0;
    if (append) {
        std::string error;
        source = quillon::open_to_extend(*lock.target(), error);
        if (source < 0) return "refused: " + error;
        struct stat st {};
        fstat(source, &st);
        length = st.st_size;
    }
    quillon::replacement written;
    const int fd = written.create(lock.target(), source, length);
    if (source >= 0) close(source);
    if (fd < 0) return "refused: " + written.error();
    const bool ok = ::write(fd, words.data(), words.size()) == static_cast<ssize_t>(words.size());
    close(fd);
    if (!ok) return "refused: cannot write";
    if (between) between();
    if (!written.put_in_place(true)) return "refused: " + written.error();
    return "done";
}

TEST(FileLock, AnotherProcessWaitsABoundedTimeAndThenNamesTheFile)
{
    quillon::scoped_environment env;
    env.set("QUILLON_LOCK_WAIT", "0.3");
    const std::string file = folder_for("bounded") + "/doc.pdf";
    pid_t child = hold_in_child(file);
    quillon::file_lock lock;
    EXPECT_FALSE(lock.try_acquire(file));
    auto start = clock_type::now();
    EXPECT_FALSE(lock.acquire(file));
    double waited = std::chrono::duration<double>(clock_type::now() - start).count();
    EXPECT_GE(waited, 0.3);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(lock.error(), "another job is writing " + file + "; gave up after waiting 0.3 seconds");
    EXPECT_TRUE(lock.busy());
    EXPECT_FALSE(lock.held());
    // A holder that is killed leaves the lock free.
    end_child(child);
    EXPECT_TRUE(lock.try_acquire(file)) << lock.error();
    lock.release();
    EXPECT_FALSE(fs::exists(fs::path(file).parent_path() / ".doc.pdf.lock")) << "the last holder removes it";
}

TEST(FileLock, ProcessesTakeTurnsAndWithinOneProcessItIsShared)
{
    const std::string folder = folder_for("turns");
    const std::string file = folder + "/count.pdf";
    const std::string counter = folder + "/counter";
    write(counter, "0");
    // Eight processes each add 1 twenty times by reading, pausing and writing back: any two that
    // overlapped would lose a count. Every release removes the lock file, which the others race with.
    constexpr int workers = 8, rounds = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < workers; ++w) {
        pid_t child = fork();
        if (child == 0) {
            for (int r = 0; r < rounds; ++r) {
                quillon::file_lock lock;
                if (!lock.acquire(file)) _exit(3);
                int value = 0;
                {
                    std::ifstream in(counter);
                    in >> value;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::ofstream(counter, std::ios::trunc) << value + 1;
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) EXPECT_EQ(end_of(child), 0);
    int value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, workers * rounds);

    // Taken twice in one process (the print job, then the engine): held until both let go.
    quillon::file_lock first, second;
    ASSERT_TRUE(first.acquire(file));
    ASSERT_TRUE(second.acquire(folder + "/../turns/count.pdf"));
    EXPECT_EQ(first.target(), second.target()) << "one target for one file";
    first.release();
    pid_t child = fork();
    if (child == 0) {
        quillon::file_lock other;
        _exit(other.try_acquire(file) ? 1 : 0);
    }
    EXPECT_EQ(end_of(child), 0) << "still held by the second holder";
    second.release();
    quillon::file_lock after;
    EXPECT_TRUE(after.try_acquire(file));
}

// ------------------------------------------------------------------ what stands at a target

// A user of this machine: its ids.
struct account {
    uid_t uid;
    gid_t gid;
};

account user_named(const char* name)
{
    const passwd* entry = getpwnam(name);
    return entry ? account{entry->pw_uid, entry->pw_gid} : account{0, 0};
}

// Two users and the places they share, made fresh for each row: a sticky folder all may write
// ("shared", owned by root, as /tmp is) and the writer's own folder ("home") holding the file
// that no one else's doing may change ("home/keep").
class two_users {
public:
    two_users()
        : writer_(user_named("daemon")), other_(user_named("nobody"))
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-files-XXXXXX";
        if (mkdtemp(pattern.data())) root_ = pattern;
        chmod(root_.c_str(), 0755);
        fs::create_directories(at("shared"));
        chmod(at("shared").c_str(), 01777);
        fs::create_directories(at("home"));
        give(at("home"), writer_);
        file("home/keep", "the writer's own words", writer_, 0600);
    }
    ~two_users()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    two_users(const two_users&) = delete;
    two_users& operator=(const two_users&) = delete;

    std::string at(const std::string& name) const { return root_ + "/" + name; }
    const account& writer() const { return writer_; }
    const account& other() const { return other_; }
    static account root() { return {0, 0}; }

    void give(const std::string& path, const account& to) const { lchown(path.c_str(), to.uid, to.gid); }
    void file(const std::string& name, const std::string& bytes, const account& owner, mode_t mode) const
    {
        write(at(name), bytes);
        give(at(name), owner);
        chmod(at(name).c_str(), mode);
    }
    void link(const std::string& name, const std::string& to, const account& owner) const
    {
        fs::create_symlink(to, at(name));
        give(at(name), owner);
    }

    // What a file is, to compare before and after: its kind, owner, group, mode, and its bytes
    // (a link's text).
    std::string state(const std::string& name) const
    {
        struct stat st {};
        if (lstat(at(name).c_str(), &st) != 0) return "missing";
        std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " ";
        if (S_ISLNK(st.st_mode)) return text + fs::read_symlink(at(name)).string();
        if (S_ISREG(st.st_mode)) return text + quillon::read_file(at(name));
        return text;
    }
    std::set<std::string> names(const std::string& folder) const
    {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(at(folder))) found.insert(e.path().filename());
        return found;
    }

private:
    account writer_, other_;
    std::string root_;
};

// Writes a new version of `path` (see write_through_the_layer) in a child process acting as
// `user`; `between` runs here, as root, once the child has written it and before it renames it.
std::string write_as(const account& user, const std::string& path, bool append, const std::function<void()>& between)
{
    int answer[2], written[2], go[2];
    if (pipe(answer) != 0 || pipe(written) != 0 || pipe(go) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        close(written[0]);
        close(go[1]);
        if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0)
            _exit(9);
        const std::string said = write_through_the_layer(path, append, "new words", [&] {
            char c = 'w';
            if (::write(written[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(8);
        });
        if (::write(answer[1], said.data(), said.size()) < 0) _exit(1);
        _exit(0);
    }
    close(answer[1]);
    close(written[1]);
    close(go[0]);
    char c = 0;
    if (read(written[0], &c, 1) == 1) {  // else the child ended before: refused
        if (between) between();
        EXPECT_EQ(::write(go[1], &c, 1), 1);
    }
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    for (int fd : {answer[0], written[0], go[1]}) close(fd);
    EXPECT_EQ(end_of(child), 0);
    return said;
}

// Each kind of thing that may stand at an output's name, or at its lock's, in a folder others
// write to: the write is refused at once with the system's reason, or done; no one else's file
// changes in bytes, owner or mode, and nothing is left beside the file.
TEST(Targets, WhatStandsAtTheNameIsRefusedAtOnceOrWrittenKeepingOthersFiles)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    quillon::scoped_environment env;
    env.set("QUILLON_LOCK_WAIT", "20");
    using world = two_users;
    struct row {
        const char* what;
        bool as_root;                                        // root writes, else the writer
        std::function<void(const world&)> setup;             // as root; files of others given to them
        std::string name = "shared/report";                  // what is written
        bool append = false;                                 // extended, else replaced
        std::function<void(const world&)> between = nullptr;  // once the new version is written, before its rename
        const char* refused = nullptr;                       // what the refusal says; null: done
        std::vector<std::string> others = {};                // files that must come out as they were
        std::string written = "";                            // the file written when done (default: name)
        bool keeps_owner = true;                             // a replaced file keeps its owner, group and mode
    };
    const row rows[] = {
        {"another user's link in the sticky folder", false,
         [](const world& w) { w.link("shared/report", w.at("home/keep"), w.other()); }, "shared/report", false, nullptr,
         "is another user's link in the shared folder", {"home/keep", "shared/report"}},
        {"another user's link, written by root", true,
         [](const world& w) { w.link("shared/report", w.at("home/keep"), w.other()); }, "shared/report", true, nullptr,
         "is another user's link in the shared folder", {"home/keep", "shared/report"}},
        {"another user's link as a folder on the way", false,
         [](const world& w) { w.link("shared/dir", w.at("home"), w.other()); }, "shared/dir/keep", false, nullptr,
         "shared/dir is another user's link in the shared folder", {"home/keep"}},
        {"the writer's own link is followed", false,
         [](const world& w) {
             w.file("home/mine", "old", w.writer(), 0640);
             w.link("shared/report", w.at("home/mine"), w.writer());
         },
         "shared/report", false, nullptr, nullptr, {"home/keep", "shared/report"}, "home/mine"},
        {"another user's link planted after the open", false, [](const world&) {}, "shared/report", false,
         [](const world& w) { w.link("shared/report", w.at("home/keep"), w.other()); }, "Operation not permitted",
         {"home/keep", "shared/report"}},
        {"another user's link planted after the open, written by root", true, [](const world&) {}, "shared/report", false,
         [](const world& w) { w.link("shared/report", w.at("home/keep"), w.other()); }, nullptr, {"home/keep"}, "",
         false},
        {"a FIFO", false, [](const world& w) { mkfifo(w.at("shared/report").c_str(), 0666); }, "shared/report", false,
         nullptr, "not a regular file", {"shared/report"}},
        {"a FIFO to append to", true, [](const world& w) { mkfifo(w.at("shared/report").c_str(), 0666); },
         "shared/report", true, nullptr, "not a regular file", {"shared/report"}},
        {"the writer's own link to a device", false,
         [](const world& w) { w.link("shared/report", "/dev/null", w.writer()); }, "shared/report", false, nullptr,
         "it leads to /dev/null, which is not a regular file", {"shared/report"}},
        {"a dangling link at the lock's name", false,
         [](const world& w) { w.link("shared/.report.lock", "nowhere", w.other()); }, "shared/report", false, nullptr,
         "cannot use the lock file", {"shared/.report.lock"}},
        {"another user's stale lock file", false,
         [](const world& w) { w.file("shared/.report.lock", "", w.other(), 0644); }, "shared/report", false, nullptr,
         nullptr, {"shared/.report.lock"}},
        {"another user's lock file no one else may read", false,
         [](const world& w) { w.file("shared/.report.lock", "", w.other(), 0600); }, "shared/report", false, nullptr,
         "cannot open the lock file", {"shared/.report.lock"}},
        {"the writer's read-only file", false,
         [](const world& w) { w.file("shared/report", "protected", w.writer(), 0444); }, "shared/report", false,
         nullptr, "read-only: Permission denied", {"shared/report"}},
        {"the writer's read-only file to append to", false,
         [](const world& w) { w.file("shared/report", "protected", w.writer(), 0444); }, "shared/report", true,
         nullptr, "read-only: Permission denied", {"shared/report"}},
        {"root's file to append to", false, [](const world& w) { w.file("shared/report", "root's", world::root(), 0644); },
         "shared/report", true, nullptr, "Permission denied", {"shared/report"}},
        {"another user's file the writer may write", false,
         [](const world& w) { w.file("shared/report", "theirs", w.other(), 0666); }, "shared/report", false, nullptr,
         "its owner and group cannot be kept: Operation not permitted", {"shared/report"}},
        {"look-alike temporary names beside a lock left standing", false,
         [](const world& w) {
             w.file("shared/report", "old", w.writer(), 0644);
             w.file("shared/.report.lock", "", w.writer(), 0644);
             for (const char* name : {"shared/report.backup.part", "shared/report.draft1.part", "shared/.report.quillon-abcdef.part"})
                 w.file(name, "the writer's", w.writer(), 0644);
             w.file("shared/.report.quillon-ABCDEF.part", "another's", w.other(), 0644);
         },
         "shared/report", true, nullptr, nullptr,
         {"shared/report.backup.part", "shared/report.draft1.part", "shared/.report.quillon-abcdef.part",
          "shared/.report.quillon-ABCDEF.part"}},
        {"root replaces a user's private file", true,
         [](const world& w) { w.file("shared/report", "private", w.other(), 0600); }, "shared/report", false},
        {"root appends to a user's private file", true,
         [](const world& w) { w.file("shared/report", "private", w.other(), 0600); }, "shared/report", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        world w;
        r.setup(w);
        const std::string written = r.written.empty() ? r.name : r.written;
        std::map<std::string, std::string> before;
        for (const std::string& name : r.others) before[name] = w.state(name);
        struct stat old {};
        const bool existed = stat(w.at(written).c_str(), &old) == 0 && S_ISREG(old.st_mode);
        const std::string old_bytes = existed ? quillon::read_file(w.at(written)) : "";
        const std::set<std::string> names = w.names("shared");

        const auto start = clock_type::now();
        const std::string said = write_as(r.as_root ? world::root() : w.writer(), w.at(r.name), r.append, [&] {
            if (!r.between) return;
            r.between(w);
            for (const std::string& name : r.others) before[name] = w.state(name);  // what was planted
        });
        EXPECT_LT(std::chrono::duration<double>(clock_type::now() - start).count(), 5.0) << "not at once";
        if (r.refused) {
            EXPECT_EQ(said.rfind("refused: ", 0), 0u) << said;
            EXPECT_NE(said.find(r.refused), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "done");
            struct stat now {};
            ASSERT_EQ(lstat(w.at(written).c_str(), &now), 0);
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(quillon::read_file(w.at(written)), (r.append ? old_bytes : "") + "new words");
            if (existed && r.keeps_owner) {
                EXPECT_EQ(now.st_uid, old.st_uid);
                EXPECT_EQ(now.st_gid, old.st_gid);
                EXPECT_EQ(now.st_mode, old.st_mode);
            }
        }
        for (const std::string& name : r.others) EXPECT_EQ(w.state(name), before[name]) << name << " changed";
        // Nothing new beside the file but the file itself; no temporary file, no lock of ours left.
        std::set<std::string> allowed = names;
        allowed.insert("report");
        for (const std::string& name : w.names("shared")) EXPECT_TRUE(allowed.count(name)) << name << " left";
    }
}

// ------------------------------------------------------------------ replacements

TEST(Replacement, WrittenBesideItsTargetAndPutInPlaceWhole)
{
    const std::string folder = folder_for("replacement");
    const std::string target = folder + "/doc.pdf";
    write(target, "%PDF-1.4 old bytes");
    chmod(target.c_str(), 0640);

    // A copy of the first 8 bytes to append to; the target is untouched until it is put in place.
    std::string error;
    quillon::target_ref fixed = quillon::fix_target(target, error);
    ASSERT_TRUE(fixed) << error;
    const int source = quillon::open_to_extend(*fixed, error);
    ASSERT_GE(source, 0) << error;
    quillon::replacement written;
    int fd = written.create(fixed, source, 8);
    ASSERT_GE(fd, 0) << written.error();
    const std::string temporary = written.path();
    EXPECT_EQ(temporary.rfind(folder + "/.doc.pdf.quillon-", 0), 0u) << temporary;
    EXPECT_EQ(temporary.size(), target.size() + 21);
    EXPECT_EQ(temporary.substr(temporary.size() - 5), ".part");
    ASSERT_EQ(::write(fd, " new", 4), 4);
    close(fd);
    EXPECT_EQ(quillon::read_file(temporary), "%PDF-1.4 new");
    EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 old bytes");
    struct stat st {};
    ASSERT_EQ(stat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the permissions of the file it replaces";
    EXPECT_TRUE(written.replaces_a_file());
    ASSERT_TRUE(written.put_in_place(true)) << written.error();
    EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 new");
    EXPECT_FALSE(fs::exists(temporary));

    // Asked for more bytes than the file has: nothing is left behind, and the reason is given.
    EXPECT_EQ(written.create(fixed, source, 1000), -1);
    EXPECT_NE(written.error().find("Input/output error"), std::string::npos) << written.error();
    close(source);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // A document read only by its owner gives files no more open.
    const mode_t before = quillon::limit_output_modes(0700);
    fd = written.create(quillon::fix_target(folder + "/new.pdf", error));
    ASSERT_GE(fd, 0) << written.error();
    close(fd);
    ASSERT_EQ(stat(written.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(quillon::limit_output_modes(before), 0700u);
    EXPECT_TRUE(written.discard());
}

// A writer that is killed halfway leaves its temporary file, recorded in the lock file it also
// leaves; the next holder of the lock removes it, and nothing else: not the files of users that
// look like one, not one recorded by a process that is still running.
TEST(Replacement, TheNextHolderOfTheLockRemovesOnlyWhatAKilledWriterRecorded)
{
    const std::string folder = folder_for("stale");
    const std::string target = folder + "/doc.pdf";
    write(target, "%PDF-1.4 the file");
    end_child(hold_in_child(target, [&target] {
        quillon::file_lock lock;  // the same lock, shared in the process
        std::string error;
        if (!lock.acquire(target)) return false;
        const int source = quillon::open_to_extend(*lock.target(), error);
        quillon::replacement* half = new quillon::replacement;  // never finished
        const int fd = half->create(lock.target(), source, 8);
        return fd >= 0 && ::write(fd, " half", 5) == 5;
    }));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") left.push_back(entry.path().filename());
    ASSERT_EQ(left.size(), 1u);

    // Planted beside it: names that are not its temporary files, one that looks exactly like one
    // but was not recorded, and one recorded by a process that runs (the first process).
    const std::vector<std::string> kept = {"doc.pdf.backup.part", "doc.pdf.draft1.part", "book.pdf.backup.part",
                                           ".doc.pdf.quillon-abcdef.part", ".doc.pdf.quillon-RUNNIN.part",
                                           ".doc.pdf.quillon-ABCDEF.part.pdf", ".other.pdf.quillon-ABCDEF.part"};
    for (const std::string& name : kept) write(folder + "/" + name, "kept");
    std::ofstream(folder + "/.doc.pdf.lock", std::ios::app) << "1 .doc.pdf.quillon-RUNNIN.part\n";

    quillon::file_lock lock;
    ASSERT_TRUE(lock.acquire(target)) << lock.error();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"doc.pdf", ".doc.pdf.lock"});
    EXPECT_EQ(names, expected);
    EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 the file");
    EXPECT_EQ(quillon::read_file(folder + "/.doc.pdf.lock"), "") << "its records are done with";

    // The holder's own temporary file stays while the lock is taken again within the process.
    quillon::replacement mine;
    int fd = mine.create(lock.target());
    ASSERT_GE(fd, 0);
    close(fd);
    quillon::file_lock again;
    ASSERT_TRUE(again.acquire(target));
    EXPECT_TRUE(fs::exists(mine.path()));
    again.release();
    lock.release();
    EXPECT_FALSE(fs::exists(folder + "/.doc.pdf.lock"));
}

TEST(Replacement, NamesUpToTheLimitGetTheirLockAndTemporaryFile)
{
    // A file name may take the whole 255 bytes a folder entry holds: its lock and temporary file
    // are named by its start and a digest, and a killed writer's leftover is still found.
    const std::string folder = folder_for("long");
    for (size_t length : {size_t(230), size_t(250), size_t(255)}) {
        const std::string name = std::string(length - 4, 'n') + ".pdf";
        const std::string target = folder + "/" + name;
        const std::string other = folder + "/" + std::string(length - 5, 'n') + "x.pdf";
        end_child(hold_in_child(target, [&target] {
            quillon::file_lock lock;
            auto* left = new quillon::replacement;  // never finished
            return lock.acquire(target) && left->create(lock.target()) >= 0;
        }));
        quillon::file_lock lock, beside;
        ASSERT_TRUE(lock.acquire(target)) << length << ": " << lock.error();
        ASSERT_TRUE(beside.try_acquire(other)) << "a name of the same start has a lock of its own";
        quillon::replacement written;
        int fd = written.create(lock.target());
        ASSERT_GE(fd, 0) << length << ": " << written.error();
        ASSERT_EQ(::write(fd, "%PDF-1.4 long", 13), 13);
        close(fd);
        EXPECT_EQ(written.path().substr(written.path().size() - 5), ".part");
        ASSERT_TRUE(written.put_in_place(false)) << written.error();
        EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 long");
        beside.release();
        lock.release();
        size_t parts = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".part") ++parts;
        EXPECT_EQ(parts, 0u) << length << ": the killed writer's file was removed, the new one put in place";
    }
}

// A numbered name is taken by an empty file made under its lock; it is given back, removed, when
// the lock is let go with nothing written, and kept once written.
TEST(Replacement, ANameIsClaimedOnceAndGivenBackUnwritten)
{
    const std::string folder = folder_for("claimed");
    const std::string file = folder + "/doc000.pdf";
    quillon::file_lock lock;
    ASSERT_TRUE(lock.acquire(file));
    EXPECT_EQ(lock.claim_name(), 1);
    EXPECT_EQ(fs::file_size(file), 0u);
    lock.release();
    EXPECT_FALSE(fs::exists(file)) << "given back";

    // Something at the name: taken, unless it is an empty file this user may replace.
    write(file, "someone's");
    ASSERT_TRUE(lock.acquire(file));
    EXPECT_EQ(lock.claim_name(), 0);
    lock.release();
    write(file, "");
    ASSERT_TRUE(lock.acquire(file));
    EXPECT_EQ(lock.claim_name(), 1);
    lock.release();
    EXPECT_TRUE(fs::exists(file)) << "an empty file found is left as it was";
    fs::remove(file);

    // Written, it stays.
    ASSERT_TRUE(lock.acquire(file));
    ASSERT_EQ(lock.claim_name(), 1);
    quillon::replacement written;
    const int fd = written.create(lock.target());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%PDF", 4), 4);
    close(fd);
    ASSERT_TRUE(written.put_in_place(false));
    lock.release();
    EXPECT_EQ(quillon::read_file(file), "%PDF");

    // A folder that is missing says so.
    ASSERT_FALSE(lock.acquire(folder + "/missing/x.pdf"));
    EXPECT_EQ(lock.failure(), quillon::file_failure::place);
    EXPECT_EQ(lock.error(), "cannot reach " + folder + "/missing: No such file or directory");
}

// SIGTERM, SIGINT and SIGHUP while a job writes: its temporary file, its lock file and the name it
// took are removed, the file it replaces stays as it was, and the process ends by the signal.
TEST(Signals, AStoppedJobLeavesTheOldFileAndNothingBesideIt)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string folder = folder_for("signals");
        write(folder + "/doc.pdf", "%PDF-1.4 the old file");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            quillon::remove_job_files_on_signals();
            quillon::file_lock lock, numbered;
            std::string error;
            bool ok = lock.acquire(folder + "/doc.pdf") && numbered.acquire(folder + "/doc000.pdf") &&
                      numbered.claim_name() == 1;
            const int source = ok ? quillon::open_to_extend(*lock.target(), error) : -1;
            quillon::replacement written;
            const int fd = source >= 0 ? written.create(lock.target(), source, 8) : -1;
            char said = fd >= 0 && ::write(fd, " half", 5) == 5 ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char said = 'n';
        ASSERT_EQ(read(ready[0], &said, 1), 1);
        close(ready[0]);
        EXPECT_EQ(said, 'y');
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5) << "the job's files stand";
        kill(child, signal_number);
        EXPECT_EQ(end_of(child), 128 + signal_number);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
        EXPECT_EQ(names, std::set<std::string>{"doc.pdf"});
        EXPECT_EQ(quillon::read_file(folder + "/doc.pdf"), "%PDF-1.4 the old file");
    }
}

}  // namespace
