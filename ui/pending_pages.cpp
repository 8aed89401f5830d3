// Stand-ins for the pages that other groups of pages build, so that the sheet can be made and
// shown before they land: a page procedure that handles nothing and an empty template of the
// page's size and caption. Each group's own file replaces its stand-ins here (the Output and
// batch Output pages, the Page Setup page, the Watermark page with FillColorRect and
// CustomColorTable).
#include <algorithm>

#include "pages.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/win_gdi.h"

INT_PTR OutputPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR BatchOutputPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR PageSetupPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR WatermarkPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

COLORREF CustomColorTable[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

void FillColorRect(HWND window, int left, int top, int right, int bottom, COLORREF color) {
    HDC dc = GetDC(window);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    Rectangle(dc, left, top, right, bottom);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
    ReleaseDC(window, dc);
}

void AddPendingPageResources(quillon::ui::resource_table& table) {
    using quillon::ui::dialog_template;
    const dialog_template pending[] = {
        {IDD_PAGE_SETUP, "Page Setup", 322, 217, "Microsoft Sans Serif", 8, WS_CHILD, {}},
        {IDD_OUTPUT, "Output", 322, 198, "Microsoft Sans Serif", 8, WS_CHILD, {}},
        {IDD_BATCH_OUTPUT, "Output", 322, 198, "Microsoft Sans Serif", 8, WS_CHILD, {}},
        {IDD_WATERMARK, "Watermark", 322, 198, "Microsoft Sans Serif", 8, WS_CHILD, {}},
    };
    for (const dialog_template& t : pending) {
        bool held = std::any_of(table.dialogs.begin(), table.dialogs.end(),
                                [&t](const dialog_template& d) { return d.id == t.id; });
        if (!held) table.dialogs.push_back(t);
    }
}
