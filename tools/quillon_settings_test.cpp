// quillon-settings: the printer's property sheet in a real window on a display of the test's own,
// worked from outside as a person works it (keys through the X server), with a picture of each
// page kept under the test output folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf_check.h"
#include "platform/dialogs/xvfb_testing.h"
#include "platform/process_launch.h"
#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "settings/batch_handshake.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A program started with the test's environment; its exit status, or -1 while it runs.
class child {
public:
    explicit child(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::string out = quillon::test_output_path("ui/quillon-settings.log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~child() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Waits up to `limit` for the program to end; its exit status, -1 when it still runs.
    int wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The first line a command prints ("" when it prints nothing). Only fixed command texts.
std::string first_line(const std::string& command) {
    std::string line;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buffer[256];
        if (fgets(buffer, sizeof buffer, f))
            line = buffer;
        pclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool run(const std::vector<std::string>& argv) { return quillon::launch_program(argv, "", true) == 0; }

// Keys pressed in the window (the X server sends them to it as to any focused window).
bool keys(const std::string& window, const std::string& key) {
    return run({"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", key});
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A number stored in the settings key; nothing while it is missing.
std::string stored(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != 0)
        return "";
    int value = 0;
    DWORD size = sizeof value;
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == 0 ? std::to_string(value) : "";
}

void store(const char* name, int value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), 0L);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0L);
    RegCloseKey(key);
}

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The sheet's window once it shows ("" when it does not within the wait).
std::string sheet_window() {
    std::string window;
    eventually([&window] {
        window = first_line("xdotool search --onlyvisible --name 'Quillon Printer Document Properties'");
        return !window.empty();
    });
    return window;
}

// The window's pixels once two pictures in a row are the same (it is drawn); "" when they do not
// settle within half a minute.
std::string settled_picture(const std::string& window) {
    const std::string path = quillon::test_output_path("ui/pages/settling.rgb");
    std::string last;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (!run({"import", "-window", window, "-depth", "8", "rgb:" + path}))
            return "";
        std::string picture = read_bytes(path);
        if (!picture.empty() && picture == last)
            return picture;
        last = picture;
    }
    return "";
}

// The window's settled pixels once they differ from `before` (a key changed the page); "" when
// they do not within half a minute.
std::string changed_picture(const std::string& window, const std::string& before) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        std::string picture = settled_picture(window);
        if (picture != before)
            return picture;
    }
    return "";
}

TEST(QuillonSettings, HelpAndAMissingDisplay) {
    quillon::scoped_test_home home;
    EXPECT_EQ(first_line(std::string(QUILLON_SETTINGS_PROGRAM) + " --help"), "usage: quillon-settings [--help]");
    quillon::scoped_environment env;
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    std::string said = first_line(std::string(QUILLON_SETTINGS_PROGRAM) + " 2>&1");
    EXPECT_NE(said.find("cannot show the printer's settings: no display"), std::string::npos) << said;
    EXPECT_NE(quillon::launch_program({QUILLON_SETTINGS_PROGRAM}, "", true), 0);
    EXPECT_EQ(quillon::launch_program({QUILLON_SETTINGS_PROGRAM, "--bogus"}, "", true), 2);
}

// Starts a display of the test's own when `tools` are installed: "" then, else why not (a display
// that would not start is a failure).
std::string start_display(quillon::ui::xvfb_display& display, std::initializer_list<const char*> tools) {
    alarm(120);  // whatever goes wrong with the display, the test ends
    for (const char* tool : tools)
        if (quillon::find_program(tool).empty())
            return std::string(tool) + " is not installed";
    std::string why;
    if (!display.start(why))
        ADD_FAILURE() << why;
    return why;
}

TEST(QuillonSettings, TheSheetInARealWindowStoresWhatIsApplied) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    quillon::scoped_test_home home;
    // Links marked with dashed frames, so that the Links page's picture shows its example.
    store("LinksAuto", 1);
    store("LinksBorder", 2);
    store("LinksLineStyle", 1);

    child settings({QUILLON_SETTINGS_PROGRAM});
    ASSERT_TRUE(settings.started());
    std::string window = sheet_window();
    ASSERT_NE(window, "") << "no window; the program said: " << read_bytes(quillon::test_output_path("ui/quillon-settings.log"));

    const char* const pages[] = {"page_setup", "output", "bookmark", "info", "font",
                                 "links", "security", "viewer", "watermark"};
    std::set<std::string> pictures;
    std::string shown;  // the pixels of the page shown last
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        shown = changed_picture(window, shown);  // the page drawn
        ASSERT_NE(shown, "") << "the page did not change";
        std::string path = quillon::test_output_path(std::string("ui/pages/") + page + ".png");
        ASSERT_TRUE(run({"import", "-window", window, path}));
        std::string picture = read_bytes(path);
        EXPECT_GT(picture.size(), 1000u);
        EXPECT_TRUE(pictures.insert(picture).second) << "the same picture as another page: the page did not change";
        if (std::string(page) == "bookmark") {
            EXPECT_NE(stored("BookMark"), "1");
            ASSERT_TRUE(keys(window, "alt+b"));  // "Use &Bookmark"
            ASSERT_TRUE(keys(window, "alt+a"));  // "&Apply"
            EXPECT_TRUE(eventually([] { return stored("BookMark") == "1"; })) << "Apply stored nothing";
            shown = settled_picture(window);
        }
        ASSERT_TRUE(keys(window, "ctrl+Page_Down"));
    }
    ASSERT_TRUE(keys(window, "Escape"));  // Cancel: what was applied stays
    EXPECT_EQ(settings.wait(10s), 0);
    EXPECT_EQ(stored("BookMark"), "1");
}

// The user's own sheet has the user's own Output page: while a batch runs (it holds the batch lock
// and its flag is up), and when it was started from the control panel's environment. "&View file"
// is on that page alone: pressed there and applied, it is stored.
TEST(QuillonSettings, TheUsersSheetShowsTheUsersOwnOutputPage) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    for (bool from_panel : {false, true}) {
        SCOPED_TRACE(from_panel ? "started from the panel's environment" : "while a batch runs");
        quillon::scoped_test_home home;
        store("OutPutView", 1);
        store("Batch_flag", 1);
        quillon::batch_lock batch;
        ASSERT_EQ(batch.try_take(), quillon::batch_lock::result::taken);
        if (from_panel)
            home.environment().set(quillon::BATCH_SHEET_VARIABLE, "1");

        // A page is made once it is chosen: each key waits until the page it is meant for shows.
        // A sheet that still lost one is opened again (three times at most).
        bool stored_from_output_page = false;
        for (int attempt = 0; attempt < 3 && !stored_from_output_page; ++attempt) {
            child settings({QUILLON_SETTINGS_PROGRAM});
            ASSERT_TRUE(settings.started());
            std::string window = sheet_window();
            ASSERT_NE(window, "") << "no window; the program said: "
                                  << read_bytes(quillon::test_output_path("ui/quillon-settings.log"));
            std::string page_setup = settled_picture(window);
            ASSERT_TRUE(keys(window, "ctrl+Page_Down"));  // Output
            changed_picture(window, page_setup);
            ASSERT_TRUE(keys(window, "alt+v"));  // "&View file"
            std::string output = settled_picture(window);
            ASSERT_TRUE(keys(window, "ctrl+Page_Down"));  // Bookmark, where alt+a is "&Apply" alone
            changed_picture(window, output);
            ASSERT_TRUE(keys(window, "alt+a"));
            stored_from_output_page = eventually([] { return stored("OutPutView") == "0"; }, 5s);
            ASSERT_TRUE(keys(window, "Escape"));
            EXPECT_EQ(settings.wait(10s), 0);
            store("OutPutView", 1);
        }
        EXPECT_TRUE(stored_from_output_page) << "the user's Output page was not shown";
        EXPECT_EQ(stored("Batch_flag"), "1") << "the batch's flag is the batch's";
    }
}

// Settings that cannot be read: the plug-in's warning box names the reason instead of a sheet of
// defaults; once it is closed the program says the same and fails.
TEST(QuillonSettings, SettingsThatCannotBeReadAreToldAndTheProgramFails) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool"}); !why.empty())
        GTEST_SKIP() << why;
    quillon::scoped_test_home home;
    store("PageScale", 150);
    ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::junk_page));

    child settings({QUILLON_SETTINGS_PROGRAM});
    ASSERT_TRUE(settings.started());
    const std::string log = quillon::test_output_path("ui/quillon-settings.log");
    std::string box;
    ASSERT_TRUE(eventually([&box] {
        box = first_line("xdotool search --onlyvisible --name '^Warning$'");
        return !box.empty();
    })) << "no warning; the program said: " << read_bytes(log);
    EXPECT_EQ(first_line("xdotool search --onlyvisible --name 'Document Properties'"), "") << "a sheet of defaults";
    EXPECT_EQ(settings.wait(0ms), -1) << "it ended before the user read why";
    ASSERT_TRUE(keys(box, "Return"));
    EXPECT_EQ(settings.wait(10s), 1);
    const std::string said = read_bytes(log);
    EXPECT_NE(said.find("quillon-settings: the settings could not be read from " + quillon::registry_database_path() + ": "),
              std::string::npos)
        << said;
}

}  // namespace
