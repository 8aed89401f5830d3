// Test support for the Page Setup and Watermark pages: a fresh registry, spooler and dialog
// model per test, the module's resources (with stand-in orientation icons while the module has
// none), a property sheet of chosen pages, and the stored values compared between two moments.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "page_setup_pages.h"
#include "platform/dialogs/dialog_testing.h"
#include "platform/dialogs/win_commctrl.h"
#include "platform/test_home.h"
#include "settings/settings_store.h"
#include "ui_module.h"

namespace page_setup_testing {

// One page of a test sheet.
struct test_page {
    int template_id;
    DLGPROC proc;
};

inline const test_page PAGE_SETUP{page_setup::IDD_PAGE_SETUP, PageSetupPageProc};
inline const test_page WATERMARK{page_setup::IDD_WATERMARK, WatermarkPageProc};

// The settings as the registry holds them now.
inline PrinterSettings stored_settings() {
    PrinterSettings stored;
    LoadSettings(stored);
    return stored;
}

// The names of the stored values that differ between two records, in the table's order.
inline std::vector<std::string> changed_values(PrinterSettings before, PrinterSettings after) {
    std::vector<std::string> changed;
    for (const SettingsValue& v : SettingsValueTable()) {
        bool same = true;
        switch (v.kind) {
        case SETTING_DWORD:
            same = before.*v.number == after.*v.number;
            break;
        case SETTING_TEXT:
        case SETTING_EMAIL_BODY:
            same = std::strcmp(v.text(before).data(), v.text(after).data()) == 0;
            break;
        case SETTING_FONT_LIST:
            same = before.FontEmbed == after.FontEmbed && before.FontEmbedList == after.FontEmbedList;
            break;
        }
        if (!same)
            changed.push_back(*v.name ? v.name : "(e-mail body)");
    }
    return changed;
}

// A fresh home, settings loaded from it (the sheet's INIT does that) and the module's
// resources registered under a test instance.
class page_test : public ::testing::Test {
protected:
    page_test() {
        ModuleInstance = reinterpret_cast<HINSTANCE>(0x7100);
        resources_ = ModuleResources();
        for (int icon : {page_setup::ICON_LANDSCAPE, page_setup::ICON_PORTRAIT}) {
            bool present = false;
            for (const auto& i : resources_.icons)
                present = present || i.id == icon;
            if (!present)
                resources_.icons.push_back({icon, 1, 1, {0x000000}});
        }
        quillon::ui::register_resources(ModuleInstance, &resources_);
        LoadSettings();
    }
    ~page_test() override { quillon::ui::register_resources(ModuleInstance, nullptr); }

    // Runs a sheet of `pages`, driven by `act`; the sheet's result.
    INT_PTR run_sheet(const std::vector<test_page>& pages, std::function<void(quillon::ui::sheet_driver&)> act) {
        dialogs.face.on_sheet(std::move(act));
        std::vector<PROPSHEETPAGEA> sheet_pages;
        for (const test_page& p : pages) {
            PROPSHEETPAGEA page{};
            page.dwSize = PROPSHEETPAGEA_V1_SIZE;
            page.hInstance = ModuleInstance;
            page.pszTemplate = MAKEINTRESOURCEA(WORD(p.template_id));
            page.pfnDlgProc = p.proc;
            sheet_pages.push_back(page);
        }
        PROPSHEETHEADERA header{};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_PROPSHEETPAGE;
        header.pszCaption = "Quillon Printer Document Properties";
        header.nPages = UINT(sheet_pages.size());
        header.ppsp = sheet_pages.data();
        return PropertySheetA(&header);
    }

    quillon::scoped_test_home home;
    quillon::ui::headless_dialogs dialogs;

private:
    quillon::ui::resource_table resources_;
};

}  // namespace page_setup_testing
