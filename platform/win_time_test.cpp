/*
 * Tests the fixed-clock seam and the real clock behind GetLocalTime, the offset and Unix time. The
 * fixture resets the clock after each test. A fixed clock set by one test, even a failing one,
 * therefore never reaches the next.
 */
#include "win_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class WinTime : public ::testing::Test {
 protected:
  void TearDown() override { quillon::reset_clock(); }
};

TEST_F(WinTime, FixedClockGivesLocalTimeShiftedByOffset) {
  struct Case {
    std::int64_t unix_seconds;
    int offset;
    SYSTEMTIME want;
  };
  // 1700000000 = Tuesday 2023-11-14 22:13:20 UTC.
  const Case cases[] = {
      {1700000000, 0, {2023, 11, 2, 14, 22, 13, 20, 0}},
      {1700000000, 60, {2023, 11, 2, 14, 23, 13, 20, 0}},
      {1700000000, 120, {2023, 11, 3, 15, 0, 13, 20, 0}},     // crosses midnight
      {1700000000, -330, {2023, 11, 2, 14, 16, 43, 20, 0}},   // half-hour zone west
      {1700000000, 345, {2023, 11, 3, 15, 3, 58, 20, 0}},     // +05:45
      {951782400, 0, {2000, 2, 2, 29, 0, 0, 0, 0}},           // leap day
      {1704067199, -60, {2023, 12, 0, 31, 22, 59, 59, 0}},    // year end, west
      {1704067199, 60, {2024, 1, 1, 1, 0, 59, 59, 0}},        // year end crossed
  };
  // For example, offset 120 adds 7200 seconds to 22:13:20, giving 00:13:20 on the 15th, a
  // Wednesday (3); offset -330 gives 16:43:20 the same day.
  for (const Case& c : cases) {
    // Each case replaces the previous fixed clock, so no reset is needed between cases.
    quillon::set_fixed_clock(c.unix_seconds, c.offset);
    SYSTEMTIME st{};
    GetLocalTime(&st);
    SCOPED_TRACE(::testing::Message() << c.unix_seconds << " offset " << c.offset);
    EXPECT_EQ(st.wYear, c.want.wYear);
    EXPECT_EQ(st.wMonth, c.want.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.want.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.want.wDay);
    EXPECT_EQ(st.wHour, c.want.wHour);
    EXPECT_EQ(st.wMinute, c.want.wMinute);
    EXPECT_EQ(st.wSecond, c.want.wSecond);
    EXPECT_EQ(st.wMilliseconds, 0);
    EXPECT_EQ(quillon::local_utc_offset_minutes(), c.offset);
    EXPECT_EQ(quillon::current_unix_time(), c.unix_seconds);
  }
}

TEST_F(WinTime, FixedMilliseconds) {
  quillon::set_fixed_clock(0, 0, 250);
  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wMilliseconds, 250);
}

TEST_F(WinTime, ResetReturnsToTheRealClock) {
  {
    // The scoped clock returns to the real clock when its block closes, before the checks that
    // follow.
    quillon::scoped_fixed_clock fixed(0, 600);
    EXPECT_EQ(quillon::current_unix_time(), 0);
  }
  // Reading the system time before and after confines the real clock's value to that interval.
  std::time_t before = std::time(nullptr);
  std::int64_t now = quillon::current_unix_time();
  std::time_t after = std::time(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);

  // The real offset is the machine's: compare with the C library's own view of local time.
  std::tm local{};
  std::time_t t = std::time(nullptr);
  localtime_r(&t, &local);
  EXPECT_EQ(quillon::local_utc_offset_minutes(), local.tm_gmtoff / 60);

  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_GE(st.wYear, 2024);
  EXPECT_GE(st.wMonth, 1);
  EXPECT_LE(st.wMonth, 12);
  EXPECT_LE(st.wMilliseconds, 999);
}

TEST_F(WinTime, RealOffsetFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // POSIX TZ strings: the sign is west-positive.
  const struct {
    const char* tz;
    int minutes;
  } zones[] = {{"UTC0", 0}, {"XST-5:30", 330}, {"YST3", -180}, {"ZST-14", 840}};
  for (const auto& z : zones) {
    setenv("TZ", z.tz, 1);
    // tzset makes the C library reread TZ, since localtime_r need not do so itself.
    tzset();
    // "XST-5:30" means 5 hours 30 minutes east, so 330 minutes.
    EXPECT_EQ(quillon::local_utc_offset_minutes(), z.minutes) << z.tz;
  }
  // TZ is restored, or unset if it was unset before, and reread so that later tests see the
  // machine's zone.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Passes if GetLocalTime returns without writing through the null pointer.
TEST_F(WinTime, NullIsIgnored) { GetLocalTime(nullptr); }

}  // namespace
