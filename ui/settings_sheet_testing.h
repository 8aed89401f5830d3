// Test support for the settings pages: the printer's document property sheet opened headlessly
// through DocumentPropertiesA, with the plug-in running in the test's own process, and the stored
// settings as name -> value, to compare before and after.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/dialogs/dialog_testing.h"
#include "platform/test_home.h"

namespace quillon::ui_testing {

// The drivers of the sheet and its pages, so that a test needs only `using namespace
// quillon::ui_testing`.
using quillon::ui::dialog_driver;
using quillon::ui::sheet_driver;

// Every value of the settings key by name (the embedded fonts' "EmbedNoNNN" too): numbers in
// decimal, texts as stored.
using settings_snapshot = std::map<std::string, std::string>;
settings_snapshot stored_settings();

// The values of `after` that differ from `before` ("<none>" for a value `after` lacks).
settings_snapshot changed_settings(const settings_snapshot& before, const settings_snapshot& after);

// Writes one value into the settings key.
void store_number(const char* name, int value);
void store_text(const char* name, const std::string& text);

// A fresh registry and home with the settings key holding its defaults, a headless face, the
// printer open, and the plug-in's exports standing in for the plug-in's library.
class SettingsSheet : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the sheet and runs `act` in it (DocumentPropertiesA with DM_IN_PROMPT); its result.
    long show(std::function<void(quillon::ui::sheet_driver&)> act);
    // The same with page `dialog_id` (an IDD_ id) selected first; `act` gets it and the sheet.
    long show_page(int dialog_id, std::function<void(quillon::ui::dialog_driver&, quillon::ui::sheet_driver&)> act);

    quillon::scoped_test_home home;
    quillon::ui::headless_dialogs dialogs;
    HANDLE printer = nullptr;
    settings_snapshot defaults;  // the key as the first load wrote it
};

}  // namespace quillon::ui_testing
