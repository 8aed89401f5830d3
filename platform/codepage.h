// The system's ANSI code page and conversion of wide characters into it (through iconv).
#pragma once

#include "win_types.h"

// The ANSI code page: $QUILLON_CODEPAGE when it holds a number, else 1252.
UINT GetACP();

// Converts `count` UTF-16 units of `text` (count -1: up to and including a NUL) into code page
// `code_page`. With `out_size` 0 returns the bytes needed; otherwise writes at most `out_size`
// bytes and returns how many, 0 when they do not fit or the code page is unknown. A character
// the code page lacks becomes `default_char` (or "?" when none), and `used_default` is set.
// `flags` is accepted and ignored.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int count, LPSTR out, int out_size,
                        LPCSTR default_char, BOOL* used_default);

// Converts `count` bytes of `text` in code page `code_page` (count -1: up to and including a NUL)
// into UTF-16. With `out_size` 0 returns the units needed; otherwise writes at most `out_size`
// units and returns how many. 0 when they do not fit, the code page is unknown, or the bytes are
// not valid text in it (a lone lead byte, a byte the code page leaves undefined). `flags` is
// accepted and ignored.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int count, LPWSTR out, int out_size);

#include <string>
#include <string_view>

namespace quillon {

// Text in the ANSI code page (GetACP) as UTF-8, for programs of the host. A byte sequence the
// code page does not define becomes U+FFFD.
std::string ansi_to_utf8(std::string_view text);

// UTF-8 to UTF-16 (a malformed sequence or a NUL becomes U+FFFD) and back (a lone surrogate
// becomes U+FFFD).
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace quillon
