#include "text_capture.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "annotations.h"
#include "colors.h"
#include "drawing_bridge.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "parameters.h"
#include "platform/codepage.h"
#include "print_job.h"
#include "settings_store.h"
#include "text_state.h"

namespace {

pdf_document* document() { return JobState().Document; }

// ---------------------------------------------------------------- font

// The smallest c with c * c >= x * x + y * y (x and y are 28.4 values, so the sum fits 64 bits).
unsigned long long length_rounded_up(long long x, long long y)
{
    const unsigned long long ax = static_cast<unsigned long long>(std::llabs(x));
    const unsigned long long ay = static_cast<unsigned long long>(std::llabs(y));
    if (ax == 0) return ay;
    if (ay == 0) return ax;
    const unsigned long long sum = ax * ax + ay * ay;
    auto c = static_cast<unsigned long long>(std::sqrt(static_cast<long double>(sum)));
    while (c * c < sum) ++c;
    while (c > 0 && (c - 1) * (c - 1) >= sum) --c;
    return c;
}

// The face name of the metrics block in UTF-16, never read past the block.
std::u16string face_of(const IFIMETRICS* ifi)
{
    std::u16string face;
    if (!ifi || ifi->dpwszFaceName < static_cast<PTRDIFF>(sizeof(IFIMETRICS))) return face;
    const size_t start = static_cast<size_t>(ifi->dpwszFaceName);
    if (start >= ifi->cjThis) return face;
    const size_t units = (ifi->cjThis - start) / sizeof(WCHAR);
    const BYTE* at = reinterpret_cast<const BYTE*>(ifi) + start;
    for (size_t i = 0; i < units; ++i) {
        WCHAR unit;
        std::memcpy(&unit, at + i * sizeof(WCHAR), sizeof unit);
        if (unit == 0) break;
        face.push_back(unit);
    }
    return face;
}

// `count` UTF-16 units in the ANSI code page, converted in one pass (a unit takes at most 4
// bytes); false when the code page cannot take them.
bool to_ansi(const WCHAR* text, size_t count, std::string& out)
{
    out.clear();
    if (count == 0) return true;
    if (count > INT_MAX / 4) return false;
    out.resize(4 * count);
    const int n = WideCharToMultiByte(GetACP(), 0, text, static_cast<int>(count), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return n > 0;
}

// A face name in the ANSI code page (empty when it cannot take it). One face serves a job's text
// calls one after another: the last one converted is kept with its code page.
const std::string& ansi_face_name(const std::u16string& face)
{
    struct converted {
        UINT code_page = 0;
        std::u16string face;
        std::string text;
    };
    thread_local converted last;
    const UINT code_page = GetACP();
    if (last.code_page != code_page || last.face != face) {
        if (!to_ansi(face.data(), face.size(), last.text)) last.text.clear();
        last.code_page = code_page;
        last.face = face;
    }
    return last.text;
}

bool contains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

// ---------------------------------------------------------------- link targets

// Where a found target stands in the text: bytes [start, end).
struct text_span {
    size_t start = 0;
    size_t end = 0;
};

// FindWord in text of code page `code_page`: looked for on characters only, as a trail byte of a
// double-byte character is no "@" or letter.
int find_word(const char* text, const char* pattern, int whole, UINT code_page)
{
    if (!text || !pattern || !*pattern) return -1;
    const size_t length = std::strlen(pattern);
    for (size_t at = 0; text[at]; at += quillon::character_bytes(code_page, text + at)) {
        if (std::strncmp(text + at, pattern, length) != 0) continue;
        if (whole == 1 && std::isalpha(static_cast<unsigned char>(text[at + length]))) return -1;
        return static_cast<int>(at);
    }
    return -1;
}

// The character each byte of `text` belongs to, decoded from code page `code_page` (U+FFFD where
// the code page defines none); each different character is decoded once.
std::vector<WCHAR> characters_of(const char* text, UINT code_page)
{
    std::vector<WCHAR> characters;
    std::unordered_map<unsigned, WCHAR> decoded;  // by its bytes
    for (size_t at = 0; text[at];) {
        const size_t n = quillon::character_bytes(code_page, text + at);
        const unsigned bytes = n > 1 ? static_cast<BYTE>(text[at]) << 8 | static_cast<BYTE>(text[at + 1]) : static_cast<BYTE>(text[at]);
        WCHAR c = static_cast<WCHAR>(bytes);
        if (bytes >= 0x80) {
            const auto known = decoded.find(bytes);
            if (known != decoded.end()) {
                c = known->second;
            } else {
                WCHAR units[2];
                c = MultiByteToWideChar(code_page, 0, text + at, static_cast<int>(n), units, 2) == 1 ? units[0] : 0xFFFD;
                decoded.emplace(bytes, c);
            }
        }
        characters.insert(characters.end(), n, c);
        at += n;
    }
    return characters;
}

// Quotation marks of any language, each of which may open or close a quotation.
bool quotation_mark(WCHAR c)
{
    switch (c) {
        case u'\'': case u'"':
        case 0x2018: case 0x2019: case 0x201A: case 0x201B:  // ‘ ’ ‚ ‛
        case 0x201C: case 0x201D: case 0x201E: case 0x201F:  // “ ” „ ‟
        case 0x00AB: case 0x00BB: case 0x2039: case 0x203A:  // « » ‹ ›
            return true;
        default: return false;
    }
}

// Punctuation before an address that is no part of it.
bool leading_punctuation(WCHAR c)
{
    switch (c) {
        case u'(': case u'[': case u'{': case u'<':
        case 0x00A1: case 0x00BF:  // ¡ ¿
            return true;
        default: return quotation_mark(c);
    }
}

// Punctuation after an address that is no part of it (a '.' is not: a text ending in one is no
// link at all).
bool trailing_punctuation(WCHAR c)
{
    switch (c) {
        case u',': case u';': case u':': case u'!': case u'?': case u')': case u']': case u'}': case u'>':
        case 0x2026:  // …
            return true;
        default: return quotation_mark(c);
    }
}

// The characters of a text: the character each byte belongs to, and where each character starts.
struct character_text {
    const std::vector<WCHAR>& of;  // one a byte
    std::vector<size_t> starts;

    character_text(const char* text, const std::vector<WCHAR>& characters, UINT code_page) : of(characters)
    {
        for (size_t at = 0; at < of.size(); at += quillon::character_bytes(code_page, text + at)) starts.push_back(at);
    }

    // `from` moved on over the punctuation before an address in bytes [from, to).
    size_t start_without_punctuation(size_t from, size_t to) const
    {
        for (auto it = std::lower_bound(starts.begin(), starts.end(), from); it != starts.end() && *it < to; ++it)
            if (!leading_punctuation(of[*it])) return *it;
        return to;
    }

    // `to` moved back over the punctuation after an address in bytes [from, to). A closing bracket
    // stays when the text before it opens more such brackets than it closes ("…/Name_(bar)").
    size_t end_without_punctuation(size_t from, size_t to) const
    {
        while (to > from) {
            const auto it = std::lower_bound(starts.begin(), starts.end(), to);
            const size_t at = it == starts.begin() ? 0 : *(it - 1);
            if (at < from) break;
            const WCHAR c = of[at];
            if (!trailing_punctuation(c)) break;
            const WCHAR open = c == u')' ? u'(' : c == u']' ? u'[' : c == u'}' ? u'{' : 0;
            if (open && std::count(of.begin() + from, of.begin() + at, open) > std::count(of.begin() + from, of.begin() + at, c))
                break;
            to = at;
        }
        return to;
    }
};

// The link patterns in the order of the search.
constexpr const char* DOMAIN_SUFFIXES[] = {".com", ".net", ".cn", ".biz", ".edu", ".de",
                                           ".org", ".au", ".co.uk", ".ac.uk", ".ca"};

bool ends_target(char c) { return c == ' ' || c == '"' || c == '\0'; }

// The start of the word that holds position p: after the nearest blank, '"' or opening bracket
// before it (no host name or mailbox holds one).
size_t word_start(const char* text, size_t p)
{
    size_t start = p;
    while (start > 0 && !std::strchr(" \"([<", text[start - 1])) --start;
    return start;
}

size_t target_end(const char* text, size_t p)
{
    while (!ends_target(text[p])) ++p;
    return p;
}

size_t dots(const char* text, size_t from, size_t to) { return static_cast<size_t>(std::count(text + from, text + to, '.')); }

// Appends text[from, to) to the target: false (target unchanged) when it would not fit.
bool append(char (&out)[LINK_TARGET_SIZE], const char* text, size_t from, size_t to)
{
    const size_t used = strnlen(out, LINK_TARGET_SIZE);
    if (used + (to - from) >= LINK_TARGET_SIZE) return false;
    std::memcpy(out + used, text + from, to - from);
    out[used + (to - from)] = '\0';
    return true;
}

// The span of the text that CopyLinkTarget copies for `kind` at p; false when there is none.
bool target_span(const char* text, size_t p, int kind, text_span& span)
{
    switch (kind) {
        case 0: span = {p, target_end(text, p)}; return true;
        case 1:
            if (p == 0) return false;
            span = {word_start(text, p), p};
            return span.start != span.end;
        case 2:
            if (p == 0) return false;
            span = {word_start(text, p), target_end(text, p)};
            return span.start != p && dots(text, p, span.end) > 0 && span.end - p >= 4;
        case 3:
            span = {p, target_end(text, p)};
            return dots(text, p, span.end) >= 2;
        default: return false;
    }
}

// A link found in a word: its target is `prefix` followed by the word's bytes `span`.
struct found_link {
    const char* prefix = "";
    text_span span;
};

// The link of a word as it stands (DetectLink's search); false when it holds none.
bool find_link(const char* text, UINT code_page, found_link& found)
{
    if (!*text || text[std::strlen(text) - 1] == '.') return false;
    struct prefixed {
        const char* pattern;
        const char* prefix;  // written before the copy
        int kind;
    };
    static const prefixed PREFIXED[] = {
        {"http://", "", 3}, {"https://", "", 3}, {"ftp://", "", 3}, {"mailto:", "", 0},
        {"www.", "http://", 3}, {"@", "mailto:", 2},
    };
    for (const prefixed& p : PREFIXED) {
        const int at = find_word(text, p.pattern, 0, code_page);
        if (at < 0) continue;
        found.prefix = p.prefix;
        return target_span(text, static_cast<size_t>(at), p.kind, found.span);
    }
    for (const char* suffix : DOMAIN_SUFFIXES) {
        const int at = find_word(text, suffix, 1, code_page);
        if (at < 0) continue;
        found.prefix = "http://www.";
        if (!target_span(text, static_cast<size_t>(at), 1, found.span)) return false;
        found.span.end = static_cast<size_t>(at) + std::strlen(suffix);  // the suffix belongs to it
        return true;
    }
    return false;
}

// DetectLink on a word whose bytes belong to `characters`, with the span of `text` the link
// covers. The word is looked at without the punctuation around it; the address found is then cut
// before the punctuation after it (a markdown link's ")") and the word cut there looked at again.
int detect_link(const char* text, const std::vector<WCHAR>& characters, char (&target)[LINK_TARGET_SIZE],
                text_span& span)
{
    target[0] = '\0';
    const UINT code_page = GetACP();
    const character_text word(text, characters, code_page);
    const size_t length = characters.size();
    const size_t first = word.start_without_punctuation(0, length);
    std::string cut(text + first, word.end_without_punctuation(first, length) - first);
    found_link found;
    while (true) {
        if (!find_link(cut.c_str(), code_page, found)) return 0;
        const size_t end = word.end_without_punctuation(first + found.span.start, first + found.span.end) - first;
        if (end == found.span.end) break;
        cut.resize(end);
    }
    std::strcpy(target, found.prefix);
    if (!append(target, cut.c_str(), found.span.start, found.span.end)) {
        target[0] = '\0';
        return 0;
    }
    span = {first + found.span.start, first + found.span.end};
    return 1;
}

// ---------------------------------------------------------------- the line being collected

// The run's text in the ANSI code page with, for each byte, the character it comes from. False
// when the code page cannot take the text.
bool ansi_run(const WCHAR* characters, size_t count, std::string& text, std::vector<size_t>& character_of)
{
    text.clear();
    character_of.clear();
    if (std::all_of(characters, characters + count, [](WCHAR c) { return c < 0x80; })) {
        for (size_t i = 0; i < count; ++i) {
            text.push_back(static_cast<char>(characters[i]));
            character_of.push_back(i);
        }
        return true;
    }
    if (!to_ansi(characters, count, text)) return false;
    if (text.size() == count) {
        for (size_t i = 0; i < count; ++i) character_of.push_back(i);
        return true;
    }
    // Characters of several bytes: each converted on its own to learn its bytes.
    text.clear();
    std::string one;
    for (size_t i = 0; i < count; ++i) {
        if (!to_ansi(characters + i, 1, one)) return false;
        text += one;
        character_of.insert(character_of.end(), one.size(), i);
    }
    return true;
}

// Whether the open word's bytes `span` hold a '?' the code page put in for a character it lacks.
bool holds_stand_in(const LinkRunState& run, const text_span& span)
{
    for (size_t i = span.start; i < span.end; ++i)
        if (run.LinkText[i] == '?' && run.CharBoxes[i].character != u'?') return true;
    return false;
}

// The link over the open word's bytes `span`: one annotation over each line's part.
void draw_link(const LinkRunState& run, const text_span& span, const char* target)
{
    for (size_t from = span.start; from < span.end;) {
        const int line = run.CharBoxes[from].line;
        LinkCharBox box = run.CharBoxes[from];
        size_t to = from;
        for (; to < span.end && run.CharBoxes[to].line == line; ++to) {
            const LinkCharBox& b = run.CharBoxes[to];
            box = {std::min({box.left, b.left, b.right}), std::max({box.right, b.left, b.right}),
                   std::max(box.upper, b.upper), std::min(box.lower, b.lower)};
        }
        DrawLinkAnnotation(box.left, box.upper, box.right, box.lower, target);
        from = to;
    }
}

// Looks at the open word for a link and closes it.
void close_word(LinkRunState& run)
{
    // Every pattern of a link holds a '.', ':' or '@': a word without one (most words) is none.
    const char* text = run.LinkText ? run.LinkText.get() : "";
    const bool may_link = std::any_of(text, text + run.LinkLength, [](char c) { return c == '.' || c == ':' || c == '@'; });
    if (run.LinkLength > 0 && !run.Overlong && may_link) {
        run.LinkText[run.LinkLength] = '\0';
        std::vector<WCHAR> characters(run.LinkLength);
        for (size_t i = 0; i < run.LinkLength; ++i) characters[i] = run.CharBoxes[i].character;
        char target[LINK_TARGET_SIZE];
        text_span span;
        if (detect_link(run.LinkText.get(), characters, target, span) && span.end > span.start &&
            !holds_stand_in(run, span))
            draw_link(run, span, target);
    }
    run.LinkLength = 0;
    run.CharBoxes.clear();
    run.Overlong = false;
    run.Line = 0;
}

void add_to_word(LinkRunState& run, char c, const LinkCharBox& box)
{
    if (run.Overlong) return;
    if (run.LinkLength + 1 >= LINK_TEXT_SIZE) {
        // No address is this long: the word is dropped up to its end.
        run.LinkLength = 0;
        run.CharBoxes.clear();
        run.Overlong = true;
        return;
    }
    run.LinkText[run.LinkLength++] = c;
    run.CharBoxes.push_back(box);
}

// Whether a run that begins a new line goes on with the word the last line ended with, which the
// printer wrapped there: the last line reached the right edge of the printable area (its right
// margin is narrower than its left one plus the run's first character, which did not fit), and
// the run starts, not with a blank, where the last line started, one line below it. Device x on
// the page: where the run starts and how wide its first character is.
bool goes_on_after_wrap(const LinkRunState& run, long long start, long long first_width, float upper, bool blank_first)
{
    const long long width = JobState().PageDeviceWidth;
    if (!run.HasRun || run.LinkLength == 0 || run.Overlong || blank_first || width <= 0 || first_width <= 0)
        return false;
    const long long left_margin = run.LineStart, right_margin = width - run.LineEnd;
    if (right_margin - left_margin >= first_width) return false;
    if (2 * std::llabs(start - run.LineStart) >= first_width) return false;
    const float height = run.RunUpper - run.RunLower, gap = run.RunLower - upper;
    return gap >= -0.5f * height && gap <= height;
}

}  // namespace

// ---------------------------------------------------------------- the text hook

ULONG GetForeColor(BRUSHOBJ* brush)
{
    if (!brush || brush->iSolidColor == 0xFFFFFFFF) return 0;
    return brush->iSolidColor & 0xFFFFFF;
}

double GetFontSize(FONTOBJ* font, double* factor)
{
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    if (!xform) return -1.0;
    XFORML m{};
    XFORMOBJ_iGetXform(xform, &m);
    if (m.eM22 != 0 && factor) *factor = static_cast<double>(m.eM11) / m.eM22;
    LONG em = 1000;
    if (!(font->flFontType & DEVICE_FONTTYPE)) {
        const IFIMETRICS* ifi = FONTOBJ_pifi(font);
        if (!ifi) return -1.0;
        em = ifi->fwdUnitsPerEm;
    }
    POINTL in{0, em};
    POINTFIX out{0, 0};
    if (!XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &in, &out)) return -1.0;
    return static_cast<double>(length_rounded_up(out.x, out.y)) / 16.0;
}

void GetFontFaceName(FONTOBJ* font, char (&name)[FONT_FACE_SIZE])
{
    std::memset(name, 0, sizeof name);
    const IFIMETRICS* ifi = font ? FONTOBJ_pifi(font) : nullptr;
    std::string text = ansi_face_name(face_of(ifi));
    const FLONG type = font ? font->flFontType : 0;
    const char* suffix = "";
    if (type & FO_SIM_ITALIC) {
        if ((type & FO_SIM_BOLD) && !contains(text.c_str(), "italic") && !contains(text.c_str(), "bold"))
            suffix = ",BoldItalic";
        else if (!contains(text.c_str(), "italic"))
            suffix = ",Italic";
    }
    if (!*suffix && (type & FO_SIM_BOLD) && !contains(text.c_str(), "bold")) suffix = ",Bold";
    text += suffix;
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
}

BOOL IsEmbeddedFont(const char* face)
{
    if (!face) return FALSE;
    const PrinterSettings& s = ProcessSettings();
    const size_t listed = std::min(static_cast<size_t>(std::max(s.FontEmbed, 0)), s.FontEmbedList.size());
    for (size_t i = 0; i < listed; ++i) {
        const FontFaceName& name = s.FontEmbedList[i];
        if (std::string_view(name.data(), strnlen(name.data(), name.size())) == face) return TRUE;
    }
    return FALSE;
}

int SelectPdfFont(const char* face, double size, ULONG color)
{
    pdf_document* doc = document();
    if (!doc) return -1;
    const RgbComponents c = DeviceColorComponents(color);
    set_fill_stroke_rgb(doc, c.r, c.g, c.b);
    int font = find_host_font(doc, face, IsEmbeddedFont(face) ? 1 : 0);
    if (font < 0) font = find_font(doc, "Helvetica", "winansi", 0);
    // The font and size in force (those of the line before, mostly) are not set again.
    const double pdf_size = size * JobState().DeviceScale;
    const text_level& now = current_text(doc);
    if (font >= 0 && (now.font != font || now.size != pdf_size)) set_font(doc, font, pdf_size);
    return font;
}

void SetHorizontalScaling(double factor)
{
    if (document() && std::isfinite(factor) && factor != 0) set_value(document(), "horizscaling", factor * 100);
}

void ShowGlyph(unsigned int character, double x, double y)
{
    pdf_document* doc = document();
    // A blank shows nothing (show_char_at writes none): its place is not worked out.
    if (!doc || character == 0x20) return;
    const PdfPoint p = DeviceToPdfPoint(x, y);
    show_char_at(doc, character, p.x, p.y);
}

void ShowGlyphs(const WCHAR* characters, const POINTL* positions, size_t count)
{
    pdf_document* doc = document();
    if (!doc || !characters || !positions) return;
    // The glyphs' places on the page, and their characters as the engine takes them: on the
    // stack for a run of usual length.
    constexpr size_t ON_STACK = 256;
    double stack_x[ON_STACK];
    uint16_t stack_codes[ON_STACK];
    std::vector<double> heap_x;
    std::vector<uint16_t> heap_codes;
    double* xs = stack_x;
    uint16_t* codes = stack_codes;
    if (count > ON_STACK) {
        heap_x.resize(count);
        heap_codes.resize(count);
        xs = heap_x.data();
        codes = heap_codes.data();
    }
    for (size_t from = 0; from < count;) {
        const float y = DeviceToPdfPoint(positions[from].x, positions[from].y).y;
        size_t to = from;
        for (; to < count; ++to) {
            const PdfPoint p = DeviceToPdfPoint(positions[to].x, positions[to].y);
            if (p.y != y) break;
            xs[to] = p.x;
            codes[to] = static_cast<uint16_t>(characters[to]);
        }
        show_chars_at(doc, codes + from, xs + from, to - from, y);
        from = to;
    }
}

BOOL DrvTextOut(SURFOBJ*, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ* pboFore, BRUSHOBJ*,
                POINTL*, MIX)
{
    if (!pstro || !pfo) return TRUE;
    const ULONG color = GetForeColor(pboFore);
    double factor = 1.0;
    const double size = GetFontSize(pfo, &factor);
    // A font whose size cannot be worked out would be drawn at a negative size (turned over).
    if (!(size > 0)) return TRUE;
    char face[FONT_FACE_SIZE];
    GetFontFaceName(pfo, face);
    SelectPdfFont(face, size, color);
    SetHorizontalScaling(factor);

    // Every glyph position of the run, at most one per character; the positions are the glyphs'
    // own on the page (the origin point is the brushes' and moves no glyph).
    std::vector<POINTL> positions;
    positions.reserve(pstro->cGlyphs);
    if (pstro->pgp) {
        for (ULONG i = 0; i < pstro->cGlyphs; ++i) positions.push_back(pstro->pgp[i].ptl);
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL more = TRUE;
        while (more && positions.size() < pstro->cGlyphs) {
            ULONG count = 0;
            GLYPHPOS* batch = nullptr;
            more = STROBJ_bEnum(pstro, &count, &batch);
            if (!batch || count == 0) break;
            for (ULONG i = 0; i < count && positions.size() < pstro->cGlyphs; ++i) positions.push_back(batch[i].ptl);
        }
    }
    // Without its characters the run has nothing to show.
    if (pstro->pwszOrg) {
        ShowGlyphs(pstro->pwszOrg, positions.data(), positions.size());
        CollectLinkText(ProcessSettings(), pstro, pstro->pwszOrg, positions.data(), positions.size());
    }
    // The next text (a watermark's too) starts unstretched.
    if (factor != 1.0) SetHorizontalScaling(1.0);
    return TRUE;
}

// ---------------------------------------------------------------- link detection

int FindWord(const char* text, const char* pattern, int whole)
{
    return find_word(text, pattern, whole, GetACP());
}

int CopyLinkTarget(const char* text, int position, char (&out)[LINK_TARGET_SIZE], int kind)
{
    if (!text || position < 0 || static_cast<size_t>(position) > std::strlen(text)) return 0;
    text_span span;
    if (!target_span(text, static_cast<size_t>(position), kind, span)) return 0;
    return append(out, text, span.start, span.end) ? 1 : 0;
}

int DetectLink(const char* text, char (&target)[LINK_TARGET_SIZE])
{
    target[0] = '\0';
    if (!text) return 0;
    text_span span;
    return detect_link(text, characters_of(text, GetACP()), target, span);
}

void CollectLinkText(const PrinterSettings& settings, const STROBJ* string, const WCHAR* characters,
                     const POINTL* positions, size_t count)
{
    LinkRunState& run = JobState().LinkRun;
    if (!settings.LinksAuto || !run.LinkText || !string || !characters || !positions || count == 0) return;
    std::string text;
    std::vector<size_t> character_of;
    if (!ansi_run(characters, count, text, character_of)) {
        FinishLinkLine();
        return;
    }

    // The run's box on the page, and where it starts and ends in device x on the page.
    const RECTL& bk = string->rclBkGround;
    const PdfPoint corner = DeviceToPdfPoint(bk.left, bk.top), opposite = DeviceToPdfPoint(bk.right, bk.bottom);
    const float left = std::min(corner.x, opposite.x), right = std::max(corner.x, opposite.x);
    const float upper = std::max(corner.y, opposite.y), lower = std::min(corner.y, opposite.y);
    const long long band_x = JobState().BandOrigin.x;
    const long long start = std::min(bk.left, bk.right) + band_x, end = std::max(bk.left, bk.right) + band_x;

    // A run continues the line's open word when it stands on the same line and starts where the
    // last run ended (an address printed in pieces); a gap ends the word as a blank would. The
    // first run of a line goes on with the word the printer wrapped there.
    const bool same_line = run.HasRun && std::trunc(std::fabs(run.RunUpper - upper)) <= 4;
    const float slack = 0.15f * std::max(upper - lower, run.RunUpper - run.RunLower);
    if (!same_line) {
        const long long first_width = (count > 1 ? positions[1].x : std::max(bk.left, bk.right)) - static_cast<long long>(positions[0].x);
        const bool blank_first = static_cast<unsigned char>(text[0]) <= ' ' || (text.size() > 1 && character_of[1] == 0);
        if (goes_on_after_wrap(run, start, first_width, upper, blank_first)) {
            run.Line += 1;
            run.HasRun = false;  // the line's box starts afresh
        } else {
            FinishLinkLine();
        }
    } else if (std::fabs(left - run.RunRight) > slack) {
        close_word(run);
    }
    if (run.HasRun) {
        run.RunUpper = std::max(run.RunUpper, upper);
        run.RunLower = std::min(run.RunLower, lower);
    } else {
        run.HasRun = true;
        run.RunUpper = upper;
        run.RunLower = lower;
        run.LineStart = start;
    }
    run.RunRight = right;
    run.LineEnd = end;

    for (size_t j = 0; j < text.size(); ++j) {
        const size_t i = character_of[j];
        // A blank ends a word, and so do a control character and a double-byte character (text in
        // such a code page has no blanks between words, and no address holds one).
        const bool double_byte = j + 1 < text.size() && character_of[j + 1] == i;
        if (static_cast<unsigned char>(text[j]) <= ' ' || double_byte) {
            close_word(run);
            j += double_byte ? 1 : 0;
            continue;
        }
        const float x = DeviceToPdfPoint(positions[i].x, positions[i].y).x;
        const float next = i + 1 < count ? DeviceToPdfPoint(positions[i + 1].x, positions[i + 1].y).x : std::max(x, right);
        add_to_word(run, text[j], LinkCharBox{x, next, upper, lower, characters[i], run.Line});
    }
}

void FinishLinkLine()
{
    LinkRunState& run = JobState().LinkRun;
    if (run.LinkText) close_word(run);
    run.HasRun = false;
}

void DrawLinkAnnotation(float left, float upper, float right, float lower, const char* url)
{
    pdf_document* doc = document();
    if (!doc || !url || !*url) return;
    const PrinterSettings& s = ProcessSettings();
    const RgbComponents c = DeviceColorComponents(static_cast<ULONG>(s.LinksColor));
    const char* style = s.LinksLineStyle > 0 ? "dashed" : "solid";
    if (s.LinksBorder == 1 || s.LinksBorder == 2) {
        if (s.LinksLineStyle == 1) set_border_dash(doc, 20, 4);
        set_border_color(doc, c.r, c.g, c.b);
        set_border_style(doc, style, s.LinksBorder == 2 ? s.LinksLineWidth + 1 : 0);
    } else {
        set_border_style(doc, "solid", 0);
    }
    // The address's characters in UTF-8, which the engine writes with every byte outside ASCII
    // percent-encoded (an IRI made a URI); 8-bit text, whatever its first bytes.
    const std::string address = quillon::ansi_to_utf8(url);
    add_web_link_len(doc, std::min(left, right), std::min(lower, upper), std::max(left, right), std::max(lower, upper),
                     address.data(), address.size());
    if (s.LinksBorder != 1) return;
    // The underline along the lower edge.
    save_graphics_state(doc);
    if (s.LinksLineStyle == 1) set_dash(doc, 16, 4);
    if (s.LinksLineStyle == 2) set_dash(doc, 2, 2);
    set_color(doc, "stroke", "rgb", c.r, c.g, c.b, 0);
    set_line_width(doc, s.LinksLineWidth + 0.5);
    move_to(doc, left, lower);
    line_to(doc, right, lower);
    stroke_path(doc);
    restore_graphics_state(doc);
}
