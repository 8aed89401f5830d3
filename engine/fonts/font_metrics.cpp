/*
 * Reads font metrics from AFM text and PFM binary images into a font_entry row. For AFM,
 * afm_reader tokenizes the text in memory, and parse_afm runs three stages in order: the header up
 * to StartCharMetrics, the per-character metrics, and a tail that skips kerning and composite
 * sections until EndFontMetrics. set_afm_widths is called afterwards on a parsed row to turn its
 * char_metrics into the 256-entry width table. parse_pfm checks every offset in the binary header
 * against the file size before it reads any field, then fills the row directly.
 */
#include "fonts/font_metrics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "pdf_document.h"

namespace {

// Must stay in strcmp byte order (uppercase before lowercase, so "CC" comes before "CapHeight")
// because afm_keyword_index binary-searches it. It must also keep the same order as afm_keyword,
// so that an index names its enum value.
const char* const afm_keywords[AFM_KEYWORD_COUNT] = {
    "Ascender", "B", "C", "CC", "CapHeight", "CharWidth", "CharacterSet", "Characters", "Comment",
    "Descender", "EncodingScheme", "EndCharMetrics", "EndComposites", "EndFontMetrics", "EndKernData",
    "EndKernPairs", "EndTrackKern", "FamilyName", "FontBBox", "FontName", "FullName", "IsFixedPitch",
    "ItalicAngle", "KP", "KPX", "L", "N", "Notice", "PCC", "StartCharMetrics", "StartComposites",
    "StartFontMetrics", "StartKernData", "StartKernPairs", "StartTrackKern", "StdHW", "StdVW", "TrackKern",
    "UnderlinePosition", "UnderlineThickness", "Version", "W", "WX", "Weight", "XHeight",
};

// Runs parallel to afm_keywords. K_Unknown equals AFM_KEYWORD_COUNT (45), which is what
// afm_keyword_index returns for a token it does not know.
enum afm_keyword {
    K_Ascender, K_B, K_C, K_CC, K_CapHeight, K_CharWidth, K_CharacterSet, K_Characters, K_Comment,
    K_Descender, K_EncodingScheme, K_EndCharMetrics, K_EndComposites, K_EndFontMetrics, K_EndKernData,
    K_EndKernPairs, K_EndTrackKern, K_FamilyName, K_FontBBox, K_FontName, K_FullName, K_IsFixedPitch,
    K_ItalicAngle, K_KP, K_KPX, K_L, K_N, K_Notice, K_PCC, K_StartCharMetrics, K_StartComposites,
    K_StartFontMetrics, K_StartKernData, K_StartKernPairs, K_StartTrackKern, K_StdHW, K_StdVW, K_TrackKern,
    K_UnderlinePosition, K_UnderlineThickness, K_Version, K_W, K_WX, K_Weight, K_XHeight,
    K_Unknown,
};

// A longer token stops the current read and marks the whole parse as failed.
constexpr size_t AFM_TOKEN_MAX = 4095;  // tokens are held in a 4096-byte buffer

// Token reader over AFM text in memory.
struct afm_reader {
    const char* p;
    const char* end;
    bool overlong = false;  // a token longer than the buffer was met
    std::string token;

    // Skips separators (blanks, line ends, commas, semicolons), then takes one token. A colon is a
    // token of its own; any other token runs to the next whitespace, colon or semicolon. Returns
    // false at the end of the text or for an overlong token.
    bool next()
    {
        while (p < end && (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == ',' || *p == ';'))
            ++p;
        if (p >= end)
            return false;
        token.clear();
        if (*p == ':') {
            token.assign(1, ':');
            ++p;
            return true;
        }
        const char* start = p;
        while (p < end && *p != '\t' && *p != '\n' && *p != '\r' && *p != ' ' && *p != ':' && *p != ';')
            ++p;
        token.assign(start, p);
        // A colon right after a token is swallowed, so "Key:" and "Key" read the same.
        if (p < end && *p == ':')
            ++p;
        if (token.size() > AFM_TOKEN_MAX) {
            overlong = true;
            return false;
        }
        return true;
    }

    // The rest of the line without leading blanks and tabs; the line end is left.
    std::string line()
    {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* start = p;
        // Stops before the CR or LF, and the next call to next() skips it. Used for free-text
        // values such as Comment, Weight and FamilyName.
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        return std::string(start, p);
    }

    // The next token as a number (0 when there is none).
    double real()
    {
        if (!next())
            return 0;
        // strtod reads the token's leading number; a token with no number gives 0.
        double v = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(v))
            return 0;
        // Infinity or NaN becomes 0, and finite values are clamped to ±1e7 so the int cast in
        // integer() stays in range. For example, 99999999999 becomes 1e7.
        return std::fmax(-1e7, std::fmin(1e7, v));
    }
    // Truncates toward zero: "12.9" gives 12 and "-0.5" gives 0.
    int integer() { return static_cast<int>(real()); }
};

int keyword_of(const std::string& token) { return afm_keyword_index(token.c_str()); }

// Header up to StartCharMetrics; returns the keyword that ended it, or -1 at end of file.
int parse_afm_header(afm_reader& r, font_entry& row, std::string& weight, bool& have_scheme)
{
    // Tokens the switch does not consume come back here and are looked up as keywords, so stray
    // values are skipped one token at a time.
    while (r.next()) {
        switch (keyword_of(r.token)) {
        case K_Ascender: row.ascender = r.integer(); break;
        case K_CapHeight: row.cap_height = r.integer(); break;
        case K_Descender: row.descender = r.integer(); break;
        case K_XHeight: row.x_height = r.integer(); break;
        case K_StdVW: row.stem_v = r.integer(); break;
        case K_StdHW: row.stem_h = r.integer(); break;
        case K_UnderlinePosition: row.underline_position = r.integer(); break;
        case K_UnderlineThickness: row.underline_thickness = r.integer(); break;
        case K_ItalicAngle: row.italic_angle = static_cast<float>(r.real()); break;
        case K_FontBBox:
            for (float& v : row.font_bbox)
                v = static_cast<float>(r.real());
            break;
        case K_FontName:
            if (r.next())
                row.name = r.token;
            break;
        case K_EncodingScheme:
            if (r.next()) {
                // StandardEncoding is stored as AdobeStandardEncoding, the spelling
                // compute_font_flags tests for.
                row.encoding_scheme = r.token == "StandardEncoding" ? "AdobeStandardEncoding" : r.token;
                have_scheme = true;
            }
            break;
        case K_IsFixedPitch:
            if (r.next())
                row.fixed_pitch = r.token == "false" ? 0 : 1;
            break;
        // CharWidth's two numbers are discarded; the keyword alone marks the font fixed pitch.
        case K_CharWidth:
            r.next();
            r.next();
            row.fixed_pitch = 1;
            break;
        case K_FamilyName: {
            // For example, "FamilyName Foo MM" gives "Foo MM", whose trailing " MM" marks a
            // multiple master font. The size check needs at least one character before the suffix.
            std::string family = r.line();
            if (family.size() > 3 && family.compare(family.size() - 3, 3, " MM") == 0)
                row.kind = FONT_KIND_MULTIPLE_MASTER;
            break;
        }
        case K_Weight: weight = r.line(); break;
        case K_CharacterSet:
        case K_Characters:
        // Each of these takes one value token, which is dropped.
        case K_StartFontMetrics: r.next(); break;
        case K_Comment:
        case K_FullName:
        case K_Notice:
        case K_Version: r.line(); break;
        case K_StartCharMetrics: return K_StartCharMetrics;
        case K_EndFontMetrics: return K_EndFontMetrics;
        default: break;
        }
    }
    // -1 means the text ran out before StartCharMetrics or EndFontMetrics.
    return -1;
}

// Character metrics after StartCharMetrics. 1 at EndCharMetrics, 2 at EndFontMetrics, 0 on failure.
int parse_afm_char_metrics(afm_reader& r, font_entry& row)
{
    // The declared count follows StartCharMetrics. A negative count fails, and a fractional one is
    // truncated, so 2.9 allows 2 metrics.
    double declared = r.real();
    if (declared < 0)
        return 0;
    const size_t count = static_cast<size_t>(declared);
    row.char_metrics.clear();
    while (r.next()) {
        int k = keyword_of(r.token);
        if (k == K_EndCharMetrics)
            return row.char_metrics.size() == count ? 1 : 0;
        if (k == K_EndFontMetrics)
            return 2;
        if (k == K_C) {
            // More metrics than declared: refused rather than written past the declared count.
            if (row.char_metrics.size() >= count)
                return 0;
            row.char_metrics.emplace_back();
            // Codes are stored as read, including -1 for unencoded glyphs; set_afm_widths filters
            // them by range.
            row.char_metrics.back().code = r.integer();
            continue;
        }
        if (k == K_Comment) {
            r.line();
            continue;
        }
        // Every other field belongs to a metric begun by C.
        if (row.char_metrics.empty())
            return 0;
        afm_char_metric& m = row.char_metrics.back();
        switch (k) {
        case K_WX: m.width_x = r.integer(); break;
        case K_W:
            m.width_x = r.integer();
            m.width_y = r.integer();
            break;
        case K_N:
            if (!r.next())
                return 0;
            m.name = r.token;
            break;
        case K_B:
            // Reads the four numbers of the glyph's bounding box.
            for (float& v : m.bbox)
                v = static_cast<float>(r.real());
            break;
        case K_L: {
            afm_ligature lig;
            if (!r.next())
                return 0;
            lig.successor = r.token;
            if (!r.next())
                return 0;
            lig.ligature = r.token;
            m.ligatures.push_back(std::move(lig));
            break;
        }
        // Any keyword not handled here fails the parse, whether a known one such as KPX or an
        // unknown token such as WY.
        default: return 0;
        }
    }
    // The text ended inside the metrics section.
    return 0;
}

// Kerning, track kerning and composites are skipped. true at EndFontMetrics.
bool parse_afm_tail(afm_reader& r)
{
    // Only StartTrackKern, StartKernPairs and StartComposites open a skipped section. Every other
    // token outside them, StartKernData and EndKernData included, is passed over.
    while (r.next()) {
        int k = keyword_of(r.token);
        if (k == K_EndFontMetrics)
            return true;
        if (k != K_StartTrackKern && k != K_StartKernPairs && k != K_StartComposites)
            continue;
        r.next();  // the section's count
        while (r.next()) {
            int e = keyword_of(r.token);
            if (e == K_EndFontMetrics)
                return true;
            // A composites section ends at EndComposites. A track or pair section ends at its own
            // end keyword or at EndKernData, after which the outer loop resumes.
            if (k == K_StartComposites ? e == K_EndComposites
                                       : (e == (k == K_StartTrackKern ? K_EndTrackKern : K_EndKernPairs) ||
                                          e == K_EndKernData))
                break;
        }
    }
    // The text ended without EndFontMetrics.
    return false;
}

// Little-endian reads. Callers must already have checked that the bytes lie inside the buffer.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Two's complement: the bytes 0x88 0xFF give -120.
int16_t le16s(const uint8_t* p) { return static_cast<int16_t>(le16(p)); }
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

int afm_keyword_index(const char* token)
{
    // Half-open binary search over [low, high). For example, "StartCharMetrics" narrows through
    // middles 22, 34, 28, 31 and 30 before it matches 29.
    int low = 0, high = AFM_KEYWORD_COUNT;
    while (low < high) {
        int middle = (low + high) / 2;
        int c = std::strcmp(token, afm_keywords[middle]);
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return AFM_KEYWORD_COUNT;
}

bool parse_afm(const char* data, size_t size, font_entry& row)
{
    // The row is reset and set to Type 1 before parsing; a FamilyName ending in " MM" may change
    // the kind later.
    init_font_entry(row);
    row.kind = FONT_KIND_TYPE1;
    afm_reader r{data, data + size, false, {}};
    std::string weight;
    bool have_scheme = false;
    int end = parse_afm_header(r, row, weight, have_scheme);
    // A nonzero StdVW wins. Otherwise stem_v comes from Weight: SemiBold gives 135, and an
    // unlisted or missing weight gives 109.
    if (row.stem_v == 0) {
        if (weight == "Light") row.stem_v = 71;
        else if (weight == "SemiBold") row.stem_v = 135;
        else if (weight == "Bold") row.stem_v = 165;
        else if (weight == "ExtraBold") row.stem_v = 201;
        else if (weight == "Black") row.stem_v = 241;
        else row.stem_v = 109;
    }
    bool ok = false;
    if (end == K_EndFontMetrics) {
        ok = true;
    } else if (end == K_StartCharMetrics) {
        int metrics = parse_afm_char_metrics(r, row);
        // After EndCharMetrics, the tail must still reach EndFontMetrics. Metrics that reach
        // EndFontMetrics directly (result 2) need no tail.
        ok = metrics == 2 || (metrics == 1 && parse_afm_tail(r));
    }
    // next() leaves the reader past an overlong token, so parsing can carry on and still end well.
    // A 5000-character FontName followed by EndFontMetrics would do so, and this flag fails it
    // anyway.
    if (r.overlong)
        ok = false;
    if (!ok)
        return false;
    // char_metrics_count mirrors the number of metrics kept.
    row.char_metrics_count = static_cast<int>(row.char_metrics.size());
    // Without an EncodingScheme line, the scheme is FontSpecific.
    if (!have_scheme)
        row.encoding_scheme = "FontSpecific";
    return true;
}

void set_afm_widths(font_entry& row, const encoding_vector* encoding)
{
    // Codes that get no width below keep the width of the glyph named space, or 250 when there is
    // no space glyph.
    int fallback = 250;
    for (const auto& m : row.char_metrics) {
        if (m.name == "space") {
            fallback = m.width_x;
            break;
        }
    }
    for (int& w : row.widths)
        w = fallback;
    if (encoding) {
        // Each code takes the width of the first metric named as the encoding's glyph for that
        // code, found by a linear search. Codes whose glyph is missing from the font keep the
        // fallback.
        for (int code = 0; code < 256; ++code) {
            const char* glyph = encoding->glyph_name(code);
            if (!glyph)
                continue;
            for (const auto& m : row.char_metrics) {
                if (m.name == glyph) {
                    row.widths[code] = m.width_x;
                    break;
                }
            }
        }
    } else {
        // Without an encoding, the font's own C codes place the widths. Codes outside 0 to 255,
        // such as -1, are ignored, and a later duplicate code overwrites an earlier one.
        for (const auto& m : row.char_metrics)
            if (m.code >= 0 && m.code <= 255)
                row.widths[m.code] = m.width_x;
    }
}

bool parse_pfm(const uint8_t* data, size_t size, font_entry& row, const char** why)
{
    // Records the reason only when the caller passed somewhere to put it.
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    // 209 bytes covers every fixed-offset field read below; the last is the ten bytes at 199.
    if (size < 209)
        return refuse("file too short");
    uint16_t version = le16(data + 0);
    if (version != 0x0100 && version != 0x0200)
        return refuse("unknown version");
    if (std::memcmp(data + 199, "PostScript", 10) != 0)
        return refuse("not a PostScript font");
    uint8_t first = data[95], last = data[96];
    if (last < first)
        return refuse("last character below first character");
    // The sum is done in 64 bits so a huge offset cannot wrap. With first 32 and last 34 the table
    // needs 6 bytes, and 0xFFFFFFF0 plus 6 still exceeds any size.
    uint64_t extents = le32(data + 123);
    if (extents + 2ull * (last - first + 1) > size)
        return refuse("width table outside the file");
    uint32_t driver_info = le32(data + 139);
    if (driver_info >= size)
        return refuse("font name outside the file");
    // The name must be non-empty and end with a NUL inside the file, so the assign below cannot
    // read past the end.
    const void* nul = std::memchr(data + driver_info, 0, size - driver_info);
    if (!nul || nul == data + driver_info)
        return refuse("font name not ended inside the file");

    init_font_entry(row);
    row.kind = FONT_KIND_TYPE1;
    // stem_v is (weight/65)² + 50. For example, 400 gives 6.15² ≈ 37.9, which truncates to 37,
    // plus 50 makes 87.
    double weight = le16(data + 83) / 65.0;
    row.stem_v = static_cast<int>(weight * weight) + 50;
    int charset = data[85];
    // The high nibble of the byte at 90 either adds a flag bit or forces charset 2; any other
    // value changes nothing.
    switch (data[90] & 0xF0) {
    case 0x10: row.flags |= 2; break;
    case 0x40: row.flags |= 8; break;
    case 0x50: charset = 2; break;
    default: break;
    }
    // Only charsets 0 and 2 are accepted. A refusal here comes after init_font_entry, so the row
    // is left reset and partly filled.
    if (charset == 0) {
        row.encoding = ENCODING_WINANSI;
        row.encoding_scheme = "AdobeStandardEncoding";
    } else if (charset == 2) {
        row.encoding = FONT_ENCODING_BUILTIN;
        row.encoding_scheme = "FontSpecific";
    } else {
        return refuse("unknown character set");
    }
    row.name.assign(reinterpret_cast<const char*>(data + driver_info));
    for (int& w : row.widths)
        w = 250;
    // fixed_pitch is set only when every width from first to last equals the first. Codes outside
    // that range keep 250 and are not compared.
    bool equal = true;
    for (int code = first; code <= last; ++code) {
        row.widths[code] = le16(data + extents + 2 * (code - first));
        if (row.widths[code] != row.widths[first])
            equal = false;
    }
    row.fixed_pitch = equal ? 1 : 0;
    // The slant is read in tenths only when the byte at 80 is nonzero: -120 gives -12.0.
    row.italic_angle = data[80] ? static_cast<float>(le16s(data + 169) * 0.1) : 0.0f;
    row.cap_height = le16s(data + 161);
    row.x_height = le16s(data + 163);
    // Stored negated: a descent of 210 becomes -210. The underline position below is negated the
    // same way.
    row.descender = -le16s(data + 167);
    row.ascender = le16(data + 74);
    row.underline_position = -le16s(data + 179);
    row.underline_thickness = le16s(data + 181);
    // The box is assembled from a fixed -200, the descender, the value at 93 and the ascender; it
    // is not read whole.
    row.font_bbox[0] = -200;
    row.font_bbox[1] = static_cast<float>(row.descender);
    row.font_bbox[2] = le16(data + 93);
    row.font_bbox[3] = static_cast<float>(row.ascender);
    return true;
}
