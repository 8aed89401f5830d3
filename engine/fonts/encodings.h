// Encodings: the document's table of 128 encoding slots, the three built-in
// encodings and encoding files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct pdf_document;

constexpr int ENCODING_SLOTS = 128;
constexpr int ENCODING_WINANSI = 0;
constexpr int ENCODING_MACROMAN = 1;
constexpr int ENCODING_EBCDIC = 2;
constexpr int FIRST_LOADED_ENCODING = 3;

struct encoding_vector {
    std::string keyword;          // the name by which find_font asks for it
    std::string pdf_name;         // "WinAnsiEncoding", ...; empty when none
    bool has_unicode = false;     // true: unicode[] holds the value of each code
    uint16_t unicode[256] = {};
    std::string names[256];       // glyph name of each code; empty when none

    const char* glyph_name(int code) const
    {
        return (code >= 0 && code < 256 && !names[code].empty()) ? names[code].c_str() : nullptr;
    }
};

struct encoding_table {
    // Slots 0..2 point at the shared built-in encodings, 3..127 at `loaded`.
    const encoding_vector* slots[ENCODING_SLOTS] = {};
    std::unique_ptr<encoding_vector> loaded[ENCODING_SLOTS];
};

// Generated tables (encoding_data.cpp); nullptr where a code has no glyph.
extern const char* const winansi_glyph_names[256];
extern const uint16_t winansi_unicode[256];
extern const char* const macroman_glyph_names[256];
extern const uint16_t macroman_unicode[256];
extern const char* const ebcdic_glyph_names[256];
extern const uint16_t ebcdic_unicode[256];

// The shared built-in encoding of slot 0, 1 or 2 (nullptr for other slots).
const encoding_vector* builtin_encoding(int slot);

// Empties the table and sets slots 0..2 to the built-in encodings.
void init_encoding_table(encoding_table& table);
// Frees the loaded encodings of slots 3..127.
void free_encoding_table(encoding_table& table);

// One logical line of a resource or encoding file: comments stripped
// ("%" not preceded by "\"), trailing blanks removed, lines ending in "\"
// joined with the next. Empty lines are skipped. false at end of file.
bool read_resource_line(FILE* file, std::string& line);

// Reads an encoding file in glyph-name or Unicode form into `vector`.
// Returns 0, or the logical line number of the first malformed line.
// Unicode values the glyph list lacks are appended to `unknown` when given.
int parse_encoding_file(FILE* file, encoding_vector& vector, std::vector<uint32_t>* unknown);
