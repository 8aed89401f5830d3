// Local time for document dates, with a seam that lets tests fix the clock.
#pragma once

#include <cstdint>

#include "win_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;        // 1..31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The current local date and time. Does nothing when given a null pointer.
void GetLocalTime(SYSTEMTIME* out);

namespace quillon {

// Minutes east of UTC of local time now (e.g. +60 for CET in winter, -300 for EST),
// daylight saving included.
int local_utc_offset_minutes();

// Seconds since 1970-01-01 UTC, from the same clock GetLocalTime reads.
std::int64_t current_unix_time();

// Test seam: from now on the clock stands still at `unix_seconds` (+ `milliseconds`), and
// local time is that instant shifted by `utc_offset_minutes`. Process-wide.
void set_fixed_clock(std::int64_t unix_seconds, int utc_offset_minutes, int milliseconds = 0);
// Back to the machine's real clock and time zone.
void reset_clock();

// Fixes the clock for one scope and restores the real clock when it ends.
class scoped_fixed_clock {
 public:
  scoped_fixed_clock(std::int64_t unix_seconds, int utc_offset_minutes, int milliseconds = 0) {
    set_fixed_clock(unix_seconds, utc_offset_minutes, milliseconds);
  }
  ~scoped_fixed_clock() { reset_clock(); }
  scoped_fixed_clock(const scoped_fixed_clock&) = delete;
  scoped_fixed_clock& operator=(const scoped_fixed_clock&) = delete;
};

}  // namespace quillon
