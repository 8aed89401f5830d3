// The "Font" page: the installed TrueType families in one list, the fonts to embed in the other,
// and buttons that move names between them.
#include <algorithm>
#include <cstring>

#include "option_pages.h"
#include "page_rules.h"
#include "settings_store.h"

namespace {

// The names of the settings' list of fonts to embed that FontEmbed counts.
std::span<const FontFaceName> embedded_fonts(const PrinterSettings& s) {
    // A negative FontEmbed counts as 0, and one larger than the list is cut down to the list's
    // size; for example, FontEmbed 5 with 3 names gives 3.
    std::size_t n = std::min<std::size_t>(std::size_t(std::max(s.FontEmbed, 0)), s.FontEmbedList.size());
    return {s.FontEmbedList.data(), n};
}

void add_name(HWND page, int list, const std::string& name) {
    // Empty names are never added to either list.
    if (!name.empty()) SendDlgItemMessageA(page, list, LB_ADDSTRING, 0, LPARAM(name.c_str()));
}

// ">>" and "<<": the selected item of `from` goes to `to`; `from` selects the item that took its
// place, or the one before when it was the last.
void move_selected(HWND page, int from, int to) {
    LRESULT selected = SendDlgItemMessageA(page, from, LB_GETCURSEL, 0, 0);
    // With nothing selected the button does nothing and the page is not marked changed.
    if (selected == LB_ERR || selected < 0) return;
    std::string name = ListBoxItemText(page, from, int(selected));
    SendDlgItemMessageA(page, from, LB_DELETESTRING, WPARAM(selected), 0);
    add_name(page, to, name);
    LRESULT left = SendDlgItemMessageA(page, from, LB_GETCOUNT, 0, 0);
    // The index that was removed now holds the next item. When the last item was removed, the one
    // before it is selected instead: with 5 items and index 4 selected, 4 items remain and index 3
    // is selected. An emptied list keeps no selection.
    if (left > 0) SendDlgItemMessageA(page, from, LB_SETCURSEL, WPARAM(std::min(selected, left - 1)), 0);
    PageChanged(page);
}

// "Embed all >>>" and "<<< Embed none": every item of `from`, last first, goes to `to`.
void move_all(HWND page, int from, int to) {
    // Items are read from the last to the first, and then the whole source list is emptied in one
    // call.
    for (LRESULT i = SendDlgItemMessageA(page, from, LB_GETCOUNT, 0, 0) - 1; i >= 0; --i)
        add_name(page, to, ListBoxItemText(page, from, int(i)));
    SendDlgItemMessageA(page, from, LB_RESETCONTENT, 0, 0);
    PageChanged(page);
}

void init(HWND page) {
    HDC screen = GetDC(nullptr);
    // Each TrueType family reaches AddFontFamilyProc with the page as its data. Families that are
    // already embedded are skipped, so each name appears in only one of the two lists.
    EnumFontFamiliesA(screen, nullptr, AddFontFamilyProc, LPARAM(page));
    ReleaseDC(nullptr, screen);
    for (const FontFaceName& name : embedded_fonts(ProcessSettings()))
        add_name(page, IDC_FONT_EMBEDDED, std::string(name.data(), strnlen(name.data(), name.size())));
}

void apply(HWND page) {
    // The in-memory list is rebuilt from the right-hand list. Items beyond MAX_EMBEDDED_FONTS are
    // dropped.
    FreeEmbedFontList();
    PrinterSettings& s = ProcessSettings();
    LRESULT count = SendDlgItemMessageA(page, IDC_FONT_EMBEDDED, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count && i < MAX_EMBEDDED_FONTS; ++i) {
        std::string name = ListBoxItemText(page, IDC_FONT_EMBEDDED, int(i));
        FontFaceName face{};
        // `face` starts zeroed and at most size - 1 characters are copied, so a longer name is cut
        // off and always stays terminated.
        std::memcpy(face.data(), name.data(), std::min(name.size(), face.size() - 1));
        s.FontEmbedList.push_back(face);
    }
    // FontEmbed always matches the number of names stored.
    s.FontEmbed = int(s.FontEmbedList.size());
    SaveSettings(s);
}

}  // namespace

int AddFontFamilyProc(const LOGFONTA* font, const TEXTMETRICA*, DWORD font_type, LPARAM data) {
    auto page = reinterpret_cast<HWND>(data);
    // Returning 1 keeps the enumeration going, so fonts that are not TrueType, are empty, are
    // already listed or are already embedded are skipped without stopping it.
    if (!font || !(font_type & TRUETYPE_FONTTYPE)) return 1;
    std::string name(font->lfFaceName, strnlen(font->lfFaceName, sizeof font->lfFaceName));
    if (name.empty()) return 1;
    if (SendDlgItemMessageA(page, IDC_FONT_INSTALLED, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(name.c_str())) != LB_ERR)
        return 1;
    for (const FontFaceName& embedded : embedded_fonts(ProcessSettings()))
        if (std::strncmp(embedded.data(), name.c_str(), embedded.size()) == 0) return 1;
    add_name(page, IDC_FONT_INSTALLED, name);
    return 1;
}

void FreeEmbedFontList() {
    PrinterSettings& s = ProcessSettings();
    s.FontEmbedList.clear();
    s.FontEmbed = 0;
}

INT_PTR FontPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: init(page); return TRUE;
    case WM_COMMAND:
        // Only button clicks are handled; other notifications from the lists are left to the
        // default handling.
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wparam)) {
        case IDC_FONT_ADD: move_selected(page, IDC_FONT_INSTALLED, IDC_FONT_EMBEDDED); return TRUE;
        case IDC_FONT_REMOVE: move_selected(page, IDC_FONT_EMBEDDED, IDC_FONT_INSTALLED); return TRUE;
        case IDC_FONT_ALL: move_all(page, IDC_FONT_INSTALLED, IDC_FONT_EMBEDDED); return TRUE;
        case IDC_FONT_NONE: move_all(page, IDC_FONT_EMBEDDED, IDC_FONT_INSTALLED); return TRUE;
        }
        return FALSE;
    case WM_NOTIFY:
        switch (NotificationCode(lparam)) {
        case PSN_APPLY: apply(page); return AnswerNotification(page, PSNRET_NOERROR);
        // Cancel empties only the in-memory list; the stored settings stay as they were.
        case PSN_RESET: FreeEmbedFontList(); return TRUE;
        }
        return FALSE;
    case WM_HELP:
    // Help requests are answered as handled and do nothing.
    case WM_CONTEXTMENU: return TRUE;
    }
    return FALSE;
}
