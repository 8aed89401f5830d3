// The system's ANSI code page and conversion of wide characters into it (through iconv).
#pragma once

#include "win_types.h"

// The ANSI code page: $QUILLON_CODEPAGE when it holds a number, else the code page of the locale
// (the first of LC_ALL, LC_CTYPE and LANG that is set; see quillon::code_page_of_locale).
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

// TRUE when `byte` opens a character of two bytes in code page `code_page` (the double-byte code
// pages 932, 936, 949, 950 and 1361); FALSE for any byte of a single-byte code page.
BOOL IsDBCSLeadByteEx(UINT code_page, BYTE byte);

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The ANSI code page a locale name ("ja_JP.UTF-8", "sr_RS@latin") stands for, as the system sets
// it for the locale's language and country: 936 Chinese (China, Singapore), 950 Chinese (Taiwan,
// Hong Kong, Macau), 932 Japanese, 949 Korean, 1251 Cyrillic, 1250 Central European, 1253 Greek,
// 1254 Turkish, 1255 Hebrew, 1256 Arabic, 1257 Baltic, 1258 Vietnamese, 874 Thai; 1252 for any
// other (and for "C" and "POSIX").
UINT code_page_of_locale(std::string_view locale);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// UTF-8 text in the ANSI code page (GetACP); nothing when it is not UTF-8 or holds a character
// the code page lacks.
std::optional<std::string> utf8_to_ansi(std::string_view text);
// The first character of UTF-8 `text` that the ANSI code page lacks ("日" under 1252); empty when
// the code page holds them all or the text is not UTF-8.
std::string first_character_lacking(std::string_view text);
// Text in the ANSI code page as UTF-8; nothing when it holds a byte sequence the code page does
// not define.
std::optional<std::string> ansi_to_utf8_exact(std::string_view text);

// Text in the ANSI code page (GetACP) as UTF-8, for programs of the host. A byte sequence the
// code page does not define becomes U+FFFD.
std::string ansi_to_utf8(std::string_view text);

// UTF-8 to UTF-16 (a malformed sequence or a NUL becomes U+FFFD) and back (a lone surrogate
// becomes U+FFFD).
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

// Bytes of the character that begins at `text` in code page `code_page`: 2 for a lead byte
// followed by a trail byte (which may be a '\' or a '|'), else 1.
size_t character_bytes(UINT code_page, const char* text);

}  // namespace quillon
