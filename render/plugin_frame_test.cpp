#include "plugin_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win_error.h"
#include "platform/win_memory.h"
#include "private_devmode.h"

namespace {

// A driver interface that counts its references; `answers` false makes it refuse the interface.
class counted_driver final : public IPrintOemDriverUni {
public:
    // Made with `answers` true, it hands itself out like a real driver; made with false, every
    // QueryInterface fails, so a publish has nothing it can keep.
    explicit counted_driver(bool answers = true) : answers_(answers) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // Only the two interfaces the plug-in may ask for are answered, and a success adds a
        // reference. That is how a kept interface shows up in `count`.
        if (answers_ && (riid == IID_IPrintOemDriverUni || riid == IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A plain counter, so a test can compare the exact reference count after each call.
    ULONG AddRef() override { return static_cast<ULONG>(++count); }
    ULONG Release() override { return static_cast<ULONG>(--count); }
    LONG count = 1;  // the driver's own reference

private:
    bool answers_;
};

// Returns an object that holds only the caller's reference. The factory's Release must give 0,
// which shows the factory keeps no hold on the object it made.
IPrintOemUni* make_plugin()
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_OemUniPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IPrintOemUni* plugin = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUni, reinterpret_cast<void**>(&plugin)), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    return plugin;
}

TEST(PluginServer, ServesOnlyItsClassAndUnloadsOnlyWhenIdle)
{
    // A non-null sentinel: the next failing call must overwrite it with null, and the check after
    // it proves that.
    void* out = reinterpret_cast<void*>(1);
    const CLSID other = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(DllGetClassObject(CLSID_OemUniPlugin, IID_IPrintOemUni, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_OemUniPlugin, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    // The factory stands in as an outer object only to ask for aggregation, which the class
    // refuses.
    IUnknown* outer = factory;
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IPrintOemUni, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // A missing out pointer is refused before any object is made.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUni, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a refused object is gone again";

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // An unlock without a lock is not counted: the next lock still holds the module.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(ServerLockCount(), 0);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IPrintOemUni* plugin = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUni, reinterpret_cast<void**>(&plugin)), S_OK);
    // The factory goes away while its object lives on. Its count and the object's are separate.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(), 1);
    // A live object alone keeps the module from unloading, with no lock held.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(plugin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(plugin->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // QueryInterface added a reference to the same object, so 2 falls back to 1. The last Release
    // then frees the object.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(PluginObject, GetInfoAndDriverDms)
{
    IPrintOemUni* plugin = make_plugin();
    struct info_case {
        DWORD mode;
        DWORD size;
        bool with_needed;
        HRESULT result;
        // A zero here means GetLastError must still read the 0 the loop set before the call.
        DWORD error;     // 0: not set
        DWORD needed;
        DWORD value;     // written on success
    };
    // The rows cover a fitting and a short buffer, a larger buffer, a mode that fails without an
    // error code, an unknown mode, and a missing size pointer. The last two leave `needed` at its
    // 0xEE sentinel.
    const info_case cases[] = {
        {OEMGI_GETSIGNATURE, 4, true, S_OK, 0, 4, 0x57504453},
        {OEMGI_GETSIGNATURE, 3, true, E_FAIL, ERROR_INSUFFICIENT_BUFFER, 4, 0},
        {OEMGI_GETVERSION, 8, true, S_OK, 0, 4, 1},
        {OEMGI_GETPUBLISHERINFO, 64, true, E_FAIL, 0, 8, 0},
        {OEMGI_INTERFACEVERSION, 4, true, E_FAIL, ERROR_INVALID_PARAMETER, 0xEE, 0},
        {OEMGI_GETSIGNATURE, 4, false, E_FAIL, ERROR_INVALID_PARAMETER, 0xEE, 0},
    };
    for (const info_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
        // The zeroed buffer lets a failed row check that nothing was written into it, and 0xEE
        // shows when `needed` was left untouched.
        DWORD buffer[2] = {0, 0}, needed = 0xEE;
        SetLastError(0);
        EXPECT_EQ(plugin->GetInfo(c.mode, buffer, c.size, c.with_needed ? &needed : nullptr), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(needed, c.needed);
        EXPECT_EQ(buffer[0], c.value);
    }

    DWORD hooks = 0, needed = 0;
    SetLastError(0);
    // A zero-size buffer still reports the 4 bytes needed.
    EXPECT_EQ(plugin->DriverDMS(nullptr, &hooks, 0, &needed), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(plugin->DriverDMS(nullptr, nullptr, 4, &needed), E_FAIL) << "a missing buffer holds nothing";
    EXPECT_EQ(plugin->DriverDMS(nullptr, &hooks, 4, nullptr), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plugin->DriverDMS(nullptr, &hooks, 4, &needed), S_OK);
    // The hook mask is written only when buffer, size and size pointer are all present.
    EXPECT_EQ(hooks, 0x24EBu);
    plugin->Release();
}

TEST(PluginObject, ImplementsOnlyImageProcessing)
{
    IPrintOemUni* plugin = make_plugin();
    char exact[] = "ImageProcessing", lower[] = "imageprocessing", other[] = "FilterGraphics";
    EXPECT_EQ(plugin->GetImplementedMethod(exact), S_OK);
    // The method name is compared with case, so a lower-case name is not recognised.
    EXPECT_EQ(plugin->GetImplementedMethod(lower), S_FALSE);
    EXPECT_EQ(plugin->GetImplementedMethod(other), S_FALSE);
    EXPECT_EQ(plugin->GetImplementedMethod(nullptr), S_FALSE);

    BYTE bits[4] = {};
    BYTE* result = nullptr;
    // ImageProcessing hands the source bits back as its result, unchanged.
    EXPECT_EQ(plugin->ImageProcessing(nullptr, bits, nullptr, nullptr, 0, nullptr, &result), S_OK);
    EXPECT_EQ(result, bits);
    INT i = 0;
    DWORD d = 0;
    EXPECT_EQ(plugin->CommandCallback(nullptr, 0, 0, nullptr, &i), E_NOTIMPL);
    EXPECT_EQ(plugin->FilterGraphics(nullptr, bits, 4), E_NOTIMPL);
    EXPECT_EQ(plugin->Compression(nullptr, bits, bits, 4, 4, &i), E_NOTIMPL);
    EXPECT_EQ(plugin->HalftonePattern(nullptr, bits, 1, 1, 1, 0, bits, 4), E_NOTIMPL);
    EXPECT_EQ(plugin->MemoryUsage(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(plugin->TTYGetInfo(nullptr, 0, bits, 4, &d), E_NOTIMPL);
    EXPECT_EQ(plugin->DownloadFontHeader(nullptr, nullptr, &d), E_NOTIMPL);
    EXPECT_EQ(plugin->DownloadCharGlyph(nullptr, nullptr, 0, &d, &d), E_NOTIMPL);
    EXPECT_EQ(plugin->TTDownloadMethod(nullptr, nullptr, &d), E_NOTIMPL);
    EXPECT_EQ(plugin->OutputCharStr(nullptr, nullptr, 0, 0, bits), E_NOTIMPL);
    EXPECT_EQ(plugin->SendFontCmd(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(plugin->TextOutAsBitmap(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 0),
              E_NOTIMPL);
    // ResetPDEV succeeds even with no devices, unlike the E_NOTIMPL methods above.
    EXPECT_EQ(plugin->ResetPDEV(nullptr, nullptr), S_OK);
    plugin->Release();
}

TEST(PluginObject, KeepsTheDriverInterfaceFromPublishToDisable)
{
    counted_driver driver;
    IPrintOemUni* plugin = make_plugin();
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), S_OK);
    // The publish took one reference through the counted QueryInterface, on top of the driver's
    // own.
    EXPECT_EQ(driver.count, 2);
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), S_OK) << "a second publish keeps the first";
    EXPECT_EQ(driver.count, 2);
    // DisableDriver gives the reference back. A second call finds nothing kept and leaves the
    // count alone.
    EXPECT_EQ(plugin->DisableDriver(), S_OK);
    EXPECT_EQ(driver.count, 1);
    EXPECT_EQ(plugin->DisableDriver(), S_OK);
    EXPECT_EQ(driver.count, 1);

    // Released with the object when DisableDriver never came.
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), S_OK);
    EXPECT_EQ(driver.count, 2);
    plugin->Release();
    EXPECT_EQ(driver.count, 1);

    counted_driver refusing(false);
    plugin = make_plugin();
    // A driver that refuses the interface, or no driver at all, makes the publish fail and leaves
    // no reference kept.
    EXPECT_EQ(plugin->PublishDriverInterface(&refusing), E_FAIL);
    EXPECT_EQ(plugin->PublishDriverInterface(nullptr), E_FAIL);
    EXPECT_EQ(plugin->PublishDriverInterface(&driver), S_OK) << "a failed publish kept nothing";
    plugin->Release();
    EXPECT_EQ(driver.count, 1);
}

TEST(PluginObject, EnableDriverHandsOverTheFourteenHooks)
{
    IPrintOemUni* plugin = make_plugin();
    DRVENABLEDATA ded{};
    EXPECT_EQ(plugin->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded), S_OK);
    EXPECT_EQ(ded.iDriverVersion, 0x30000u);
    ASSERT_EQ(ded.c, 14u);
    // The iFunc of each DdiHookTable row in DdiHookRow order: BitBlt is 18, StretchBltROP is 69,
    // CopyBits is 19 at the last row.
    const ULONG order[] = {18, 20, 69, 23, 14, 15, 16, 33, 32, 35, 34, 58, 57, 19};
    for (ULONG i = 0; i < 14; ++i) {
        EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
        EXPECT_NE(ded.pdrvfn[i].pfn, nullptr) << i;
    }
    plugin->Release();
}

void unidrv_function() {}
void other_function() {}

TEST(PluginObject, EnablePdevKeepsTheDriversFunctionsByRow)
{
    counted_driver driver;
    IPrintOemUni* plugin = make_plugin();
    ASSERT_EQ(plugin->PublishDriverInterface(&driver), S_OK);
    // The counts are read before the test, so later checks compare changes and not absolute
    // numbers.
    size_t blocks = quillon::live_global_blocks(), heaps = quillon::live_heaps();

    // The driver's table in its own order, without StretchBltROP (69).
    std::vector<DRVFN> table;
    for (ULONG index : {14u, 15u, 16u, 18u, 19u, 20u, 23u, 32u, 33u, 34u, 35u, 57u, 58u})
        table.push_back({index, index == 33 ? &other_function : &unidrv_function});
    DRVENABLEDATA unidrv{DDI_DRIVER_VERSION_NT5, static_cast<ULONG>(table.size()), table.data()};
    GDIINFO gdi{};
    DEVINFO dev{};
    // A capability bit already set, which must survive the plug-in's OR.
    dev.flGraphicsCaps = 0x1000;
    DEVOBJ devobj{};
    PDEVOEM record = nullptr;
    char16_t name[] = u"Quillon Printer";
    ASSERT_EQ(plugin->EnablePDEV(&devobj, name, 0, nullptr, sizeof gdi, &gdi, sizeof dev, &dev, &unidrv, &record),
              S_OK);
    ASSERT_NE(record, nullptr);
    auto* pdev = static_cast<OemPdev*>(record);
    EXPECT_EQ(dev.flGraphicsCaps, 0x1000u | 0x11Fu);
    // A row the driver's table lacks stays null in the zero-filled record.
    EXPECT_EQ(pdev->pfnUnidrv[HOOK_ROW_STRETCHBLTROP], nullptr);
    EXPECT_EQ(pdev->pfnUnidrv[HOOK_ROW_STARTPAGE], &other_function);
    EXPECT_EQ(pdev->pfnUnidrv[HOOK_ROW_BITBLT], &unidrv_function);
    EXPECT_EQ(pdev->pfnUnidrv[HOOK_ROW_COPYBITS], &unidrv_function);
    EXPECT_EQ(pdev->pOEMHelp, &driver);
    EXPECT_EQ(driver.count, 2) << "the record's copy is not counted";
    EXPECT_NE(pdev->hHeap, nullptr);
    EXPECT_EQ(quillon::live_global_blocks(), blocks + 1);
    EXPECT_EQ(quillon::live_heaps(), heaps + 1);

    // DisablePDEV finds the record through the DEVOBJ, so the test stores it there the way the
    // core driver would.
    devobj.pdevOEM = record;
    EXPECT_EQ(plugin->DisablePDEV(&devobj), S_OK);
    EXPECT_EQ(quillon::live_global_blocks(), blocks);
    EXPECT_EQ(quillon::live_heaps(), heaps);

    // Without a DEVINFO to fill there is no record, and nothing stays allocated.
    EXPECT_EQ(plugin->EnablePDEV(&devobj, name, 0, nullptr, sizeof gdi, &gdi, 0, nullptr, &unidrv, &record), E_FAIL);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(quillon::live_global_blocks(), blocks);
    EXPECT_EQ(quillon::live_heaps(), heaps);
    plugin->Release();
}

TEST(PluginObject, DevModeIsThePrivatePartsHandler)
{
    IPrintOemUni* plugin = make_plugin();
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    // The size query answers with the private part's size.
    EXPECT_EQ(plugin->DevMode(OEMDM_SIZE, &param), S_OK);
    EXPECT_EQ(param.cbBufSize, PRIVATE_DEVMODE_SIZE);
    // A mode number the handler does not know is refused.
    EXPECT_EQ(plugin->DevMode(9, &param), E_FAIL);
    plugin->Release();
}

}  // namespace
