// Page range texts such as "1,3-5;8": pages and runs of pages, in groups separated by ";".
#pragma once

#include <string>
#include <vector>

// One run of pages, first to last (nothing when last < first).
struct page_run {
    int first = 0;
    int last = 0;
};
using page_group = std::vector<page_run>;

// Parses `text` into groups. Only digits, ",", "-" and ";" are taken (blanks are skipped);
// anything else, a number past 2147483647, or a "-" without a number on both sides gives false.
// Empty groups are dropped, so "1;;2" is two groups.
bool parse_page_ranges(const std::string& text, std::vector<page_group>& groups);

// The pages of `group` that exist in a file of `page_count` pages, in order.
std::vector<int> pages_of_group(const page_group& group, int page_count);

// The runs of `groups` that reach past page `page_count`, in order, each cut to its pages past it.
std::vector<page_run> runs_past_end(const std::vector<page_group>& groups, int page_count);
// The pages of `runs` for a message: "page 7", "pages 4-9", "pages 2, 7-9".
std::string pages_text(const std::vector<page_run>& runs);
