// Opening an existing PDF file: for an incremental update that appends new pages to it, or as a
// source whose pages split and merge copy. Fills the document's existing_file_state.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "existing_pdf.h"

struct pdf_document;

// An attribute a page inherits from the page tree: key (with "/") and the value's text.
using inherited_value = std::pair<std::string, std::shared_ptr<const std::string>>;

// One page of a source file, in page order.
struct source_page {
    int number = 0;  // the page object's number
    // Attributes the page inherits from its ancestors and does not set itself: key (with "/")
    // and the value's text as it stands in the file, shared by every page below the node
    // that sets it.
    std::vector<inherited_value> inherited;
};

// One range of page labels: from page `first` (from 0) on, numbers in `style` ("D", "R", "r",
// "A", "a"; "" for none) after `prefix`, the first of them `start`.
struct page_label_range {
    int first = 0;
    std::string style;
    std::string prefix;
    long long start = 1;
};

// The reader kept with a document that was opened on an existing file.
struct existing_source {
    existing_pdf file;
    std::string path;                     // the file that was read
    held_value catalog;                   // the catalog as read when the file was opened
    int root_number = 0;                  // the catalog's object number
    int pages_number = 0;                 // the page-tree root's object number
    long long existing_length = 0;        // its length when opened; an update starts here
    std::vector<source_page> pages;       // every page, in page order
    std::unordered_set<int> page_numbers; // object numbers of the pages
    std::unordered_set<int> node_numbers; // object numbers of the inner page-tree nodes
    // Named destinations (catalog /Dests and the /Names /Dests tree): name -> the destination
    // array's text. Read once, by the first page copier that needs them, for every copier after.
    std::unordered_map<std::string, std::string> named_destinations;
    bool named_destinations_read = false;
    // Inherited values parsed once for every page and every copier: the shared text -> its value.
    std::unordered_map<const std::string*, std::shared_ptr<const pdf_value>> parsed_inherited;
    // The catalog's page labels, in page order; read once, by the first copier that needs them.
    std::vector<page_label_range> page_labels;
    bool page_labels_read = false;

    existing_source() = default;
    existing_source(const existing_source&) = delete;
    existing_source& operator=(const existing_source&) = delete;
};

// Versions taken: an update appends to "%PDF-1.2" up to "%PDF-2.0"; a split or merge source
// the same.
constexpr int EXISTING_LOWEST_VERSION = 12;
constexpr int EXISTING_HIGHEST_VERSION = 20;

// A document that appends an incremental update to the PDF file at `path`, or none when the
// file cannot be read (or is encrypted). `result` (optional) receives the EXISTING_* code.
pdf_document* document_update_file(const char* path, int* result = nullptr);
// Reads `path` into `doc` (a record with no file open) and opens it for appending:
// write mode WRITE_MODE_UPDATE. Returns EXISTING_OK or a negative EXISTING_* code.
int open_existing_for_update(pdf_document* doc, const char* path);

// A document that reads the PDF file at `path` (or at `open_instead` when given) as a split or
// merge source: write mode WRITE_MODE_SOURCE, nothing is ever written to it. None when it
// cannot be read; `result` (optional) receives the EXISTING_* code. Encrypted files are
// refused whatever `allow_encrypted` says: this reader does not decrypt.
pdf_document* document_append_to_file(const char* path, const char* open_instead, int allow_encrypted,
                                      int* result = nullptr);
int open_existing_for_append(pdf_document* doc, const char* path, const char* open_instead);

// The reader of a document opened on an existing file, or none.
existing_source* existing_source_of(pdf_document* doc);
// What the last failed open of this process found wrong ("" after a successful one).
const std::string& last_existing_error();
// Why a file could not be opened as an existing PDF, for the user: what the EXISTING_* `code` says,
// or for a file that cannot be read what the reader found wrong.
std::string existing_failure_text(int code);

// Object number of page `page` (from 1) of the existing file; 0 when there is none.
long existing_page_object_number(pdf_document* doc, int page);
