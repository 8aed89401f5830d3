// Reading and filling the controls of a page or dialog: bounded texts, numbers typed in edits,
// and the items and selection of drop-down lists.
#pragma once

#include <climits>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "platform/dialogs/win_user.h"

// The text of control `id`, at most `max_chars` characters.
std::string DialogItemText(HWND dialog, int id, int max_chars);

// The text of control `id` into a record's fixed-size field (at most its size - 1 characters,
// always terminated).
void CopyDialogItemText(HWND dialog, int id, std::span<char> field);

// The whole number control `id` shows (blanks, a sign, digits, blanks), however many digits it
// has: one beyond what 32 bits hold is kept just past them (never wrapped). Nothing when the text
// is empty or no whole number.
std::optional<long long> DialogItemWholeNumber(HWND dialog, int id);

// Adds `items` to drop-down list `id` in order.
void AddComboItems(HWND dialog, int id, std::initializer_list<const char*> items);

// The selected item's index, or -1 when nothing is selected.
int ComboSelection(HWND dialog, int id);

// The selected item's text; nothing when no item is selected.
std::optional<std::string> ComboSelectedText(HWND dialog, int id);

// The index of the first item whose text equals `text` exactly (case included), or -1.
int FindComboItemExact(HWND dialog, int id, const std::string& text);

// Makes the sheet's Apply button available when a WM_COMMAND to a page (`wparam`, `lparam`) is a
// change the user made: a click, a new list selection, or typing in the focused edit (texts
// the page sets itself do not count).
void MarkPageChanged(HWND page, WPARAM wparam, LPARAM lparam);
