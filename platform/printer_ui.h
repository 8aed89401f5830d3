// What a settings plug-in and the core printer driver's user interface hand each other: the
// IPrintOemUI interface the plug-in implements, the IPrintOemDriverUI interface the driver
// offers, the driver's option items and the property-sheet records of the sheet that hosts
// the plug-in's pages.
#pragma once

#include "com.h"
#include "devmode.h"

// The settings plug-in's class, the one class its server offers.
constexpr CLSID CLSID_OemUiPlugin = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

constexpr IID IID_IPrintOemUI = {0xC6A7A9D0, 0x774C, 0x11D1, {0x94, 0x7F, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};
constexpr IID IID_IPrintOemDriverUI = {0x92B05D50, 0x78BC, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

typedef LONG_PTR LPARAM;
typedef ULONG_PTR WPARAM;
typedef LONG_PTR LRESULT;

// One option item of the driver's own dialogs.
struct OPTITEM {
  WORD cbSize;
  DWORD Flags;   // OPTIF_
  LPWSTR pName;  // the item's caption
};
constexpr DWORD OPTIF_HIDE = 0x00000002;

// What CommonUIProp receives: the driver's option items and the plug-in's own.
struct OEMCUIPPARAM {
  DWORD cbSize;
  HANDLE hPrinter;
  PDEVMODEW pPublicDM;
  void* pOEMDM;
  OPTITEM* pDrvOptItems;  // the core driver's items, or none
  DWORD cDrvOptItems;
  OPTITEM* pOEMOptItems;  // the plug-in's items, or none
  DWORD cOEMOptItems;
};
typedef OEMCUIPPARAM* POEMCUIPPARAM;

constexpr DWORD OEMCUIP_DOCPROP = 1;
constexpr DWORD OEMCUIP_PRNPROP = 2;

// The property-sheet host's callback: function CPSFUNC_ with two arguments.
typedef LONG_PTR (*PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);
constexpr UINT CPSFUNC_ADD_PROPSHEETPAGE = 1;

// What DocumentPropertySheets and DevicePropertySheets receive.
struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;                     // PROPSHEETUI_INFO_VERSION
  WORD Flags;
  WORD Reason;                      // PROPSHEETUI_REASON_
  HANDLE hComPropSheet;             // the sheet, first argument of pfnComPropSheet
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;                 // the plug-in's answer
};
typedef PROPSHEETUI_INFO* PPROPSHEETUI_INFO;

constexpr WORD PROPSHEETUI_INFO_VERSION = 0x0100;
constexpr WORD PROPSHEETUI_REASON_INIT = 0;
constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;
constexpr WORD PROPSHEETUI_REASON_GET_ICON = 4;

// What lParam points to with PROPSHEETUI_REASON_SET_RESULT.
struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};

// Parameter records of methods the plug-ins do not implement; never looked into.
struct OEMUIOBJ;
struct DEVQUERYPRINT_INFO;

// What the core driver's user interface offers a settings plug-in; the plug-in only keeps a
// reference to it.
struct IPrintOemDriverUI : IUnknown {
 protected:
  ~IPrintOemDriverUI() = default;
};

// The settings plug-in's interface, slots 3 to 16 after IUnknown's in this order.
struct IPrintOemUI : IUnknown {
  virtual HRESULT GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) = 0;
  virtual HRESULT DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) = 0;
  virtual HRESULT PublishDriverInterface(IUnknown* pIUnknown) = 0;
  virtual HRESULT CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) = 0;
  virtual HRESULT DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) = 0;
  virtual HRESULT DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) = 0;
  virtual HRESULT DevQueryPrintEx(OEMUIOBJ* poemuiobj, DEVQUERYPRINT_INFO* pDQPInfo, PDEVMODEW pPublicDM,
                                  void* pOEMDM) = 0;
  virtual HRESULT DeviceCapabilities(OEMUIOBJ* poemuiobj, HANDLE hPrinter, LPWSTR pDeviceName, WORD wCapability,
                                     void* pOutput, PDEVMODEW pPublicDM, void* pOEMDM, DWORD dwOld,
                                     DWORD* dwResult) = 0;
  virtual HRESULT UpgradePrinter(DWORD dwLevel, BYTE* pDriverUpgradeInfo) = 0;
  virtual HRESULT PrinterEvent(LPWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam) = 0;
  virtual HRESULT DriverEvent(DWORD dwDriverEvent, DWORD dwLevel, BYTE* pDriverInfo, LPARAM lParam) = 0;
  virtual HRESULT QueryColorProfile(HANDLE hPrinter, OEMUIOBJ* poemuiobj, PDEVMODEW pPublicDM, void* pOEMDM,
                                    ULONG ulQueryMode, void* pvProfileData, ULONG* pcbProfileData,
                                    ULONG* pflProfileData) = 0;
  // The window argument is the dialog's window handle.
  virtual HRESULT FontInstallerDlgProc(HANDLE hWnd, UINT usMsg, WPARAM wParam, LPARAM lParam) = 0;
  virtual HRESULT UpdateExternalFonts(HANDLE hPrinter, HANDLE hHeap, LPWSTR pwstrCartridges) = 0;

 protected:
  ~IPrintOemUI() = default;
};
