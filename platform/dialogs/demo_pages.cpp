// The demo pages and dialog: small procedures in the shape of the settings pages (fill on
// WM_INITDIALOG, mark the sheet changed on edits, take the controls on PSN_APPLY).
#include "demo_pages.h"

#include <cstdio>

#include "dialog_template.h"
#include "win_commdlg.h"
#include "win_gdi.h"
#include "window_model.h"

namespace quillon::ui::demo {

namespace {

// Holds three templates: two WS_CHILD pages for the property sheet and one popup dialog. WS_GROUP
// on kAsk starts the group that kAutoSave joins. kCopies comes just before kCopiesSpin, so
// UDS_AUTOBUDDY takes it as buddy and UDS_SETBUDDYINT writes the count into it. kPreview is the
// area that more_page paints.
const resource_table& resources() {
    static const resource_table table{
        {
            {kGeneralPage, "General", 250, 150, "MS Sans Serif", 8, WS_CHILD, {
                {IDC_STATIC, control_kind::group_box, "Output mode", 7, 7, 236, 66},
                {kAsk, control_kind::radio_button, "&Ask", 15, 20, 60, 10, WS_GROUP | WS_TABSTOP},
                {kAutoSave, control_kind::radio_button, "A&uto save", 80, 20, 80, 10},
                {IDC_STATIC, control_kind::static_text, "Output path:", 15, 38, 50, 8},
                {kPath, control_kind::edit, "", 70, 36, 140, 12, ES_AUTOHSCROLL},
                {kBrowse, control_kind::push_button, "...", 214, 36, 22, 12},
                {kView, control_kind::check_box, "&View file", 15, 56, 80, 10},
                {kQuestion, control_kind::push_button, "&Question", 7, 82, 60, 14, 0, "Asks you something"},
                {kAnswer, control_kind::static_text, "", 75, 85, 100, 8},
            }},
            {kMorePage, "More", 250, 150, "MS Sans Serif", 8, WS_CHILD, {
                {IDC_STATIC, control_kind::static_text, "&Paper:", 7, 9, 40, 8},
                {kPaper, control_kind::combo_box, "", 50, 7, 100, 60, CBS_DROPDOWNLIST},
                {kItems, control_kind::list_box, "", 7, 25, 80, 40, LBS_NOTIFY},
                {kSize, control_kind::trackbar, "", 95, 25, 100, 16, TBS_AUTOTICKS},
                {kSizeLabel, control_kind::static_text, "", 200, 29, 40, 8},
                {IDC_STATIC, control_kind::static_text, "Copies:", 95, 49, 30, 8},
                {kCopies, control_kind::edit, "", 130, 47, 40, 12, ES_NUMBER},
                {kCopiesSpin, control_kind::up_down, "", 170, 47, 10, 12,
                 UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
                {IDC_STATIC, control_kind::static_text, "Password:", 7, 72, 40, 8},
                {kPassword, control_kind::edit, "", 50, 70, 80, 12, ES_PASSWORD | ES_AUTOHSCROLL},
                {kNote, control_kind::edit, "", 7, 88, 120, 50, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL},
                {kPreview, control_kind::custom_area, "", 140, 88, 100, 50},
            }},
            {kNameDialog, "Name", 160, 60, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
                {IDC_STATIC, control_kind::static_text, "&Name:", 7, 9, 30, 8},
                {kName, control_kind::edit, "", 40, 7, 113, 12, ES_AUTOHSCROLL},
                {IDOK, control_kind::default_push_button, "OK", 49, 38, 50, 14},
                {IDCANCEL, control_kind::push_button, "Cancel", 103, 38, 50, 14},
            }},
        },
        {},
        {},
    };
    return table;
}

// WM_COMMAND codes by name where they cannot be mistaken (1 is CBN_SELCHANGE and LBN_SELCHANGE).
std::string code_name(WORD code) {
    // Any code not listed falls back to its decimal value.
    switch (code) {
    case BN_CLICKED: return "BN_CLICKED";
    case EN_SETFOCUS: return "EN_SETFOCUS";
    case EN_KILLFOCUS: return "EN_KILLFOCUS";
    case EN_CHANGE: return "EN_CHANGE";
    case EN_UPDATE: return "EN_UPDATE";
    }
    return std::to_string(code);
}

// The messages worth comparing between faces.
void record(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // A line starts with the window's id from the model, or 0 when the handle has no state,
    // followed by the message name.
    const window_state* w = window_of(dialog);
    std::string line = std::to_string(w ? w->id : 0);
    line += ' ';
    line += message_name(message);
    // Word by word: GCC 12 warns falsely about `" " + std::string`.
    auto add = [&line](const std::string& word) {
        line += ' ';
        line += word;
    };
    // Only these messages reach the log; every other message returns before the push. Unlike the
    // test recorder, scroll positions are printed here as unsigned words.
    switch (message) {
    case WM_INITDIALOG:
    case WM_DROPFILES:
        break;
    case WM_COMMAND:
        add(std::to_string(LOWORD(wparam)));
        add(code_name(HIWORD(wparam)));
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lparam);
        add(std::to_string(header->idFrom));
        add(notification_name(header->code));
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        add(std::to_string(LOWORD(wparam)));
        add(std::to_string(HIWORD(wparam)));
        break;
    default:
        return;
    }
    log().push_back(line);
}

std::string text_of(HWND dialog, int id) {
    // Zeroed first, so a failed read yields an empty string; at most 511 characters plus the
    // terminator fit.
    char buffer[512] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

// The page's parent is taken to be the sheet, which is told that this page has unsaved changes.
void changed(HWND page) { PropSheet_Changed(GetParent(page), page); }

INT_PTR general_page(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    // Logging comes before the switch, so handled messages are recorded as well.
    record(page, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(page, kAsk, kAutoSave, kAsk);
        SetDlgItemTextA(page, kPath, "C:\\out");
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kAsk:
        case kAutoSave:
        case kView:
            // Only clicks count as a change; other codes from these buttons still return TRUE
            // without marking the sheet.
            if (HIWORD(wparam) == BN_CLICKED)
                changed(page);
            return TRUE;
        case kPath:
            if (HIWORD(wparam) == EN_CHANGE)
                changed(page);
            return TRUE;
        case kBrowse: {
            // "report" is the suggested name, and nMaxFile gives the dialog the whole 260-byte
            // buffer. The filter is description/pattern pairs, each ending in a zero, and the
            // literal's own terminator supplies the final extra zero.
            char file[260] = "report";
            OPENFILENAMEA ofn{};
            ofn.lStructSize = sizeof ofn;
            ofn.hwndOwner = page;
            ofn.lpstrFilter = "PDF files (*.pdf)\0*.pdf\0All files\0*.*\0";
            ofn.nFilterIndex = 1;
            ofn.lpstrFile = file;
            ofn.nMaxFile = sizeof file;
            ofn.lpstrDefExt = "pdf";
            ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
            // The path changes only when the user confirms; cancelling leaves it as it was.
            if (GetSaveFileNameA(&ofn))
                SetDlgItemTextA(page, kPath, file);
            return TRUE;
        }
        case kQuestion: {
            int answer = MessageBoxA(page, "Do you like this page?", "Question", MB_YESNO | MB_ICONQUESTION);
            // Any answer other than Yes or No, such as a failed message box, shows "?".
            SetDlgItemTextA(page, kAnswer, answer == IDYES ? "Yes" : answer == IDNO ? "No" : "?");
            return TRUE;
        }
        }
        // Commands from other ids return FALSE so the default handling applies.
        return FALSE;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lparam)->code == PSN_APPLY) {
            values& v = applied();
            // Stored as 2 when Auto save is checked and 1 otherwise, so a group with nothing
            // checked reads as Ask.
            v.mode = IsDlgButtonChecked(page, kAutoSave) ? 2 : 1;
            v.path = text_of(page, kPath);
            v.view = IsDlgButtonChecked(page, kView) == BST_CHECKED;
            v.answer = text_of(page, kAnswer);
            // A dialog procedure's return only says the message was handled, so the notification's
            // answer goes through DWLP_MSGRESULT; PSNRET_NOERROR lets the sheet accept the apply.
            SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

void show_size(HWND page) {
    char text[16];
    // %% is an escaped percent sign, so position 50 shows as "50%"; 16 bytes hold any int with the
    // sign.
    std::snprintf(text, sizeof text, "%d%%", int(SendDlgItemMessageA(page, kSize, TBM_GETPOS, 0, 0)));
    SetDlgItemTextA(page, kSizeLabel, text);
}

RECT preview_rect(HWND page) {
    RECT r{};
    // Without model state for the preview control, an empty rectangle is returned, so painting and
    // invalidation touch nothing.
    if (const window_state* w = window_of(GetDlgItem(page, kPreview)))
        r = w->rect;
    return r;
}

INT_PTR more_page(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    record(page, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        // Paper starts at Letter (index 0), while the item list is left with no selection. The
        // trackbar runs 0..100 at 50, so the label starts at "50%". Copies run 1..50 starting at
        // 1, and the spin writes this into its buddy.
        for (const char* paper : {"Letter", "A4", "Legal"})
            SendDlgItemMessageA(page, kPaper, CB_ADDSTRING, 0, LPARAM(paper));
        SendDlgItemMessageA(page, kPaper, CB_SETCURSEL, 0, 0);
        for (const char* item : {"One", "Two", "Three"})
            SendDlgItemMessageA(page, kItems, LB_ADDSTRING, 0, LPARAM(item));
        SendDlgItemMessageA(page, kSize, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        SendDlgItemMessageA(page, kSize, TBM_SETPOS, TRUE, 50);
        show_size(page);
        SendDlgItemMessageA(page, kCopiesSpin, UDM_SETRANGE32, 1, 50);
        SendDlgItemMessageA(page, kCopiesSpin, UDM_SETPOS32, 0, 1);
        return TRUE;
    case WM_COMMAND:
        // Any command from the paper combo or the item list counts as a change, as does EN_CHANGE
        // from any edit; every command returns TRUE.
        if (LOWORD(wparam) == kPaper || LOWORD(wparam) == kItems || HIWORD(wparam) == EN_CHANGE)
            changed(page);
        return TRUE;
    case WM_HSCROLL: {
        // Each trackbar move refreshes the label, repaints only the preview rectangle without
        // erasing it, and marks the sheet changed.
        show_size(page);
        RECT r = preview_rect(page);
        InvalidateRect(page, &r, FALSE);
        changed(page);
        return TRUE;
    }
    case WM_VSCROLL:
        // Any vertical scroll reaching the page counts as a change.
        changed(page);
        return TRUE;
    case WM_PAINT: {
        // The preview: a bar as long as the size, in the page's own colours.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(page, &ps);
        RECT r = preview_rect(page);
        // Each brush is deleted right after its fill, so a paint keeps no GDI objects alive.
        HBRUSH back = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &r, back);
        DeleteObject(back);
        int size = int(SendDlgItemMessageA(page, kSize, TBM_GETPOS, 0, 0));
        // The bar fills the inner width, less 4 on each side, scaled by size/100. The multiply
        // comes before the divide, so for a rectangle 100 wide at size 50 the bar is
        // (100-8)*50/100 = 46 long and 16 high.
        RECT bar{r.left + 4, r.top + 4, r.left + 4 + (r.right - r.left - 8) * size / 100, r.top + 20};
        HBRUSH fill = CreateSolidBrush(RGB(40, 90, 200));
        FillRect(dc, &bar, fill);
        DeleteObject(fill);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT text{r.left + 4, r.top + 24, r.right - 4, r.bottom - 4};
        DrawTextA(dc, "Preview", -1, &text, DT_CENTER | DT_SINGLELINE);
        EndPaint(page, &ps);
        return TRUE;
    }
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lparam)->code == PSN_APPLY) {
            values& v = applied();
            // With no selection, CB_GETCURSEL and LB_GETCURSEL give -1, and that is stored as is;
            // copies is kept as the edit's text, not as a number.
            v.paper = int(SendDlgItemMessageA(page, kPaper, CB_GETCURSEL, 0, 0));
            v.item = int(SendDlgItemMessageA(page, kItems, LB_GETCURSEL, 0, 0));
            v.size = int(SendDlgItemMessageA(page, kSize, TBM_GETPOS, 0, 0));
            v.copies = text_of(page, kCopies);
            v.password = text_of(page, kPassword);
            v.note = text_of(page, kNote);
            SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// OK and Cancel both end the modal loop with their own id as the result, but only OK copies the
// name into applied(). Every command returns TRUE, including those from the edit.
INT_PTR name_dialog(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    record(dialog, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, kName, "nobody");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            applied().name = text_of(dialog, kName);
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// Fake module handle that keys the table; prepare() and both show functions must use the same
// value.
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(std::uintptr_t(0x7700)); }

// Must run before show_sheet or show_name_dialog. It registers the templates and the common
// control classes that the More page's trackbar and up-down need. It also resets the shared log
// and applied values.
void prepare() {
    register_resources(module(), &resources());
    InitCommonControls();
    log().clear();
    applied() = values{};
}

// Function-local statics are created on first use, shared by every procedure and caller, and
// cleared only by prepare().
std::vector<std::string>& log() {
    static std::vector<std::string> lines;
    return lines;
}

values& applied() {
    static values v;
    return v;
}

// Both pages come from templates by id and use the V1 size of PROPSHEETPAGEA, so fields after that
// version are not read. The result is whatever PropertySheetA returns.
INT_PTR show_sheet(HWND owner) {
    PROPSHEETPAGEA pages[2]{};
    const int ids[2] = {kGeneralPage, kMorePage};
    const DLGPROC procs[2] = {general_page, more_page};
    for (int i = 0; i < 2; ++i) {
        pages[i].dwSize = PROPSHEETPAGEA_V1_SIZE;
        pages[i].hInstance = module();
        pages[i].pszTemplate = MAKEINTRESOURCEA(WORD(ids[i]));
        pages[i].pfnDlgProc = procs[i];
    }
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE means that ppsp points to page structures rather than to page handles.
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.hwndParent = owner;
    header.pszCaption = "Demo Properties";
    header.nPages = 2;
    header.ppsp = pages;
    return PropertySheetA(&header);
}

INT_PTR show_name_dialog(HWND owner) {
    // Modal; returns the value that name_dialog passes to EndDialog, IDOK or IDCANCEL.
    return DialogBoxParamA(module(), MAKEINTRESOURCEA(kNameDialog), owner, name_dialog, 0);
}

}  // namespace quillon::ui::demo
