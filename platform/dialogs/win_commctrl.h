// Common controls of the dialog model: trackbar, up-down and the property sheet, with the
// class registration (InitCommonControls) they need. Our own declarations.
#pragma once

#include "win_user.h"

// ---------------------------------------------------------------- class registration
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;  // sizeof(INITCOMMONCONTROLSEX)
    DWORD dwICC;   // ICC_ bits: the classes to register
};
constexpr DWORD ICC_BAR_CLASSES = 0x0004;   // trackbar (and the other bars)
constexpr DWORD ICC_UPDOWN_CLASS = 0x0010;  // up-down
constexpr DWORD ICC_WIN95_CLASSES = 0x00FF;

// Registers every common control class.
void InitCommonControls();
// Registers the classes of dwICC; FALSE for a null record or a wrong size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// ---------------------------------------------------------------- trackbar
constexpr DWORD TBS_HORZ = 0x0000;
constexpr DWORD TBS_VERT = 0x0002;
constexpr DWORD TBS_AUTOTICKS = 0x0001;

constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETTIC = WM_USER + 4;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;

// WM_HSCROLL / WM_VSCROLL codes a trackbar sends (low word of wParam; the position in the
// high word for the two thumb codes).
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_ENDTRACK = 8;

// ---------------------------------------------------------------- up-down
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_HORZ = 0x0040;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;

constexpr UINT UDM_SETRANGE = WM_USER + 101;  // lParam MAKELONG(upper, lower)
constexpr UINT UDM_GETRANGE = WM_USER + 102;  // MAKELONG(upper, lower)
constexpr UINT UDM_SETPOS = WM_USER + 103;    // lParam low word: the position; the previous one
constexpr UINT UDM_GETPOS = WM_USER + 104;    // low word the position, high word non-zero on error
constexpr UINT UDM_SETBUDDY = WM_USER + 105;  // wParam the buddy; the previous buddy
constexpr UINT UDM_GETBUDDY = WM_USER + 106;
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;  // wParam lower, lParam upper
constexpr UINT UDM_GETRANGE32 = WM_USER + 112;  // wParam int* lower, lParam int* upper
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;    // lParam BOOL* error (may be null)

constexpr UINT UDN_DELTAPOS = UINT(-722);
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;    // the position before the change
    int iDelta;  // the proposed change
};

constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_ENDSCROLL = 8;

// ---------------------------------------------------------------- property sheets
struct PROPSHEETPAGEA;
typedef UINT (*LPFNPSPCALLBACKA)(HWND window, UINT message, PROPSHEETPAGEA* page);
typedef struct model_sheet_page_tag* HPROPSHEETPAGE;

// One page. dwSize may be PROPSHEETPAGEA_V1_SIZE (48, the first layout) or the full size.
struct PROPSHEETPAGEA {
    DWORD dwSize;             // size of this record
    DWORD dwFlags;            // PSP_ bits
    HINSTANCE hInstance;      // module whose resources hold the template
    LPCSTR pszTemplate;       // dialog id (MAKEINTRESOURCEA)
    HICON hIcon;              // unused
    LPCSTR pszTitle;          // tab text with PSP_USETITLE, else the template's caption
    DLGPROC pfnDlgProc;       // the page procedure
    LPARAM lParam;            // handed to the page in the copy WM_INITDIALOG points to
    LPFNPSPCALLBACKA pfnCallback;  // with PSP_USECALLBACK: PSPCB_CREATE before, PSPCB_RELEASE after
    UINT* pcRefParent;        // unused
};
constexpr DWORD PROPSHEETPAGEA_V1_SIZE = 48;
constexpr DWORD PSP_DEFAULT = 0x0000;
constexpr DWORD PSP_USETITLE = 0x0008;
constexpr DWORD PSP_USECALLBACK = 0x0080;
constexpr UINT PSPCB_RELEASE = 1;
constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETHEADERA {
    DWORD dwSize;          // sizeof(PROPSHEETHEADERA)
    DWORD dwFlags;         // PSH_ bits
    HWND hwndParent;       // owner, disabled while the sheet runs
    HINSTANCE hInstance;   // unused
    LPCSTR pszCaption;     // sheet caption
    UINT nPages;           // number of pages
    UINT nStartPage;       // index of the page shown first
    const PROPSHEETPAGEA* ppsp;   // with PSH_PROPSHEETPAGE: the pages
    const HPROPSHEETPAGE* phpage; // otherwise: pages made by CreatePropertySheetPageA
};
constexpr DWORD PSH_DEFAULT = 0x0000;
constexpr DWORD PSH_PROPSHEETPAGE = 0x0008;
constexpr DWORD PSH_NOAPPLYNOW = 0x0080;

// Notifications a page gets through WM_NOTIFY (hwndFrom the sheet); the page answers with
// DWLP_MSGRESULT.
constexpr UINT PSN_SETACTIVE = UINT(-200);   // 0 accept, -1 refuse to be shown
constexpr UINT PSN_KILLACTIVE = UINT(-201);  // TRUE: refuse to be left
constexpr UINT PSN_APPLY = UINT(-202);       // PSNRET_ results
constexpr UINT PSN_RESET = UINT(-203);
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;  // PSN_APPLY: TRUE for OK, FALSE for Apply
};
constexpr LRESULT PSNRET_NOERROR = 0;
constexpr LRESULT PSNRET_INVALID = 1;               // stay open, show that page
constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;  // stay open on the current page

// Messages to the sheet (the parent of its pages).
constexpr UINT PSM_SETCURSEL = WM_USER + 101;        // wParam index
constexpr UINT PSM_CHANGED = WM_USER + 104;          // wParam the page: Apply becomes available
constexpr UINT PSM_UNCHANGED = WM_USER + 109;        // wParam the page
constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;      // wParam PSBTN_
constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
constexpr WPARAM PSBTN_OK = 1;
constexpr WPARAM PSBTN_APPLYNOW = 2;
constexpr WPARAM PSBTN_CANCEL = 3;

// Ids of the sheet's own buttons.
constexpr int ID_APPLY_NOW = 0x3021;

inline void PropSheet_Changed(HWND sheet, HWND page) { SendMessageA(sheet, PSM_CHANGED, WPARAM(page), 0); }
inline void PropSheet_UnChanged(HWND sheet, HWND page) { SendMessageA(sheet, PSM_UNCHANGED, WPARAM(page), 0); }

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Runs the sheet modally: 1 when a page applied (OK or Apply), 0 when cancelled without an
// apply, -1 when the sheet cannot be shown or nobody answers it.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* header);
