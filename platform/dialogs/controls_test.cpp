/*
 * Drives one headless dialog built from an in-memory template and checks that its buttons, edits,
 * combo and list boxes, trackbar, up-down and statics give the Windows return values and send the
 * same notifications. Each fixture test registers the template under a fake module handle and
 * registers the common control classes. It then creates the dialog with a procedure that appends
 * every WM_COMMAND, WM_NOTIFY and scroll message to a shared list, and clears that list so only
 * the test's own actions are compared. Direct messages are expected to stay silent, while
 * dialog_driver imitates user input and is expected to notify.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_testing.h"
#include "win_commctrl.h"
#include "win_error.h"

using namespace quillon::ui;

namespace {

// Fake module handle that is given both to register_resources and to CreateDialogParamA, so the
// two calls must agree for template 200 to be found.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x5000);

// Ids count up from 10, so kEdit is 16, kNumber 17, kCombo 19, kTrack 24, kSpinEdit 25, kSpin 26
// and kLabel 27; the expected event strings below use these numbers.
enum : int {
    kButton = 10, kCheck, kRadioA, kRadioB, kRadioC, kRadioD, kEdit, kNumber, kMulti, kCombo, kSorted,
    kDropDown, kList, kSortedList, kTrack, kSpinEdit, kSpin, kLabel, kIcon
};

// Dialog 200 holds one control of each kind under test. Both radio pairs start with WS_GROUP, so
// A/B and C/D are separate groups. kSpinEdit is declared just before kSpin so UDS_AUTOBUDDY can
// pick it as buddy. SS_NOTIFY lets a click on kLabel send a command.
const resource_table& resources() {
    static const resource_table table{{
        {200, "Controls", 300, 200, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
            {kButton, control_kind::push_button, "Push", 5, 5, 50, 14},
            {kCheck, control_kind::check_box, "Check", 5, 25, 50, 10},
            {kRadioA, control_kind::radio_button, "A", 5, 40, 30, 10, WS_GROUP},
            {kRadioB, control_kind::radio_button, "B", 5, 50, 30, 10},
            {kRadioC, control_kind::radio_button, "C", 5, 60, 30, 10, WS_GROUP},
            {kRadioD, control_kind::radio_button, "D", 5, 70, 30, 10},
            {kEdit, control_kind::edit, "start", 60, 5, 80, 12, ES_AUTOHSCROLL},
            {kNumber, control_kind::edit, "", 60, 20, 80, 12, ES_NUMBER},
            {kMulti, control_kind::edit, "", 60, 35, 80, 40, ES_MULTILINE | ES_WANTRETURN},
            {kCombo, control_kind::combo_box, "", 150, 5, 80, 60, CBS_DROPDOWNLIST},
            {kSorted, control_kind::combo_box, "", 150, 20, 80, 60, CBS_DROPDOWNLIST | CBS_SORT},
            {kDropDown, control_kind::combo_box, "", 150, 35, 80, 60, CBS_DROPDOWN},
            {kList, control_kind::list_box, "", 150, 50, 80, 40, LBS_NOTIFY},
            {kSortedList, control_kind::list_box, "", 150, 95, 80, 40, LBS_SORT},
            {kTrack, control_kind::trackbar, "", 5, 90, 100, 15},
            {kSpinEdit, control_kind::edit, "0", 5, 110, 40, 12},
            {kSpin, control_kind::up_down, "", 45, 110, 10, 12, UDS_AUTOBUDDY | UDS_SETBUDDYINT},
            {kLabel, control_kind::static_text, "Label", 5, 130, 40, 8, SS_NOTIFY},
            {kIcon, control_kind::static_picture, "", 5, 140, 20, 20, SS_ICON},
            {IDOK, control_kind::default_push_button, "OK", 240, 180, 50, 14},
            {IDCANCEL, control_kind::push_button, "Cancel", 180, 180, 50, 14},
        }},
    }, {}, {}};
    return table;
}

// Every WM_COMMAND and WM_NOTIFY the dialog gets, as "id:code".
std::vector<std::string> g_events;

// Returns FALSE for every message so the dialog manager keeps its default handling; the procedure
// only observes.
INT_PTR CALLBACK_recorder(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND)
        g_events.push_back(std::to_string(LOWORD(wparam)) + ":" + std::to_string(HIWORD(wparam)));
    if (message == WM_NOTIFY) {
        auto* h = reinterpret_cast<NMHDR*>(lparam);
        // Notifications are recorded by name rather than by number, e.g. "24:NM_RELEASEDCAPTURE".
        g_events.push_back(std::to_string(h->idFrom) + ":" + notification_name(h->code));
    }
    // The high word is read as a short, so a signed position such as -32767 prints with its sign
    // instead of as 32769.
    if (message == WM_HSCROLL || message == WM_VSCROLL)
        g_events.push_back(message_name(message) + ":" + std::to_string(LOWORD(wparam)) + "/" +
                           std::to_string(short(HIWORD(wparam))));
    return FALSE;
}

class Controls : public ::testing::Test {
protected:
    // Order matters: the classes must be registered before creation, which otherwise fails, as the
    // last test shows. Events from creation and showing are then dropped so every test starts from
    // an empty record.
    void SetUp() override {
        register_resources(kModule, &resources());
        InitCommonControls();
        dialog = CreateDialogParamA(kModule, MAKEINTRESOURCEA(200), nullptr, CALLBACK_recorder, 0);
        // A fatal failure in SetUp skips the test body, so no test runs against a null dialog.
        ASSERT_NE(dialog, nullptr);
        ShowWindow(dialog, SW_SHOW);
        g_events.clear();
    }
    // Addresses a child by control id through the dialog; send_text passes a char pointer as
    // lParam, with null becoming 0.
    LRESULT send(int id, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessageA(dialog, id, m, w, l); }
    LRESULT send_text(int id, UINT m, WPARAM w, const char* text) { return send(id, m, w, LPARAM(text)); }

    // After capture_failures(), a driver action that fails is collected in failures, which the
    // combo test counts.
    headless_dialogs dialogs;
    HWND dialog = nullptr;
};

// The steps share the controls' state and run in order, so changing one step shifts the expected
// values of every later step.
TEST_F(Controls, ComboAndListAnswerWithTheWindowsMeaning) {
    struct step {
        int id;
        UINT message;
        WPARAM wparam;
        const char* text;  // lParam as text (null: 0)
        LRESULT expected;
    };
    // Worked trace: pixel goes in at 0 and inches at 1, then inserting millimeters at 0 gives
    // millimeters, pixel, inches, so an exact, case-blind "INCHES" is at 2. A prefix search from 2
    // wraps to 0, where the empty prefix matches. With the selection at 2, deleting item 0 leaves
    // count 2 and moves the selection to 1. The sorted combo ends as arial, Courier, Tahoma,
    // Verdana.
    const step steps[] = {
        // An empty combo: no selection, every item access is CB_ERR.
        {kCombo, CB_GETCOUNT, 0, nullptr, 0},
        {kCombo, CB_GETCURSEL, 0, nullptr, CB_ERR},
        {kCombo, CB_SETCURSEL, 0, nullptr, CB_ERR},
        {kCombo, CB_GETLBTEXTLEN, 0, nullptr, CB_ERR},
        {kCombo, CB_FINDSTRINGEXACT, WPARAM(-1), "x", CB_ERR},
        {kCombo, CB_DELETESTRING, 0, nullptr, CB_ERR},
        {kCombo, CB_ADDSTRING, 0, nullptr, CB_ERR},
        // Unsorted: items in order of adding; insertion at an index.
        {kCombo, CB_ADDSTRING, 0, "pixel", 0},
        {kCombo, CB_ADDSTRING, 0, "inches", 1},
        {kCombo, CB_INSERTSTRING, 0, "millimeters", 0},
        {kCombo, CB_INSERTSTRING, 9, "far", CB_ERR},
        {kCombo, CB_GETCOUNT, 0, nullptr, 3},
        {kCombo, CB_FINDSTRINGEXACT, WPARAM(-1), "INCHES", 2},
        {kCombo, CB_FINDSTRINGEXACT, WPARAM(-1), "inch", CB_ERR},
        {kCombo, CB_FINDSTRING, WPARAM(-1), "inch", 2},
        {kCombo, CB_FINDSTRING, 2, "", 0},  // search starts after the index and wraps
        {kCombo, CB_SETCURSEL, 1, nullptr, 1},
        {kCombo, CB_GETCURSEL, 0, nullptr, 1},
        {kCombo, CB_SETCURSEL, 7, nullptr, CB_ERR},  // out of range clears the selection
        {kCombo, CB_GETCURSEL, 0, nullptr, CB_ERR},
        {kCombo, CB_SETCURSEL, 2, nullptr, 2},
        {kCombo, CB_DELETESTRING, 0, nullptr, 2},  // the selection moves with its item
        {kCombo, CB_GETCURSEL, 0, nullptr, 1},
        {kCombo, CB_DELETESTRING, 1, nullptr, 1},  // deleting the selected item clears it
        {kCombo, CB_GETCURSEL, 0, nullptr, CB_ERR},
        {kCombo, CB_SELECTSTRING, WPARAM(-1), "PIX", 0},
        {kCombo, CB_SETITEMDATA, 0, nullptr, TRUE},
        {kCombo, CB_GETITEMDATA, 5, nullptr, CB_ERR},
        {kCombo, CB_RESETCONTENT, 0, nullptr, CB_OKAY},
        {kCombo, CB_GETCOUNT, 0, nullptr, 0},
        {kCombo, CB_GETCURSEL, 0, nullptr, CB_ERR},
        // Sorted, case-insensitive.
        {kSorted, CB_ADDSTRING, 0, "Tahoma", 0},
        {kSorted, CB_ADDSTRING, 0, "arial", 0},
        {kSorted, CB_ADDSTRING, 0, "Verdana", 2},
        {kSorted, CB_ADDSTRING, 0, "Courier", 1},
        // List boxes: the same with LB_ERR; LB_SETCURSEL -1 clears and answers LB_ERR.
        {kList, LB_GETCURSEL, 0, nullptr, LB_ERR},
        {kList, LB_GETTEXTLEN, 0, nullptr, LB_ERR},
        {kList, LB_ADDSTRING, 0, "one", 0},
        {kList, LB_ADDSTRING, 0, "two", 1},
        {kList, LB_SETCURSEL, 1, nullptr, 1},
        {kList, LB_SETCURSEL, 5, nullptr, LB_ERR},  // out of range keeps the selection
        {kList, LB_GETCURSEL, 0, nullptr, 1},
        {kList, LB_SETCURSEL, WPARAM(-1), nullptr, LB_ERR},
        {kList, LB_GETCURSEL, 0, nullptr, LB_ERR},
        {kList, LB_FINDSTRINGEXACT, WPARAM(-1), "TWO", 1},
        {kList, LB_DELETESTRING, 3, nullptr, LB_ERR},
        {kList, LB_GETCOUNT, 0, nullptr, 2},
        {kSortedList, LB_ADDSTRING, 0, "b", 0},
        {kSortedList, LB_ADDSTRING, 0, "a", 0},
        {kSortedList, LB_INSERTSTRING, WPARAM(-1), "0", 2},  // insertion never sorts
    };
    // The failure message names the control, the message in hex, wParam and text, so a failing row
    // can be found in the table.
    for (const auto& s : steps)
        EXPECT_EQ(send_text(s.id, s.message, s.wparam, s.text), s.expected)
            << "control " << s.id << " message 0x" << std::hex << s.message << " wParam " << std::dec
            << LRESULT(s.wparam) << " text " << (s.text ? s.text : "(none)");

    char buffer[32];
    // Index 3 of the sorted combo is Verdana, and the return of 7 is its length without the
    // terminator. "0" was inserted at the end of the sorted list (wParam -1) after a and b, so
    // index 2 reads it back with length 1.
    EXPECT_EQ(send(kSorted, CB_GETLBTEXT, 3, LPARAM(buffer)), 7);
    EXPECT_STREQ(buffer, "Verdana");
    EXPECT_EQ(send(kSortedList, LB_GETTEXT, 2, LPARAM(buffer)), 1);
    EXPECT_STREQ(buffer, "0");
    // Programmatic changes never notify.
    EXPECT_TRUE(g_events.empty());
}

// A CBS_DROPDOWNLIST combo has no text of its own: its text is empty until an item is selected,
// and it refuses text that is not an item.
TEST_F(Controls, ComboTextFollowsSelectionAndTheUserSelectionNotifies) {
    send_text(kCombo, CB_ADDSTRING, 0, "72");
    send_text(kCombo, CB_ADDSTRING, 0, "300");
    // Prefilled so the test proves the call writes an empty string instead of leaving the buffer
    // alone.
    char text[8] = "junk";
    EXPECT_EQ(GetDlgItemTextA(dialog, kCombo, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SetDlgItemTextA(dialog, kCombo, "other"), CB_ERR);  // a drop-down list holds only items

    dialog_driver d(dialog);
    EXPECT_TRUE(d.select(kCombo, 1));
    EXPECT_EQ(GetDlgItemTextA(dialog, kCombo, text, sizeof text), 3u);
    EXPECT_STREQ(text, "300");
    EXPECT_EQ(g_events, (std::vector<std::string>{"19:3", "19:1"}));  // CBN_SETFOCUS, CBN_SELCHANGE

    g_events.clear();
    dialogs.capture_failures();
    // Index 2 is one past the two items, so the select fails, is captured and sends nothing.
    EXPECT_FALSE(d.select(kCombo, 2));
    EXPECT_EQ(dialogs.failures.size(), 1u);
    EXPECT_TRUE(g_events.empty());
}

// CheckDlgButton on C runs first so the test can show that clicks in the A/B group never clear a
// button in the C/D group.
TEST_F(Controls, ButtonsCheckAndRadioGroupsClearOnlyTheirOwnGroup) {
    dialog_driver d(dialog);
    CheckDlgButton(dialog, kRadioC, BST_CHECKED);
    EXPECT_TRUE(d.click(kRadioA));
    EXPECT_TRUE(d.click(kRadioB));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioA), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioB), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioC), BST_CHECKED);  // another group

    // Unlike clicks, CheckRadioButton works on the whole A..D id range and clears every other
    // button in it, whatever the groups.
    CheckRadioButton(dialog, kRadioA, kRadioD, kRadioD);
    for (int id : {kRadioA, kRadioB, kRadioC})
        EXPECT_EQ(IsDlgButtonChecked(dialog, id), BST_UNCHECKED) << id;
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioD), BST_CHECKED);

    EXPECT_TRUE(d.click(kCheck));
    EXPECT_TRUE(d.checked(kCheck));
    EXPECT_TRUE(d.click(kCheck));
    EXPECT_FALSE(d.checked(kCheck));
    // BM_SETCHECK answers 0 and changes nothing on a push button, as the next read shows.
    EXPECT_EQ(send(kButton, BM_SETCHECK, BST_CHECKED), 0);
    EXPECT_EQ(send(kButton, BM_GETCHECK), LRESULT(BST_UNCHECKED));  // a push button has no check

    g_events.clear();
    // A disabled button refuses the driver's click, and no command reaches the dialog.
    EnableWindow(GetDlgItem(dialog, kButton), FALSE);
    dialogs.capture_failures();
    EXPECT_FALSE(d.click(kButton));
    EXPECT_TRUE(g_events.empty());
    // id 27 is kLabel; because of SS_NOTIFY its click arrives as code 0.
    EXPECT_TRUE(d.click(kLabel));  // a notifying label
    EXPECT_EQ(g_events, (std::vector<std::string>{"27:0"}));
}

// The first record holds two codes from id 16 (kEdit) and none from id 18 (kMulti). The kNumber
// record holds a single change pair for the whole typed string, between gaining and losing focus.
TEST_F(Controls, EditsNotifyChangesAndFilterWhatIsTyped) {
    dialog_driver d(dialog);
    // SetWindowText on a single-line edit notifies; on a multi-line edit it does not.
    SetDlgItemTextA(dialog, kEdit, "abc");
    SetDlgItemTextA(dialog, kMulti, "x\r\ny");
    EXPECT_EQ(g_events, (std::vector<std::string>{"16:1024", "16:768"}));

    g_events.clear();
    send(kNumber, EM_LIMITTEXT, 4);
    // ES_NUMBER drops '-' and 'a', leaving 12345, and the limit of 4 keeps 1234; the driver still
    // reports success.
    EXPECT_TRUE(d.type(kNumber, "-12a345"));
    EXPECT_EQ(d.text(kNumber), "1234");
    EXPECT_TRUE(d.type(kEdit, "typed"));  // focus leaves the number edit
    EXPECT_EQ(g_events, (std::vector<std::string>{"17:256", "17:1024", "17:768", "17:512", "16:256", "16:1024",
                                                  "16:768"}));

    SendDlgItemMessageA(dialog, kEdit, EM_SETREADONLY, TRUE, 0);
    dialogs.capture_failures();
    // A read-only edit refuses typing, so the driver reports false and the text stays "typed".
    EXPECT_FALSE(d.type(kEdit, "no"));
    EXPECT_EQ(d.text(kEdit), "typed");

    // Buffers: GetDlgItemTextA always ends the text and never writes past the size.
    char small[4] = {'x', 'x', 'x', 'x'};
    // With size 3 only two characters fit before the terminator, giving "ty" and a return of 2.
    EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, small, 3), 2u);
    EXPECT_STREQ(small, "ty");
    EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, small, 0), 0u);
    // Id 999 is no control, yet with size 4 the buffer is still overwritten with an empty string.
    EXPECT_EQ(GetDlgItemTextA(dialog, 999, small, 4), 0u);
    EXPECT_STREQ(small, "");
}

// Each row sets the edit's text, then reads it back as a number. translated starts at 2, so a call
// that never writes the flag is caught. Leading and trailing blanks are accepted. A minus sign
// without is_signed, any letter, and values past 4294967295 unsigned or 2147483647 signed all give
// 0 and FALSE.
TEST_F(Controls, GetDlgItemIntTranslatesOnlyWholeNumbers) {
    struct row {
        const char* text;
        BOOL is_signed;
        UINT value;
        BOOL translated;
    };
    const row rows[] = {
        {"42", FALSE, 42, TRUE},       {"  -17", TRUE, UINT(-17), TRUE}, {"-17", FALSE, 0, FALSE},
        {"", TRUE, 0, FALSE},          {"12abc", TRUE, 0, FALSE},        {"4294967295", FALSE, 4294967295u, TRUE},
        {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},   {"7 ", TRUE, 7, TRUE},
    };
    for (const auto& r : rows) {
        SetDlgItemTextA(dialog, kEdit, r.text);
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, kEdit, &translated, r.is_signed), r.value) << r.text;
        EXPECT_EQ(translated, r.translated) << r.text;
    }
    // With signed formatting, UINT(-32767) is written as a negative number.
    SetDlgItemInt(dialog, kEdit, UINT(-32767), TRUE);
    EXPECT_EQ(dialog_driver(dialog).text(kEdit), "-32767");
}

// Setting the range lifts the position up to the new minimum 10. A position of 500 is lowered to
// the maximum 200. A tick at 100 inside the range is accepted, but 5 outside it is refused. None
// of this notifies.
TEST_F(Controls, TrackbarClampsAndDraggingSendsScrollsThenReleasedCapture) {
    send(kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(10, 200));
    EXPECT_EQ(send(kTrack, TBM_GETRANGEMIN), 10);
    EXPECT_EQ(send(kTrack, TBM_GETRANGEMAX), 200);
    EXPECT_EQ(send(kTrack, TBM_GETPOS), 10);  // clamped into the new range
    send(kTrack, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(send(kTrack, TBM_GETPOS), 200);
    EXPECT_EQ(send(kTrack, TBM_SETTIC, 0, 100), TRUE);
    EXPECT_EQ(send(kTrack, TBM_SETTIC, 0, 5), FALSE);
    EXPECT_TRUE(g_events.empty());

    // The drag sends one horizontal scroll per point. It is followed by a final scroll at 150 with
    // another request code, then one at position 0, and last NM_RELEASEDCAPTURE from id 24
    // (kTrack).
    EXPECT_TRUE(dialog_driver(dialog).drag(kTrack, {120, 150}));
    EXPECT_EQ(send(kTrack, TBM_GETPOS), 150);
    EXPECT_EQ(g_events, (std::vector<std::string>{"WM_HSCROLL:5/120", "WM_HSCROLL:5/150", "WM_HSCROLL:4/150",
                                                  "WM_HSCROLL:8/0", "24:NM_RELEASEDCAPTURE"}));
}

TEST_F(Controls, UpDownKeepsItsBuddyAndReadsItBack) {
    HWND spin = GetDlgItem(dialog, kSpin);
    EXPECT_EQ(HWND(send(kSpin, UDM_GETBUDDY)), GetDlgItem(dialog, kSpinEdit));  // the edit before it
    // The default range reads back with 100 in the low word and 0 in the high word.
    EXPECT_EQ(send(kSpin, UDM_GETRANGE), LRESULT(MAKELONG(0, 100)));            // Windows' default 100..0
    // The limits go in as WORD values; read through UDM_GETRANGE32 below, they come back signed as
    // -32767 and 32767.
    send(kSpin, UDM_SETRANGE, 0, MAKELPARAM(WORD(32767), WORD(-32767)));
    EXPECT_EQ(send(kSpin, UDM_SETPOS, 0, MAKELPARAM(WORD(-40000 & 0xFFFF), 0)), 0);
    int low = 0, high = 0;
    send(kSpin, UDM_GETRANGE32, WPARAM(&low), LPARAM(&high));
    EXPECT_EQ(low, -32767);
    EXPECT_EQ(high, 32767);
    // UDS_SETBUDDYINT makes the new position appear as the buddy edit's text.
    send(kSpin, UDM_SETPOS32, 0, 250);
    EXPECT_EQ(dialog_driver(dialog).text(kSpinEdit), "250");
    SetDlgItemTextA(dialog, kSpinEdit, "77");
    EXPECT_EQ(send(kSpin, UDM_GETPOS), LRESULT(MAKELONG(77, 0)));
    SetDlgItemTextA(dialog, kSpinEdit, "x");
    // When the buddy's text is not a number, the 16-bit answer carries 1 in its high word. The
    // 32-bit form instead returns the last good position, 77, and sets the error flag.
    EXPECT_EQ(HIWORD(std::uintptr_t(send(kSpin, UDM_GETPOS))), 1);
    BOOL error = FALSE;
    EXPECT_EQ(send(kSpin, UDM_GETPOS32, 0, LPARAM(&error)), 77);
    EXPECT_TRUE(error);

    // Three steps up from 32766: only the first moves, to 32767. It updates the buddy (two events
    // from id 25) and scrolls. The other two send only UDN_DELTAPOS, and the closing scroll
    // carries 32767.
    SetDlgItemTextA(dialog, kSpinEdit, "32766");
    g_events.clear();
    EXPECT_TRUE(dialog_driver(dialog).spin(kSpin, 3));  // stops at the upper limit
    EXPECT_EQ(dialog_driver(dialog).text(kSpinEdit), "32767");
    EXPECT_EQ(g_events, (std::vector<std::string>{"26:UDN_DELTAPOS", "25:1024", "25:768", "WM_VSCROLL:4/32767",
                                                  "26:UDN_DELTAPOS", "26:UDN_DELTAPOS", "WM_VSCROLL:8/32767"}));
    (void)spin;
}

// STM_SETIMAGE answers the icon it replaces, which is 0 at first. Asking for a bitmap while an
// icon is held gives 0.
TEST_F(Controls, StaticsHoldTheirImage) {
    HICON a = reinterpret_cast<HICON>(0x10), b = reinterpret_cast<HICON>(0x20);
    EXPECT_EQ(send(kIcon, STM_SETIMAGE, IMAGE_ICON, LPARAM(a)), 0);
    EXPECT_EQ(send(kIcon, STM_SETIMAGE, IMAGE_ICON, LPARAM(b)), LRESULT(a));
    EXPECT_EQ(send(kIcon, STM_GETIMAGE, IMAGE_ICON), LRESULT(b));
    EXPECT_EQ(send(kIcon, STM_GETIMAGE, IMAGE_BITMAP), 0);
}

// Runs without the fixture, so the common control classes are registered step by step. Creation
// fails with last error 1407 at first, and still fails with only the bar classes. A structure
// whose size field is 3 is refused. Creation succeeds only once the up-down class is registered
// too.
TEST(CommonControls, ATrackbarDialogNeedsTheClassesRegistered) {
    headless_dialogs dialogs;
    register_resources(kModule, &resources());
    EXPECT_EQ(CreateDialogParamA(kModule, MAKEINTRESOURCEA(200), nullptr, CALLBACK_recorder, 0), nullptr);
    EXPECT_EQ(GetLastError(), 1407u);
    INITCOMMONCONTROLSEX bars{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&bars));
    EXPECT_EQ(CreateDialogParamA(kModule, MAKEINTRESOURCEA(200), nullptr, CALLBACK_recorder, 0), nullptr);
    INITCOMMONCONTROLSEX wrong{3, ICC_UPDOWN_CLASS};
    EXPECT_FALSE(InitCommonControlsEx(&wrong));
    INITCOMMONCONTROLSEX updown{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS};
    EXPECT_TRUE(InitCommonControlsEx(&updown));
    EXPECT_NE(CreateDialogParamA(kModule, MAKEINTRESOURCEA(200), nullptr, CALLBACK_recorder, 0), nullptr);
}

}  // namespace
