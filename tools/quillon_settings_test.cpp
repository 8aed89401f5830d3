// quillon-settings: the printer's property sheet in a real window on a display of the test's own,
// worked from outside as a person works it (keys through the X server), with a picture of each
// page kept under the test output folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf_check.h"
#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "window_program_testing.h"

namespace {

using namespace std::chrono_literals;
using namespace quillon::window_testing;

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

TEST(QuillonSettings, TheSheetInARealWindowStoresWhatIsApplied) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    quillon::scoped_test_home home;
    // Links marked with dashed frames, so that the Links page's picture shows its example.
    store("LinksAuto", 1);
    store("LinksBorder", 2);
    store("LinksLineStyle", 1);

    quillon::watched_program settings;
    ASSERT_TRUE(settings.start({QUILLON_SETTINGS_PROGRAM}, ""));
    std::string window;
    ASSERT_TRUE(eventually([&window] {
        window = first_line("xdotool search --onlyvisible --name 'Quillon Printer Document Properties'");
        return !window.empty();
    })) << "no window; the program said: " << settings.output();

    const char* const pages[] = {"page_setup", "output", "bookmark", "info", "font",
                                 "links", "security", "viewer", "watermark"};
    std::set<std::string> pictures;
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        std::this_thread::sleep_for(300ms);  // the page drawn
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
        }
        ASSERT_TRUE(keys(window, "ctrl+Page_Down"));
    }
    ASSERT_TRUE(keys(window, "Escape"));  // Cancel: what was applied stays
    EXPECT_EQ(wait_for(settings, 10s), 0);
    EXPECT_EQ(stored("BookMark"), "1");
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

    quillon::watched_program settings;
    ASSERT_TRUE(settings.start({QUILLON_SETTINGS_PROGRAM}, ""));
    std::string box;
    ASSERT_TRUE(eventually([&box] {
        box = first_line("xdotool search --onlyvisible --name '^Warning$'");
        return !box.empty();
    })) << "no warning; the program said: " << settings.output();
    EXPECT_EQ(first_line("xdotool search --onlyvisible --name 'Document Properties'"), "") << "a sheet of defaults";
    EXPECT_FALSE(settings.ended()) << "it ended before the user read why";
    ASSERT_TRUE(keys(box, "Return"));
    EXPECT_EQ(wait_for(settings, 10s), 1);
    const std::string said = settings.output();
    EXPECT_NE(said.find("quillon-settings: the settings could not be read from " + quillon::registry_database_path() + ": "),
              std::string::npos)
        << said;
}

}  // namespace
