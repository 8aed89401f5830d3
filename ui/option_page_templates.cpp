// Templates of the Links, Bookmark, Info, Font, Security and Viewer pages (dialog units; every
// page 322 x 198, "Microsoft Sans Serif" 8).
#include "option_pages.h"
#include "platform/dialogs/dialog_template.h"

namespace {

using quillon::ui::control_kind;
using quillon::ui::dialog_control;
using quillon::ui::dialog_template;

// Short names for the control kinds, so each row of the control tables below fits on one line.
constexpr control_kind kGroup = control_kind::group_box;
constexpr control_kind kText = control_kind::static_text;
constexpr control_kind kCheck = control_kind::check_box;
constexpr control_kind kRadio = control_kind::radio_button;
constexpr control_kind kEdit = control_kind::edit;
constexpr control_kind kList = control_kind::combo_box;
constexpr control_kind kListBox = control_kind::list_box;
constexpr control_kind kButton = control_kind::push_button;

// Style for every drop-down list below: CBS_DROPDOWNLIST lets the user pick an item but not type
// one. Each such list gets a height of 60, which in a combo box template is the height of the
// opened list, not of the closed box.
constexpr DWORD kDropDown = CBS_DROPDOWNLIST | WS_TABSTOP;
// Single-line edits scroll sideways with the caret, so text wider than the box can still be typed.
// Both styles add WS_TABSTOP so Tab reaches the control.
constexpr DWORD kLineEdit = ES_AUTOHSCROLL | WS_TABSTOP;

// All pages share one size of 322 x 198 dialog units, the font and WS_CHILD, because a property
// sheet page is shown as a child window of the sheet. The control list is moved into the template
// rather than copied.
dialog_template page(int id, const char* caption, std::vector<dialog_control> controls) {
    return dialog_template{id, caption, 322, 198, "Microsoft Sans Serif", 8, WS_CHILD, std::move(controls)};
}

// Each row gives id, kind, text, x, y, width, height and any extra styles, all in dialog units.
// Rows with IDC_STATIC are labels and frames that share that one id. The colour control is an
// etched frame with no text.
dialog_template links_page() {
    return page(IDD_LINKS, "Links", {
        {IDC_STATIC, kGroup, "Links appearance", 7, 7, 308, 100},
        {IDC_LINKS_AUTO, kCheck, "Automatically convert URLs to PDF links", 16, 21, 220, 10, WS_TABSTOP},
        {IDC_LINKS_BORDER_LABEL, kText, "Border:", 24, 44, 44, 8},
        {IDC_LINKS_BORDER, kList, "", 70, 42, 84, 60, kDropDown},
        {IDC_LINKS_COLOR_LABEL, kText, "Color:", 176, 44, 44, 8},
        {IDC_LINKS_COLOR, control_kind::static_frame, "", 222, 40, 60, 14, SS_ETCHEDFRAME},
        {IDC_LINKS_STYLE_LABEL, kText, "Line style:", 24, 72, 44, 8},
        {IDC_LINKS_LINE_STYLE, kList, "", 70, 70, 84, 60, kDropDown},
        {IDC_LINKS_WIDTH_LABEL, kText, "Line width:", 176, 72, 44, 8},
        {IDC_LINKS_LINE_WIDTH, kList, "", 222, 70, 60, 60, kDropDown},
        {IDC_STATIC, kGroup, "Example:", 7, 116, 308, 64},
        // Where the page draws the example links' marking (a face shows the page's painting here).
        {IDC_STATIC, control_kind::custom_area, "", 64, 128, 140, 42},
        {IDC_STATIC, kText, "Homepage:", 24, 136, 44, 8},
        {IDC_LINKS_HOMEPAGE, kText, EXAMPLE_HOMEPAGE, 70, 136, 126, 8},
        {IDC_STATIC, kText, "Email:", 24, 158, 44, 8},
        {IDC_LINKS_MAIL, kText, EXAMPLE_MAIL, 70, 158, 106, 8},
    });
}

// The first radio has WS_GROUP and WS_TABSTOP, so it starts a radio group that the two radios
// after it join, since they lack WS_GROUP. Tab reaches the group once. Their order matches the
// values 1, 2, 3 that BookmarkPageProc reads from them.
dialog_template bookmark_page() {
    return page(IDD_BOOKMARK, "Bookmark", {
        {IDC_STATIC, kGroup, "", 7, 7, 308, 82},
        {IDC_BOOKMARK, kCheck, "Use &Bookmark", 16, 19, 150, 10, WS_TABSTOP},
        {IDC_BOOKMARK_PAGE, kRadio, "Use the &page number as bookmark", 30, 37, 240, 10, WS_GROUP | WS_TABSTOP},
        {IDC_BOOKMARK_SHORT, kRadio, "Use the &short filename as bookmark", 30, 53, 240, 10},
        {IDC_BOOKMARK_FULL, kRadio, "Use the &full filename as bookmark", 30, 69, 240, 10},
    });
}

// Five single-line edits hold the document information texts, followed by one drop-down list whose
// items are filled in when the page opens.
dialog_template info_page() {
    return page(IDD_INFO, "Info", {
        {IDC_STATIC, kGroup, "Information", 7, 7, 308, 112},
        {IDC_STATIC, kText, "Title:", 16, 24, 50, 8},
        {IDC_INFO_TITLE, kEdit, "", 70, 22, 236, 12, kLineEdit},
        {IDC_STATIC, kText, "Subject:", 16, 42, 50, 8},
        {IDC_INFO_SUBJECT, kEdit, "", 70, 40, 236, 12, kLineEdit},
        {IDC_STATIC, kText, "Author:", 16, 60, 50, 8},
        {IDC_INFO_AUTHOR, kEdit, "", 70, 58, 236, 12, kLineEdit},
        {IDC_STATIC, kText, "Keywords:", 16, 78, 50, 8},
        {IDC_INFO_KEYWORDS, kEdit, "", 70, 76, 236, 12, kLineEdit},
        {IDC_STATIC, kText, "Creator:", 16, 96, 50, 8},
        {IDC_INFO_CREATOR, kEdit, "", 70, 94, 236, 12, kLineEdit},
        {IDC_STATIC, kGroup, "Compatible", 7, 128, 308, 38},
        {IDC_STATIC, kText, "PDF Compatible:", 16, 146, 60, 8},
        {IDC_INFO_COMPATIBLE, kList, "", 80, 144, 120, 60, kDropDown},
    });
}

// Two list boxes face each other with four buttons between them. LBS_SORT keeps each list in
// sorted order whatever order items are added in. LBS_NOTIFY makes the box report clicks and
// selection changes to its parent.
dialog_template font_page() {
    constexpr DWORD kFontList = LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP;
    return page(IDD_FONT, "Font", {
        {IDC_STATIC, kText, "Do not embed these fonts:", 7, 7, 112, 8},
        {IDC_FONT_INSTALLED, kListBox, "", 7, 18, 112, 172, kFontList},
        {IDC_FONT_ALL, kButton, "Embed all >>>", 124, 60, 74, 14, WS_TABSTOP},
        {IDC_FONT_ADD, kButton, ">>", 124, 82, 74, 14, WS_TABSTOP},
        {IDC_FONT_REMOVE, kButton, "<<", 124, 104, 74, 14, WS_TABSTOP},
        {IDC_FONT_NONE, kButton, "<<< Embed none", 124, 126, 74, 14, WS_TABSTOP},
        {IDC_STATIC, kText, "Embed these fonts:", 203, 7, 112, 8},
        {IDC_FONT_EMBEDDED, kListBox, "", 203, 18, 112, 172, kFontList},
    });
}

// The key-length radios start a group at 40 Bits. The Permissions group box carries WS_GROUP, so
// it closes that group after 128 Bits. The ids from the owner label up to Content Copying are 1093
// to 1102, the range EnableSecurityControls walks; Changing the Document (1053) lies outside that
// range.
dialog_template security_page() {
    return page(IDD_SECURITY, "Security", {
        {IDC_STATIC, kGroup, "", 7, 7, 308, 184},
        {IDC_SECURITY_USE, kCheck, "User PDF Security", 16, 19, 150, 10, WS_TABSTOP},
        {IDC_SECURITY_OWNER_LABEL, kText, "Owner password(Change document):", 16, 41, 140, 8},
        {IDC_SECURITY_OWNER, kEdit, "", 160, 39, 138, 12, kLineEdit},
        {IDC_SECURITY_USER_LABEL, kText, "User password  (Open  document):", 16, 59, 140, 8},
        {IDC_SECURITY_USER, kEdit, "", 160, 57, 138, 12, kLineEdit},
        {IDC_SECURITY_KEY_GROUP, kGroup, "Key Length", 16, 78, 290, 32},
        {IDC_SECURITY_KEY40, kRadio, "40 Bits", 28, 93, 80, 10, WS_GROUP | WS_TABSTOP},
        {IDC_SECURITY_KEY128, kRadio, "128 Bits", 120, 93, 80, 10},
        {IDC_SECURITY_PERMISSIONS, kGroup, "Permissions", 16, 116, 290, 66, WS_GROUP},
        {IDC_SECURITY_PRINTING, kCheck, "Printing", 28, 130, 200, 10, WS_TABSTOP},
        {IDC_SECURITY_CONTENT, kCheck, "Content Copying or Extraction", 28, 146, 200, 10, WS_TABSTOP},
        {IDC_SECURITY_CHANGING, kCheck, "Changing the Document", 28, 162, 200, 10, WS_TABSTOP},
    });
}

// View is a radio group started at None. The Zoom to group box carries WS_GROUP, so the View group
// ends before it and Fit width starts a second group. The Hide group box ends the Zoom group the
// same way, and the Viewer test checks that clicks in one group leave the other alone.
dialog_template viewer_page() {
    return page(IDD_VIEWER, "Viewer", {
        {IDC_STATIC, kGroup, "View", 7, 7, 150, 86},
        {IDC_VIEWER_NONE, kRadio, "&None", 16, 21, 132, 10, WS_GROUP | WS_TABSTOP},
        {IDC_VIEWER_OUTLINES, kRadio, "&Document outline visible", 16, 37, 132, 10},
        {IDC_VIEWER_THUMBNAILS, kRadio, "&Thumbnail images visible", 16, 53, 132, 10},
        {IDC_VIEWER_FULL_SCREEN, kRadio, "&Full-screen mode", 16, 69, 132, 10},
        {IDC_STATIC, kGroup, "Zoom to", 165, 7, 150, 54, WS_GROUP},
        {IDC_VIEWER_FIT_WIDTH, kRadio, "Fit &width", 174, 21, 132, 10, WS_GROUP | WS_TABSTOP},
        {IDC_VIEWER_FIT_PAGE, kRadio, "Fit &page", 174, 37, 132, 10},
        {IDC_STATIC, kGroup, "Hide", 7, 100, 308, 62, WS_GROUP},
        {IDC_VIEWER_TOOL_BAR, kCheck, "&Hide tool bar", 16, 114, 200, 10, WS_TABSTOP},
        {IDC_VIEWER_WINDOW_UI, kCheck, "Hide window &UI", 16, 130, 200, 10, WS_TABSTOP},
        {IDC_VIEWER_MENU_BAR, kCheck, "Hide &menu bar", 16, 146, 200, 10, WS_TABSTOP},
    });
}

}  // namespace

// Appends the six templates in the order Links, Bookmark, Info, Font, Security, Viewer. Each loop
// variable is a copy, since initializer_list elements are const, and that copy is then moved into
// the table.
void AddOptionPageResources(quillon::ui::resource_table& table) {
    for (dialog_template t : {links_page(), bookmark_page(), info_page(), font_page(), security_page(), viewer_page()})
        table.dialogs.push_back(std::move(t));
}
