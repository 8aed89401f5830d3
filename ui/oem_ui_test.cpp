// The settings plug-in's COM frame: class factory, object, GetInfo, the driver items it hides, the
// pages it adds and when the module may be unloaded.
#include "oem_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "batch_handshake.h"
#include "pages.h"
#include "platform/printer_driver.h"
#include "platform/registry_testing.h"
#include "platform/win_error.h"
#include "settings_sheet_testing.h"
#include "settings_store.h"
#include "ui_module.h"

namespace {

using quillon::ui_testing::store_number;

// A plug-in object made as the driver makes it.
IPrintOemUI* make_plugin() {
    // The factory is released straight after it creates the object, so the object must work
    // without it.
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_OemUiPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (!factory) return nullptr;
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUI, &object), S_OK);
    // A count of 0 shows the factory held no other references.
    EXPECT_EQ(factory->Release(), 0u);
    return static_cast<IPrintOemUI*>(object);
}

TEST(OemUiFrame, GetInfoAnswersSignatureAndVersionAndRefusesTheRest) {
    struct getinfo_case {
        const char* what;
        DWORD mode;
        DWORD size;
        bool buffer;
        HRESULT hr;
        // 99 is a sentinel: an unknown mode must not write pcbNeeded at all.
        DWORD needed;  // 99: untouched
        DWORD error;   // last error after a failure
        DWORD value;   // written on success
    };
    // The rows pin the order of the checks: "publisher, short buffer" fails on size before the
    // mode is refused, so it reports 4 rather than the 0 of the 64-byte row, and unknown modes
    // leave 99 in place.
    const getinfo_case cases[] = {
        {"signature", OEMGI_GETSIGNATURE, 4, true, S_OK, 4, 0, 0x57504453},
        {"version", OEMGI_GETVERSION, 8, true, S_OK, 4, 0, 1},
        {"3-byte buffer", OEMGI_GETSIGNATURE, 3, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {"no buffer", OEMGI_GETVERSION, 4, false, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {"publisher", OEMGI_GETPUBLISHERINFO, 64, true, E_FAIL, 0, ERROR_NOT_SUPPORTED, 0},
        {"publisher, short buffer", OEMGI_GETPUBLISHERINFO, 3, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {"interface version", OEMGI_INTERFACEVERSION, 4, true, E_FAIL, 99, ERROR_INVALID_PARAMETER, 0},
        {"mode 9", 9, 4, true, E_FAIL, 99, ERROR_INVALID_PARAMETER, 0},
    };
    IPrintOemUI* plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    for (const getinfo_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed so that a failed call can be shown to have written nothing.
        BYTE buffer[64] = {};
        DWORD needed = 99;
        // Cleared so that a stale error cannot make a row pass.
        SetLastError(0);
        // buffer + 1 is misaligned for a DWORD, so the plug-in has to copy the value bytewise.
        EXPECT_EQ(plugin->GetInfo(c.mode, c.buffer ? buffer + 1 : nullptr, c.size, &needed), c.hr);
        EXPECT_EQ(needed, c.needed);
        if (FAILED(c.hr)) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        DWORD value = 0;
        // Read at the same offset; the 0 on every failed row shows nothing was written.
        std::memcpy(&value, buffer + 1, 4);  // written unaligned
        EXPECT_EQ(value, c.value);
    }
    SetLastError(0);
    // A null pcbNeeded is refused even when the mode is valid.
    EXPECT_EQ(plugin->GetInfo(OEMGI_GETSIGNATURE, nullptr, 4, nullptr), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    plugin->Release();
}

TEST(OemUiFrame, CommonUIPropHidesEveryCoreItemAndAddsNone) {
    IPrintOemUI* plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    // The nonzero starting flags show that OPTIF_HIDE is OR-ed in rather than assigned.
    OPTITEM items[3] = {
        {sizeof(OPTITEM), 0x1, nullptr}, {sizeof(OPTITEM), 0, nullptr}, {sizeof(OPTITEM), 0x2, nullptr}};
    OPTITEM beyond{sizeof(OPTITEM), 0, nullptr};
    OEMCUIPPARAM param{};
    param.pDrvOptItems = items;
    param.cDrvOptItems = 2;  // the third is not the driver's to show
    // Both modes hide the items, and running twice shows that hiding again changes nothing.
    for (DWORD mode : {OEMCUIP_DOCPROP, OEMCUIP_PRNPROP}) {
        EXPECT_EQ(plugin->CommonUIProp(mode, &param), S_OK);
        EXPECT_EQ(items[0].Flags, DWORD(0x1 | OPTIF_HIDE));
        EXPECT_EQ(items[1].Flags, OPTIF_HIDE);
        EXPECT_EQ(beyond.Flags, 0u);
        // The plug-in adds no items of its own.
        EXPECT_EQ(param.pOEMOptItems, nullptr);
        EXPECT_EQ(param.cOEMOptItems, 0u);
    }
    // A null array with a nonzero count is accepted and not read.
    param.pDrvOptItems = nullptr;
    param.cDrvOptItems = 5;
    EXPECT_EQ(plugin->CommonUIProp(OEMCUIP_DOCPROP, &param), S_OK);

    // Mode 3 is neither document nor printer properties; a null record is the other case that is
    // refused.
    for (auto [mode, p] :
         {std::pair{DWORD(3), &param}, std::pair{OEMCUIP_DOCPROP, static_cast<OEMCUIPPARAM*>(nullptr)}}) {
        SetLastError(0);
        EXPECT_EQ(plugin->CommonUIProp(mode, p), E_FAIL);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    plugin->Release();
}

// What the sheet's callback received.
struct added_pages {
    // Copies of each record, taken while the callback runs.
    std::vector<PROPSHEETPAGEA> pages;
    // The answers rise with each page, 8 for the first and 16 for the ninth, so Result shows which
    // add it came from.
    LONG_PTR answer = 7;  // what the callback answers for each page
};

LONG_PTR collect(HANDLE sheet, UINT function, LPARAM page, LPARAM) {
    // The sheet handle carries the collector.
    auto* added = static_cast<added_pages*>(sheet);
    EXPECT_EQ(function, CPSFUNC_ADD_PROPSHEETPAGE);
    added->pages.push_back(*reinterpret_cast<const PROPSHEETPAGEA*>(page));
    return added->answer + LONG_PTR(added->pages.size());
}

// Each record starts with the version the plug-in requires and with the collector as the sheet
// callback.
PROPSHEETUI_INFO sheet_info(WORD reason, added_pages* added) {
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = reason;
    info.hComPropSheet = added;
    info.pfnComPropSheet = collect;
    // 55 marks a Result the plug-in left untouched.
    info.Result = 55;
    return info;
}

class OemUiPages : public ::testing::Test {
protected:
    void SetUp() override {
        // A recognisable value, so the pages' hInstance can be compared with it.
        ModuleInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x4C56));
        plugin = make_plugin();
        ASSERT_NE(plugin, nullptr);
    }
    // Releases the plug-in made in SetUp, if it was made.
    void TearDown() override {
        if (plugin) plugin->Release();
    }
    // The pages added in a sheet of the control panel's process (`panel_sheet`) or not, with
    // Batch_flag stored at `batch_flag` and a batch running (it holds the batch lock) or not.
    std::vector<int> added_templates(bool panel_sheet, int batch_flag = 0, bool batch_runs = false) {
        // Creates the stored settings before Batch_flag is overwritten below.
        LoadSettings();
        quillon::scoped_environment environment;
        // A null value removes the variable, so the sheet counts as the user's.
        environment.set(quillon::BATCH_SHEET_VARIABLE, panel_sheet ? "1" : nullptr);
        quillon::batch_lock batch;
        // Taking the lock here makes a batch appear to be running.
        if (batch_runs) { EXPECT_EQ(batch.try_take(), quillon::batch_lock::result::taken); }
        store_number("Batch_flag", batch_flag);
        added_pages added;
        PROPSHEETUI_INFO info = sheet_info(PROPSHEETUI_REASON_INIT, &added);
        EXPECT_EQ(plugin->DocumentPropertySheets(&info, 0), S_OK);
        // With nine pages the answers run from 8 to 16, so Result must be 16.
        EXPECT_EQ(info.Result, ULONG_PTR(added.answer + LONG_PTR(added.pages.size())));  // the last add's
        std::vector<int> ids;
        for (const PROPSHEETPAGEA& p : added.pages) {
            // 48 bytes is the version-1 size that MakePropSheetPage sets.
            EXPECT_EQ(p.dwSize, 48u);
            EXPECT_EQ(p.dwFlags, PSP_USECALLBACK);
            EXPECT_EQ(p.hInstance, ModuleInstance);
            EXPECT_EQ(p.pfnCallback, &PageCallback);
            EXPECT_NE(p.pfnDlgProc, nullptr);
            EXPECT_EQ(p.hIcon, nullptr);
            EXPECT_EQ(p.pszTitle, nullptr);
            EXPECT_EQ(p.lParam, 0);
            // Templates are integer resources, so the pointer's value is the dialog id.
            ids.push_back(int(reinterpret_cast<std::uintptr_t>(p.pszTemplate)));
        }
        return ids;
    }

    quillon::scoped_test_home home;
    IPrintOemUI* plugin = nullptr;
};

// The control panel's own sheet has the batch output page second; every other sheet, the user's,
// has the user's output page, whatever a batch (running, or killed with its flag up) stored.
TEST_F(OemUiPages, OnlyThePanelsSheetPutsTheBatchOutputPageSecond) {
    // The two lists differ only in the second id: the output page (101) against the batch output
    // page (132).
    const std::vector<int> normal = {110, 101, 113, 116, 112, 111, 115, 114, 120};
    const std::vector<int> batch = {110, 132, 113, 116, 112, 111, 115, 114, 120};
    struct sheet_case {
        bool panel_sheet;
        int batch_flag;
        bool batch_runs;
    };
    // Only panel_sheet changes the result; flags 0, 1 and 2, with or without a running batch, do
    // not.
    const sheet_case cases[] = {
        {false, 0, false}, {false, 1, true}, {false, 1, false}, {true, 0, false}, {true, 1, true}, {true, 2, false},
    };
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "panel " << c.panel_sheet << ", flag " << c.batch_flag << ", runs "
                                        << c.batch_runs);
        // Each case compares the full id list, so the order of the pages matters as well as which
        // page is second.
        EXPECT_EQ(added_templates(c.panel_sheet, c.batch_flag, c.batch_runs), c.panel_sheet ? batch : normal);
        EXPECT_EQ(quillon::ui_testing::stored_settings()["Batch_flag"], std::to_string(c.batch_flag))
            << "the sheet leaves the batch's flag alone";
    }
    // Each page has its procedure; the second follows the flag.
    EXPECT_EQ(DocumentPageList(1)[1].proc, &BatchOutputPageProc);
    EXPECT_EQ(DocumentPageList(0)[1].proc, &OutputPageProc);
    // Index 5 is the Links page, the sixth in sheet order.
    EXPECT_EQ(DocumentPageList(0)[5].proc, &LinksPageProc);
}

TEST_F(OemUiPages, DocumentPropertySheetsChecksItsRecordAndAnswersEachReason) {
    added_pages added;
    PROPSHEETUI_INFO wrong = sheet_info(PROPSHEETUI_REASON_INIT, &added);
    // Any version other than PROPSHEETUI_INFO_VERSION is refused before the reason is read.
    wrong.Version = 0x0101;
    SetLastError(0);
    EXPECT_EQ(plugin->DocumentPropertySheets(&wrong, 0), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(added.pages.empty());
    // A null record is refused without anything being read.
    EXPECT_EQ(plugin->DocumentPropertySheets(nullptr, 0), E_FAIL);
    // No callback to add pages with: refused rather than called.
    PROPSHEETUI_INFO no_callback = sheet_info(PROPSHEETUI_REASON_INIT, &added);
    no_callback.pfnComPropSheet = nullptr;
    SetLastError(0);
    // Refused before any settings are loaded or any page is added.
    EXPECT_EQ(plugin->DocumentPropertySheets(&no_callback, 0), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // These three reasons change Result from 55 to 1.
    for (WORD reason : {PROPSHEETUI_REASON_GET_INFO_HEADER, PROPSHEETUI_REASON_DESTROY, PROPSHEETUI_REASON_GET_ICON}) {
        PROPSHEETUI_INFO info = sheet_info(reason, &added);
        EXPECT_EQ(plugin->DocumentPropertySheets(&info, 0), S_OK);
        EXPECT_EQ(info.Result, 1u);
    }
    // 42 is copied into Result through the lParam record.
    SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, nullptr, 42};
    PROPSHEETUI_INFO set = sheet_info(PROPSHEETUI_REASON_SET_RESULT, &added);
    EXPECT_EQ(plugin->DocumentPropertySheets(&set, LPARAM(&result)), S_OK);
    EXPECT_EQ(set.Result, 42u);
    // A result record that is not there is refused, not read.
    EXPECT_EQ(plugin->DocumentPropertySheets(&set, 0), E_FAIL);
    // Reason 9 is unknown: it is accepted and Result stays 55.
    PROPSHEETUI_INFO other = sheet_info(9, &added);
    EXPECT_EQ(plugin->DocumentPropertySheets(&other, 0), S_OK);
    EXPECT_EQ(other.Result, 55u);
    // No reason other than INIT added a page.
    EXPECT_TRUE(added.pages.empty());
}

TEST_F(OemUiPages, DevicePropertySheetsLoadTheSettingsAndAddNoPage) {
    HKEY key = nullptr;
    // The key must not exist before the load, so the defaults seen below come from the load.
    ASSERT_NE(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key), 0L);
    added_pages added;
    PROPSHEETUI_INFO info = sheet_info(PROPSHEETUI_REASON_INIT, &added);
    // Device sheets add no page, yet they still load the settings.
    EXPECT_EQ(plugin->DevicePropertySheets(&info, 0), S_OK);
    EXPECT_TRUE(added.pages.empty());
    // The load created the key with its defaults.
    EXPECT_EQ(quillon::ui_testing::stored_settings().at("PagePaperIndex"), "9");
    PROPSHEETUI_INFO wrong = sheet_info(PROPSHEETUI_REASON_DESTROY, &added);
    wrong.Version = 0;
    // The version is checked even for DESTROY.
    EXPECT_EQ(plugin->DevicePropertySheets(&wrong, 0), E_FAIL);
    // Returns 1 whatever the message.
    EXPECT_EQ(PageCallback(nullptr, PSPCB_CREATE, nullptr), 1u);
    EXPECT_EQ(PageCallback(nullptr, PSPCB_RELEASE, nullptr), 1u);
}

// Settings that cannot be read are not shown as pages of defaults: the user is told why (a warning
// box naming the registry and the reason), no page is added, and the sheet fails; nothing is
// written over the registry.
TEST(OemUiSheet, SettingsThatCannotBeReadAreToldAndNotShown) {
    ModuleInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x4C56));
    for (quillon::registry_damage damage : {quillon::registry_damage::truncated, quillon::registry_damage::junk_page,
                                            quillon::registry_damage::emptied, quillon::registry_damage::folder_in_place}) {
        SCOPED_TRACE(quillon::damage_name(damage));
        // Each damage kind gets a fresh home, so one damaged registry cannot affect the next.
        quillon::scoped_test_home home;
        quillon::ui::headless_dialogs dialogs;
        ASSERT_TRUE(LoadSettings());
        store_number("PageScale", 150);
        ASSERT_TRUE(quillon::damage_registry(damage));
        const std::string path = quillon::registry_database_path();
        // The file's bytes are kept to show later that the failed sheet wrote nothing.
        const std::string before = quillon::registry_file_bytes(path);
        IPrintOemUI* plugin = make_plugin();
        ASSERT_NE(plugin, nullptr);
        // The warning box is scripted to answer OK.
        dialogs.face.on_message_box("", IDOK);
        added_pages added;
        PROPSHEETUI_INFO info = sheet_info(PROPSHEETUI_REASON_INIT, &added);
        SetLastError(0);
        // The failure reaches the caller as E_FAIL, with the registry error in the last error.
        EXPECT_EQ(plugin->DocumentPropertySheets(&info, 0), E_FAIL);
        EXPECT_EQ(GetLastError(), ERROR_REGISTRY_IO_FAILED);
        EXPECT_TRUE(added.pages.empty()) << "pages of defaults";
        // Exactly one warning is shown per failed sheet.
        ASSERT_EQ(dialogs.face.message_boxes().size(), 1u);
        const quillon::ui::message_box_request& box = dialogs.face.message_boxes()[0];
        EXPECT_EQ(box.text, "The printer's settings cannot be shown: " + SettingsFailure() + ".");
        // The reason follows a fixed prefix that contains the database path.
        EXPECT_EQ(box.text.find("The printer's settings cannot be shown: the settings could not be read from " + path + ": "), 0u)
            << box.text;
        EXPECT_EQ(box.caption, "Warning");
        EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONWARNING));
        // The driver ends the sheet it could not start.
        PROPSHEETUI_INFO destroy = sheet_info(PROPSHEETUI_REASON_DESTROY, &added);
        // DESTROY still succeeds after a failed INIT.
        EXPECT_EQ(plugin->DocumentPropertySheets(&destroy, 0), S_OK);
        plugin->Release();
        EXPECT_EQ(quillon::registry_file_bytes(path), before);
    }
}

// A driver interface that counts what the plug-in asks of it.
struct counting_driver final : IPrintOemDriverUI {
    // Counts every call, refused or not; the accepted call adds a reference.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (refuse || riid != IID_IPrintOemDriverUI) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++count); }
    // Never deletes: the driver object lives on the test's stack.
    ULONG Release() override { return ULONG(--count); }
    int queries = 0;
    // Starts at 1 for the test's own reference.
    LONG count = 1;
    bool refuse = false;
};

TEST(OemUiFrame, TheDriverInterfaceIsAskedForOnceAndReleasedWithTheObject) {
    IPrintOemUI* plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    counting_driver driver;
    driver.refuse = true;
    // A refused query leaves the plug-in without an interface, so the next publish asks again.
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), E_FAIL);
    EXPECT_EQ(plugin->PublishDriverInterface(nullptr), E_FAIL);
    driver.refuse = false;
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), S_OK);
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), S_OK);
    // One refused query and one accepted; the second publish did not ask again.
    EXPECT_EQ(driver.queries, 2);
    // 1, plus the plug-in's reference.
    EXPECT_EQ(driver.count, 2);
    EXPECT_EQ(plugin->AddRef(), 2u);
    EXPECT_EQ(plugin->Release(), 1u);
    // The final release frees the plug-in, which brings the driver's count back to 1.
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_EQ(driver.count, 1);
}

TEST(OemUiFrame, InterfacesAndClassesOutsideThePluginsAreRefused) {
    void* out = reinterpret_cast<void*>(1);
    // A class the server does not serve is refused, and out is cleared.
    EXPECT_EQ(DllGetClassObject(CLSID_OemUniPlugin, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    // Asking the class object itself for the plug-in interface is refused.
    EXPECT_EQ(DllGetClassObject(CLSID_OemUiPlugin, IID_IPrintOemUI, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_OemUiPlugin, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    // Any non-null outer unknown triggers the aggregation refusal.
    counting_driver outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPrintOemUI, &out), CLASS_E_NOAGGREGATION);
    // The factory refuses interfaces the object lacks and clears out.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LiveObjectCount, 0);  // the refused object is gone again
    EXPECT_EQ(factory->Release(), 0u);

    IPrintOemUI* plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // IUnknown returns the plug-in pointer itself and adds a reference.
    EXPECT_EQ(plugin->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(plugin));
    // Releases the reference QueryInterface added, then the creator's.
    EXPECT_EQ(plugin->Release(), 1u);
    EXPECT_EQ(plugin->Release(), 0u);
}

TEST(OemUiFrame, TheModuleStaysWhileAnObjectLivesOrALockIsHeld) {
    // Nothing is alive or locked at the start.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    IPrintOemUI* plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(LiveObjectCount, 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // no lock, but an object
    plugin->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_OemUiPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    // The lock outlives the factory that took it and keeps the module loaded on its own.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(DllGetClassObject(CLSID_OemUiPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // A new class object is fetched because the first was released; the lock count is shared
    // across class objects.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // An unlock without a lock does not keep the module loaded for ever.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // The count does not go below 0.
    EXPECT_EQ(ServerLockCount, 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    factory->Release();
}

}  // namespace
