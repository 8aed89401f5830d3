// The document information dictionary: five text slots, custom keys, producer and dates,
// written as the first object at close.
#include "info.h"

#include <cstring>

#include "objects.h"
#include "output_stream.h"
#include "pdf_date.h"
#include "pdf_document.h"
#include "security.h"
#include "text_strings.h"

const char* const DEFAULT_PRODUCER = "Quillon PDF Writer";

namespace {

const char* const slot_keys[INFO_SLOT_COUNT] = {"Keywords", "Subject", "Title", "Creator", "Author"};

bool is_utf16(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF;
}

// Longest name every reader takes without a complaint (the limit is 127 bytes, and some readers
// already object at 127).
constexpr size_t MAX_NAME_LENGTH = 126;

// A name body the dictionary can carry as it is: printable, no blank, no delimiter, no "#",
// not longer than readers accept.
bool plain_name(const char* key) {
    if (std::strlen(key) > MAX_NAME_LENGTH) return false;
    for (const char* p = key; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c > '~' || std::strchr("%()<>[]{}/#", c)) return false;
    }
    return true;
}

// The slot of `key`, or -1 for a custom key.
int slot_of(const std::string& key) {
    for (int slot = 0; slot < INFO_SLOT_COUNT; ++slot)
        if (key == slot_keys[slot]) return slot;
    return -1;
}

// Stores `value` under `key`: in its slot, or as the newest custom entry, in place of an older
// one of the same key (a dictionary must not hold a key twice).
void store_info_entry(info_state& info, const std::string& key, std::string value, bool as_written = false) {
    const int slot = slot_of(key);
    if (slot >= 0) {
        info.slots[slot] = std::move(value);
        info.slot_set[slot] = true;
        return;
    }
    auto& custom = info.custom;
    for (auto it = custom.begin(); it != custom.end(); ++it) {
        if (it->key == key) {
            custom.erase(it);
            break;
        }
    }
    custom.insert(custom.begin(), info_custom_entry{key, std::move(value), as_written});
}

// The Info object's id: its strings are encrypted under this object's key.
int info_object_id(pdf_document* doc) { return doc->info.info_id; }

// A text value: hex under the Info object's key when encrypted, else a literal string.
void write_info_text(pdf_document* doc, const std::string& value) {
    if (encryption_on(doc)) {
        std::string cipher = encrypt_for_object(doc, info_object_id(doc), value.data(), value.size());
        static const char digits[] = "0123456789ABCDEF";
        std::string hex = "<";
        for (unsigned char c : cipher) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        hex += '>';
        write_bytes(doc, hex.data(), hex.size());
    } else {
        write_literal_string(doc, value.data(), value.size());
    }
}

// Feeds the identifier digest with a value as it is held in memory, terminator included.
void feed_value(pdf_document* doc, const std::string& value) {
    static const char nuls[2] = {0, 0};
    feed_identifier_digest(doc, value.data(), value.size());
    feed_identifier_digest(doc, nuls, is_utf16(value) ? 2 : 1);
}

}  // namespace

void reset_info_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->info = info_state{};
    // The security state belongs to one file as the Info entries do: cleared when a file is
    // opened (before set_security) and when it is closed.
    reset_security_state(doc);
}

int set_info_entry(pdf_document* doc, const char* key, const char* value) {
    return set_info_entry_len(doc, key, value, TEXT_UNTIL_NUL);
}

int set_info_entry_len(pdf_document* doc, const char* key, const char* value, size_t length) {
    if (!document_ok(doc)) return 0;
    if (!check_scope(doc, SCOPE_DOCUMENT | SCOPE_PAGE, "set_info_entry")) return 0;
    if (!key || !*key || !value || text_string_length(value, length) == 0) {
        report_error(doc, ERROR_WARNING, "set_info_entry: empty key or value");
        return 0;
    }
    if (!std::strcmp(key, "Producer") || !std::strcmp(key, "CreationDate") || !std::strcmp(key, "ModDate"))
        return 0;
    std::string bytes = text_string_bytes(doc, value, length);
    if (slot_of(key) < 0 && !plain_name(key)) {
        report_error(doc, ERROR_VALUE, "set_info_entry: key %s is not a plain name", key);
        return 0;
    }
    if (!std::strcmp(key, "Trapped")) {
        // Written as a name, which holds no NUL byte: UTF-16 text as its UTF-8.
        bytes = text_string_utf8(bytes);
        if (bytes != "True" && bytes != "False" && bytes != "Unknown")
            report_error(doc, ERROR_RUNTIME, "set_info_entry: Trapped should be True, False or Unknown, not %s",
                         bytes.c_str());
    }
    store_info_entry(doc->info, key, std::move(bytes));
    return 1;
}

int keep_info_entry(pdf_document* doc, const std::string& key, const std::string& value, bool as_written) {
    if (!document_ok(doc)) return 0;
    // A name holds no NUL byte, and these three are written by the update itself.
    if (key.empty() || key.find('\0') != std::string::npos || key == "Producer" || key == "CreationDate" ||
        key == "ModDate" || (as_written && (value.empty() || slot_of(key) >= 0)))
        return 0;
    store_info_entry(doc->info, key, value, as_written);
    return 1;
}

void set_info_producer(pdf_document* doc, const char* text) { set_info_producer_len(doc, text, TEXT_UNTIL_NUL); }

void set_info_producer_len(pdf_document* doc, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    doc->info.producer = text_string_bytes(doc, text, length);
}

void set_info_creation_date(pdf_document* doc, const char* text) {
    set_info_creation_date_len(doc, text, TEXT_UNTIL_NUL);
}

void set_info_creation_date_len(pdf_document* doc, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    doc->info.creation_date = text_string_bytes(doc, text, length);
}

namespace {

void write_date_entry(pdf_document* doc, const std::string& date, int which) {
    write_string(doc, which == 0 ? "/CreationDate " : "/ModDate ");
    write_info_text(doc, date);
    write_string(doc, " ");
}

}  // namespace

void write_info_date(pdf_document* doc, const char* text, int which) {
    if (!document_ok(doc)) return;
    write_date_entry(doc, text && *text ? text_string_bytes(doc, text, TEXT_UNTIL_NUL) : current_pdf_date(), which);
}

void write_info_object(pdf_document* doc) {
    if (!document_ok(doc)) return;
    info_state& info = doc->info;
    if (doc->write_mode == WRITE_MODE_UPDATE && doc->existing.info_id > 0) {
        // The update writer has taken the offset; the object keeps its number.
        write_formatted(doc, "%ld 0 obj ", static_cast<long>(doc->existing.info_id));
    } else {
        info.info_id = begin_object(doc, info.info_id);
    }
    write_string(doc, " <<");
    bool encrypted = encryption_on(doc);
    for (int slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        if (!info.slot_set[slot]) continue;
        write_formatted(doc, "/%s ", slot_keys[slot]);
        write_info_text(doc, info.slots[slot]);
        write_string(doc, " ");
        if (!encrypted) feed_value(doc, info.slots[slot]);
    }
    for (const info_custom_entry& entry : info.custom) {
        write_string(doc, "/");
        write_name_escaped(doc, entry.key.data(), entry.key.size());
        write_string(doc, " ");
        if (entry.as_written) {
            write_bytes(doc, entry.value.data(), entry.value.size());
        } else if (entry.key == "Trapped") {
            write_string(doc, "/");
            write_name_escaped(doc, entry.value.data(), entry.value.size());
        } else {
            write_info_text(doc, entry.value);
        }
        write_string(doc, "\r");
        feed_value(doc, entry.value);
    }
    write_string(doc, "/Producer ");
    write_info_text(doc, info.producer.empty() ? std::string(DEFAULT_PRODUCER) : info.producer);
    write_string(doc, " ");
    // Both dates of a new file name the same instant.
    std::string now = current_pdf_date();
    write_date_entry(doc, info.creation_date.empty() ? now : info.creation_date, 0);
    write_date_entry(doc, now, 1);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
}
