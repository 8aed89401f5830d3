/*
 * Checks the date text in two ways. A table of UTC offsets is run against fixed parts, covering
 * zero, whole hours and half hours on either side, and 845 minutes for a five-minute remainder.
 * current_pdf_date is also checked under quillon::scoped_fixed_clock, whose second argument is the
 * offset in minutes, for the life of each block.
 */
#include "pdf_date.h"

#include <gtest/gtest.h>

#include "platform/win_time.h"

namespace {

TEST(PdfDate, ZonePartFollowsTheOffset) {
    struct {
        int offset;
        const char* text;
    } cases[] = {
        {0, "D:20260304050607Z"},
        {60, "D:20260304050607+01'00'"},
        {-480, "D:20260304050607-08'00'"},
        {330, "D:20260304050607+05'30'"},
        {-210, "D:20260304050607-03'30'"},
        {845, "D:20260304050607+14'05'"},
    };
    for (const auto& c : cases) {
        // Aggregate initialisation fills the fields in declaration order, so the case's offset
        // lands in utc_offset_minutes.
        pdf_date_parts parts{2026, 3, 4, 5, 6, 7, c.offset};
        EXPECT_EQ(format_pdf_date(parts), c.text);
    }
}

TEST(PdfDate, CurrentDateReadsTheClockAndItsZone) {
    {
        // 2026-01-02 03:04:05 UTC seen from UTC+02:00.
        quillon::scoped_fixed_clock clock(1767323045, 120);
        EXPECT_EQ(current_pdf_date(), "D:20260102050405+02'00'");
    }
    {
        quillon::scoped_fixed_clock clock(1767323045, 0);
        EXPECT_EQ(current_pdf_date(), "D:20260102030405Z");
    }
    {
        quillon::scoped_fixed_clock clock(1767323045, -300);
        // Five hours behind 03:04 UTC crosses midnight, so the day part falls back to 20260101.
        EXPECT_EQ(current_pdf_date(), "D:20260101220405-05'00'");
    }
}

}  // namespace
