// The settings plug-in's COM frame: the class factory, the IPrintOemUI object that hides the core
// driver's option items and adds the document property pages, the page set and the module-wide
// counts that decide when the plug-in may be unloaded.
#pragma once

#include <vector>

#include "platform/dialogs/win_commctrl.h"
#include "platform/printer_ui.h"

namespace quillon::ui {
struct resource_table;
}

// Plug-in objects alive, and locks taken through IClassFactory::LockServer.
extern LONG LiveObjectCount;
extern LONG ServerLockCount;

class OemUiPlugin final : public IPrintOemUI {
public:
    OemUiPlugin();
    ~OemUiPlugin();
    OemUiPlugin(const OemUiPlugin&) = delete;
    OemUiPlugin& operator=(const OemUiPlugin&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) override;
    HRESULT DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
    HRESULT PublishDriverInterface(IUnknown* pIUnknown) override;
    HRESULT CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) override;
    HRESULT DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
    HRESULT DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
    HRESULT DevQueryPrintEx(OEMUIOBJ*, DEVQUERYPRINT_INFO*, PDEVMODEW, void*) override;
    HRESULT DeviceCapabilities(OEMUIOBJ*, HANDLE, LPWSTR, WORD, void*, PDEVMODEW, void*, DWORD, DWORD*) override;
    HRESULT UpgradePrinter(DWORD, BYTE*) override;
    HRESULT PrinterEvent(LPWSTR, INT, DWORD, LPARAM) override;
    HRESULT DriverEvent(DWORD, DWORD, BYTE*, LPARAM) override;
    HRESULT QueryColorProfile(HANDLE, OEMUIOBJ*, PDEVMODEW, void*, ULONG, void*, ULONG*, ULONG*) override;
    HRESULT FontInstallerDlgProc(HANDLE, UINT, WPARAM, LPARAM) override;
    HRESULT UpdateExternalFonts(HANDLE, HANDLE, LPWSTR) override;

private:
    LONG count_ = 1;                          // references
    IPrintOemDriverUI* driver_ui_ = nullptr;  // kept from PublishDriverInterface
};

// The class factory of OemUiPlugin, locks counted in ServerLockCount.
using OemUiClassFactory = quillon::class_factory<OemUiPlugin, ServerLockCount>;

// One page of the document property sheet.
struct DocumentPage {
    int dialog;    // IDD_ template
    DLGPROC proc;  // its page procedure
};

// The document property pages in sheet order; the second is the batch output page when
// `batch_flag` is 1 (the control panel's sheet), the output page otherwise.
std::vector<DocumentPage> DocumentPageList(int batch_flag);

// The PROPSHEETPAGE the plug-in hands the sheet for a page.
PROPSHEETPAGEA MakePropSheetPage(const DocumentPage& page);

// Property-page callback: every page may be created.
UINT PageCallback(HWND window, UINT message, PROPSHEETPAGEA* page);

// The work of the IPrintOemUI methods (so named where the object hands them on).
HRESULT HideDriverOptItems(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam);
HRESULT AddDocumentPages(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
HRESULT AddDevicePages(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

// The frame's resources: the six option pages' templates, the icons and the cursor, and the
// stand-ins of pages not built yet.
void AddFrameResources(quillon::ui::resource_table& table);
