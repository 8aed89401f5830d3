// The property-sheet host: pages made when first shown, PSN_SETACTIVE / PSN_KILLACTIVE on
// page changes, PSN_APPLY to every made page on OK and Apply, PSN_RESET on Cancel, Apply
// available only after PSM_CHANGED.
#include <algorithm>

#include "dialog_input.h"
#include "model_internal.h"

// The object behind each HPROPSHEETPAGE: a copy of the caller's page record, so the caller's own
// record need not outlive CreatePropertySheetPageA.
struct model_sheet_page_tag {
    PROPSHEETPAGEA page;
};

namespace quillon::ui::detail {

namespace {

// Handles made by CreatePropertySheetPageA and not yet destroyed. DestroyPropertySheetPage and
// PropertySheetA look a handle up here before using it, so a stale or foreign pointer is refused
// rather than dereferenced.
std::set<model_sheet_page_tag*>& live_pages() {
    static std::set<model_sheet_page_tag*> s;
    return s;
}

// Only the V1 size and the full structure size are accepted. Null or any other dwSize makes
// CreatePropertySheetPageA return null and PropertySheetA return -1.
bool valid_page_record(const PROPSHEETPAGEA* p) {
    return p && (p->dwSize == PROPSHEETPAGEA_V1_SIZE || p->dwSize == sizeof(PROPSHEETPAGEA));
}

}  // namespace

// One page of a running sheet. `record` is the sheet's own copy, so the LPARAM given to
// WM_INITDIALOG stays valid for as long as the sheet.
struct sheet_page {
    PROPSHEETPAGEA record;  // the copy WM_INITDIALOG points to
    std::string title;
    HWND window = nullptr;  // made when first shown
    bool changed = false;   // PSM_CHANGED since the last apply
    bool failed = false;    // could not be made
};

// Shared between PropertySheetA and the sheet's window_state. `current` is -1 until a page is
// first activated. `page_origin` is where each page's top-left corner goes in the sheet's client
// pixels.
struct sheet_state {
    std::vector<std::unique_ptr<sheet_page>> pages;
    int current = -1;
    bool apply_button = true;
    bool applied = false;  // a page applied (OK or Apply)
    POINT page_origin{7, 28};
};

namespace {

// Null for unknown handles and for windows of any other class, so each helper that starts here
// refuses non-sheets.
sheet_state* sheet_of(HWND sheet) {
    window_state* w = find(sheet);
    return w && w->type == window_class::property_sheet ? w->sheet.get() : nullptr;
}

// Sends a page notification; the page's answer (DWLP_MSGRESULT when it handled it).
LRESULT page_notify(HWND sheet, HWND page, UINT code, LPARAM lparam = 0) {
    // The header names the sheet as sender with idFrom 0. `lparam` rides in PSHNOTIFY, e.g. TRUE
    // for the PSN_APPLY sent by OK.
    PSHNOTIFY n{{sheet, 0, code}, lparam};
    return notify_to(page, &n.hdr);
}

// Makes the page's dialog once. A made page returns true at once, and a page that failed once
// keeps failing for this sheet. A PSPCB_CREATE callback answering 0 vetoes the page before its
// template is looked up. The dialog is a non-modal child of the sheet, with no owner, and gets the
// record copy as its WM_INITDIALOG parameter.
bool make_page(HWND sheet, sheet_state& s, int index) {
    sheet_page& p = *s.pages[size_t(index)];
    if (p.window)
        return true;
    if (p.failed)
        return false;
    if ((p.record.dwFlags & PSP_USECALLBACK) && p.record.pfnCallback &&
        p.record.pfnCallback(nullptr, PSPCB_CREATE, &p.record) == 0) {
        p.failed = true;
        return false;
    }
    const dialog_template* t = find_dialog_template(p.record.hInstance, p.record.pszTemplate);
    HWND page = t ? create_dialog(p.record.hInstance, *t, sheet, nullptr, p.record.pfnDlgProc,
                                  LPARAM(&p.record), true, false)
                  : nullptr;
    if (!page) {
        p.failed = true;
        return false;
    }
    window_state* pw = find(page);
    // The dialog's right and bottom serve as its width and height when it is moved to page_origin:
    // a 300x180 page becomes {7, 28, 307, 208}.
    pw->rect = RECT{s.page_origin.x, s.page_origin.y, s.page_origin.x + pw->rect.right,
                    s.page_origin.y + pw->rect.bottom};
    // A template with WS_VISIBLE would leave the page showing. It stays hidden until activate
    // shows it.
    if (pw->visible)
        ShowWindow(page, SW_HIDE);
    p.window = page;
    return true;
}

// Shows page `index`: makes it, hides the current one, PSN_SETACTIVE. False (nothing changed)
// when the page cannot be made or refuses.
bool activate(HWND sheet, sheet_state& s, int index) {
    // On refusal, activate undoes everything: the new page is hidden, `current` and the old page's
    // visibility are restored, and the face is told again.
    if (!make_page(sheet, s, index))
        return false;
    int old = s.current;
    HWND page = s.pages[size_t(index)]->window;
    if (old >= 0 && old != index)
        ShowWindow(s.pages[size_t(old)]->window, SW_HIDE);
    ShowWindow(page, SW_SHOW);
    s.current = index;
    // The face is told, and `current` set, before PSN_SETACTIVE, so the page is already current
    // while it handles the notification.
    notify(sheet, change::selection);
    if (page_notify(sheet, page, PSN_SETACTIVE) == -1) {
        ShowWindow(page, SW_HIDE);
        s.current = old;
        if (old >= 0)
            ShowWindow(s.pages[size_t(old)]->window, SW_SHOW);
        notify(sheet, change::selection);
        return false;
    }
    return true;
}

// With no current page there is nothing to leave. A non-zero answer (the page's DWLP_MSGRESULT)
// keeps the sheet on its page.
bool kill_active(HWND sheet, sheet_state& s) {
    if (s.current < 0)
        return true;
    return page_notify(sheet, s.pages[size_t(s.current)]->window, PSN_KILLACTIVE) == 0;
}

void set_apply_enabled(HWND sheet, sheet_state& s) {
    // Apply is enabled exactly while some page has an unapplied PSM_CHANGED. Without an Apply
    // button (PSH_NOAPPLYNOW), GetDlgItem finds nothing and this does nothing.
    bool any = std::any_of(s.pages.begin(), s.pages.end(), [](const auto& p) { return p->changed; });
    if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW))
        EnableWindow(apply, any);
}

// PSN_APPLY to every made page in order; false when a page holds the sheet open.
bool apply_all(HWND sheet, sheet_state& s, bool ok) {
    // Pages never made are skipped. On a refusal, the pages before it have already had PSN_APPLY,
    // but no `changed` flag is cleared, so Apply stays enabled. PSNRET_INVALID also moves the
    // sheet to the refusing page. PSNRET_INVALID_NOCHANGEPAGE stays where the sheet is.
    for (size_t i = 0; i < s.pages.size(); ++i) {
        HWND page = s.pages[i]->window;
        if (!page)
            continue;
        LRESULT r = page_notify(sheet, page, PSN_APPLY, ok ? TRUE : FALSE);
        if (r == PSNRET_INVALID_NOCHANGEPAGE)
            return false;
        if (r == PSNRET_INVALID) {
            if (int(i) != s.current)
                activate(sheet, s, int(i));
            return false;
        }
    }
    // `applied` remains set even if the sheet is later cancelled, which makes Cancel end the sheet
    // with 1.
    s.applied = true;
    for (auto& p : s.pages)
        p->changed = false;
    set_apply_enabled(sheet, s);
    return true;
}

// PropertySheetA reads `ended` and `end_result` once run_modal returns.
void end_sheet(HWND sheet, INT_PTR result) {
    window_state* w = find(sheet);
    w->ended = true;
    w->end_result = result;
}

// Each button does nothing after the sheet has ended. OK leaves the current page, applies with
// TRUE, and ends with 1. Apply needs its button enabled; it applies with FALSE and then re-sends
// PSN_SETACTIVE, since the current page already received PSN_KILLACTIVE. Cancel cannot be refused.
// Unknown ids return false.
bool press(HWND sheet, int button) {
    sheet_state* s = sheet_of(sheet);
    window_state* w = find(sheet);
    if (!s || w->ended)
        return false;
    switch (button) {
    case IDOK:
        if (!kill_active(sheet, *s) || !apply_all(sheet, *s, true))
            return false;
        end_sheet(sheet, 1);
        return true;
    case ID_APPLY_NOW: {
        if (!IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW)))
            return false;
        if (!kill_active(sheet, *s) || !apply_all(sheet, *s, false))
            return false;
        if (s->current >= 0)
            page_notify(sheet, s->pages[size_t(s->current)]->window, PSN_SETACTIVE);
        return true;
    }
    case IDCANCEL:
        for (auto& p : s->pages)
            if (p->window)
                page_notify(sheet, p->window, PSN_RESET, FALSE);
        // The sheet is looked up again after the PSN_RESET handlers have run, so a sheet that went
        // away during them is not touched.
        if ((s = sheet_of(sheet)))
            end_sheet(sheet, s->applied ? 1 : 0);
        return true;
    }
    return false;
}

// An out-of-range index fails. The current index succeeds with no notifications. The current page
// must agree to be left first.
bool select(HWND sheet, int index) {
    sheet_state* s = sheet_of(sheet);
    if (!s || index < 0 || size_t(index) >= s->pages.size())
        return false;
    if (index == s->current)
        return true;
    if (!kill_active(sheet, *s))
        return false;
    if (activate(sheet, *s, index))
        return true;
    // The new page could not be shown: the old one is active again.
    if (s->current >= 0)
        page_notify(sheet, s->pages[size_t(s->current)]->window, PSN_SETACTIVE);
    return false;
}

}  // namespace

// PSM_CHANGED/PSM_UNCHANGED match wparam against made pages only: an unknown handle changes no
// flag, but Apply's state is still recomputed. PSM_SETCURSEL uses wparam as the index. BN_CLICKED
// from the sheet's own buttons, and WM_CLOSE as Cancel, go through press.
LRESULT sheet_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND sheet = w->handle;
    sheet_state& s = *w->sheet;
    switch (message) {
    case PSM_CHANGED:
    case PSM_UNCHANGED:
        for (auto& p : s.pages)
            if (p->window == reinterpret_cast<HWND>(wparam))
                p->changed = message == PSM_CHANGED;
        set_apply_enabled(sheet, s);
        return TRUE;
    case PSM_SETCURSEL:
        return select(sheet, int(LRESULT(wparam)));
    case PSM_PRESSBUTTON:
        switch (wparam) {
        case PSBTN_OK: return press(sheet, IDOK);
        case PSBTN_APPLYNOW: return press(sheet, ID_APPLY_NOW);
        case PSBTN_CANCEL: return press(sheet, IDCANCEL);
        }
        return FALSE;
    case PSM_GETCURRENTPAGEHWND:
        return s.current >= 0 ? LRESULT(s.pages[size_t(s.current)]->window) : 0;
    case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED)
            return press(sheet, LOWORD(wparam));
        return 0;
    case WM_CLOSE:
        return press(sheet, IDCANCEL);
    }
    return default_window_message(w, message, wparam, lparam);
}

}  // namespace quillon::ui::detail

using namespace quillon::ui;
using namespace quillon::ui::detail;

// The copy stays in live_pages until DestroyPropertySheetPage, or until a PropertySheetA call that
// takes the handle.
HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page) {
    if (!valid_page_record(page))
        return nullptr;
    auto* p = new model_sheet_page_tag{*page};
    live_pages().insert(p);
    return p;
}

// An unknown or already destroyed handle returns FALSE and deletes nothing, so a second destroy is
// just FALSE.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!live_pages().erase(page))
        return FALSE;
    delete page;
    return TRUE;
}

// Returns -1 for a bad header, zero pages, a missing page array, or any invalid record or unknown
// handle. Such a failure comes before the handles are taken, so they stay with the caller.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* header) {
    if (!header || header->dwSize != sizeof(PROPSHEETHEADERA) || header->nPages == 0)
        return -1;
    bool records = (header->dwFlags & PSH_PROPSHEETPAGE) != 0;
    if (records ? !header->ppsp : !header->phpage)
        return -1;
    auto s = std::make_shared<sheet_state>();
    for (UINT i = 0; i < header->nPages; ++i) {
        const PROPSHEETPAGEA* r = records ? &header->ppsp[i] : nullptr;
        if (!records) {
            HPROPSHEETPAGE h = header->phpage[i];
            r = live_pages().count(h) ? &h->page : nullptr;
        }
        if (!valid_page_record(r))
            return -1;
        auto page = std::make_unique<sheet_page>();
        page->record = *r;
        // The title comes from PSP_USETITLE text, otherwise from the template's caption, otherwise
        // it stays empty.
        if ((r->dwFlags & PSP_USETITLE) && r->pszTitle)
            page->title = read_text(r->pszTitle);
        else if (const dialog_template* t = find_dialog_template(r->hInstance, r->pszTemplate))
            page->title = t->caption;
        s->pages.push_back(std::move(page));
    }
    // The sheet takes the pages made by CreatePropertySheetPageA.
    if (!records)
        for (UINT i = 0; i < header->nPages; ++i)
            DestroyPropertySheetPage(header->phpage[i]);
    s->apply_button = !(header->dwFlags & PSH_NOAPPLYNOW);

    // The frame: big enough for the largest page, with its buttons below.
    LONG page_w = 0, page_h = 0;
    // The frame fits the largest page: width = page_w + 14, height = page_w's partner page_h + 28
    // + 44. A 300x200 page gives 314x272, centred on the screen.
    for (auto& p : s->pages)
        if (const dialog_template* t = find_dialog_template(p->record.hInstance, p->record.pszTemplate)) {
            RECT r = template_rect_to_pixels(*t, 0, 0, t->cx, t->cy);
            page_w = std::max(page_w, r.right);
            page_h = std::max(page_h, r.bottom);
        }
    window_state* w = new_window(window_class::property_sheet, nullptr, header->hwndParent);
    HWND sheet = w->handle;
    w->text = read_text(header->pszCaption);
    w->sheet = s;
    LONG width = page_w + 2 * s->page_origin.x, height = page_h + s->page_origin.y + 44;
    LONG x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    w->rect = RECT{x, y, x + width, y + height};
    struct button { int id; const char* text; };
    std::vector<button> buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    if (s->apply_button)
        buttons.push_back({ID_APPLY_NOW, "&Apply"});
    // Buttons are 75 wide on an 81-pixel step, right-aligned. With three buttons and width 314, bx
    // starts at 64, giving OK 64-139, Cancel 145-220 and Apply 226-301, each spanning height-30 to
    // height-7.
    LONG bx = width - 7 - LONG(buttons.size()) * 81;
    for (const auto& b : buttons) {
        window_state* c = new_window(window_class::control, sheet, nullptr);
        c->kind = b.id == IDOK ? control_kind::default_push_button : control_kind::push_button;
        c->id = b.id;
        c->text = b.text;
        c->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        c->rect = RECT{bx, height - 30, bx + 75, height - 7};
        c->visible = true;
        // Apply starts disabled and is enabled only by a PSM_CHANGED.
        c->enabled = b.id != ID_APPLY_NOW;
        bx += 81;
    }
    notify(sheet, change::created);

    // An nStartPage out of range falls back to the first page.
    int start = header->nStartPage < header->nPages ? int(header->nStartPage) : 0;
    INT_PTR result = -1;
    // If the start page cannot be made or refuses PSN_SETACTIVE, the sheet never runs and the
    // result stays -1. It is still destroyed below.
    if (activate(sheet, *s, start)) {
        ShowWindow(sheet, SW_SHOW);
        run_modal(sheet, header->hwndParent, describe(sheet));
        // The result is taken only from an ended sheet. When run_modal got no answer, the result
        // stays -1.
        if (window_state* after = find(sheet); after && after->ended)
            result = after->end_result;
    }
    DestroyWindow(sheet);
    // PSPCB_RELEASE goes to every page that has a callback, whether it was made, failed or never
    // shown.
    for (auto& p : s->pages)
        if ((p->record.dwFlags & PSP_USECALLBACK) && p->record.pfnCallback)
            p->record.pfnCallback(nullptr, PSPCB_RELEASE, &p->record);
    return result;
}

namespace quillon::ui {

// Pages not yet made are listed with a null window.
std::vector<sheet_page_view> sheet_pages(HWND sheet) {
    std::vector<sheet_page_view> v;
    if (sheet_state* s = sheet_of(sheet))
        for (auto& p : s->pages)
            v.push_back({p->window, p->title});
    return v;
}

int sheet_current_page(HWND sheet) {
    sheet_state* s = sheet_of(sheet);
    return s ? s->current : -1;
}

bool sheet_apply_enabled(HWND sheet) {
    sheet_state* s = sheet_of(sheet);
    // False also for a sheet without an Apply button.
    return s && IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW));
}

namespace input {

// Input as a user would give it: a disabled sheet (e.g. one whose page runs a modal dialog) and an
// ended sheet take none.
bool select_page(HWND sheet, int index) {
    window_state* w = find(sheet);
    if (!w || !w->enabled || !w->sheet || w->ended)
        return false;
    return detail::select(sheet, index);
}

bool press_sheet_button(HWND sheet, int button_id) {
    window_state* w = find(sheet);
    // Ended sheets need no check here, because press itself refuses them.
    if (!w || !w->enabled || !w->sheet)
        return false;
    return press(sheet, button_id);
}

}  // namespace input

}  // namespace quillon::ui
