#include "control_values.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/dialogs/win_commctrl.h"

namespace {

// The text of item `index` of drop-down list `id`; nothing when there is no such item.
std::optional<std::string> combo_item_text(HWND dialog, int id, int index) {
    LRESULT length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length < 0)
        return std::nullopt;
    std::vector<char> text(size_t(length) + 1, '\0');
    if (SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, WPARAM(index), LPARAM(text.data())) < 0)
        return std::nullopt;
    return std::string(text.data());
}

// The position of the first character at or after `i` that is no blank.
size_t skip_blanks(const std::string& text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

// A sign and decimal digits from `i` on, as far as they go (`i` is left after them); digits
// beyond what a 32-bit number holds keep it at its extreme instead of overflowing.
long long read_number(const std::string& text, size_t& i) {
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 32);
    return negative ? -value : value;
}

}  // namespace

std::string DialogItemText(HWND dialog, int id, int max_chars) {
    std::vector<char> text(size_t(std::max(max_chars, 0)) + 1, '\0');
    GetDlgItemTextA(dialog, id, text.data(), int(text.size()));
    return text.data();
}

void CopyDialogItemText(HWND dialog, int id, std::span<char> field) {
    if (field.empty())
        return;
    field[0] = '\0';
    GetDlgItemTextA(dialog, id, field.data(), int(std::min<size_t>(field.size(), INT_MAX)));
    field.back() = '\0';
}

std::optional<long long> DialogItemWholeNumber(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    std::string text = DialogItemText(dialog, id, int(SendMessageA(item, WM_GETTEXTLENGTH, 0, 0)));
    size_t i = skip_blanks(text, 0), digits = i + (i < text.size() && (text[i] == '-' || text[i] == '+'));
    long long value = read_number(text, i);
    if (i == digits || skip_blanks(text, i) != text.size())
        return std::nullopt;
    return value;
}

void AddComboItems(HWND dialog, int id, std::initializer_list<const char*> items) {
    for (const char* item : items)
        SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, LPARAM(item));
}

int ComboSelection(HWND dialog, int id) {
    LRESULT selection = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    return selection < 0 ? -1 : int(selection);
}

std::optional<std::string> ComboSelectedText(HWND dialog, int id) {
    int selection = ComboSelection(dialog, id);
    if (selection < 0)
        return std::nullopt;
    return combo_item_text(dialog, id, selection);
}

int FindComboItemExact(HWND dialog, int id, const std::string& text) {
    LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
        if (combo_item_text(dialog, id, i) == text)
            return i;
    return -1;
}

void MarkPageChanged(HWND page, WPARAM wparam, LPARAM lparam) {
    const WORD code = HIWORD(wparam);
    const HWND control = reinterpret_cast<HWND>(lparam);
    bool by_user = code == BN_CLICKED || code == CBN_SELCHANGE || (code == EN_CHANGE && GetFocus() == control);
    if (control && by_user)
        PropSheet_Changed(GetParent(page), page);
}
