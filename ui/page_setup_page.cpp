// The "Page Setup" page (paper form, unit, resolution, scale, orientation, margin) and its
// "Custom" dialog, which adds a paper form to the virtual printer or changes one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "control_values.h"
#include "page_rules.h"
#include "page_setup_pages.h"
#include "paper_forms.h"
#include "platform/dialogs/win_commctrl.h"
#include "platform/win_error.h"
#include "settings/setting_rules.h"
#include "settings/settings_store.h"
#include "ui_module.h"

using namespace page_setup;

namespace {

// The unit the Custom dialog shows its sizes in now.
int g_custom_unit = UNIT_MILLIMETERS;

// The size edit `id` shows in `unit`, in thousandths of a millimetre, when it is a size of the
// unit's range. Otherwise the field is refused with a message naming it (`name`) and the range,
// and nothing is taken.
std::optional<LONG> TakeFormSize(HWND dialog, int id, const char* name, int unit) {
    const std::string text = DialogItemText(dialog, id, 63);
    if (FormSizeInRange(unit, text))
        return ThousandthsFromText(unit, text);
    std::string message = name;
    if (const FormSizeRange* range = FormSizeRangeOf(unit))
        message += std::string(" takes a size from ") + range->low_text + " to " + range->high_text + " " + range->unit;
    else
        message += " takes a size in millimeters, inches or pixel: choose the unit first";
    message += text.empty() ? "; it is empty." : ", not \"" + text + "\".";
    RefuseField(dialog, id, message);
    return std::nullopt;
}

// The entry of the table at `index`, or null.
const PaperFormEntry* form_entry(int index) {
    const auto& table = PaperFormTable();
    return index >= 0 && size_t(index) < table.size() ? &table[size_t(index)] : nullptr;
}

bool is_user_form(int index) {
    const PaperFormEntry* entry = form_entry(index);
    return entry && entry->flags == FORM_USER;
}

// Fills the paper list with the forms the page shows and builds the table of them. When the
// printer's forms cannot be read the list and the table stay as they are.
void FillPaperList(HWND page) {
    std::vector<PrinterForm> forms;
    if (!ReadPrinterForms(forms))
        return;
    std::vector<PaperFormEntry> table;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (!IsShownForm(forms[i]))
            continue;
        SendDlgItemMessageA(page, IDC_PAPER_SIZE, CB_ADDSTRING, 0, LPARAM(forms[i].name.c_str()));
        table.push_back({forms[i].name, forms[i].size.cx, forms[i].size.cy, int(i + 1), forms[i].flags});
    }
    PaperFormTable() = std::move(table);
}

// The table index of the first entry named like the selected paper item; -1 when nothing is
// selected or no entry has that name.
int SelectedFormEntry(HWND page) {
    std::optional<std::string> name = ComboSelectedText(page, IDC_PAPER_SIZE);
    if (!name)
        return -1;
    const auto& table = PaperFormTable();
    auto it = std::find_if(table.begin(), table.end(), [&](const PaperFormEntry& e) { return e.name == *name; });
    return it == table.end() ? -1 : int(it - table.begin());
}

// The paper list's index of the form whose paper index is PagePaperIndex; 0 when there is none.
int FindPaperComboIndex(HWND page) {
    const auto& table = PaperFormTable();
    int paper_index = ProcessSettings().PagePaperIndex;
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const PaperFormEntry& e) { return e.paper_index == paper_index; });
    if (it == table.end())
        return 0;
    return std::max(FindComboItemExact(page, IDC_PAPER_SIZE, it->name), 0);
}

// Width, height and "Del" can be used for the user's own forms only.
void EnableFormSizeControls(HWND page, int entry) {
    BOOL user = is_user_form(entry) ? TRUE : FALSE;
    for (int id : {IDC_FORM_WIDTH, IDC_FORM_HEIGHT, IDC_DELETE_FORM})
        EnableWindow(GetDlgItem(page, id), user);
}

void ShowFormSize(HWND page, int entry) {
    const PaperFormEntry* form = form_entry(entry);
    if (!form)
        return;
    int unit = ProcessSettings().PageUnit;
    SetDlgItemTextA(page, IDC_FORM_WIDTH, FormatSizeInUnit(unit, form->width).c_str());
    SetDlgItemTextA(page, IDC_FORM_HEIGHT, FormatSizeInUnit(unit, form->height).c_str());
}

// The size and the Del button follow the selected form.
void FollowSelectedForm(HWND page) {
    int entry = SelectedFormEntry(page);
    ShowFormSize(page, entry);
    EnableFormSizeControls(page, entry);
}

// The texts beside width, height and margin name the unit; an unknown unit leaves them.
void ShowUnitTexts(HWND page, int unit) {
    const FormSizeRange* range = FormSizeRangeOf(unit);
    if (!range)
        return;
    SetDlgItemTextA(page, IDC_WIDTH_UNIT, FormSizeLabel(*range).c_str());
    SetDlgItemTextA(page, IDC_HEIGHT_UNIT, FormSizeLabel(*range).c_str());
    SetDlgItemTextA(page, IDC_MARGIN_UNIT, range->unit);
}

void ShowOrientation(HWND page, int orientation) {
    int icon = orientation == 1 ? ICON_PORTRAIT : orientation == 2 ? ICON_LANDSCAPE : 0;
    if (icon)
        SendDlgItemMessageA(page, IDC_ORIENTATION_ICON, STM_SETICON,
                            WPARAM(LoadIconA(ModuleInstance, MAKEINTRESOURCEA(WORD(icon)))), 0);
}

// Lists the printer's forms anew and selects `name` (none when it is not listed).
void RefillPaperList(HWND page, const std::string& name) {
    SendDlgItemMessageA(page, IDC_PAPER_SIZE, CB_RESETCONTENT, 0, 0);
    FillPaperList(page);
    SendDlgItemMessageA(page, IDC_PAPER_SIZE, CB_SETCURSEL, WPARAM(FindComboItemExact(page, IDC_PAPER_SIZE, name)), 0);
    FollowSelectedForm(page);
}

void InitPageSetupPage(HWND page) {
    PrinterSettings& s = ProcessSettings();
    FillPaperList(page);
    SendDlgItemMessageA(page, IDC_PAPER_SIZE, CB_SETCURSEL, WPARAM(FindPaperComboIndex(page)), 0);
    EnableFormSizeControls(page, SelectedFormEntry(page));

    AddComboItems(page, IDC_UNIT, {"millimeters", "inches", "pixel"});
    SendDlgItemMessageA(page, IDC_UNIT, CB_SETCURSEL, WPARAM(s.PageUnit), 0);
    ShowUnitTexts(page, s.PageUnit);
    ShowFormSize(page, SelectedFormEntry(page));

    for (int dots : PAGE_RESOLUTIONS)
        AddComboItems(page, IDC_RESOLUTION, {std::to_string(dots).c_str()});
    char resolution[16];
    std::snprintf(resolution, sizeof resolution, "%d", s.PageResolution);
    // The first item beginning with the stored value; none when no item does.
    LRESULT found = SendDlgItemMessageA(page, IDC_RESOLUTION, CB_FINDSTRING, WPARAM(-1), LPARAM(resolution));
    SendDlgItemMessageA(page, IDC_RESOLUTION, CB_SETCURSEL, WPARAM(found), 0);

    SetDlgItemInt(page, IDC_SCALE, UINT(s.PageScale), TRUE);
    SetDlgItemInt(page, IDC_MARGIN, UINT(s.PageMarginT), TRUE);

    if (s.PageOrientation == 1)
        CheckRadioButton(page, IDC_PORTRAIT, IDC_LANDSCAPE, IDC_PORTRAIT);
    else if (s.PageOrientation == 2)
        CheckRadioButton(page, IDC_PORTRAIT, IDC_LANDSCAPE, IDC_LANDSCAPE);
    ShowOrientation(page, s.PageOrientation);
}

void DeleteSelectedForm(HWND page) {
    int entry = SelectedFormEntry(page);
    if (!is_user_form(entry))
        return;
    int item = ComboSelection(page, IDC_PAPER_SIZE);
    if (!DeletePaperForm(form_entry(entry)->name))
        return;
    // The forms after the deleted one have moved up in the spooler's list, so their paper
    // indexes are read again; the item before the deleted one (or the first) is selected.
    SendDlgItemMessageA(page, IDC_PAPER_SIZE, CB_RESETCONTENT, 0, 0);
    FillPaperList(page);
    SendDlgItemMessageA(page, IDC_PAPER_SIZE, CB_SETCURSEL, WPARAM(std::max(item - 1, 0)), 0);
    FollowSelectedForm(page);
}

void OpenCustomForm(HWND page) {
    PrinterSettings& s = ProcessSettings();
    s.PaperListPosition = SelectedFormEntry(page);
    INT_PTR result = DialogBoxParamW(ModuleInstance, reinterpret_cast<LPCWSTR>(std::uintptr_t(IDD_CUSTOM_FORM)),
                                     page, CustomFormProc, 0);
    if (result == IDOK)
        RefillPaperList(page, s.CustomFormName);
}

// What the page's fields hold, each checked.
struct page_numbers {
    int scale = 0;
    int margin = 0;
    std::optional<SIZEL> user_form;  // the selected user form's size as typed (thousandths)
};

// The page's numbers when every field holds one it takes: the scale and the margin within their
// ranges, a user form's width and height within the unit's, and a margin that leaves something of
// the paper to print on in the orientation chosen. Otherwise the first field that does not is
// refused (a message naming it and what it takes, the focus back on it) and nothing is taken.
std::optional<page_numbers> TakePageNumbers(HWND page) {
    page_numbers n;
    std::optional<int> scale = TakeWholeNumber(page, IDC_SCALE, "Scale", PAGE_SCALE_RANGE);
    if (!scale)
        return std::nullopt;
    n.scale = *scale;
    std::optional<int> margin = TakeWholeNumber(page, IDC_MARGIN, "Margin", MARGIN_RANGE);
    if (!margin)
        return std::nullopt;
    n.margin = *margin;
    const PaperFormEntry* form = form_entry(SelectedFormEntry(page));
    // A page without a form prints on A4, as a job does.
    std::string paper = form ? form->name : "A4";
    SIZEL size = form ? SIZEL{form->width, form->height} : SIZEL{210000, 297000};
    if (form && form->flags == FORM_USER) {
        const int unit = ComboSelection(page, IDC_UNIT);
        std::optional<LONG> width = TakeFormSize(page, IDC_FORM_WIDTH, "Width", unit);
        std::optional<LONG> height = width ? TakeFormSize(page, IDC_FORM_HEIGHT, "Height", unit) : std::nullopt;
        if (!height)
            return std::nullopt;
        size = SIZEL{*width, *height};
        n.user_form = size;
    }
    PrinterSettings page_now = ProcessSettings();
    page_now.PageOrientation = PageCheck(page, IDC_LANDSCAPE) ? 2 : 1;
    page_now.PageMarginL = page_now.PageMarginT = page_now.PageMarginB = page_now.PageMarginR = n.margin;
    if (!MarginsLeaveRoom(page_now, size.cx, size.cy)) {
        RefuseField(page, IDC_MARGIN,
                    "A margin of " + std::to_string(n.margin) + " leaves nothing of the paper " + paper + " (" +
                        (page_now.PageOrientation == 1 ? "portrait" : "landscape") + ") to print on.");
        return std::nullopt;
    }
    return n;
}

// False when a field is refused: nothing is taken then.
bool ApplyPageSetupPage(HWND page) {
    std::optional<page_numbers> numbers = TakePageNumbers(page);
    if (!numbers)
        return false;
    PrinterSettings& s = ProcessSettings();
    // A list without a selection keeps the stored value.
    if (std::optional<std::string> resolution = ComboSelectedText(page, IDC_RESOLUTION))
        s.PageResolution = std::atoi(resolution->c_str());
    ReadPageSelection(page, IDC_UNIT, s.PageUnit);
    s.PageScale = numbers->scale;
    if (PageCheck(page, IDC_PORTRAIT))
        s.PageOrientation = 1;
    else if (PageCheck(page, IDC_LANDSCAPE))
        s.PageOrientation = 2;
    s.PageMarginL = s.PageMarginT = s.PageMarginB = s.PageMarginR = numbers->margin;
    if (const PaperFormEntry* form = form_entry(SelectedFormEntry(page))) {
        s.PagePaperIndex = form->paper_index;
        if (numbers->user_form)
            SetPaperForm(form->name, numbers->user_form->cx, numbers->user_form->cy);
    }
    SaveSettings();
    return true;
}

// Writes both sizes of the Custom dialog anew in `to`, read in `from`.
void ConvertCustomFormSize(HWND dialog, int from, int to) {
    for (int id : {IDC_CUSTOM_WIDTH, IDC_CUSTOM_HEIGHT}) {
        double thousandths = ConvertUnits(from, ParseMeasure(DialogItemText(dialog, id, 63)), true);
        SetDlgItemTextA(dialog, id, FormatMeasure(ConvertUnits(to, thousandths, false)).c_str());
    }
}

void InitCustomForm(HWND dialog) {
    g_custom_unit = UNIT_MILLIMETERS;
    CheckRadioButton(dialog, IDC_CUSTOM_MILLIMETERS, IDC_CUSTOM_PIXELS, IDC_CUSTOM_MILLIMETERS);
    SendDlgItemMessageA(dialog, IDC_CUSTOM_NAME, EM_LIMITTEXT, 63, 0);
    // With no form to start on (an empty list) the dialog starts blank.
    const PaperFormEntry* start = form_entry(ProcessSettings().PaperListPosition);
    if (!start)
        return;
    std::string name = start->name;
    if (start->flags != FORM_USER)
        name += " copy";
    SetDlgItemTextA(dialog, IDC_CUSTOM_NAME, name.c_str());
    SetDlgItemTextA(dialog, IDC_CUSTOM_WIDTH, FormatSizeInUnit(UNIT_MILLIMETERS, start->width).c_str());
    SetDlgItemTextA(dialog, IDC_CUSTOM_HEIGHT, FormatSizeInUnit(UNIT_MILLIMETERS, start->height).c_str());
}

// The flags of the printer's form named `name` exactly; nothing when it has none.
std::optional<DWORD> PrinterFormFlags(const std::string& name) {
    std::vector<PrinterForm> forms;
    ReadPrinterForms(forms);
    auto it = std::find_if(forms.begin(), forms.end(), [&](const PrinterForm& f) { return f.name == name; });
    return it == forms.end() ? std::nullopt : std::optional<DWORD>(it->flags);
}

// Adds the named form, or changes it when the printer has a user form of that name. False, with
// the field refused and nothing changed, when the name is empty or a standard form's or a size is
// outside its unit's range; false with a message when the printer refused the form.
bool AcceptCustomForm(HWND dialog) {
    std::string name = DialogItemText(dialog, IDC_CUSTOM_NAME, 63);
    if (name.empty()) {
        RefuseField(dialog, IDC_CUSTOM_NAME, "Name takes the name of the form; it is empty.");
        return false;
    }
    std::optional<DWORD> flags = PrinterFormFlags(name);
    if (flags && *flags != FORM_USER) {
        RefuseField(dialog, IDC_CUSTOM_NAME,
                    "\"" + name + "\" is a standard form, which cannot be changed: give the form a name of its own.");
        return false;
    }
    std::optional<LONG> width = TakeFormSize(dialog, IDC_CUSTOM_WIDTH, "Width", g_custom_unit);
    std::optional<LONG> height = width ? TakeFormSize(dialog, IDC_CUSTOM_HEIGHT, "Height", g_custom_unit) : std::nullopt;
    if (!height)
        return false;
    if (!(flags ? SetPaperForm(name, *width, *height) : AddPaperForm(name, *width, *height))) {
        const DWORD error = GetLastError();
        std::string why = error == ERROR_INVALID_PRINTER_NAME || error == ERROR_ACCESS_DENIED
                              ? std::string("the printer \"") + quillon::QUILLON_PRINTER_NAME + "\" cannot be opened"
                              : "the printer refused it (error " + std::to_string(error) + ")";
        MessageBoxA(dialog, ("The form \"" + name + "\" could not be stored: " + why + ".").c_str(), WARNING_CAPTION,
                    MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    PrinterSettings& s = ProcessSettings();
    std::snprintf(s.CustomFormName, sizeof s.CustomFormName, "%s", name.c_str());
    return true;
}

}  // namespace

INT_PTR PageSetupPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        InitPageSetupPage(page);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_PORTRAIT:
            ProcessSettings().PageOrientation = 1;
            ShowOrientation(page, 1);
            break;
        case IDC_LANDSCAPE:
            ProcessSettings().PageOrientation = 2;
            ShowOrientation(page, 2);
            break;
        case IDC_UNIT:
            if (int unit = ComboSelection(page, IDC_UNIT); unit >= 0) {
                ProcessSettings().PageUnit = unit;
                ShowUnitTexts(page, unit);
                ShowFormSize(page, SelectedFormEntry(page));
            }
            break;
        case IDC_PAPER_SIZE:
            FollowSelectedForm(page);
            break;
        case IDC_DELETE_FORM:
            DeleteSelectedForm(page);
            break;
        case IDC_CUSTOM:
            OpenCustomForm(page);
            break;
        }
        MarkPageChanged(page, wparam, lparam);
        return TRUE;
    case WM_NOTIFY:
        switch (NotificationCode(lparam)) {
        case PSN_APPLY:
            return AnswerNotification(page, ApplyPageSetupPage(page) ? PSNRET_NOERROR : PSNRET_INVALID);
        case PSN_KILLACTIVE:
            // The page is not left while a field holds what it does not take.
            return AnswerNotification(page, TakePageNumbers(page) ? FALSE : TRUE);
        case PSN_RESET:
            FreeFormTable();
            return TRUE;
        }
        return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU:
        return TRUE;
    }
    return FALSE;
}

INT_PTR CustomFormProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitCustomForm(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_CUSTOM_MILLIMETERS:
        case IDC_CUSTOM_INCHES:
        case IDC_CUSTOM_PIXELS: {
            int unit = LOWORD(wparam) - IDC_CUSTOM_MILLIMETERS;
            ConvertCustomFormSize(dialog, g_custom_unit, unit);
            g_custom_unit = unit;
            return TRUE;
        }
        case IDOK:
            if (AcceptCustomForm(dialog))
                EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
