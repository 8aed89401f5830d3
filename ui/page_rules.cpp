/*
 * Helpers shared by the plug-in's property pages, built on Win32 dialog messages: refusing a field
 * with a warning box and the focus returned to it, reading a whole number checked against a range,
 * showing fixed-size text fields with a typing limit, filling and reading drop-down lists, reading
 * list box items, treating check boxes as 0 or 1, and answering the sheet's notifications.
 */
#include "page_rules.h"

#include <algorithm>
#include <vector>

void RefuseField(HWND dialog, int id, const std::string& message) {
    MessageBoxA(dialog, message.c_str(), WARNING_CAPTION, MB_OK | MB_ICONEXCLAMATION);
    // The face selects an edit's text as it takes the focus.
    SetFocus(GetDlgItem(dialog, id));
}

// The text is read as a long long, so a number too big for an int, such as 99999999999, fails the
// range test and is refused instead of wrapping.
std::optional<int> TakeWholeNumber(HWND dialog, int id, const char* name, NumberRange range) {
    std::optional<long long> value = DialogItemWholeNumber(dialog, id);
    if (value && *value >= range.low && *value <= range.high)
        return int(*value);
    std::string message = std::string(name) + " takes a whole number from " + std::to_string(range.low) + " to " +
                          std::to_string(range.high);
    // The typed text is read back only to quote it in the message. With Scale's range of 50 to 200
    // and "20" typed, the message is: Scale takes a whole number from 50 to 200, not "20".
    std::string typed = DialogItemText(dialog, id, 64);
    message += typed.empty() ? "; it is empty." : ", not \"" + typed + "\".";
    RefuseField(dialog, id, message);
    return std::nullopt;
}

void ShowPageText(HWND page, int id, std::span<const char> field) {
    if (field.empty()) return;
    // The text stops at the first NUL, or takes the whole span when there is none.
    std::string text(field.begin(), std::find(field.begin(), field.end(), '\0'));
    // One character is kept for the terminator. The early return above keeps size() - 1 from
    // underflowing.
    SendDlgItemMessageA(page, id, EM_LIMITTEXT, field.size() - 1, 0);
    SetDlgItemTextA(page, id, text.c_str());
}

void FillPageList(HWND page, int id, std::initializer_list<const char*> items, int selection) {
    SendDlgItemMessageA(page, id, CB_RESETCONTENT, 0, 0);
    AddComboItems(page, id, items);
    bool known = selection >= 0 && std::size_t(selection) < items.size();
    // WPARAM(-1) clears the selection, so an out-of-range stored value shows nothing selected.
    SendDlgItemMessageA(page, id, CB_SETCURSEL, known ? WPARAM(selection) : WPARAM(-1), 0);
}

void ReadPageSelection(HWND page, int id, int& value) {
    if (int selection = ComboSelection(page, id); selection >= 0) value = selection;
}

std::string ListBoxItemText(HWND page, int id, int index) {
    LRESULT length = SendDlgItemMessageA(page, id, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length == LB_ERR || length < 0) return {};
    // The +1 makes room for the terminator, which LB_GETTEXTLEN does not count.
    std::vector<char> text(std::size_t(length) + 1, '\0');
    if (SendDlgItemMessageA(page, id, LB_GETTEXT, WPARAM(index), LPARAM(text.data())) == LB_ERR) return {};
    return text.data();
}

int PageCheck(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0; }

void ShowPageCheck(HWND page, int id, int value) { CheckDlgButton(page, id, value ? BST_CHECKED : BST_UNCHECKED); }

void PageChanged(HWND page) { PropSheet_Changed(GetParent(page), page); }

INT_PTR AnswerNotification(HWND page, LONG_PTR result) {
    // A dialog procedure returns a notification's result through DWLP_MSGRESULT. Returning TRUE
    // makes the dialog manager use it.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

UINT NotificationCode(LPARAM lparam) {
    auto* header = reinterpret_cast<const NMHDR*>(lparam);
    // A null lparam gives code 0, which matches no PSN_ case.
    return header ? header->code : 0;
}
