// The pages of the printer's document property sheet: their dialog ids and page procedures, in
// the order the sheet shows them, and what the pages share with each other.
#pragma once

#include "platform/dialogs/win_user.h"

// Dialog templates of the pages (each is a resource of the module; the caption is the tab text).
constexpr int IDD_OUTPUT = 101;        // "Output"
constexpr int IDD_PAGE_SETUP = 110;    // "Page Setup"
constexpr int IDD_LINKS = 111;         // "Links"
constexpr int IDD_FONT = 112;          // "Font"
constexpr int IDD_BOOKMARK = 113;      // "Bookmark"
constexpr int IDD_VIEWER = 114;        // "Viewer"
constexpr int IDD_SECURITY = 115;      // "Security"
constexpr int IDD_INFO = 116;          // "Info"
constexpr int IDD_WATERMARK = 120;     // "Watermark"
constexpr int IDD_BATCH_OUTPUT = 132;  // "Output", in place of IDD_OUTPUT in the control panel's sheet

// The module's icons (shown by the Page Setup page for the orientation) and the cursor shown over
// the Links page's example links.
constexpr int IDI_LANDSCAPE = 127;
constexpr int IDI_PORTRAIT = 128;
constexpr int IDC_LINK_CURSOR = 119;

// Page procedures. Each fills its controls from the process's settings on WM_INITDIALOG and
// stores them and saves the whole record on PSN_APPLY.
INT_PTR PageSetupPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR OutputPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BatchOutputPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR BookmarkPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR InfoPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR FontPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR LinksPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR SecurityPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR ViewerPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR WatermarkPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// The 16 custom colours the colour dialog keeps between uses, shared by every page that opens it.
extern COLORREF CustomColorTable[16];

// The colour dialog as the pages open it: owned by `owner`, starting at `colour`, fully open, with
// the custom colours of CustomColorTable. True with the chosen colour in `colour`; false (and
// `colour` kept) when it is cancelled.
bool ChooseCustomColor(HWND owner, COLORREF& colour);
