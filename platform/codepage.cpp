/*
 * Emulates the Windows code-page functions on top of iconv and adds UTF-8 helpers. GetACP picks a
 * code page from QUILLON_CODEPAGE or the locale variables, and iconv_name turns that number into
 * an iconv encoding name. WideCharToMultiByte converts one character at a time so that an
 * unmappable one can be replaced, while MultiByteToWideChar and ansi_to_utf8 convert whole texts
 * through convert_flushed, which drains iconv's output and flushes its held state. UTF-8 checks
 * and UTF-8/UTF-16 conversions are done by hand, without iconv.
 */
#include "codepage.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <string_view>

UINT GetACP()
{
    // Only a whole number from 1 to 65535 with nothing after it is taken: "936" gives 936, while
    // for "nonsense" strtoul stops at the first letter and the locale decides.
    const char* value = std::getenv("QUILLON_CODEPAGE");
    if (value && *value) {
        char* end = nullptr;
        unsigned long cp = std::strtoul(value, &end, 10);
        if (end && *end == '\0' && cp > 0 && cp < 65536)
            return static_cast<UINT>(cp);
    }
    // The locale's categories in the order the C library reads them for character types.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* locale = std::getenv(name);
        // An empty variable is skipped like an unset one, so an empty LC_ALL lets LC_CTYPE decide.
        if (locale && *locale)
            return quillon::code_page_of_locale(locale);
    }
    return 1252;
}

namespace quillon {

UINT code_page_of_locale(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    const size_t modifier_at = locale.find('@');
    const std::string_view modifier = modifier_at == std::string_view::npos ? "" : locale.substr(modifier_at + 1);
    // Cuts off the codeset and modifier: min picks whichever of '.' and '@' comes first, and with
    // neither, both are npos and the whole name stays. "sr_RS@latin" leaves "sr_RS" with modifier
    // "latin", hence language "sr", territory "RS" and 1250.
    locale = locale.substr(0, std::min(locale.find('.'), modifier_at));
    const size_t underscore = locale.find('_');
    const std::string_view language = locale.substr(0, underscore);
    const std::string_view territory = underscore == std::string_view::npos ? "" : locale.substr(underscore + 1);
    auto one_of = [](std::string_view word, std::initializer_list<std::string_view> words) {
        for (std::string_view w : words)
            if (word == w)
                return true;
        return false;
    };
    // Comparisons are case-sensitive; only Chinese looks at the territory and only Serbian at the
    // modifier, and "zhx_CN" has language "zhx" and gets 1252.
    if (language == "zh")
        return one_of(territory, {"TW", "HK", "MO"}) ? 950 : 936;
    if (language == "ja")
        return 932;
    if (language == "ko")
        return 949;
    if (language == "sr")
        return modifier == "latin" ? 1250 : 1251;
    if (one_of(language, {"ru", "uk", "bg", "be", "mk"}))
        return 1251;
    if (one_of(language, {"pl", "cs", "hu", "sk", "sl", "hr", "ro"}))
        return 1250;
    if (language == "el")
        return 1253;
    if (language == "tr")
        return 1254;
    if (language == "he")
        return 1255;
    if (language == "ar")
        return 1256;
    if (one_of(language, {"et", "lv", "lt"}))
        return 1257;
    if (language == "vi")
        return 1258;
    if (language == "th")
        return 874;
    return 1252;
}

} // namespace quillon

namespace {

// iconv's name for a Windows code page number.
std::string iconv_name(UINT code_page)
{
    switch (code_page) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 20932: return "EUC-JP";
    case 54936: return "GB18030";
    // Any other number is tried as "CP" and its digits, 1252 giving "CP1252"; when iconv_open
    // refuses the name, as for 99999, the callers fail.
    default: return "CP" + std::to_string(code_page);
    }
}

// Appends what iconv gives for bytes [p, p + n) to `out`, then what it still holds: a code page
// that waits for the next byte (1255 and 1258 compose a letter with the marks after it) gives its
// last character only when told that the text ends. Stops at the first byte sequence it cannot
// convert (false), with `p` and `n` there and what came before it in `out`; either way iconv is
// back in its initial state.
bool convert_flushed(iconv_t cd, char*& p, size_t& n, std::string& out)
{
    // Output passes through a fixed 256-byte buffer that is appended to `out` after every iconv
    // call, so output of any length is handled by repeating on E2BIG.
    char buffer[256];
    bool converted = true;
    while (true) {
        char* out_p = buffer;
        size_t out_left = sizeof buffer;
        // A round flushes with null input once all input is consumed or after a failure; a
        // flushing round resets iconv and ends the loop.
        const bool flushing = n == 0 || !converted;
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &out_p, &out_left) : iconv(cd, &p, &n, &out_p, &out_left);
        // Saved before the append, which may change errno.
        const int error = errno;
        out.append(buffer, static_cast<size_t>(out_p - buffer));
        // The buffer filled up and is already in `out`, so the same call is made again, a flush
        // included.
        if (rc == static_cast<size_t>(-1) && error == E2BIG)
            continue;
        if (flushing)
            return converted && rc != static_cast<size_t>(-1);
        // A refused sequence (EILSEQ or EINVAL) leaves `p` and `n` at it, and the next round
        // flushes and returns false. A call that does not fail has consumed all of `n`, so the
        // next round flushes and returns true.
        if (rc == static_cast<size_t>(-1))
            converted = false;
    }
}

// The whole of bytes [text, text + n) through iconv, what it holds at the end included; false
// when a byte sequence cannot be converted.
bool convert_whole(iconv_t cd, const char* text, size_t n, std::string& out)
{
    char* p = const_cast<char*>(text);
    return convert_flushed(cd, p, n, out);
}

// Converts one character (one or two UTF-16 units) and appends its bytes; false when unmappable.
bool convert_one(iconv_t cd, const char16_t* units, size_t n, std::string& out)
{
    char in[4];
    // Each unit is written low byte first, the UTF-16LE order the converter is opened with; at
    // most two units fit the four bytes.
    for (size_t i = 0; i < n; ++i) {
        in[2 * i] = static_cast<char>(units[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    std::string bytes;
    // A separate string keeps a failed character from leaving partial output in `out`. Since each
    // character is flushed on its own, no held state carries over to the next character.
    if (!convert_whole(cd, in, 2 * n, bytes))
        return false;
    out += bytes;
    return true;
}

} // namespace

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR text, int count, LPSTR out, int out_size,
                        LPCSTR default_char, BOOL* used_default)
{
    if (used_default)
        *used_default = FALSE;
    if (!text || out_size < 0)
        return 0;
    size_t n = 0;
    // Counts up to the NUL and includes it, so "ab" gives n = 3 and the NUL is converted too.
    if (count < 0) {
        while (text[n])
            ++n;
        ++n;  // the NUL too
    } else {
        n = static_cast<size_t>(count);
    }
    iconv_t cd = iconv_open(iconv_name(code_page).c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    std::string bytes;
    for (size_t i = 0; i < n;) {
        size_t units = 1;
        // A high surrogate followed by a low one is converted as one character; a lone surrogate
        // is passed on as a single unit.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            units = 2;
        if (!convert_one(cd, text + i, units, bytes)) {
            bytes += default_char && *default_char ? std::string(default_char) : std::string("?");
            if (used_default)
                *used_default = TRUE;
        }
        i += units;
    }
    iconv_close(cd);
    // The whole text is converted before `out_size` is looked at, so a size query costs a full
    // conversion; count 0 gives 0 on both paths.
    if (out_size == 0)
        return static_cast<int>(bytes.size());
    // Nothing is written unless every byte fits: 3 bytes with out_size 2 give 0 and leave `out`
    // untouched.
    if (!out || bytes.size() > static_cast<size_t>(out_size))
        return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

int MultiByteToWideChar(UINT code_page, DWORD, LPCSTR text, int count, LPWSTR out, int out_size)
{
    if (!text || out_size < 0)
        return 0;
    size_t n = count < 0 ? std::strlen(text) + 1 : static_cast<size_t>(count);
    iconv_t cd = iconv_open("UTF-16LE", iconv_name(code_page).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    std::string units;
    // Unlike WideCharToMultiByte, the text is converted in one piece, and any refused sequence
    // fails the whole call instead of being replaced.
    bool ok = convert_whole(cd, text, n, units);
    iconv_close(cd);
    if (!ok)
        return 0;
    // `units` holds UTF-16LE bytes, two per unit, joined back low byte first.
    size_t produced = units.size() / 2;
    if (out_size == 0)
        return static_cast<int>(produced);
    if (!out || produced > static_cast<size_t>(out_size))
        return 0;
    for (size_t i = 0; i < produced; ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                       (static_cast<unsigned char>(units[2 * i + 1]) << 8));
    return static_cast<int>(produced);
}

BOOL IsDBCSLeadByteEx(UINT code_page, BYTE byte)
{
    switch (code_page) {
    // Lead-byte ranges for each double-byte code page; every other code page, 65001 and 54936
    // included, has no lead bytes here.
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    case 1361: return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) || (byte >= 0xE0 && byte <= 0xF9);
    default: return FALSE;
    }
}

namespace quillon {

std::string ansi_to_utf8(std::string_view text)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    // When iconv cannot open the code page, the bytes come back as they are.
    iconv_t cd = iconv_open("UTF-8", iconv_name(GetACP()).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(text);
    std::string out;
    char* in_p = const_cast<char*>(text.data());
    size_t in_left = text.size();
    // Only the one refused byte is skipped, so "a\x81z" under 1252 gives "a", U+FFFD, "z"; iconv
    // is reset each time before resuming.
    while (!convert_flushed(cd, in_p, in_left, out)) {
        // An undefined (EILSEQ) or cut-off (EINVAL) sequence: what came before it is out, the
        // byte is replaced and skipped.
        out += replacement;
        ++in_p;
        --in_left;
    }
    iconv_close(cd);
    return out;
}

bool is_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead 110xxxxx takes one continuation byte, 1110xxxx two and 11110xxx three; a
        // continuation byte, or 0xF8 and above, cannot lead. The text must hold `extra` bytes
        // after position i.
        const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
            return false;
        // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F or 0x07.
        char32_t v = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            v = v << 6 | (t & 0x3F);
        }
        static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, under 0x80), surrogates, and values past
        // U+10FFFF, which also catches leads F5 to F7.
        if (v < minimum[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

namespace {

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<std::string> utf8_to_ansi(std::string_view text)
{
    // ASCII text comes back unchanged without opening a converter, whatever the code page.
    if (is_ascii(text))
        return std::string(text);
    if (!is_utf8(text))
        return std::nullopt;
    const std::u16string wide = utf16_from_utf8(text);
    const UINT cp = GetACP();
    BOOL missing = FALSE;
    // Sizing call: `missing` reports a character the code page lacks, which here means failure
    // rather than a default character.
    const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &missing);
    if (n <= 0 || missing)
        return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string first_character_lacking(std::string_view text)
{
    if (!is_utf8(text))
        return {};
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The text is valid UTF-8 here, so the lead alone gives the length; below 0xE0 only leads
        // C2 to DF remain, each two bytes long.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view character = text.substr(i, length);
        // Each character is tried alone, so ASCII ones pass by the shortcut, and the first that
        // fails is returned whole.
        if (!utf8_to_ansi(character))
            return std::string(character);
        i += length;
    }
    return {};
}

std::optional<std::string> ansi_to_utf8_exact(std::string_view text)
{
    // Also keeps empty text away from MultiByteToWideChar, whose 0 would read as a failure.
    if (is_ascii(text))
        return std::string(text);
    const UINT cp = GetACP();
    const int n = MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return utf8_from_utf16(wide);
}

std::u16string utf16_from_utf8(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // NUL and every malformed sequence become U+FFFD: cp keeps 0xFFFD and len stays 1, so each
        // bad byte gives one replacement and decoding resumes at the next byte; "\xC3(" gives
        // U+FFFD, then "(".
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c == 0 ? 0xFFFD : c;
        } else {
            int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            if (extra > 0 && i + static_cast<size_t>(extra) < text.size()) {
                char32_t v = c & (0x3F >> extra);
                bool ok = true;
                for (int k = 1; k <= extra; ++k) {
                    unsigned char t = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
                    if ((t & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = v << 6 | (t & 0x3F);
                }
                static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
                if (ok && v >= minimum[extra] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = static_cast<size_t>(extra) + 1;
                }
            }
        }
        // Above U+FFFF: U+1F600 minus 0x10000 is 0xF600, whose top ten bits 0x3D and low ten bits
        // 0x200 give D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A pair is joined back: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // A NUL unit stays a zero byte, so unlike utf16_from_utf8 this direction keeps NULs.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

size_t character_bytes(UINT code_page, const char* text)
{
    // The `text[1]` check counts a lead byte just before the terminating NUL as 1, so the caller
    // never steps past the end; any other nonzero byte counts as the trail.
    return IsDBCSLeadByteEx(code_page, static_cast<BYTE>(*text)) && text[1] ? 2 : 1;
}

} // namespace quillon
