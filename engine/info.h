// Document information dictionary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct pdf_document;

// The five text slots, in the order they are written.
enum { INFO_KEYWORDS, INFO_SUBJECT, INFO_TITLE, INFO_CREATOR, INFO_AUTHOR, INFO_SLOT_COUNT };

struct info_custom_entry {
    std::string key;    // 8-bit name body
    std::string value;  // text string bytes without their terminator
    bool as_written = false;  // value is the text of a PDF value that is no string, written as it stands
};

struct info_state {
    int info_id = 0;  // 0 = not yet allocated
    // Text string bytes without the terminator (an UTF-16BE text keeps its FE FF mark).
    std::string slots[INFO_SLOT_COUNT];
    bool slot_set[INFO_SLOT_COUNT] = {};
    std::string producer;  // empty = the built-in producer text
    std::string creation_date;  // empty = now
    std::vector<info_custom_entry> custom;  // newest first
};

// The producer text written when no other is set.
extern const char* const DEFAULT_PRODUCER;

void reset_info_tables(pdf_document* doc);
// Sets an Info entry: one of the five slots, or a custom key ("Trapped" included).
// "Producer", "CreationDate" and "ModDate" are ignored here. Returns 1 when stored, else 0.
// The value is a text string (text_strings.h): without a length, UTF-16BE when it begins with
// FE FF (ended by the unit 00 00), else 8-bit text ended by a NUL. The _len forms take its length
// in bytes, for 8-bit text that may begin with FE FF; so do the producer and the creation date.
int set_info_entry(pdf_document* doc, const char* key, const char* value);
int set_info_entry_len(pdf_document* doc, const char* key, const char* value, size_t length);
// An entry of an existing file's information, kept as it is: any key (a name body, written with
// "#" escapes where a name needs them) and any value, empty included; `as_written` for the text of
// a value that is no string (a number, a name, an array, a reference), which only a custom key
// takes. "Producer", "CreationDate", "ModDate" and a key holding a NUL byte are not kept.
// Returns 1 when stored, else 0.
int keep_info_entry(pdf_document* doc, const std::string& key, const std::string& value, bool as_written = false);
// Producer and creation date in place of the built-in ones (none or empty: back to those).
void set_info_producer(pdf_document* doc, const char* text);
void set_info_producer_len(pdf_document* doc, const char* text, size_t length);
void set_info_creation_date(pdf_document* doc, const char* text);
void set_info_creation_date_len(pdf_document* doc, const char* text, size_t length);
void write_info_object(pdf_document* doc);
// One date entry: which 0 = /CreationDate, 1 = /ModDate; text none or empty = the time now.
void write_info_date(pdf_document* doc, const char* text, int which);
