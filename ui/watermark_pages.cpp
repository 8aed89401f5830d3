// The "Watermark" page (the two switches and a preview of the text watermark) and its two
// modal dialogs: "Text Watermark" with a live preview of its own, and "Image Watermark".
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "control_values.h"
#include "output_pages.h"
#include "page_rules.h"
#include "page_setup_pages.h"
#include "pages.h"
#include "platform/dialogs/win_commctrl.h"
#include "platform/dialogs/win_commdlg.h"
#include "platform/gdi_fonts.h"
#include "settings/setting_rules.h"
#include "settings/settings_store.h"
#include "ui_module.h"
#include "watermark_preview.h"

using namespace page_setup;

namespace {

// The page's preview frame, in its client coordinates.
RECT g_page_preview{};

// A watermark dialog while it is open: the settings as they were when it opened, which Cancel
// puts back, and the text each number edit showed then.
struct opened_values {
    PrinterSettings before;
    std::map<int, std::string> shown;  // number edit id -> its text
};

// The Text Watermark dialog while it is open.
struct text_dialog_state {
    RECT preview{};           // the preview frame, client coordinates
    RECT swatch{};            // the colour swatch frame
    COLORREF colour = 0;      // the colour OK takes
    bool open = false;        // the number edits are taken over live only while set
    std::string stored_face;  // the font list's item for a stored face it does not list ("" none)
    opened_values opened;
};
text_dialog_state g_text;

// The Image Watermark dialog while it is open.
opened_values g_image;

}  // namespace

// The custom colours of the colour dialog, kept between uses (the Links page opens it too).
COLORREF CustomColorTable[16] = {
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

bool ChooseCustomColor(HWND owner, COLORREF& colour) {
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = owner;
    choose.rgbResult = colour;
    choose.lpCustColors = CustomColorTable;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
    if (!ChooseColorW(&choose))
        return false;
    colour = choose.rgbResult;
    return true;
}

namespace {

void set_text(char (&field)[1024], const char* text) { std::snprintf(field, sizeof field, "%s", text); }

LPCWSTR dialog_name(int id) { return reinterpret_cast<LPCWSTR>(std::uintptr_t(id)); }

void fill_position_lists(HWND dialog, int horizontal, int vertical, int z_order, const PrinterSettings& s,
                         bool image) {
    FillPageList(dialog, horizontal, {"Left", "Center", "Right"}, image ? s.ImageHorizontal : s.TextHorizontal);
    FillPageList(dialog, vertical, {"Top", "Center", "Bottom"}, image ? s.ImageVertical : s.TextVertical);
    FillPageList(dialog, z_order, {"Top most", "Bottom most"}, image ? s.ImageZOrder : s.TextZOrder);
}

// The number edits of both dialogs: their up-downs, the setting each shows with its range, and
// the name a refusal gives it.
struct number_field {
    int edit, spin;               // control ids
    int PrinterSettings::*value;  // the setting
    NumberRange range;
    const char* name;
};
constexpr number_field kNumberFields[] = {
    {IDC_TEXT_SIZE, IDC_TEXT_SIZE_SPIN, &PrinterSettings::TextSize, TEXT_SIZE_RANGE, "Size"},
    {IDC_TEXT_ROTATION, IDC_TEXT_ROTATION_SPIN, &PrinterSettings::TextRotation, TEXT_ROTATION_RANGE, "Rotation"},
    {IDC_TEXT_HOFFSET, IDC_TEXT_HOFFSET_SPIN, &PrinterSettings::TextHOffset, OFFSET_RANGE, "The horizontal offset"},
    {IDC_TEXT_VOFFSET, IDC_TEXT_VOFFSET_SPIN, &PrinterSettings::TextVOffset, OFFSET_RANGE, "The vertical offset"},
    {IDC_IMAGE_HOFFSET, IDC_IMAGE_HOFFSET_SPIN, &PrinterSettings::ImageHOffset, OFFSET_RANGE, "The horizontal offset"},
    {IDC_IMAGE_VOFFSET, IDC_IMAGE_VOFFSET_SPIN, &PrinterSettings::ImageVOffset, OFFSET_RANGE, "The vertical offset"},
};
constexpr int kTextNumbers[] = {IDC_TEXT_SIZE, IDC_TEXT_ROTATION, IDC_TEXT_HOFFSET, IDC_TEXT_VOFFSET};
constexpr int kImageNumbers[] = {IDC_IMAGE_HOFFSET, IDC_IMAGE_VOFFSET};

const number_field* number_field_of(int edit) {
    for (const number_field& f : kNumberFields)
        if (f.edit == edit)
            return &f;
    return nullptr;
}

// Sets the up-downs' ranges and shows the settings in the edits, keeping what each shows.
void show_numbers(HWND dialog, std::span<const int> edits, opened_values& opened) {
    const PrinterSettings& s = ProcessSettings();
    for (int edit : edits) {
        const number_field& f = *number_field_of(edit);
        SendDlgItemMessageA(dialog, f.spin, UDM_SETRANGE32, WPARAM(f.range.low), LPARAM(f.range.high));
        SetDlgItemInt(dialog, edit, UINT(s.*f.value), TRUE);
        opened.shown[edit] = DialogItemText(dialog, edit, 64);
    }
}

// Takes the number edit `id` shows into its setting for the live preview: the number when it is one
// of its range, else the value the dialog opened with. False for an edit that is no number edit.
bool take_number_live(HWND dialog, int id, const opened_values& opened) {
    const number_field* f = number_field_of(id);
    if (!f)
        return false;
    std::optional<long long> value = DialogItemWholeNumber(dialog, id);
    const bool taken = value && f->range.holds(int(std::clamp<long long>(*value, INT_MIN, INT_MAX)));
    ProcessSettings().*f->value = taken ? int(*value) : opened.before.*f->value;
    return true;
}

// Takes the number edits into their settings as OK does: an edit that still shows what it showed
// when the dialog opened keeps its setting (one the edit could not show is kept, not replaced);
// one the user changed must hold a number of its range. False, taking nothing, when a field is
// refused.
bool take_numbers(HWND dialog, std::span<const int> edits, const opened_values& opened) {
    std::map<int, int> taken;
    for (int edit : edits) {
        auto shown = opened.shown.find(edit);
        if (shown != opened.shown.end() && DialogItemText(dialog, edit, 64) == shown->second)
            continue;
        const number_field& f = *number_field_of(edit);
        std::optional<int> value = TakeWholeNumber(dialog, edit, f.name, f.range);
        if (!value)
            return false;
        taken[edit] = *value;
    }
    for (const auto& [edit, value] : taken)
        ProcessSettings().*number_field_of(edit)->value = value;
    return true;
}

void repaint_text_preview(HWND dialog) {
    const RECT& r = g_text.preview;
    InvalidateInsideRect(dialog, r.left, r.top, r.right, r.bottom);
}

// ---------------------------------------------------------------- Watermark page

void PaintWatermarkPage(HWND page) {
    PrinterSettings& s = ProcessSettings();
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(page, &paint);
    bool with_text = s.TextWaterMark == 1;
    if (with_text && s.Text[0] == '\0')
        set_text(s.Text, "Sample");
    if (dc)
        PaintPreviewArea(dc, g_page_preview, COLORREF(s.TextColor), with_text);
    EndPaint(page, &paint);
}

void repaint_page_preview(HWND page) { InvalidateRect(page, &g_page_preview, TRUE); }

// ---------------------------------------------------------------- Text Watermark dialog

// The font list's item for a stored face it does not list: the face's name with the installed face
// that stands in for it when printing ("Arial (Liberation Sans)"), or that none is installed.
std::string stored_face_item(const char* face) {
    std::string family = quillon::resolved_family(face);
    return std::string(face) + (family.empty() ? " (not installed)" : " (" + family + ")");
}

// The font list's choice into TextFont: the item of a stored face it does not list keeps the face.
void take_font(HWND dialog, PrinterSettings& s) {
    std::optional<std::string> font = ComboSelectedText(dialog, IDC_TEXT_FONT);
    if (font && *font != g_text.stored_face)
        std::snprintf(s.TextFont, sizeof s.TextFont, "%s", font->c_str());
}

void InitTextWatermark(HWND dialog) {
    PrinterSettings& s = ProcessSettings();
    g_text.opened = opened_values{s, {}};
    g_text.open = true;
    if (s.Text[0] == '\0')
        set_text(s.Text, "Sample");
    SendDlgItemMessageA(dialog, IDC_TEXT, EM_LIMITTEXT, sizeof s.Text - 1, 0);
    SetDlgItemTextA(dialog, IDC_TEXT, s.Text);

    HDC screen = GetDC(nullptr);
    EnumFontFamiliesA(screen, nullptr, AddWatermarkFontProc, LPARAM(dialog));
    ReleaseDC(nullptr, screen);
    int listed = FindComboItemExact(dialog, IDC_TEXT_FONT, s.TextFont);
    g_text.stored_face.clear();
    if (listed < 0 && s.TextFont[0] != '\0') {
        // A face that is not listed shows as what prints it; OK keeps it.
        g_text.stored_face = stored_face_item(s.TextFont);
        SendDlgItemMessageA(dialog, IDC_TEXT_FONT, CB_ADDSTRING, 0, LPARAM(g_text.stored_face.c_str()));
        listed = FindComboItemExact(dialog, IDC_TEXT_FONT, g_text.stored_face);
    }
    SendDlgItemMessageA(dialog, IDC_TEXT_FONT, CB_SETCURSEL, WPARAM(listed), 0);

    g_text.swatch = ControlRectInClient(dialog, IDC_TEXT_COLOR);
    g_text.preview = ControlRectInClient(dialog, IDC_TEXT_PREVIEW);
    g_text.colour = COLORREF(s.TextColor);

    show_numbers(dialog, kTextNumbers, g_text.opened);

    ShowPageCheck(dialog, IDC_TEXT_OUTLINE, s.TextOutLine);
    ShowPageCheck(dialog, IDC_TEXT_LINK, s.TextLink);
    EnableWindow(GetDlgItem(dialog, IDC_TEXT_LINK_URL), s.TextLink ? TRUE : FALSE);
    SendDlgItemMessageA(dialog, IDC_TEXT_LINK_URL, EM_LIMITTEXT, sizeof s.TextLinkE - 1, 0);
    SetDlgItemTextA(dialog, IDC_TEXT_LINK_URL, s.TextLinkE);
    fill_position_lists(dialog, IDC_TEXT_HORIZONTAL, IDC_TEXT_VERTICAL, IDC_TEXT_ZORDER, s, false);
}

// What the dialog takes into the record as soon as it changes; false for other controls.
bool TakeTextWatermarkLive(HWND dialog, int id) {
    PrinterSettings& s = ProcessSettings();
    switch (id) {
    case IDC_TEXT:
        CopyDialogItemText(dialog, IDC_TEXT, s.Text);
        return true;
    case IDC_TEXT_FONT:
        take_font(dialog, s);
        return true;
    case IDC_TEXT_OUTLINE:
        s.TextOutLine = PageCheck(dialog, IDC_TEXT_OUTLINE);
        return true;
    case IDC_TEXT_HORIZONTAL:
        ReadPageSelection(dialog, IDC_TEXT_HORIZONTAL, s.TextHorizontal);
        return true;
    case IDC_TEXT_VERTICAL:
        ReadPageSelection(dialog, IDC_TEXT_VERTICAL, s.TextVertical);
        return true;
    }
    // A number outside its range is not taken: the preview shows the value the dialog opened with.
    return g_text.open && take_number_live(dialog, id, g_text.opened);
}

// False, taking nothing more, when a number is refused: the dialog stays open.
bool AcceptTextWatermark(HWND dialog) {
    if (!take_numbers(dialog, kTextNumbers, g_text.opened))
        return false;
    PrinterSettings& s = ProcessSettings();
    s.TextColor = int(g_text.colour);
    s.TextOutLine = PageCheck(dialog, IDC_TEXT_OUTLINE);
    s.TextLink = PageCheck(dialog, IDC_TEXT_LINK);
    if (s.TextLink == 1)
        CopyDialogItemText(dialog, IDC_TEXT_LINK_URL, s.TextLinkE);
    ReadPageSelection(dialog, IDC_TEXT_HORIZONTAL, s.TextHorizontal);
    ReadPageSelection(dialog, IDC_TEXT_VERTICAL, s.TextVertical);
    ReadPageSelection(dialog, IDC_TEXT_ZORDER, s.TextZOrder);
    take_font(dialog, s);
    CopyDialogItemText(dialog, IDC_TEXT, s.Text);
    return true;
}

// A click strictly inside the swatch opens the colour dialog.
void ChooseTextColor(HWND dialog, LPARAM point) {
    const int x = GET_X_LPARAM(point), y = GET_Y_LPARAM(point);
    const RECT& r = g_text.swatch;
    if (x <= r.left || x >= r.right || y <= r.top || y >= r.bottom)
        return;
    if (ChooseCustomColor(dialog, g_text.colour))
        InvalidateRect(dialog, nullptr, TRUE);
}

void PaintTextWatermark(HWND dialog) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(dialog, &paint);
    const RECT& r = g_text.swatch;
    FillColorRect(dialog, r.left + 2, r.top + 2, r.right - 3, r.bottom - 3, g_text.colour);
    if (dc)
        PaintPreviewArea(dc, g_text.preview, g_text.colour, true);
    EndPaint(dialog, &paint);
}

// Cancel puts back every value the dialog took over live.
void EndTextWatermark(HWND dialog, INT_PTR result) {
    if (result != IDOK)
        ProcessSettings() = g_text.opened.before;
    EndDialog(dialog, result);
    g_text.open = false;
}

// ---------------------------------------------------------------- Image Watermark dialog

void ShowImageSize(HWND dialog, int percent) {
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", percent);
    SetDlgItemTextA(dialog, IDC_IMAGE_SIZE_LABEL, label);
}

void InitImageWatermark(HWND dialog) {
    const PrinterSettings& s = ProcessSettings();
    g_image = opened_values{s, {}};
    SendDlgItemMessageA(dialog, IDC_IMAGE_PATH, EM_LIMITTEXT, sizeof s.ImagePath - 1, 0);
    SetDlgItemTextA(dialog, IDC_IMAGE_PATH, s.ImagePath);
    SendDlgItemMessageA(dialog, IDC_IMAGE_SIZE, TBM_SETRANGE, TRUE, LPARAM(MAKELONG(IMAGE_SIZE_RANGE.low, IMAGE_SIZE_RANGE.high)));
    SendDlgItemMessageA(dialog, IDC_IMAGE_SIZE, TBM_SETTIC, 0, 100);
    SendDlgItemMessageA(dialog, IDC_IMAGE_SIZE, TBM_SETPOS, TRUE, LPARAM(s.ImageSize));
    ShowImageSize(dialog, s.ImageSize);
    show_numbers(dialog, kImageNumbers, g_image);
    fill_position_lists(dialog, IDC_IMAGE_HORIZONTAL, IDC_IMAGE_VERTICAL, IDC_IMAGE_ZORDER, s, true);
}

// The file dialog for the image: a chosen file's full path, nothing when cancelled or when the
// path does not fit the image path's field.
std::optional<std::string> BrowseForImageFile(HWND owner, const std::string& initial) {
    static const char filter[] =
        "All Files(*.jpg *.png)\0*.png;*.jpg;*.jpeg\0"
        "PNG Files(*.png)\0*.png\0"
        "JPEG Files (*.jpg *.jpeg)\0*.jpg;*.jpeg\0";
    char chosen[sizeof PrinterSettings::ImagePath];
    if (!BrowseForFile(owner, chosen, sizeof chosen, initial.c_str(), filter, nullptr))
        return std::nullopt;
    return std::string(chosen);
}

void BrowseImage(HWND dialog) {
    std::optional<std::string> chosen =
        BrowseForImageFile(dialog, DialogItemText(dialog, IDC_IMAGE_PATH, int(sizeof PrinterSettings::ImagePath) - 1));
    if (!chosen)
        return;
    SetDlgItemTextA(dialog, IDC_IMAGE_PATH, chosen->c_str());
    CopyDialogItemText(dialog, IDC_IMAGE_PATH, ProcessSettings().ImagePath);
}

// False, taking nothing, when an offset is refused: the dialog stays open.
bool AcceptImageWatermark(HWND dialog) {
    if (!take_numbers(dialog, kImageNumbers, g_image))
        return false;
    PrinterSettings& s = ProcessSettings();
    CopyDialogItemText(dialog, IDC_IMAGE_PATH, s.ImagePath);
    s.ImageSize = int(SendDlgItemMessageA(dialog, IDC_IMAGE_SIZE, TBM_GETPOS, 0, 0));
    ReadPageSelection(dialog, IDC_IMAGE_HORIZONTAL, s.ImageHorizontal);
    ReadPageSelection(dialog, IDC_IMAGE_VERTICAL, s.ImageVertical);
    ReadPageSelection(dialog, IDC_IMAGE_ZORDER, s.ImageZOrder);
    return true;
}

}  // namespace

INT_PTR WatermarkPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    PrinterSettings& s = ProcessSettings();
    switch (message) {
    case WM_INITDIALOG:
        ShowPageCheck(page, IDC_TEXT_WATERMARK, s.TextWaterMark);
        ShowPageCheck(page, IDC_IMAGE_WATERMARK, s.ImageWaterMark);
        g_page_preview = ControlRectInClient(page, IDC_PAGE_PREVIEW);
        return TRUE;
    case WM_PAINT:
        PaintWatermarkPage(page);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_TEXT_WATERMARK:
            s.TextWaterMark = PageCheck(page, IDC_TEXT_WATERMARK);
            repaint_page_preview(page);
            break;
        case IDC_IMAGE_WATERMARK:
            s.ImageWaterMark = PageCheck(page, IDC_IMAGE_WATERMARK);
            repaint_page_preview(page);
            break;
        case IDC_TEXT_CONFIGURE:
            InitCommonControls();
            DialogBoxParamW(ModuleInstance, dialog_name(IDD_TEXT_WATERMARK), page, TextWatermarkProc, 0);
            repaint_page_preview(page);
            break;
        case IDC_IMAGE_CONFIGURE:
            InitCommonControls();
            DialogBoxParamW(ModuleInstance, dialog_name(IDD_IMAGE_WATERMARK), page, ImageWatermarkProc, 0);
            break;
        }
        MarkPageChanged(page, wparam, lparam);
        return TRUE;
    case WM_NOTIFY:
        if (NotificationCode(lparam) == PSN_APPLY) {
            s.TextWaterMark = PageCheck(page, IDC_TEXT_WATERMARK);
            s.ImageWaterMark = PageCheck(page, IDC_IMAGE_WATERMARK);
            SaveSettings();
            return AnswerNotification(page, PSNRET_NOERROR);
        }
        return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU:
        return TRUE;
    }
    return FALSE;
}

int AddWatermarkFontProc(const LOGFONTA* font, const TEXTMETRICA*, DWORD font_type, LPARAM dialog) {
    if (!font || !(font_type & TRUETYPE_FONTTYPE))
        return 1;
    std::string face(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE));
    if (!face.empty() && face.find('@') == std::string::npos)
        SendDlgItemMessageA(reinterpret_cast<HWND>(dialog), IDC_TEXT_FONT, CB_ADDSTRING, 0, LPARAM(face.c_str()));
    return 1;
}

INT_PTR TextWatermarkProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        InitTextWatermark(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        if (id == IDCANCEL || (id == IDOK && AcceptTextWatermark(dialog))) {
            EndTextWatermark(dialog, id);
        } else if (id == IDC_TEXT_LINK) {
            EnableWindow(GetDlgItem(dialog, IDC_TEXT_LINK_URL), PageCheck(dialog, IDC_TEXT_LINK));
        } else if (TakeTextWatermarkLive(dialog, id)) {
            repaint_text_preview(dialog);
        }
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        ChooseTextColor(dialog, lparam);
        return TRUE;
    case WM_PAINT:
        PaintTextWatermark(dialog);
        return TRUE;
    }
    return FALSE;
}

void UpdateImageSizeLabel(HWND dialog, const NMHDR* notification) {
    if (!notification || notification->code != NM_RELEASEDCAPTURE || int(notification->idFrom) != IDC_IMAGE_SIZE)
        return;
    PrinterSettings& s = ProcessSettings();
    s.ImageSize = int(SendDlgItemMessageA(dialog, IDC_IMAGE_SIZE, TBM_GETPOS, 0, 0));
    ShowImageSize(dialog, s.ImageSize);
}

INT_PTR ImageWatermarkProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        InitImageWatermark(dialog);
        return TRUE;
    case WM_HSCROLL:
        if (HIWORD(wparam) != 0 && HWND(lparam) == GetDlgItem(dialog, IDC_IMAGE_SIZE))
            ShowImageSize(dialog, HIWORD(wparam));
        return TRUE;
    case WM_NOTIFY:
        UpdateImageSizeLabel(dialog, reinterpret_cast<const NMHDR*>(lparam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_IMAGE_BROWSE:
            BrowseImage(dialog);
            break;
        case IDOK:
            if (AcceptImageWatermark(dialog))
                EndDialog(dialog, IDOK);
            break;
        case IDCANCEL:
            // Cancel puts back the path and size taken over live.
            ProcessSettings() = g_image.before;
            EndDialog(dialog, IDCANCEL);
            break;
        }
        return TRUE;
    }
    return FALSE;
}
