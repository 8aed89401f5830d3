// Object numbering, content streams, page tree and trailers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pdf_document;

// Object tables of one document: offsets of every object written, page ids and page-tree leaves.
struct object_tables {
    std::vector<long> offsets;   // byte offset per object id; -1 = not yet written; index 0 unused
    int last_id = 0;             // highest id allocated
    std::vector<int> page_ids;   // object id per page number (index 0 unused); -1 = none yet
    int page_count = 0;          // pages begun
    std::vector<int> leaves;     // object id per page-tree leaf
    int current_leaf = 0;
    int pages_in_leaf = 0;
    std::vector<long> existing_offsets;      // objects of an existing file (update mode)
    std::vector<int> existing_generations;
    int object_number_base = 0;  // added to every id when written
};

// What is kept of an existing file for an update (filled by the existing-file reader).
struct existing_file_state {
    long startxref_offset = -1;
    int root_id = 0;
    std::string root_text;
    int info_id = 0;
    int pages_id = 0;
    std::string pages_text;
    int existing_page_count = 0;
    std::vector<int> existing_page_ids;
    std::string file_id_1;
    std::string file_id_2;
    bool file_id_1_literal = false;
};

int allocate_object_id(pdf_document* doc);
int begin_object(pdf_document* doc, int id);
int begin_content_stream(pdf_document* doc);
void end_content_stream(pdf_document* doc);
void feed_identifier_digest(pdf_document* doc, const void* data, size_t length);
void write_file_header(pdf_document* doc);
void close_document(pdf_document* doc);
