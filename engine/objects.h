// Object numbering, content streams, page tree, header, cross-reference table and trailers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pdf_document;
struct existing_source;  // the existing-file reader (engine/commands/existing_file.h)

// Object tables of one document: offsets of every object written, page ids and page-tree leaves.
struct object_tables {
    std::vector<long> offsets;   // byte offset per object id; -1 = not yet written; index 0 unused
    int last_id = 0;             // highest id allocated
    std::vector<int> page_ids;   // object id per page number (index 0 unused); -1 = none yet
    int page_count = 0;          // pages begun
    std::vector<int> leaves;     // object id per page-tree leaf; 0 = not yet allocated
    int current_leaf = 0;
    int pages_in_leaf = 0;
    std::vector<long> existing_offsets;      // objects of an existing file (update mode); -1 = unknown
    std::vector<int> existing_generations;   // -1 = none recorded
    int object_number_base = 0;  // added to every id when written: 0 new file, existing /Size - 1 update
};

// What is kept of an existing file for an update (filled by the existing-file reader).
struct existing_file_state {
    long startxref_offset = -1;  // -1 = not known; written as /Prev
    int root_id = 0;             // object number of the catalog; 0 = none
    int root_generation = 0;     // and its generation, which the update names it with
    std::string root_text;       // the catalog object's text, "N G obj" through "endobj"
    int info_id = 0;             // object number of the Info dictionary; 0 = none
    int pages_id = 0;            // object number of the page-tree root
    int pages_generation = 0;    // and its generation
    std::string pages_text;      // the page-tree root's text, "N G obj" through "endobj"
    int existing_page_count = 0;
    std::vector<int> existing_page_ids;  // object number per existing page, in page order
    std::string file_id_1;       // first /ID string as it stood between its delimiters; empty = no /ID
    std::string file_id_2;
    bool file_id_1_literal = false;  // true: written as (literal), false: as <hex>
    bool xref_stream = false;    // the newest section is a cross-reference stream: so is the update's
    std::shared_ptr<existing_source> source;  // the reader that filled this state; none when made by hand
    // Objects the reader found away from the offset the file records for them: the update's
    // cross-reference section gives their true place.
    struct relocated_object {
        int number, generation;
        long offset;  // as the file's offsets count
    };
    std::vector<relocated_object> relocated;
    bool catalog_rewritten = false;  // root_text differs from the file's catalog: the update writes it
    // Objects the update adds or writes again so that each page of the tree is an object of its
    // own (a page the file names twice becomes two): new ones by engine id, old ones by number.
    struct added_object {
        int id;
        std::string text;  // the value, "<<" ... ">>"
    };
    std::vector<added_object> added;
    struct rewritten_object {
        int number, generation;
        std::string text;  // "N G obj" through "endobj"
    };
    std::vector<rewritten_object> rewritten;
};

// Pages per page-tree leaf.
constexpr int PAGES_PER_LEAF = 10;
// Highest object number accepted from an existing file's cross-reference table.
constexpr int MAX_EXISTING_OBJECT_NUMBER = 8388607;

// Next object id (its offset unwritten); 0 when no file is open.
int allocate_object_id(pdf_document* doc);
// Starts object `id` (0 = a new id) at the current output position: writes "N 0 obj " with
// id + base. Returns the id, 0 when refused (no file open, id never allocated).
int begin_object(pdf_document* doc, int id);
// Starts an object of the existing file under its own number (update mode): "N 0 obj ".
// Its offset is not kept in the tables; the caller records output_position first.
void begin_existing_object(pdf_document* doc, int number);
// The number written in the file for engine id `id`.
long object_number(const pdf_document* doc, int id);

// Page content stream of the open page; returns the page's stream count, 0 when no page is open.
int begin_content_stream(pdf_document* doc);
// Ends the open content stream and writes its length object; nothing when none is open.
void end_content_stream(pdf_document* doc);

// Id of the page-tree leaf that takes the page being ended (ten pages to a leaf).
int page_parent_node_id(pdf_document* doc);
// Doubles the page-id table (new slots -1).
void grow_page_table(pdf_document* doc);
// Records an existing object's offset (the first record wins) and a generation above 0.
void set_reused_object(pdf_document* doc, int number, long offset, int generation);

// Feeds bytes into the file-identifier digest (the Info writer feeds every value it writes).
void feed_identifier_digest(pdf_document* doc, const void* data, size_t length);

void write_file_header(pdf_document* doc);
// Finishes the file by write mode, flushes, frees the tables; the scope returns to SCOPE_OBJECT.
// Returns 1 when a whole file was written. Otherwise (closed in the error scope, a new file without
// pages, output lost on the way; each reported) it returns 0 and leaves no file that could be taken
// for a PDF: take_back_output (pdf_document.h).
int close_document(pdf_document* doc);
void write_new_file_trailer(pdf_document* doc);
void write_update_trailer(pdf_document* doc);

// The page tree over `count` pages: `leaves` are the leaf ids, `page_ids` the page ids, both
// starting with the subtree's first. `parent` is the parent's object number, -1 for the root.
// `parent_generation` is the parent's generation. Returns the subtree root's id.
int write_page_tree(pdf_document* doc, int parent, const int* leaves, const int* page_ids, int count,
                    int parent_generation = 0);
// The same for the pages of an update, hung under the existing root `existing.pages_id`.
int write_page_tree_update(pdf_document* doc, int parent, const int* leaves, const int* page_ids,
                           int count);
// One /Pages node: `kids` are engine ids, `parent` an object number (of generation
// `parent_generation`) or -1.
void write_pages_node(pdf_document* doc, int id, int parent, const int* kids, int n, int count,
                      int parent_generation = 0);
