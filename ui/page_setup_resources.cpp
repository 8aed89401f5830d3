// Dialog templates of the Page Setup and Watermark pages and of their modal dialogs, in dialog
// units with the sheet's font.
#include "page_setup_pages.h"
#include "platform/dialogs/win_commctrl.h"

using namespace page_setup;
using quillon::ui::control_kind;
using quillon::ui::dialog_template;

namespace {

// Every template below uses this face and point size. Windows derives dialog units from the dialog
// font, so changing either one rescales all five layouts together.
constexpr const char* kFont = "Microsoft Sans Serif";
constexpr int kFontSize = 8;
// Pages are captionless child windows because the property sheet supplies their frame and tab. The
// modal dialogs are popups with their own title bar.
constexpr DWORD kPage = WS_CHILD;
constexpr DWORD kModal = WS_POPUP | WS_CAPTION;
// Drop-down lists are as high as when closed, so they never lie over the controls below.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// UDS_AUTOBUDDY binds each spin to the control created just before it. So in every list an up_down
// entry must directly follow its edit, which UDS_SETBUDDYINT fills with the position as an integer
// and UDS_ALIGNRIGHT places the spin against.
constexpr DWORD kSpin = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;

// The ids of a watermark's position controls.
struct positioning_ids {
    // Both watermark dialogs share this one layout while keeping their own ids. The field order is
    // the order used by the braced lists at the two call sites.
    int horizontal, h_offset, h_spin, vertical, v_offset, v_spin, z_order;
};

// The "Positioning" group of both watermark dialogs, its top at `top`.
void add_positioning(dialog_template& t, int top, const positioning_ids& id) {
    // The rows sit 16 and 38 units below the group's top. Labels sit at the row, and edits and
    // combos sit 2 units higher so the 8-high text centres on them. Example: top 177 gives rows
    // 193 and 215, and the 60-high box ends at 237.
    const int row1 = top + 16, row2 = top + 38;
    // Appending after the caller's controls puts this group after them in creation and tab order.
    // It also keeps each spin directly after its offset edit, so auto-buddy picks that edit.
    t.controls.insert(t.controls.end(), {
        {IDC_STATIC, control_kind::group_box, "Positioning", 7, top, 318, 60},
        {IDC_STATIC, control_kind::static_text, "Horizontal:", 14, row1, 40, 8},
        {id.horizontal, control_kind::combo_box, "", 56, row1 - 2, 62, 14, kList},
        {IDC_STATIC, control_kind::static_text, "Offset:", 126, row1, 28, 8},
        {id.h_offset, control_kind::edit, "", 156, row1 - 2, 42, 12, WS_TABSTOP},
        {id.h_spin, control_kind::up_down, "", 198, row1 - 2, 10, 12, kSpin},
        {IDC_STATIC, control_kind::static_text, "Pixel", 212, row1, 22, 8},
        {IDC_STATIC, control_kind::static_text, "Vertical:", 14, row2, 40, 8},
        {id.vertical, control_kind::combo_box, "", 56, row2 - 2, 62, 14, kList},
        {IDC_STATIC, control_kind::static_text, "Offset:", 126, row2, 28, 8},
        {id.v_offset, control_kind::edit, "", 156, row2 - 2, 42, 12, WS_TABSTOP},
        {id.v_spin, control_kind::up_down, "", 198, row2 - 2, 10, 12, kSpin},
        {IDC_STATIC, control_kind::static_text, "Pixel", 212, row2, 22, 8},
        {IDC_STATIC, control_kind::static_text, "Z-Order:", 242, row1, 40, 8},
        {id.z_order, control_kind::combo_box, "", 242, row1 + 12, 76, 14, kList},
    });
}

// OK and Cancel at the bottom right, at `top`.
void add_ok_cancel(dialog_template& t, int top, bool ok_is_default) {
    // The buttons sit at x 214 and 275, each 50 wide, so Cancel ends at 325. That is the right
    // edge of the groups in both 332-wide watermark dialogs.
    t.controls.insert(t.controls.end(), {
        {IDOK, ok_is_default ? control_kind::default_push_button : control_kind::push_button, "OK", 214, top, 50,
         14, WS_TABSTOP},
        {IDCANCEL, control_kind::push_button, "Cancel", 275, top, 50, 14, WS_TABSTOP},
    });
}

// The Page Setup tab is 322 by 217 units. Paper form, size, margin and unit are in the top group;
// orientation and resolution/scale sit side by side below it.
dialog_template page_setup_page() {
    // The margin and scale edits take only digits (ES_NUMBER), while width and height accept any
    // text. WS_GROUP on Portrait and again on the icon bounds one radio group, so arrow keys move
    // only between Portrait and Landscape.
    return {IDD_PAGE_SETUP, "Page Setup", 322, 217, kFont, kFontSize, kPage, {
        {IDC_STATIC, control_kind::group_box, "Page", 7, 7, 308, 114},
        {IDC_STATIC, control_kind::static_text, "&Page size:", 15, 23, 50, 8},
        {IDC_PAPER_SIZE, control_kind::combo_box, "", 70, 21, 140, 14, kList | CBS_SORT},
        {IDC_CUSTOM, control_kind::push_button, "Custom", 216, 20, 45, 14, WS_TABSTOP},
        {IDC_DELETE_FORM, control_kind::push_button, "Del", 265, 20, 42, 14, WS_TABSTOP},
        {IDC_STATIC, control_kind::static_text, "&Width:", 15, 45, 50, 8},
        {IDC_FORM_WIDTH, control_kind::edit, "", 70, 43, 60, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_WIDTH_UNIT, control_kind::static_text, "", 136, 45, 120, 8},
        {IDC_STATIC, control_kind::static_text, "&Height:", 15, 63, 50, 8},
        {IDC_FORM_HEIGHT, control_kind::edit, "", 70, 61, 60, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_HEIGHT_UNIT, control_kind::static_text, "", 136, 63, 120, 8},
        {IDC_STATIC, control_kind::static_text, "&Margin:", 15, 81, 50, 8},
        {IDC_MARGIN, control_kind::edit, "", 70, 79, 60, 12, ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_MARGIN_UNIT, control_kind::static_text, "", 136, 81, 80, 8},
        {IDC_STATIC, control_kind::static_text, "&Unit:", 15, 101, 50, 8},
        {IDC_UNIT, control_kind::combo_box, "", 70, 99, 80, 14, kList},
        {IDC_STATIC, control_kind::group_box, "Orientation", 7, 127, 150, 83, WS_GROUP},
        {IDC_PORTRAIT, control_kind::radio_button, "P&ortrait", 15, 145, 70, 10, WS_GROUP | WS_TABSTOP},
        {IDC_LANDSCAPE, control_kind::radio_button, "&Landscape", 15, 165, 70, 10},
        {IDC_ORIENTATION_ICON, control_kind::static_picture, "", 105, 148, 32, 32, SS_ICON | WS_GROUP},
        {IDC_STATIC, control_kind::group_box, "Setting", 165, 127, 150, 83},
        {IDC_STATIC, control_kind::static_text, "&Resolution:", 173, 147, 45, 8},
        {IDC_RESOLUTION, control_kind::combo_box, "", 220, 145, 50, 14, kList},
        {IDC_STATIC, control_kind::static_text, "(DPI)", 275, 147, 30, 8},
        {IDC_STATIC, control_kind::static_text, "&Scale:", 173, 171, 45, 8},
        {IDC_SCALE, control_kind::edit, "", 220, 169, 50, 12, ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_STATIC, control_kind::static_text, "%(50-200)", 275, 171, 38, 8},
    }};
}

// IDC_CUSTOM_NAME reuses 1120, the same value as IDC_MARGIN; ids only need to be distinct within
// one template.
dialog_template custom_form_dialog() {
    // The three unit radios form one group that starts at millimeters (WS_GROUP) and ends where OK
    // starts the next group.
    return {IDD_CUSTOM_FORM, "Custom", 197, 133, kFont, kFontSize, kModal, {
        {IDC_STATIC, control_kind::group_box, "Custom", 7, 7, 183, 96},
        {IDC_STATIC, control_kind::static_text, "&Name:", 15, 23, 35, 8},
        {IDC_CUSTOM_NAME, control_kind::edit, "", 52, 21, 128, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_STATIC, control_kind::static_text, "&Width:", 15, 45, 35, 8},
        {IDC_CUSTOM_WIDTH, control_kind::edit, "", 52, 43, 60, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_STATIC, control_kind::static_text, "&Height:", 15, 65, 35, 8},
        {IDC_CUSTOM_HEIGHT, control_kind::edit, "", 52, 63, 60, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_CUSTOM_MILLIMETERS, control_kind::radio_button, "millimeters", 122, 43, 60, 10, WS_GROUP | WS_TABSTOP},
        {IDC_CUSTOM_INCHES, control_kind::radio_button, "inches", 122, 59, 60, 10},
        {IDC_CUSTOM_PIXELS, control_kind::radio_button, "pixel", 122, 75, 60, 10},
        {IDOK, control_kind::default_push_button, "OK", 40, 112, 50, 14, WS_GROUP | WS_TABSTOP},
        {IDCANCEL, control_kind::push_button, "Cancel", 107, 112, 50, 14, WS_TABSTOP},
    }};
}

// The Watermark page has two check-plus-Configure groups on the left, 56 units high each. The
// black frame on the right spans 20 to 182 vertically, inside the outer group ending at 191.
dialog_template watermark_page() {
    return {IDD_WATERMARK, "Watermark", 322, 198, kFont, kFontSize, kPage, {
        {IDC_STATIC, control_kind::group_box, "Static", 7, 7, 308, 184},
        {IDC_STATIC, control_kind::group_box, "Text Watermark", 15, 20, 160, 56},
        {IDC_TEXT_WATERMARK, control_kind::check_box, "Insert &Text Watermark", 23, 35, 140, 10, WS_TABSTOP},
        {IDC_TEXT_CONFIGURE, control_kind::push_button, "Configure...", 23, 53, 60, 14, WS_TABSTOP},
        {IDC_STATIC, control_kind::group_box, "Image Watermark", 15, 86, 160, 56},
        {IDC_IMAGE_WATERMARK, control_kind::check_box, "Insert &Image Watermark", 23, 101, 140, 10, WS_TABSTOP},
        {IDC_IMAGE_CONFIGURE, control_kind::push_button, "Configure...", 23, 119, 60, 14, WS_TABSTOP},
        {IDC_PAGE_PREVIEW, control_kind::static_frame, "", 190, 20, 110, 162, SS_BLACKFRAME},
    }};
}

dialog_template text_watermark_dialog() {
    // ES_WANTRETURN makes Enter insert a line break in the text edit instead of pressing a default
    // button.
    dialog_template t{IDD_TEXT_WATERMARK, "Text Watermark", 332, 268, kFont, kFontSize, kModal, {
        {IDC_STATIC, control_kind::group_box, "Text", 7, 7, 184, 64},
        {IDC_TEXT, control_kind::edit, "", 14, 19, 170, 45,
         ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP},
        {IDC_STATIC, control_kind::group_box, "Preview", 197, 7, 128, 166},
        {IDC_TEXT_PREVIEW, control_kind::static_frame, "", 204, 19, 114, 147, SS_BLACKFRAME},
        {IDC_STATIC, control_kind::group_box, "Text Properties", 7, 75, 184, 98},
        {IDC_STATIC, control_kind::static_text, "Font:", 14, 90, 36, 8},
        {IDC_TEXT_FONT, control_kind::combo_box, "", 52, 88, 132, 14, kList | CBS_SORT},
        {IDC_STATIC, control_kind::static_text, "Size:", 14, 108, 36, 8},
        {IDC_TEXT_SIZE, control_kind::edit, "", 52, 106, 36, 12, ES_NUMBER | WS_TABSTOP},
        {IDC_TEXT_SIZE_SPIN, control_kind::up_down, "", 88, 106, 10, 12, kSpin},
        {IDC_STATIC, control_kind::static_text, "Rotation:", 106, 108, 36, 8},
        {IDC_TEXT_ROTATION, control_kind::edit, "", 144, 106, 30, 12, ES_NUMBER | WS_TABSTOP},
        {IDC_TEXT_ROTATION_SPIN, control_kind::up_down, "", 174, 106, 10, 12, kSpin},
        {IDC_STATIC, control_kind::static_text, "Color:", 14, 128, 36, 8},
        {IDC_TEXT_COLOR, control_kind::static_frame, "", 52, 124, 36, 16, SS_ETCHEDFRAME},
        {IDC_TEXT_OUTLINE, control_kind::check_box, "Outline", 106, 127, 70, 10, WS_TABSTOP},
        {IDC_TEXT_LINK, control_kind::check_box, "Web Link", 14, 152, 48, 10, WS_TABSTOP},
        {IDC_TEXT_LINK_URL, control_kind::edit, "", 64, 150, 120, 12, ES_AUTOHSCROLL | WS_TABSTOP},
    }};
    // Positioning starts at 177, just below Text Properties, which ends at 75+98=173. The
    // positioning group ends at 237.
    add_positioning(t, 177, {IDC_TEXT_HORIZONTAL, IDC_TEXT_HOFFSET, IDC_TEXT_HOFFSET_SPIN, IDC_TEXT_VERTICAL,
                             IDC_TEXT_VOFFSET, IDC_TEXT_VOFFSET_SPIN, IDC_TEXT_ZORDER});
    // OK is an ordinary push button here, so the dialog has no default button. This matches Enter
    // being used by the multiline text edit.
    add_ok_cancel(t, 248, false);
    // The result is 268 high. The buttons end at 248+14=262, leaving 6 units below them.
    return t;
}

dialog_template image_watermark_dialog() {
    // The percentage labels under the trackbar sit at its left end, middle and right end. The
    // trackbar's range is not set in this template.
    dialog_template t{IDD_IMAGE_WATERMARK, "Image Watermark", 332, 191, kFont, kFontSize, kModal, {
        {IDC_STATIC, control_kind::group_box, "Image", 7, 7, 318, 36},
        {IDC_STATIC, control_kind::static_text, "File Name:", 14, 23, 40, 8},
        {IDC_IMAGE_PATH, control_kind::edit, "", 56, 21, 238, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_IMAGE_BROWSE, control_kind::push_button, "...", 298, 20, 20, 14, WS_TABSTOP},
        {IDC_STATIC, control_kind::group_box, "Image Properties", 7, 47, 318, 54},
        {IDC_STATIC, control_kind::static_text, "Image Size:", 14, 63, 44, 8},
        {IDC_IMAGE_SIZE_LABEL, control_kind::static_text, "", 60, 63, 26, 8},
        {IDC_IMAGE_SIZE, control_kind::trackbar, "", 88, 59, 230, 18, TBS_HORZ | WS_TABSTOP},
        {IDC_STATIC, control_kind::static_text, "10%", 90, 82, 20, 8},
        {IDC_STATIC, control_kind::static_text, "100%", 191, 82, 22, 8},
        {IDC_STATIC, control_kind::static_text, "200%", 296, 82, 22, 8},
    }};
    // Positioning starts at 105, just below Image Properties, which ends at 47+54=101. Here the
    // group ends at 165.
    add_positioning(t, 105, {IDC_IMAGE_HORIZONTAL, IDC_IMAGE_HOFFSET, IDC_IMAGE_HOFFSET_SPIN, IDC_IMAGE_VERTICAL,
                             IDC_IMAGE_VOFFSET, IDC_IMAGE_VOFFSET_SPIN, IDC_IMAGE_ZORDER});
    // Unlike the text dialog, OK is the default button, so Enter in the path edit confirms the
    // dialog. The buttons end at 185 within the 191-unit height.
    add_ok_cancel(t, 171, true);
    return t;
}

}  // namespace

void AddPageSetupPageResources(quillon::ui::resource_table& table) {
    // The range-for copies each template out of the initializer list, whose elements are const,
    // and then moves that copy into table.dialogs. All five are appended in the listed order.
    // Nothing here checks whether the table already holds templates with these ids.
    for (dialog_template t : {page_setup_page(), custom_form_dialog(), watermark_page(), text_watermark_dialog(),
                              image_watermark_dialog()})
        table.dialogs.push_back(std::move(t));
}
