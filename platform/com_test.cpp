/*
 * Unit tests of the COM basics. They cover GUID text round trips, refusal of malformed GUID text
 * without touching the output, and field-by-field GUID comparison. They also check interlocked
 * counts under concurrent threads, the values those counts return, and HRESULT names and
 * fallbacks.
 */
#include "com.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr GUID kSample = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

TEST(Guid, TextRoundTrip) {
  EXPECT_EQ(quillon::guid_text(kSample), "{6D6ABF26-9F38-11D1-882A-00C04FB961EC}");
  GUID back{};
  // Lower-case digits are read as well; only the written form is upper case.
  ASSERT_TRUE(quillon::guid_from_text("{6d6abf26-9f38-11d1-882a-00c04fb961ec}", back));
  EXPECT_EQ(back, kSample);
}

TEST(Guid, MalformedTextIsRefusedAndLeavesTheGuid) {
  // Each entry breaks one rule of the layout: length, braces, separator position or digit set. The
  // last entry keeps the length but puts a space where a digit belongs.
  const char* bad[] = {
      "",
      "6D6ABF26-9F38-11D1-882A-00C04FB961EC",     // no braces
      "{6D6ABF26-9F38-11D1-882A-00C04FB961E}",    // one digit short
      "{6D6ABF26-9F38-11D1-882A-00C04FB961ECC}",  // one digit over
      "{6D6ABF26+9F38-11D1-882A-00C04FB961EC}",   // wrong separator
      "{6D6ABF2G-9F38-11D1-882A-00C04FB961EC}",   // not a hexadecimal digit
      "{6D6ABF26-9F38-11D1-882A-00C04FB961 C}",
  };
  for (const char* text : bad) {
    // g starts as kSample so that the second check shows a refused parse leaves the out GUID as it
    // was.
    GUID g = kSample;
    EXPECT_FALSE(quillon::guid_from_text(text, g)) << text;
    EXPECT_EQ(g, kSample) << text;
  }
}

TEST(Guid, EveryFieldTakesPartInTheComparison) {
  // There are eleven fields: Data1, Data2, Data3 and the eight Data4 bytes. Flipping the low bit
  // of any one of them must make the GUIDs differ.
  for (int field = 0; field < 11; ++field) {
    GUID g = kSample;
    if (field == 0) g.Data1 ^= 1;
    else if (field == 1) g.Data2 ^= 1;
    else if (field == 2) g.Data3 ^= 1;
    else g.Data4[field - 3] ^= 1;
    EXPECT_FALSE(IsEqualGUID(g, kSample)) << field;
  }
  EXPECT_TRUE(IsEqualGUID(kSample, kSample));
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));
}

TEST(Interlocked, CountsStayExactAcrossThreads) {
  LONG count = 0;
  std::vector<std::thread> threads;
  // The two even threads add 2 per step and the two odd ones subtract 1. That gives 2*2*50000 up
  // and 2*50000 down, a net of 100000; a count that is not atomic would lose updates.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&count, t] {
      for (int i = 0; i < 50000; ++i) {
        if (t % 2 == 0) {
          InterlockedIncrement(&count);
          InterlockedIncrement(&count);
        } else {
          InterlockedDecrement(&count);
        }
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(count, 2 * 2 * 50000 - 2 * 50000);
}

TEST(Interlocked, ReturnsTheNewValue) {
  LONG count = 1;
  EXPECT_EQ(InterlockedIncrement(&count), 2);
  EXPECT_EQ(InterlockedDecrement(&count), 1);
  EXPECT_EQ(InterlockedDecrement(&count), 0);
  // Counts may go below zero; the functions do not clamp.
  EXPECT_EQ(InterlockedDecrement(&count), -1);
}

TEST(HResult, NamesAndValues) {
  EXPECT_EQ(quillon::hresult_text(S_OK), "S_OK");
  EXPECT_EQ(quillon::hresult_text(CLASS_E_CLASSNOTAVAILABLE), "CLASS_E_CLASSNOTAVAILABLE");
  // A code without a declared name falls back to its hexadecimal value.
  EXPECT_EQ(quillon::hresult_text(HRESULT(0x80070005u)), "0x80070005");
  EXPECT_TRUE(FAILED(E_NOINTERFACE));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace
