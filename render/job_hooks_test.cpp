/*
 * Tests the device's job hooks against a fake core driver. Each fake driver function records its
 * name and the job's state at that moment in `unidrv_calls`, so the expected list shows whether
 * the plug-in's work ran before or after the driver's. `fake_device` builds the DEVOBJ and the
 * plug-in's record from a table of these functions and resets the shared globals. The tests check
 * the order of calls, that pages end only when the driver agrees, that nothing reaches the driver
 * without a document, and how long names and missing functions are handled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/dialog_testing.h"
#include "plugin_frame.h"
#include "render_testing.h"

namespace {

using quillon::render_home;

// What the core driver's own functions saw, in call order.
std::vector<std::string> unidrv_calls;
// What the driver's NextBand and SendPage answer, and the band NextBand reports.
BOOL unidrv_answer = TRUE;
// NextBand copies this into its caller's point. {-1, -1} marks the last band, which DrvNextBand
// takes as the end of the page.
POINTL unidrv_band{0, 0};

// The page part is added only while a Document exists, so after the job ends the text reads just
// "no document pages=N".
std::string state_text()
{
    const PrintJobState& job = JobState();
    std::string s = job.DocumentHandle ? " document" : " no document";
    s += " pages=" + std::to_string(job.JobPageCount);
    if (job.Document) s += job.Document->commands.command_page_open ? " page open" : " no page";
    return s;
}

BOOL unidrv_start_doc(SURFOBJ*, LPWSTR, DWORD)
{
    unidrv_calls.push_back("StartDoc" + state_text());
    return TRUE;
}
BOOL unidrv_end_doc(SURFOBJ*, FLONG)
{
    unidrv_calls.push_back("EndDoc" + state_text());
    return TRUE;
}
BOOL unidrv_start_page(SURFOBJ*)
{
    unidrv_calls.push_back("StartPage" + state_text());
    return TRUE;
}
BOOL unidrv_send_page(SURFOBJ*)
{
    unidrv_calls.push_back("SendPage" + state_text());
    return unidrv_answer;
}
// Always reports the first band at origin {0, 0}; when a test passes `&unidrv_band` here, that
// band is reset as well.
BOOL unidrv_start_banding(SURFOBJ*, POINTL* p)
{
    unidrv_calls.push_back("StartBanding" + state_text());
    *p = POINTL{0, 0};
    return TRUE;
}
BOOL unidrv_next_band(SURFOBJ*, POINTL* p)
{
    unidrv_calls.push_back("NextBand" + state_text());
    *p = unidrv_band;
    return unidrv_answer;
}

// A device as the core driver makes it: its DEVOBJ with the plug-in's record holding these
// functions (all of them, or none), its public DEVMODE, and a surface that points at the DEVOBJ.
struct fake_device {
    explicit fake_device(bool with_driver_functions = true)
    {
        // The globals are shared by every test, so each test builds its device first to start with
        // an empty record and a driver that agrees.
        unidrv_calls.clear();
        unidrv_answer = TRUE;
        unidrv_band = POINTL{0, 0};
        std::vector<DRVFN> table = {
            {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&unidrv_start_doc)},
            {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&unidrv_end_doc)},
            {INDEX_DrvStartPage, reinterpret_cast<PFN>(&unidrv_start_page)},
            {INDEX_DrvSendPage, reinterpret_cast<PFN>(&unidrv_send_page)},
            {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&unidrv_start_banding)},
            {INDEX_DrvNextBand, reinterpret_cast<PFN>(&unidrv_next_band)},
        };
        // With an empty table the hooks find no driver functions and answer TRUE themselves, as
        // the last test checks.
        if (!with_driver_functions) table.clear();
        DRVENABLEDATA unidrv{DDI_DRIVER_VERSION_NT5, static_cast<ULONG>(table.size()), table.data()};
        DEVINFO info{};
        pdev = CreateOemPdev(nullptr, &devobj, nullptr, 0, nullptr, 0, nullptr, sizeof info, &info, &unidrv);
        // A4 in tenths of a millimetre at 300 dpi; the first test expects 595 x 842 points and a
        // scale of 72 / 300 = 0.24.
        dm.dmPaperWidth = 2100;
        dm.dmPaperLength = 2970;
        dm.dmOrientation = DMORIENT_PORTRAIT;
        dm.dmPrintQuality = 300;
        devobj.pdevOEM = pdev;
        devobj.pPublicDM = &dm;
        // The hooks reach the DEVMODE and the plug-in's record through this pointer.
        surface.dhpdev = &devobj;
    }
    ~fake_device() { DestroyOemPdev(pdev); }

    DEVMODEW dm{};
    DEVOBJ devobj{};
    OemPdev* pdev = nullptr;
    SURFOBJ surface{};
};

TEST(JobHooks, DriverFunctionsAroundThePrintJob)
{
    render_home home("render/hooks_order");
    render_home::save_to("order.pdf");
    fake_device device;
    SURFOBJ* pso = &device.surface;
    char16_t name[] = u"Order";
    EXPECT_TRUE(DrvStartDoc(pso, name, 7));
    EXPECT_TRUE(DrvStartPage(pso));
    EXPECT_EQ(JobState().PageWidth, 595);
    EXPECT_EQ(JobState().PageHeight, 842);
    EXPECT_DOUBLE_EQ(JobState().DeviceScale, 0.24);
    EXPECT_TRUE(DrvSendPage(pso));

    // A banded page: each band's origin is kept; the last band ends the page.
    EXPECT_TRUE(DrvStartPage(pso));
    EXPECT_TRUE(DrvStartBanding(pso, &unidrv_band));
    unidrv_band = POINTL{0, 1024};
    POINTL band{0, 0};
    EXPECT_TRUE(DrvNextBand(pso, &band));
    EXPECT_EQ(JobState().BandOrigin.y, 1024);
    unidrv_band = POINTL{-1, -1};
    EXPECT_TRUE(DrvNextBand(pso, &band));
    EXPECT_EQ(JobState().BandOrigin.y, 0);
    EXPECT_TRUE(DrvEndDoc(pso, 0));

    // The page count is already raised when the driver's StartPage runs, so the plug-in opens its
    // page first. EndDoc sees no document, so the plug-in ends the job before calling the driver.
    const std::vector<std::string> expected = {
        "StartDoc document pages=0 no page",
        "StartPage document pages=1 page open",
        "SendPage document pages=1 page open",
        "StartPage document pages=2 page open",
        "StartBanding document pages=2 page open",
        "NextBand document pages=2 page open",
        "NextBand document pages=2 page open",
        "EndDoc no document pages=2",
    };
    EXPECT_EQ(unidrv_calls, expected);
    quillon::expect_valid_pdf(home.host("order.pdf"), 2);
}

TEST(JobHooks, PagesEndOnlyWhenTheDriverSaysSo)
{
    render_home home("render/hooks_failing");
    render_home::save_to("failing.pdf");
    fake_device device;
    SURFOBJ* pso = &device.surface;
    char16_t name[] = u"Failing";
    ASSERT_TRUE(DrvStartDoc(pso, name, 1));
    ASSERT_TRUE(DrvStartPage(pso));
    unidrv_answer = FALSE;
    // A refused SendPage returns FALSE and leaves the page open.
    EXPECT_FALSE(DrvSendPage(pso));
    unidrv_band = POINTL{-1, -1};
    POINTL band{0, 0};
    EXPECT_FALSE(DrvNextBand(pso, &band));
    EXPECT_EQ(JobState().Document->commands.command_page_open, 1) << "a refused last band leaves the page open";
    unidrv_answer = TRUE;
    // Once the driver accepts the last band, the same {-1, -1} band closes the page.
    EXPECT_TRUE(DrvNextBand(pso, &band));
    EXPECT_EQ(JobState().Document->commands.command_page_open, 0);
    EXPECT_TRUE(DrvEndDoc(pso, 0));
    quillon::expect_valid_pdf(home.host("failing.pdf"), 1);
}

TEST(JobHooks, NoDocumentNoDriverCalls)
{
    render_home home("render/hooks_no_document");
    fake_device device;
    SURFOBJ* pso = &device.surface;

    // No document name: nothing happens, not even the driver's StartDoc.
    EXPECT_TRUE(DrvStartDoc(pso, nullptr, 1));
    // Without a document, StartPage fails before reaching the driver.
    EXPECT_FALSE(DrvStartPage(pso));

    // The save dialog cancelled: StartDoc answers TRUE without the driver; pages fail.
    quillon::ui::headless_dialogs dialogs;
    // With the dialog cancelled, BeginPdfJob fails and the driver's StartDoc is skipped. The
    // aborted EndDoc still calls the driver, which is the only call recorded.
    dialogs.face.on_file_cancel();
    char16_t name[] = u"Cancelled";
    EXPECT_TRUE(DrvStartDoc(pso, name, 1));
    EXPECT_FALSE(DrvStartPage(pso));
    EXPECT_TRUE(DrvEndDoc(pso, ED_ABORTDOC));
    EXPECT_EQ(unidrv_calls, std::vector<std::string>{"EndDoc no document pages=0"});
    // An abandoned job writes nothing to the drive.
    EXPECT_TRUE(std::filesystem::is_empty(home.drive()));
}

TEST(JobHooks, LongNamesAreCutAndMissingDriverFunctionsSkipped)
{
    render_home home("render/hooks_long_name");
    fake_device device(false);
    SURFOBJ* pso = &device.surface;
    quillon::ui::headless_dialogs dialogs;
    std::string asked;
    dialogs.face.on_file_dialog([&asked](const quillon::ui::file_dialog_request& r) {
        asked = r.initial_file;
        return quillon::ui::file_dialog_answer{{"T:\\long.pdf"}, 1};
    });
    // 300 'n' characters and ".txt" come to 304 bytes in the code page; the cut at 255 drops the
    // extension as well.
    std::u16string name(300, u'n');
    name += u".txt";
    EXPECT_TRUE(DrvStartDoc(pso, name.data(), 1));
    EXPECT_EQ(asked, std::string(255, 'n')) << "the name is cut at 255 bytes";
    EXPECT_TRUE(DrvStartPage(pso));
    EXPECT_TRUE(DrvSendPage(pso));
    EXPECT_TRUE(DrvStartPage(pso));
    POINTL band{0, 0};
    EXPECT_TRUE(DrvStartBanding(pso, &band));
    EXPECT_TRUE(DrvNextBand(pso, &band));
    EXPECT_TRUE(DrvEndDoc(pso, 0));
    // The empty table means none of the fake functions ran, even though every hook succeeded.
    EXPECT_TRUE(unidrv_calls.empty());
    quillon::expect_valid_pdf(home.host("long.pdf"), 2);
}

}  // namespace
