// The document record: one per output file, with scopes, the error hook, memory procedures and life cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "annotations.h"
#include "colors.h"
#include "commands/command_state.h"
#include "commands/split_merge_settings.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "images/image_table.h"
#include "info.h"
#include "objects.h"
#include "outlines.h"
#include "output_stream.h"
#include "pages.h"
#include "platform/output_files.h"
#include "security.h"
#include "text_state.h"

constexpr uint32_t PDF_DOCUMENT_MAGIC = 0x126960A1;

enum {
    SCOPE_OBJECT = 1,
    SCOPE_DOCUMENT = 2,
    SCOPE_PAGE = 4,
    SCOPE_PATTERN = 8,
    SCOPE_TEMPLATE = 16,
    SCOPE_PATH = 32,
    SCOPE_ERROR = 64,
};

enum {
    ERROR_MEMORY = 1,
    ERROR_IO = 2,
    ERROR_RUNTIME = 3,
    ERROR_VALUE = 9,
    ERROR_SYSTEM = 10,
    ERROR_WARNING = 11,
};

// 2: the output of a merge (pages copied from other files when it is closed).
enum { WRITE_MODE_NEW = 0, WRITE_MODE_UPDATE = 1, WRITE_MODE_MERGE = 2, WRITE_MODE_SOURCE = 3 };

struct pdf_document;

using error_proc = void (*)(pdf_document* doc, int code, const char* text);
using alloc_proc = void* (*)(pdf_document* doc, size_t size, const char* text);
using realloc_proc = void* (*)(pdf_document* doc, void* block, size_t size, const char* text);
using free_proc = void (*)(pdf_document* doc, void* block);
using write_proc = size_t (*)(pdf_document* doc, const void* data, size_t length);
using read_proc = size_t (*)(pdf_document* doc, void* data, size_t length);
using seek_proc = int (*)(pdf_document* doc, long offset);
using tell_proc = long (*)(pdf_document* doc);

// One report passed to the error hook, kept for tests and diagnostics.
struct error_report {
    int code;          // 0 = scope mismatch (no code)
    std::string text;
};
constexpr size_t MAX_KEPT_REPORTS = 64;

struct digest_deleter {
    void operator()(void* ctx) const;  // frees an EVP_MD_CTX
};

struct pdf_document {
    uint32_t magic = PDF_DOCUMENT_MAGIC;  // first word; cleared just before the record is freed
    std::string binding;                   // parameter "binding"; empty = none
    std::string prefix;                    // parameter "prefix"; empty = none
    int compatibility_level = 14;          // 12..15
    int scope_stack[4] = {SCOPE_OBJECT, 0, 0, 0};
    int scope_depth = 0;
    info_state info;
    FILE* output_file = nullptr;
    std::string path;                      // "-" for standard output
    quillon::replacement output_replacement;  // the file written in place of `path` until it is whole (none for standard output)
    quillon::file_lock output_lock;        // the lock of `path`, held while the file is written
    std::string output_failure;            // why the output file could not be opened, written or put in place (the system's or the lock's words); empty: nothing failed
    bool has_path = false;                 // false for in-memory output
    output_stream output;
    int flush_bits = FLUSH_PAGE;
    write_proc write = nullptr;            // none: output kept in memory
    read_proc read = nullptr;
    seek_proc seek = nullptr;
    tell_proc tell = nullptr;
    int floatdigits = 4;                   // 3..6
    error_proc error_handler = nullptr;
    alloc_proc allocate = nullptr;
    alloc_proc allocate_zeroed = nullptr;
    realloc_proc reallocate = nullptr;
    free_proc free_block = nullptr;
    void* opaque = nullptr;
    int catalog_id = 0;
    int page_mode = 0;                     // 0 none, 1 UseNone, 2 UseOutlines, 3 UseThumbs, 4 FullScreen
    int open_action = 0;                   // fit kind 0..4
    int open_page = 1;
    int bookmark_destination = 0;
    int viewer_flags = 0;
    std::string base_uri;                  // empty = none
    std::string catalog_entries;           // entries taken over from copied files, written into the catalog as they are
    object_tables objects;
    existing_file_state existing;
    int write_mode = WRITE_MODE_NEW;
    split_merge_settings split_merge;      // split and merge settings (codes 170 to 176)
    font_table fonts;
    image_table images;
    command_state commands;                // the command layer's words (pages, image boxes, TIFF pages)
    color_state colors;
    outline_table outlines;
    annotation_state annotations;
    page_state page;
    graphics_state_stack graphics;
    text_state text;
    int compression_level = 6;             // 0 = no compression
    uint8_t switches[256] = {};            // "debug"/"nodebug" switches
    security_state security;
    std::unique_ptr<void, digest_deleter> identifier_digest;  // EVP_MD_CTX, started when a file is opened
    bool delete_temp = false;

    // Test seam: when set, the trailer writes this file identifier in place of the digest.
    bool fixed_identifier_set = false;
    uint8_t fixed_identifier[16] = {};

    std::deque<error_report> reports;      // most recent reports, oldest first
    uint64_t reports_made = 0;             // reports made in the document's life, kept or not
};

// The three checks at the top of every operation are defined here, where they can be inlined.
inline bool document_ok(const pdf_document* doc) { return doc != nullptr && doc->magic == PDF_DOCUMENT_MAGIC; }
inline int current_scope(const pdf_document* doc) {
    if (!document_ok(doc)) return 0;
    return doc->scope_stack[doc->scope_depth];
}
// Reports a scope mismatch (no code) naming `op`; returns false.
bool report_scope_mismatch(pdf_document* doc, const char* op);
// Reports a mismatch (no code) naming `op`; returns true when the current scope is allowed.
inline bool check_scope(pdf_document* doc, int allowed, const char* op) {
    if (!document_ok(doc)) return false;
    if (current_scope(doc) & allowed) return true;
    return report_scope_mismatch(doc, op);
}
void set_scope(pdf_document* doc, int scope);   // overwrites the current entry
bool push_scope(pdf_document* doc, int scope);  // false (reported) when the stack is full
bool pop_scope(pdf_document* doc);              // false (reported) at depth 0

void report_error(pdf_document* doc, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The text of the newest report that is no mere warning among those made after the document had
// made `made_before` (its reports_made then); empty when there is none, or it is no longer kept.
std::string newest_report_since(const pdf_document* doc, uint64_t made_before);
void ignore_error(pdf_document* doc, int code, const char* text);

void* default_alloc_proc(pdf_document* doc, size_t size, const char* text);
void* zeroed_alloc_proc(pdf_document* doc, size_t size, const char* text);
void* default_realloc_proc(pdf_document* doc, void* block, size_t size, const char* text);
void default_free_proc(pdf_document* doc, void* block);
size_t file_write_proc(pdf_document* doc, const void* data, size_t length);

pdf_document* new_document();
pdf_document* new_document_api();
pdf_document* allocate_document(error_proc error_handler, alloc_proc allocate, realloc_proc reallocate,
                                free_proc free_block, void* opaque);
int open_output_file(pdf_document* doc, const char* path);
pdf_document* open_document_file(const char* path);
// A new document writing the file at `path` at compatibility level `level`; null when the file
// cannot be opened, `failure` (when given) then saying why.
pdf_document* open_document_file_at_level(const char* path, int level, std::string* failure = nullptr);
void close_document_and_temp(pdf_document* doc);
void delete_document(pdf_document* doc);
void delete_document_api(pdf_document* doc);
void init_document_tables(pdf_document* doc);
void close_document_tables(pdf_document* doc);
// Opens the file that output for the target of `lock` (held) goes into: a new file beside it,
// `written`, starting with the first `copy_length` bytes of `source` (the file to extend, open)
// when that is >= 0 (an update), and put in place of the target by finish_output_file. Only a
// regular file or none stands at the target. Null, with `failure` saying why, when it cannot be
// opened.
FILE* open_output_path(const quillon::file_lock& lock, int source, long long copy_length, quillon::replacement& written,
                       std::string& failure);
// Puts a whole output file in place: synced, closed and renamed over its path. False (reported;
// the file at the path as it was, nothing left under the temporary name) when a step fails. True
// at once for standard output.
bool finish_output_file(pdf_document* doc);
// Why the last output file opened could not be opened, written or put in place
// ("" when nothing failed): what callers of the command layer, which returns only codes, say.
const std::string& last_output_failure();
// Sets the document's output failure (and the thread's last one) to `why`.
void set_output_failure(pdf_document* doc, const std::string& why);
// Closes the output file; one written under a temporary name is put in place as it stands.
void close_output_file(pdf_document* doc);
// Takes back the output of a file that did not come out whole; the bytes still waiting are
// dropped. The file written under a temporary name is removed, the file at the path left as it
// was; standard output keeps what reached it; in-memory output is freed, so that
// get_output_buffer gives none.
void take_back_output(pdf_document* doc);
bool has_unfetched_output(const pdf_document* doc);
