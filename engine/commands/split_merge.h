// Split and merge of existing PDF files: the entries that set them up (what command codes 170
// to 176 call), the documents they run on, and the passes run when such a document is closed.
#pragma once

#include <string>
#include <vector>

#include "page_ranges.h"
#include "split_merge_settings.h"

struct pdf_document;

// Result codes of the log and of the passes (besides the EXISTING_* codes of the reader).
enum { SPLIT_MERGE_PARAMETER_ERROR = 0, SPLIT_MERGE_ABNORMITY = -4 };

// A split source: the file at `path` read in write mode WRITE_MODE_SOURCE (nothing is written to
// it). None when it cannot be read; `result` (optional) receives the EXISTING_* code.
pdf_document* open_document_for_split(const char* path, int* result = nullptr);
// A merge output at `path`: write mode WRITE_MODE_MERGE, compatibility by `version_kind` as for
// a new file (1 PDF 1.3, 3 PDF 1.5, anything else PDF 1.4). The file is written beside `path`
// and takes its name only when it is whole. None when it cannot be created.
pdf_document* open_document_for_merge(const char* path, int version_kind);

// Code 170: a = 1, b = 1 splits every page into its own file; a = 1, b = 2 splits by the range
// text `ranges`; a = 2 or 3 are kept without effect. `prefix` (empty: the source's path less
// ".pdf") begins the output names. Split sources only. 1 done, 0 refused.
int set_split_settings(pdf_document* doc, int a, int b, const char* ranges, const char* prefix);
// Code 171: progress procedure (not none) and its context. Split sources and merge outputs.
int set_split_merge_progress(pdf_document* doc, split_progress_proc procedure, void* context);
// Code 172: the log file, appended to. Not empty. Split sources and merge outputs.
int set_split_merge_log(pdf_document* doc, const char* path);
// Code 175: a = 1 removes input b (from 1) and gives 1 (0 when there is none); any other a adds
// input `path` with page ranges `ranges` (none, empty or "all pages": every page) and gives the
// new count; 0 when refused (a range text that names no page too). Merge outputs only.
int set_merge_list(pdf_document* doc, int a, int b, const char* path, const char* ranges);
// A split source's split tells `outcome` (the caller's, kept until the close) which pieces it
// wrote and which one it could not write. 1 done, 0 refused (not a split source).
int watch_split(pdf_document* doc, split_outcome* outcome);
// A merge output's merge tells `outcome` what the output lacks, or why it could not be written.
// 1 done, 0 refused (not a merge output).
int watch_merge(pdf_document* doc, split_outcome* outcome);
// Code 176: two texts kept (at most 32 bytes each) that nothing reads. Split sources and merge outputs.
int set_split_merge_texts(pdf_document* doc, const char* text_1, const char* text_2);

int add_merge_input(pdf_document* doc, const char* path, const char* ranges);
int remove_merge_input(pdf_document* doc, int n);

// Closes a split source or a merge output: runs its split or merge, finishes its file (a merge
// output) and deletes the record. For a split: the number of files written, 0 when no page was
// selected, or a negative code when a piece could not be written (the split stops there; the
// pieces before it stay written); for a merge: 1 when the output was written, 0 when not. A document of
// another write mode is closed and deleted as usual and gives 0.
int close_split_merge_document(pdf_document* doc);

// One page of a split source into its own file (kind 1); `page` from 1. 1 written; 0 not, `why`
// (when given) saying why.
int split_each_page(pdf_document* source, int page, std::string* why = nullptr);
// One range group (from 1) of a split source into its own file (kind 2). 1 written; 0 not, `why`
// (when given) saying why.
int split_by_ranges(pdf_document* source, const std::vector<page_group>& groups, int group, std::string* why = nullptr);

// The output name of file `number` of a split of a source of `page_count` pages.
std::string split_output_name(const std::string& prefix, int number, int page_count);
// Appends a split (kind 1) or merge (kind 2) entry to the log at `log_path`.
void write_convert_log(int kind, int result, const char* input, const char* output, const char* log_path);
// Appends `text` unchanged to the log at `log_path`.
void append_log_text(const std::string& text, const std::string& log_path);
