#include "drive_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "test_home.h"
#include "win_error.h"
#include "win_files.h"

namespace {

using quillon::scoped_test_home;

TEST(DriveMap, HomeComesFromTheEnvironment)
{
    quillon::scoped_environment env;
    env.set("QUILLON_HOME", "/srv/q/");
    EXPECT_EQ(quillon::quillon_home(), "/srv/q");
    env.set("QUILLON_HOME", nullptr);
    env.set("HOME", "/home/ann");
    EXPECT_EQ(quillon::quillon_home(), "/home/ann/.local/share/quillon");
}

TEST(DriveMap, WindowsPathsBecomeHostPaths)
{
    scoped_test_home home;
    home.environment().set("QUILLON_DRIVE_D", "/data/d/");
    home.environment().set("QUILLON_DRIVE_Z", "/");
    const std::string c = home.path() + "/C";
    const struct {
        const char* path;
        std::optional<std::string> host;
    } cases[] = {
        {"C:\\out\\a.pdf", c + "/out/a.pdf"},
        {"c:\\out\\a.pdf", c + "/out/a.pdf"},
        {"C:/out/a.pdf", c + "/out/a.pdf"},
        {"C:\\", c},
        {"C:", c},
        {"C:out\\a.pdf", c + "/out/a.pdf"},
        {"C:\\\\out\\\\a.pdf\\", c + "/out/a.pdf"},
        {"C:\\out\\.\\x\\..\\a.pdf", c + "/out/a.pdf"},
        {"C:\\..\\..\\etc\\passwd", c + "/etc/passwd"},  // ".." stops at the drive's root
        {"\\out\\a.pdf", c + "/out/a.pdf"},               // root of the current drive, C:
        {"D:\\reports\\june", std::string("/data/d/reports/june")},
        {"d:\\", std::string("/data/d")},
        {"Z:\\tmp\\x", std::string("/tmp/x")},
        {"/var/tmp/a b\\c.pdf", std::string("/var/tmp/a b\\c.pdf")},  // host path: untouched
        {"reports\\june\\a.pdf", std::string("reports/june/a.pdf")},
        {"E:\\x.pdf", std::nullopt},               // drive not mapped
        {"\\\\server\\share\\x.pdf", std::nullopt},  // network path
        {"", std::nullopt},
    };
    for (const auto& t : cases) EXPECT_EQ(quillon::host_path(t.path), t.host) << t.path;
    EXPECT_TRUE(std::filesystem::is_directory(c)) << "drive C: exists once it is used";
}

TEST(DriveMap, HostPathsInADriveComeBackInWindowsForm)
{
    scoped_test_home home;
    home.environment().set("QUILLON_DRIVE_D", "/data/d");
    home.environment().set("QUILLON_DRIVE_E", "/data/d/inner");  // the longer root wins
    const std::string c = home.path() + "/C";
    const struct {
        std::string host;
        std::string windows;
    } cases[] = {
        {c + "/out/a.pdf", "C:\\out\\a.pdf"},
        {c, "C:\\"},
        {c + "/", "C:\\"},
        {c + "/out//./a.pdf", "C:\\out\\a.pdf"},
        {"/data/d/x/y.pdf", "D:\\x\\y.pdf"},
        {"/data/d/inner/z.pdf", "E:\\z.pdf"},
        {"/data/dx/y.pdf", "Z:\\data\\dx\\y.pdf"},  // not inside /data/d: on the root's drive
        {"/opt/elsewhere.pdf", "Z:\\opt\\elsewhere.pdf"},
        {"C:\\already\\windows.pdf", "C:\\already\\windows.pdf"},
    };
    for (const auto& t : cases) EXPECT_EQ(quillon::windows_path(t.host), t.windows) << t.host;
    // And back again.
    EXPECT_EQ(quillon::host_path(quillon::windows_path(c + "/out/a.pdf")), c + "/out/a.pdf");
}

// Windows-form paths are text in the ANSI code page, host paths UTF-8: a name converts both ways,
// and a real UTF-8 folder is found through its Windows form.
TEST(DriveMap, NamesConvertBetweenTheCodePageAndUtf8)
{
    scoped_test_home home;
    const std::string d = home.path() + "/d";
    home.environment().set("QUILLON_DRIVE_D", d.c_str());
    const struct {
        const char* code_page;
        std::string windows;  // in the code page
        std::string host;     // below the drive's folder, UTF-8
    } cases[] = {
        {"1252", "D:\\R\xE9sum\xE9\\r\xE9sum\xE9.pdf", "/R\xC3\xA9sum\xC3\xA9/r\xC3\xA9sum\xC3\xA9.pdf"},
        {"1251", "D:\\\xCE\xF2\xF7\xE5\xF2", "/\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82"},
        // 表 is 95 5C under 932: its trail byte is no separator.
        {"932", "D:\\\x95\x5C\\a.pdf", "/\xE8\xA1\xA8/a.pdf"},
        {"936", "D:\\\xD6\xD0\xCE\xC4", "/\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_page);
        home.environment().set("QUILLON_CODEPAGE", c.code_page);
        EXPECT_EQ(quillon::host_path(c.windows), d + c.host);
        EXPECT_EQ(quillon::windows_path(d + c.host), c.windows);
    }
    home.environment().set("QUILLON_CODEPAGE", "1252");
    // A byte the code page does not define names nothing; a host name it cannot hold keeps its
    // host form.
    EXPECT_EQ(quillon::host_path("D:\\a\x81"), std::nullopt);
    EXPECT_EQ(quillon::windows_path(d + "/\xE4\xB8\xAD"), d + "/\xE4\xB8\xAD");
    EXPECT_EQ(quillon::windows_path(d + "/caf\xE9"), d + "/caf\xE9");  // not UTF-8
    EXPECT_EQ(quillon::windows_path(d + "/a\\b"), d + "/a\\b");  // a backslash would part the name in two

    // A UTF-8 folder made by a host program is found, and one made through the drive map is UTF-8.
    std::filesystem::create_directories(d + "/R\xC3\xA9sum\xC3\xA9");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("D:\\R\xE9sum\xE9", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_STREQ(found.cFileName, "R\xE9sum\xE9");
    FindClose(search);
    EXPECT_TRUE(CreateDirectoryA("D:\\Caf\xE9", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(d + "/Caf\xC3\xA9"));
}

// The host's root is a drive in every process without a variable: the last letter no variable
// names, unless a variable maps "/" itself. Drive C: and the longest root still win.
TEST(DriveMap, TheHostsRootIsADriveOfItsOwn)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> variables;  // QUILLON_DRIVE_<letter> set
        char root;                                                     // the root's letter, 0: none
        std::string host;                                              // a host path ...
        std::string windows;                                           // ... and its Windows form
    } cases[] = {
        {{}, 'Z', "/home/u/a b.txt", "Z:\\home\\u\\a b.txt"},
        {{{"Z", "/srv/pdf"}}, 'Y', "/srv/other.pdf", "Y:\\srv\\other.pdf"},
        {{{"Z", "/srv/pdf"}}, 'Y', "/srv/pdf/a.pdf", "Z:\\a.pdf"},  // the longest root wins
        {{{"Z", "/srv/z"}, {"Y", "/srv/y"}, {"X", "/srv/x"}}, 'W', "/tmp/a", "W:\\tmp\\a"},
        {{{"E", "/"}}, 'E', "/tmp/a.txt", "E:\\tmp\\a.txt"},
        {{{"K", "//"}, {"Z", "/srv/z"}}, 'K', "/tmp/a.txt", "K:\\tmp\\a.txt"},
        {{{"C", "/"}}, 'C', "/tmp/a.txt", "C:\\tmp\\a.txt"},  // C: itself may be the root
    };
    for (const auto& t : cases) {
        scoped_test_home home;
        std::string trace = "root " + std::string(1, t.root ? t.root : '0');
        for (const auto& [letter, folder] : t.variables) {
            home.environment().set(("QUILLON_DRIVE_" + letter).c_str(), folder.c_str());
            trace += " " + letter + "=" + folder;
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(quillon::root_drive(), t.root);
        EXPECT_EQ(quillon::drive_root(t.root), "/");
        EXPECT_EQ(quillon::windows_path(t.host), t.windows);
        EXPECT_EQ(quillon::host_path(t.windows), t.host);
        if (t.root != 'C') {
            EXPECT_EQ(quillon::drive_root('C'), home.path() + "/C") << "C: stays the home's";
            EXPECT_EQ(quillon::windows_path(home.path() + "/C/out/a.pdf"), "C:\\out\\a.pdf");
        }
    }

    // Every letter taken by a folder of its own: the root has none, and host paths stay host paths.
    scoped_test_home home;
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        home.environment().set((std::string("QUILLON_DRIVE_") + letter).c_str(), ("/srv/" + std::string(1, letter)).c_str());
    EXPECT_EQ(quillon::root_drive(), 0);
    EXPECT_EQ(quillon::windows_path("/opt/x.pdf"), "/opt/x.pdf");
    EXPECT_EQ(quillon::host_path("/opt/x.pdf"), "/opt/x.pdf");
}

// A host path without a Windows form says why, for the person who chose it.
TEST(DriveMap, AHostPathWithoutAWindowsFormSaysWhy)
{
    scoped_test_home home;
    home.environment().set("QUILLON_CODEPAGE", "1252");
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {"/tmp/pdf out", ""},
        {"C:\\out", ""},
        {"/tmp/R\xC3\xA9sum\xC3\xA9", ""},
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC", "holds \"\xE6\x97\xA5\", which code page 1252 cannot hold"},
        {"/tmp/a\\b", "holds a backslash, which a Windows-form path takes for a separator"},
        {"/tmp/caf\xE9", "is not UTF-8"},
    };
    for (const auto& t : cases) EXPECT_EQ(quillon::no_windows_form_reason(t.path), t.why) << t.path;
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        home.environment().set(std::string("QUILLON_DRIVE_") + letter, ("/srv/" + std::string(1, letter)).c_str());
    EXPECT_EQ(quillon::no_windows_form_reason("/opt/x"),
              "lies in no drive, and every letter from D: to Z: maps a folder of its own (QUILLON_DRIVE_<letter>)");
    EXPECT_EQ(quillon::no_windows_form_reason("/srv/D/x"), "");
}

TEST(FileCalls, FolderCreationAndLookupGoThroughTheDriveMap)
{
    scoped_test_home home;
    const std::string c = home.path() + "/C";
    EXPECT_TRUE(CreateDirectoryA("C:\\out", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(c + "/out"));
    EXPECT_FALSE(CreateDirectoryA("C:\\out", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("C:\\missing\\deeper", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CreateDirectoryA("Q:\\x", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    std::ofstream(c + "/out/a.pdf") << "12345";
    const struct {
        const char* path;
        bool found;
        DWORD attributes;
        DWORD size;
        const char* name;
        DWORD error;
    } cases[] = {
        {"C:\\out\\a.pdf", true, FILE_ATTRIBUTE_NORMAL, 5, "a.pdf", 0},
        {"C:\\out", true, FILE_ATTRIBUTE_DIRECTORY, 0, "out", 0},
        {"C:\\out\\", true, FILE_ATTRIBUTE_DIRECTORY, 0, "out", 0},
        {"C:\\out\\b.pdf", false, 0, 0, "", ERROR_FILE_NOT_FOUND},
        {"Q:\\out\\a.pdf", false, 0, 0, "", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& t : cases) {
        WIN32_FIND_DATAA data{};
        HANDLE search = FindFirstFileA(t.path, &data);
        ASSERT_EQ(search != INVALID_HANDLE_VALUE, t.found) << t.path;
        if (!t.found) {
            EXPECT_EQ(GetLastError(), t.error) << t.path;
            continue;
        }
        EXPECT_EQ(data.dwFileAttributes, t.attributes) << t.path;
        EXPECT_EQ(data.nFileSizeLow, t.size) << t.path;
        EXPECT_STREQ(data.cFileName, t.name) << t.path;
        EXPECT_TRUE(FindClose(search));
        EXPECT_FALSE(FindClose(search)) << "a search handle closes once";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }

    std::FILE* f = quillon::open_file("C:\\out\\a.pdf", "rb");
    ASSERT_NE(f, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(text, "12345");
    EXPECT_EQ(quillon::open_file("Q:\\a.pdf", "rb"), nullptr);

    EXPECT_TRUE(DeleteFileA("C:\\out\\a.pdf"));
    EXPECT_FALSE(std::filesystem::exists(c + "/out/a.pdf"));
}

TEST(FileCalls, SystemDirectoryIsOnDriveCAndExists)
{
    scoped_test_home home;
    char buffer[256];
    UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "C:\\Windows\\System32");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/C/Windows/System32"));
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), n + 1) << "too small: the size needed";
    EXPECT_EQ(small[0], 'x');
}

}  // namespace

namespace {

// No drive reaches the registry's folder, whatever maps it, so that nothing a print or a dialog
// does opens (or overwrites) the registry's database.
TEST(DriveMap, NoPathReachesTheRegistryFolder)
{
    scoped_test_home home;
    const std::string registry = quillon::registry_folder();
    EXPECT_EQ(registry, home.path() + "/.registry");
    home.environment().set("QUILLON_DRIVE_H", home.path().c_str());
    home.environment().set("QUILLON_DRIVE_R", registry.c_str());
    home.environment().set("QUILLON_DRIVE_S", (registry + "/sub/").c_str());
    home.environment().set("QUILLON_DRIVE_Z", "/");
    const std::string registry_in_z = registry.substr(1);
    const struct {
        std::string path;
        std::optional<std::string> host;
    } cases[] = {
        {"H:\\.registry\\registry.db", std::nullopt},
        {"h:\\.REGISTRY\\x\\..\\registry.db", home.path() + "/.REGISTRY/registry.db"},  // names keep their case
        {"H:\\.registry", std::nullopt},
        {"H:\\C\\..\\.registry\\registry.db-wal", std::nullopt},
        {"H:\\.registry-old\\a.pdf", home.path() + "/.registry-old/a.pdf"},
        {"H:\\out.pdf", home.path() + "/out.pdf"},
        {"R:\\a.pdf", std::nullopt},  // a drive mapped to the folder is no drive
        {"S:\\a.pdf", std::nullopt},
        {"Z:\\" + registry_in_z + "\\registry.db", std::nullopt},
        {registry + "/registry.db", std::nullopt},
        {registry + "/../C/a.pdf", registry + "/../C/a.pdf"},
    };
    for (const auto& t : cases) EXPECT_EQ(quillon::host_path(t.path), t.host) << t.path;
    EXPECT_EQ(quillon::drive_root('R'), "");
    EXPECT_EQ(quillon::drive_root('S'), "");
    EXPECT_EQ(quillon::drive_root('H'), home.path());

    // The folder as a file dialog may reach it: as written, or through a symbolic link.
    std::filesystem::create_directories(registry);
    std::filesystem::create_directory_symlink(".registry", home.path() + "/linked");
    for (const std::string& inside : {registry, registry + "/", registry + "/sub", home.path() + "/C/../.registry",
                                      home.path() + "/linked", home.path() + "/linked/sub"})
        EXPECT_TRUE(quillon::in_registry_folder(inside)) << inside;
    for (const std::string& outside : {home.path(), home.path() + "/C", home.path() + "/.registry-old", std::string("/")})
        EXPECT_FALSE(quillon::in_registry_folder(outside)) << outside;
}

}  // namespace
