#include "gdi_fonts.h"

#include <fcntl.h>
#include "dialogs/gdi_internal.h"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

#include "codepage.h"

namespace {

struct table_row {
    uint32_t tag = 0;  // as GetFontData takes it
    uint32_t offset = 0, length = 0;  // in the font file
};

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// The rows of a standalone font's directory whose bytes lie inside the font.
std::vector<table_row> read_directory(const uint8_t* f, size_t size) {
    std::vector<table_row> rows;
    if (size < 12)
        return rows;
    size_t n = be16(f + 4);
    if (12 + n * 16 > size)
        return rows;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = f + 12 + i * 16;
        table_row row;
        row.tag = uint32_t(r[0]) | (uint32_t(r[1]) << 8) | (uint32_t(r[2]) << 16) | (uint32_t(r[3]) << 24);
        row.offset = be32(r + 8);
        row.length = be32(r + 12);
        if (row.offset <= size && row.length <= size - row.offset)
            rows.push_back(row);
    }
    return rows;
}

// Where the bytes of a standalone font program lie in its file. A plain font is the file itself.
// A member of a collection is laid out as extract_font_program cuts it out: its directory with
// the offsets moved, then its tables one after the other, each padded to 4 bytes.
struct program_layout {
    bool member = false;            // a member of a collection
    size_t member_offset = 0;       // member: where its offset table is in the file
    std::vector<table_row> tables;  // the directory's rows (a plain font: those inside the file)
    std::vector<uint8_t> directory; // member: the standalone program's offset table and directory
    std::vector<size_t> placed;     // member: where each table is in the standalone program
    size_t size = 0;                // bytes of the standalone program
};

// The layout of program `index` of the font file data[0, size); false on any structural fault.
bool read_layout(const uint8_t* data, size_t size, uint32_t index, program_layout& l) {
    l = program_layout{};
    if (!data || size < 12)
        return false;
    if (std::memcmp(data, "ttcf", 4) != 0) {
        if (index != 0)
            return false;
        l.tables = read_directory(data, size);
        l.size = size;
        return true;
    }
    uint32_t count = be32(data + 8);
    if (index >= count || 12 + size_t(index) * 4 + 4 > size)
        return false;
    uint32_t member = be32(data + 12 + size_t(index) * 4);
    if (member > size || size - member < 12)
        return false;
    const uint8_t* head = data + member;
    size_t n = be16(head + 4);
    if (n * 16 > size - member - 12)
        return false;
    l.member = true;
    l.member_offset = member;
    l.directory.assign(head, head + 12 + n * 16);
    size_t at = 12 + n * 16;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = head + 12 + i * 16;
        uint32_t off = be32(r + 8), len = be32(r + 12);
        if (off > size || len > size - off)
            return false;
        l.tables.push_back({uint32_t(r[0]) | (uint32_t(r[1]) << 8) | (uint32_t(r[2]) << 16) | (uint32_t(r[3]) << 24),
                            off, len});
        l.placed.push_back(at);
        put32(l.directory, 12 + i * 16 + 8, uint32_t(at));
        at += (size_t(len) + 3) & ~size_t(3);
    }
    l.size = at;
    return true;
}

// Copies bytes [offset, offset + n) of the standalone program laid out by `l` over the font file
// `data` into `out`; the range lies inside the program.
void copy_program(const uint8_t* data, const program_layout& l, size_t offset, uint8_t* out, size_t n) {
    if (!l.member) {
        std::memcpy(out, data + offset, n);
        return;
    }
    static const uint8_t zeros[4] = {};
    const size_t end = offset + n;
    // The part of [start, start + length) inside the range, from `bytes`.
    auto piece = [&](size_t start, const uint8_t* bytes, size_t length) {
        size_t from = std::max(start, offset), to = std::min(start + length, end);
        if (from < to)
            std::memcpy(out + (from - offset), bytes + (from - start), to - from);
    };
    piece(0, l.directory.data(), l.directory.size());
    for (size_t i = 0; i < l.tables.size(); ++i) {
        const table_row& t = l.tables[i];
        piece(l.placed[i], data + t.offset, t.length);
        piece(l.placed[i] + t.length, zeros, ((size_t(t.length) + 3) & ~size_t(3)) - t.length);
    }
}

// An installed font program: its file mapped into memory once, never copied; only the pages
// that are read take memory. The mapping is private, so that a member of a collection can have
// its own directory written over the start of the file (see share_font_tables).
struct font_program {
    uint8_t* file = nullptr;       // the mapped font file
    size_t file_size = 0;
    uint32_t index = 0;            // which font of the file (a collection's member number, else 0)
    program_layout layout;
    bool tables_in_place = false;  // member: its directory is at the start of `file`, its tables where it says
    font_program() = default;
    font_program(const font_program&) = delete;
    font_program& operator=(const font_program&) = delete;
    ~font_program() {
        if (file)
            munmap(file, file_size);
    }
    const uint8_t* table(const table_row& row) const { return file + row.offset; }
};

const table_row* find_row(const font_program& p, uint32_t tag) {
    for (const auto& r : p.layout.tables)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

// Maps a font file (read-only to its owner); false when it cannot be opened or is empty.
bool map_font_file(const std::string& path, font_program& p) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* m = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            p.file = static_cast<uint8_t*>(m);
            p.file_size = size_t(st.st_size);
        }
    }
    close(fd);
    return p.file != nullptr;
}

// A member of a collection is read in place: its offset table and directory, whose offsets count
// from the start of the file, are written over the collection's header, so that the file reads
// as a standalone program of its own. Not done when a table of the member lies there.
void place_member_directory(font_program& p) {
    const program_layout& l = p.layout;
    if (!l.member)
        return;
    const size_t length = l.directory.size();
    for (const table_row& t : l.tables)
        if (t.offset < length)
            return;
    std::memmove(p.file, p.file + l.member_offset, length);
    p.tables_in_place = true;
}

// ---------------------------------------------------------------- fontconfig

FcConfig* g_config = nullptr;
std::map<std::pair<std::string, int>, std::shared_ptr<const font_program>> g_programs;

// Releases the configuration when the process ends. fontconfig's process-wide state stays: other
// users in the process (a GTK face's text, through Pango) still hold its caches, and FcFini aborts
// on caches still held.
struct config_release {
    ~config_release() { quillon::reset_gdi_fonts(); }
} g_config_release;

FcConfig* config() {
    if (g_config)
        return g_config;
    const char* file = std::getenv("QUILLON_FONTS_CONF");
    if (file && *file) {
        FcConfig* c = FcConfigCreate();
        if (c && FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>(file), FcTrue) && FcConfigBuildFonts(c)) {
            g_config = c;
        } else if (c) {
            FcConfigDestroy(c);
        }
    }
    if (!g_config)
        g_config = FcInitLoadConfigAndFonts();
    return g_config;
}

bool generic_family(const char* f) {
    static const char* const generic[] = {"sans-serif", "serif", "monospace", "sans", "mono", "cursive",
                                          "fantasy", "system-ui", "emoji", "math", "fangsong"};
    for (const char* g : generic)
        if (strcasecmp(f, g) == 0)
            return true;
    return false;
}

// Splits "Arial,Bold" into family and style.
void split_face(const std::string& face, std::string& family, bool& bold, bool& italic) {
    family = face;
    size_t comma = face.find(',');
    if (comma == std::string::npos)
        return;
    family = face.substr(0, comma);
    std::string style = face.substr(comma + 1);
    if (strcasecmp(style.c_str(), "Bold") == 0) {
        bold = true;
    } else if (strcasecmp(style.c_str(), "Italic") == 0) {
        italic = true;
    } else if (strcasecmp(style.c_str(), "BoldItalic") == 0) {
        bold = italic = true;
    }
}

std::shared_ptr<const font_program> load_program(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = g_programs.find(key);
    if (it != g_programs.end())
        return it->second;
    if (index < 0)
        return nullptr;
    auto p = std::make_shared<font_program>();
    p->index = uint32_t(index);
    if (!map_font_file(file, *p) || !read_layout(p->file, p->file_size, uint32_t(index), p->layout))
        return nullptr;
    place_member_directory(*p);
    mprotect(p->file, p->file_size, PROT_READ);
    // A few programs are kept for the next font of the same face; fonts
    // still selected, and the font entries sharing their bytes, hold their own reference.
    if (g_programs.size() >= 8)
        g_programs.clear();
    g_programs.emplace(key, p);
    return p;
}

// The set of a Windows code page, or -1.
int charset_of_codepage(int cp) {
    switch (cp) {
        case 1252: return ANSI_CHARSET;
        case 1250: return EASTEUROPE_CHARSET;
        case 1251: return RUSSIAN_CHARSET;
        case 1253: return GREEK_CHARSET;
        case 1254: return TURKISH_CHARSET;
        case 1255: return HEBREW_CHARSET;
        case 1256: return ARABIC_CHARSET;
        case 1257: return BALTIC_CHARSET;
        case 1258: return VIETNAMESE_CHARSET;
        case 874: return THAI_CHARSET;
        case 932: return SHIFTJIS_CHARSET;
        case 936: return GB2312_CHARSET;
        case 949: return HANGUL_CHARSET;
        case 950: return CHINESEBIG5_CHARSET;
        case 1361: return JOHAB_CHARSET;
        default: return -1;
    }
}

// OS/2 ulCodePageRange1 bits in order, with their character sets.
const struct {
    int bit;
    int charset;
} kCodePageBits[] = {
    {0, ANSI_CHARSET},         {1, EASTEUROPE_CHARSET}, {2, RUSSIAN_CHARSET},  {3, GREEK_CHARSET},
    {4, TURKISH_CHARSET},      {5, HEBREW_CHARSET},     {6, ARABIC_CHARSET},   {7, BALTIC_CHARSET},
    {8, VIETNAMESE_CHARSET},   {16, THAI_CHARSET},      {17, SHIFTJIS_CHARSET}, {18, GB2312_CHARSET},
    {19, HANGUL_CHARSET},      {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},
};

bool has_symbol_cmap(const font_program& p) {
    const table_row* cmap = find_row(p, gdi_table_tag("cmap"));
    if (!cmap || cmap->length < 4)
        return false;
    const uint8_t* c = p.table(*cmap);
    size_t n = be16(c + 2);
    for (size_t i = 0; i < n && 4 + i * 8 + 8 <= cmap->length; ++i)
        if (be16(c + 4 + i * 8) == 3 && be16(c + 4 + i * 8 + 2) == 0)
            return true;
    return false;
}

// A face name from the ANSI code page as fontconfig's UTF-8; false when the
// bytes are not text in that code page.
bool face_name_to_utf8(const std::string& ansi, std::string& utf8) {
    utf8.clear();
    if (ansi.empty())
        return true;
    UINT cp = GetACP();
    int units = MultiByteToWideChar(cp, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    if (units <= 0)
        return false;
    std::u16string wide(size_t(units), u'\0');
    MultiByteToWideChar(cp, 0, ansi.data(), int(ansi.size()), wide.data(), units);
    int bytes = WideCharToMultiByte(65001, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    utf8.resize(size_t(bytes));
    WideCharToMultiByte(65001, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return true;
}

// A fontconfig family name in the ANSI code page; false when a character has
// no place in it (such a name cannot be asked for by an ANSI caller).
bool face_name_to_ansi(const std::string& utf8, std::string& ansi) {
    ansi.clear();
    if (utf8.empty())
        return true;
    int units = MultiByteToWideChar(65001, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (units <= 0)
        return false;
    std::u16string wide(size_t(units), u'\0');
    MultiByteToWideChar(65001, 0, utf8.data(), int(utf8.size()), wide.data(), units);
    UINT cp = GetACP();
    BOOL used_default = FALSE;
    int bytes = WideCharToMultiByte(cp, 0, wide.data(), units, nullptr, 0, nullptr, &used_default);
    if (bytes <= 0 || used_default)
        return false;
    ansi.resize(size_t(bytes));
    WideCharToMultiByte(cp, 0, wide.data(), units, ansi.data(), bytes, nullptr, nullptr);
    return true;
}

// Font programs the GDI calls hand out: TrueType or CFF outlines in an sfnt.
bool sfnt_format(const FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return false;
    const char* f = reinterpret_cast<const char*>(format);
    return std::strcmp(f, "TrueType") == 0 || std::strcmp(f, "CFF") == 0;
}

}  // namespace

struct gdi_font_object {
    LOGFONTA logfont{};
    std::shared_ptr<const font_program> program;
};

namespace {

// The installed face that a face name resolves to (see resolve_font_face), as fontconfig
// describes it; none when no installed font has that family. The caller destroys it.
FcPattern* resolved_face(const std::string& face_name, LONG weight, bool italic) {
    std::string family;
    bool bold = weight >= 600;
    std::string utf8_face;
    if (!face_name_to_utf8(face_name, utf8_face))
        return nullptr;
    split_face(utf8_face, family, bold, italic);
    if (family.empty())
        return nullptr;
    FcConfig* c = config();
    if (!c)
        return nullptr;
    FcPattern* p = FcPatternCreate();
    if (!p)
        return nullptr;
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(c, p, FcMatchPattern);
    // The families asked for: the name and the aliases the configuration
    // binds to it; fallbacks that it adds with a weak binding do not count.
    std::vector<std::string> wanted;
    FcValue v;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(p, FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i) {
        if (v.type != FcTypeString || binding == FcValueBindingWeak)
            continue;
        const char* f = reinterpret_cast<const char*>(v.u.s);
        if (!generic_family(f))
            wanted.emplace_back(f);
    }
    FcDefaultSubstitute(p);
    // The best face of a wanted family that is an sfnt: a family may also
    // have Type 1 or bitmap faces that match better, which no GDI call can
    // hand out.
    FcResult result;
    FcFontSet* sorted = FcFontSort(c, p, FcFalse, nullptr, &result);
    FcPatternDestroy(p);
    if (!sorted)
        return nullptr;
    const FcPattern* chosen = nullptr;
    for (int n = 0; !chosen && n < sorted->nfont; ++n) {
        const FcPattern* m = sorted->fonts[n];
        if (!sfnt_format(m))
            continue;
        FcChar8* s = nullptr;
        for (int i = 0; !chosen && FcPatternGetString(m, FC_FAMILY, i, &s) == FcResultMatch; ++i)
            for (const auto& w : wanted)
                if (strcasecmp(w.c_str(), reinterpret_cast<const char*>(s)) == 0)
                    chosen = m;
    }
    FcPattern* face = chosen ? FcPatternDuplicate(chosen) : nullptr;
    FcFontSetDestroy(sorted);
    return face;
}

}  // namespace

namespace quillon {

bool resolve_font_face(const std::string& face_name, LONG weight, bool italic, std::string& file, int& index) {
    FcPattern* face = resolved_face(face_name, weight, italic);
    bool ok = false;
    FcChar8* s = nullptr;
    if (face && FcPatternGetString(face, FC_FILE, 0, &s) == FcResultMatch) {
        int idx = 0;
        file = reinterpret_cast<const char*>(s);
        if (FcPatternGetInteger(face, FC_INDEX, 0, &idx) != FcResultMatch)
            idx = 0;
        index = idx;
        ok = true;
    }
    if (face)
        FcPatternDestroy(face);
    return ok;
}

std::string resolved_family(const std::string& face_name) {
    FcPattern* face = resolved_face(face_name, FW_NORMAL, false);
    FcChar8* family = nullptr;
    std::string ansi;
    if (!face || FcPatternGetString(face, FC_FAMILY, 0, &family) != FcResultMatch ||
        !face_name_to_ansi(reinterpret_cast<const char*>(family), ansi))
        ansi.clear();
    if (face)
        FcPatternDestroy(face);
    return ansi;
}

const char* language_of_code_page(UINT code_page) {
    switch (code_page) {
    case 874: return "th";
    case 932: return "ja";
    case 936: return "zh-cn";
    case 949: return "ko";
    case 950: return "zh-tw";
    case 1250: return "pl";
    case 1251: return "ru";
    case 1252: return "en";
    case 1253: return "el";
    case 1254: return "tr";
    case 1255: return "he";
    case 1256: return "ar";
    case 1257: return "lt";
    case 1258: return "vi";
    default: return nullptr;
    }
}

std::string face_for_characters(const std::string& face, std::u16string_view text) {
    const char* language = language_of_code_page(GetACP());
    if (!language)
        return face;
    FcPattern* resolved = resolved_face(face, FW_NORMAL, false);
    if (!resolved)
        return face;
    // The face serves when it holds the code page's script, or every character of the text.
    FcLangSet* languages = nullptr;
    bool lacking = FcPatternGetLangSet(resolved, FC_LANG, 0, &languages) != FcResultMatch ||
                   FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) == FcLangDifferentLang;
    FcCharSet* characters = nullptr;
    if (lacking && FcPatternGetCharSet(resolved, FC_CHARSET, 0, &characters) == FcResultMatch) {
        lacking = false;
        for (size_t i = 0; !lacking && i < text.size(); ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            lacking = c >= 0x20 && !FcCharSetHasChar(characters, c);
        }
    }
    FcPatternDestroy(resolved);
    if (!lacking)
        return face;
    std::string fallback = face_for_language(language);
    return fallback.empty() ? face : fallback;
}


std::string face_for_language(const std::string& language) {
    FcConfig* c = config();
    FcPattern* p = c ? FcPatternCreate() : nullptr;
    if (!p)
        return {};
    FcLangSet* wanted = FcLangSetCreate();
    FcLangSetAdd(wanted, reinterpret_cast<const FcChar8*>(language.c_str()));
    FcPatternAddLangSet(p, FC_LANG, wanted);
    FcLangSetDestroy(wanted);
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(c, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    FcFontSet* sorted = FcFontSort(c, p, FcFalse, nullptr, &result);
    FcPatternDestroy(p);
    if (!sorted)
        return {};
    // The face's family as a caller names it: its English name when it has one.
    auto family_of = [](const FcPattern* m) {
        std::string first, english;
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            std::string ansi;
            if (!face_name_to_ansi(reinterpret_cast<const char*>(name), ansi) || ansi.empty() ||
                ansi.size() >= size_t(LF_FACESIZE))
                continue;
            FcChar8* lang = nullptr;
            if (english.empty() && FcPatternGetString(m, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
                strcmp(reinterpret_cast<const char*>(lang), "en") == 0)
                english = ansi;
            if (first.empty())
                first = ansi;
        }
        return english.empty() ? first : english;
    };
    // The configuration's choice of a monospace face for the language comes first.
    std::string chosen;
    for (int n = 0; chosen.empty() && n < sorted->nfont; ++n) {
        const FcPattern* m = sorted->fonts[n];
        FcLangSet* langs = nullptr;
        if (sfnt_format(m) && FcPatternGetLangSet(m, FC_LANG, 0, &langs) == FcResultMatch &&
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(language.c_str())) != FcLangDifferentLang)
            chosen = family_of(m);
    }
    FcFontSetDestroy(sorted);
    return chosen;
}

bool extract_font_program(const uint8_t* data, size_t size, uint32_t index, std::vector<uint8_t>& out) {
    out.clear();
    program_layout l;
    if (!read_layout(data, size, index, l))
        return false;
    out.resize(l.size);
    copy_program(data, l, 0, out.data(), l.size);
    return true;
}

bool share_font_program(HDC dc, shared_font_bytes& out) {
    out = shared_font_bytes{};
    if (!dc || !dc->font || !dc->font->program || dc->font->program->layout.member)
        return false;
    const std::shared_ptr<const font_program>& p = dc->font->program;
    out = {p, p->file, p->file_size};
    return true;
}

bool share_font_tables(HDC dc, shared_font_bytes& out) {
    out = shared_font_bytes{};
    if (!dc || !dc->font || !dc->font->program)
        return false;
    const std::shared_ptr<const font_program>& p = dc->font->program;
    if (p->layout.member && !p->tables_in_place)
        return false;
    out = {p, p->file, p->file_size};
    return true;
}

void reset_gdi_fonts() {
    g_programs.clear();
    if (g_config)
        FcConfigDestroy(g_config);
    g_config = nullptr;
}

}  // namespace quillon

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf)
        return nullptr;
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf->lfFaceName, LF_FACESIZE);
    std::string file;
    int index = 0;
    if (!quillon::resolve_font_face(face, lf->lfWeight, lf->lfItalic != 0, file, index))
        return nullptr;
    auto program = load_program(file, index);
    if (!program)
        return nullptr;
    auto* f = new gdi_font_object;
    f->logfont = *lf;
    f->program = std::move(program);
    quillon::gdi::register_object(f, quillon::gdi::object_kind::font);
    return f;
}

namespace quillon::gdi {

bool font_program_bytes(HFONT font, const std::uint8_t*& data, std::size_t& size, long& face_index) {
    if (!font || !font->program)
        return false;
    data = font->program->file;
    size = font->program->file_size;
    face_index = long(font->program->index);
    return true;
}

const LOGFONTA* font_logfont(HFONT font) { return font ? &font->logfont : nullptr; }

void delete_font(HFONT font) { delete font; }

}  // namespace quillon::gdi

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size) {
    if (!dc || !dc->font || !dc->font->program)
        return GDI_ERROR;
    const font_program& p = *dc->font->program;
    const table_row* row = nullptr;
    size_t length = p.layout.size;
    if (table != 0) {
        row = find_row(p, table);
        if (!row)
            return GDI_ERROR;
        length = row->length;
    }
    if (offset > length)
        return GDI_ERROR;
    size_t available = length - offset;
    if (!buffer || size == 0)
        return DWORD(available);
    size_t n = std::min<size_t>(available, size);
    if (row)
        std::memcpy(buffer, p.table(*row) + offset, n);
    else
        copy_program(p.file, p.layout, offset, static_cast<uint8_t*>(buffer), n);
    return DWORD(n);
}

int GetTextCharset(HDC dc) {
    if (!dc || !dc->font || !dc->font->program)
        return DEFAULT_CHARSET;
    const font_program& p = *dc->font->program;
    if (has_symbol_cmap(p))
        return SYMBOL_CHARSET;
    uint32_t ranges = 0;
    const table_row* os2 = find_row(p, gdi_table_tag("OS/2"));
    if (os2 && os2->length >= 86 && be16(p.table(*os2)) >= 1)
        ranges = be32(p.table(*os2) + 78);
    if (ranges == 0)
        return ANSI_CHARSET;
    auto covers = [&](int charset) {
        for (const auto& b : kCodePageBits)
            if (b.charset == charset && (ranges & (1u << b.bit)))
                return true;
        return false;
    };
    int requested = dc->font->logfont.lfCharSet;
    if (requested != DEFAULT_CHARSET && covers(requested))
        return requested;
    int acp_charset = charset_of_codepage(int(GetACP()));
    if (acp_charset >= 0 && covers(acp_charset))
        return acp_charset;
    for (const auto& b : kCodePageBits)
        if (ranges & (1u << b.bit))
            return b.charset;
    return ANSI_CHARSET;
}

int EnumFontFamiliesA(HDC dc, LPCSTR face_name, FONTENUMPROCA proc, LPARAM data) {
    (void)dc;
    if (!proc)
        return 0;
    FcConfig* c = config();
    if (!c)
        return 0;
    std::string family;
    if (face_name && *face_name && !face_name_to_utf8(face_name, family))
        return 1;  // no family has a name that is not text
    FcPattern* p = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(c, p, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    if (!set)
        return 1;
    // One call per family (or per style of the named family), in name order.
    std::map<std::string, std::pair<int, int>> seen;  // key -> weight, slant
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* fam = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch || !sfnt_format(set->fonts[i]))
            continue;
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
        // The family as the caller names it: the name asked for, else the
        // font's first family name, in the ANSI code page.
        std::string key;
        if (face_name && *face_name)
            key = face_name;
        else if (!face_name_to_ansi(reinterpret_cast<const char*>(fam), key))
            continue;
        if (key.size() >= size_t(LF_FACESIZE))
            continue;
        if (face_name && *face_name) {
            key.push_back('\t');
            key.append(std::to_string(weight));
            key.push_back('\t');
            key.append(std::to_string(slant));
        }
        seen.emplace(key, std::make_pair(weight, slant));
    }
    FcFontSetDestroy(set);
    int last = 1;
    for (const auto& [key, style] : seen) {
        LOGFONTA lf{};
        TEXTMETRICA tm{};
        std::string fam = key.substr(0, key.find('\t'));
        std::memcpy(lf.lfFaceName, fam.c_str(), fam.size());
        lf.lfWeight = style.first >= FC_WEIGHT_BOLD ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = style.second != FC_SLANT_ROMAN;
        lf.lfCharSet = ANSI_CHARSET;
        tm.tmWeight = lf.lfWeight;
        tm.tmItalic = lf.lfItalic;
        tm.tmCharSet = lf.lfCharSet;
        last = proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
        if (last == 0)
            break;
    }
    return last;
}
