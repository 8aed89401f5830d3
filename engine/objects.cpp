// Object numbering and framing, content streams, the balanced page tree, the header,
// the cross-reference table and the trailers of new files and of updates.
#include "objects.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "commands/existing_file.h"
#include "object_text.h"
#include "pdf_document.h"
#include "text_strings.h"
#include "win_time.h"

namespace {

// Writes printf-style text (integers and plain strings only; reals go through format_real).
__attribute__((format(printf, 2, 3))) void put(pdf_document* doc, const char* format, ...) {
    char small[128];
    va_list values;
    va_start(values, format);
    va_list copy;
    va_copy(copy, values);
    int n = std::vsnprintf(small, sizeof small, format, values);
    va_end(values);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        write_bytes(doc, small, static_cast<size_t>(n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, copy);
        write_bytes(doc, big.data(), static_cast<size_t>(n));
    }
    va_end(copy);
}

// The tables exist from open_output_file until close.
bool tables_ready(pdf_document* doc, const char* op) {
    if (current_scope(doc) == SCOPE_OBJECT || doc->objects.offsets.empty()) {
        report_error(doc, ERROR_RUNTIME, "%s: no file is open", op);
        return false;
    }
    return true;
}

constexpr const char* HEADER_MARKER = "\x13\x9A\x50\x1B\x9B\x49";

// Total pages of the document (existing ones of an update included).
int total_pages(const pdf_document* doc) {
    return doc->existing.existing_page_count + doc->objects.page_count;
}

// Object number of page `page` (1-based over existing and new pages), 0 when unknown.
long page_object_number(pdf_document* doc, int page) {
    const existing_file_state& ex = doc->existing;
    if (page <= ex.existing_page_count) {
        size_t index = static_cast<size_t>(page - 1);
        // An update does not list the old pages; the reader finds the one asked for.
        return index < ex.existing_page_ids.size() ? ex.existing_page_ids[index]
                                                   : existing_page_object_number(doc, page);
    }
    size_t index = static_cast<size_t>(page - ex.existing_page_count);
    const std::vector<int>& ids = doc->objects.page_ids;
    if (index >= ids.size() || ids[index] <= 0) return 0;
    return object_number(doc, ids[index]);
}

// The catalog's open-action entry, or "" when none is due.
std::string open_action_entry(pdf_document* doc) {
    int total = total_pages(doc);
    if (total <= 0) return "";
    int page = std::clamp(doc->open_page, 1, total);
    const char* tail = nullptr;
    switch (doc->open_action) {
        case 1: tail = "/Fit"; break;
        case 2: tail = "/FitH"; break;
        case 3: tail = "/FitV 0"; break;
        case 4: tail = "/FitB"; break;
        default: tail = page > 1 ? "/Fit" : nullptr; break;
    }
    if (!tail) return "";
    long number = page_object_number(doc, page);
    if (number <= 0) {
        report_error(doc, ERROR_VALUE, "open page %d has no object", page);
        return "";
    }
    char text[96];
    std::snprintf(text, sizeof text, "/OpenAction[%ld 0 R %s] ", number, tail);
    return text;
}

std::string page_mode_entry(const pdf_document* doc) {
    switch (doc->page_mode) {
        case 1: return "/PageMode /UseNone ";
        case 2: return "/PageMode /UseOutlines ";
        case 3: return "/PageMode /UseThumbs ";
        case 4: return "/PageMode /FullScreen ";
        default: return "";
    }
}

std::string viewer_preferences_entry(const pdf_document* doc) {
    if (doc->viewer_flags == 0) return "";
    static const struct {
        int flag;
        const char* text;
    } flags[] = {
        {0x1000, "/HideToolbar true "},  {0x2000, "/HideMenubar true "},   {0x4000, "/HideWindowUI true "},
        {0x8000, "/FitWindow true "},    {0x10000, "/CenterWindow true "}, {0x20000, "/DisplayDocTitle true "},
    };
    std::string entry = "/ViewerPreferences <<";
    for (const auto& f : flags)
        if (doc->viewer_flags & f.flag) entry += f.text;
    entry += ">> ";
    return entry;
}

void write_xref_entry(pdf_document* doc, long offset, int generation) {
    put(doc, "%010ld %05d n\r\r", offset, generation);
}

EVP_MD_CTX* digest_context(pdf_document* doc) {
    return static_cast<EVP_MD_CTX*>(doc->identifier_digest.get());
}

// Ends the identifier digest: the xref offset (4 bytes, low first), the document's state, the path.
// The state is the clock (injectable for tests) and what was written: object count, page count,
// level and every object's offset, so documents differ while a fixed clock keeps them repeatable.
void finish_identifier(pdf_document* doc, long xref_offset, uint8_t out[16]) {
    if (doc->fixed_identifier_set) {
        std::memcpy(out, doc->fixed_identifier, 16);
        return;
    }
    if (!digest_context(doc)) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        if (ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
            EVP_MD_CTX_free(ctx);
            ctx = nullptr;
        }
        doc->identifier_digest.reset(ctx);
    }
    uint8_t offset_bytes[4];
    uint32_t x = static_cast<uint32_t>(xref_offset);
    for (int i = 0; i < 4; ++i) offset_bytes[i] = static_cast<uint8_t>(x >> (8 * i));
    feed_identifier_digest(doc, offset_bytes, 4);

    SYSTEMTIME now{};
    GetLocalTime(&now);
    const object_tables& t = doc->objects;
    int64_t state[6] = {quillon::current_unix_time(), now.wMilliseconds, t.last_id, t.page_count,
                        doc->compatibility_level, doc->write_mode};
    uint8_t state_bytes[sizeof state];
    for (size_t i = 0; i < 6; ++i)
        for (size_t b = 0; b < 8; ++b) state_bytes[i * 8 + b] = static_cast<uint8_t>(static_cast<uint64_t>(state[i]) >> (8 * b));
    feed_identifier_digest(doc, state_bytes, sizeof state_bytes);
    for (int id = 1; id <= t.last_id && static_cast<size_t>(id) < t.offsets.size(); ++id) {
        uint8_t o[4];
        uint32_t v = static_cast<uint32_t>(t.offsets[id]);
        for (int i = 0; i < 4; ++i) o[i] = static_cast<uint8_t>(v >> (8 * i));
        feed_identifier_digest(doc, o, 4);
    }
    if (doc->has_path && !doc->path.empty() && doc->path != "-")
        feed_identifier_digest(doc, doc->path.data(), doc->path.size());

    unsigned int length = 0;
    EVP_MD_CTX* ctx = digest_context(doc);
    if (!ctx || EVP_DigestFinal_ex(ctx, out, &length) != 1 || length != 16) {
        report_error(doc, ERROR_SYSTEM, "cannot finish the identifier digest");
        std::memset(out, 0, 16);
    }
    doc->identifier_digest.reset();
}

void write_hex(pdf_document* doc, const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    write_string(doc, text.c_str());
}

// A kept /ID string can be written back as it stood: hex digits (and white space) only, or a
// literal string whose parentheses balance and which does not end in a lone backslash.
bool kept_id_is_sound(const std::string& id, bool literal) {
    if (id.empty()) return false;
    if (!literal) {
        for (char c : id)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && !is_pdf_white_space(c)) return false;
        return true;
    }
    int depth = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        if (id[i] == '\\') {
            if (++i == id.size()) return false;
        } else if (id[i] == '(') {
            ++depth;
        } else if (id[i] == ')') {
            if (--depth < 0) return false;
        }
    }
    return depth == 0;
}

// Writes one rewritten object of the existing file: its text as it stands, then a blank when the
// text does not end in white space, so the next object does not run into "endobj".
void write_object_text(pdf_document* doc, const std::string& text) {
    write_bytes(doc, text.data(), text.size());
    if (text.empty() || !is_pdf_white_space(text.back())) write_char(doc, ' ');
}

// Catalog of an update: the existing text with the open action, viewer preferences and page
// mode replaced or inserted. False when the text is not a readable dictionary object.
bool edit_catalog(pdf_document* doc, std::string& text) {
    struct edit {
        const char* key;
        std::string entry;
    } edits[] = {
        {"/OpenAction", open_action_entry(doc)},
        {"/PageMode", page_mode_entry(doc)},
        {"/ViewerPreferences", viewer_preferences_entry(doc)},
    };
    for (const edit& e : edits) {
        if (e.entry.empty()) continue;
        if (!set_dictionary_entry(text, e.key, e.entry)) return false;
    }
    return true;
}

// Page-tree root of an update: /Count raised to all pages, the new subtree added to /Kids.
bool edit_pages_root(pdf_document* doc, std::string& text, long new_root_number) {
    top_level_dictionary dict;
    if (!scan_top_level_dictionary(text, dict)) return false;
    char count[32];
    std::snprintf(count, sizeof count, " %d ", total_pages(doc));
    const dictionary_entry* count_entry = dict.find("/Count");
    const dictionary_entry* kids_entry = dict.find("/Kids");
    // Edit from the back of the text to the front so the earlier positions stay valid.
    struct change {
        size_t begin, end;
        std::string text;
    };
    std::vector<change> changes;
    if (count_entry) {
        changes.push_back({count_entry->key_end, count_entry->value_end, count});
    } else {
        changes.push_back({dict.close, dict.close, std::string("/Count") + count});
    }
    if (new_root_number > 0) {
        char ref[40];
        std::snprintf(ref, sizeof ref, "%ld 0 R", new_root_number);
        if (!kids_entry) {
            changes.push_back({dict.close, dict.close, std::string("/Kids[") + ref + "] "});
        } else if (text[kids_entry->value_begin] == '[') {
            size_t close = kids_entry->value_end - 1;  // the array's "]"
            changes.push_back({close, close, std::string(" ") + ref + " "});
        } else {
            std::string old = text.substr(kids_entry->value_begin, kids_entry->value_end - kids_entry->value_begin);
            changes.push_back({kids_entry->key_end, kids_entry->value_end, " [" + old + " " + ref + "]"});
        }
    }
    std::sort(changes.begin(), changes.end(), [](const change& a, const change& b) { return a.begin > b.begin; });
    for (const change& c : changes) text.replace(c.begin, c.end - c.begin, c.text);
    return true;
}

// Rewritten objects of the existing file: number, generation, offset.
struct rewritten {
    int number, generation;
    long offset;
};

// The entries an update's trailer carries after /Size: /Info, /Root, /Prev and /ID.
void write_update_trailer_entries(pdf_document* doc, long xref) {
    existing_file_state& ex = doc->existing;
    long info_number = ex.info_id > 0 ? ex.info_id : (doc->info.info_id > 0 ? object_number(doc, doc->info.info_id) : 0);
    if (info_number > 0) put(doc, "/Info %ld 0 R ", info_number);
    if (ex.root_id > 0) put(doc, "/Root %d %d R ", ex.root_id, ex.root_generation);
    if (ex.startxref_offset >= 0) put(doc, "/Prev %ld ", ex.startxref_offset);
    uint8_t id[16];
    finish_identifier(doc, xref, id);
    if (kept_id_is_sound(ex.file_id_1, ex.file_id_1_literal)) {
        write_string(doc, ex.file_id_1_literal ? "/ID[(" : "/ID[<");
        write_bytes(doc, ex.file_id_1.data(), ex.file_id_1.size());
        write_string(doc, ex.file_id_1_literal ? ")<" : "><");
    } else {
        write_string(doc, "/ID[<");
        write_hex(doc, id, 16);
        write_string(doc, "><");
    }
    write_hex(doc, id, 16);
    write_string(doc, ">] ");
}

void write_update_end(pdf_document* doc, long xref) {
    write_string(doc, "\rstartxref\r");
    put(doc, "\r%ld\r", xref);
    write_string(doc, "%%EOF\r\n");
}

// The update's cross-reference section as a stream object (uncompressed): one row per
// rewritten and per new object, the stream itself included, in subsections of consecutive
// numbers.
void write_update_xref_stream(pdf_document* doc, const std::vector<rewritten>& rewrites) {
    object_tables& t = doc->objects;
    int stream_id = allocate_object_id(doc);
    long xref = output_position(doc);
    if (begin_object(doc, stream_id) == 0) return;
    std::vector<rewritten> rows = rewrites;
    for (int id = 1; id <= t.last_id; ++id) rows.push_back({static_cast<int>(object_number(doc, id)), 0, t.offsets[id]});
    std::sort(rows.begin(), rows.end(), [](const rewritten& a, const rewritten& b) { return a.number < b.number; });
    int width = 1;
    for (const rewritten& r : rows)
        while (width < 8 && (static_cast<unsigned long>(r.offset) >> (8 * width)) != 0) ++width;
    std::string index, data;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j].number == rows[j - 1].number + 1) ++j;
        index += std::to_string(rows[i].number) + " " + std::to_string(j - i) + " ";
        for (size_t k = i; k < j; ++k) {
            data += '\1';
            for (int b = width - 1; b >= 0; --b) data += static_cast<char>((static_cast<unsigned long>(rows[k].offset) >> (8 * b)) & 0xFF);
            data += static_cast<char>((rows[k].generation >> 8) & 0xFF);
            data += static_cast<char>(rows[k].generation & 0xFF);
        }
        i = j;
    }
    index.pop_back();
    write_string(doc, " <<");
    write_string(doc, "/Type /XRef ");
    put(doc, "/Size %ld ", object_number(doc, t.last_id) + 1);
    put(doc, "/Index [%s] ", index.c_str());
    put(doc, "/W [1 %d 2] ", width);
    put(doc, "/Length %zu ", data.size());
    write_update_trailer_entries(doc, xref);
    write_string(doc, ">> ");
    write_string(doc, "stream\r\n");
    write_bytes(doc, data.data(), data.size());
    write_string(doc, "\r\nendstream ");
    write_string(doc, "endobj ");
    write_update_end(doc, xref);
}

// Every id allocated and never written becomes an object holding null, so that each
// cross-reference entry points at an object (an object with no value at all draws warnings).
void write_unwritten_objects(pdf_document* doc) {
    object_tables& t = doc->objects;
    for (int id = 1; id <= t.last_id; ++id) {
        if (t.offsets[id] != -1) continue;
        report_error(doc, ERROR_WARNING, "object %d was never written; written as null", id);
        begin_object(doc, id);
        write_string(doc, "null endobj ");
    }
}

// What is left open at close is ended, so that what was written in it is kept and the file is whole:
// a path (dropped unpainted), a pattern, a template, the last page begun.
void end_what_is_open(pdf_document* doc) {
    if (current_scope(doc) == SCOPE_PATH) {
        check_scope(doc, SCOPE_DOCUMENT, "close_document");
        abandon_path(doc);
    }
    if (current_scope(doc) == SCOPE_TEMPLATE) {
        report_error(doc, ERROR_RUNTIME, "close_document: a template was left open and is ended now");
        set_scope(doc, SCOPE_DOCUMENT);
    }
    // A pattern whose stream is open, whatever scope the document was left in.
    if (doc->colors.open_pattern.index >= 0) {
        report_error(doc, ERROR_RUNTIME, "close_document: pattern %d was left open and is ended now",
                     doc->colors.open_pattern.index);
        set_scope(doc, SCOPE_PATTERN);
        end_pattern(doc);
    }
    // The last page begun and not yet written, whatever scope the document was left in.
    const object_tables& t = doc->objects;
    const int last = t.page_count;
    if (last > 0 && static_cast<size_t>(last) < t.page_ids.size()) {
        const int id = t.page_ids[last];
        if (id > 0 && id <= t.last_id && t.offsets[id] == -1) {
            report_error(doc, ERROR_RUNTIME, "close_document: page %d was left open and is ended now", last);
            set_scope(doc, SCOPE_PAGE);
            end_page(doc);
        }
    }
}

}  // namespace

long object_number(const pdf_document* doc, int id) {
    if (!document_ok(doc)) return 0;
    return static_cast<long>(id) + doc->objects.object_number_base;
}

int allocate_object_id(pdf_document* doc) {
    if (!document_ok(doc) || !tables_ready(doc, "allocate_object_id")) return 0;
    object_tables& t = doc->objects;
    int id = t.last_id + 1;
    if (static_cast<size_t>(id) >= t.offsets.size()) t.offsets.resize(std::max<size_t>(2048, t.offsets.size() * 2), -1);
    t.offsets[id] = -1;
    t.last_id = id;
    return id;
}

int begin_object(pdf_document* doc, int id) {
    if (!document_ok(doc) || !tables_ready(doc, "begin_object")) return 0;
    object_tables& t = doc->objects;
    if (id == 0) id = allocate_object_id(doc);
    if (id <= 0 || id > t.last_id) {
        report_error(doc, ERROR_VALUE, "begin_object: id %d was never allocated", id);
        return 0;
    }
    if (t.offsets[id] != -1) report_error(doc, ERROR_WARNING, "object %d written twice", id);
    t.offsets[id] = output_position(doc);
    put(doc, "%ld 0 obj ", object_number(doc, id));
    return id;
}

void begin_existing_object(pdf_document* doc, int number) {
    if (!document_ok(doc) || !tables_ready(doc, "begin_existing_object")) return;
    put(doc, "%d 0 obj ", number);
}

int begin_content_stream(pdf_document* doc) {
    if (!document_ok(doc)) return 0;
    if (!check_scope(doc, SCOPE_PAGE | SCOPE_PATH, "begin_content_stream")) return 0;
    page_state& p = doc->page;
    if (p.content_state != CONTENT_NONE) return p.content_count;
    int id = begin_object(doc, 0);
    if (id == 0) return 0;
    p.content_ids.push_back(id);
    write_string(doc, " <<");
    p.length_id = allocate_object_id(doc);
    put(doc, "/Length %ld 0 R ", object_number(doc, p.length_id));
    if (doc->compression_level != 0) write_string(doc, "/Filter /FlateDecode ");
    // CR LF after "stream": a lone CR would let readers swallow a first data byte that is LF.
    write_string(doc, ">> ");
    write_string(doc, " stream\r\n");
    begin_compression(doc, id, 0);
    p.stream_start = output_position(doc);
    p.content_count++;
    p.content_state = CONTENT_OPEN;
    return p.content_count;
}

void end_content_stream(pdf_document* doc) {
    if (!document_ok(doc)) return;
    page_state& p = doc->page;
    if (p.content_state == CONTENT_NONE) return;
    end_text_object(doc);
    end_compression(doc);
    long length = output_position(doc) - p.stream_start;
    write_string(doc, "\rendstream ");
    write_string(doc, "endobj ");
    p.content_state = CONTENT_NONE;
    if (begin_object(doc, p.length_id) == 0) return;
    put(doc, "%ld ", length);
    write_string(doc, "endobj ");
}

int page_parent_node_id(pdf_document* doc) {
    if (!document_ok(doc) || !tables_ready(doc, "page_parent_node_id")) return 0;
    object_tables& t = doc->objects;
    if (t.leaves.empty()) t.leaves.assign(64, 0);
    if (t.pages_in_leaf >= PAGES_PER_LEAF) {
        t.current_leaf++;
        if (static_cast<size_t>(t.current_leaf) >= t.leaves.size()) t.leaves.resize(t.leaves.size() * 2, 0);
        t.leaves[t.current_leaf] = allocate_object_id(doc);
        t.pages_in_leaf = 1;
    } else {
        if (t.current_leaf == 0 && t.leaves[0] == 0) t.leaves[0] = allocate_object_id(doc);
        t.pages_in_leaf++;
    }
    return t.leaves[t.current_leaf];
}

void grow_page_table(pdf_document* doc) {
    if (!document_ok(doc) || !tables_ready(doc, "grow_page_table")) return;
    std::vector<int>& ids = doc->objects.page_ids;
    ids.resize(std::max<size_t>(512, ids.size() * 2), -1);
}

void set_reused_object(pdf_document* doc, int number, long offset, int generation) {
    if (!document_ok(doc) || !tables_ready(doc, "set_reused_object")) return;
    if (number < 0 || number > MAX_EXISTING_OBJECT_NUMBER) {
        report_error(doc, ERROR_VALUE, "object number %d out of range", number);
        return;
    }
    object_tables& t = doc->objects;
    size_t n = static_cast<size_t>(number);
    if (n >= t.existing_offsets.size()) {
        size_t capacity = std::max<size_t>(t.existing_offsets.size(), 1);
        size_t grown = capacity * (n / capacity + 1) + 1;
        t.existing_offsets.resize(grown, -1);
        t.existing_generations.resize(grown, -1);
    }
    if (t.existing_offsets[n] != -1) return;  // a newer section recorded it first
    t.existing_offsets[n] = offset;
    if (generation > 0) t.existing_generations[n] = generation;
}

void feed_identifier_digest(pdf_document* doc, const void* data, size_t length) {
    if (!document_ok(doc) || length == 0 || !data) return;
    EVP_MD_CTX* ctx = digest_context(doc);
    if (ctx && EVP_DigestUpdate(ctx, data, length) != 1) report_error(doc, ERROR_SYSTEM, "identifier digest failed");
}

void write_file_header(pdf_document* doc) {
    if (!document_ok(doc)) return;
    const char* version = "%PDF-1.4 ";
    switch (doc->compatibility_level) {
        case 12: version = "%PDF-1.2 "; break;
        case 13: version = "%PDF-1.3 "; break;
        case 15: version = "%PDF-1.5 "; break;
        default: break;
    }
    write_string(doc, version);
    write_bytes(doc, HEADER_MARKER, 6);
    // The comment line ends here; without the CR the first object would sit inside the comment.
    write_char(doc, '\r');
}

void write_pages_node(pdf_document* doc, int id, int parent, const int* kids, int n, int count, int parent_generation) {
    if (begin_object(doc, id) == 0) return;
    write_string(doc, " <<");
    write_string(doc, "/Type /Pages ");
    put(doc, "/Count %d ", count);
    if (parent != -1) put(doc, "/Parent %d %d R ", parent, parent_generation);
    write_string(doc, "/Kids[");
    for (int i = 0; i < n; ++i) put(doc, "%ld 0 R ", object_number(doc, kids[i]));
    write_string(doc, "]");
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
}

int write_page_tree(pdf_document* doc, int parent, const int* leaves, const int* page_ids, int count,
                    int parent_generation) {
    if (!document_ok(doc) || count <= 0) return 0;
    if (count <= PAGES_PER_LEAF) {
        write_pages_node(doc, leaves[0], parent, page_ids, count, count, parent_generation);
        return leaves[0];
    }
    int id = allocate_object_id(doc);
    long d = PAGES_PER_LEAF;
    while (d * 10 < count) d *= 10;
    int kids[PAGES_PER_LEAF + 1];
    int n = 0;
    for (long first = 0; first < count; first += d) {
        int pages = static_cast<int>(std::min<long>(d, count - first));
        kids[n++] = write_page_tree(doc, static_cast<int>(object_number(doc, id)), leaves + first / PAGES_PER_LEAF,
                                    page_ids + first, pages);
    }
    write_pages_node(doc, id, parent, kids, n, count, parent_generation);
    return id;
}

int write_page_tree_update(pdf_document* doc, int parent, const int* leaves, const int* page_ids, int count) {
    // Inner nodes already name their children's parent by object number (base + id); the
    // existing root is named with its own generation.
    return write_page_tree(doc, parent, leaves, page_ids, count, doc->existing.pages_generation);
}

void write_new_file_trailer(pdf_document* doc) {
    if (!document_ok(doc) || !tables_ready(doc, "write_new_file_trailer")) return;
    object_tables& t = doc->objects;

    write_info_object(doc);
    write_all_fonts(doc);
    write_all_colorspaces(doc);

    int root = 0;
    if (t.page_count > 0) {
        root = write_page_tree(doc, -1, t.leaves.data(), t.page_ids.data() + 1, t.page_count);
    } else {
        // No pages: an empty page tree, so the file stays well formed.
        root = allocate_object_id(doc);
        write_pages_node(doc, root, -1, nullptr, 0, 0);
    }

    if (doc->catalog_id <= 0) doc->catalog_id = allocate_object_id(doc);
    begin_object(doc, doc->catalog_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Catalog ");
    write_string(doc, open_action_entry(doc).c_str());
    write_string(doc, page_mode_entry(doc).c_str());
    write_string(doc, viewer_preferences_entry(doc).c_str());
    if (!doc->base_uri.empty()) {
        write_string(doc, "/URI<</Base ");
        const std::string base = uri_from_text(doc->base_uri);
        if (encryption_on(doc)) {
            // Strings of an encrypted file are encrypted with their object's key.
            write_char(doc, '<');
            write_encrypted_hex(doc, doc->catalog_id, base.data(), base.size());
            write_char(doc, '>');
        } else {
            write_literal_string(doc, base.data(), base.size());
        }
        write_string(doc, ">> ");
    }
    put(doc, "/Pages %ld 0 R ", object_number(doc, root));
    write_string(doc, doc->catalog_entries.c_str());
    write_outlines_reference(doc);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    write_outline_objects(doc);
    write_deferred_annotations(doc);

    write_unwritten_objects(doc);

    int encrypt_id = encryption_on(doc) ? write_encrypt_object(doc) : 0;

    write_char(doc, '\r');
    long xref = output_position(doc);
    write_string(doc, "xref\r");
    put(doc, "0 %d\r", t.last_id + 1);
    write_string(doc, "0000000000 65535 f\r\r");
    for (int id = 1; id <= t.last_id; ++id) write_xref_entry(doc, t.offsets[id], 0);

    write_string(doc, "trailer\r");
    write_string(doc, " <<");
    put(doc, "/Size %d ", t.last_id + 1);
    put(doc, "/Root %ld 0 R ", object_number(doc, doc->catalog_id));
    if (doc->info.info_id > 0) put(doc, "/Info %ld 0 R ", object_number(doc, doc->info.info_id));
    if (encrypt_id > 0) put(doc, "/Encrypt %ld 0 R ", object_number(doc, encrypt_id));
    if (encryption_on(doc) && !doc->security.file_id_set) compute_file_id(doc);
    uint8_t id[16];
    if (encryption_on(doc) && doc->security.file_id_set) {
        std::memcpy(id, doc->security.file_id, 16);
    } else {
        finish_identifier(doc, xref, id);
    }
    write_string(doc, "/ID[<");
    write_hex(doc, id, 16);
    write_string(doc, "><");
    write_hex(doc, id, 16);
    write_string(doc, ">] ");
    write_string(doc, ">> ");
    write_string(doc, "\rstartxref");
    put(doc, "\r%ld\r", xref);
    write_string(doc, "%%EOF\r\n");
}

void write_update_trailer(pdf_document* doc) {
    if (!document_ok(doc) || !tables_ready(doc, "write_update_trailer")) return;
    object_tables& t = doc->objects;
    existing_file_state& ex = doc->existing;

    write_all_fonts(doc);
    write_all_colorspaces(doc);

    int subtree = 0;
    if (t.page_count > 0) {
        if (ex.pages_id > 0)
            subtree = write_page_tree_update(doc, ex.pages_id, t.leaves.data(), t.page_ids.data() + 1, t.page_count);
        else
            report_error(doc, ERROR_RUNTIME, "update without an existing page tree; new pages are not reachable");
    }

    std::vector<rewritten> rewrites;

    if (doc->viewer_flags != 0 || doc->page_mode != 0 || doc->open_action != 0 || doc->open_page > 1 ||
        ex.catalog_rewritten) {
        std::string text = ex.root_text;
        int number = 0, generation = 0;
        if (ex.root_id > 0 && parse_object_header(text, number, generation) && number == ex.root_id &&
            edit_catalog(doc, text)) {
            rewrites.push_back({number, generation, output_position(doc)});
            write_object_text(doc, text);
        } else {
            report_error(doc, ERROR_VALUE, "the existing catalog cannot be rewritten");
        }
    }

    long info_offset = output_position(doc);
    write_info_object(doc);
    if (ex.info_id > 0 && output_position(doc) != info_offset) rewrites.push_back({ex.info_id, 0, info_offset});

    if (ex.pages_id > 0) {
        std::string text = ex.pages_text;
        int number = 0, generation = 0;
        if (parse_object_header(text, number, generation) && number == ex.pages_id &&
            edit_pages_root(doc, text, subtree > 0 ? object_number(doc, subtree) : 0)) {
            rewrites.push_back({number, generation, output_position(doc)});
            write_object_text(doc, text);
        } else {
            report_error(doc, ERROR_VALUE, "the existing page-tree root cannot be rewritten");
        }
    }

    for (const auto& object : ex.added) {
        if (begin_object(doc, object.id) == 0) continue;
        write_object_text(doc, object.text);
        write_string(doc, "endobj ");
    }
    for (const auto& object : ex.rewritten) {
        rewrites.push_back({object.number, object.generation, output_position(doc)});
        write_object_text(doc, object.text);
    }

    write_deferred_annotations(doc);
    write_unwritten_objects(doc);
    // Objects the old sections place wrongly are placed where they are (unless rewritten above).
    for (const auto& moved : ex.relocated) {
        bool rewritten_here = std::any_of(rewrites.begin(), rewrites.end(),
                                          [&](const rewritten& r) { return r.number == moved.number; });
        if (!rewritten_here) rewrites.push_back({moved.number, moved.generation, moved.offset});
    }

    if (ex.xref_stream) {
        // After a cross-reference stream the update's section is a stream too: readers take a
        // chain of streams, and tools that follow /Prev expect one kind of section.
        write_update_xref_stream(doc, rewrites);
        return;
    }

    write_char(doc, '\r');
    long xref = output_position(doc);
    write_string(doc, "xref\r");
    write_string(doc, "0 1\r");
    write_string(doc, "0000000000 65535 f\r\r");
    for (const rewritten& r : rewrites) {
        put(doc, "%d %d\r", r.number, 1);
        write_xref_entry(doc, r.offset, r.generation);
    }
    if (t.last_id > 0) {
        put(doc, "%ld %d\r", object_number(doc, 1), t.last_id);
        for (int id = 1; id <= t.last_id; ++id) write_xref_entry(doc, t.offsets[id], 0);
    }

    write_string(doc, "trailer");
    write_string(doc, " <<");
    put(doc, "/Size %ld ", object_number(doc, t.last_id) + 1);
    write_update_trailer_entries(doc, xref);
    write_string(doc, ">> ");
    write_update_end(doc, xref);
}

int close_document(pdf_document* doc) {
    if (!document_ok(doc)) return 0;
    int scope = current_scope(doc);
    if (scope == SCOPE_OBJECT) {
        report_error(doc, ERROR_RUNTIME, "close_document: no file is open");
        return 0;
    }
    bool whole = false;
    if (scope == SCOPE_ERROR) {
        report_error(doc, ERROR_RUNTIME, "close_document: closed in the error scope; no trailer is written");
    } else {
        end_what_is_open(doc);
        check_scope(doc, SCOPE_DOCUMENT, "close_document");
        if (doc->objects.page_count == 0) report_error(doc, ERROR_RUNTIME, "document closed without pages");
        if (doc->write_mode == WRITE_MODE_UPDATE) {
            write_update_trailer(doc);
            whole = true;
        } else if (doc->write_mode == WRITE_MODE_NEW && doc->objects.page_count > 0) {
            // A new file without pages is one no reader accepts: none is written.
            write_new_file_trailer(doc);
            whole = true;
        }
    }
    if (whole || doc->write_mode == WRITE_MODE_SOURCE) flush_output(doc);
    if (doc->output.broken) whole = false;  // output was lost on the way (reported)
    if (whole && !finish_output_file(doc)) whole = false;  // not synced or not put in place (reported)
    if (!whole && doc->write_mode != WRITE_MODE_SOURCE) take_back_output(doc);
    close_document_tables(doc);
    doc->scope_depth = 0;
    doc->scope_stack[0] = SCOPE_OBJECT;
    return whole ? 1 : 0;
}
