/*
 * Gives the settings-sheet tests their fixture and registry helpers. The fixture points the
 * plug-in at a fixed module handle, maps the plug-in library's name onto this process's own
 * exports, opens the printer and records the settings key after the first load. show hands an
 * action to the headless face and then opens the sheet through DocumentPropertiesA, which runs the
 * action while the sheet is up; show_page wraps it so a page is selected first. stored_settings
 * reads the key into a name-to-text map that changed_settings compares, and store_number and
 * store_text write single values back.
 */
#include "settings_sheet_testing.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "oem_ui.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "batch_handshake.h"
#include "settings_store.h"
#include "ui_module.h"

namespace quillon::ui_testing {

namespace {

const char* const kSettingsKey = "Software\\Vellacor\\Quillon";
// A fixed non-null handle that the fixture installs as ModuleInstance, so the resources register
// under an instance the tests choose.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x4C55));

// A value as text; false when it is missing.
bool read_value(HKEY key, const std::string& name, std::string& out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != 0) return false;
    // The size is asked for first with no buffer. The buffer is then one byte larger and zeroed,
    // so text stored without its terminator still ends.
    std::vector<BYTE> data(size + 1, 0);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size) != 0) return false;
    // Only a four-byte DWORD becomes a signed decimal; any other type is read as text up to its
    // first zero byte.
    if (type == REG_DWORD && size == 4) {
        std::int32_t v;
        std::memcpy(&v, data.data(), 4);
        out = std::to_string(v);
    } else {
        out = reinterpret_cast<const char*>(data.data());
    }
    return true;
}

HKEY open_key() {
    HKEY key = nullptr;
    // EXPECT, not ASSERT, so a missing key fails the test but still returns, and the caller checks
    // the handle against null.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kSettingsKey, &key), 0L) << "no settings key";
    return key;
}

}  // namespace

settings_snapshot stored_settings() {
    settings_snapshot values;
    HKEY key = open_key();
    if (!key) return values;
    for (const SettingsValue& v : SettingsValueTable()) {
        if (v.kind == SETTING_EMAIL_BODY) continue;
        std::string text;
        if (read_value(key, v.name, text)) values[v.name] = text;
    }
    // The fonts are numbered up from EmbedNo000. Reading stops at the first missing number, so a
    // value past a gap is not read.
    for (int i = 0; i < MAX_EMBEDDED_FONTS; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "EmbedNo%03d", i);
        std::string text;
        if (!read_value(key, name, text)) break;
        values[name] = text;
    }
    RegCloseKey(key);
    return values;
}

settings_snapshot changed_settings(const settings_snapshot& before, const settings_snapshot& after) {
    settings_snapshot changes;
    for (const auto& [name, value] : after) {
        auto it = before.find(name);
        // Example: before {A:1, B:2} and after {A:1, B:3, C:4} give {B:3, C:4}.
        if (it == before.end() || it->second != value) changes[name] = value;
    }
    for (const auto& [name, value] : before)
        if (!after.count(name)) changes[name] = "<none>";
    return changes;
}

void store_number(const char* name, int value) {
    HKEY key = open_key();
    // ASSERT in a void helper returns from it at once, so nothing is written when there is no key.
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0L);
    RegCloseKey(key);
}

void store_text(const char* name, const std::string& text) {
    HKEY key = open_key();
    ASSERT_NE(key, nullptr);
    // The length counts the terminating zero, so the stored text keeps it.
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)),
              0L);
    RegCloseKey(key);
}

void SettingsSheet::SetUp() {
    // This is set before registering, because the resources go under whatever ModuleInstance holds
    // at that moment.
    ModuleInstance = kModule;
    RegisterModuleResources();
    // The plug-in's library is this process: its exports answer for it.
    auto entry = [](auto* function) { return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function)); };
    quillon::register_fake_module("libLumatypeUI.so", {{"DllGetClassObject", entry(&DllGetClassObject)},
                                                       {"DllCanUnloadNow", entry(&DllCanUnloadNow)}});
    ASSERT_TRUE(OpenPrinterA(quillon::QUILLON_PRINTER_NAME, &printer, nullptr));
    // The snapshot must follow LoadSettings to hold what that load wrote.
    LoadSettings();
    defaults = stored_settings();
}

void SettingsSheet::TearDown() {
    ClosePrinter(printer);
    quillon::reset_module_fakes();
}

long SettingsSheet::show(std::function<void(quillon::ui::sheet_driver&)> act) {
    // The action is registered with the headless face first; DocumentPropertiesA then shows the
    // sheet and the face runs the action in it.
    dialogs.face.on_sheet(std::move(act));
    return DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT);
}

long SettingsSheet::show_page(int dialog_id,
                              std::function<void(quillon::ui::dialog_driver&, quillon::ui::sheet_driver&)> act) {
    return show([dialog_id, act](quillon::ui::sheet_driver& s) {
        // The page list depends on whether this is the batch sheet process. If several pages
        // match, the last matching index wins.
        auto pages = DocumentPageList(quillon::batch_sheet_process() ? 1 : 0);
        int index = -1;
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].dialog == dialog_id) index = int(i);
        // An ASSERT inside the lambda ends only the lambda, not the test body that called
        // show_page.
        ASSERT_GE(index, 0) << "no page " << dialog_id;
        ASSERT_TRUE(s.select_page(index));
        quillon::ui::dialog_driver page = s.page();
        act(page, s);
    });
}

}  // namespace quillon::ui_testing
