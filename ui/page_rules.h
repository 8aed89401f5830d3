// What every property page of the plug-in does alike: bounded reads of control texts into the
// settings' fixed fields, selections taken only when there is one, and telling the sheet that a
// page changed.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

#include "platform/dialogs/win_commctrl.h"

// The text of control `id` into `field`: at most field.size() - 1 characters and the NUL; the
// rest of the field is cleared.
void ReadPageText(HWND page, int id, std::span<char> field);

// Shows a field's text in control `id` and keeps typing within the field (size - 1 characters).
void ShowPageText(HWND page, int id, std::span<const char> field);

// Fills drop-down list `id` with `items` and selects item `selection` (none when out of range).
void FillPageList(HWND page, int id, std::initializer_list<const char*> items, int selection);

// The selected item of drop-down list `id` into `value`; `value` keeps what it held when
// nothing is selected.
void ReadPageSelection(HWND page, int id, int& value);

// The text of item `index` of list box `id` ("" when there is none).
std::string ListBoxItemText(HWND page, int id, int index);

// 1 when check box `id` is checked, else 0.
int PageCheck(HWND page, int id);

// Tells the sheet that `page` changed, so that Apply becomes available. Only a shown page changes
// by the user's hand: the notifications a hidden page gets while it fills its controls mark nothing.
void MarkPageChanged(HWND page);

// Answers a notification with `result` (DWLP_MSGRESULT); TRUE, the message was handled.
INT_PTR AnswerNotification(HWND page, LONG_PTR result);

// The code of a WM_NOTIFY's header.
UINT NotificationCode(LPARAM lparam);
