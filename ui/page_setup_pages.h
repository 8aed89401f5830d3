// The Page Setup and Watermark pages of the settings sheet, with their modal dialogs (Custom
// paper form, Text Watermark, Image Watermark): page procedures, dialog and control ids, and the
// one function that adds their templates to the module's resources.
#pragma once

#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/win_user.h"

// The page procedures the sheet adds.
INT_PTR PageSetupPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR WatermarkPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// The modal dialogs they open.
INT_PTR CustomFormProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR TextWatermarkProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR ImageWatermarkProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Lists a TrueType family in the Text Watermark dialog's font list (EnumFontFamiliesA callback;
// `dialog` is the dialog). Vertical faces (named with an at sign) are left out.
int AddWatermarkFontProc(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD font_type, LPARAM dialog);
// The image size trackbar let go of the mouse: its position becomes ImageSize and is shown.
void UpdateImageSizeLabel(HWND dialog, const NMHDR* notification);

// Adds the templates of the two pages and their three dialogs. The orientation icons the Page
// Setup page shows (ICON_PORTRAIT, ICON_LANDSCAPE) are the module's, added with the frame's.
void AddPageSetupPageResources(quillon::ui::resource_table& table);

namespace page_setup {

// Templates.
constexpr int IDD_PAGE_SETUP = 110;
constexpr int IDD_WATERMARK = 120;
constexpr int IDD_TEXT_WATERMARK = 122;
constexpr int IDD_IMAGE_WATERMARK = 123;
constexpr int IDD_CUSTOM_FORM = 125;

// Icons of the module shown for the orientation.
constexpr int ICON_LANDSCAPE = 127;
constexpr int ICON_PORTRAIT = 128;

// Page Setup page.
constexpr int IDC_PAPER_SIZE = 1151;       // drop-down list of forms, sorted
constexpr int IDC_CUSTOM = 1035;           // opens the Custom dialog
constexpr int IDC_DELETE_FORM = 1159;      // deletes the selected user form
constexpr int IDC_FORM_WIDTH = 1152;       // width in the unit
constexpr int IDC_FORM_HEIGHT = 1122;      // height in the unit
constexpr int IDC_WIDTH_UNIT = 1160;       // unit and range beside the width
constexpr int IDC_HEIGHT_UNIT = 1161;      // unit and range beside the height
constexpr int IDC_MARGIN = 1120;           // one margin for all four sides
constexpr int IDC_MARGIN_UNIT = 1164;      // unit name beside the margin
constexpr int IDC_UNIT = 1117;             // millimeters, inches, pixel
constexpr int IDC_PORTRAIT = 1147;
constexpr int IDC_LANDSCAPE = 1148;
constexpr int IDC_ORIENTATION_ICON = 1162;
constexpr int IDC_RESOLUTION = 1118;       // the eight resolutions
constexpr int IDC_SCALE = 1153;            // percent, 50 to 200

// Custom dialog.
constexpr int IDC_CUSTOM_NAME = 1120;
constexpr int IDC_CUSTOM_WIDTH = 1121;
constexpr int IDC_CUSTOM_HEIGHT = 1154;
constexpr int IDC_CUSTOM_MILLIMETERS = 1156;
constexpr int IDC_CUSTOM_INCHES = 1157;
constexpr int IDC_CUSTOM_PIXELS = 1158;

// Watermark page.
constexpr int IDC_TEXT_WATERMARK = 1128;
constexpr int IDC_TEXT_CONFIGURE = 1130;
constexpr int IDC_IMAGE_WATERMARK = 1129;
constexpr int IDC_IMAGE_CONFIGURE = 1115;
constexpr int IDC_PAGE_PREVIEW = 1146;     // black frame: the sample page

// Text Watermark dialog.
constexpr int IDC_TEXT = 1125;
constexpr int IDC_TEXT_PREVIEW = 1133;     // black frame: the sample page
constexpr int IDC_TEXT_FONT = 1116;
constexpr int IDC_TEXT_SIZE = 1126;
constexpr int IDC_TEXT_SIZE_SPIN = 1141;
constexpr int IDC_TEXT_ROTATION = 1144;
constexpr int IDC_TEXT_ROTATION_SPIN = 1143;
constexpr int IDC_TEXT_COLOR = 1134;       // etched frame: the colour swatch
constexpr int IDC_TEXT_OUTLINE = 1113;
constexpr int IDC_TEXT_LINK = 1114;
constexpr int IDC_TEXT_LINK_URL = 1124;
constexpr int IDC_TEXT_HORIZONTAL = 1135;
constexpr int IDC_TEXT_HOFFSET = 1138;
constexpr int IDC_TEXT_HOFFSET_SPIN = 1168;
constexpr int IDC_TEXT_VERTICAL = 1136;
constexpr int IDC_TEXT_VOFFSET = 1139;
constexpr int IDC_TEXT_VOFFSET_SPIN = 1169;
constexpr int IDC_TEXT_ZORDER = 1137;

// Image Watermark dialog.
constexpr int IDC_IMAGE_PATH = 1120;
constexpr int IDC_IMAGE_BROWSE = 1035;
constexpr int IDC_IMAGE_SIZE_LABEL = 1165;
constexpr int IDC_IMAGE_SIZE = 1124;       // trackbar, 10 to 200 percent
constexpr int IDC_IMAGE_HORIZONTAL = 1117;
constexpr int IDC_IMAGE_HOFFSET = 1121;
constexpr int IDC_IMAGE_HOFFSET_SPIN = 1166;
constexpr int IDC_IMAGE_VERTICAL = 1118;
constexpr int IDC_IMAGE_VOFFSET = 1122;
constexpr int IDC_IMAGE_VOFFSET_SPIN = 1167;
constexpr int IDC_IMAGE_ZORDER = 1119;

}  // namespace page_setup
