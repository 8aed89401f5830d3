// What the plug-in's pages do alike beyond control_values.h: texts shown within their fields,
// drop-down lists filled and read back only when something is selected, list box items, check
// boxes as 0 or 1, and the answers to the sheet's notifications.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "control_values.h"
#include "platform/dialogs/win_commctrl.h"
#include "settings/setting_rules.h"

// The caption of the pages' warnings.
constexpr char WARNING_CAPTION[] = "Warning";

// Refuses what control `id` holds: `message` in a warning box over `dialog`, then the focus back
// on the control, for the user to type it again.
void RefuseField(HWND dialog, int id, const std::string& message);

// The whole number edit `id` shows, when it is one of `range`. Otherwise the field is refused
// with a message naming it (`name`) and its range, and nothing is taken.
std::optional<int> TakeWholeNumber(HWND dialog, int id, const char* name, NumberRange range);

// Shows a field's text in edit `id` and keeps typing within the field (size - 1 characters).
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

// Checks box `id` when `value` is not 0, clears it otherwise.
void ShowPageCheck(HWND page, int id, int value);

// Makes the sheet's Apply button available for a change the page itself makes (not a WM_COMMAND).
void PageChanged(HWND page);

// Answers a notification with `result` (DWLP_MSGRESULT); TRUE, the message was handled.
INT_PTR AnswerNotification(HWND page, LONG_PTR result);

// The code of a WM_NOTIFY's header.
UINT NotificationCode(LPARAM lparam);
