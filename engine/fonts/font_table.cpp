// The font table: lookup of named fonts from their sources, CJK fonts over predefined
// CMaps, and the page's /Font resource.
#include "fonts/font_table.h"

#include <cstring>
#include <strings.h>

#include "fonts/cff_subset.h"
#include "fonts/core_fonts.h"
#include "fonts/host_font.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

// Descriptor metrics for one CJK font name. It holds the character collection (ordering) the
// glyphs belong to, the descriptor flags and the bounding box. It also holds the cap height, x
// height, ascender, descender and stems that lookup_cmap_font copies into a row.
struct cjk_font_record {
    const char* name;
    int ordering;
    int flags;
    float bbox[4];
    int cap_height, x_height, ascender, descender, stem_v, stem_h;
};

// Shared values for the GB1 rows below and for cjk_default. They fill the fields in declaration
// order: ordering, flags, bbox, cap height, x height, ascender, descender, stem V, stem H.
#define GB1_DEFAULT CID_GB1, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91
// lookup_cmap_font matches these names case-insensitively. The #xx names are stored exactly as
// written and compared as they stand, so a caller must pass them in the same escaped form.
const cjk_font_record cjk_fonts[] = {
    {"HeiseiKakuGo-W5", CID_JAPAN1, 4, {-92, -250, 1010, 922}, 737, 553, 752, -221, 114, 0},
    {"HeiseiMin-W3", CID_JAPAN1, 6, {-123, -257, 1001, 910}, 709, 450, 723, -241, 69, 0},
    {"HYGoThic-Medium", CID_KOREA1, 6, {-6, -145, 1003, 880}, 737, 553, 752, -271, 58, 0},
    {"HYSMyeongJo-Medium", CID_KOREA1, 6, {0, -148, 1001, 880}, 737, 553, 752, -271, 58, 0},
    {"MHei-Medium", CID_CNS1, 6, {-45, -250, 1015, 887}, 737, 553, 752, -271, 58, 0},
    {"MSung-Light", CID_CNS1, 6, {-160, -259, 1015, 888}, 737, 553, 752, -271, 58, 0},
    {"STSong-Light", GB1_DEFAULT},
    {"#B7#C2#CB#CE#5FGB2312", GB1_DEFAULT},
    {"#CB#CE#CC#E5", GB1_DEFAULT},
    {"#C1#A5#CA#E9", GB1_DEFAULT},
    {"#BF#AC#CC#E5#5FGB2312", GB1_DEFAULT},
    {"#BA#DA#CC#E5", GB1_DEFAULT},
    {"#D3#D7#D4#B2", GB1_DEFAULT},
};
// Used for any font name missing from cjk_fonts, so an unknown name over a known CMap still gets
// GB1 metrics instead of failing.
const cjk_font_record cjk_default = {"", GB1_DEFAULT};
#undef GB1_DEFAULT

// One predefined CMap: its name, the character collection its codes select, and the lowest
// document compatibility level at which it is offered.
struct cmap_entry {
    const char* name;
    int ordering;
    int level;
};

// An ordering of CID_ANY (the two Identity CMaps) accepts every font. Any other ordering must
// agree with the font's record, or lookup_cmap_font reports an error.
const cmap_entry cmap_table[] = {
    {"GB-EUC-H", CID_GB1, 12}, {"GB-EUC-V", CID_GB1, 12}, {"GBpc-EUC-H", CID_GB1, 12},
    {"GBpc-EUC-V", CID_GB1, 13}, {"GBK-EUC-H", CID_GB1, 13}, {"GBK-EUC-V", CID_GB1, 13},
    {"GBKp-EUC-H", CID_GB1, 14}, {"GBKp-EUC-V", CID_GB1, 14}, {"GBK2K-H", CID_GB1, 14},
    {"GBK2K-V", CID_GB1, 14}, {"UniGB-UCS2-H", CID_GB1, 13}, {"UniGB-UCS2-V", CID_GB1, 13},
    {"B5pc-H", CID_CNS1, 12}, {"B5pc-V", CID_CNS1, 12}, {"HKscs-B5-H", CID_CNS1, 14},
    {"HKscs-B5-V", CID_CNS1, 14}, {"ETen-B5-H", CID_CNS1, 12}, {"ETen-B5-V", CID_CNS1, 12},
    {"ETenms-B5-H", CID_CNS1, 13}, {"ETenms-B5-V", CID_CNS1, 13}, {"CNS-EUC-H", CID_CNS1, 12},
    {"CNS-EUC-V", CID_CNS1, 12}, {"UniCNS-UCS2-H", CID_CNS1, 13}, {"UniCNS-UCS2-V", CID_CNS1, 13},
    {"83pv-RKSJ-H", CID_JAPAN1, 12}, {"90ms-RKSJ-H", CID_JAPAN1, 12}, {"90ms-RKSJ-V", CID_JAPAN1, 12},
    {"90msp-RKSJ-H", CID_JAPAN1, 13}, {"90msp-RKSJ-V", CID_JAPAN1, 13}, {"90pv-RKSJ-H", CID_JAPAN1, 12},
    {"Add-RKSJ-H", CID_JAPAN1, 12}, {"Add-RKSJ-V", CID_JAPAN1, 12}, {"EUC-H", CID_JAPAN1, 13},
    {"EUC-V", CID_JAPAN1, 13}, {"Ext-RKSJ-H", CID_JAPAN1, 12}, {"Ext-RKSJ-V", CID_JAPAN1, 12},
    {"H", CID_JAPAN1, 12}, {"V", CID_JAPAN1, 12}, {"UniJIS-UCS2-H", CID_JAPAN1, 13},
    {"UniJIS-UCS2-V", CID_JAPAN1, 13}, {"UniJIS-UCS2-HW-H", CID_JAPAN1, 13},
    {"UniJIS-UCS2-HW-V", CID_JAPAN1, 13},
    {"KSC-EUC-H", CID_KOREA1, 12}, {"KSC-EUC-V", CID_KOREA1, 12}, {"KSCms-UHC-H", CID_KOREA1, 12},
    {"KSCms-UHC-V", CID_KOREA1, 12}, {"KSCms-UHC-HW-H", CID_KOREA1, 13}, {"KSCms-UHC-HW-V", CID_KOREA1, 13},
    {"KSCpc-EUC-H", CID_KOREA1, 12}, {"UniKS-UCS2-H", CID_KOREA1, 13}, {"UniKS-UCS2-V", CID_KOREA1, 13},
    {"Identity-H", CID_ANY, 12}, {"Identity-V", CID_ANY, 12},
};
// Checks the entry count at compile time, so adding or dropping an entry must be matched here.
static_assert(sizeof cmap_table / sizeof cmap_table[0] == 53);

// The row being filled: rows[count], the table grown first when it is full.
font_entry& new_row(pdf_document* doc)
{
    font_table& t = doc->fonts;
    // Growing only when count has reached capacity keeps rows[count] a real element.
    // init_font_entry then clears whatever an earlier failed lookup left in that slot; a failure
    // returns before add_row and so never advances count.
    if (t.count >= t.capacity)
        grow_font_table(doc);
    font_entry& row = t.rows[static_cast<size_t>(t.count)];
    init_font_entry(row);
    return row;
}

// Commits the row made by new_row. The row gets a fresh object number and its embed flag, and
// count advances past it, so the returned index is the row's place in the table.
int add_row(pdf_document* doc, font_entry& row, int embed)
{
    row.object_id = allocate_object_id(doc);
    row.embed = embed;
    return doc->fonts.count++;
}

// A font name or keyword must fit the 64-byte work buffer.
bool fits_work_buffer(pdf_document* doc, const char* text, const char* what)
{
    // A name of exactly FONT_NAME_MAX bytes still passes. One byte more reports ERROR_VALUE, and
    // the caller returns -1.
    if (std::strlen(text) <= FONT_NAME_MAX)
        return true;
    report_error(doc, ERROR_VALUE, "%s longer than %zu bytes", what, FONT_NAME_MAX);
    return false;
}

// The match is exact and case-sensitive, so "symbol" is treated like any other name.
bool is_symbolic_standard_font(const char* name)
{
    return std::strcmp(name, "Symbol") == 0 || std::strcmp(name, "ZapfDingbats") == 0;
}

// Cuts a multiple master instance name after the "MM" of its first "MM_".
bool cut_multiple_master(std::string& name)
{
    // For "FooMM_300_" the first "MM_" starts at 3, so the name is cut to 5 bytes, "FooMM".
    // Returning true tells the caller to put the full instance name back on the row after loading.
    // A name without "MM_" is left unchanged.
    size_t at = name.find("MM_");
    if (at == std::string::npos)
        return false;
    name.resize(at + 2);
    return true;
}

} // namespace

bool font_warning(const pdf_document* doc)
{
    // The 'F' switch turns on find_font's "font not found" and "unknown encoding" reports; without
    // it, those failures only return -1.
    return doc->switches[static_cast<unsigned char>('F')] != 0;
}

void reset_font_tables(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    // Freeing before init releases every row and the encoding table before the table starts again
    // with 16 empty rows.
    free_font_table(doc);
    init_font_table(doc);
}

void init_font_table(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    font_table& t = doc->fonts;
    t.rows.clear();
    // Starts with 16 default rows and capacity 16; grow_font_table doubles from there.
    t.rows.resize(16);
    t.capacity = 16;
    t.count = 0;
    init_encoding_table(t.encodings);
}

void free_font_table(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    font_table& t = doc->fonts;
    // Resets every allocated row, not only the first count, since a slot past count may hold a row
    // left by a failed lookup.
    for (auto& row : t.rows)
        free_font_entry(doc, row);
    t.rows.clear();
    t.capacity = 0;
    t.count = 0;
    free_encoding_table(t.encodings);
}

void grow_font_table(pdf_document* doc)
{
    font_table& t = doc->fonts;
    // Doubling: 16 becomes 32, then 64. A table freed to capacity 0 starts again at 16.
    int capacity = t.capacity > 0 ? t.capacity * 2 : 16;
    t.rows.resize(static_cast<size_t>(capacity));
    t.capacity = capacity;
}

void free_font_entry(pdf_document*, font_entry& row)
{
    // Assigning a default-constructed entry drops everything the row held; the document argument
    // is not used.
    row = font_entry{};
}

int lookup_cmap_font(pdf_document* doc, font_entry& row, const char* font_name, const char* cmap_name)
{
    const cmap_entry* cmap = nullptr;
    // Scans the whole table without stopping. All names are distinct, so this finds exactly one
    // match or none.
    for (const auto& c : cmap_table)
        if (std::strcmp(c.name, cmap_name) == 0)
            cmap = &c;
    // An unknown CMap name, or one listed above the document's compatibility level, returns 0.
    // find_font takes that as "not a CMap font" and goes on to look for an encoding file.
    if (!cmap || doc->compatibility_level < cmap->level)
        return 0;
    const cjk_font_record* record = &cjk_default;
    for (const auto& f : cjk_fonts) {
        if (strcasecmp(f.name, font_name) == 0) {
            record = &f;
            // A known font over a CMap of another character collection is reported, but the row is
            // still filled from the font's own record and accepted.
            if (cmap->ordering != CID_ANY && cmap->ordering != f.ordering)
                report_error(doc, ERROR_VALUE, "%s %s", cmap_name, font_name);
            break;
        }
    }
    // Cleared before filling, so no field from an earlier use of the row survives.
    init_font_entry(row);
    row.encoding = FONT_ENCODING_CMAP;
    row.kind = FONT_KIND_CMAP;
    // Every CMap font is marked fixed pitch, whatever its record says.
    row.fixed_pitch = 1;
    row.cid_ordering = record->ordering;
    row.flags = record->flags;
    for (int i = 0; i < 4; ++i)
        row.font_bbox[i] = record->bbox[i];
    row.cap_height = record->cap_height;
    row.x_height = record->x_height;
    row.ascender = record->ascender;
    row.descender = record->descender;
    row.stem_v = record->stem_v;
    row.stem_h = record->stem_h;
    return 1;
}

int find_cmap_font(pdf_document* doc, const char* font_name, const char* cmap_name)
{
    font_table& t = doc->fonts;
    // A CMap row is reused only when both the name and the CMap match exactly. The
    // case-insensitive match of lookup_cmap_font does not apply here, so "stsong-light" and
    // "STSong-Light" make two rows.
    for (int i = 0; i < t.count; ++i) {
        const font_entry& r = t.rows[static_cast<size_t>(i)];
        if (r.encoding == FONT_ENCODING_CMAP && r.name == font_name && r.encoding_scheme == cmap_name)
            return i;
    }
    font_entry& row = new_row(doc);
    // On failure the row is left uncommitted: count does not change, and the next new_row reuses
    // the slot.
    if (!lookup_cmap_font(doc, row, font_name, cmap_name))
        return -1;
    // The CMap name is kept as the encoding scheme, which is what the reuse check above compares.
    row.encoding_scheme = cmap_name;
    row.name = font_name;
    row.encoding = FONT_ENCODING_CMAP;
    return add_row(doc, row, 0);
}

namespace {

// Whether the row's outlines are a CID-keyed CFF program (as in the large CJK OpenType fonts).
// Such a program stands only in a CID font: a simple font's Type1C stream cannot hold it.
bool cid_keyed_outlines(const font_entry& row)
{
    // Only OpenType CFF rows can carry CID-keyed outlines; every other kind answers false.
    if (row.kind != FONT_KIND_OPENTYPE_CFF)
        return false;
    // A host font answers from its already parsed CFF data, and answers false when that data did
    // not parse.
    if (row.host_font)
        return row.host_font->cff_ok && row.host_font->cff_ids.cid_keyed;
    const size_t size = row.font_file_data.size();
    // The bounds are checked without adding offset and length. With 1000 bytes of file data,
    // offset 900 and length 200 fail because 200 > 1000 - 900, and no sum can overflow.
    if (row.cff_offset < 0 || static_cast<size_t>(row.cff_offset) > size || row.cff_length > size - row.cff_offset)
        return false;
    cff_glyph_ids ids;
    return read_cff_glyph_ids(row.font_file_data.data() + row.cff_offset, row.cff_length, ids) && ids.cid_keyed;
}

}  // namespace

// Returns the table index of a font given its name and encoding keyword, or -1. The encoding is
// resolved first: a loaded slot, then a predefined CMap, then an Encoding resource file. Next, an
// existing row with the same name and encoding is reused. Only then are the sources tried, in a
// fixed order where the first hit wins.
int find_font(pdf_document* doc, const char* font_name, const char* encoding_keyword, int embed)
{
    if (!document_ok(doc))
        return -1;
    check_scope(doc, SCOPE_DOCUMENT | SCOPE_PAGE | SCOPE_PATTERN | SCOPE_TEMPLATE, "find_font");
    // embed must be exactly 0 or 1. Any other value, or a null or empty name or keyword, fails at
    // once.
    if (!font_name || !*font_name || !encoding_keyword || !*encoding_keyword || (embed != 0 && embed != 1))
        return -1;
    if (!fits_work_buffer(doc, font_name, "font name") || !fits_work_buffer(doc, encoding_keyword, "encoding name"))
        return -1;
    font_table& t = doc->fonts;

    // The encoding.
    int encoding = FONT_ENCODING_BUILTIN;
    if (std::strcmp(encoding_keyword, "builtin") != 0) {
        // "host" is looked up as "winansi"; any other keyword is used as given.
        const char* keyword = std::strcmp(encoding_keyword, "host") == 0 ? "winansi" : encoding_keyword;
        // -3 stays set while no loaded encoding slot has the keyword; load_encoding_file returns
        // the same value on failure.
        encoding = -3;
        for (int s = 0; s < ENCODING_SLOTS && t.encodings.slots[s]; ++s) {
            if (t.encodings.slots[s]->keyword == keyword) {
                encoding = s;
                break;
            }
        }
        if (encoding == -3) {
            int cmap_font = find_cmap_font(doc, font_name, keyword);
            // A CMap font is returned directly, skipping the sources below. At compatibility level
            // 12 the caller gets -1 for any CMap font.
            if (cmap_font >= 0)
                return doc->compatibility_level == 12 ? -1 : cmap_font;
            // Not a CMap either: the keyword must name an Encoding resource, which is loaded into
            // a new slot.
            const char* path = find_resource(doc, "Encoding", keyword, 1);
            if (!path) {
                if (font_warning(doc))
                    report_error(doc, ERROR_VALUE, "unknown encoding %s", keyword);
                return -1;
            }
            encoding = load_encoding_file(doc, path, keyword);
            if (encoding == -3)
                return -1;
        }
    }

    // Symbol and ZapfDingbats have no text encoding: asked for with one, they keep their own
    // (an installed font of the name would be written as the standard font with a text
    // encoding over its symbols).
    if (encoding != FONT_ENCODING_BUILTIN && is_symbolic_standard_font(font_name))
        encoding = FONT_ENCODING_BUILTIN;

    // A row made before for the same name (as asked for) and encoding.
    for (int i = 0; i < t.count; ++i) {
        const font_entry& r = t.rows[static_cast<size_t>(i)];
        // The name and the encoding are each matched against either the stored or the requested
        // value, so the stored name together with the requested encoding also hits.
        if ((r.name == font_name || r.requested_name == font_name) &&
            (r.encoding == encoding || r.requested_encoding == encoding))
            return i;
    }

    std::string name = font_name;
    const bool multiple_master = cut_multiple_master(name);
    // A multiple master instance cannot be embedded; only its cut base name is used to look up
    // metrics.
    if (multiple_master && embed == 1)
        return -1;
    font_entry& row = new_row(doc);
    const char* n = name.c_str();
    std::string font_path;  // the TrueType file a source used
    // Sources are tried in order, and the first hit wins. First come the built-in core metrics.
    // Then FontAFM, FontPFM, the installed TrueType lookup (skipped with the 'h' switch) and
    // FontOutline, with find_resource's last argument 0. Last come FontAFM, FontPFM and
    // FontOutline again, with that argument set to 1.
    bool filled = find_core_font(n, encoding, row) != 0;
    const char* path = nullptr;
    if (!filled && (path = find_resource(doc, "FontAFM", n, 0)))
        filled = load_afm_metrics(doc, row, n, encoding, path);
    if (!filled && (path = find_resource(doc, "FontPFM", n, 0)))
        filled = load_pfm_metrics(doc, row, n, encoding, path);
    if (!filled && !doc->switches[static_cast<unsigned char>('h')])
        filled = load_truetype_font(doc, row, n, encoding, nullptr, embed);
    if (!filled && (path = find_resource(doc, "FontOutline", n, 0))) {
        filled = load_truetype_font(doc, row, n, encoding, path, embed);
        // Only a FontOutline hit records its path; embedding uses it below as the outline path.
        if (filled)
            font_path = path;
    }
    if (!filled && (path = find_resource(doc, "FontAFM", n, 1)))
        filled = load_afm_metrics(doc, row, n, encoding, path);
    if (!filled && (path = find_resource(doc, "FontPFM", n, 1)))
        filled = load_pfm_metrics(doc, row, n, encoding, path);
    if (!filled && (path = find_resource(doc, "FontOutline", n, 1))) {
        filled = load_truetype_font(doc, row, n, encoding, path, embed);
        if (filled)
            font_path = path;
    }
    // No source had the font, so the slot from new_row is left uncommitted.
    if (!filled) {
        if (font_warning(doc))
            report_error(doc, ERROR_VALUE, "font %s not found", font_name);
        return -1;
    }
    // The row was filled under the cut name, such as "FooMM". The full instance name is put back
    // so that the reuse check finds it.
    if (multiple_master)
        row.name = font_name;
    // Found again by the name and encoding it was asked for, also when the metrics file
    // renamed it or chose its own encoding.
    if (row.name != font_name)
        row.requested_name = font_name;
    if (row.encoding != encoding)
        row.requested_encoding = encoding;

    // outline_path is cleared on every row and set only for embedding, so a row found without
    // embedding never carries one.
    row.outline_path.clear();
    if (embed == 1) {
        // Only the kinds from FONT_KIND_TYPE1 to FONT_KIND_MULTIPLE_MASTER, in the enum's order,
        // can be embedded; any other kind returns -1.
        if (row.kind < FONT_KIND_TYPE1 || row.kind > FONT_KIND_MULTIPLE_MASTER)
            return -1;
        if (cid_keyed_outlines(row)) {
            report_error(doc, ERROR_VALUE, "font %s has CID-keyed outlines: a simple font cannot embed them",
                         font_name);
            return -1;
        }
        // With no program data loaded (an AFM or PFM hit), the outline must come from a
        // FontOutline resource. With data loaded, the path recorded from the FontOutline source is
        // used; it is empty when the data came from the installed TrueType lookup.
        if (row.font_file_data.empty()) {
            const char* outline = find_resource(doc, "FontOutline", n, 1);
            if (!outline)
                return -1;
            row.outline_path = outline;
        } else {
            row.outline_path = font_path;
        }
    }
    return add_row(doc, row, embed);
}

int find_host_font(pdf_document* doc, const char* face_name, int embed)
{
    if (!document_ok(doc))
        return -1;
    check_scope(doc, SCOPE_DOCUMENT | SCOPE_PAGE | SCOPE_PATTERN | SCOPE_TEMPLATE, "find_host_font");
    if (!face_name || !*face_name || (embed != 0 && embed != 1) || !fits_work_buffer(doc, face_name, "font name"))
        return -1;
    font_table& t = doc->fonts;
    // Host fonts are reused by name alone, whatever embed is asked for.
    for (int i = 0; i < t.count; ++i)
        if (t.rows[static_cast<size_t>(i)].name == face_name)
            return i;
    std::string name = face_name;
    const bool multiple_master = cut_multiple_master(name);
    font_entry& row = new_row(doc);
    if (!load_host_font(doc, row, name.c_str()))
        return -1;
    if (multiple_master)
        row.name = face_name;
    row.outline_path.clear();
    if (embed == 1 && (row.kind < FONT_KIND_TYPE1 || row.kind > FONT_KIND_MULTIPLE_MASTER))
        return -1;
    // CID-keyed outlines in a font of a Western code page: embedded as an Identity-H subset,
    // as a CJK font is, since a simple font cannot carry them.
    if (embed == 1 && !row.is_cjk && cid_keyed_outlines(row))
        row.is_cjk = 1;
    row.used_chars.clear();
    row.used_chars.reserve(1024);
    row.used_char_positions.clear();
    return add_row(doc, row, embed);
}

const encoding_vector* row_encoding(pdf_document* doc, const font_entry& row)
{
    // Codes outside 0..ENCODING_SLOTS-1 give nullptr, so a caller must expect a row with no
    // encoding vector.
    if (row.encoding < 0 || row.encoding >= ENCODING_SLOTS)
        return nullptr;
    return doc->fonts.encodings.slots[row.encoding];
}

void flush_after_content(pdf_document* doc)
{
    // Flushes only when the FLUSH_OBJECTS bit is set in flush_bits.
    if (doc->flush_bits & FLUSH_OBJECTS)
        flush_output(doc);
}

void write_page_fonts(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    font_table& t = doc->fonts;
    bool any = false;
    // A page that used no font gets no /Font entry at all, rather than an empty dictionary.
    for (int i = 0; i < t.count; ++i)
        any = any || t.rows[static_cast<size_t>(i)].used_on_page;
    if (!any)
        return;
    write_string(doc, "/Font");
    write_string(doc, " <<");
    for (int i = 0; i < t.count; ++i) {
        font_entry& r = t.rows[static_cast<size_t>(i)];
        if (!r.used_on_page)
            continue;
        // The resource name /F<i> is the row's table index, the same name the content stream uses
        // with Tf. Clearing used_on_page right after means each page lists only the fonts it used.
        write_formatted(doc, "/F%d %ld 0 R ", i, object_number(doc, r.object_id));
        r.used_on_page = 0;
    }
    write_string(doc, ">> ");
}
