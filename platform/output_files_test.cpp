#include "output_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

void end_child(pid_t child)
{
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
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
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, workers * rounds);

    // Taken twice in one process (the print job, then the engine): held until both let go.
    quillon::file_lock first, second;
    ASSERT_TRUE(first.acquire(file));
    ASSERT_TRUE(second.acquire(folder + "/../turns/count.pdf"));
    first.release();
    pid_t child = fork();
    if (child == 0) {
        quillon::file_lock other;
        _exit(other.try_acquire(file) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "still held by the second holder";
    second.release();
    quillon::file_lock after;
    EXPECT_TRUE(after.try_acquire(file));
}

TEST(Replacement, WrittenBesideItsTargetAndPutInPlaceWhole)
{
    const std::string folder = folder_for("replacement");
    const std::string target = folder + "/doc.pdf";
    write(target, "%PDF-1.4 old bytes");
    chmod(target.c_str(), 0640);

    // A copy of the first 8 bytes to append to; the target is untouched until it is put in place.
    std::string temporary;
    int fd = quillon::create_replacement(target, 8, temporary);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(temporary.rfind(target + ".", 0), 0u) << temporary;
    EXPECT_EQ(temporary.size(), target.size() + 12);
    EXPECT_EQ(temporary.substr(temporary.size() - 5), ".part");
    ASSERT_EQ(::write(fd, " new", 4), 4);
    close(fd);
    EXPECT_EQ(quillon::read_file(temporary), "%PDF-1.4 new");
    EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 old bytes");
    struct stat st {};
    ASSERT_EQ(stat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the permissions of the file it replaces";
    ASSERT_TRUE(quillon::put_in_place(temporary, target));
    EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 new");
    EXPECT_FALSE(fs::exists(temporary));

    // A symbolic link keeps pointing at the file it names, which is what gets replaced.
    const std::string link = folder + "/link.pdf";
    fs::create_symlink("doc.pdf", link);
    EXPECT_EQ(quillon::replaced_file(link), fs::canonical(target).string());
    EXPECT_EQ(quillon::replaced_file(target), target);

    // Asked for more bytes than the file has: nothing is left behind.
    EXPECT_EQ(quillon::create_replacement(target, 1000, temporary), -1);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(Replacement, TheNextHolderOfTheLockRemovesWhatAKilledWriterLeft)
{
    const std::string folder = folder_for("stale");
    const std::string target = folder + "/doc.pdf";
    write(target, "%PDF-1.4 the file");
    // A writer killed halfway through its new version.
    end_child(hold_in_child(target, [&target] {
        std::string temporary;
        int fd = quillon::create_replacement(target, 8, temporary);
        return fd >= 0 && ::write(fd, " half", 5) == 5;
    }));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") left.push_back(entry.path().filename());
    ASSERT_EQ(left.size(), 1u);

    // Planted beside it: names that are not its temporary files, or no regular files.
    const std::vector<std::string> kept = {"doc.pdf.ABCDE.part", "doc.pdf.ABCDEFG.part", "doc.pdf.AB-DEF.part",
                                           "xdoc.pdf.ABCDEF.part", "other.pdf.ABCDEF.part", "doc.pdf.ABCDEF.part.pdf",
                                           "doc.pdf.ABCDEF.parts", "doc.pdfxABCDEF.part", "doc.pdf.FOLDER.part",
                                           "doc.pdf.LINKED.part"};
    for (const std::string& name : kept) write(folder + "/" + name, "kept");
    fs::remove(folder + "/doc.pdf.FOLDER.part");
    fs::create_directory(folder + "/doc.pdf.FOLDER.part");
    fs::remove(folder + "/doc.pdf.LINKED.part");
    fs::create_symlink("other.pdf.ABCDEF.part", folder + "/doc.pdf.LINKED.part");
    write(folder + "/doc.pdf.a1B2c3.part", "another killed writer's");

    quillon::file_lock lock;
    ASSERT_TRUE(lock.acquire(target)) << lock.error();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"doc.pdf", ".doc.pdf.lock"});
    EXPECT_EQ(names, expected);
    EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 the file");

    // The holder's own temporary file stays while the lock is taken again within the process.
    std::string temporary;
    int fd = quillon::create_replacement(target, -1, temporary);
    ASSERT_GE(fd, 0);
    close(fd);
    quillon::file_lock again;
    ASSERT_TRUE(again.acquire(target));
    EXPECT_TRUE(fs::exists(temporary));
    again.release();
    lock.release();
    fs::remove(temporary);
}

TEST(Replacement, NamesUpToTheLimitGetTheirLockAndTemporaryFile)
{
    // A file name may take the whole 255 bytes a folder entry holds: its lock and temporary file
    // are named by its start and a digest, and a killed writer's leftover is still found.
    const std::string folder = folder_for("long");
    for (size_t length : {size_t(240), size_t(250), size_t(255)}) {
        const std::string name = std::string(length - 4, 'n') + ".pdf";
        const std::string target = folder + "/" + name;
        const std::string other = folder + "/" + std::string(length - 5, 'n') + "x.pdf";
        end_child(hold_in_child(target, [&target] {
            std::string temporary;
            return quillon::create_replacement(target, -1, temporary) >= 0;
        }));
        quillon::file_lock lock, beside;
        ASSERT_TRUE(lock.acquire(target)) << length << ": " << lock.error();
        ASSERT_TRUE(beside.try_acquire(other)) << "a name of the same start has a lock of its own";
        std::string temporary;
        int fd = quillon::create_replacement(target, -1, temporary);
        ASSERT_GE(fd, 0) << length << ": " << std::strerror(errno);
        ASSERT_EQ(::write(fd, "%PDF-1.4 long", 13), 13);
        close(fd);
        EXPECT_EQ(temporary.substr(temporary.size() - 5), ".part");
        ASSERT_TRUE(quillon::put_in_place(temporary, target, false));
        EXPECT_EQ(quillon::read_file(target), "%PDF-1.4 long");
        beside.release();
        lock.release();
        size_t parts = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".part") ++parts;
        EXPECT_EQ(parts, 0u) << length << ": the killed writer's file was removed, the new one put in place";
    }
}

TEST(Replacement, ANameIsCreatedOnlyOnce)
{
    const std::string file = folder_for("exclusive") + "/doc000.pdf";
    EXPECT_TRUE(quillon::create_new_file(file));
    EXPECT_FALSE(quillon::create_new_file(file));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_FALSE(quillon::create_new_file(file + "/../missing/x.pdf"));
}

}  // namespace
