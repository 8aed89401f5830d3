// DocumentPropertiesA with the settings plug-in built beside the tests (libLumatypeUI.so), and
// with small plug-ins of the test's own for the ways a plug-in can fail the driver.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devmode.h"
#include "dialogs/dialog_testing.h"
#include "dialogs/win_commctrl.h"
#include "module.h"
#include "printer_ui.h"
#include "registry.h"
#include "registry_testing.h"
#include "spooler.h"
#include "test_home.h"
#include "win_error.h"
#include "settings/batch_handshake.h"

namespace {

using quillon::ui::sheet_driver;

// Returns the running program's folder with its trailing slash, so that "libLumatypeUI.so" can be
// appended; a path with no slash gives npos + 1 = 0 and so an empty folder.
std::string program_folder() {
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.rfind('/') + 1);
}

bool plugin_loaded() {
    // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads
    // it; the dlclose gives back the reference this dlopen took.
    void* handle = dlopen((program_folder() + "libLumatypeUI.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Reads a 4-byte number from the Quillon settings key, giving -999 when the key cannot be opened.
int stored_number(const char* name) {
    HKEY key = nullptr;
    int value = -999;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != 0) return value;
    DWORD size = sizeof value;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

void store_number(const char* name, int value) {
    HKEY key = nullptr;
    // ASSERT_EQ needs a function returning void, so this helper stops the test if the key cannot
    // be created.
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), 0L);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

// Collects the titles of the sheet's pages in the order sheet_pages lists them.
std::vector<std::string> titles(const sheet_driver& s) {
    std::vector<std::string> t;
    for (const auto& page : quillon::ui::sheet_pages(s.hwnd()))
        t.push_back(page.title);
    return t;
}

// Each test gets a test home and headless dialogs, built before SetUp and destroyed after
// TearDown, and an open printer handle. TearDown resets the module fakes so registrations made by
// TestPlugin do not reach the next test.
class DocumentProperties : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenPrinterA(quillon::QUILLON_PRINTER_NAME, &printer, nullptr)); }
    void TearDown() override {
        ClosePrinter(printer);
        quillon::reset_module_fakes();
    }
    quillon::scoped_test_home home;
    quillon::ui::headless_dialogs dialogs;
    HANDLE printer = nullptr;
};

TEST_F(DocumentProperties, ThePromptShowsThePluginsPagesAndTheyStoreTheirValues) {
    std::vector<std::string> shown;
    // The callback runs while the sheet is up; the test's checks on titles and stored values come
    // after the call returns.
    dialogs.face.on_sheet([&shown](sheet_driver& s) {
        shown = titles(s);
        EXPECT_EQ(quillon::ui::window_of(s.hwnd())->text, "Quillon Printer Document Properties");
        // Page indexes start at zero, so 7 is "Viewer" in the title list checked below.
        ASSERT_TRUE(s.select_page(7));
        s.page().click(1090);  // "Hide menu bar" on the Viewer page
        s.ok();
    });
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"Page Setup", "Output", "Bookmark", "Info", "Font", "Links", "Security",
                                               "Viewer", "Watermark"}));
    // The click stored 1 through the plug-in's page once OK was pressed.
    EXPECT_EQ(stored_number("ViewerHMenuBar"), 1);
    // The plug-in saw the whole conversation and was unloaded at its end.
    std::vector<std::string> calls = quillon::document_properties_calls();
    // The INIT result of 9 is the page count the sheet is shown with, and matches the nine titles
    // above. The factory is released right after the instance is made, and DllCanUnloadNow is
    // asked again before FreeLibrary.
    std::vector<std::string> expected = {
        "LoadLibraryA " + program_folder() + "libLumatypeUI.so -> loaded",
        "DllCanUnloadNow -> S_OK",
        "DllGetClassObject CLSID_OemUiPlugin IID_IClassFactory -> S_OK",
        "IClassFactory::CreateInstance IID_IPrintOemUI -> S_OK",
        "IClassFactory::Release -> 0",
        "IPrintOemUI::PublishDriverInterface -> S_OK",
        "IPrintOemUI::GetInfo OEMGI_GETSIGNATURE -> S_OK 0x57504453",
        "IPrintOemUI::GetInfo OEMGI_GETVERSION -> S_OK 0x1",
        "IPrintOemUI::DevMode OEMDM_SIZE -> S_OK cbBufSize=100",
        "IPrintOemUI::DevMode OEMDM_DEFAULT -> S_OK cbBufSize=100",
        "IPrintOemUI::DevMode OEMDM_CONVERT -> S_OK cbBufSize=100",
        "IPrintOemUI::CommonUIProp OEMCUIP_DOCPROP -> S_OK hidden 4 of 4",
        "IPrintOemUI::DocumentPropertySheets PROPSHEETUI_REASON_INIT -> S_OK Result=9",
        "PropertySheetA 9 pages -> 1",
        "IPrintOemUI::DocumentPropertySheets PROPSHEETUI_REASON_SET_RESULT -> S_OK Result=1",
        "IPrintOemUI::DocumentPropertySheets PROPSHEETUI_REASON_DESTROY -> S_OK Result=1",
        "IPrintOemUI::DevMode OEMDM_CONVERT -> S_OK cbBufSize=100",
        "IPrintOemUI::Release -> 0",
        "DllCanUnloadNow -> S_OK",
        "FreeLibrary",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(plugin_loaded());
    // No fake or real module stays loaded after the conversation.
    EXPECT_EQ(quillon::loaded_module_count(), 0);
}

// As the control panel asks: the size first, then the prompt, in the panel's process.
TEST_F(DocumentProperties, ThePanelsSheetShowsTheBatchOutputPageAndCancelIsReported) {
    // Mode 0 asks only for the size the output DEVMODE needs.
    LONG size = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0);
    EXPECT_GE(size, LONG(sizeof(DEVMODEA)));
    // The variable holds only inside this scope, as it would in the panel's process.
    quillon::scoped_environment panel;
    panel.set(quillon::BATCH_SHEET_VARIABLE, "1");
    dialogs.face.on_sheet([](sheet_driver& s) {
        // Index 1 is the second page; its window carries dialog id 132.
        ASSERT_TRUE(s.select_page(1));
        EXPECT_EQ(quillon::ui::window_of(s.page().hwnd())->id, 132);
        s.cancel();
    });
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), IDCANCEL);
    EXPECT_FALSE(plugin_loaded());
}

// The public part with the page values of the settings forced into it (and settled by the
// driver), the plug-in's private part behind it.
TEST_F(DocumentProperties, TheOutputBufferGetsTheWholeDevmodeAndNothingMore) {
    LONG size = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0);
    // The size is the public DEVMODEA plus the 100 bytes that OEMDM_SIZE reported for the
    // plug-in's private part.
    ASSERT_EQ(size, LONG(sizeof(DEVMODEA) + 100));
    // These stored values must override the input: orientation 2, 72 dpi and paper index 11 come
    // out as landscape, 100 and A5.
    store_number("PageOrientation", 2);
    store_number("PageResolution", 72);
    store_number("PagePaperIndex", 11);
    // Sixteen extra bytes of 0xEE guard the end of the buffer and reveal any write past size.
    std::vector<BYTE> buffer(size_t(size) + 16, 0xEE);
    // The input sets only copies, so dmCopies = 3 must pass through unchanged.
    DEVMODEA input{};
    input.dmSize = sizeof input;
    input.dmFields = DM_COPIES;
    input.dmCopies = 3;
    auto* output = reinterpret_cast<DEVMODEA*>(buffer.data());
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, output, &input, DM_OUT_BUFFER | DM_IN_BUFFER), IDOK);
    DEVMODEA out;
    // The DEVMODE is copied out of the byte buffer before its fields are read.
    std::memcpy(&out, buffer.data(), sizeof out);
    EXPECT_STREQ(out.dmDeviceName, "Quillon Printer");
    EXPECT_EQ(out.dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(LONG(out.dmSize + out.dmDriverExtra), size);
    EXPECT_EQ(out.dmCopies, 3);
    EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(out.dmPrintQuality, 100);  // 72 dots per inch are given to the driver as 100
    EXPECT_EQ(out.dmYResolution, 100);
    EXPECT_EQ(out.dmPaperSize, DMPAPER_A5);
    // dmPaperWidth is in tenths of a millimetre, so A5's 148 mm gives 1480.
    EXPECT_EQ(out.dmPaperWidth, 1480);
    EXPECT_STREQ(out.dmFormName, "A5");
    OEM_DMEXTRAHEADER part;
    // The plug-in's private part begins right after the public DEVMODEA and starts with its own
    // header.
    std::memcpy(&part, buffer.data() + sizeof out, sizeof part);
    EXPECT_EQ(part.dwSize, 100u);
    EXPECT_EQ(part.dwSignature, 0x57504453u);
    EXPECT_EQ(part.dwVersion, 1u);
    // Every guard byte from size onward must still hold 0xEE.
    for (size_t i = size_t(size); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "written past the DEVMODE at " << i;
}

TEST_F(DocumentProperties, RefusedCallsSayWhy) {
    // One refused call: the printer handle, mode and output to pass, the plug-in path to set, and
    // the last error expected.
    struct refusal {
        const char* what;
        HANDLE printer;
        DWORD mode;
        bool output;
        const char* plugin;  // QUILLON_UI_PLUGIN
        DWORD error;
    };
    // The address of a static int is never a handle that OpenPrinterA gave out.
    static int not_a_printer;
    const refusal cases[] = {
        {"no printer", &not_a_printer, DM_IN_PROMPT, false, nullptr, ERROR_INVALID_HANDLE},
        {"unknown mode", printer, 0x10, false, nullptr, ERROR_INVALID_PARAMETER},
        {"nowhere to write", printer, DM_OUT_BUFFER, false, nullptr, ERROR_INVALID_PARAMETER},
        {"no plug-in", printer, 0, false, "/nonexistent/libLumatypeUI.so", ERROR_MOD_NOT_FOUND},
        {"not a plug-in", printer, 0, false, "libquillon_platform.so", ERROR_PROC_NOT_FOUND},
    };
    // Refused calls must leave as many modules loaded as before the loop.
    int loaded = quillon::loaded_module_count();
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        quillon::scoped_environment env;
        // A relative plug-in name is resolved against the program folder and an absolute one is
        // used as is; a null name leaves the variable unset through nullptr below.
        std::string plugin = c.plugin && c.plugin[0] != '/' ? program_folder() + c.plugin : c.plugin ? c.plugin : "";
        env.set("QUILLON_UI_PLUGIN", c.plugin ? plugin.c_str() : nullptr);
        DEVMODEA out{};
        // Clearing the last error makes sure the value checked next was set by this call.
        SetLastError(0);
        EXPECT_LT(DocumentPropertiesA(nullptr, c.printer, nullptr, c.output ? &out : nullptr, nullptr, c.mode), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(quillon::loaded_module_count(), loaded);
    // An input DEVMODE too short to hold its own field flags is refused, not read past.
    DEVMODEA shortened{};
    // dmFields starts at byte 40, after the 32-byte device name and four WORDs, so 36 bytes end
    // before the flags.
    shortened.dmSize = 36;
    SetLastError(0);
    EXPECT_LT(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, &shortened, DM_IN_BUFFER), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Settings the plug-in cannot read: it says why in a warning box and shows no sheet of defaults;
// the call fails with the plug-in's reason.
TEST_F(DocumentProperties, SettingsThatCannotBeReadAreToldAndNoSheetShows) {
    store_number("PageScale", 150);
    // The damage makes the settings unreadable, so the plug-in's INIT fails.
    ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::junk_page));
    // The warning box is answered with OK.
    dialogs.face.on_message_box("", IDOK);
    SetLastError(0);
    EXPECT_LT(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), 0);
    EXPECT_EQ(GetLastError(), ERROR_REGISTRY_IO_FAILED);
    ASSERT_EQ(dialogs.face.message_boxes().size(), 1u);
    const quillon::ui::message_box_request& box = dialogs.face.message_boxes()[0];
    // The text must begin with this prefix; the plug-in's own reason follows the final colon, and
    // the whole text is printed if the check fails.
    EXPECT_EQ(box.text.find("The printer's settings cannot be shown: the settings could not be read from " +
                            quillon::registry_database_path() + ": "),
              0u)
        << box.text;
    EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONWARNING));
    const std::vector<std::string> calls = quillon::document_properties_calls();
    // INIT answering E_FAIL with Result=0 is why no sheet is shown.
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "IPrintOemUI::DocumentPropertySheets PROPSHEETUI_REASON_INIT -> E_FAIL Result=0"),
              calls.end());
    EXPECT_FALSE(plugin_loaded());
}

// ---------------------------------------------------------------- plug-ins of the test's own

// How the test plug-in behaves.
struct behaviour {
    HRESULT class_object = S_OK;       // what DllGetClassObject answers
    bool add_page = true;              // DocumentPropertySheets INIT adds a page
    HRESULT can_unload = S_OK;         // DllCanUnloadNow's answer
    std::vector<std::string> reasons;  // the DocumentPropertySheets reasons seen
};
// Shared by the fake entry points and the plug-in object, and reset by TestPlugin::SetUp before
// each test.
behaviour g_plugin;

// Handles no message, so the page only has to exist.
INT_PTR empty_page(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

const quillon::ui::resource_table& test_pages() {
    // Holds one dialog template, id 700, which the plug-in's page names through
    // MAKEINTRESOURCEA(700).
    static const quillon::ui::resource_table table{{{700, "Only", 100, 60, "MS Sans Serif", 8, WS_CHILD, {}}}, {}, {}};
    return table;
}
// The handle is not a real module; it only keys the resources registered in SetUp and goes in
// page.hInstance.
HINSTANCE const kTestModule = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x7700));

// One static object stands in for the plug-in. count tracks references, and the last Release also
// drops the driver interface that PublishDriverInterface obtained, so a finished conversation
// leaves count at 0.
struct test_plugin final : IPrintOemUI {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Only IPrintOemUI and IUnknown are answered; any other interface gets null and
        // E_NOINTERFACE.
        if (riid != IID_IPrintOemUI && riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++count); }
    ULONG Release() override {
        if (--count == 0 && driver) {
            driver->Release();
            driver = nullptr;
        }
        return ULONG(count);
    }
    // Every info request gets the same 4-byte value, with needed set to 4.
    HRESULT GetInfo(DWORD, void* buffer, DWORD, DWORD* needed) override {
        DWORD signature = 0x54534554;
        std::memcpy(buffer, &signature, 4);
        *needed = 4;
        return S_OK;
    }
    HRESULT DevMode(DWORD, POEMDMPARAM) override { return E_NOTIMPL; }
    HRESULT PublishDriverInterface(IUnknown* unknown) override {
        // The driver interface is held until the object's last reference goes.
        return unknown->QueryInterface(IID_IPrintOemDriverUI, reinterpret_cast<void**>(&driver));
    }
    HRESULT CommonUIProp(DWORD, POEMCUIPPARAM) override { return S_OK; }
    HRESULT DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM) override {
        // Reasons are kept as decimal strings: INIT is 0, DESTROY 2, SET_RESULT 3.
        g_plugin.reasons.push_back(std::to_string(info->Reason));
        if (info->Reason == PROPSHEETUI_REASON_INIT && g_plugin.add_page) {
            PROPSHEETPAGEA page{};
            page.dwSize = sizeof page;
            page.hInstance = kTestModule;
            page.pszTemplate = MAKEINTRESOURCEA(700);
            page.pfnDlgProc = empty_page;
            // Result becomes what the driver's add-page call returns; with add_page false it is
            // left as the driver set it, and the call fails with ERROR_DLL_INIT_FAILED.
            info->Result =
                ULONG_PTR(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGE, LPARAM(&page), 0));
        }
        return S_OK;
    }
    HRESULT DevicePropertySheets(PPROPSHEETUI_INFO, LPARAM) override { return E_NOTIMPL; }
    HRESULT DevQueryPrintEx(OEMUIOBJ*, DEVQUERYPRINT_INFO*, PDEVMODEW, void*) override { return E_NOTIMPL; }
    HRESULT DeviceCapabilities(OEMUIOBJ*, HANDLE, LPWSTR, WORD, void*, PDEVMODEW, void*, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT UpgradePrinter(DWORD, BYTE*) override { return E_NOTIMPL; }
    HRESULT PrinterEvent(LPWSTR, INT, DWORD, LPARAM) override { return E_NOTIMPL; }
    HRESULT DriverEvent(DWORD, DWORD, BYTE*, LPARAM) override { return E_NOTIMPL; }
    HRESULT QueryColorProfile(HANDLE, OEMUIOBJ*, PDEVMODEW, void*, ULONG, void*, ULONG*, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT FontInstallerDlgProc(HANDLE, UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
    HRESULT UpdateExternalFonts(HANDLE, HANDLE, LPWSTR) override { return E_NOTIMPL; }

    int count = 0;
    IPrintOemDriverUI* driver = nullptr;
};
test_plugin g_object;

// The factory has no lifetime of its own: AddRef and Release return constants, and QueryInterface
// hands itself out for any interface.
struct test_factory final : IClassFactory {
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 0; }
    // Each instance is the same g_object, with one more reference per call.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return g_object.QueryInterface(riid, ppv); }
    HRESULT LockServer(BOOL) override { return S_OK; }
} g_factory;

HRESULT test_get_class_object(REFCLSID, REFIID, LPVOID* ppv) {
    *ppv = SUCCEEDED(g_plugin.class_object) ? &g_factory : nullptr;
    return g_plugin.class_object;
}
HRESULT test_can_unload() { return g_plugin.can_unload; }

class TestPlugin : public DocumentProperties {
protected:
    // The base SetUp runs first to open the printer. The fake module registered under the
    // plug-in's name provides just these two exports, and TearDown's reset removes it.
    void SetUp() override {
        DocumentProperties::SetUp();
        g_plugin = behaviour{};
        quillon::ui::register_resources(kTestModule, &test_pages());
        // Converts a function pointer to FARPROC through a plain void(*)() pointer.
        auto entry = [](auto* function) { return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function)); };
        quillon::register_fake_module("libLumatypeUI.so", {{"DllGetClassObject", entry(&test_get_class_object)},
                                                           {"DllCanUnloadNow", entry(&test_can_unload)}});
    }
};

TEST_F(TestPlugin, APluginThatIsStillBusyStaysLoaded) {
    // S_FALSE from DllCanUnloadNow must keep the module loaded after the prompt.
    g_plugin.can_unload = S_FALSE;
    int loaded = quillon::loaded_module_count();
    dialogs.face.on_sheet([](sheet_driver& s) { s.ok(); });
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), IDOK);
    // INIT, SET_RESULT and DESTROY arrive in that order.
    EXPECT_EQ(g_plugin.reasons, (std::vector<std::string>{"0", "3", "2"}));
    EXPECT_EQ(g_object.count, 0);
    EXPECT_EQ(quillon::loaded_module_count(), loaded + 1);
    EXPECT_EQ(quillon::document_properties_calls().back(), "DllCanUnloadNow -> S_FALSE");
    // Once it is idle, the next call unloads it.
    g_plugin.can_unload = S_OK;
    // Even a size query unloads the now idle module.
    EXPECT_GT(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(quillon::loaded_module_count(), loaded);
}

TEST_F(TestPlugin, APluginWithoutPagesOrOfAnotherClassFails) {
    g_plugin.add_page = false;
    int loaded = quillon::loaded_module_count();
    SetLastError(0);
    EXPECT_LT(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), 0);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    // Without a page no sheet is shown, so SET_RESULT never comes, only INIT and DESTROY.
    EXPECT_EQ(g_plugin.reasons, (std::vector<std::string>{"0", "2"}));

    // Refusing the class fails a size query as well, and leaves nothing loaded.
    g_plugin.class_object = CLASS_E_CLASSNOTAVAILABLE;
    SetLastError(0);
    EXPECT_LT(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(quillon::loaded_module_count(), loaded);
}

TEST_F(TestPlugin, ASheetNobodyCanShowFails) {
    // With the face removed the sheet cannot be shown; the failures are collected rather than
    // ending the test.
    dialogs.capture_failures();
    quillon::ui::set_face(nullptr);
    SetLastError(0);
    EXPECT_LT(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // SET_RESULT still arrives between INIT and DESTROY though no sheet was shown.
    EXPECT_EQ(g_plugin.reasons, (std::vector<std::string>{"0", "3", "2"}));
    EXPECT_FALSE(dialogs.failures.empty());
}

}  // namespace
