// The "Bookmark", "Info", "Security" and "Viewer" pages: check boxes, radio groups, texts and a
// list taken into the settings on Apply.
#include "option_pages.h"
#include "page_rules.h"
#include "settings_store.h"

namespace {

// A radio group whose buttons stand for the values 1, 2, ...
template <std::size_t N>
struct RadioChoice {
    // Button ids in value order: ids[0] stands for value 1 and ids[N-1] for value N.
    int ids[N];

    // Checks the button of `value` and clears the others (none is checked for an unknown value).
    void show(HWND page, int value) const {
        // For kBookmarkSel and value 3, only IDC_BOOKMARK_FULL ends up checked. A value such as 0
        // or 9 clears all three.
        for (std::size_t i = 0; i < N; ++i)
            CheckDlgButton(page, ids[i], value == int(i + 1) ? BST_CHECKED : BST_UNCHECKED);
    }
    // The value of the checked button into `value`; unchanged when none is checked.
    void read(HWND page, int& value) const {
        // Every button is tested in turn, so if more than one is checked the last one wins. A
        // stored value that no button stands for, such as 9, is kept as long as no button is
        // checked.
        for (std::size_t i = 0; i < N; ++i)
            if (PageCheck(page, ids[i])) value = int(i + 1);
    }
};

constexpr RadioChoice<3> kBookmarkSel{{IDC_BOOKMARK_PAGE, IDC_BOOKMARK_SHORT, IDC_BOOKMARK_FULL}};
constexpr RadioChoice<2> kKeyLength{{IDC_SECURITY_KEY40, IDC_SECURITY_KEY128}};
// ViewerView values: 1 None, 2 outline, 3 thumbnails, 4 full screen.
constexpr RadioChoice<4> kViewerView{
    {IDC_VIEWER_NONE, IDC_VIEWER_OUTLINES, IDC_VIEWER_THUMBNAILS, IDC_VIEWER_FULL_SCREEN}};
// ViewerZoomTo values: 1 Fit width, 2 Fit page.
constexpr RadioChoice<2> kViewerZoom{{IDC_VIEWER_FIT_WIDTH, IDC_VIEWER_FIT_PAGE}};

// What every page answers alike: Apply through `apply`, help and context menus swallowed, a
// change the user makes marks the sheet changed.
template <typename Apply>
INT_PTR common_message(HWND page, UINT message, WPARAM wparam, LPARAM lparam, Apply apply) {
    // Each page procedure handles its own messages first and then passes every message here, so
    // its own WM_COMMAND handling still ends with the sheet marked changed.
    switch (message) {
    case WM_COMMAND:
        MarkPageChanged(page, wparam, lparam);
        return TRUE;
    case WM_NOTIFY:
        // Apply first writes the page's controls into the process settings and only then calls
        // SaveSettings, so what is saved includes this page. PSNRET_NOERROR accepts the Apply, and
        // any other notification returns FALSE for default handling.
        if (NotificationCode(lparam) == PSN_APPLY) {
            apply(ProcessSettings());
            SaveSettings();
            return AnswerNotification(page, PSNRET_NOERROR);
        }
        return FALSE;
    case WM_HELP:
    // Returning TRUE claims these messages, so no further handling is done for help requests or
    // context menus.
    case WM_CONTEXTMENU: return TRUE;
    }
    return FALSE;
}

// Enables or disables only the three radios; the IDC_BOOKMARK box itself always stays usable.
void enable_bookmark_choice(HWND page, bool on) {
    for (int id : kBookmarkSel.ids)
        EnableWindow(GetDlgItem(page, id), on);
}

}  // namespace

INT_PTR BookmarkPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        const PrinterSettings& s = ProcessSettings();
        ShowPageCheck(page, IDC_BOOKMARK, s.BookMark);
        kBookmarkSel.show(page, s.BookMarkSel);
        enable_bookmark_choice(page, s.BookMark != 0);
        return TRUE;
    }
    // Clicking the box turns the radios on or off at once, then the message still reaches
    // common_message, which marks the change. At Apply the radio choice is read even while the
    // radios are disabled.
    if (message == WM_COMMAND && LOWORD(wparam) == IDC_BOOKMARK)
        enable_bookmark_choice(page, PageCheck(page, IDC_BOOKMARK) != 0);
    return common_message(page, message, wparam, lparam, [page](PrinterSettings& s) {
        s.BookMark = PageCheck(page, IDC_BOOKMARK);
        kBookmarkSel.read(page, s.BookMarkSel);
    });
}

namespace {

// The Info page's edits and the fields they show.
struct InfoText {
    int id;
    // Pointer to one 256-char array member of PrinterSettings, so a single row names both the edit
    // and the field it shows. The tests expect at most 255 characters to be stored in such a
    // field.
    char (PrinterSettings::*field)[256];
};
// One table drives both the filling of the edits at WM_INITDIALOG and their reading at Apply.
constexpr InfoText kInfoTexts[] = {
    {IDC_INFO_TITLE, &PrinterSettings::InfoTitle},     {IDC_INFO_SUBJECT, &PrinterSettings::InfoSubject},
    {IDC_INFO_AUTHOR, &PrinterSettings::InfoAuthor},   {IDC_INFO_KEYWORDS, &PrinterSettings::InfoKeywords},
    {IDC_INFO_CREATOR, &PrinterSettings::InfoCreator},
};

}  // namespace

INT_PTR InfoPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        PrinterSettings& s = ProcessSettings();
        // The stored number is used as the item index: the default 1 selects the second item. A
        // number with no matching item, such as 5 in the tests, leaves nothing selected.
        FillPageList(page, IDC_INFO_COMPATIBLE, {"PDF 1.3", "PDF 1.4 (Acrobat 5.x)", "PDF 1.5 (Acrobat 6.x)"},
                     s.InfoCompatible);
        for (const InfoText& t : kInfoTexts)
            ShowPageText(page, t.id, s.*t.field);
        return TRUE;
    }
    // Answering FALSE to PSN_KILLACTIVE lets the sheet leave this page without checking its texts.
    if (message == WM_NOTIFY && NotificationCode(lparam) == PSN_KILLACTIVE) return AnswerNotification(page, FALSE);
    return common_message(page, message, wparam, lparam, [page](PrinterSettings& s) {
        // The tests expect the stored number to stay as it was when nothing is selected.
        ReadPageSelection(page, IDC_INFO_COMPATIBLE, s.InfoCompatible);
        for (const InfoText& t : kInfoTexts)
            CopyDialogItemText(page, t.id, s.*t.field);
    });
}

void EnableSecurityControls(HWND page, bool on) {
    // Also sets the Use box, so at WM_INITDIALOG the box follows SecurityUsePDF. After a click it
    // is simply set to the state it already has.
    ShowPageCheck(page, IDC_SECURITY_USE, on);
    // Walks ids 1093 to 1102 as numbered in option_pages.h: both labels, both edits, the key group
    // and its radios, the Permissions box, Printing and Content. Changing the Document (1053)
    // falls outside the range, so it is enabled on its own. Renumbering any of these ids changes
    // what this loop reaches.
    for (int id = IDC_SECURITY_OWNER_LABEL; id <= IDC_SECURITY_CONTENT; ++id)
        EnableWindow(GetDlgItem(page, id), on);
    EnableWindow(GetDlgItem(page, IDC_SECURITY_CHANGING), on);
}

INT_PTR SecurityPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        const PrinterSettings& s = ProcessSettings();
        ShowPageText(page, IDC_SECURITY_OWNER, s.SecurityOwnerPassword);
        ShowPageText(page, IDC_SECURITY_USER, s.SecurityUserPassword);
        kKeyLength.show(page, s.SecurityKeyLength);
        ShowPageCheck(page, IDC_SECURITY_PRINTING, s.SecurityPerPrinting);
        ShowPageCheck(page, IDC_SECURITY_CONTENT, s.SecurityPerContent);
        ShowPageCheck(page, IDC_SECURITY_CHANGING, s.SecurityPerChanging);
        EnableSecurityControls(page, s.SecurityUsePDF != 0);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == IDC_SECURITY_USE)
        EnableSecurityControls(page, PageCheck(page, IDC_SECURITY_USE) != 0);
    return common_message(page, message, wparam, lparam, [page](PrinterSettings& s) {
        s.SecurityUsePDF = PageCheck(page, IDC_SECURITY_USE);
        // The passwords and permissions are taken even while security is off, so turning security
        // off keeps what was typed.
        CopyDialogItemText(page, IDC_SECURITY_OWNER, s.SecurityOwnerPassword);
        CopyDialogItemText(page, IDC_SECURITY_USER, s.SecurityUserPassword);
        kKeyLength.read(page, s.SecurityKeyLength);
        s.SecurityPerPrinting = PageCheck(page, IDC_SECURITY_PRINTING);
        s.SecurityPerContent = PageCheck(page, IDC_SECURITY_CONTENT);
        s.SecurityPerChanging = PageCheck(page, IDC_SECURITY_CHANGING);
    });
}

// Unlike the Bookmark and Security pages, this page never disables any of its controls.
INT_PTR ViewerPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        const PrinterSettings& s = ProcessSettings();
        kViewerView.show(page, s.ViewerView);
        kViewerZoom.show(page, s.ViewerZoomTo);
        ShowPageCheck(page, IDC_VIEWER_TOOL_BAR, s.ViewerHToolBar);
        ShowPageCheck(page, IDC_VIEWER_WINDOW_UI, s.ViewerHWindowUI);
        ShowPageCheck(page, IDC_VIEWER_MENU_BAR, s.ViewerHMenuBar);
        return TRUE;
    }
    return common_message(page, message, wparam, lparam, [page](PrinterSettings& s) {
        kViewerView.read(page, s.ViewerView);
        kViewerZoom.read(page, s.ViewerZoomTo);
        s.ViewerHToolBar = PageCheck(page, IDC_VIEWER_TOOL_BAR);
        s.ViewerHWindowUI = PageCheck(page, IDC_VIEWER_WINDOW_UI);
        s.ViewerHMenuBar = PageCheck(page, IDC_VIEWER_MENU_BAR);
    });
}
