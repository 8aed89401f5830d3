/*
 * Implements the interlocked counters with std::atomic_ref over a plain LONG, and the text forms
 * of GUIDs and HRESULTs. guid_text writes the braced upper-case form. guid_from_text first checks
 * the fixed 38-character layout, then parses each field with read_hex into a local GUID. It copies
 * that GUID out only when every digit parsed, so refused text leaves the caller's GUID untouched.
 * hresult_text names the platform's declared codes and prints any other as hexadecimal.
 */
#include "com.h"

#include <atomic>
#include <cstdio>

// fetch_add returns the value before the add, so adding 1 gives the new value the header promises:
// a count of 1 becomes 2 and 2 is returned.
LONG InterlockedIncrement(LONG* addend) { return std::atomic_ref<LONG>(*addend).fetch_add(1) + 1; }

// Same for the decrement: fetch_sub returns the old value, so a count of 0 becomes -1 and -1 is
// returned.
LONG InterlockedDecrement(LONG* addend) { return std::atomic_ref<LONG>(*addend).fetch_sub(1) - 1; }

namespace quillon {

std::string guid_text(const GUID& g) {
  // The 38 characters of the braced form plus the terminating null fit in 40.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hexadecimal digits of `text` from `at` into `value`.
bool read_hex(const std::string& text, size_t at, int digits, uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // The caller has already checked that the text is 38 characters long, so every fixed offset it
    // passes plus `digits` stays inside the string.
    int d = hex_digit(text[at + i]);
    if (d < 0) return false;
    // Each digit shifts in four bits. Eight digits fill Data1, so "6D6ABF26" gives 0x6D6ABF26.
    value = value << 4 | uint32_t(d);
  }
  return true;
}

}  // namespace

bool guid_from_text(const std::string& text, GUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  uint32_t v;
  // The fields are parsed into a local so that the caller's guid changes only after every field
  // succeeded.
  GUID g{};
  if (!read_hex(text, 1, 8, v)) return false;
  g.Data1 = v;
  if (!read_hex(text, 10, 4, v)) return false;
  g.Data2 = WORD(v);
  if (!read_hex(text, 15, 4, v)) return false;
  g.Data3 = WORD(v);
  // These are the offsets of the eight Data4 digit pairs: two pairs after the dash at 19, then six
  // after the dash at 24.
  static const size_t byte_at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!read_hex(text, byte_at[i], 2, v)) return false;
    g.Data4[i] = BYTE(v);
  }
  guid = g;
  return true;
}

std::string hresult_text(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_FAIL: return "E_FAIL";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
    case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
  }
  char text[16];
  // A failing code prints through unsigned as its 32-bit pattern, so 0x80070005 comes out as eight
  // hex digits. "0x", eight digits and a null fit in 16.
  std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
  return text;
}

}  // namespace quillon
