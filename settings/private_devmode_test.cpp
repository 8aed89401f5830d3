/*
 * Tests the DevMode method through a mock driver call. Each test fills a devmode_call, calls
 * HandlePrivateDevMode or a helper, and checks the parts, both public DEVMODEs and the guard bytes
 * behind the out part. The two parts start filled with different byte patterns, so any byte the
 * code leaves alone still shows its pattern. Tests that convert run under a scoped test home,
 * because CONVERT reloads the settings.
 */
#include "private_devmode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/test_home.h"
#include "platform/win_error.h"
#include "settings_store.h"

namespace {

using quillon::scoped_test_home;

// A driver's view of one DevMode call: two public DEVMODEs and two private parts with room to
// spare, so that a write past the part shows in `guard`.
struct devmode_call {
    DEVMODEW public_in{};
    DEVMODEW public_out{};
    struct guarded_part {
        PrivateDevMode part;
        // The guard follows the part inside one struct, so a write past the 100 bytes of `out`
        // changes it.
        unsigned char guard[16];
    } in{}, out{};
    OEMDMPARAM param{};

    devmode_call()
    {
        // The two patterns differ, so a byte copied from `in` into `out` can be told from one left
        // untouched.
        std::memset(&in, 0xAB, sizeof in);
        std::memset(&out, 0xCD, sizeof out);
        // Monochrome lets a fresh part's dmColor be checked against the public DEVMODE, and lets
        // the DMCOLOR_COLOR that CONVERT forces show.
        public_in.dmColor = DMCOLOR_MONOCHROME;
        public_out.dmColor = DMCOLOR_MONOCHROME;
        param.cbSize = sizeof param;
        param.pPublicDMIn = &public_in;
        param.pPublicDMOut = &public_out;
        param.pOEMDMIn = &in.part;
        param.pOEMDMOut = &out.part;
        // One part's worth of room: the smallest buffer the method accepts for the modes that
        // write a part.
        param.cbBufSize = PRIVATE_DEVMODE_SIZE;
    }
    bool guard_intact() const
    {
        for (unsigned char b : out.guard)
            if (b != 0xCD) return false;
        return true;
    }
};

void expect_fresh_part(const PrivateDevMode& part, short color)
{
    EXPECT_EQ(part.dmOEMExtra.dwSize, 100u);
    EXPECT_EQ(part.dmOEMExtra.dwSignature, 0x57504453u);
    EXPECT_EQ(part.dmOEMExtra.dwVersion, 1u);
    for (DWORD w : part.dwReserved) EXPECT_EQ(w, 1u);
    EXPECT_EQ(part.dmColor, color);
}

TEST(PrivateDevMode, SizeAndDefault)
{
    devmode_call call;
    // SIZE must report 100 whatever cbBufSize held before.
    call.param.cbBufSize = 0;
    ASSERT_EQ(HandlePrivateDevMode(OEMDM_SIZE, &call.param), S_OK);
    EXPECT_EQ(call.param.cbBufSize, 100u);

    ASSERT_EQ(HandlePrivateDevMode(OEMDM_DEFAULT, &call.param), S_OK);
    EXPECT_EQ(call.param.cbBufSize, 100u);
    expect_fresh_part(call.out.part, DMCOLOR_MONOCHROME);
    EXPECT_EQ(static_cast<unsigned char>(call.out.part.dmReserved), 0xCD) << "the reserved word is never written";
    EXPECT_TRUE(call.guard_intact());
}

TEST(PrivateDevMode, RefusesBadCalls)
{
    struct bad_case {
        const char* what;
        DWORD mode;
        void (*spoil)(devmode_call&);
        DWORD error;
    };
    // Each case spoils one thing of an otherwise sound call and names the error it must leave in
    // GetLastError.
    const bad_case cases[] = {
        {"mode 0", 0, [](devmode_call&) {}, ERROR_INVALID_PARAMETER},
        {"mode 5", 5, [](devmode_call&) {}, ERROR_INVALID_PARAMETER},
        {"convert without public in", OEMDM_CONVERT, [](devmode_call& c) { c.param.pPublicDMIn = nullptr; },
         ERROR_INVALID_PARAMETER},
        {"convert without public out", OEMDM_CONVERT, [](devmode_call& c) { c.param.pPublicDMOut = nullptr; },
         ERROR_INVALID_PARAMETER},
        {"convert without part in", OEMDM_CONVERT, [](devmode_call& c) { c.param.pOEMDMIn = nullptr; },
         ERROR_INVALID_PARAMETER},
        {"convert without part out", OEMDM_CONVERT, [](devmode_call& c) { c.param.pOEMDMOut = nullptr; },
         ERROR_INVALID_PARAMETER},
        {"convert into a short part", OEMDM_CONVERT, [](devmode_call& c) { c.param.cbBufSize = 99; },
         ERROR_INSUFFICIENT_BUFFER},
        {"default into a short part", OEMDM_DEFAULT, [](devmode_call& c) { c.param.cbBufSize = 12; },
         ERROR_INSUFFICIENT_BUFFER},
        {"merge into a short part", OEMDM_MERGE, [](devmode_call& c) { c.param.cbBufSize = 0; },
         ERROR_INSUFFICIENT_BUFFER},
    };
    scoped_test_home home;
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        devmode_call call;
        c.spoil(call);
        // A copy taken before the call, so that any change a refused call makes to the public out
        // DEVMODE shows in the memcmp.
        DEVMODEW before = call.public_out;
        SetLastError(0);
        EXPECT_EQ(HandlePrivateDevMode(c.mode, &call.param), E_FAIL);
        EXPECT_EQ(GetLastError(), c.error);
        // The size still holds the 0xCD pattern only if a refused call wrote nothing into the out
        // part.
        EXPECT_EQ(call.out.part.dmOEMExtra.dwSize, 0xCDCDCDCDu) << "nothing written";
        EXPECT_EQ(std::memcmp(&before, &call.public_out, sizeof before), 0);
    }
    // A missing parameter block is refused even for SIZE, the one mode that needs no part.
    SetLastError(0);
    EXPECT_EQ(HandlePrivateDevMode(OEMDM_SIZE, nullptr), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PrivateDevMode, ConvertForcesPageSettingsIntoBothDevmodes)
{
    struct page_case {
        int resolution;
        short expected;
    };
    // 72 dots per inch must reach the driver as 100, and the other resolutions unchanged.
    for (page_case c : {page_case{72, 100}, page_case{600, 600}, page_case{300, 300}}) {
        SCOPED_TRACE(c.resolution);
        // A fresh home for each case, so the settings saved by one case are not read by the next.
        scoped_test_home home;
        PrinterSettings settings;
        settings.PageResolution = c.resolution;
        settings.PageOrientation = 2;
        settings.PagePaperIndex = 8;
        ASSERT_TRUE(SaveSettings(settings));

        devmode_call call;
        ASSERT_EQ(HandlePrivateDevMode(OEMDM_CONVERT, &call.param), S_OK);
        for (const DEVMODEW* dm : {&call.public_in, &call.public_out}) {
            EXPECT_EQ(dm->dmOrientation, 2);
            EXPECT_EQ(dm->dmColor, DMCOLOR_COLOR);
            EXPECT_EQ(dm->dmPrintQuality, c.expected);
            EXPECT_EQ(dm->dmYResolution, c.expected);
            EXPECT_EQ(dm->dmPaperSize, 8);
        }
        EXPECT_EQ(ProcessSettings().PageResolution, c.resolution) << "the settings were reloaded";
        EXPECT_TRUE(call.guard_intact());
    }
}

TEST(PrivateDevMode, ConvertKeepsAsMuchOfAKnownPartAsItClaims)
{
    scoped_test_home home;
    // A known part that claims 60 bytes: its first 60 bytes are kept, the rest made fresh.
    devmode_call call;
    // `out` needs the record's signature for `in` to count as a known part; with its 0xCD bytes
    // the part would be made fresh.
    call.out.part.dmOEMExtra.dwSignature = OEM_SIGNATURE;
    InitPrivateDevMode(&call.public_in, &call.in.part);
    // 60 bytes cover the 12-byte header and reserved words 0 to 11, so those keep 9 and words 12
    // to 20 come out as 1. cbBufSize reports 60, and the size and version are reset from 60 and 7.
    call.in.part.dmOEMExtra.dwSize = 60;
    call.in.part.dmOEMExtra.dwVersion = 7;
    for (DWORD& w : call.in.part.dwReserved) w = 9;
    ASSERT_EQ(HandlePrivateDevMode(OEMDM_CONVERT, &call.param), S_OK);
    EXPECT_EQ(call.param.cbBufSize, 60u);
    EXPECT_EQ(call.out.part.dmOEMExtra.dwSize, 100u);
    EXPECT_EQ(call.out.part.dmOEMExtra.dwVersion, 1u);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(call.out.part.dwReserved[i], i < 12 ? 9u : 1u) << i;

    // A part of another signature: the out part is made fresh.
    devmode_call foreign;
    foreign.out.part.dmOEMExtra.dwSignature = OEM_SIGNATURE;
    // Any signature other than the one `out` holds takes the fresh path and reports 100.
    foreign.in.part.dmOEMExtra.dwSignature = 0x454B4146;
    foreign.in.part.dmOEMExtra.dwSize = 60;
    ASSERT_EQ(HandlePrivateDevMode(OEMDM_CONVERT, &foreign.param), S_OK);
    EXPECT_EQ(foreign.param.cbBufSize, 100u);
    expect_fresh_part(foreign.out.part, DMCOLOR_MONOCHROME);

    // A part that claims more than 100 bytes is read no further than 100.
    PrivateDevMode same{};
    InitPrivateDevMode(&call.public_in, &same);
    // In and out are one record, and its size claims far more than 100: only 100 bytes are copied,
    // so the last reserved word survives the re-initialisation.
    same.dmOEMExtra.dwSize = 0xFFFFFFFF;
    same.dwReserved[20] = 5;
    EXPECT_EQ(ConvertPrivateDevMode(&call.public_in, &same, &same), 100u) << "in and out may be one record";
    EXPECT_EQ(same.dwReserved[20], 5u);
    EXPECT_EQ(same.dmOEMExtra.dwSize, 100u);
}

TEST(PrivateDevMode, MergeStampsTheOutPart)
{
    devmode_call call;
    // A signature `out` does not hold makes the conversion start `out` fresh; the stamp then
    // rewrites the same header.
    call.in.part.dmOEMExtra.dwSignature = 0x11111111;
    // A large buffer shows whether MERGE shrinks cbBufSize to the part's size.
    call.param.cbBufSize = 4096;
    ASSERT_EQ(HandlePrivateDevMode(OEMDM_MERGE, &call.param), S_OK);
    EXPECT_EQ(call.param.cbBufSize, 4096u) << "merge leaves the size alone";
    expect_fresh_part(call.out.part, DMCOLOR_MONOCHROME);

    // Each helper returns 0 for a missing argument.
    EXPECT_EQ(InitPrivateDevMode(nullptr, &call.out.part), 0u);
    EXPECT_EQ(ConvertPrivateDevMode(&call.public_in, nullptr, &call.out.part), 0u);
    EXPECT_EQ(StampPrivateDevMode(nullptr), 0);
}

}  // namespace
