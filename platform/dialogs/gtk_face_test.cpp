// The GTK face on a display server of its own (Xvfb): the demo sheet and dialog are worked
// through their GTK widgets, as a user would work them, and their procedures must see exactly
// what they see when the headless face drives the same steps.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "demo_pages.h"
#include "dialog_testing.h"
#include "drive_map.h"
#include "gtk_face.h"
#include "gtk_testing.h"
#include "test_home.h"
#include "win_commdlg.h"
#include "win_gdi.h"

using namespace quillon::ui;
namespace demo = quillon::ui::demo;

namespace {

using namespace quillon::ui::gtk_testing;
// Registering the Xvfb server as a global environment when this namespace-scope constant is
// initialised makes gtest set it up once before the first test and tear it down after the last, so
// every test shares one display and one GTK face.
const auto* const g_display = ::testing::AddGlobalTestEnvironment(new display_server);

// The window of page `index` of the property sheet that is the active modal window, or null while
// the sheet has no such page; with one page created, page(1) tests 1 < 1 and gives null, which is
// how the waits tell that the second page is not built yet.
HWND page(int index) {
    HWND sheet = active_modal();
    auto pages = sheet_pages(sheet);
    return index < int(pages.size()) ? pages[size_t(index)].window : nullptr;
}

// Reads the control's text from the model's window_state, not from its GTK widget, so a wait on it
// sees what the dialog procedure sees; an unknown id gives an empty string.
std::string text(HWND dialog, int id) {
    const window_state* w = window_of(GetDlgItem(dialog, id));
    return w ? w->text : std::string();
}

// Each test starts from an empty model with the GTK face current and C:'s out folder present, or
// is skipped when the display server could not open a face.
class GtkFace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_server::face)
            GTEST_SKIP() << "no display for GTK: " << display_server::why;
        reset_model();
        set_face(display_server::face.get());
        drive_c = quillon::drive_root('C');
        // The save dialog and the folder browsers below choose inside this folder, so it must
        // exist before they open.
        std::filesystem::create_directories(drive_c + "/out");
    }
    // The face is taken off and the model emptied before the flush, so GTK handles the events of
    // the windows just destroyed and any warning they cause is counted against this test; clearing
    // the list keeps it from failing the next one.
    void TearDown() override {
        set_face(nullptr);
        reset_model();
        display_server::face->flush();
        EXPECT_EQ(g_gtk_complaints, std::vector<std::string>{}) << "GTK complained";
        g_gtk_complaints.clear();
    }
    // As a member it is built before SetUp runs, so drive_root('C') in SetUp is resolved with it
    // in place.
    quillon::scoped_test_home home;
    std::string drive_c;
};

// ---------------------------------------------------------------- tests

TEST(GtkFaceChoice, WithoutADisplayThereIsNoFaceAndAReason) {
    quillon::scoped_environment env;
    // With both variables unset neither GTK's X nor its Wayland backend has a display named.
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    // Kept to show that a failed install leaves the process's face as it was.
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
    // The first URI lies under drive C and its %20 becomes a space; the http URI names no local
    // file and is left out; /etc/hosts is outside drive C and comes back under Z:.
    EXPECT_EQ(dropped_paths({"file://" + c + "/in/a%20b.txt", "http://example.org/x.txt", "file:///etc/hosts"}),
              (std::vector<std::string>{"C:\\in\\a b.txt", "Z:\\etc\\hosts"}));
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
        // The GTK face is taken off so the headless face in `dialogs` drives this run, which
        // becomes the baseline that the GTK run must match.
        set_face(nullptr);
        headless_dialogs dialogs;
        demo::prepare();
        // These canned answers mirror the GTK steps below: Yes for the Question button's box, and
        // the report path for the Browse button's save dialog.
        dialogs.face.on_message_box("", IDYES);
        dialogs.face.on_save_file("C:\\out\\report.pdf");
        // The driver steps follow the GTK script one for one, in the same order, so that both runs
        // send the procedures the same sequence of messages.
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
            // "12a" is typed in both runs; both must end with "12" as the copies, the value the
            // model keeps.
            more.type(demo::kCopies, "12a");
            more.type(demo::kPassword, "secret");
            // Typed with CRLF here; the GTK run sets a text buffer with a bare LF, and both must
            // apply "one\r\n two" without the space, so the face turns the buffer's line ends into
            // the model's.
            more.type(demo::kNote, "one\r\ntwo");
            s.apply();
            s.ok();
        });
        headless_result = demo::show_sheet();
        headless_log = demo::log();
        headless_values = demo::applied();
    }
    // The baseline must be sound before the GTK run is compared with it.
    ASSERT_EQ(headless_result, 1);
    set_face(display_server::face.get());

    // The same through GTK's widgets.
    demo::prepare();
    std::string folder = drive_c + "/out";
    // The number of distinct colours in each page's screenshot, checked after the sheet ends.
    size_t colours[2] = {0, 0};
    script s;
    // The script's steps run from GTK's main loop while show_sheet below runs the sheet's modal
    // loop; the first wait holds until page 0 exists and the sheet's window is mapped.
    s.wait("the sheet", [] { return page(0) && gtk_widget_get_mapped(display_server::face->widget_of(active_modal())); })
        .act([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kAutoSave))); })
        .act([] {
            // The radios show the model's group: one checked, the other cleared.
            EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(page(0), demo::kAutoSave))));
            // Clicking Auto save must clear Ask, showing the model's radio group in the widgets.
            EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(page(0), demo::kAsk))));
        })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(page(0), demo::kPath)), "C:\\out\\a"); })
        .act([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kView))); })
        .open([] { gtk_button_clicked(GTK_BUTTON(widget(page(0), demo::kQuestion))); })
        .wait("the message box", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }); })
        .act([] {
            GtkWidget* box = display_server::face->open_common_dialog();
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Question");
            // The Question box has Yes and No and no OK button, so no widget answers IDOK.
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
            // Accept is pressed only after the folder and the name are set, so the model must give
            // back C:\out\report.pdf in Windows form.
            press_response(chooser, GTK_RESPONSE_ACCEPT);
        })
        .wait("the chosen file", [] { return text(page(0), demo::kPath) == "C:\\out\\report.pdf"; })
        .act([&colours] { colours[0] = screenshot(display_server::face->widget_of(active_modal()), "gtk/sheet_general.png"); })
        .act([] { gtk_notebook_set_current_page(GTK_NOTEBOOK(display_server::face->notebook_of(active_modal())), 1); })
        .wait("the second page", [] { return sheet_current_page(active_modal()) == 1 && page(1); })
        .act([] { gtk_combo_box_set_active(GTK_COMBO_BOX(widget(page(1), demo::kPaper)), 1); })
        .act([] {
            // Row 2 selected in the tree view is the list's item 2, as select(kItems, 2) makes it
            // in the headless run.
            GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
            gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget(page(1), demo::kItems))), path);
            gtk_tree_path_free(path);
        })
        .act([] { gtk_range_set_value(GTK_RANGE(widget(page(1), demo::kSize)), 30); })
        .act([] {
            // The up-down's upper arrow, three times.
            GtkWidget* arrows = widget(page(1), demo::kCopiesSpin);
            for (int i = 0; i < 3; ++i)
                press_at(arrows, gtk_widget_get_allocated_width(arrows) / 2.0, 2);
        })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(page(1), demo::kCopies)), "12a"); })
        .act([] { gtk_entry_set_text(GTK_ENTRY(widget(page(1), demo::kPassword)), "secret"); })
        .act([] {
            GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget(page(1), demo::kNote)));
            gtk_text_buffer_set_text(b, "one\ntwo", -1);
        })
        .wait("the copies shown as the model has them",
              [] { return std::string(gtk_entry_get_text(GTK_ENTRY(widget(page(1), demo::kCopies)))) == "12"; })
        .act([&colours] { colours[1] = screenshot(display_server::face->widget_of(active_modal()), "gtk/sheet_more.png"); })
        .act([] { gtk_button_clicked(GTK_BUTTON(widget(active_modal(), ID_APPLY_NOW))); })
        .wait("Apply done", [] { return !sheet_apply_enabled(active_modal()); })
        .act([] {
            GtkWidget* ok = widget(active_modal(), IDOK);
            // The real pointer is tried first; without xdotool, or without a window for the
            // button, the click is made through the button's signal.
            if (!click_with_pointer(ok))
                gtk_button_clicked(GTK_BUTTON(ok));
        })
        .wait("the sheet to end", [] { return false; });  // ends the run, or times out
    // The script is started before show_sheet, which blocks in its modal loop; the script's ticks
    // run from that loop.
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
    // Every control has zero places; the group boxes 21 and 24 must each take the controls listed
    // after them, up to the next group box.
    static const resource_table table{{{510, "Unplaced", 160, 120, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
        {20, control_kind::static_text, "Before", 0, 0, 0, 0},
        {21, control_kind::group_box, "Output mode", 0, 0, 0, 0},
        {22, control_kind::radio_button, "&Ask", 0, 0, 0, 0, WS_GROUP},
        {23, control_kind::radio_button, "A&uto save", 0, 0, 0, 0},
        {24, control_kind::group_box, "After output", 0, 0, 0, 0},
        {25, control_kind::check_box, "&View file", 0, 0, 0, 0},
    }}}, {}, {}};
    // The table is registered under this handle, and CreateDialogParamA finds template 510 through
    // it.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x7900));
    register_resources(module, &table);
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(510), nullptr,
                                     [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    // The flush lets GTK lay out the widgets before their ancestors and coordinates are read.
    display_server::face->flush();
    // A group box's widget is the GtkFrame itself, so the nearest frame above a control identifies
    // its group box.
    auto frame_of = [dialog](int id) { return gtk_widget_get_ancestor(widget(dialog, id), GTK_TYPE_FRAME); };
    // The static text comes before any group box, so it sits in no frame.
    EXPECT_EQ(frame_of(20), nullptr);
    EXPECT_EQ(frame_of(22), widget(dialog, 21));
    EXPECT_EQ(frame_of(23), widget(dialog, 21));
    EXPECT_EQ(frame_of(25), widget(dialog, 24));
    // A control's top edge in the window's coordinates.
    auto top = [dialog](int id) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget(dialog, id), display_server::face->widget_of(dialog), 0, 0, &x, &y);
        return y;
    };
    // Strictly growing tops show the listed order: 20, then 22 and 23, then 25.
    EXPECT_LT(top(20), top(22));
    EXPECT_LT(top(22), top(23));
    EXPECT_LT(top(23), top(25));
    DestroyWindow(dialog);
    // Once the window is destroyed, the face no longer has a widget for it.
    EXPECT_EQ(display_server::face->widget_of(dialog), nullptr);
}

// A borderless main window laid out in pixels, as the control panel's: a picture behind
// everything, the colours its procedure answers, a label that turns red and shows the hand while
// the pointer is over it, clicks, a move by dragging, dropped files, and its message loop.
struct panel_state {
    // The brush answers WM_CTLCOLORDLG, the bitmap goes to the picture control and the font to the
    // Convert label; hovered says whether the pointer is over Convert, and log collects the
    // commands and dropped paths in the order they came.
    HBRUSH back = nullptr;
    HBITMAP picture = nullptr;
    HFONT font = nullptr;
    bool hovered = false;
    std::vector<std::string> log;
};
// Global because panel_proc is a plain function pointer with no state of its own; the test resets
// it before each run.
panel_state g_panel;
constexpr int kPicture = 10, kConvert = 11, kClose = 12;

INT_PTR panel_proc(HWND d, UINT m, WPARAM w, LPARAM l) {
    panel_state& p = g_panel;
    switch (m) {
    case WM_INITDIALOG:
        // The picture gets its bitmap and the label its font before the window is shown, and the
        // window is made a drop target.
        SendDlgItemMessageA(d, kPicture, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(p.picture));
        SendDlgItemMessageA(d, kConvert, WM_SETFONT, WPARAM(p.font), TRUE);
        DragAcceptFiles(d, TRUE);
        return TRUE;
    case WM_CTLCOLORDLG:
        return INT_PTR(p.back);
    case WM_CTLCOLORSTATIC:
        // Only the Convert label, and only while hovered, is drawn red, and everything else is
        // drawn white; the transparent mode and the null brush let the picture show behind the
        // text.
        SetTextColor(HDC(w), HWND(l) == GetDlgItem(d, kConvert) && p.hovered ? RGB(255, 0, 0) : RGB(255, 255, 255));
        SetBkMode(HDC(w), TRANSPARENT);
        return INT_PTR(GetStockObject(NULL_BRUSH));
    case WM_SETCURSOR: {
        // WM_SETCURSOR's wParam is the window under the pointer; when that crosses the label's
        // edge, hovered flips and the label is invalidated so it is redrawn in its new colour.
        bool over = HWND(w) == GetDlgItem(d, kConvert);
        if (over != p.hovered) {
            p.hovered = over;
            InvalidateRect(GetDlgItem(d, kConvert), nullptr, FALSE);
        }
        // Off the label, FALSE leaves the cursor to the default; on it, the hand is set and
        // DWLP_MSGRESULT carries the TRUE that says the cursor is handled.
        if (!over)
            return FALSE;
        SetCursor(LoadCursorA(nullptr, IDC_HAND));
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        // A press on the window itself starts a move as if the caption were dragged, which lets a
        // borderless window be dragged anywhere.
        SendMessageA(d, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        return TRUE;
    case WM_COMMAND:
        // Only the low word of wParam is checked, so the notification code of a click on either
        // label does not matter.
        if (LOWORD(w) == kConvert)
            p.log.push_back("convert");
        if (LOWORD(w) == kClose)
            SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(w);
        // Index 0xFFFFFFFF asks DragQueryFileA for the number of files; each name is then copied
        // into at most 260 bytes, terminator included.
        for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
            char name[260];
            DragQueryFileA(drop, i, name, sizeof name);
            p.log.push_back(name);
        }
        // The drop is released once every name has been read.
        DragFinish(drop);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(d);
        // 5 is the quit code that run_message_loop must return below.
        PostQuitMessage(5);
        return TRUE;
    }
    return FALSE;
}


TEST_F(GtkFace, MainWindowInPixelsWithColoursPointerMovesAndItsLoop) {
    if (quillon::find_program("xdotool").empty())
        GTEST_SKIP() << "needs xdotool to move the pointer";
    // The places are in pixels, so the picture covers the whole 200 by 150 window and the labels
    // sit where listed.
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
    // The negative height makes the DIB top-down, so i / 200 counts rows from the top: rows 0 to
    // 139 are grey and rows 140 to 149 are the blue band.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, -150, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    g_panel.picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(g_panel.picture, nullptr);
    for (int i = 0; i < 200 * 150; ++i)  // dark grey with a blue band at the bottom
        static_cast<std::uint32_t*>(bits)[i] = i / 200 < 140 ? 0x4B4B4B : 0x2060C0;
    LOGFONTA lf{};
    // A negative height asks for a character height of 16 pixels, and weight 700 is bold.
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
    // WS_POPUP without WS_CAPTION gives a window without decorations.
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
    GtkWidget* convert = widget(panel, kConvert);
    int start_x = 0, start_y = 0;
    std::string dropped = drive_c + "/in/a.txt";
    script s;
    s.wait("the panel", [window] { return gtk_widget_get_mapped(window); })
        .act([window] {
            // Before the pointer comes, the grey, the blue band and the white text all show, and
            // no red.
            EXPECT_TRUE(has_color(window, "gtk/panel.png", 0x4B4B4B));  // the picture
            EXPECT_TRUE(has_color(window, "gtk/panel.png", 0x2060C0));
            EXPECT_TRUE(has_color(window, "gtk/panel.png", 0xFFFFFF));  // white text
            EXPECT_FALSE(has_color(window, "gtk/panel.png", 0xFF0000));
        })
        .act([convert] {
            POINT p = middle_of(convert);
            xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
        })
        .wait("the pointer over the label", [] { return g_panel.hovered; })
        .wait("the hand", [window] { return gdk_window_get_cursor(gtk_widget_get_window(window)) != nullptr; })
        .act([window] {
            size_t red = 0;
            EXPECT_TRUE(has_color(window, "gtk/panel_hover.png", 0xFF0000, &red)) << "the label turns red";
            // More than 20 red pixels means the label's text was redrawn red, not a stray pixel.
            EXPECT_GT(red, 20u);
        })
        .act([] { xdotool({"click", "1"}); })
        .wait("the click on the label", [] { return !g_panel.log.empty() && g_panel.log.back() == "convert"; })
        .act([window, &start_x, &start_y] {
            gdk_window_get_root_origin(gtk_widget_get_window(window), &start_x, &start_y);
            // The point 150 by 80 from the window's origin lies on the picture, off both labels,
            // so the press starts the move.
            xdotool({"mousemove", "--sync", std::to_string(start_x + 150), std::to_string(start_y + 80), "mousedown", "1"});
        })
        .wait("the move to start", [window] {
            GdkDisplay* display = gtk_widget_get_display(window);
            // The pointer is grabbed once the move has begun, so the next motion moves the window.
            return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
        })
        .act([&start_x, &start_y] {
            // The pointer moves by 40 and 30, so the window's origin must end at start + 40 and
            // start + 30.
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
            drop_uris(window, {"file://" + dropped}, 30, 60);
        })
        .wait("the dropped file", [] { return g_panel.log.back() == "C:\\in\\a.txt"; })
        .act([panel] {
            POINT p = middle_of(widget(panel, kClose));
            // Close sends SC_CLOSE, whose WM_CLOSE destroys the window and posts the quit with
            // code 5.
            xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
        })
        .wait("the loop to end", [] { return false; });
    s.start();
    // The loop returns the code posted by PostQuitMessage, once the script has clicked Close.
    EXPECT_EQ(run_message_loop(), 5);
    EXPECT_FALSE(s.timed_out());
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(g_panel.log, (std::vector<std::string>{"convert", "C:\\in\\a.txt"}));
    // The GDI objects are deleted only after the window that used them is gone.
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
            // A key press built by hand is delivered straight to the window, not through the X
            // server; Return on the window must end the dialog with IDOK, as d.enter() does
            // headlessly.
            GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
            key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
            key->key.keyval = GDK_KEY_Return;
            key->key.time = GDK_CURRENT_TIME;
            gtk_widget_event(window, key);
            gdk_event_free(key);
        });
    s.start();
    EXPECT_EQ(demo::show_name_dialog(), IDOK);
    // The script ends with an action, so it counts as finished once every step has run.
    EXPECT_TRUE(s.finished());
    EXPECT_EQ(demo::log(), headless_log);
    EXPECT_EQ(demo::applied().name, "Ada");

    script close_box;
    close_box.wait("the message box", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }); })
        .act([] { gtk_dialog_response(GTK_DIALOG(display_server::face->open_common_dialog()), GTK_RESPONSE_DELETE_EVENT); });
    close_box.start();
    // MessageBoxA blocks in the box's loop, and the close_box script answers from that loop.
    EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Warning", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    EXPECT_TRUE(close_box.finished());
}

// The folder browser is GTK's folder chooser over the model's browser: the callback's initial
// selection shows, the user's choice comes back in Windows form.
// A folder whose name the code page cannot hold has no Windows form: OK in the folder browser
// says which character, and the browser stays open for another choice.
TEST_F(GtkFace, AFolderWhoseNameTheCodePageLacksIsRefusedInTheBrowser) {
    if (quillon::find_program("xdotool").empty())
        GTEST_SKIP() << "needs xdotool for input through the X server";
    // The code page the face converts names with; the folder's name contains characters it cannot
    // hold.
    home.environment().set("QUILLON_CODEPAGE", "1252");
    // Static so the captureless lambdas of the script can reach it; the same holds for `said` and
    // `browser_again`.
    static std::string odd;
    odd = drive_c + "/out/\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    std::filesystem::create_directories(odd);
    BROWSEINFOA info{};
    char name[MAX_PATH] = {};
    info.pszDisplayName = name;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // chooser() gives whichever dialog is shown: the browser first, then the message box over it,
    // then the browser again.
    auto is_box = [] { return chooser() && GTK_IS_MESSAGE_DIALOG(chooser()); };
    auto is_browser = [] { return chooser() && GTK_IS_FILE_CHOOSER_DIALOG(chooser()); };
    static std::string said;
    script s;
    s.wait("the folder chooser", is_browser)
        .wait("the folder selected", [ticks = 0]() mutable {
            gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser()));
            bool done = now && odd == now;
            g_free(now);
            if (!done && ticks++ % 40 == 0)
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser()), odd.c_str());
            return done;
        });
    // OK is clicked, again if nothing comes of it, until the box explaining the refusal shows; its
    // text is kept for the check at the end.
    click_until(s, "OK, and the box saying why", open_button(FOLDER_BROWSER_OK), is_box).act([] {
        gchar* text = nullptr;
        g_object_get(chooser(), "text", &text, nullptr);
        said = text ? text : "";
        g_free(text);
    });
    static bool browser_again;
    browser_again = false;
    // Return closes the box; browser_again records that the browser came back instead of ending.
    key_until(s, "Return to close the box", chooser, "Return", [is_browser] { return browser_again = is_browser(); });
    // Cancel then ends the browser, so SHBrowseForFolderA returns null.
    click_until(s, "Cancel to close the browser", open_button(GTK_RESPONSE_CANCEL), no_common_dialog);
    s.start();
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    EXPECT_FALSE(s.timed_out());
    EXPECT_TRUE(browser_again) << "the browser stayed open after the box";
    EXPECT_EQ(item, nullptr) << "nothing was chosen";
    // The message gives the host path and quotes the characters the code page cannot hold, with
    // the code page's number.
    EXPECT_EQ(said, odd + " cannot be chosen: it holds \"\xE6\x97\xA5\", which code page 1252 cannot hold.");
}

TEST_F(GtkFace, FolderBrowserAndColourChooser) {
    std::filesystem::create_directories(drive_c + "/out/pdf");
    // Collects every selection the callback is told of, in order, through the lParam handed to it.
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
            // Each change is recorded in Windows form, as SHGetPathFromIDListA gives it.
            reinterpret_cast<seen*>(data)->selections.push_back(path);
        }
        return 0;
    };
    std::string chosen = drive_c + "/out/pdf";
    script s;
    s.wait("the folder chooser", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }); })
        .act([chosen, c = drive_c] {
            GtkWidget* chooser = display_server::face->open_common_dialog();
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            // The drives are among its places: C: and the host's root.
            std::set<std::string> places;
            // Each string in the list is owned by the caller and freed after it is copied into
            // `places`.
            GSList* shortcuts = gtk_file_chooser_list_shortcut_folders(GTK_FILE_CHOOSER(chooser));
            for (GSList* l = shortcuts; l; l = l->next) {
                places.insert(static_cast<const char*>(l->data));
                g_free(l->data);
            }
            g_slist_free(shortcuts);
            EXPECT_TRUE(places.count(c)) << "drive C:";
            EXPECT_TRUE(places.count("/")) << "the root's drive";
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str());
        })
        .wait("the selection", [chosen, ticks = 0]() mutable {
            // The wait is on the model's browser view, so it ends only when the chooser's
            // selection has reached the model in Windows form.
            browser_view v{};
            if (browser_state_of(active_modal(), v) && v.selection == "C:\\out\\pdf")
                return true;
            // The chooser loads folders in the background: a selection made before it settled on
            // the initial folder can be overridden, so it is made again now and then.
            if (++ticks % 100 == 0)
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(display_server::face->open_common_dialog()),
                                                 chosen.c_str());
            return false;
        })
        .act([] { press_response(display_server::face->open_common_dialog(), FOLDER_BROWSER_OK); });
    s.start();
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    EXPECT_TRUE(s.finished());
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListA(item, path));
    EXPECT_STREQ(path, "C:\\out\\pdf");
    // The display name is the last part of the chosen path.
    EXPECT_STREQ(name, "pdf");
    ILFree(item);
    ASSERT_FALSE(record.selections.empty());
    // The first selection reported comes from the callback's initial C:\out, and the last from the
    // user's pick.
    EXPECT_EQ(record.selections.front(), "C:\\out");
    EXPECT_EQ(record.selections.back(), "C:\\out\\pdf");

    // Colour: the chooser starts at the caller's colour and answers the one picked.
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    // CC_RGBINIT makes the chooser start at rgbResult, here 10, 20, 30.
    cc.Flags = CC_RGBINIT;
    script colour;
    colour.wait("the colour chooser", [] { return open_dialog([](GtkWidget* w) { return GTK_IS_COLOR_CHOOSER_DIALOG(w); }); })
        .act([] {
            GtkWidget* chooser = display_server::face->open_common_dialog();
            GdkRGBA shown;
            gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &shown);
            // 10 / 255 is about 0.039; 0.01 allows for rounding in the conversion.
            EXPECT_NEAR(shown.red, 10 / 255.0, 0.01);
            // The pick is red 1.0, green 0.5, blue 0; green times 255 is 127.5, which must come
            // back rounded to 128 as RGB(255, 128, 0).
            GdkRGBA pick{1.0, 0.5, 0.0, 1.0};
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &pick);
            press_response(chooser, GTK_RESPONSE_OK);
        });
    colour.start();
    // ChooseColorW returns TRUE when the chooser is closed with OK.
    EXPECT_TRUE(ChooseColorW(&cc));
    EXPECT_TRUE(colour.finished());
    EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
}

}  // namespace
