// Font resources (named files by category), the resource file, encoding files and the
// /Encoding object with /Differences.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codepage.h"
#include "fonts/font_table.h"
#include "fonts/glyph_list.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

bool known_category(const char* category)
{
    // Entries of any other category are dropped by add_resource without a report.
    static const char* const words[] = {"FontOutline", "FontAFM", "FontPFM", "Encoding"};
    for (const char* w : words)
        if (std::strcmp(category, w) == 0)
            return true;
    return false;
}

// Splits an entry line at the first "=" that is not the first character and not escaped.
bool split_resource_line(const std::string& line, std::string& name, std::string& file)
{
    // The scan starts at index 1, so a leading "=" stays in the name; a\=b=c.afm splits into name
    // a\=b and file c.afm, the backslash kept.
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '=' && line[i - 1] != '\\') {
            name = line.substr(0, i);
            file = line.substr(i + 1);
            return true;
        }
    }
    return false;
}

} // namespace

void add_resource(pdf_document* doc, const char* category, const char* name, const char* file,
                  const char* prefix)
{
    if (!document_ok(doc) || !category || !name || !file || !known_category(category))
        return;
    std::vector<resource_category>& list = doc->fonts.resources;
    resource_category* found = nullptr;
    // Categories are created only when missing, so each name appears at most once in the list.
    for (auto& c : list)
        if (c.name == category)
            found = &c;
    if (!found) {
        list.push_back(resource_category{category, {}});
        found = &list.back();
    }
    std::string directory;
    std::string path = file;
    // The prefix loses its first character and a leading "./": prefix /./fonts with file a.pfb
    // gives fonts/a.pfb, while without a prefix only the file's own "./" is dropped.
    if (prefix && *prefix) {
        directory = prefix + 1;  // without the "/" that marks a prefix line
        if (directory.compare(0, 2, "./") == 0)
            directory.erase(0, 2);
    } else if (path.compare(0, 2, "./") == 0) {
        path.erase(0, 2);
    }
    // Entries are appended even when the name repeats, and find_resource returns the first match.
    found->entries.push_back(resource_entry{name, directory.empty() ? path : directory + "/" + path});
}

void read_resource_file(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    font_table& fonts = doc->fonts;
    fonts.resource_file_read = true;  // set first: a failed read is not retried
    const char* env = std::getenv(" ");
    std::string path = env && *env ? env : (!fonts.resource_file.empty() ? fonts.resource_file : " ");
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        if (font_warning(doc))
            report_error(doc, ERROR_IO, "cannot open resource file %s", path.c_str());
        return;
    }
    // Skip up to the first section line.
    char physical[1024];
    bool found = false;
    // Lines before the first one starting with "." are ignored; with none, no entry is read.
    while (std::fgets(physical, sizeof physical, file)) {
        if (physical[0] == '.') {
            found = true;
            break;
        }
    }
    std::string prefix_line;
    std::string line;
    // Lines starting with "/" set the prefix for the entries that follow and a "." line is
    // skipped; any other line names a category.
    while (found && read_resource_line(file, line)) {
        if (line[0] == '/') {
            prefix_line = line;
            continue;
        }
        if (line[0] == '.')
            continue;
        const std::string category = line;
        // The category's entries, up to the next line that begins with ".".
        while (read_resource_line(file, line) && line[0] != '.') {
            std::string name, value;
            if (!split_resource_line(line, name, value))
                continue;
            // An entry written as name==file arrives here as "=file" and is added without any
            // prefix; otherwise the last prefix line is used, or the document's prefix when none
            // has been seen.
            if (!value.empty() && value[0] == '=') {
                add_resource(doc, category.c_str(), name.c_str(), value.c_str() + 1, nullptr);
            } else {
                const std::string& prefix = !prefix_line.empty() ? prefix_line : doc->prefix;
                add_resource(doc, category.c_str(), name.c_str(), value.c_str(),
                             prefix.empty() ? nullptr : prefix.c_str());
            }
        }
    }
    std::fclose(file);
}

const char* find_resource(pdf_document* doc, const char* category, const char* name, int read)
{
    if (!document_ok(doc) || !category || !name)
        return nullptr;
    font_table& fonts = doc->fonts;
    // With read 1 and nothing registered yet, the file is read before the first search.
    if (read == 1 && !fonts.resource_file_read && fonts.resources.empty())
        read_resource_file(doc);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : fonts.resources) {
            if (c.name != category)
                continue;
            for (const auto& e : c.entries)
                if (e.name == name)
                    return e.file.c_str();
            // Once the file has been read, a matching category without the name is a final miss.
            if (fonts.resource_file_read)
                return nullptr;
        }
        // Any read value but 1 never loads the file and reports nothing.
        if (read != 1)
            return nullptr;
        if (fonts.resource_file_read) {
            if (font_warning(doc))
                report_error(doc, ERROR_VALUE, "no %s resource %s", category, name);
            return nullptr;
        }
        // The second pass searches again after the file is read; resource_file_read is then set,
        // so no third read happens.
        read_resource_file(doc);
    }
    return nullptr;
}

void free_resources(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    doc->fonts.resources.clear();
}

namespace {

// The lowest empty slot of 3..127, or -1 (reported) when all are taken.
int free_encoding_slot(pdf_document* doc, const char* what)
{
    encoding_table& table = doc->fonts.encodings;
    for (int s = FIRST_LOADED_ENCODING; s < ENCODING_SLOTS; ++s)
        if (!table.slots[s])
            return s;
    report_error(doc, ERROR_VALUE, "no free encoding slot for %s", what);
    return -1;
}

} // namespace

// Glyph names of the glyph list that stand for two characters (besides space and hyphen, whose
// first character every reader takes).
bool names_two_characters(const char* name)
{
    static const char* const names[] = {"macron", "periodcentered", "Scedilla", "scedilla", "Tcommaaccent",
                                        "tcommaaccent", "Delta", "Omega", "mu", "fraction"};
    for (const char* n : names)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

int code_page_encoding(pdf_document* doc, unsigned code_page)
{
    if (!document_ok(doc))
        return -1;
    encoding_table& table = doc->fonts.encodings;
    const std::string keyword = "cp" + std::to_string(code_page);
    // An earlier slot with the same cp keyword, no PDF name and Unicode values is reused instead
    // of building another.
    for (int s = FIRST_LOADED_ENCODING; s < ENCODING_SLOTS && table.slots[s]; ++s)
        if (table.slots[s]->keyword == keyword && table.slots[s]->pdf_name.empty() && table.slots[s]->has_unicode)
            return s;
    int slot = free_encoding_slot(doc, keyword.c_str());
    if (slot < 0)
        return -1;
    auto vector = std::make_unique<encoding_vector>();
    vector->keyword = keyword;
    vector->has_unicode = true;
    for (int code = 32; code < 256; ++code) {
        const char byte = static_cast<char>(code);
        WCHAR ch = 0;
        // Each byte is converted alone; codes below 32 stay unset, and bytes the code page leaves
        // undefined, DEL and 0x80 to 0x9F get no glyph.
        if (MultiByteToWideChar(code_page, 0, &byte, 1, &ch, 1) != 1 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0))
            continue;  // undefined or a control character: no glyph
        vector->unicode[code] = ch;
        const char* name = unicode_to_glyph_name(doc, ch);
        // A glyph-list name is kept only if it leads back to the same value and is not two-valued:
        // 0xB5 finds "mu", which maps back to 0x03BC, so it becomes uni00B5; 0x03BC round-trips,
        // but "mu" is listed, so it becomes uni03BC.
        if (name && glyph_name_to_unicode(doc, name) == ch && !names_two_characters(name)) {
            vector->names[code] = name;
        } else {
            // No name, or one that readers take for another character (Omega for the ohm
            // sign, mu for the micro sign): the name that says the character itself.
            char uni[8];
            // WCHAR is 16 bits, so "uni", four hex digits and the terminator fit the 8 bytes.
            std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(ch));
            vector->names[code] = uni;
        }
    }
    // The raw pointer is taken before the move empties vector; slots is what lookups read and
    // loaded owns the vector.
    table.slots[slot] = vector.get();
    table.loaded[slot] = std::move(vector);
    return slot;
}

int load_encoding_file(pdf_document* doc, const char* path, const char* keyword)
{
    if (!document_ok(doc) || !path || !keyword)
        return -3;
    encoding_table& table = doc->fonts.encodings;
    // The slot is only found here and filled at the end, so it stays empty after any later
    // failure.
    int slot = free_encoding_slot(doc, path);
    if (slot < 0)
        return -3;
    auto vector = std::make_unique<encoding_vector>();
    vector->keyword = keyword;
    FILE* file = std::fopen(path, "r");
    if (!file) {
        if (font_warning(doc))
            report_error(doc, ERROR_IO, "cannot open encoding file %s", path);
        return -3;
    }
    std::vector<uint32_t> unknown;
    int bad_line = parse_encoding_file(file, *vector, &unknown);
    std::fclose(file);
    // A nonzero result is reported as a line number with the path; every failure returns -3.
    if (bad_line) {
        if (font_warning(doc))
            report_error(doc, ERROR_VALUE, "%d %s", bad_line, path);
        return -3;
    }
    // Values without a glyph name only warn, and the encoding is still loaded.
    if (font_warning(doc))
        for (uint32_t value : unknown)
            report_error(doc, ERROR_WARNING, "no glyph name for 0x%04X in %s", value, path);
    table.slots[slot] = vector.get();
    table.loaded[slot] = std::move(vector);
    return slot;
}

void write_encoding_differences(pdf_document* doc, const encoding_vector* vector, int object_id)
{
    if (!document_ok(doc) || !vector)
        return;
    begin_object(doc, object_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Encoding ");
    write_string(doc, "/Differences[0 ");
    // All 256 codes follow the single starting code 0, so each code is named in order and one
    // without a name is written as /.notdef.
    for (int code = 0; code < 256; ++code) {
        const char* name = vector->glyph_name(code);
        write_char(doc, '/');
        if (name)
            write_name_bytes(doc, name, std::strlen(name));
        else
            write_string(doc, ".notdef");
        write_char(doc, ' ');
    }
    write_string(doc, "] ");
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
    flush_after_content(doc);
}
