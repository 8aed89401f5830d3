/*
 * Implements the settings plug-in's COM object and the page work it hands on to free functions.
 * Driver calls arrive at OemUiPlugin, which answers GetInfo itself, keeps the first driver
 * interface it obtains and forwards the option-item, DEVMODE and property-sheet calls.
 * AddDocumentPages loads the process settings, builds one record per page through DocumentPageList
 * and MakePropSheetPage, and hands each record to the sheet's callback; unreadable settings stop
 * it with a warning instead. LiveObjectCount rises and falls with each object's life and, together
 * with ServerLockCount, decides whether the module may be unloaded.
 */
#include "oem_ui.h"

#include <cstring>
#include <new>
#include <string>

#include "batch_handshake.h"
#include "pages.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "private_devmode.h"
#include "settings_store.h"
#include "ui_module.h"

LONG LiveObjectCount = 0;
LONG ServerLockCount = 0;

namespace {

// Callers see ERROR_INVALID_PARAMETER in the last error alongside a plain E_FAIL.
HRESULT bad_argument() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
}

// Settings that could not be read are not shown as pages of defaults, which would pass for them:
// the user is told why, and the sheet fails.
HRESULT refuse_unread_settings() {
    const std::string text = "The printer's settings cannot be shown: " + SettingsFailure() + ".";
    MessageBoxA(nullptr, text.c_str(), "Warning", MB_OK | MB_ICONWARNING);
    SetLastError(ERROR_REGISTRY_IO_FAILED);
    return E_FAIL;
}

}  // namespace

// ---------------------------------------------------------------- the plug-in object

OemUiPlugin::OemUiPlugin() { InterlockedIncrement(&LiveObjectCount); }

// Drops the reference taken in PublishDriverInterface, if there is one, before the object stops
// being counted.
OemUiPlugin::~OemUiPlugin() {
    if (driver_ui_) driver_ui_->Release();
    InterlockedDecrement(&LiveObjectCount);
}

HRESULT OemUiPlugin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IUnknown and IPrintOemUI return the same pointer, so comparing objects through IUnknown
    // works; any other interface is refused with *ppv cleared.
    if (riid == IID_IUnknown || riid == IID_IPrintOemUI) {
        *ppv = static_cast<IPrintOemUI*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG OemUiPlugin::AddRef() { return ULONG(InterlockedIncrement(&count_)); }

ULONG OemUiPlugin::Release() {
    LONG n = InterlockedDecrement(&count_);
    // The count starts at 1 at construction, so a single Release by the creator deletes the
    // object.
    if (n == 0) delete this;
    return ULONG(n);
}

// The checks run in a fixed order. A null pcbNeeded or an unknown mode fails before pcbNeeded is
// written; then 4 is written for any known mode; then the buffer is checked; only after that is
// the publisher mode refused. So a publisher request with a 3-byte buffer reports 4 and
// ERROR_INSUFFICIENT_BUFFER, while one with 64 bytes reports 0 and ERROR_NOT_SUPPORTED.
HRESULT OemUiPlugin::GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) {
    if (!pcbNeeded) return bad_argument();
    if (dwMode != OEMGI_GETSIGNATURE && dwMode != OEMGI_GETVERSION && dwMode != OEMGI_GETPUBLISHERINFO)
        return bad_argument();
    *pcbNeeded = sizeof(DWORD);
    if (!pBuffer || cbSize < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return E_FAIL;
    }
    if (dwMode == OEMGI_GETPUBLISHERINFO) {
        *pcbNeeded = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return E_FAIL;
    }
    DWORD value = dwMode == OEMGI_GETSIGNATURE ? OEM_SIGNATURE : OEM_VERSION;
    std::memcpy(pBuffer, &value, sizeof value);  // the caller's buffer need not be aligned
    return S_OK;
}

// The same private DEVMODE part as the rendering plug-in's, with its settings load on conversion.
HRESULT OemUiPlugin::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) { return HandlePrivateDevMode(dwMode, pOemDMParam); }

HRESULT OemUiPlugin::PublishDriverInterface(IUnknown* pIUnknown) {
    // Only the first interface is kept; later calls succeed without querying the new object, so
    // its reference count is left alone.
    if (driver_ui_) return S_OK;
    if (!pIUnknown) return E_FAIL;
    void* driver = nullptr;
    // The reference that QueryInterface adds is the one the destructor releases.
    if (FAILED(pIUnknown->QueryInterface(IID_IPrintOemDriverUI, &driver)) || !driver) return E_FAIL;
    driver_ui_ = static_cast<IPrintOemDriverUI*>(driver);
    return S_OK;
}

HRESULT OemUiPlugin::CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) {
    return HideDriverOptItems(dwMode, pOemCUIPParam);
}

HRESULT OemUiPlugin::DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return AddDocumentPages(pPSUIInfo, lParam);
}

HRESULT OemUiPlugin::DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return AddDevicePages(pPSUIInfo, lParam);
}

HRESULT OemUiPlugin::DevQueryPrintEx(OEMUIOBJ*, DEVQUERYPRINT_INFO*, PDEVMODEW, void*) { return E_NOTIMPL; }
HRESULT OemUiPlugin::DeviceCapabilities(OEMUIOBJ*, HANDLE, LPWSTR, WORD, void*, PDEVMODEW, void*, DWORD, DWORD*) {
    return E_NOTIMPL;
}
HRESULT OemUiPlugin::UpgradePrinter(DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT OemUiPlugin::PrinterEvent(LPWSTR, INT, DWORD, LPARAM) { return E_NOTIMPL; }
HRESULT OemUiPlugin::DriverEvent(DWORD, DWORD, BYTE*, LPARAM) { return E_NOTIMPL; }
HRESULT OemUiPlugin::QueryColorProfile(HANDLE, OEMUIOBJ*, PDEVMODEW, void*, ULONG, void*, ULONG*, ULONG*) {
    return E_NOTIMPL;
}
HRESULT OemUiPlugin::FontInstallerDlgProc(HANDLE, UINT, WPARAM, LPARAM) { return E_NOTIMPL; }
HRESULT OemUiPlugin::UpdateExternalFonts(HANDLE, HANDLE, LPWSTR) { return E_NOTIMPL; }

// ---------------------------------------------------------------- the page set

std::vector<DocumentPage> DocumentPageList(int batch_flag) {
    return {
        {IDD_PAGE_SETUP, PageSetupPageProc},
        batch_flag == 1 ? DocumentPage{IDD_BATCH_OUTPUT, BatchOutputPageProc}
                        : DocumentPage{IDD_OUTPUT, OutputPageProc},
        {IDD_BOOKMARK, BookmarkPageProc},
        {IDD_INFO, InfoPageProc},
        {IDD_FONT, FontPageProc},
        {IDD_LINKS, LinksPageProc},
        {IDD_SECURITY, SecurityPageProc},
        {IDD_VIEWER, ViewerPageProc},
        {IDD_WATERMARK, WatermarkPageProc},
    };
}

// Only the version-1 fields are filled, so title, icon and lParam stay zero; the template is the
// dialog id passed as an integer resource.
PROPSHEETPAGEA MakePropSheetPage(const DocumentPage& page) {
    PROPSHEETPAGEA p{};
    p.dwSize = PROPSHEETPAGEA_V1_SIZE;
    p.dwFlags = PSP_USECALLBACK;
    p.hInstance = ModuleInstance;
    p.pszTemplate = MAKEINTRESOURCEA(WORD(page.dialog));
    p.pfnDlgProc = page.proc;
    p.pfnCallback = PageCallback;
    return p;
}

// The arguments are ignored, so PSPCB_RELEASE gets 1 as well.
UINT PageCallback(HWND, UINT, PROPSHEETPAGEA*) { return 1; }

HRESULT HideDriverOptItems(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) {
    // The mode and the record are checked before anything is touched; a null item array is
    // accepted and nothing is hidden.
    if ((dwMode != OEMCUIP_DOCPROP && dwMode != OEMCUIP_PRNPROP) || !pOemCUIPParam) return bad_argument();
    if (pOemCUIPParam->pDrvOptItems)
        for (DWORD i = 0; i < pOemCUIPParam->cDrvOptItems; ++i)
            pOemCUIPParam->pDrvOptItems[i].Flags |= OPTIF_HIDE;
    return S_OK;
}

namespace {

// The reasons both property-sheet methods answer alike; false for INIT, which each does its own way.
bool answer_common_reason(PPROPSHEETUI_INFO info, LPARAM lParam, HRESULT& hr) {
    hr = S_OK;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: return false;
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
    case PROPSHEETUI_REASON_DESTROY:
    // These three reasons answer with Result 1 and do no other work.
    case PROPSHEETUI_REASON_GET_ICON: info->Result = 1; return true;
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
        if (!result)
            hr = bad_argument();
        else
            info->Result = ULONG_PTR(result->Result);
        return true;
    }
    }
    // An unrecognised reason is answered with S_OK and Result left untouched.
    return true;
}

}  // namespace

HRESULT AddDocumentPages(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    // The version is checked before the reason, so a wrong version fails even for DESTROY.
    if (!pPSUIInfo || pPSUIInfo->Version != PROPSHEETUI_INFO_VERSION) return bad_argument();
    HRESULT hr;
    if (answer_common_reason(pPSUIInfo, lParam, hr)) return hr;
    // This is checked only at INIT, after the common reasons, because only adding pages calls the
    // callback.
    if (!pPSUIInfo->pfnComPropSheet) return bad_argument();
    PrinterSettings& settings = ProcessSettings();
    // The settings are loaded on each INIT, so every sheet shows them as they are stored at that
    // moment; if loading fails, no page is added.
    if (!LoadSettings(settings)) return refuse_unread_settings();
    // The batch output page only in the control panel's own sheet, whatever a batch stored.
    for (const DocumentPage& page : DocumentPageList(quillon::batch_sheet_process() ? 1 : 0)) {
        // The record is local to one iteration, so its address is valid only during that one
        // callback call.
        PROPSHEETPAGEA record = MakePropSheetPage(page);
        // Result ends up holding the answer to the last add.
        pPSUIInfo->Result = ULONG_PTR(
            pPSUIInfo->pfnComPropSheet(pPSUIInfo->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGE, LPARAM(&record), 0));
    }
    return S_OK;
}

HRESULT AddDevicePages(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    if (!pPSUIInfo || pPSUIInfo->Version != PROPSHEETUI_INFO_VERSION) return bad_argument();
    HRESULT hr;
    if (answer_common_reason(pPSUIInfo, lParam, hr)) return hr;
    // The outcome of the load is ignored: device sheets add no pages and always succeed at INIT.
    LoadSettings();
    return S_OK;
}
