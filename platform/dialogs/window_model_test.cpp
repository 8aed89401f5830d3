/*
 * Drives the dialog model through the Windows calls, with dialogs built from one resource table:
 * how the mouse reaches a dialog past its statics, how keys and the close box end a modal dialog,
 * a dialog ended while it starts, a procedure destroying its own window, a pixel-unit panel with
 * its message loop, and cursor pictures tied to their module's table. SetUp registers the table
 * under kModule before each test, and the fixture's headless_dialogs face runs the scripts given
 * with on_dialog and on_message_loop when a modal dialog or loop starts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_testing.h"
#include "win_commctrl.h"

using namespace quillon::ui;

namespace {

HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x9000);
constexpr int kFrame = 1133, kLink = 1070, kButton = 1035, kNote = 1200;

// Template 400 is laid out in dialog units of its 8-point font. Template 401 is in pixels, so its
// sizes and rects come through unchanged. The last list holds cursor 119, 32 by 32, with no
// pixels.
const resource_table& resources() {
    static const resource_table table{
        {
            {400, "Mouse", 200, 100, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
                {IDC_STATIC, control_kind::group_box, "Preview", 0, 0, 200, 100},
                {kFrame, control_kind::static_frame, "", 10, 10, 50, 30, SS_BLACKFRAME},
                {kLink, control_kind::static_text, "www", 70, 10, 40, 10},
                {kButton, control_kind::push_button, "...", 120, 10, 40, 14},
                {kNote, control_kind::edit, "", 10, 50, 100, 30, ES_MULTILINE | ES_WANTRETURN},
                {IDOK, control_kind::default_push_button, "OK", 120, 80, 40, 14},
                {IDCANCEL, control_kind::push_button, "Cancel", 160, 80, 40, 14},
            }},
            {401, "Panel", 373, 461, "MS Sans Serif", 8, WS_POPUP, {
                {7, control_kind::static_text, "Convert", 112, 104, 60, 16, SS_NOTIFY, "Convert documents"},
            }, template_units::pixels},
        },
        {},
        {{119, 32, 32, {}}},
    };
    return table;
}

// What mouse_proc received, in order; SetUp clears it for each test.
std::vector<std::string> g_log;

// Returning FALSE from WM_SETCURSOR leaves the cursor to the model, which shows the arrow. A move
// sets cursor 119, and OK or Cancel ends the dialog with its id.
INT_PTR mouse_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETCURSOR:
        // wparam is the window under the mouse; id 0 means the dialog itself.
        g_log.push_back("setcursor:" + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wparam))));
        return FALSE;
    case WM_MOUSEMOVE:
        g_log.push_back("move:" + std::to_string(GET_X_LPARAM(lparam)) + "," + std::to_string(GET_Y_LPARAM(lparam)));
        SetCursor(LoadCursorA(kModule, MAKEINTRESOURCEA(119)));
        return TRUE;
    case WM_LBUTTONDOWN:
        g_log.push_back("down:" + std::to_string(GET_X_LPARAM(lparam)) + "," + std::to_string(GET_Y_LPARAM(lparam)));
        return TRUE;
    case WM_COMMAND:
        g_log.push_back("command:" + std::to_string(LOWORD(wparam)));
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        register_resources(kModule, &resources());
        g_log.clear();
    }
    headless_dialogs dialogs;
};

TEST_F(Windows, TheMousePassesThroughStaticsToTheDialog) {
    HWND dialog = CreateDialogParamA(kModule, MAKEINTRESOURCEA(400), nullptr, mouse_proc, 0);
    ShowWindow(dialog, SW_SHOW);
    dialog_driver d(dialog);
    // In pixels of the dialog's client area.
    RECT frame = d.rect(kFrame);
    EXPECT_EQ(frame.left, 15);  // 10 dialog units at 6 pixels per 4
    EXPECT_TRUE(d.mouse_move(frame.left + 3, frame.top + 4));
    EXPECT_TRUE(d.mouse_click(frame.left + 3, frame.top + 4));
    RECT button = d.rect(kButton);
    EXPECT_TRUE(d.mouse_move(button.left + 1, button.top + 1));
    EXPECT_TRUE(d.mouse_click(button.left + 1, button.top + 1));
    // Over the static frame, the dialog gets WM_SETCURSOR for itself (id 0) and the move and press
    // at (18,20); 20 = frame.top + 4 puts the frame's top at 16. Over the button, only
    // WM_SETCURSOR names the button, and the click arrives as its command.
    EXPECT_EQ(g_log, (std::vector<std::string>{"setcursor:0", "move:18,20", "down:18,20", "setcursor:1035",
                                               "command:1035"}));
    // Over the button the dialog left WM_SETCURSOR alone: the arrow.
    EXPECT_EQ(current_cursor(), LoadCursorA(nullptr, IDC_ARROW));
    // The move reaches mouse_proc, which calls SetCursor with cursor 119.
    d.mouse_move(frame.left + 1, frame.top + 1);
    EXPECT_EQ(current_cursor(), LoadCursorA(kModule, MAKEINTRESOURCEA(119)));
    // Id 118 is not in the table, so no cursor is loaded.
    EXPECT_EQ(LoadCursorA(kModule, MAKEINTRESOURCEA(118)), nullptr);
}

TEST_F(Windows, EnterEscapeAndTheCloseBoxEndAModalDialog) {
    dialogs.face.on_dialog(400, [](dialog_driver& d) {
        EXPECT_TRUE(d.type(kNote, "line"));
        EXPECT_TRUE(d.enter());  // Enter in a multi-line edit that wants it is a new line
        // ES_MULTILINE with ES_WANTRETURN keeps Enter as "\r\n" rather than ending the dialog.
        EXPECT_EQ(d.text(kNote), "line\r\n");
        EXPECT_TRUE(d.focus(kButton));
        EXPECT_TRUE(d.enter());
    });
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(400), nullptr, mouse_proc, 0), IDOK);
    dialogs.face.on_dialog(400, [](dialog_driver& d) { EXPECT_TRUE(d.escape()); });
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(400), nullptr, mouse_proc, 0), IDCANCEL);
    dialogs.face.on_dialog(400, [](dialog_driver& d) { EXPECT_TRUE(d.close()); });
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(400), nullptr, mouse_proc, 0), IDCANCEL);
    // The close box ends the dialog through the IDCANCEL command (2), which mouse_proc handles.
    EXPECT_EQ(g_log.back(), "command:2");
}

TEST_F(Windows, ADialogEndedWhileItStartsIsNeverShown) {
    auto ends_at_once = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG)
            EndDialog(d, 42);
        return FALSE;
    };
    // EndDialog inside WM_INITDIALOG gives DialogBoxParamA its result, 42, before the dialog
    // appears. The empty face log shows no script ran.
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(400), nullptr, ends_at_once, 0), 42);
    EXPECT_TRUE(dialogs.face.log().empty());
}

TEST_F(Windows, AProcedureMayDestroyItsOwnWindowWhileHandlingAMessage) {
    auto destroys = [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(w) == kButton) {
            DestroyWindow(d);
            SetDlgItemTextA(d, kNote, "too late");  // the handle is no longer a window
        }
        return FALSE;
    };
    HWND dialog = CreateDialogParamA(kModule, MAKEINTRESOURCEA(400), nullptr, destroys, 0);
    HWND button = GetDlgItem(dialog, kButton);
    ShowWindow(dialog, SW_SHOW);
    // The click reaches WM_COMMAND, where the procedure destroys the dialog and its button with
    // it.
    EXPECT_TRUE(input::click(button));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(button));
    // A message sent to a destroyed window returns 0.
    EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), 0);
    EXPECT_FALSE(input::click(button));
    char text[8] = "x";
    EXPECT_EQ(GetWindowTextA(dialog, text, sizeof text), 0);
    // GetWindowTextA on a dead handle returns 0 and still writes an empty string over "x".
    EXPECT_STREQ(text, "");
}

TEST_F(Windows, APixelPanelWithHintsSystemCommandsAndItsMessageLoop) {
    // Control 7 has SS_NOTIFY, so a click reaches the procedure as STN_CLICKED, which minimizes
    // the panel. WM_CLOSE destroys it and posts quit code 3.
    auto panel_proc = [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(w) == 7 && HIWORD(w) == STN_CLICKED)
            SendMessageA(d, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (m == WM_CLOSE) {
            DestroyWindow(d);
            PostQuitMessage(3);
            return TRUE;
        }
        return FALSE;
    };
    HWND panel = CreateDialogParamA(kModule, MAKEINTRESOURCEA(401), nullptr, panel_proc, 0);
    ASSERT_NE(panel, nullptr);
    RECT r;
    GetClientRect(panel, &r);
    // The client area is the template's 373 by 461 pixels, with no unit conversion.
    EXPECT_EQ(r.right, 373);
    EXPECT_EQ(r.bottom, 461);
    EXPECT_EQ(window_of(GetDlgItem(panel, 7))->hint, "Convert documents");
    EXPECT_EQ(window_of(GetDlgItem(panel, 7))->rect.left, 112);
    // Centres the panel: for a 1280-pixel screen, x = (1280 - 373) / 2 = 453.
    MoveWindow(panel, (GetSystemMetrics(SM_CXSCREEN) - 373) / 2, 10, 373, 461, FALSE);
    ShowWindow(panel, SW_SHOW);
    dialogs.face.on_message_loop([panel] {
        dialog_driver d(panel);
        EXPECT_TRUE(d.click(7));
        EXPECT_TRUE(window_of(panel)->minimized);
        ShowWindow(panel, SW_RESTORE);
        SendMessageA(panel, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        EXPECT_TRUE(d.close());
    });
    // The loop ends with the code passed to PostQuitMessage. The face log holds the loop and the
    // caption move.
    EXPECT_EQ(run_message_loop(), 3);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(dialogs.face.log(), (std::vector<std::string>{"message loop", "move dialog 401 \"Panel\""}));

    // From here on, failures are collected in dialogs.failures.
    dialogs.capture_failures();
    EXPECT_EQ(run_message_loop(), -1);  // nobody scripted a second loop
    EXPECT_EQ(dialogs.failures.size(), 1u);
}

}  // namespace

// A module unloaded and loaded again (at the same address) takes its pictures with it and brings
// them back: a cursor handle never shows the pixels of a table that is gone.
TEST(WindowImages, CursorsFollowTheirModulesResourceTable) {
    headless_dialogs dialogs;
    HINSTANCE module = reinterpret_cast<HINSTANCE>(0x9100);
    // A table holding only cursor 119: one pixel.
    auto table = std::make_unique<resource_table>(resource_table{{}, {}, {{119, 1, 1, {0x112233}}}});
    register_resources(module, table.get());
    HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(119));
    ASSERT_NE(cursor_image(cursor), nullptr);
    EXPECT_EQ(cursor_image(cursor)->pixels, std::vector<std::uint32_t>{0x112233});

    // Unregistered and freed: the handle stays valid, but it no longer has a picture.
    register_resources(module, nullptr);
    table.reset();
    EXPECT_EQ(cursor_image(cursor), nullptr);

    resource_table again{{}, {}, {{119, 1, 1, {0x445566}}}};
    register_resources(module, &again);
    // Loading again from the same address gives the same handle, now showing the new table's
    // pixel.
    EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(119)), cursor);
    ASSERT_NE(cursor_image(cursor), nullptr);
    EXPECT_EQ(cursor_image(cursor)->pixels, std::vector<std::uint32_t>{0x445566});
}
