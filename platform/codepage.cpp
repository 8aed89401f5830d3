#include "codepage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

UINT GetACP()
{
    const char* value = std::getenv("QUILLON_CODEPAGE");
    if (value && *value) {
        char* end = nullptr;
        unsigned long cp = std::strtoul(value, &end, 10);
        if (end && *end == '\0' && cp > 0 && cp < 65536)
            return static_cast<UINT>(cp);
    }
    return 1252;
}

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
    default: return "CP" + std::to_string(code_page);
    }
}

// Converts one character (one or two UTF-16 units) and appends its bytes; false when unmappable.
bool convert_one(iconv_t cd, const char16_t* units, size_t n, std::string& out)
{
    char in[4];
    for (size_t i = 0; i < n; ++i) {
        in[2 * i] = static_cast<char>(units[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    char buffer[16];
    char* in_p = in;
    size_t in_left = 2 * n;
    char* out_p = buffer;
    size_t out_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0)
        return false;
    // Flush any shift state back to the initial one.
    if (iconv(cd, nullptr, nullptr, &out_p, &out_left) == static_cast<size_t>(-1))
        return false;
    out.append(buffer, static_cast<size_t>(out_p - buffer));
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
    if (out_size == 0)
        return static_cast<int>(bytes.size());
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
    std::string units(2 * n + 8, '\0');  // a byte never gives more than one unit pair
    char* in_p = const_cast<char*>(text);
    size_t in_left = n;
    char* out_p = units.data();
    size_t out_left = units.size();
    bool ok = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) && in_left == 0;
    iconv_close(cd);
    if (!ok)
        return 0;
    size_t produced = (units.size() - out_left) / 2;
    if (out_size == 0)
        return static_cast<int>(produced);
    if (!out || produced > static_cast<size_t>(out_size))
        return 0;
    for (size_t i = 0; i < produced; ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                       (static_cast<unsigned char>(units[2 * i + 1]) << 8));
    return static_cast<int>(produced);
}

namespace quillon {

std::string ansi_to_utf8(std::string_view text)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    iconv_t cd = iconv_open("UTF-8", iconv_name(GetACP()).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(text);
    std::string out;
    char* in_p = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char buffer[256];
    while (in_left > 0) {
        char* out_p = buffer;
        size_t out_left = sizeof buffer;
        size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
        out.append(buffer, static_cast<size_t>(out_p - buffer));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        out += replacement;  // undefined (EILSEQ) or cut-off (EINVAL) sequence: skip one byte
        ++in_p;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::u16string utf16_from_utf8(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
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
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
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

} // namespace quillon
