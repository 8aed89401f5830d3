// Stand-ins for the pages that another group of pages builds, so that the sheet can be made and
// shown before they land: a page procedure that handles nothing and an empty template of the
// page's size and caption. That group's own files replace them here (the Output and batch Output
// pages).
#include <algorithm>

#include "pages.h"
#include "platform/dialogs/dialog_template.h"

INT_PTR OutputPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR BatchOutputPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void AddPendingPageResources(quillon::ui::resource_table& table) {
    using quillon::ui::dialog_template;
    const dialog_template pending[] = {
        {IDD_OUTPUT, "Output", 322, 198, "Microsoft Sans Serif", 8, WS_CHILD, {}},
        {IDD_BATCH_OUTPUT, "Output", 322, 198, "Microsoft Sans Serif", 8, WS_CHILD, {}},
    };
    for (const dialog_template& t : pending) {
        bool held = std::any_of(table.dialogs.begin(), table.dialogs.end(),
                                [&t](const dialog_template& d) { return d.id == t.id; });
        if (!held) table.dialogs.push_back(t);
    }
}
