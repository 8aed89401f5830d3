// The Links, Bookmark, Info, Font, Security and Viewer pages: what they share beyond their page
// procedures (declared in pages.h), and their templates.
#pragma once

#include <string>

#include "example_links.h"
#include "pages.h"
#include "platform/gdi_fonts.h"

namespace quillon::ui {
struct resource_table;
}

// ---------------------------------------------------------------- control ids
// Links page.
constexpr int IDC_LINKS_LINE_STYLE = 1042, IDC_LINKS_LINE_WIDTH = 1043, IDC_LINKS_BORDER = 1068, IDC_LINKS_AUTO = 1069,
              IDC_LINKS_HOMEPAGE = 1070, IDC_LINKS_MAIL = 1071, IDC_LINKS_BORDER_LABEL = 1073,
              IDC_LINKS_COLOR_LABEL = 1074, IDC_LINKS_STYLE_LABEL = 1075, IDC_LINKS_WIDTH_LABEL = 1076,
              IDC_LINKS_COLOR = 1077;
// Bookmark page.
constexpr int IDC_BOOKMARK = 1078, IDC_BOOKMARK_PAGE = 1079, IDC_BOOKMARK_SHORT = 1080, IDC_BOOKMARK_FULL = 1081;
// Info page.
constexpr int IDC_INFO_COMPATIBLE = 1040, IDC_INFO_AUTHOR = 1054, IDC_INFO_KEYWORDS = 1055, IDC_INFO_CREATOR = 1056,
              IDC_INFO_TITLE = 1082, IDC_INFO_SUBJECT = 1083;
// Font page.
constexpr int IDC_FONT_INSTALLED = 1058, IDC_FONT_EMBEDDED = 1059, IDC_FONT_NONE = 1061, IDC_FONT_ALL = 1103,
              IDC_FONT_ADD = 1104, IDC_FONT_REMOVE = 1105;
// Security page.
constexpr int IDC_SECURITY_CHANGING = 1053, IDC_SECURITY_USE = 1092, IDC_SECURITY_OWNER_LABEL = 1093,
              IDC_SECURITY_USER_LABEL = 1094, IDC_SECURITY_OWNER = 1095, IDC_SECURITY_USER = 1096,
              IDC_SECURITY_KEY_GROUP = 1097, IDC_SECURITY_KEY40 = 1098, IDC_SECURITY_KEY128 = 1099,
              IDC_SECURITY_PERMISSIONS = 1100, IDC_SECURITY_PRINTING = 1101, IDC_SECURITY_CONTENT = 1102;
// Viewer page.
constexpr int IDC_VIEWER_FIT_PAGE = 1049, IDC_VIEWER_NONE = 1084, IDC_VIEWER_OUTLINES = 1085,
              IDC_VIEWER_THUMBNAILS = 1086, IDC_VIEWER_FULL_SCREEN = 1087, IDC_VIEWER_FIT_WIDTH = 1088,
              IDC_VIEWER_TOOL_BAR = 1089, IDC_VIEWER_MENU_BAR = 1090, IDC_VIEWER_WINDOW_UI = 1091;

// ---------------------------------------------------------------- Links page
// Draws a link's marking around the rectangle (client coordinates of `window`), as the print job
// marks links: mode 1 underlines it, mode 2 frames it; `count` lines at 1, 2, ... pixels outside,
// with a pen of `pen_style` (PS_SOLID, PS_DASH, PS_DOT) and `color`. Other modes draw nothing.
void DrawLinkBorder(HWND window, int mode, int left, int top, int right, int bottom, COLORREF color, int pen_style,
                    int count);
// A screen rectangle made relative to the window's top-left corner.
void ToDialogWindowCoords(HWND window, RECT& rect);

// ---------------------------------------------------------------- Font page
// EnumFontFamiliesA callback: lists a TrueType family in the "do not embed" box of the page
// (`data`) unless it is there already, is to be embedded, or has no name. Always continues.
int AddFontFamilyProc(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD font_type, LPARAM data);
// Empties the settings' list of fonts to embed (FontEmbed 0).
void FreeEmbedFontList();

// ---------------------------------------------------------------- Security page
// Checks the security box as `on` and enables the password, key length and permission controls
// as `on`.
void EnableSecurityControls(HWND page, bool on);

// The six pages' templates.
void AddOptionPageResources(quillon::ui::resource_table& table);
