// The control panel's window shown by the GTK face on an Xvfb display of the test's own: its size,
// colours and picture as a screenshot shows them (kept in the test output), the hand and the red
// label under the pointer, and files dropped on it printed to PDF through the fake print program.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main_window.h"
#include "panel_testing.h"
#include "platform/dialogs/gtk_testing.h"
#include "platform/drive_map.h"
#include "platform/test_home.h"
#include "settings/batch_handshake.h"

namespace quillon::panel {
namespace {

using namespace std::chrono_literals;
using namespace ui::gtk_testing;
using namespace test_support;

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new display_server);

// How many of the pixels are within `tolerance` of `rgb` in each channel.
size_t near(const std::vector<std::uint32_t>& pixels, std::uint32_t rgb, int tolerance)
{
    return size_t(std::count_if(pixels.begin(), pixels.end(), [&](std::uint32_t p) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }));
}

class PanelOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display_server::face) GTEST_SKIP() << "no display for GTK: " << display_server::why;
        ui::reset_model();
        ui::set_face(display_server::face.get());
        docs_ = output_folder_of_test();
        home_.environment().set("QUILLON_DRIVE_D", docs_.c_str());
        home_.environment().set("QUILLON_PRINT_PROGRAM", QUILLON_FAKE_PRINT_PROGRAM);
        // This process is the panel's, as quillonpanel marks itself before any thread runs.
        home_.environment().set(BATCH_SHEET_VARIABLE, "1");
        form_ = std::make_unique<TmainDlg>();
        form_->worker().set_wait({20ms, 5s});
        ASSERT_NE(form_->create(), nullptr);
        form_->FormShow();
        window_ = display_server::face->widget_of(form_->hwnd());
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        if (!display_server::face) return;
        form_.reset();
        ui::set_face(nullptr);
        ui::reset_model();
        display_server::face->flush();
        EXPECT_EQ(g_gtk_complaints, std::vector<std::string>{}) << "GTK complained";
        g_gtk_complaints.clear();
    }

    // The screen point in the middle of a control.
    POINT middle(int id) { return middle_of(widget(form_->hwnd(), id)); }

    scoped_test_home home_;
    std::string docs_;
    std::unique_ptr<TmainDlg> form_;
    GtkWidget* window_ = nullptr;
};

TEST_F(PanelOnScreen, TheWindowShowsAtItsSizeInItsColoursAndTheLabelsFollowThePointer)
{
    if (find_program("xdotool").empty()) GTEST_SKIP() << "needs xdotool to move the pointer";
    script s;
    s.wait("the panel", [this] { return gtk_widget_get_mapped(window_); })
        .act([this] {
            EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window_)));
            GdkWindow* gw = gtk_widget_get_window(window_);
            EXPECT_EQ(gdk_window_get_width(gw), MAIN_WIDTH);
            EXPECT_EQ(gdk_window_get_height(gw), MAIN_HEIGHT);
            int x = 0, y = 0;
            gdk_window_get_root_origin(gw, &x, &y);
            EXPECT_EQ(x, (1280 - MAIN_WIDTH) / 2) << "centred on the screen";
            EXPECT_EQ(y, (1024 - MAIN_HEIGHT) / 2);
            std::vector<std::uint32_t> pixels = capture(window_, "panel/screen/main_window.png");
            ASSERT_EQ(pixels.size(), size_t(MAIN_WIDTH) * MAIN_HEIGHT);
            EXPECT_GT(near(pixels, 0x4B4B4B, 3), pixels.size() / 2) << "the window's grey";
            EXPECT_GT(near(pixels, 0xFFFFFF, 0), 100u) << "white captions";
            EXPECT_GT(near(pixels, 0xC0C0C0, 8), 50u) << "silver descriptions";
            EXPECT_GT(near(pixels, 0x2E7D32, 12), 500u) << "the Convert button's picture";
            EXPECT_EQ(near(pixels, 0xFF0000, 30), 0u) << "nothing red before the pointer comes";
        })
        .act([this] {
            POINT p = middle(ID_LABEL2);
            xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
        })
        .wait("the hand", [this] { return gdk_window_get_cursor(gtk_widget_get_window(window_)) != nullptr; })
        .act([this] {
            std::vector<std::uint32_t> pixels = capture(window_, "panel/screen/main_window_hover.png");
            EXPECT_GT(near(pixels, 0xFF0000, 30), 30u) << "Setting turns red under the pointer";
        })
        .act([this] {
            POINT p = middle(ID_CLOSE_BT);
            xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
        })
        .wait("the loop to end", [] { return false; });
    s.start();
    EXPECT_EQ(ui::run_message_loop(), 0);
    EXPECT_FALSE(s.timed_out());
    EXPECT_FALSE(IsWindow(form_->hwnd()));
}

TEST_F(PanelOnScreen, FilesDroppedOnTheWindowArePrintedToPdf)
{
    std::filesystem::create_directories(docs_ + "/docs");
    for (const char* name : {"first.txt", "second.txt"}) std::ofstream(docs_ + "/docs/" + name) << "Dropped " << name << "\n";
    std::vector<std::string> uris{"file://" + docs_ + "/docs/first.txt", "file://" + docs_ + "/docs/second.txt"};
    script s;
    s.wait("the panel", [this] { return gtk_widget_get_mapped(window_); })
        .act([this, uris] { drop_uris(window_, uris, 200, 200); })
        .wait("the batch", [this] { return form_->worker().results().size() == 2 && !form_->Converting(); })
        .act([this] { ui::input::close(form_->hwnd()); })
        .wait("the loop to end", [] { return false; });
    s.start();
    EXPECT_EQ(ui::run_message_loop(), 0);
    EXPECT_FALSE(s.timed_out());
    form_->worker().wait();
    EXPECT_EQ(form_->PendingJobs(), (std::vector<batch_job>{{"D:\\docs\\first.pdf", "D:\\docs\\first.txt"},
                                                           {"D:\\docs\\second.pdf", "D:\\docs\\second.txt"}}));
    for (const char* pdf : {"/docs/first.pdf", "/docs/second.pdf"}) expect_valid_pdf(docs_ + pdf, 1);
    EXPECT_NE(pdf_text(docs_ + "/docs/second.pdf").find("Dropped second.txt"), std::string::npos);
    EXPECT_EQ(stored("Batch_flag"), 0);
}

// The picture buttons in their visual order, with the names a screen reader reads for them.
struct named_button {
    int id;
    const char* name;
};
constexpr named_button BUTTONS[] = {
    {ID_CONVERT_BT, "Convert"}, {ID_SETTING_BT, "Setting"}, {ID_SUPPORT_BT, "Support"},
    {ID_ABOUT_BT, "About"},     {ID_HELP_BT, "Help"},
};

// The panel used by keyboard alone, in a session that keeps recent files: the focus starts on
// Convert, Tab and Shift+Tab walk the buttons in their visual order, each read by its name as a
// button; Space on About shows its box; Return on Convert opens the open dialog in the current
// folder, where a name typed after Ctrl+L is the document converted, and a name that is no file is
// said so.
TEST_F(PanelOnScreen, TheKeyboardAloneConvertsATypedName)
{
    if (find_program("xdotool").empty()) GTEST_SKIP() << "needs xdotool for input through the X server";
    std::filesystem::create_directories(docs_ + "/docs");
    std::ofstream(docs_ + "/docs/gamma.txt") << "Typed gamma\n";
    const std::filesystem::path was_in = std::filesystem::current_path();
    std::filesystem::current_path(docs_ + "/docs");
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", TRUE, nullptr);
    auto button = [this](int id) { return widget(form_->hwnd(), id); };
    auto focus_on = [this, button](int id) { return [this, button, id] { return focused_in(window_) == button(id); }; };
    auto window = [this] { return window_; };
    auto location_holds = [](std::string typed) {
        return [typed] {
            GtkWidget* focus = chooser() ? focused_in(chooser()) : nullptr;
            return focus && GTK_IS_ENTRY(focus) && typed == gtk_entry_get_text(GTK_ENTRY(focus));
        };
    };
    auto in_location = [] {
        GtkWidget* focus = chooser() ? focused_in(chooser()) : nullptr;
        return focus && GTK_IS_ENTRY(focus);
    };
    // Ctrl+L for the location, then the name typed over what it holds.
    auto location = [in_location, location_holds](script& s, const std::string& name) {
        key_until(s, "Ctrl+L for the location", chooser, "ctrl+l", in_location);
        auto type = [name] {
            key_in(chooser(), "ctrl+a");
            type_in(chooser(), name);
        };
        s.act(type).wait(name + " typed", retry_until(type, location_holds(name)));
    };
    script s;
    s.wait("the panel with the focus on Convert", [this, button] {
        return gtk_widget_get_mapped(window_) && focused_in(window_) == button(ID_CONVERT_BT);
    }).act([button] {
        for (const named_button& b : BUTTONS) {
            EXPECT_EQ(accessible_name(button(b.id)), b.name);
            EXPECT_EQ(accessible_role(button(b.id)), ATK_ROLE_PUSH_BUTTON) << b.name;
        }
    });
    for (size_t i = 1; i < std::size(BUTTONS); ++i)
        key_until(s, std::string("Tab to ") + BUTTONS[i].name, window, "Tab", focus_on(BUTTONS[i].id));
    for (size_t i = std::size(BUTTONS) - 1; i-- > 0;)
        key_until(s, std::string("Shift+Tab to ") + BUTTONS[i].name, window, "shift+Tab", focus_on(BUTTONS[i].id));
    // Space clicks the button that has the focus: About shows its box, which Escape closes.
    auto about_box = [] {
        const ui::window_state* w = ui::window_of(ui::active_modal());
        return w && w->id == ABOUT_DIALOG_ID ? display_server::face->widget_of(ui::active_modal()) : nullptr;
    };
    for (int id : {ID_SETTING_BT, ID_SUPPORT_BT, ID_ABOUT_BT})
        key_until(s, "Tab on to About", window, "Tab", focus_on(id));
    key_until(s, "Space to show the about box", window, "space", [about_box] {
        return about_box() && gtk_widget_get_mapped(about_box());
    });
    key_until(s, "Escape to close the about box", about_box, "Escape", [about_box] { return about_box() == nullptr; });
    for (int id : {ID_SUPPORT_BT, ID_SETTING_BT, ID_CONVERT_BT})
        key_until(s, "Shift+Tab back to Convert", window, "shift+Tab", focus_on(id));
    key_until(s, "Return to open the open dialog", window, "Return", [] { return chooser() != nullptr; });
    location(s, "missing.txt");
    key_until(s, "Return to take the missing name", chooser, "Return", [] { return !message_text().empty(); })
        .act([this] {
            EXPECT_EQ(message_text(), docs_ + "/docs/missing.txt\nFile not found.\nCheck the file name and try again.");
        });
    key_until(s, "Return to close the message", chooser, "Return", [] { return chooser() && message_text().empty(); });
    location(s, "gamma.txt");
    key_until(s, "Return to take the name", chooser, "Return", no_common_dialog)
        .wait("the batch", [this] { return form_->worker().results().size() == 1 && !form_->Converting(); })
        .act([this] { ui::input::close(form_->hwnd()); })
        .wait("the loop to end", [] { return false; });
    s.start();
    EXPECT_EQ(ui::run_message_loop(), 0);
    EXPECT_FALSE(s.timed_out());
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    std::filesystem::current_path(was_in);
    form_->worker().wait();
    EXPECT_EQ(form_->PendingJobs(), (std::vector<batch_job>{{"D:\\docs\\gamma.pdf", "D:\\docs\\gamma.txt"}}));
    expect_valid_pdf(docs_ + "/docs/gamma.pdf", 1);
    EXPECT_NE(pdf_text(docs_ + "/docs/gamma.pdf").find("Typed gamma"), std::string::npos);
}

// The property sheet open now, or null.
HWND open_sheet()
{
    for (HWND top : ui::top_level_windows())
        if (const ui::window_state* w = ui::window_of(top); w && w->type == ui::window_class::property_sheet) return top;
    return nullptr;
}

// Setting opens the printer's pages over the panel, with the batch Output page: its folder browser,
// opened by a click, takes clicks and keys and closes with OK, Cancel and Escape; OK on the sheet
// stores the folder, and no flag that would send prints to a batch is raised meanwhile.
TEST_F(PanelOnScreen, SettingsFolderBrowserTakesClicksAndKeys)
{
    if (find_program("xdotool").empty()) GTEST_SKIP() << "needs xdotool for input through the X server";
    std::filesystem::create_directories(drive_root('C') + "/batch/pdf");
    store("Batch_SaveMode", 3);
    store_text("Batch_path", "C:\\batch");
    auto page = [] {
        auto pages = ui::sheet_pages(open_sheet());
        return pages.size() > 1 ? pages[1].window : nullptr;
    };
    auto browse = [page] { return widget(page(), 1035); };
    auto sheet_window = [] { return display_server::face->widget_of(open_sheet()); };
    std::string pick = drive_root('C') + "/batch/pdf";
    int flag_in_sheet = -1;
    script s;
    s.wait("the panel", [this] { return gtk_widget_get_mapped(window_); });
    click_until(s, "the sheet", [this] { return widget(form_->hwnd(), ID_SETTING_BT); },
                [sheet_window] { return open_sheet() && sheet_window() && gtk_widget_get_mapped(sheet_window()); })
        .act([&flag_in_sheet] {
            flag_in_sheet = stored("Batch_flag");
            gtk_notebook_set_current_page(GTK_NOTEBOOK(display_server::face->notebook_of(open_sheet())), 1);
        })
        .wait("the batch Output page", [browse] { return browse() && gtk_widget_get_mapped(browse()); });
    for (close_by how : {close_by::escape, close_by::cancel, close_by::ok})
        common_dialog_round(s, browse, sheet_window, how, pick, ui::FOLDER_BROWSER_OK);
    s.act([sheet_window] { screenshot(sheet_window(), "panel/screen/setting_batch_output.png"); });
    click_until(s, "OK to close the sheet", [] { return widget(open_sheet(), IDOK); }, [] { return open_sheet() == nullptr; })
        .act([this] { ui::input::close(form_->hwnd()); })
        .wait("the loop to end", [] { return false; });
    s.start();
    EXPECT_EQ(ui::run_message_loop(), 0);
    EXPECT_FALSE(s.timed_out());
    EXPECT_NE(flag_in_sheet, 1);
    EXPECT_EQ(stored_text("Batch_path"), "C:\\batch\\pdf");
    EXPECT_NE(stored("Batch_flag"), 1);
}

// "--help" prints the usage and opens no window, display or not; an unknown argument is refused.
TEST(PanelProgram, HelpPrintsTheUsageInsteadOfOpeningTheWindow)
{
    scoped_test_home home;
    // Without a display a program that tried to open its window would say so and stop.
    home.environment().set("DISPLAY", nullptr);
    home.environment().set("WAYLAND_DISPLAY", nullptr);
    std::string said;
    if (FILE* out = popen((std::string(QUILLON_PANEL_PROGRAM) + " --help 2>&1").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, out)) said += buffer;
        EXPECT_EQ(pclose(out), 0) << said;
    }
    EXPECT_EQ(said.rfind("usage: quillonpanel [--help]\n", 0), 0u) << said;
    EXPECT_EQ(said.find("cannot show"), std::string::npos) << said;
    EXPECT_EQ(ui::top_level_windows(), std::vector<HWND>{});
    EXPECT_EQ(launch_program({QUILLON_PANEL_PROGRAM, "--bogus"}, "", true), 2);
}

}  // namespace
}  // namespace quillon::panel
