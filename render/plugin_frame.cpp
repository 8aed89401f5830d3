/*
 * Implements the printer driver's rendering plug-in as an in-process COM server. The exports hand
 * out a class factory, decide unloading from two shared counters, and report the last job's
 * outcome read from JobState(). The host calls EnableDriver to receive this module's hook table,
 * then EnablePDEV, where CreateOemPdev builds a per-device record holding unidrv's own function
 * for each hooked row. DisablePDEV frees that record. The helper interface stored in
 * PublishDriverInterface is handed to each record created afterwards and is released in
 * DisableDriver or the destructor.
 */
#include "plugin_frame.h"

#include <cstring>
#include <string>

#include "drawing_bridge.h"
#include "platform/win_error.h"
#include "print_job.h"
#include "private_devmode.h"
#include "settings_store.h"
#include "text_capture.h"

// Stays null until DllMain sees DLL_PROCESS_ATTACH.
HINSTANCE ModuleInstance = nullptr;

namespace {

LONG live_objects = 0;  // OemUniPlugin objects in existence
LONG server_locks = 0;  // LockServer(TRUE) not yet undone

using OemUniClassFactory = quillon::class_factory<OemUniPlugin, server_locks>;

// Casts any function pointer to PFN so hooks with different signatures fit one DRVFN table;
// whoever calls an entry must cast it back to its real signature.
template <typename Fn>
PFN hook(Fn fn)
{
    return reinterpret_cast<PFN>(fn);
}

// Stores the detailed code as the thread's last error, since the HRESULT returned is always the
// generic E_FAIL.
HRESULT fail_with(DWORD error)
{
    SetLastError(error);
    return E_FAIL;
}

// Stands for the process attach of the loaded library: the module's instance is the address of
// this object, which is unique to the module.
struct module_attach {
    module_attach() { DllMain(reinterpret_cast<HINSTANCE>(this), DLL_PROCESS_ATTACH, nullptr); }
} attach_at_load;

}  // namespace

// Row order matters: CreateOemPdev fills pfnUnidrv index for index from these rows, so
// pfnUnidrv[row] holds unidrv's function for DdiHookTable[row].iFunc.
const DRVFN DdiHookTable[DDI_HOOK_COUNT] = {
    {INDEX_DrvBitBlt, hook(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, hook(&DrvStretchBlt)},
    {INDEX_DrvStretchBltROP, hook(&DrvStretchBltROP)},
    {INDEX_DrvTextOut, hook(&DrvTextOut)},
    {INDEX_DrvStrokePath, hook(&DrvStrokePath)},
    {INDEX_DrvFillPath, hook(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, hook(&DrvStrokeAndFillPath)},
    {INDEX_DrvStartPage, hook(&DrvStartPage)},
    {INDEX_DrvSendPage, hook(&DrvSendPage)},
    {INDEX_DrvStartDoc, hook(&DrvStartDoc)},
    {INDEX_DrvEndDoc, hook(&DrvEndDoc)},
    {INDEX_DrvNextBand, hook(&DrvNextBand)},
    {INDEX_DrvStartBanding, hook(&DrvStartBanding)},
    {INDEX_DrvCopyBits, hook(&DrvCopyBits)},
};

// Only attach records the instance; every other reason is ignored and TRUE is returned.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) ModuleInstance = instance;
    return TRUE;
}

// Plain reads with no interlock, so each result is only a snapshot.
LONG LiveObjectCount() { return live_objects; }
LONG ServerLockCount() { return server_locks; }

// Zeroes both counters whatever objects or locks still exist.
void quillon::reset_plugin_counts()
{
    live_objects = 0;
    server_locks = 0;
}

// ---------------------------------------------------------------- server exports

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    // The factory type carries server_locks, so its lock calls move the same counter that
    // DllCanUnloadNow reads.
    return quillon::get_class_object<OemUniClassFactory>(CLSID_OemUniPlugin, rclsid, riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return quillon::server_can_unload(live_objects, server_locks); }

// The host path of the PDF file the last job completed, or none (the print host tells the user).
extern "C" QUILLON_EXPORT const char* QuillonOutputPath()
{
    // Returns a pointer into JobState's string, valid only while that string is unchanged; an
    // empty string is reported as null, not "".
    const std::string& path = JobState().WrittenPath;
    return path.empty() ? nullptr : path.c_str();
}

// The host path of a PDF file the last job chose but could not open or write, or none.
extern "C" QUILLON_EXPORT const char* QuillonFailedPath()
{
    const std::string& path = JobState().FailedPath;
    return path.empty() ? nullptr : path.c_str();
}

// Why the last job could not open the file QuillonFailedPath names, or none when not known; with no
// file named, why the job was refused a file (it was a gone batch's).
extern "C" QUILLON_EXPORT const char* QuillonFailedReason()
{
    const std::string& reason = JobState().FailedReason;
    return reason.empty() ? nullptr : reason.c_str();
}

// Why the last job chose no file at all ("the save was cancelled"), or none.
extern "C" QUILLON_EXPORT const char* QuillonNoFileReason()
{
    const std::string& reason = JobState().NoFileReason;
    return reason.empty() ? nullptr : reason.c_str();
}

// What the last job could not do that did not stop it, a line each, or none.
extern "C" QUILLON_EXPORT const char* QuillonJobProblems()
{
    const std::string& problems = JobState().Problems;
    return problems.empty() ? nullptr : problems.c_str();
}

// Why the printer's settings could not be read at the last conversion, or none.
extern "C" QUILLON_EXPORT const char* QuillonSettingsFailure()
{
    // Copies into a function-static string so the returned pointer outlives the call; each call
    // overwrites it, so all callers share one buffer.
    static std::string failure;
    failure = SettingsFailure();
    return failure.empty() ? nullptr : failure.c_str();
}

// ---------------------------------------------------------------- the plug-in object

OemUniPlugin::OemUniPlugin() { InterlockedIncrement(&live_objects); }

// Pairs with the constructor's increment and drops the helper reference if DisableDriver has not
// already done so.
OemUniPlugin::~OemUniPlugin()
{
    if (driver_) driver_->Release();
    InterlockedDecrement(&live_objects);
}

// Both accepted IIDs yield the same IPrintOemUni pointer, which keeps COM identity; the pointer
// carries a new reference.
HRESULT OemUniPlugin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemUni)) {
        *ppv = static_cast<IPrintOemUni*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG OemUniPlugin::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&count_)); }

ULONG OemUniPlugin::Release()
{
    LONG left = InterlockedDecrement(&count_);
    // The object deletes itself at zero, so no member may be touched after this line.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// For signature and version, pcbNeeded is set to 4 before the buffer check, so a caller learns the
// size even when the call fails.
HRESULT OemUniPlugin::GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded)
{
    if (!pcbNeeded) return fail_with(ERROR_INVALID_PARAMETER);
    switch (dwMode) {
        case OEMGI_GETSIGNATURE:
        case OEMGI_GETVERSION: {
            *pcbNeeded = sizeof(DWORD);
            if (!pBuffer || cbSize < sizeof(DWORD)) return fail_with(ERROR_INSUFFICIENT_BUFFER);
            DWORD value = dwMode == OEMGI_GETSIGNATURE ? OEM_SIGNATURE : OEM_VERSION;
            std::memcpy(pBuffer, &value, sizeof value);
            return S_OK;
        }
        // Reports 8 bytes needed but writes nothing and always fails.
        case OEMGI_GETPUBLISHERINFO: *pcbNeeded = 8; return E_FAIL;
        default: return fail_with(ERROR_INVALID_PARAMETER);
    }
}

HRESULT OemUniPlugin::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam)
{
    return HandlePrivateDevMode(dwMode, pOemDMParam);
}

HRESULT OemUniPlugin::EnableDriver(DWORD, DWORD, DRVENABLEDATA* pded)
{
    // The two DWORD arguments are ignored; only the table is filled in.
    if (!pded) return fail_with(ERROR_INVALID_PARAMETER);
    FillDrvEnableData(pded);
    return S_OK;
}

HRESULT OemUniPlugin::DisableDriver()
{
    // Cleared after release so the destructor does not release twice and a later
    // PublishDriverInterface can store a new helper.
    if (driver_) {
        driver_->Release();
        driver_ = nullptr;
    }
    return S_OK;
}

HRESULT OemUniPlugin::EnablePDEV(PDEVOBJ pdevobj, LPWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                                 ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                                 DRVENABLEDATA* pded, PDEVOEM* pDevOem)
{
    if (!pDevOem) return fail_with(ERROR_INVALID_PARAMETER);
    // Gets driver_ as it is now, so the record holds the helper only if PublishDriverInterface ran
    // first; pded is unidrv's table, searched for functions to call through to.
    OemPdev* pdev = CreateOemPdev(driver_, pdevobj, pPrinterName, cPatterns, phsurfPatterns, cjGdiInfo, pGdiInfo,
                                  cjDevInfo, pDevInfo, pded);
    *pDevOem = pdev;
    return pdev ? S_OK : E_FAIL;
}

HRESULT OemUniPlugin::DisablePDEV(PDEVOBJ pdevobj)
{
    if (pdevobj) {
        // Cleared so a repeated DisablePDEV passes null, which DestroyOemPdev ignores.
        DestroyOemPdev(static_cast<OemPdev*>(pdevobj->pdevOEM));
        pdevobj->pdevOEM = nullptr;
    }
    return S_OK;
}

// Nothing is carried from the old device to the new one.
HRESULT OemUniPlugin::ResetPDEV(PDEVOBJ, PDEVOBJ) { return S_OK; }

HRESULT OemUniPlugin::PublishDriverInterface(IUnknown* pIUnknown)
{
    // The first helper stored is kept; later calls succeed without querying again until
    // DisableDriver clears it.
    if (driver_) return S_OK;
    if (!pIUnknown) return E_FAIL;
    void* found = nullptr;
    // On success, found carries the reference from QueryInterface, which driver_ then owns and
    // releases.
    if (FAILED(pIUnknown->QueryInterface(IID_IPrintOemDriverUni, &found)) || !found) {
        driver_ = nullptr;
        return E_FAIL;
    }
    driver_ = static_cast<IPrintOemDriverUni*>(found);
    return S_OK;
}

HRESULT OemUniPlugin::GetImplementedMethod(LPSTR pMethodName)
{
    // Only "ImageProcessing" gets S_OK; every other name, and null, gets S_FALSE.
    return pMethodName && std::strcmp(pMethodName, "ImageProcessing") == 0 ? S_OK : S_FALSE;
}

HRESULT OemUniPlugin::DriverDMS(void*, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded)
{
    if (!pcbNeeded) return fail_with(ERROR_INVALID_PARAMETER);
    // Unlike GetInfo, pcbNeeded is written only when the buffer is short; success leaves it
    // untouched.
    if (!pBuffer || cbSize < sizeof(DWORD)) {
        *pcbNeeded = sizeof(DWORD);
        return fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD hooks = DRIVER_DMS_HOOKS;
    std::memcpy(pBuffer, &hooks, sizeof hooks);
    return S_OK;
}

HRESULT OemUniPlugin::CommandCallback(PDEVOBJ, DWORD, DWORD, DWORD*, INT*) { return E_NOTIMPL; }

HRESULT OemUniPlugin::ImageProcessing(PDEVOBJ, BYTE* pSrcBitmap, BITMAPINFOHEADER*, BYTE*, DWORD, IPPARAMS*,
                                      BYTE** ppbResult)
{
    if (!ppbResult) return fail_with(ERROR_INVALID_PARAMETER);
    *ppbResult = pSrcBitmap;
    return S_OK;
}

HRESULT OemUniPlugin::FilterGraphics(PDEVOBJ, BYTE*, DWORD) { return E_NOTIMPL; }
HRESULT OemUniPlugin::Compression(PDEVOBJ, BYTE*, BYTE*, DWORD, DWORD, INT*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::HalftonePattern(PDEVOBJ, BYTE*, DWORD, DWORD, DWORD, DWORD, BYTE*, DWORD) { return E_NOTIMPL; }
HRESULT OemUniPlugin::MemoryUsage(PDEVOBJ, OEMMEMORYUSAGE*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::TTYGetInfo(PDEVOBJ, DWORD, void*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::DownloadFontHeader(PDEVOBJ, UNIFONTOBJ*, DWORD*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::DownloadCharGlyph(PDEVOBJ, UNIFONTOBJ*, HGLYPH, DWORD*, DWORD*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::TTDownloadMethod(PDEVOBJ, UNIFONTOBJ*, DWORD*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::OutputCharStr(PDEVOBJ, UNIFONTOBJ*, DWORD, DWORD, void*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::SendFontCmd(PDEVOBJ, UNIFONTOBJ*, FINVOCATION*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                      POINTL*, MIX)
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- the driver table and the device record

void FillDrvEnableData(DRVENABLEDATA* pded)
{
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    // The count must match DdiHookTable's size, which both take from DDI_HOOK_COUNT.
    pded->c = DDI_HOOK_COUNT;
    // The driver only reads the table.
    pded->pdrvfn = const_cast<DRVFN*>(DdiHookTable);
}

OemPdev* CreateOemPdev(IPrintOemDriverUni* driver, PDEVOBJ, LPWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG,
                       DEVINFO* dev_info, const DRVENABLEDATA* unidrv)
{
    if (!dev_info) return nullptr;
    // GHND gives movable, zero-filled memory; hBlock is kept in the record so DestroyOemPdev can
    // unlock and free it from the pointer alone.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(OemPdev));
    if (!block) return nullptr;
    auto* pdev = static_cast<OemPdev*>(GlobalLock(block));
    if (!pdev) {
        GlobalFree(block);
        return nullptr;
    }
    pdev->hBlock = block;
    // Example: if row 3 is INDEX_DrvTextOut and unidrv lists that index at position 7,
    // pfnUnidrv[3] gets entry 7's pfn; a row unidrv does not list, or every row when unidrv has no
    // table, stays null, so hooks must check before calling through.
    for (int row = 0; row < DDI_HOOK_COUNT; ++row) {
        pdev->pfnUnidrv[row] = nullptr;
        if (!unidrv || !unidrv->pdrvfn) continue;
        for (ULONG i = 0; i < unidrv->c; ++i) {
            if (unidrv->pdrvfn[i].iFunc == DdiHookTable[row].iFunc) {
                pdev->pfnUnidrv[row] = unidrv->pdrvfn[i].pfn;
                break;
            }
        }
    }
    dev_info->flGraphicsCaps |= OEM_GRAPHICS_CAPS;
    pdev->pOEMHelp = driver;
    // A growable private heap for this device, destroyed with the record.
    pdev->hHeap = HeapCreate(0, 0, 0);
    if (!pdev->hHeap) {
        GlobalUnlock(block);
        GlobalFree(block);
        return nullptr;
    }
    return pdev;
}

void DestroyOemPdev(OemPdev* pdev)
{
    if (!pdev) return;
    HGLOBAL block = pdev->hBlock;
    // hBlock is read and the heap destroyed before the block is freed, because both handles live
    // inside the block.
    if (pdev->hHeap) HeapDestroy(pdev->hHeap);
    GlobalUnlock(block);
    GlobalFree(block);
}

OemPdev* OemPdevOfSurface(SURFOBJ* pso)
{
    // dhpdev is taken as the DEVOBJ whose pdevOEM holds the record EnablePDEV returned; a null
    // surface or device gives null.
    if (!pso || !pso->dhpdev) return nullptr;
    return static_cast<OemPdev*>(static_cast<DEVOBJ*>(pso->dhpdev)->pdevOEM);
}
