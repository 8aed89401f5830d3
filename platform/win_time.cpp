/*
 * Supplies local time from either the real clock or a fixed reading set by tests. Every query goes
 * through read_clock. It returns the fixed values while clock_now.fixed is set, and otherwise
 * reads CLOCK_REALTIME and the zone offset at that instant. GetLocalTime then breaks the shifted
 * instant down into its fields.
 */
#include "win_time.h"

#include <ctime>
#include <mutex>

namespace {

struct clock_state {
  bool fixed = false;
  std::int64_t unix_seconds = 0;
  int milliseconds = 0;
  int offset_minutes = 0;
};

std::mutex clock_mutex;
clock_state clock_now;

// One reading of the clock: UTC seconds, milliseconds and the local offset at that instant.
struct reading {
  std::int64_t seconds;
  int milliseconds;
  int offset_minutes;
};

reading read_clock() {
  {
    std::lock_guard<std::mutex> lock(clock_mutex);
    // The lock is released before the real clock is read, since only clock_now needs it.
    if (clock_now.fixed) return {clock_now.unix_seconds, clock_now.milliseconds, clock_now.offset_minutes};
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::time_t t = ts.tv_sec;
  std::tm local{};
  // tm_gmtoff is seconds east of UTC at that instant, daylight saving included; dividing by 60
  // gives, for example, 330 for a +05:30 zone.
  localtime_r(&t, &local);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000),
          static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  reading r = read_clock();
  // Local time is the UTC instant shifted by the offset, broken down as if it were UTC.
  std::time_t shifted = static_cast<std::time_t>(r.seconds + static_cast<std::int64_t>(r.offset_minutes) * 60);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(r.milliseconds);
}

namespace quillon {

int local_utc_offset_minutes() { return read_clock().offset_minutes; }

std::int64_t current_unix_time() { return read_clock().seconds; }

void set_fixed_clock(std::int64_t unix_seconds, int utc_offset_minutes, int milliseconds) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_now.fixed = true;
  clock_now.unix_seconds = unix_seconds;
  clock_now.offset_minutes = utc_offset_minutes;
  // Milliseconds are clamped to 0..999, so 1500 is stored as 999 and -5 as 0.
  clock_now.milliseconds = milliseconds < 0 ? 0 : (milliseconds > 999 ? 999 : milliseconds);
}

void reset_clock() {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_now = clock_state{};
}

}  // namespace quillon
