// The rendering plug-in's COM frame: the server exports, the IPrintOemUni
// object, the table of hooked drawing calls handed to the core driver, and the per-device record
// made at EnablePDEV that keeps the driver's own functions.
#pragma once

#include "platform/printer_driver.h"
#include "platform/win_memory.h"

// Reasons DllMain is called for; the module keeps its instance at process attach.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// The module instance handle kept at process attach: the instance of dialog 103.
extern HINSTANCE ModuleInstance;

// Keeps the instance at process attach; TRUE always.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Plug-in objects in existence and server locks held (DllCanUnloadNow's two counts).
LONG LiveObjectCount();
LONG ServerLockCount();

// The object behind IPrintOemUni. Made with count 1 and no driver interface.
class OemUniPlugin final : public IPrintOemUni {
public:
    OemUniPlugin();
    OemUniPlugin(const OemUniPlugin&) = delete;
    OemUniPlugin& operator=(const OemUniPlugin&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) override;
    HRESULT DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
    HRESULT EnableDriver(DWORD DriverVersion, DWORD cbSize, DRVENABLEDATA* pded) override;
    HRESULT DisableDriver() override;
    HRESULT EnablePDEV(PDEVOBJ pdevobj, LPWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns, ULONG cjGdiInfo,
                       GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded,
                       PDEVOEM* pDevOem) override;
    HRESULT DisablePDEV(PDEVOBJ pdevobj) override;
    HRESULT ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override;
    HRESULT PublishDriverInterface(IUnknown* pIUnknown) override;
    HRESULT GetImplementedMethod(LPSTR pMethodName) override;
    HRESULT DriverDMS(void* pDevObj, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) override;
    HRESULT CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount, DWORD* pdwParams,
                            INT* piResult) override;
    HRESULT ImageProcessing(PDEVOBJ pdevobj, BYTE* pSrcBitmap, BITMAPINFOHEADER* pBitmapInfoHeader, BYTE* pColorTable,
                            DWORD dwCallbackID, IPPARAMS* pIPParams, BYTE** ppbResult) override;
    HRESULT FilterGraphics(PDEVOBJ pdevobj, BYTE* pBuf, DWORD dwLen) override;
    HRESULT Compression(PDEVOBJ pdevobj, BYTE* pInBuf, BYTE* pOutBuf, DWORD dwInLen, DWORD dwOutLen,
                        INT* piResult) override;
    HRESULT HalftonePattern(PDEVOBJ pdevobj, BYTE* pHTPattern, DWORD dwHTPatternX, DWORD dwHTPatternY,
                            DWORD dwHTNumPatterns, DWORD dwCallbackID, BYTE* pResource, DWORD dwResourceSize) override;
    HRESULT MemoryUsage(PDEVOBJ pdevobj, OEMMEMORYUSAGE* pMemoryUsage) override;
    HRESULT TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, void* pOutputBuf, DWORD dwSize,
                       DWORD* pcbcNeeded) override;
    HRESULT DownloadFontHeader(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, DWORD* pdwResult) override;
    HRESULT DownloadCharGlyph(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, HGLYPH hGlyph, DWORD* pdwWidth,
                              DWORD* pdwResult) override;
    HRESULT TTDownloadMethod(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, DWORD* pdwResult) override;
    HRESULT OutputCharStr(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, DWORD dwType, DWORD dwCount, void* pGlyph) override;
    HRESULT SendFontCmd(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, FINVOCATION* pFInv) override;
    HRESULT TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                            RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                            MIX mix) override;

    // The driver's interface kept since PublishDriverInterface, or none.
    IPrintOemDriverUni* DriverInterface() const { return driver_; }

private:
    ~OemUniPlugin();
    LONG count_ = 1;
    IPrintOemDriverUni* driver_ = nullptr;
};

// Its class factory, OemUniClassFactory, is the platform's quillon::class_factory of OemUniPlugin
// (plugin_frame.cpp).

// The hooked drawing and job calls, in the order the core driver is handed them.
constexpr int DDI_HOOK_COUNT = 14;
extern const DRVFN DdiHookTable[DDI_HOOK_COUNT];

// Rows of DdiHookTable (and slots of OemPdev::pfnUnidrv).
enum DdiHookRow {
    HOOK_ROW_BITBLT, HOOK_ROW_STRETCHBLT, HOOK_ROW_STRETCHBLTROP, HOOK_ROW_TEXTOUT, HOOK_ROW_STROKEPATH,
    HOOK_ROW_FILLPATH, HOOK_ROW_STROKEANDFILLPATH, HOOK_ROW_STARTPAGE, HOOK_ROW_SENDPAGE, HOOK_ROW_STARTDOC,
    HOOK_ROW_ENDDOC, HOOK_ROW_NEXTBAND, HOOK_ROW_STARTBANDING, HOOK_ROW_COPYBITS,
};

// What EnableDriver answers: version 0x30000, the 14 rows of DdiHookTable.
void FillDrvEnableData(DRVENABLEDATA* pded);

// The drawing calls the object's DriverDMS names: exactly the eight drawing hooks of the table.
constexpr DWORD DRIVER_DMS_HOOKS = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                                   HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;

// The per-device record: one zero-filled moveable global block, locked from EnablePDEV to
// DisablePDEV.
struct OemPdev {
    PFN pfnUnidrv[DDI_HOOK_COUNT];     // the core driver's own function of each table row, or none
    IPrintOemDriverUni* pOEMHelp;      // the driver's interface the object kept (not counted)
    HANDLE hHeap;                      // the private heap
    HGLOBAL hBlock;                    // the global block holding this record
};

// Makes the record: the core driver's functions by row from its table `unidrv`, the graphics
// capabilities added to `dev_info`, the driver's interface copied, a growable private heap. None
// when the block or the heap cannot be made or `dev_info` is missing (nothing stays allocated).
OemPdev* CreateOemPdev(IPrintOemDriverUni* driver, PDEVOBJ devobj, LPWSTR printer_name, ULONG pattern_count,
                       HSURF* patterns, ULONG gdi_info_size, GDIINFO* gdi_info, ULONG dev_info_size,
                       DEVINFO* dev_info, const DRVENABLEDATA* unidrv);
// Destroys the private heap, unlocks and frees the record. None does nothing.
void DestroyOemPdev(OemPdev* pdev);

// The record of the device a surface belongs to (its dhpdev is the driver's DEVOBJ), or none.
OemPdev* OemPdevOfSurface(SURFOBJ* pso);

// The job hooks: each calls the core driver's own function (the one kept in the device record;
// TRUE stands for a function the driver lacks) before or after handing the event to the print job.
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
BOOL DrvSendPage(SURFOBJ* pso);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);

// The graphics capabilities the plug-in adds at EnablePDEV.
constexpr FLONG OEM_GRAPHICS_CAPS = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL |
                                    GCAPS_HALFTONE | GCAPS_OPAQUERECT;

namespace quillon {
// Test reset of the process-wide counts.
void reset_plugin_counts();
}  // namespace quillon
