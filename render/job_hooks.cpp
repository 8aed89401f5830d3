// The job hooks of the device: the core driver's own function is called before or after the
// print job's work, as each hook needs.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "plugin_frame.h"
#include "print_job.h"

namespace {

// The core driver's function of a table row for the device of `pso`; none when the device has
// no record or the driver has no such function.
template <typename Fn>
Fn unidrv_function(SURFOBJ* pso, DdiHookRow row)
{
    OemPdev* pdev = OemPdevOfSurface(pso);
    return pdev ? reinterpret_cast<Fn>(pdev->pfnUnidrv[row]) : nullptr;
}

const DEVMODEW* public_devmode(SURFOBJ* pso)
{
    if (!pso || !pso->dhpdev) return nullptr;
    return static_cast<DEVOBJ*>(pso->dhpdev)->pPublicDM;
}

}  // namespace

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId)
{
    if (!pwszDocName) return TRUE;
    // The name in the ANSI code page, at most 255 bytes of it.
    int units = 0;
    while (pwszDocName[units]) ++units;
    std::string converted;
    int needed = WideCharToMultiByte(GetACP(), 0, pwszDocName, units, nullptr, 0, nullptr, nullptr);
    if (needed > 0) {
        converted.resize(static_cast<size_t>(needed));
        WideCharToMultiByte(GetACP(), 0, pwszDocName, units, converted.data(), needed, nullptr, nullptr);
    }
    char name[256] = {};
    std::memcpy(name, converted.data(), std::min(converted.size(), sizeof name - 1));
    if (!BeginPdfJob(name)) return TRUE;
    auto start_doc = unidrv_function<PFN_DrvStartDoc>(pso, HOOK_ROW_STARTDOC);
    return start_doc ? start_doc(pso, pwszDocName, dwJobId) : TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso)
{
    PrintJobState& job = JobState();
    if (job.DocumentHandle == 0) return FALSE;
    int width = 0, height = 0;
    const DEVMODEW* dm = public_devmode(pso);
    DevmodePageSize(dm, &width, &height);
    BeginPdfPage(width, height, dm ? dm->dmPrintQuality : 0);
    // The printable area the page is drawn on (where text reaches the right edge and wraps).
    if (pso && pso->sizlBitmap.cx > 0) job.PageDeviceWidth = pso->sizlBitmap.cx;
    job.BandOrigin = POINTL{0, 0};
    auto start_page = unidrv_function<PFN_DrvStartPage>(pso, HOOK_ROW_STARTPAGE);
    return start_page ? start_page(pso) : TRUE;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl)
{
    auto start_banding = unidrv_function<PFN_DrvStartBanding>(pso, HOOK_ROW_STARTBANDING);
    return start_banding ? start_banding(pso, pptl) : TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl)
{
    auto next_band = unidrv_function<PFN_DrvNextBand>(pso, HOOK_ROW_NEXTBAND);
    BOOL result = next_band ? next_band(pso, pptl) : TRUE;
    if (!pptl) return result;
    PrintJobState& job = JobState();
    job.BandOrigin = *pptl;
    if (result && pptl->x == -1 && pptl->y == -1) {
        job.BandOrigin = POINTL{0, 0};
        EndPdfPage();
    }
    return result;
}

BOOL DrvSendPage(SURFOBJ* pso)
{
    auto send_page = unidrv_function<PFN_DrvSendPage>(pso, HOOK_ROW_SENDPAGE);
    BOOL result = send_page ? send_page(pso) : TRUE;
    if (result) EndPdfPage();
    return result;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl)
{
    // A job given up half way writes nothing: the file it would replace or extend stays whole.
    if (fl & ED_ABORTDOC)
        AbandonPdfJob();
    else
        EndPdfJob();
    auto end_doc = unidrv_function<PFN_DrvEndDoc>(pso, HOOK_ROW_ENDDOC);
    return end_doc ? end_doc(pso, fl) : TRUE;
}
