/*
 * Tests that drive PropertySheetA and modal dialogs through the scripted headless face. Each test
 * registers callbacks on dialogs.face for the sheet, the nested dialog and message boxes, then
 * runs a sheet of pages built from resources(). The resulting order of notifications is checked
 * through g_log, which page_proc and nested_proc append to. The Sheets fixture registers the
 * resource table and clears g_log before each test. The ModalDialogs tests check that a modal
 * window nobody answers fails at once, is reported, and leaves no window behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_testing.h"
#include "win_commctrl.h"

using namespace quillon::ui;

namespace {

// Only a key: it ties register_resources to the template lookups of pages and DialogBoxParamA.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x6000);
// Template ids. pages() sets each page's lParam to id * 10, so page 301 logs "init:3010".
constexpr int kFirstPage = 301, kSecondPage = 302, kTrackPage = 303, kModal = 310;
// Control ids. While the kRefuse check box is checked, page_proc refuses PSN_KILLACTIVE.
constexpr int kEdit = 1001, kOpen = 1002, kRefuse = 1003;

// Four templates: two plain pages, a page holding a trackbar, whose class needs InitCommonControls
// first, and a popup with OK and Cancel used as the nested modal dialog.
const resource_table& resources() {
    static const resource_table table{{
        {kFirstPage, "First", 200, 120, "MS Sans Serif", 8, WS_CHILD, {
            {kEdit, control_kind::edit, "", 10, 10, 100, 12},
            {kRefuse, control_kind::check_box, "Hold", 10, 30, 60, 10},
        }},
        {kSecondPage, "Second", 200, 140, "MS Sans Serif", 8, WS_CHILD, {
            {kOpen, control_kind::push_button, "Open...", 10, 10, 60, 14},
        }},
        {kTrackPage, "Track", 200, 120, "MS Sans Serif", 8, WS_CHILD, {
            {IDC_STATIC, control_kind::trackbar, "", 10, 10, 100, 15},
        }},
        {kModal, "Nested", 150, 80, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
            {IDOK, control_kind::default_push_button, "OK", 10, 60, 50, 14},
            {IDCANCEL, control_kind::push_button, "Cancel", 70, 60, 50, 14},
        }},
    }, {}, {}};
    return table;
}

// What the pages were told, as "page:what".
std::vector<std::string> g_log;

// The page window's id, which the log expectations show equal to its template id.
std::string page_name(HWND page) {
    const window_state* w = window_of(page);
    return w ? std::to_string(w->id) : "?";
}

// OK asks a Yes/No message box and ends with 1 on IDYES, otherwise 2. An unanswered box returns 0,
// so it ends with 2. Cancel ends with 2.
INT_PTR nested_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
        int answer = MessageBoxA(dialog, "Really?", "Warning", MB_YESNO | MB_ICONEXCLAMATION);
        g_log.push_back("answer:" + std::to_string(answer));
        EndDialog(dialog, answer == IDYES ? 1 : 2);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}

// Logs WM_INITDIALOG with the record's lParam and every WM_NOTIFY by name. Marks the page changed
// when the edit changes. Runs the nested modal dialog, owned by the page, when Open is pressed.
INT_PTR page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* psp = reinterpret_cast<PROPSHEETPAGEA*>(lparam);
        g_log.push_back(page_name(page) + ":init:" + std::to_string(psp->lParam));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == kEdit && HIWORD(wparam) == EN_CHANGE)
            PropSheet_Changed(GetParent(page), page);
        if (LOWORD(wparam) == kOpen) {
            INT_PTR r = DialogBoxParamA(kModule, MAKEINTRESOURCEA(kModal), page, nested_proc, 0);
            g_log.push_back("nested:" + std::to_string(r));
        }
        return TRUE;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<PSHNOTIFY*>(lparam);
        g_log.push_back(page_name(page) + ":" + notification_name(n->hdr.code));
        if (n->hdr.code == PSN_KILLACTIVE) {
            // A dialog procedure's return value only says the message was handled. The refusal
            // itself goes back through DWLP_MSGRESULT: TRUE keeps the sheet on this page.
            SetWindowLongPtrA(page, DWLP_MSGRESULT, IsDlgButtonChecked(page, kRefuse) ? TRUE : FALSE);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

// V1-sized records from kModule, all using page_proc, with lParam = id * 10.
std::vector<PROPSHEETPAGEA> pages(std::initializer_list<int> ids) {
    std::vector<PROPSHEETPAGEA> v;
    for (int id : ids) {
        PROPSHEETPAGEA p{};
        p.dwSize = PROPSHEETPAGEA_V1_SIZE;
        p.hInstance = kModule;
        p.pszTemplate = MAKEINTRESOURCEA(WORD(id));
        p.pfnDlgProc = page_proc;
        p.lParam = id * 10;
        v.push_back(p);
    }
    return v;
}

// Record-array mode (PSH_PROPSHEETPAGE), captioned "Settings", with no parent window. Returns
// PropertySheetA's result.
INT_PTR run_sheet(const std::vector<PROPSHEETPAGEA>& p) {
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE;
    h.pszCaption = "Settings";
    h.nPages = UINT(p.size());
    h.ppsp = p.data();
    return PropertySheetA(&h);
}

class Sheets : public ::testing::Test {
protected:
    void SetUp() override {
        register_resources(kModule, &resources());
        g_log.clear();
    }
    headless_dialogs dialogs;
};

// Page 302 is made only when first selected, so its init comes after 301's PSN_KILLACTIVE. Apply
// re-sends PSN_SETACTIVE to the current page, while OK does not. OK returns 1.
TEST_F(Sheets, NotificationsReachTheRightPagesInOrder) {
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_EQ(s.page_count(), 2);
        EXPECT_FALSE(s.apply_enabled());
        EXPECT_TRUE(s.select_page(1));
        EXPECT_TRUE(s.select_page(0));
        EXPECT_TRUE(s.page().type(kEdit, "changed"));  // PSM_CHANGED
        EXPECT_TRUE(s.apply_enabled());
        EXPECT_TRUE(s.apply());
        EXPECT_FALSE(s.apply_enabled());
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(run_sheet(pages({kFirstPage, kSecondPage})), 1);
    const std::vector<std::string> expected = {
        "301:init:3010", "301:PSN_SETACTIVE",
        "301:PSN_KILLACTIVE", "302:init:3020", "302:PSN_SETACTIVE",
        "302:PSN_KILLACTIVE", "301:PSN_SETACTIVE",
        // Apply: the current page is left, every made page applies, the current page is back.
        "301:PSN_KILLACTIVE", "301:PSN_APPLY", "302:PSN_APPLY", "301:PSN_SETACTIVE",
        // OK.
        "301:PSN_KILLACTIVE", "301:PSN_APPLY", "302:PSN_APPLY",
    };
    EXPECT_EQ(g_log, expected);
}

// Page 302 was never made, so only 301 gets PSN_RESET. Nothing was applied, so the result is 0.
TEST_F(Sheets, CancelResetsEveryMadePageAndOnlyThem) {
    dialogs.face.on_sheet([](sheet_driver& s) { EXPECT_TRUE(s.cancel()); });
    EXPECT_EQ(run_sheet(pages({kFirstPage, kSecondPage})), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"301:init:3010", "301:PSN_SETACTIVE", "301:PSN_RESET"}));
}

// The refused Apply is expected to be counted as one captured failure, and no page ever sees
// PSN_APPLY.
TEST_F(Sheets, ApplyIsNotAvailableBeforeAChange) {
    dialogs.capture_failures();
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_FALSE(s.apply());
        EXPECT_TRUE(s.cancel());
    });
    EXPECT_EQ(run_sheet(pages({kFirstPage})), 0);
    EXPECT_EQ(dialogs.failures.size(), 1u);
    for (const auto& line : g_log)
        EXPECT_EQ(line.find("PSN_APPLY"), std::string::npos) << line;
}

// Three PSN_KILLACTIVE: the refused selection, the refused OK, then the accepted OK. Page 302 was
// never made, so only 301 applies.
TEST_F(Sheets, APageRefusingToBeLeftKeepsTheSheetOnIt) {
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_TRUE(s.page().click(kRefuse));
        EXPECT_FALSE(s.select_page(1));
        EXPECT_EQ(s.current(), 0);
        EXPECT_FALSE(s.ok());  // OK also leaves the page first
        EXPECT_TRUE(s.page().click(kRefuse));
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(run_sheet(pages({kFirstPage, kSecondPage})), 1);
    // The second page was never made, so only the first applies.
    EXPECT_EQ(g_log, (std::vector<std::string>{"301:init:3010", "301:PSN_SETACTIVE", "301:PSN_KILLACTIVE",
                                               "301:PSN_KILLACTIVE", "301:PSN_KILLACTIVE", "301:PSN_APPLY"}));
}

// The trackbar page fails while its class is unregistered. Registering it later does not help this
// sheet, but a new sheet builds new page state and shows it.
TEST_F(Sheets, APageWhoseControlsAreNotRegisteredCannotBeShown) {
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_FALSE(s.select_page(1));
        EXPECT_EQ(s.current(), 0);
        InitCommonControls();
        EXPECT_FALSE(s.select_page(1));  // a page that failed once stays failed
        EXPECT_TRUE(s.cancel());
    });
    EXPECT_EQ(run_sheet(pages({kFirstPage, kTrackPage})), 0);
    // Registered now: a new sheet shows it.
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_EQ(s.current(), 0);
        EXPECT_TRUE(s.cancel());
    });
    EXPECT_EQ(run_sheet(pages({kTrackPage})), 0);
}

// The sheet is disabled while the nested dialog runs. The box's answer 6 is IDYES, so the nested
// dialog returns 1. The face logs the sheet, the dialog and the box in the order they opened.
TEST_F(Sheets, MessageBoxInAModalDialogOfAPageIsAnsweredByTheScript) {
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_TRUE(s.select_page(1));
        EXPECT_TRUE(s.page().click(kOpen));
        EXPECT_TRUE(s.ok());
    });
    dialogs.face.on_dialog(kModal, [](dialog_driver& d) {
        EXPECT_FALSE(IsWindowEnabled(window_of(d.hwnd())->owner));  // the sheet waits
        EXPECT_TRUE(d.ok());
    });
    dialogs.face.on_message_box("Really?", IDYES);
    EXPECT_EQ(run_sheet(pages({kFirstPage, kSecondPage})), 1);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "answer:6"), g_log.end());
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "nested:1"), g_log.end());
    ASSERT_EQ(dialogs.face.message_boxes().size(), 1u);
    EXPECT_EQ(dialogs.face.message_boxes()[0].caption, "Warning");
    EXPECT_EQ(dialogs.face.message_boxes()[0].type, MB_YESNO | MB_ICONEXCLAMATION);
    EXPECT_EQ(dialogs.face.log(), (std::vector<std::string>{"property sheet \"Settings\"", "dialog 310 \"Nested\"",
                                                             "message box \"Warning\": \"Really?\" -> 6"}));
}

// The unscripted box returns 0 and is reported as one failure naming its text. The nested dialog
// still ends, and the sheet is cancelled, returning 0.
TEST_F(Sheets, AnUnscriptedMessageBoxFailsInsteadOfWaiting) {
    dialogs.capture_failures();
    dialogs.face.on_sheet([](sheet_driver& s) {
        EXPECT_TRUE(s.select_page(1));
        EXPECT_TRUE(s.page().click(kOpen));
        EXPECT_TRUE(s.cancel());
    });
    dialogs.face.on_dialog(kModal, [](dialog_driver& d) { EXPECT_TRUE(d.ok()); });
    EXPECT_EQ(run_sheet(pages({kFirstPage, kSecondPage})), 0);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "answer:0"), g_log.end());
    ASSERT_EQ(dialogs.failures.size(), 1u);
    EXPECT_NE(dialogs.failures[0].find("Really?"), std::string::npos);
}

// Four failures are expected: a dialog with no script, a script that leaves it open, a dialog with
// no face, and a message box with no face. A missing template returns -1 without adding a fifth.
TEST(ModalDialogs, WithoutAFaceOrAScriptTheyFailAtOnce) {
    headless_dialogs dialogs;
    dialogs.capture_failures();
    register_resources(kModule, &resources());
    // A script with nothing for this dialog.
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(kModal), nullptr, nested_proc, 0), -1);
    // A script whose action leaves it open.
    dialogs.face.on_dialog(kModal, [](dialog_driver&) {});
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(kModal), nullptr, nested_proc, 0), -1);
    // No face at all.
    set_face(nullptr);
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(kModal), nullptr, nested_proc, 0), -1);
    EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, MB_OK), 0);
    EXPECT_EQ(dialogs.failures.size(), 4u);
    EXPECT_TRUE(top_level_windows().empty());  // nothing left behind
    // A missing template is an ordinary error.
    EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(999), nullptr, nested_proc, 0), -1);
    EXPECT_EQ(dialogs.failures.size(), 4u);
}

// IDYES is not a button of MB_OK, so that answer gives 0 and one failure. A null caption is shown
// as "Error".
TEST(ModalDialogs, MessageBoxAnswersMustBeItsOwnButtons) {
    headless_dialogs dialogs;
    dialogs.capture_failures();
    dialogs.face.on_message_box("", IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "Saved", "Info", MB_OK), 0);
    dialogs.face.on_message_box("", IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Saved", nullptr, MB_OK), IDOK);
    EXPECT_EQ(dialogs.face.message_boxes().back().caption, "Error");
    EXPECT_EQ(dialogs.failures.size(), 1u);
}

}  // namespace
