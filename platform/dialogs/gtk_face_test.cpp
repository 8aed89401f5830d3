// The GTK face on a display server of its own (Xvfb): the demo sheet and dialog are worked
// through their GTK widgets, as a user would work them, and their procedures must see exactly
// what they see when the headless face drives the same steps.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "demo_pages.h"
#include "dialog_testing.h"
#include "drive_map.h"
#include "gtk_face.h"
#include "pdf_check.h"
#include "process_launch.h"
#include "test_home.h"
#include "win_commdlg.h"
#include "win_gdi.h"
#include "xvfb_testing.h"

// GTK and its libraries keep caches for the life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return quillon::ui::GTK_LEAK_SUPPRESSIONS; }

using namespace quillon::ui;
namespace demo = quillon::ui::demo;

namespace {

// ---------------------------------------------------------------- the display

// GTK's warnings and criticals: each one is a misuse of GTK, a test failure.
std::vector<std::string> g_gtk_complaints;

GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
        for (gsize i = 0; i < count; ++i)
            if (std::strcmp(fields[i].key, "MESSAGE") == 0)
                g_gtk_complaints.push_back(static_cast<const char*>(fields[i].value));
    return g_log_writer_default(level, fields, count, data);
}

// An Xvfb server started for this test program, with the GTK face open on it.
class display_server : public ::testing::Environment {
public:
    void SetUp() override {
        // Whatever goes wrong with the display, the program ends instead of hanging the run.
        alarm(120);
        if (!xvfb_.start(why))
            return;
        g_log_set_writer_func(log_writer, nullptr, nullptr);
        face = gtk_face::open(&why);
        if (face)
            g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    }

    void TearDown() override {
        face.reset();
        xvfb_.stop();
    }

    static std::unique_ptr<gtk_face> face;
    static std::string why;

private:
    xvfb_display xvfb_;
};

std::unique_ptr<gtk_face> display_server::face;
std::string display_server::why;
const auto* const g_display = ::testing::AddGlobalTestEnvironment(new display_server);

// ---------------------------------------------------------------- scripts

// Steps a test takes while a modal window runs, each from the main loop: an action is done
// before the next step; an opening action (one that opens a window and waits in it) lets the
// next steps run meanwhile, to answer that window; a wait holds the script until its condition
// is true. A wait that times out fails the test and cancels what is open, so that nothing hangs.
class script {
public:
    script& act(std::function<void()> action) {
        steps_.push_back({std::move(action), nullptr, "", false});
        return *this;
    }
    script& open(std::function<void()> action) {
        steps_.push_back({std::move(action), nullptr, "", true});
        return *this;
    }
    script& wait(std::string what, std::function<bool()> done) {
        steps_.push_back({nullptr, std::move(done), std::move(what), false});
        return *this;
    }
    void start() { source_ = g_timeout_add(5, tick, this); }
    bool finished() const { return next_ == steps_.size() && !busy_; }
    bool timed_out() const { return timed_out_; }
    ~script() {
        if (source_)
            g_source_remove(source_);
    }

private:
    struct step {
        std::function<void()> action;
        std::function<bool()> done;
        std::string what;
        bool opens;  // the action may wait in a window the next steps answer
    };
    struct running {
        script* s;
        std::function<void()> action;
        bool opens;
    };

    static gboolean tick(gpointer data) {
        auto* s = static_cast<script*>(data);
        if (s->busy_)
            return G_SOURCE_CONTINUE;
        while (s->next_ < s->steps_.size()) {
            step& st = s->steps_[s->next_];
            if (st.action) {
                s->busy_ = !st.opens;
                g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer r) -> gboolean {
                    auto* run = static_cast<running*>(r);
                    run->action();
                    if (!run->opens)
                        run->s->busy_ = false;
                    return G_SOURCE_REMOVE;
                }, new running{s, st.action, st.opens}, [](gpointer r) { delete static_cast<running*>(r); });
                ++s->next_;
                s->since_ = std::chrono::steady_clock::now();
                return G_SOURCE_CONTINUE;  // let the action run first
            }
            if (!st.done()) {
                if (std::chrono::steady_clock::now() - s->since_ > std::chrono::seconds(10)) {
                    ADD_FAILURE() << "timed out waiting for " << st.what;
                    s->timed_out_ = true;
                    s->give_up();
                    s->source_ = 0;
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            }
            ++s->next_;
            s->since_ = std::chrono::steady_clock::now();
        }
        s->source_ = 0;
        return G_SOURCE_REMOVE;
    }

    void give_up() {
        if (GtkWidget* open = display_server::face->open_common_dialog())
            gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
        HWND modal = active_modal();
        if (const window_state* w = window_of(modal)) {
            if (w->type == window_class::property_sheet)
                input::press_sheet_button(modal, IDCANCEL);
            else if (w->type == window_class::dialog)
                EndDialog(modal, IDCANCEL);
            else
                input::browser_end(modal, false);
        }
    }

    std::vector<step> steps_;
    size_t next_ = 0;
    bool busy_ = false;  // an action runs and holds the script
    bool timed_out_ = false;
    guint source_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

GtkWidget* widget(HWND dialog, int id) { return display_server::face->widget_of(GetDlgItem(dialog, id)); }

HWND page(int index) {
    HWND sheet = active_modal();
    auto pages = sheet_pages(sheet);
    return index < int(pages.size()) ? pages[size_t(index)].window : nullptr;
}

std::string text(HWND dialog, int id) {
    const window_state* w = window_of(GetDlgItem(dialog, id));
    return w ? w->text : std::string();
}

// The common dialog of a kind open now, or null.
template <typename Check>
GtkWidget* open_dialog(Check is_kind) {
    GtkWidget* open = display_server::face->open_common_dialog();
    return open && is_kind(open) && gtk_widget_get_mapped(open) ? open : nullptr;
}

void press_response(GtkWidget* dialog, int response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

// Lets GTK draw what is pending, then keeps the window's pixels; the number of colours in it.
size_t screenshot(GtkWidget* window, const std::string& name) {
    for (int i = 0; i < 10; ++i) {
        display_server::face->flush();
        g_usleep(10000);
    }
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
    if (!pixels)
        return 0;
    std::string path = quillon::test_output_path("gtk/" + name);
    gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
    std::set<std::uint32_t> seen;
    int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
    const guchar* data = gdk_pixbuf_read_pixels(pixels);
    for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x) {
            const guchar* p = data + y * stride + x * channels;
            seen.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    g_object_unref(pixels);
    return seen.size();
}

// xdotool with arguments, waited for; false when it is missing or fails.
bool xdotool(const std::vector<std::string>& args) {
    std::string program = quillon::find_program("xdotool");
    if (program.empty())
        return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return quillon::launch_program(argv, "", true) == 0;
}

// The screen point in the middle of a widget.
POINT middle_of(GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
    if (!gtk_widget_get_has_window(w)) {
        x += a.x;
        y += a.y;
    }
    return POINT{x + a.width / 2, y + a.height / 2};
}

// A real pointer click (through the X server) in the middle of a widget; false without xdotool.
bool click_with_pointer(GtkWidget* w) {
    if (quillon::find_program("xdotool").empty() || !gtk_widget_get_window(w))
        return false;
    POINT p = middle_of(w);
    return xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

class GtkFace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_server::face)
            GTEST_SKIP() << "no display for GTK: " << display_server::why;
        reset_model();
        set_face(display_server::face.get());
        drive_c = quillon::drive_root('C');
        std::filesystem::create_directories(drive_c + "/out");
    }
    void TearDown() override {
        set_face(nullptr);
        reset_model();
        display_server::face->flush();
        EXPECT_EQ(g_gtk_complaints, std::vector<std::string>{}) << "GTK complained";
        g_gtk_complaints.clear();
    }
    quillon::scoped_test_home home;
    std::string drive_c;
};

// ---------------------------------------------------------------- tests

TEST(GtkFaceChoice, WithoutADisplayThereIsNoFaceAndAReason) {
    quillon::scoped_environment env;
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    face* before = current_face();
    std::string why;
    EXPECT_FALSE(install_default_face(&why));
    EXPECT_NE(why.find("no display"), std::string::npos) << why;
    EXPECT_EQ(current_face(), before);
    EXPECT_EQ(gtk_face::open(&why), nullptr);
}

TEST(GtkFaceChoice, DroppedUrisBecomeWindowsPaths) {
    quillon::scoped_test_home home;
    std::string c = quillon::drive_root('C');
    EXPECT_EQ(dropped_paths({"file://" + c + "/in/a%20b.txt", "http://example.org/x.txt", "file:///etc/hosts"}),
              (std::vector<std::string>{"C:\\in\\a b.txt", "/etc/hosts"}));
}

// The demo sheet worked through its widgets: two pages, a message box, a save dialog, every
// kind of control, Apply, and OK clicked with the pointer. The same steps through the headless
// face give the procedures the same messages and the pages the same values.
TEST_F(GtkFace, PropertySheetInRealWindowsSeesWhatTheHeadlessFaceSees) {
    // Headless first.
    std::vector<std::string> headless_log;
    demo::values headless_values;
    INT_PTR headless_result = 0;
    {
        set_face(nullptr);
        headless_dialogs dialogs;
        demo::prepare();
        dialogs.face.on_message_box("", IDYES);
        dialogs.face.on_save_file("C:\\out\\report.pdf");
        dialogs.face.on_sheet([](sheet_driver& s) {
            dialog_driver general = s.page();
            general.click(demo::kAutoSave);
            general.type(demo::kPath, "C:\\out\\a");
            general.click(demo::kView);
            general.click(demo::kQuestion);
            general.click(demo::kBrowse);
            ASSERT_TRUE(s.select_page(1));
            dialog_driver more = s.page();
            more.select(demo::kPaper, 1);
            more.select(demo::kItems, 2);
            more.drag(demo::kSize, {30});
            for (int i = 0; i < 3; ++i)
                more.spin(demo::kCopiesSpin, 1);
            more.type(demo::kCopies, "12a");
            more.type(demo::kPassword, "secret");
            more.type(demo::kNote, "one\r\ntwo");
            s.apply();
            s.ok();
        });
        headless_result = demo::show_sheet();
        headless_log = demo::log();
        headless_values = demo::applied();
    }
    ASSERT_EQ(headless_result, 1);
    set_face(display_server::face.get());

    // The same through GTK's widgets.
    demo::prepare();
    std::string folder = drive_c + "/out";
    size_t colours[2] = {0, 0};
    script s;
    s.wait("the sheet", [] { return page(0) && gtk_widget_get_mapped(display_server::face->widget_of(active_modal())); })
        .act([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kAutoSave))); })
        .act([] {
            // The radios show the model's group: one checked, the other cleared.
            EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(page(0), demo::kAutoSave))));
            EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(page(0), demo::kAsk))));
        })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(page(0), demo::kPath)), "C:\\out\\a"); })
        .act([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kView))); })
        .open([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kQuestion))); })
        .wait("the message box", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }); })
        .act([] {
            GtkWidget* box = display_server::face->open_common_dialog();
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Question");
            EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), IDOK), nullptr);
            press_response(box, IDYES);
        })
        .wait("the answer", [] { return text(page(0), demo::kAnswer) == "Yes"; })
        .open([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kBrowse))); })
        .wait("the save dialog", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }); })
        .act([folder] {
            GtkWidget* chooser = display_server::face->open_common_dialog();
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "report.pdf");
            press_response(chooser, GTK_RESPONSE_ACCEPT);
        })
        .wait("the chosen file", [] { return text(page(0), demo::kPath) == "C:\\out\\report.pdf"; })
        .act([&colours] { colours[0] = screenshot(display_server::face->widget_of(active_modal()), "sheet_general.png"); })
        .act([] { gtk_notebook_set_current_page(GTK_NOTEBOOK(display_server::face->notebook_of(active_modal())), 1); })
        .wait("the second page", [] { return sheet_current_page(active_modal()) == 1 && page(1); })
        .act([] { gtk_combo_box_set_active(GTK_COMBO_BOX(widget(page(1), demo::kPaper)), 1); })
        .act([] {
            GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
            gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget(page(1), demo::kItems))), path);
            gtk_tree_path_free(path);
        })
        .act([] { gtk_range_set_value(GTK_RANGE(widget(page(1), demo::kSize)), 30); })
        .act([] {
            for (int i = 0; i < 3; ++i)
                gtk_spin_button_spin(GTK_SPIN_BUTTON(widget(page(1), demo::kCopies)), GTK_SPIN_STEP_FORWARD, 1);
        })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(page(1), demo::kCopies)), "12a"); })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(page(1), demo::kPassword)), "secret"); })
        .act([] {
            GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget(page(1), demo::kNote)));
            gtk_text_buffer_set_text(b, "one\ntwo", -1);
        })
        .wait("the copies shown as the model has them",
              [] { return std::string(gtk_entry_get_text(GTK_ENTRY(widget(page(1), demo::kCopies)))) == "12"; })
        .act([&colours] { colours[1] = screenshot(display_server::face->widget_of(active_modal()), "sheet_more.png"); })
        .act([] { gtk_button_clicked(GTK_BUTTON(widget(active_modal(), ID_APPLY_NOW))); })
        .wait("Apply done", [] { return !sheet_apply_enabled(active_modal()); })
        .act([] {
            GtkWidget* ok = widget(active_modal(), IDOK);
            if (!click_with_pointer(ok))
                gtk_button_clicked(GTK_BUTTON(ok));
        })
        .wait("the sheet to end", [] { return false; });  // ends the run, or times out
    s.start();
    INT_PTR result = demo::show_sheet();
    EXPECT_FALSE(s.timed_out());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(demo::log(), headless_log);
    EXPECT_EQ(demo::applied(), headless_values);
    EXPECT_EQ(demo::applied().path, "C:\\out\\report.pdf");
    EXPECT_EQ(demo::applied().copies, "12");
    EXPECT_EQ(demo::applied().note, "one\r\ntwo");
    EXPECT_EQ(demo::applied().answer, "Yes");
    // Both pages were drawn with more than a plain background.
    EXPECT_GT(colours[0], 8u);
    EXPECT_GT(colours[1], 8u);
}

// A template that gives no places is laid out in its listed order, each group box holding the
// controls that follow it.
TEST_F(GtkFace, ControlsWithoutPlacesFollowTheirListedOrderInsideTheirGroups) {
    static const resource_table table{{{510, "Unplaced", 160, 120, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
        {20, control_kind::static_text, "Before", 0, 0, 0, 0},
        {21, control_kind::group_box, "Output mode", 0, 0, 0, 0},
        {22, control_kind::radio_button, "&Ask", 0, 0, 0, 0, WS_GROUP},
        {23, control_kind::radio_button, "A&uto save", 0, 0, 0, 0},
        {24, control_kind::group_box, "After output", 0, 0, 0, 0},
        {25, control_kind::check_box, "&View file", 0, 0, 0, 0},
    }}}, {}, {}};
    HINSTANCE module = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x7900));
    register_resources(module, &table);
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(510), nullptr,
                                     [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    display_server::face->flush();
    auto frame_of = [dialog](int id) { return gtk_widget_get_ancestor(widget(dialog, id), GTK_TYPE_FRAME); };
    EXPECT_EQ(frame_of(20), nullptr);
    EXPECT_EQ(frame_of(22), widget(dialog, 21));
    EXPECT_EQ(frame_of(23), widget(dialog, 21));
    EXPECT_EQ(frame_of(25), widget(dialog, 24));
    auto top = [dialog](int id) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget(dialog, id), display_server::face->widget_of(dialog), 0, 0, &x, &y);
        return y;
    };
    EXPECT_LT(top(20), top(22));
    EXPECT_LT(top(22), top(23));
    EXPECT_LT(top(23), top(25));
    DestroyWindow(dialog);
    EXPECT_EQ(display_server::face->widget_of(dialog), nullptr);
}

// A borderless main window laid out in pixels, as the control panel's: a picture behind
// everything, the colours its procedure answers, a label that turns red and shows the hand while
// the pointer is over it, clicks, a move by dragging, dropped files, and its message loop.
struct panel_state {
    HBRUSH back = nullptr;
    HBITMAP picture = nullptr;
    HFONT font = nullptr;
    bool hovered = false;
    std::vector<std::string> log;
};
panel_state g_panel;
constexpr int kPicture = 10, kConvert = 11, kClose = 12;

INT_PTR panel_proc(HWND d, UINT m, WPARAM w, LPARAM l) {
    panel_state& p = g_panel;
    switch (m) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(d, kPicture, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(p.picture));
        SendDlgItemMessageA(d, kConvert, WM_SETFONT, WPARAM(p.font), TRUE);
        DragAcceptFiles(d, TRUE);
        return TRUE;
    case WM_CTLCOLORDLG:
        return INT_PTR(p.back);
    case WM_CTLCOLORSTATIC:
        SetTextColor(HDC(w), HWND(l) == GetDlgItem(d, kConvert) && p.hovered ? RGB(255, 0, 0) : RGB(255, 255, 255));
        SetBkMode(HDC(w), TRANSPARENT);
        return INT_PTR(GetStockObject(NULL_BRUSH));
    case WM_SETCURSOR: {
        bool over = HWND(w) == GetDlgItem(d, kConvert);
        if (over != p.hovered) {
            p.hovered = over;
            InvalidateRect(GetDlgItem(d, kConvert), nullptr, FALSE);
        }
        if (!over)
            return FALSE;
        SetCursor(LoadCursorA(nullptr, IDC_HAND));
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        SendMessageA(d, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == kConvert)
            p.log.push_back("convert");
        if (LOWORD(w) == kClose)
            SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(w);
        for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
            char name[260];
            DragQueryFileA(drop, i, name, sizeof name);
            p.log.push_back(name);
        }
        DragFinish(drop);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(d);
        PostQuitMessage(5);
        return TRUE;
    }
    return FALSE;
}

bool has_color(GtkWidget* window, const std::string& name, std::uint32_t rgb, size_t* count = nullptr) {
    screenshot(window, name);
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
    size_t found = 0;
    int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
    const guchar* data = gdk_pixbuf_read_pixels(pixels);
    for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x) {
            const guchar* p = data + y * stride + x * channels;
            found += (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]) == rgb;
        }
    g_object_unref(pixels);
    if (count)
        *count = found;
    return found > 0;
}

TEST_F(GtkFace, MainWindowInPixelsWithColoursPointerMovesAndItsLoop) {
    if (quillon::find_program("xdotool").empty())
        GTEST_SKIP() << "needs xdotool to move the pointer";
    static const resource_table table{{{500, "Panel", 200, 150, "MS Sans Serif", 8, WS_POPUP, {
        {kPicture, control_kind::static_picture, "", 0, 0, 200, 150, SS_BITMAP},
        {kConvert, control_kind::static_text, "Convert", 20, 20, 100, 24, SS_NOTIFY, "Convert documents"},
        {kClose, control_kind::static_text, "Close", 20, 110, 60, 20, SS_NOTIFY},
    }, template_units::pixels}}, {}, {}};
    HINSTANCE module = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x7800));
    register_resources(module, &table);
    g_panel = panel_state{};
    g_panel.back = CreateSolidBrush(RGB(0x4B, 0x4B, 0x4B));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, -150, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    g_panel.picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(g_panel.picture, nullptr);
    for (int i = 0; i < 200 * 150; ++i)  // dark grey with a blue band at the bottom
        static_cast<std::uint32_t*>(bits)[i] = i / 200 < 140 ? 0x4B4B4B : 0x2060C0;
    LOGFONTA lf{};
    lf.lfHeight = -16;
    lf.lfWeight = 700;
    std::strcpy(lf.lfFaceName, "Liberation Sans");
    g_panel.font = CreateFontIndirectA(&lf);

    HWND panel = CreateDialogParamA(module, MAKEINTRESOURCEA(500), nullptr, panel_proc, 0);
    ASSERT_NE(panel, nullptr);
    MoveWindow(panel, 100, 100, 200, 150, FALSE);
    ShowWindow(panel, SW_SHOW);
    GtkWidget* window = display_server::face->widget_of(panel);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
    GtkWidget* convert = widget(panel, kConvert);
    int start_x = 0, start_y = 0;
    std::string dropped = drive_c + "/in/a.txt";
    script s;
    s.wait("the panel", [window] { return gtk_widget_get_mapped(window); })
        .act([window] {
            EXPECT_TRUE(has_color(window, "panel.png", 0x4B4B4B));  // the picture
            EXPECT_TRUE(has_color(window, "panel.png", 0x2060C0));
            EXPECT_TRUE(has_color(window, "panel.png", 0xFFFFFF));  // white text
            EXPECT_FALSE(has_color(window, "panel.png", 0xFF0000));
        })
        .act([convert] {
            POINT p = middle_of(convert);
            xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
        })
        .wait("the pointer over the label", [] { return g_panel.hovered; })
        .wait("the hand", [window] { return gdk_window_get_cursor(gtk_widget_get_window(window)) != nullptr; })
        .act([window] {
            size_t red = 0;
            EXPECT_TRUE(has_color(window, "panel_hover.png", 0xFF0000, &red)) << "the label turns red";
            EXPECT_GT(red, 20u);
        })
        .act([] { xdotool({"click", "1"}); })
        .wait("the click on the label", [] { return !g_panel.log.empty() && g_panel.log.back() == "convert"; })
        .act([window, &start_x, &start_y] {
            gdk_window_get_root_origin(gtk_widget_get_window(window), &start_x, &start_y);
            xdotool({"mousemove", "--sync", std::to_string(start_x + 150), std::to_string(start_y + 80), "mousedown", "1"});
        })
        .wait("the move to start", [window] {
            GdkDisplay* display = gtk_widget_get_display(window);
            return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
        })
        .act([&start_x, &start_y] {
            xdotool({"mousemove", "--sync", std::to_string(start_x + 190), std::to_string(start_y + 110)});
            xdotool({"mouseup", "1"});
        })
        .wait("the window moved with the pointer", [window, &start_x, &start_y] {
            int x = 0, y = 0;
            gdk_window_get_root_origin(gtk_widget_get_window(window), &x, &y);
            return x == start_x + 40 && y == start_y + 30;
        })
        .act([window, dropped] {
            // Files dropped on the window, as a drag from a file manager hands them over.
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            GtkTargetList* list = gtk_target_list_new(nullptr, 0);
            gtk_target_list_add_uri_targets(list, 0);
            int n = 0;
            GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
            static std::string uri;
            uri = "file://" + dropped;
            gtk_clipboard_set_with_data(
                clipboard, targets, guint(n),
                [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
                    gchar* uris[] = {uri.data(), nullptr};
                    gtk_selection_data_set_uris(data, uris);
                },
                nullptr, nullptr);
            gtk_target_table_free(targets, n);
            gtk_target_list_unref(list);
            GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern("text/uri-list", FALSE));
            ASSERT_NE(data, nullptr);
            g_signal_emit_by_name(window, "drag-data-received", static_cast<GdkDragContext*>(nullptr), 30, 60, data, 0u, 0u);
            gtk_selection_data_free(data);
        })
        .wait("the dropped file", [] { return g_panel.log.back() == "C:\\in\\a.txt"; })
        .act([panel] {
            POINT p = middle_of(widget(panel, kClose));
            xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
        })
        .wait("the loop to end", [] { return false; });
    s.start();
    EXPECT_EQ(run_message_loop(), 5);
    EXPECT_FALSE(s.timed_out());
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(g_panel.log, (std::vector<std::string>{"convert", "C:\\in\\a.txt"}));
    DeleteObject(g_panel.back);
    DeleteObject(g_panel.picture);
    DeleteObject(g_panel.font);
}

// A modal dialog ends with Enter pressed on its window, and a message box closed with its close
// box gives Cancel where it has one.
TEST_F(GtkFace, ModalDialogTakesTypingAndEnter) {
    std::vector<std::string> headless_log;
    {
        set_face(nullptr);
        headless_dialogs dialogs;
        demo::prepare();
        dialogs.face.on_dialog(demo::kNameDialog, [](dialog_driver& d) {
            d.type(demo::kName, "Ada");
            d.enter();
        });
        EXPECT_EQ(demo::show_name_dialog(), IDOK);
        headless_log = demo::log();
    }
    set_face(display_server::face.get());
    demo::prepare();
    script s;
    s.wait("the dialog", [] { return active_modal() && gtk_widget_get_mapped(display_server::face->widget_of(active_modal())); })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(active_modal(), demo::kName)), "Ada"); })
        .act([] {
            GtkWidget* window = display_server::face->widget_of(active_modal());
            GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
            key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
            key->key.keyval = GDK_KEY_Return;
            key->key.time = GDK_CURRENT_TIME;
            gtk_widget_event(window, key);
            gdk_event_free(key);
        });
    s.start();
    EXPECT_EQ(demo::show_name_dialog(), IDOK);
    EXPECT_TRUE(s.finished());
    EXPECT_EQ(demo::log(), headless_log);
    EXPECT_EQ(demo::applied().name, "Ada");

    script close_box;
    close_box.wait("the message box", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }); })
        .act([] { gtk_dialog_response(GTK_DIALOG(display_server::face->open_common_dialog()), GTK_RESPONSE_DELETE_EVENT); });
    close_box.start();
    EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Warning", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    EXPECT_TRUE(close_box.finished());
}

// The folder browser is GTK's folder chooser over the model's browser: the callback's initial
// selection shows, the user's choice comes back in Windows form.
TEST_F(GtkFace, FolderBrowserAndColourChooser) {
    std::filesystem::create_directories(drive_c + "/out/pdf");
    struct seen {
        std::vector<std::string> selections;
    } record;
    BROWSEINFOA info{};
    char name[MAX_PATH] = {};
    info.pszDisplayName = name;
    info.lpszTitle = "Pick a folder";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lParam = LPARAM(&record);
    info.lpfn = [](HWND browser, UINT message, LPARAM lparam, LPARAM data) -> int {
        if (message == BFFM_INITIALIZED)
            SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, LPARAM("C:\\out"));
        if (message == BFFM_SELCHANGED) {
            char path[MAX_PATH] = {};
            SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lparam), path);
            reinterpret_cast<seen*>(data)->selections.push_back(path);
        }
        return 0;
    };
    std::string chosen = drive_c + "/out/pdf";
    script s;
    s.wait("the folder chooser", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }); })
        .act([chosen] {
            GtkWidget* chooser = display_server::face->open_common_dialog();
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str());
        })
        .wait("the selection", [] {
            browser_view v{};
            return browser_state_of(active_modal(), v) && v.selection == "C:\\out\\pdf";
        })
        .act([] { press_response(display_server::face->open_common_dialog(), GTK_RESPONSE_OK); });
    s.start();
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    EXPECT_TRUE(s.finished());
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListA(item, path));
    EXPECT_STREQ(path, "C:\\out\\pdf");
    EXPECT_STREQ(name, "pdf");
    ILFree(item);
    ASSERT_FALSE(record.selections.empty());
    EXPECT_EQ(record.selections.front(), "C:\\out");
    EXPECT_EQ(record.selections.back(), "C:\\out\\pdf");

    // Colour: the chooser starts at the caller's colour and answers the one picked.
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT;
    script colour;
    colour.wait("the colour chooser", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_COLOR_CHOOSER_DIALOG(w); }); })
        .act([] {
            GtkWidget* chooser = display_server::face->open_common_dialog();
            GdkRGBA shown;
            gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &shown);
            EXPECT_NEAR(shown.red, 10 / 255.0, 0.01);
            GdkRGBA pick{1.0, 0.5, 0.0, 1.0};
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &pick);
            press_response(chooser, GTK_RESPONSE_OK);
        });
    colour.start();
    EXPECT_TRUE(ChooseColorW(&cc));
    EXPECT_TRUE(colour.finished());
    EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
}

}  // namespace
