// What a user does to the dialog model, with the messages Windows would send for it: a face
// (GTK or the headless test driver) calls these. Each returns false, changing nothing, when the
// user could not do it (window gone, hidden or disabled, item out of range, read-only edit).
#pragma once

#include <string>
#include <vector>

#include "win_commdlg.h"

namespace quillon::ui::input {

// Clicks a button, check box, radio button or notifying static: focus moves to it, auto check
// boxes toggle, auto radio buttons check themselves and clear their group, and the parent gets
// WM_COMMAND BN_CLICKED (STN_CLICKED).
bool click(HWND control);

// Replaces an edit's text as typed (focus moves to it): characters past EM_LIMITTEXT and, in an
// ES_NUMBER edit, characters that are not digits are refused; EN_UPDATE and EN_CHANGE follow.
// For a drop-down combo the text goes to its edit (CBN_EDITCHANGE).
bool type(HWND control, const std::string& text);

// Selects item `index` of a combo or list box (focus moves to it); CBN_SELCHANGE, or
// LBN_SELCHANGE when the list box has LBS_NOTIFY.
bool select(HWND control, int index);

// Drags a trackbar's thumb through `positions` and lets go: WM_HSCROLL (WM_VSCROLL) with
// TB_THUMBTRACK for each, then TB_THUMBPOSITION, TB_ENDTRACK and NM_RELEASEDCAPTURE.
bool drag_trackbar(HWND trackbar, const std::vector<int>& positions);
// The same drag in its two halves, for a face that sees the thumb move live: the thumb held at
// `position` (WM_HSCROLL or WM_VSCROLL with TB_THUMBTRACK), then let go (TB_THUMBPOSITION,
// TB_ENDTRACK and NM_RELEASEDCAPTURE).
bool track_trackbar(HWND trackbar, int position);
bool release_trackbar(HWND trackbar);

// Clicks an up-down arrow `steps` times (negative: the down arrow): UDN_DELTAPOS (the parent
// may refuse), the new position (and the buddy's text), WM_VSCROLL (WM_HSCROLL) with
// SB_THUMBPOSITION then SB_ENDSCROLL.
bool spin(HWND updown, int steps);

// Moves keyboard focus to `control` (EN_KILLFOCUS / EN_SETFOCUS and the like follow).
bool focus(HWND control);

// The mouse at (x, y) of `window`'s client area: WM_SETCURSOR and WM_MOUSEMOVE to the window
// under it (static controls and group boxes pass the mouse to their dialog).
bool mouse_move(HWND window, int x, int y);
// A left click there: a button or notifying static is clicked; elsewhere the dialog gets
// WM_LBUTTONDOWN and WM_LBUTTONUP at the point.
bool mouse_click(HWND window, int x, int y);

// Enter (the default push button, or IDOK) and Escape (IDCANCEL) in a dialog.
bool press_enter(HWND dialog);
bool press_escape(HWND dialog);

// The close box of a top-level window: WM_SYSCOMMAND SC_CLOSE (then WM_CLOSE by default).
bool close(HWND window);

// Files dropped at (x, y) on a window that accepts them (DragAcceptFiles): WM_DROPFILES.
bool drop_files(HWND window, const std::vector<std::string>& paths, int x = 0, int y = 0);

// Property sheets: the tab of page `index` (PSN_KILLACTIVE to the page left, which may refuse,
// then PSN_SETACTIVE to the new one); the OK, Apply and Cancel buttons.
bool select_page(HWND sheet, int index);
bool press_sheet_button(HWND sheet, int button_id);  // IDOK, ID_APPLY_NOW, IDCANCEL

// Folder browser: the user selects `path` (BFFM_SELCHANGED follows); an item without a
// file-system path when `path` is empty and `virtual_item` is set.
bool browser_select(HWND browser, const std::string& path, bool virtual_item = false);
// Ends the browser: OK with the current selection, or cancel.
bool browser_end(HWND browser, bool ok);

}  // namespace quillon::ui::input

namespace quillon::ui {

// The state of a property sheet, for faces and drivers.
struct sheet_page_view {
    HWND window;        // the page, null until it is first shown
    std::string title;  // the tab text
};
std::vector<sheet_page_view> sheet_pages(HWND sheet);
int sheet_current_page(HWND sheet);  // -1 when none
bool sheet_apply_enabled(HWND sheet);

// The state of a folder browser while it runs.
struct browser_view {
    std::string title;
    UINT flags;
    std::string selection;  // the selected path
    std::string status;     // BFFM_SETSTATUSTEXTA
    bool ok_enabled;
};
bool browser_state_of(HWND browser, browser_view& view);

}  // namespace quillon::ui
