// The split and merge settings a document carries: what to split and how, what to merge, where
// progress and the log go.
#pragma once

#include <string>
#include <vector>

// Called before each merge input: the caller's context, the number of inputs, this input's
// number (from 1), its path and the output's path.
using split_progress_proc = void (*)(void* context, int input_count, int input_number, const char* input_path,
                                     const char* output_path);

// What a split or merge wrote, for a caller that asks (watch_split, watch_merge).
struct split_outcome {
    std::vector<std::string> written;  // the pieces written, in order (a split)
    std::string failed;                // the piece or output that could not be written ("" when none failed)
    std::string reason;                // why it could not be ("Permission denied", the lock's words, ...)
    // What the files written lack, one sentence each: pages named that do not exist, merge inputs
    // left out and why, objects that could not be read and stand as null.
    std::vector<std::string> problems;
};

// One input of a merge.
struct merge_input {
    std::string path;
    std::string ranges;  // page ranges; empty = every page
};

struct split_merge_settings {
    int split_enabled = 0;           // 1: the source is split when closed; 2 and 3 are kept only
    int split_kind = 0;              // 1: every page into its own file; 2: one file per range group
    std::string split_ranges;        // kind 2: the range text
    std::string split_prefix;        // output names: prefix + number + ".pdf"
    std::vector<merge_input> merge_inputs;
    split_progress_proc progress = nullptr;
    void* progress_context = nullptr;
    std::string log_path;            // empty = no log
    std::string stored_text_1, stored_text_2;  // kept for callers, at most 32 bytes each
    std::string merge_target;        // merge: the output path; the file is written beside it first
    split_outcome* outcome = nullptr; // the caller's record of what the split or merge writes; none: not kept
};
