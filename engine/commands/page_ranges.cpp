// Page range texts.
#include "page_ranges.h"

#include <climits>

namespace {

// Reads a run of digits at `i`; false when there is none or it exceeds an int.
bool read_number(const std::string& text, size_t& i, int& value) {
    // With no digit at `i` it returns false and leaves `i` where it was.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i++] - '0');
        // Checked after every digit, so `v` never grows far past INT_MAX; on false `i` has moved
        // into the digits and `value` is untouched.
        if (v > INT_MAX) return false;
    }
    value = static_cast<int>(v);
    return true;
}

void skip_blanks(const std::string& text, size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
}

}  // namespace

// On false, `groups` keeps the groups completed before the bad text.
bool parse_page_ranges(const std::string& text, std::vector<page_group>& groups) {
    groups.clear();
    page_group group;
    size_t i = 0;
    skip_blanks(text, i);
    while (i < text.size()) {
        if (text[i] == ';' || text[i] == ',') {
            // Only ";" closes a group, and only a non-empty one, so leading or repeated separators
            // add nothing: ",;1;" gives one group.
            if (text[i] == ';' && !group.empty()) groups.push_back(std::move(group)), group.clear();
            ++i;
            skip_blanks(text, i);
            continue;
        }
        page_run run;
        if (!read_number(text, i, run.first)) return false;
        // A lone number is a run of one page: "3" is 3-3.
        run.last = run.first;
        skip_blanks(text, i);
        if (i < text.size() && text[i] == '-') {
            ++i;
            skip_blanks(text, i);
            if (!read_number(text, i, run.last)) return false;
            skip_blanks(text, i);
        }
        // Only a separator or the end may follow a run, so "3 4" fails here.
        if (i < text.size() && text[i] != ',' && text[i] != ';') return false;
        group.push_back(run);
    }
    if (!group.empty()) groups.push_back(std::move(group));
    return true;
}

std::vector<int> pages_of_group(const page_group& group, int page_count) {
    std::vector<int> pages;
    for (const page_run& run : group) {
        // Pages past the end are skipped; a run such as 5-3 selects nothing.
        int last = run.last < page_count ? run.last : page_count;
        for (int p = run.first < 1 ? 1 : run.first; p <= last; ++p) pages.push_back(p);
    }
    return pages;
}

std::vector<page_run> runs_past_end(const std::vector<page_group>& groups, int page_count) {
    std::vector<page_run> past;
    for (const page_group& group : groups)
        for (const page_run& run : group)
            if (run.last > page_count && run.last >= run.first) past.push_back({run.first > page_count ? run.first : page_count + 1, run.last});
    return past;
}

std::string pages_text(const std::vector<page_run>& runs) {
    std::string text;
    long long pages = 0;
    for (const page_run& run : runs) {
        text += text.empty() ? "" : ", ";
        text += std::to_string(run.first);
        if (run.last > run.first) {
            text += '-';
            text += std::to_string(run.last);
        }
        // Summed as long long, since a single run 1-2147483647 is already a whole int of pages.
        pages += static_cast<long long>(run.last) - run.first + 1;
    }
    // Singular only when the total is exactly one, as for 7-7.
    return (pages == 1 ? "page " : "pages ") + text;
}
