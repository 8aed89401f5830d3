#include "registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "registry_testing.h"
#include "test_home.h"
#include "win_error.h"

namespace {

using quillon::read_dword;
using quillon::scoped_test_home;
using quillon::set_dword;

HKEY create_key(const char16_t* path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, path, &key), static_cast<LONG>(ERROR_SUCCESS));
    return key;
}

LONG set_bytes(HKEY key, const char* name, DWORD type, const std::string& bytes)
{
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
}

// "prefix<n>" (built by appending: GCC 12 warns wrongly about "literal" + std::string).
std::string numbered(std::string prefix, int n)
{
    prefix += std::to_string(n);
    return prefix;
}

// The whole value (type and bytes) through a size query and a read.
std::string read_value(HKEY key, const char* name, DWORD* type = nullptr)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return "<missing>";
    std::string data(size, '\0');
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size),
              static_cast<LONG>(ERROR_SUCCESS));
    data.resize(size);
    return data;
}


TEST(Registry, KeysAreCreatedAsAChainAndOpenWithoutRegardToCase)
{
    scoped_test_home home;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);

    HKEY created = create_key(u"Software\\Vellacor\\Quillon");
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(set_dword(created, "LinksAuto", 7), static_cast<LONG>(ERROR_SUCCESS));

    const struct {
        const char* path;
        LONG result;
    } cases[] = {
        {"Software\\Vellacor\\Quillon", ERROR_SUCCESS},
        {"SOFTWARE\\vellacor\\QUILLON", ERROR_SUCCESS},
        {"Software\\Vellacor", ERROR_SUCCESS},  // every key above it exists too
        {"Software", ERROR_SUCCESS},
        {"\\Software\\\\Vellacor\\Quillon\\", ERROR_SUCCESS},
        {"Software\\Vellacor\\Quillon\\Deeper", ERROR_FILE_NOT_FOUND},
        {"Software\\Vella", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& t : cases) {
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, t.path, &opened), t.result) << t.path;
        if (t.result == ERROR_SUCCESS) {
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(RegCloseKey(opened), static_cast<LONG>(ERROR_SUCCESS));
        } else {
            EXPECT_EQ(opened, nullptr);
        }
    }

    // A wide open, and a sub-key opened below an open key, reach the same values.
    HKEY wide = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"software\\VELLACOR\\quillon", &wide), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_dword(wide, "linksauto"), 7u);
    HKEY vellacor = nullptr, below = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor", &vellacor), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_EQ(RegOpenKeyA(vellacor, "Quillon", &below), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_dword(below, "LINKSAUTO"), 7u);
    for (HKEY k : {wide, vellacor, below, created}) EXPECT_EQ(RegCloseKey(k), static_cast<LONG>(ERROR_SUCCESS));
}

TEST(Registry, HandlesAreCheckedAndCloseOnce)
{
    scoped_test_home home;
    HKEY key = create_key(u"Software\\X");
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(set_dword(key, "A", 1), static_cast<LONG>(ERROR_INVALID_HANDLE));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "A", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_INVALID_HANDLE));
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyA(key, "Y", &child), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", nullptr), static_cast<LONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegCloseKey(nullptr), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), static_cast<LONG>(ERROR_SUCCESS));
}

TEST(Registry, ValuesKeepTheirTypeAndBytesExactly)
{
    scoped_test_home home;
    HKEY key = create_key(u"Software\\Values");
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Text", REG_SZ, std::string("C:\\out\\\0", 8)},
        {"NoTerminator", REG_SZ, "abc"},                       // kept without a NUL added
        {"HighBytes", REG_SZ, std::string("\xE9\xFF\x80\0", 4)},  // ANSI bytes, not re-encoded
        {"Embedded", REG_SZ, std::string("a\0b\0", 4)},
        {"Empty", REG_SZ, ""},                                 // exists with no bytes
        {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {"ShortNumber", REG_DWORD, std::string("\x01\x02", 2)},
        {"", REG_SZ, std::string("unnamed\0", 8)},              // the key's unnamed value
    };
    for (const auto& t : cases) ASSERT_EQ(set_bytes(key, t.name, t.type, t.bytes), static_cast<LONG>(ERROR_SUCCESS));
    for (const auto& t : cases) {
        DWORD type = 0;
        EXPECT_EQ(read_value(key, t.name, &type), t.bytes) << t.name;
        EXPECT_EQ(type, t.type) << t.name;
    }
    EXPECT_EQ(read_dword(key, "number"), 0x12345678u);
    EXPECT_EQ(read_value(key, nullptr), std::string("unnamed\0", 8)) << "null name: the unnamed value";

    // A later write replaces the value whole, whatever case its name is given in.
    ASSERT_EQ(set_bytes(key, "TEXT", REG_DWORD, std::string("\0\0\0\0", 4)), static_cast<LONG>(ERROR_SUCCESS));
    DWORD type = 0;
    EXPECT_EQ(read_value(key, "text", &type), std::string("\0\0\0\0", 4));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_SZ, nullptr, 4), static_cast<LONG>(ERROR_INVALID_PARAMETER));
    RegCloseKey(key);
}

TEST(Registry, QuerySizesFollowTheBuffer)
{
    scoped_test_home home;
    HKEY key = create_key(u"Software\\Sizes");
    ASSERT_EQ(set_bytes(key, "Path", REG_SZ, std::string("C:\\out\0", 7)), static_cast<LONG>(ERROR_SUCCESS));
    const struct {
        bool give_buffer;
        DWORD buffer_size;
        LONG result;
        DWORD size_after;
        bool copied;
    } cases[] = {
        {false, 0, ERROR_SUCCESS, 7, false},  // no buffer: the size
        {false, 99, ERROR_SUCCESS, 7, false},
        {true, 7, ERROR_SUCCESS, 7, true},    // exactly fits
        {true, 64, ERROR_SUCCESS, 7, true},   // the size read comes back
        {true, 6, ERROR_MORE_DATA, 7, false}, // one byte short: the size needed, buffer untouched
        {true, 0, ERROR_MORE_DATA, 7, false},
    };
    for (const auto& t : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        DWORD size = t.buffer_size;
        DWORD type = 0;
        LONG rc = RegQueryValueExA(key, "path", nullptr, &type,
                                   t.give_buffer ? reinterpret_cast<BYTE*>(buffer) : nullptr, &size);
        EXPECT_EQ(rc, t.result) << t.buffer_size;
        EXPECT_EQ(size, t.size_after) << t.buffer_size;
        EXPECT_EQ(type, REG_SZ);
        if (t.copied) {
            EXPECT_EQ(std::string(buffer, 7), std::string("C:\\out\0", 7));
            EXPECT_EQ(buffer[7], '#') << "nothing written past the value";
        } else {
            EXPECT_EQ(buffer[0], '#') << t.buffer_size;
        }
    }
    DWORD size = 4;
    DWORD value = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    RegCloseKey(key);
}

TEST(Registry, DatabaseLivesInTheHomeOrTheTestFolder)
{
    scoped_test_home home;
    EXPECT_EQ(quillon::registry_database_path(), home.path() + "/.registry/registry.db");
    HKEY key = create_key(u"Software\\Where");
    set_dword(key, "N", 1);
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/.registry/registry.db"));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/registry.db"));
    EXPECT_EQ(std::filesystem::status(home.path() + "/.registry").permissions(), std::filesystem::perms::owner_all);

    const std::string other = home.path() + "/elsewhere";
    quillon::registry_set_folder(other);
    EXPECT_EQ(quillon::registry_database_path(), other + "/registry.db");
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Where", &missing), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    quillon::registry_reset();
    HKEY back = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Where", &back), static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(back);
}

TEST(Registry, UnusableDatabaseIsAFailureNotAnEmptyKey)
{
    scoped_test_home home;
    const std::string blocker = home.path() + "/not-a-folder";
    std::ofstream(blocker) << "x";
    quillon::registry_set_folder(blocker);  // its database cannot be made
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\X", &key), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\X", &key), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(set_dword(HKEY_LOCAL_MACHINE, "A", 1), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
}

// --- Several processes ---

pid_t start_peer(const std::vector<std::string>& args)
{
    std::vector<std::string> all{QUILLON_REGISTRY_PEER};
    all.insert(all.end(), args.begin(), args.end());
    return quillon::start_program(all);
}

int wait_peer(pid_t pid) { return quillon::program_exit_code(pid); }

int run_peer(const std::vector<std::string>& args) { return wait_peer(start_peer(args)); }

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RegistryProcesses, AValueOneProcessSetsTheOtherSees)
{
    scoped_test_home home;
    // The other process writes; this one reads.
    ASSERT_EQ(run_peer({"set-sz", "Batch_SaveFile", "C:\\out\\report \"1\"; $(x).pdf"}), 0);
    ASSERT_EQ(run_peer({"set-dword", "Batch_PrintStart", "1"}), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "software\\peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_value(key, "Batch_SaveFile"), std::string("C:\\out\\report \"1\"; $(x).pdf\0", 28));
    EXPECT_EQ(read_dword(key, "batch_printstart"), 1u);

    // This one writes (the handle stays open); the other reads.
    ASSERT_EQ(set_dword(key, "Batch_PrintStart", 0), static_cast<LONG>(ERROR_SUCCESS));
    const std::string out = home.path() + "/peer.out";
    ASSERT_EQ(run_peer({"get", "BATCH_PRINTSTART", out}), 0);
    EXPECT_EQ(file_text(out), std::string("\0\0\0\0", 4));
    ASSERT_EQ(set_bytes(key, "Batch_SaveFile", REG_SZ, std::string("D:\\b.pdf\0", 9)), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_EQ(run_peer({"get", "Batch_SaveFile", out}), 0);
    EXPECT_EQ(file_text(out), std::string("D:\\b.pdf\0", 9));
    RegCloseKey(key);
}

// A write that changes nothing, and the creation of a key that is there, take no write lock: they
// go through while another process holds one, which a write of a new value waits for in vain.
TEST(RegistryProcesses, WritesThatChangeNothingDoNotWaitForAnotherWriter)
{
    scoped_test_home home;
    home.environment().set("QUILLON_REGISTRY_WAIT", "0.3");
    quillon::registry_reset();
    HKEY key = create_key(u"Software\\Peer");
    ASSERT_EQ(set_dword(key, "Count", 7), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_EQ(set_bytes(key, "Name", REG_SZ, std::string("abc", 4)), static_cast<LONG>(ERROR_SUCCESS));
    const std::string ready = home.path() + "/held", release = home.path() + "/release";
    pid_t holder = start_peer({"hold", ready, release});
    for (int i = 0; i < 6000 && access(ready.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the other process never began its write";

    EXPECT_EQ(set_dword(key, "Count", 7), static_cast<LONG>(ERROR_SUCCESS)) << quillon::registry_failure();
    EXPECT_EQ(set_bytes(key, "NAME", REG_SZ, std::string("abc", 4)), static_cast<LONG>(ERROR_SUCCESS));
    HKEY again = nullptr;
    EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"software\\peer", &again), static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(again);
    // The same bytes under another type, other bytes, and a new key are changes: they wait.
    EXPECT_EQ(set_bytes(key, "Name", REG_DWORD, std::string("abc", 4)), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(set_dword(key, "Count", 8), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(set_bytes(key, "Name", REG_SZ, std::string("abc")), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Peer\\New", &again),
              static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));

    std::ofstream(release) << "";
    EXPECT_EQ(wait_peer(holder), 0);
    EXPECT_EQ(set_dword(key, "Count", 8), static_cast<LONG>(ERROR_SUCCESS)) << quillon::registry_failure();
    EXPECT_EQ(read_dword(key, "Count"), 8u);
    EXPECT_EQ(read_value(key, "Name"), std::string("abc", 4));
    RegCloseKey(key);
}

TEST(RegistryProcesses, ConcurrentWritersAllLand)
{
    scoped_test_home home;
    constexpr int WRITERS = 4, EACH = 150;
    std::vector<pid_t> peers;
    for (int w = 0; w < WRITERS; ++w) peers.push_back(start_peer({"write-many", numbered("w", w) + "_", std::to_string(EACH)}));
    // This process writes at the same time, through its own connection.
    HKEY key = create_key(u"Software\\Peer");
    for (int i = 0; i < EACH; ++i) ASSERT_EQ(set_dword(key, numbered("mine_", i).c_str(), i), static_cast<LONG>(ERROR_SUCCESS));
    for (pid_t pid : peers) EXPECT_EQ(wait_peer(pid), 0) << "a writer failed (busy database?)";
    for (int w = 0; w < WRITERS; ++w) {
        for (int i = 0; i < EACH; i += 7) {
            std::string name = numbered(numbered("w", w) + "_", i);
            EXPECT_EQ(read_dword(key, name.c_str()), static_cast<DWORD>(i)) << name;
        }
    }
    EXPECT_EQ(read_dword(key, "mine_149"), 149u);
    RegCloseKey(key);
}

TEST(RegistryProcesses, ReadsNeverSeeAHalfWrittenValue)
{
    scoped_test_home home;
    HKEY key = create_key(u"Software\\Peer");
    ASSERT_EQ(set_bytes(key, "Text", REG_SZ, std::string(1000, 'a') + '\0'), static_cast<LONG>(ERROR_SUCCESS));
    pid_t peer = start_peer({"alternate", "Text", "300"});
    int reads = 0, torn = 0;
    int status = 0;
    do {
        // One read into a buffer that holds either value (a size query and a read are two
        // reads, between which the value may change).
        char buffer[4096];
        DWORD size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
                  static_cast<LONG>(ERROR_SUCCESS));
        std::string value(buffer, size);
        ++reads;
        bool whole = (value == std::string(1000, 'a') + '\0') || (value == std::string(3000, 'b') + '\0');
        if (!whole) ++torn;
    } while (waitpid(peer, &status, WNOHANG) == 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    RegCloseKey(key);
}

TEST(Registry, ThreadsOfOneProcessShareTheConnection)
{
    scoped_test_home home;
    HKEY key = create_key(u"Software\\Threads");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                std::string name = numbered(numbered("t", t) + "_", i);
                if (set_dword(key, name.c_str(), i) != ERROR_SUCCESS) ++failures;
                if (read_dword(key, name.c_str()) != static_cast<DWORD>(i)) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    RegCloseKey(key);
}

}  // namespace

namespace {

// A database at the registry's old place ($QUILLON_HOME/registry.db) is carried over once, by
// whichever of the processes opening the registry at once gets there first; every value set
// before and after is kept, and the old file stays where it was.
TEST(RegistryProcesses, ADatabaseAtTheOldPlaceIsCarriedOverOnce)
{
    scoped_test_home home;
    quillon::registry_set_folder(home.path());  // the old place
    ASSERT_EQ(quillon::registry_database_path(), quillon::old_registry_database_path());
    HKEY old_key = create_key(u"Software\\Peer");
    ASSERT_EQ(set_dword(old_key, "Old", 42), static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(old_key);
    // A value still in the old database's write-ahead log (its connection stays open) comes too.
    HKEY open_old = create_key(u"Software\\Peer");
    ASSERT_EQ(set_dword(open_old, "Logged", 7), static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(open_old);

    std::vector<pid_t> peers;
    for (int i = 0; i < 6; ++i) peers.push_back(start_peer({"set-dword", numbered("New", i), std::to_string(i)}));
    for (pid_t pid : peers) EXPECT_EQ(wait_peer(pid), 0);
    quillon::registry_reset();  // the default place again; the old connection closes

    EXPECT_EQ(quillon::registry_database_path(), home.path() + "/.registry/registry.db");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_dword(key, "Old"), 42u);
    EXPECT_EQ(read_dword(key, "Logged"), 7u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(read_dword(key, numbered("New", i).c_str()), static_cast<DWORD>(i)) << i;
    RegCloseKey(key);
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/.registry"))
        EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos) << entry.path();

    // The old database is still there, without the values set after the move.
    quillon::registry_set_folder(home.path());
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_dword(key, "Old"), 42u);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "New0", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

// An old database that cannot be read is not replaced by an empty one: the registry fails.
TEST(RegistryProcesses, AnUnreadableOldDatabaseIsNotLeftBehind)
{
    scoped_test_home home;
    std::ofstream(quillon::old_registry_database_path()) << std::string(8192, 'j');
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\X", &key), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(quillon::registry_failure().rfind(quillon::old_registry_database_path() + ": ", 0), 0u)
        << quillon::registry_failure();
    EXPECT_FALSE(std::filesystem::exists(quillon::registry_database_path()));
}

}  // namespace

namespace {

// A process that has ended (its id free, and not reused this soon).
pid_t ended_process()
{
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Processes killed while they moved the old database into the registry's folder left their
// copies and the copies' journals there: the next process that opens the registry removes them
// once the database is in place, and only them. A copy of a process that still runs stays, and
// so do names that merely look like a copy's and what is not a plain file.
TEST(RegistryProcesses, CopiesOfKilledProcessesAreRemovedOnceTheDatabaseIsInPlace)
{
    scoped_test_home home;
    quillon::registry_set_folder(home.path());  // the old place
    HKEY old_key = create_key(u"Software\\Peer");
    ASSERT_EQ(set_dword(old_key, "Old", 42), static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(old_key);
    quillon::registry_reset();

    const std::string dead = std::to_string(ended_process());
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    const std::string alive = std::to_string(running);
    const std::string folder = home.path() + "/.registry";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string copy = folder + "/registry.db.copy-";
    const std::vector<std::string> removed = {copy + dead, copy + dead + "-journal", copy + dead + "-wal"};
    const std::vector<std::string> kept = {copy + alive,          copy + alive + "-journal",
                                           copy + dead + ".bak",  copy + dead + "-journal.old",
                                           copy + "x" + dead,     copy + "0" + dead,
                                           folder + "/other.db.copy-" + dead};
    for (const std::string& path : removed) std::ofstream(path) << "half a copy";
    for (const std::string& path : kept) std::ofstream(path) << "half a copy";
    const std::string link = copy + dead + "-shm";
    ASSERT_EQ(symlink(kept[0].c_str(), link.c_str()), 0);

    EXPECT_EQ(run_peer({"set-dword", "New", "1"}), 0);
    for (const std::string& path : removed) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_dword(key, "Old"), 42u);
    EXPECT_EQ(read_dword(key, "New"), 1u);
    RegCloseKey(key);
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// Processes killed at random points while they make a new registry never leave a file that the
// next one takes for a damaged (or an empty) registry: it opens the registry and writes.
TEST(RegistryProcesses, AProcessKilledWhileItMakesTheRegistryLeavesNoneHalfMade)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        scoped_test_home home;
        pid_t peer = start_peer({"set-dword", "First", "1"});
        usleep(static_cast<useconds_t>((round * 7919) % 4000));  // 0 to 4 ms: spread over the making
        kill(peer, SIGKILL);
        waitpid(peer, nullptr, 0);
        ASSERT_EQ(run_peer({"set-dword", "Next", "2"}), 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
        EXPECT_EQ(read_dword(key, "Next"), 2u);
        RegCloseKey(key);
    }
}

}  // namespace
