// Common dialogs of the dialog model: open and save file, colour, and the shell's folder
// browser. The face answers them (a script when headless). Paths are in the Windows form.
#pragma once

#include "win_user.h"

// ---------------------------------------------------------------- open and save
struct OPENFILENAMEA {
    DWORD lStructSize;        // OPENFILENAME_SIZE_VERSION_400 (76), 88 or sizeof(OPENFILENAMEA)
    HWND hwndOwner;           // owner, disabled while the dialog runs
    HINSTANCE hInstance;      // unused
    LPCSTR lpstrFilter;       // pairs "text\0pattern\0", ended by an empty text
    LPSTR lpstrCustomFilter;  // unused
    DWORD nMaxCustFilter;     // unused
    DWORD nFilterIndex;       // 1-based filter shown first; the chosen one on return
    LPSTR lpstrFile;          // in: initial file name; out: the chosen path(s)
    DWORD nMaxFile;           // size of lpstrFile in bytes
    LPSTR lpstrFileTitle;     // out: the chosen file's name without folder (may be null)
    DWORD nMaxFileTitle;      // size of lpstrFileTitle
    LPCSTR lpstrInitialDir;   // folder shown first (may be null)
    LPCSTR lpstrTitle;        // dialog title (null or empty: the system's)
    DWORD Flags;              // OFN_ bits
    WORD nFileOffset;         // out: offset of the (first) file name in lpstrFile
    WORD nFileExtension;      // out: offset of the extension in lpstrFile (0 when none)
    LPCSTR lpstrDefExt;       // extension added to a name typed without one (no dot)
    LPARAM lCustData;         // unused
    void* lpfnHook;           // unused
    LPCSTR lpTemplateName;    // unused
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
constexpr DWORD OPENFILENAME_SIZE_VERSION_400 = 76;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// With OFN_ALLOWMULTISELECT and several files chosen, lpstrFile holds the folder, a NUL, each
// file name followed by a NUL, and a final NUL; nFileOffset points at the first name.
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);

// Why the last common dialog failed: 0 when the user cancelled.
DWORD CommDlgExtendedError();
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;  // nobody could show or answer the dialog
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;  // the first WORD of lpstrFile holds the size needed
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;

// ---------------------------------------------------------------- colour
struct CHOOSECOLORW {
    DWORD lStructSize;        // sizeof(CHOOSECOLORW)
    HWND hwndOwner;           // owner, disabled while the dialog runs
    HANDLE hInstance;         // unused
    COLORREF rgbResult;       // in with CC_RGBINIT: the colour shown; out: the chosen colour
    COLORREF* lpCustColors;   // 16 custom colours, kept by the caller between uses
    DWORD Flags;              // CC_ bits
    LPARAM lCustData;         // unused
    void* lpfnHook;           // unused
    LPCWSTR lpTemplateName;   // unused
};
constexpr DWORD CC_RGBINIT = 0x0001;
constexpr DWORD CC_FULLOPEN = 0x0002;
constexpr DWORD CC_ANYCOLOR = 0x0100;

BOOL ChooseColorW(CHOOSECOLORW* choose);

// ---------------------------------------------------------------- folder browser
typedef struct model_item_list_tag ITEMIDLIST;  // an item the browser names
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef int (*BFFCALLBACK)(HWND browser, UINT message, LPARAM lparam, LPARAM data);

struct BROWSEINFOA {
    HWND hwndOwner;           // owner, disabled while the browser runs
    LPCITEMIDLIST pidlRoot;   // unused: the whole namespace is shown
    LPSTR pszDisplayName;     // out: the chosen item's name, MAX_PATH bytes
    LPCSTR lpszTitle;         // text shown above the tree
    UINT ulFlags;             // BIF_ bits
    BFFCALLBACK lpfn;         // called with BFFM_INITIALIZED and BFFM_SELCHANGED (may be null)
    LPARAM lParam;            // handed to the callback
    int iImage;               // out: unused, 0
};
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

// Callback messages, and the messages the callback sends to the browser window.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;  // lParam the selected item
constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;  // wParam TRUE: lParam a path, else an item

// The chosen item (the caller frees it with ILFree), or null when cancelled.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* browse);
// The item's file-system path into MAX_PATH bytes; FALSE for an item without one.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path);
void ILFree(LPITEMIDLIST item);
