// The "Links" page: whether web addresses in the printed text become links, and how the links are
// marked, with a live example of the marking.
#include <algorithm>

#include "option_pages.h"
#include "page_rules.h"
#include "platform/dialogs/win_gdi.h"
#include "settings_store.h"
#include "watermark_preview.h"
#include "ui_module.h"

namespace {

// The page's working state: the colour chosen and not yet applied, and where the swatch and the
// example links are (page coordinates).
struct LinksPageState {
    // The picked colour is held here until apply copies it into the settings; a sheet closed
    // without applying leaves the stored colour as it was.
    COLORREF color = 0;
    RECT swatch{};
    RECT homepage{};
    RECT mail{};
};
// There is one instance per process, so every Links page opened in the process shares this state.
LinksPageState g_links;

// The controls that follow the "convert links" box.
constexpr int kDependentControls[] = {IDC_LINKS_BORDER_LABEL, IDC_LINKS_BORDER,      IDC_LINKS_COLOR_LABEL,
                                      IDC_LINKS_COLOR,        IDC_LINKS_STYLE_LABEL, IDC_LINKS_LINE_STYLE,
                                      IDC_LINKS_WIDTH_LABEL,  IDC_LINKS_LINE_WIDTH};

// Shifts a control's screen rectangle into the page's frame: a control at screen (300,200) on a
// page whose window starts at (250,150) comes back as (50,50).
RECT control_rect(HWND page, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(page, id), &r);
    ToDialogWindowCoords(page, r);
    return r;
}

// Points on the edges miss: with left 40, x = 40 is outside and x = 41 is inside.
bool strictly_inside(const RECT& r, int x, int y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }

void enable_dependents(HWND page, bool on) {
    for (int id : kDependentControls)
        EnableWindow(GetDlgItem(page, id), on);
}

void repaint(HWND page) { InvalidateRect(page, nullptr, TRUE); }

// The selected item of list `id`; the first when none is.
int selection(HWND page, int id) { return std::max(ComboSelection(page, id), 0); }

// The swatch and the borders are drawn only while automatic links are checked; the fill is given
// the swatch shrunk by 2 on the left and top and by 3 on the right and bottom.
void paint(HWND page) {
    PAINTSTRUCT ps{};
    BeginPaint(page, &ps);
    if (PageCheck(page, IDC_LINKS_AUTO)) {
        const RECT& s = g_links.swatch;
        FillColorRect(page, s.left + 2, s.top + 2, s.right - 3, s.bottom - 3, g_links.color);
        int border = selection(page, IDC_LINKS_BORDER);
        if (border != 0) {
            int style = selection(page, IDC_LINKS_LINE_STYLE);
            // The width index plus one is the number of 1-pixel lines: "Thick", at index 2, draws
            // 3.
            int count = selection(page, IDC_LINKS_LINE_WIDTH) + 1;
            for (const RECT& r : {g_links.homepage, g_links.mail})
                DrawLinkBorder(page, border, r.left, r.top, r.right, r.bottom, g_links.color, style, count);
        }
    }
    EndPaint(page, &ps);
}

void init(HWND page) {
    const PrinterSettings& s = ProcessSettings();
    FillPageList(page, IDC_LINKS_BORDER, {"None", "Underline", "Rectangle"}, s.LinksBorder);
    FillPageList(page, IDC_LINKS_LINE_STYLE, {"Solid", "Dashed", "Dot"}, s.LinksLineStyle);
    FillPageList(page, IDC_LINKS_LINE_WIDTH, {"Thin", "Medium", "Thick"}, s.LinksLineWidth);
    ShowPageCheck(page, IDC_LINKS_AUTO, s.LinksAuto);
    g_links.swatch = control_rect(page, IDC_LINKS_COLOR);
    g_links.homepage = control_rect(page, IDC_LINKS_HOMEPAGE);
    g_links.mail = control_rect(page, IDC_LINKS_MAIL);
    enable_dependents(page, s.LinksAuto != 0);
    g_links.color = COLORREF(s.LinksColor);
}

// A cancelled dialog neither repaints the page nor reports a change.
void choose_color(HWND page) {
    if (!ChooseCustomColor(page, g_links.color)) return;
    repaint(page);
    PageChanged(page);
}

// The examples open whatever the check box says; the swatch reacts only while automatic links are
// on.
void click(HWND page, int x, int y) {
    if (strictly_inside(g_links.homepage, x, y))
        OpenHomepage();
    else if (strictly_inside(g_links.mail, x, y))
        OpenSupportMail();
    else if (strictly_inside(g_links.swatch, x, y) && PageCheck(page, IDC_LINKS_AUTO))
        choose_color(page);
}

void apply(HWND page) {
    PrinterSettings& s = ProcessSettings();
    s.LinksAuto = PageCheck(page, IDC_LINKS_AUTO);
    // Each read is given the stored value, so a list with no selection, as after an out-of-range
    // stored index, keeps that value.
    ReadPageSelection(page, IDC_LINKS_BORDER, s.LinksBorder);
    ReadPageSelection(page, IDC_LINKS_LINE_STYLE, s.LinksLineStyle);
    ReadPageSelection(page, IDC_LINKS_LINE_WIDTH, s.LinksLineWidth);
    s.LinksColor = int(g_links.color);
    SaveSettings(s);
}

INT_PTR command(HWND page, WPARAM wparam, LPARAM lparam) {
    MarkPageChanged(page, wparam, lparam);
    switch (LOWORD(wparam)) {
    case IDC_LINKS_BORDER:
    case IDC_LINKS_LINE_STYLE:
    case IDC_LINKS_LINE_WIDTH:
        // Other list notifications, such as the dropdown opening, are left to default handling.
        if (HIWORD(wparam) != CBN_SELCHANGE) return FALSE;
        repaint(page);
        return TRUE;
    // Any notification from the box re-reads its state, so the dependent controls and the example
    // follow it.
    case IDC_LINKS_AUTO:
        enable_dependents(page, PageCheck(page, IDC_LINKS_AUTO) != 0);
        repaint(page);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void ToDialogWindowCoords(HWND window, RECT& rect) {
    RECT w{};
    GetWindowRect(window, &w);
    rect.left -= w.left;
    rect.right -= w.left;
    rect.top -= w.top;
    rect.bottom -= w.top;
}

// Mode 1 draws count lines under the text, from left up to right. Mode 2 draws count nested frames
// whose lines reach count pixels past each end. Other modes draw nothing. For mode 2, count 3 and
// box (10,20)-(60,30), the rows are 19, 18, 17 and 31, 32, 33, running from x 7 to 63, and the
// columns are 9, 8, 7 and 61, 62, 63.
void DrawLinkBorder(HWND window, int mode, int left, int top, int right, int bottom, COLORREF color, int pen_style,
                    int count) {
    if (mode != 1 && mode != 2) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    // The style index is used directly as the GDI pen style, so Solid, Dashed and Dot line up with
    // PS_SOLID, PS_DASH and PS_DOT.
    HPEN pen = CreatePen(pen_style, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    auto line = [dc](int x0, int y0, int x1, int y1) {
        MoveToEx(dc, x0, y0, nullptr);
        LineTo(dc, x1, y1);
    };
    for (int i = 0; i < count; ++i) {
        if (mode == 1) {
            line(left, bottom + 1 + i, right, bottom + 1 + i);
            continue;
        }
        line(left - count, top - 1 - i, right + count, top - 1 - i);
        line(left - count, bottom + 1 + i, right + count, bottom + 1 + i);
        line(left - 1 - i, top - count, left - 1 - i, bottom + count);
        line(right + 1 + i, top - count, right + 1 + i, bottom + count);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(window, dc);
}

INT_PTR LinksPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: init(page); return TRUE;
    case WM_PAINT: paint(page); return TRUE;
    case WM_COMMAND: return command(page, wparam, lparam);
    // Returns TRUE either way; away from the examples the cursor is left as it is.
    case WM_MOUSEMOVE: {
        int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (strictly_inside(g_links.homepage, x, y) || strictly_inside(g_links.mail, x, y))
            SetCursor(LoadCursorA(ModuleInstance, MAKEINTRESOURCEA(IDC_LINK_CURSOR)));
        return TRUE;
    }
    case WM_LBUTTONDOWN: click(page, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return TRUE;
    case WM_NOTIFY:
        if (NotificationCode(lparam) == PSN_APPLY) {
            apply(page);
            return AnswerNotification(page, PSNRET_NOERROR);
        }
        return FALSE;
    // These are answered as handled, so no help or context menu is shown.
    case WM_HELP:
    case WM_CONTEXTMENU: return TRUE;
    }
    return FALSE;
}
