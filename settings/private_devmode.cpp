/*
 * Answers the driver's DevMode calls for the plug-ins' private part. HandlePrivateDevMode checks
 * the mode and the buffer, then sends each mode on: DEFAULT to InitPrivateDevMode; CONVERT to
 * ConvertPrivateDevMode, then a settings reload and forced page values in both public DEVMODEs;
 * MERGE to a conversion and a stamp. A refused call sets the thread's last error and returns
 * E_FAIL.
 */
#include "private_devmode.h"

#include <algorithm>
#include <cstring>

#include "platform/win_error.h"
#include "settings_store.h"

namespace {

// The reason goes into the thread's last error for GetLastError; the HRESULT is E_FAIL whatever
// the reason.
HRESULT fail_with(DWORD error)
{
    SetLastError(error);
    return E_FAIL;
}

// A resolution of 72 dots per inch is given to the driver as 100.
short devmode_resolution(int resolution) { return static_cast<short>(resolution == 72 ? 100 : resolution); }

// The page values of the settings into a public DEVMODE.
void force_page_values(DEVMODEW* dm, const PrinterSettings& settings)
{
    dm->dmOrientation = static_cast<short>(settings.PageOrientation);
    dm->dmColor = DMCOLOR_COLOR;
    dm->dmPrintQuality = devmode_resolution(settings.PageResolution);
    dm->dmYResolution = devmode_resolution(settings.PageResolution);
    dm->dmPaperSize = static_cast<short>(settings.PagePaperIndex);
}

}  // namespace

DWORD InitPrivateDevMode(const DEVMODEW* public_dm, PrivateDevMode* part)
{
    if (!public_dm || !part) return 0;
    part->dmOEMExtra.dwSize = PRIVATE_DEVMODE_SIZE;
    part->dmOEMExtra.dwSignature = OEM_SIGNATURE;
    part->dmOEMExtra.dwVersion = OEM_VERSION;
    std::fill(std::begin(part->dwReserved), std::end(part->dwReserved), 1u);
    part->dmColor = public_dm->dmColor;
    return PRIVATE_DEVMODE_SIZE;
}

DWORD ConvertPrivateDevMode(const DEVMODEW* public_dm, const PrivateDevMode* in, PrivateDevMode* out)
{
    if (!public_dm || !in || !out) return 0;
    // When the signatures differ, nothing of `in` is kept: `out` is made fresh and 100 is
    // returned.
    if (in->dmOEMExtra.dwSignature != out->dmOEMExtra.dwSignature) return InitPrivateDevMode(public_dm, out);
    // `in` and `out` may be the same record: what is kept is taken before `out` is touched.
    DWORD count = std::min(in->dmOEMExtra.dwSize, PRIVATE_DEVMODE_SIZE);
    unsigned char kept[PRIVATE_DEVMODE_SIZE];
    // count is at most 100, so `kept` cannot overflow. A part claiming 60 bytes keeps its 12-byte
    // header and its first 12 reserved words.
    std::memcpy(kept, in, count);
    InitPrivateDevMode(public_dm, out);
    std::memcpy(out, kept, count);
    // The copied header carries `in`'s own size and version. Resetting them makes `out` claim a
    // full current record, while the returned count still says how much was kept.
    out->dmOEMExtra.dwSize = PRIVATE_DEVMODE_SIZE;
    out->dmOEMExtra.dwVersion = OEM_VERSION;
    return count;
}

int StampPrivateDevMode(PrivateDevMode* part)
{
    if (!part) return 0;
    part->dmOEMExtra.dwSize = PRIVATE_DEVMODE_SIZE;
    part->dmOEMExtra.dwSignature = OEM_SIGNATURE;
    part->dmOEMExtra.dwVersion = OEM_VERSION;
    return 1;
}

HRESULT HandlePrivateDevMode(DWORD mode, POEMDMPARAM param)
{
    // A missing block or a mode outside SIZE..MERGE is refused before any part or DEVMODE is
    // touched.
    if (!param || mode < OEMDM_SIZE || mode > OEMDM_MERGE) return fail_with(ERROR_INVALID_PARAMETER);
    if (mode == OEMDM_SIZE) {
        param->cbBufSize = PRIVATE_DEVMODE_SIZE;
        return S_OK;
    }
    // Every other mode writes a whole part: the driver's buffer must hold one.
    if (param->pOEMDMOut && param->cbBufSize < PRIVATE_DEVMODE_SIZE) return fail_with(ERROR_INSUFFICIENT_BUFFER);
    auto* part_in = static_cast<const PrivateDevMode*>(param->pOEMDMIn);
    auto* part_out = static_cast<PrivateDevMode*>(param->pOEMDMOut);
    switch (mode) {
        case OEMDM_DEFAULT: param->cbBufSize = InitPrivateDevMode(param->pPublicDMIn, part_out); break;
        case OEMDM_CONVERT: {
            if (!param->pPublicDMIn || !param->pPublicDMOut || !part_in || !part_out)
                return fail_with(ERROR_INVALID_PARAMETER);
            param->cbBufSize = ConvertPrivateDevMode(param->pPublicDMIn, part_in, part_out);
            // The settings are reloaded and passed through ClampSettings before their page values
            // overwrite whatever both DEVMODEs held.
            LoadSettings();
            ClampSettings(ProcessSettings());
            force_page_values(param->pPublicDMIn, ProcessSettings());
            force_page_values(param->pPublicDMOut, ProcessSettings());
            break;
        }
        // The stamp writes the header into `out` even when the conversion returned 0 for a missing
        // DEVMODE or part. cbBufSize is left as the driver gave it.
        case OEMDM_MERGE:
            ConvertPrivateDevMode(param->pPublicDMIn, part_in, part_out);
            StampPrivateDevMode(part_out);
            break;
    }
    return S_OK;
}
