// Split and merge: settings, the split and merge passes, their log.
#include "split_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "copied_catalog.h"
#include "existing_file.h"
#include "info.h"
#include "objects.h"
#include "page_copier.h"
#include "pdf_document.h"
#include "win_time.h"

namespace {

// True only for a document that passes document_ok and whose write mode the caller allows: source
// admits WRITE_MODE_SOURCE, merge admits WRITE_MODE_MERGE.
bool in_modes(pdf_document* doc, bool source, bool merge) {
    if (!document_ok(doc)) return false;
    return (source && doc->write_mode == WRITE_MODE_SOURCE) || (merge && doc->write_mode == WRITE_MODE_MERGE);
}

// Only digits, ",", "-", ";" and blanks make a range text.
bool plain_range_text(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!std::strchr("0123456789,-; \t", *p)) return false;
    // Once every character passes, the text must also parse. "1,x" fails at the letter, and the
    // parsed groups are thrown away.
    std::vector<page_group> groups;
    return parse_page_ranges(text, groups);
}

// An output file: written under a temporary name beside its target and put in place when whole
// (see open_output_file), so that no half-written file stands under the target's name and a
// target that is also a source is read whole before it is replaced.
struct output_file {
    // Null until create_output opens it; finish_output and abandon_output delete it and set it
    // back to null.
    pdf_document* doc = nullptr;
    std::string target;
};

// Opens the output; false, with `why` (when given) saying why, when it cannot be.
bool create_output(const std::string& target, int level, output_file& out, std::string* why = nullptr) {
    // Reset first, so a failed open leaves doc null whatever out held before.
    out = output_file{};
    out.target = target;
    out.doc = open_document_file_at_level(target.c_str(), level, why);
    return out.doc != nullptr;
}

// The output document's own word on what went wrong: its file's failure, else its last report
// that is no mere warning.
std::string output_trouble(const pdf_document* doc) {
    // The file's failure comes first. Reports are scanned newest first, so the last error wins
    // over earlier ones; the result is empty when there is neither.
    if (!doc->output_failure.empty()) return doc->output_failure;
    for (auto report = doc->reports.rbegin(); report != doc->reports.rend(); ++report)
        if (report->code != ERROR_WARNING) return report->text;
    return {};
}

// Closes the output and gives it its name; false (nothing left behind), with `why` (when given)
// saying why, when it failed.
bool finish_output(output_file& out, std::string* why = nullptr) {
    const bool ok = close_document(out.doc) == 1;
    // The trouble is read before delete_document frees the record it comes from.
    if (!ok && why) *why = output_trouble(out.doc);
    delete_document(out.doc);
    out.doc = nullptr;
    return ok;
}

void abandon_output(output_file& out) {
    // Does nothing when doc is null, so it can follow a failed create or an output already
    // finished.
    if (out.doc) {
        // The scope is set to SCOPE_ERROR before the close, and the close's result is ignored
        // because the output is given up either way.
        set_scope(out.doc, SCOPE_ERROR);
        close_document(out.doc);
        delete_document(out.doc);
        out.doc = nullptr;
    }
}

std::string log_time() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[40];
    // Month, day, four-digit year, then the time of day, each zero-padded; 40 bytes hold the 19
    // characters of this form with room to spare.
    std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

const char* result_detail(int result) {
    // Codes of 1 and above are successes and get no detail, which write_convert_log writes as
    // "Result=OK". 0 and -1 to -3 get their own texts, and any other code, SPLIT_MERGE_ABNORMITY
    // among them, gets "Abnormity.".
    if (result >= 1) return nullptr;
    switch (result) {
        case 0: return "Parameter error.";
        case -1: return "Open the PDF file failed.";
        case -2: return "Encrypted PDF file.";
        case -3: return "Version too low (must above PDF-1.1).";
        default: return "Abnormity.";
    }
}

// Whether the text of a value names an object (of the file it was read from).
bool names_an_object(const std::string& text) {
    pdf_value value;
    size_t pos = 0;
    // A text that does not parse counts as naming an object, so a value that cannot be checked is
    // left out rather than copied.
    if (!parse_pdf_value(text, pos, value)) return true;
    // An explicit stack walks arrays and dictionaries to any depth without recursion: "[1 [2 0
    // R]]" finds the inner reference, "(text)" finds none.
    std::vector<const pdf_value*> work{&value};
    while (!work.empty()) {
        const pdf_value* v = work.back();
        work.pop_back();
        if (v->is(pdf_kind::reference)) return true;
        for (const pdf_value& item : v->items) work.push_back(&item);
        for (const auto& entry : v->entries) work.push_back(&entry.second);
    }
    return false;
}

// The information a split output takes over from its source: what an update of the source
// keeps, less values that name objects of the source.
void copy_information(pdf_document* source, pdf_document* output) {
    // Every slot with its set flag, the creation date and the producer are copied as they stand;
    // only custom entries are filtered.
    for (int slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        output->info.slots[slot] = source->info.slots[slot];
        output->info.slot_set[slot] = source->info.slot_set[slot];
    }
    output->info.creation_date = source->info.creation_date;
    output->info.producer = source->info.producer;
    // Custom entries not marked as_written are always copied; those written as raw values are
    // dropped when names_an_object finds a reference in them.
    for (const info_custom_entry& entry : source->info.custom)
        if (!entry.as_written || !names_an_object(entry.value)) output->info.custom.push_back(entry);
}

// Says in `problems` which objects `copier` could not read into `output` (none: the merge output).
void note_lost(const page_copier& copier, const existing_source& from, const std::string& output,
               std::vector<std::string>& problems) {
    for (const page_copier::lost_object& lost : copier.lost()) {
        // A positive page says which page lost the object; otherwise the object is charged to the
        // document as a whole.
        std::string where = lost.page > 0 ? "page " + std::to_string(lost.page) : "the document";
        problems.push_back((output.empty() ? "" : output + ": ") + "object " + std::to_string(lost.number) + " of " +
                           from.path + " (" + where + ") cannot be read (" + lost.reason + ") and is left out");
    }
}

// "pages 4-9 of three.pdf do not exist (it has 3 pages)", or "" when every page `groups` name exists.
std::string missing_pages(const std::vector<page_group>& groups, int page_count, const std::string& path) {
    std::vector<page_run> past = runs_past_end(groups, page_count);
    if (past.empty()) return "";
    std::string pages = pages_text(past);
    // "does" is used only for a single run of one page, and "it has" takes "page" only when
    // page_count is 1.
    bool one = past.size() == 1 && past[0].first == past[0].last;
    return pages + " of " + path + (one ? " does" : " do") + " not exist (it has " + std::to_string(page_count) +
           (page_count == 1 ? " page)" : " pages)");
}

// Whether the file at `path` is the file `device` and `inode` name.
bool same_file(const std::string& path, unsigned long long device, unsigned long long inode) {
    struct stat st {};
    // stat follows symbolic links, and hard links share device and inode, so any name of the same
    // file matches; a path that does not exist never matches.
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Writes `pages` of a split source into the file `target`. 1 written; 0 not, reported on the
// source and `why` (when given) saying why.
int split_pages(pdf_document* source, const std::vector<int>& pages, const std::string& target, std::string* why) {
    existing_source* from = existing_source_of(source);
    // An empty page list gives 0 before any file is made, and without a report.
    if (!from || pages.empty()) return 0;
    std::string trouble;
    output_file out;
    // Pieces are always opened at level 14, whatever the source's level.
    if (!create_output(target, 14, out, &trouble)) {
        report_error(source, ERROR_IO, "cannot create %s: %s", target.c_str(), trouble.c_str());
        if (why) *why = trouble;
        return 0;
    }
    // The information is set before the pages are copied, and the catalog entries the copier
    // gathers are set before finish_output, so the close has both on the document it writes.
    copy_information(source, out.doc);
    page_copier copier(out.doc, *from);
    copied_catalog catalog;
    if (!copier.copy_pages(pages, &catalog)) {
        trouble = output_trouble(out.doc);
        report_error(source, ERROR_VALUE, "pages of %s cannot be copied into %s: %s", from->path.c_str(), target.c_str(),
                     trouble.c_str());
        if (why) *why = trouble;
        // A failed copy gives up the output, so no file is left for this piece.
        abandon_output(out);
        return 0;
    }
    out.doc->catalog_entries = catalog.entries();
    if (!finish_output(out, &trouble)) {
        report_error(source, ERROR_IO, "cannot write %s: %s", target.c_str(), trouble.c_str());
        if (why) *why = trouble;
        return 0;
    }
    // Lost objects are noted only for a piece written whole, and only when a caller watches.
    if (split_outcome* outcome = source->split_merge.outcome) note_lost(copier, *from, target, outcome->problems);
    return 1;
}

int run_split(pdf_document* doc) {
    split_merge_settings& s = doc->split_merge;
    existing_source* source = existing_source_of(doc);
    // Only split_enabled 1 splits. Values 2 and 3, kept by set_split_settings, give
    // SPLIT_MERGE_PARAMETER_ERROR and write nothing, as does a document without an existing
    // source.
    if (s.split_enabled != 1 || !source) return SPLIT_MERGE_PARAMETER_ERROR;
    int pages = static_cast<int>(source->pages.size());
    std::vector<page_group> groups;
    // The range text was checked when it was set, so the parse result is not looked at here; kind
    // 1 leaves groups empty.
    if (s.split_kind != 1) parse_page_ranges(s.split_ranges, groups);
    // A piece is numbered by its page (kind 1) or its group (kind 2). With "1-3;5;9-12" on six
    // pages, pieces 1 and 2 are written, and group 3, selecting no page, is skipped in both loops,
    // leaving its number unused.
    int pieces = s.split_kind == 1 ? pages : static_cast<int>(groups.size());
    int written = 0;
    bool failed = false;
    // Reset so that a record reused across runs starts empty.
    if (s.outcome) *s.outcome = split_outcome{};
    // A piece that would replace the file being split (by whatever name) is refused before
    // anything is written.
    for (int n = 1; n <= pieces; ++n) {
        if (s.split_kind != 1 && pages_of_group(groups[static_cast<size_t>(n - 1)], pages).empty()) continue;
        std::string name = split_output_name(s.split_prefix, n, pages);
        // The name comes from the same builder as in the writing loop, so the check sees exactly
        // the names that would be written.
        if (!same_file(name, source->file.device, source->file.inode)) continue;
        report_error(doc, ERROR_IO, "%s is the file being split", name.c_str());
        if (s.outcome) {
            s.outcome->failed = name;
            s.outcome->reason = "it is the file being split";
        }
        // The log names the outputs as the prefix followed by "***.pdf", not piece by piece.
        if (!s.log_path.empty())
            write_convert_log(1, SPLIT_MERGE_ABNORMITY, doc->path.c_str(), (s.split_prefix + "***.pdf").c_str(),
                              s.log_path.c_str());
        return SPLIT_MERGE_ABNORMITY;
    }
    // Missing pages are told only to a watching caller; they do not make the split fail.
    if (std::string missing = missing_pages(groups, pages, doc->path); !missing.empty() && s.outcome)
        s.outcome->problems.push_back(missing);
    // Piece by piece in order, up to the first that cannot be written.
    for (int n = 1; n <= pieces && !failed; ++n) {
        if (s.split_kind != 1 && pages_of_group(groups[static_cast<size_t>(n - 1)], pages).empty()) continue;
        std::string why;
        // Each piece goes through the per-piece entry, which rechecks its page or group and writes
        // the file. A failure ends the loop through its condition, and the pieces before it stay
        // written.
        failed = !(s.split_kind == 1 ? split_each_page(doc, n, &why) : split_by_ranges(doc, groups, n, &why));
        if (!failed) ++written;
        if (s.outcome) {
            std::string name = split_output_name(s.split_prefix, n, pages);
            if (failed) {
                s.outcome->failed = std::move(name);
                s.outcome->reason = std::move(why);
            } else
                s.outcome->written.push_back(std::move(name));
        }
    }
    // Five pieces written give 5; "5-3" selects nothing and gives 0, which the log reports as a
    // parameter error.
    int result = failed ? SPLIT_MERGE_ABNORMITY : (written > 0 ? written : SPLIT_MERGE_PARAMETER_ERROR);
    if (!s.log_path.empty()) {
        std::string output = s.split_prefix + "***.pdf";
        write_convert_log(1, result, doc->path.c_str(), output.c_str(), s.log_path.c_str());
    }
    return result;
}

int run_merge(pdf_document* doc) {
    split_merge_settings& s = doc->split_merge;
    // With no inputs nothing is tried and 0 is returned; the close then gives up the output.
    if (s.merge_inputs.empty()) return 0;
    if (encryption_on(doc)) {
        // Copied objects would stand unencrypted in an encrypted file.
        report_error(doc, ERROR_RUNTIME, "a merge output cannot be encrypted");
        return 0;
    }
    // An output that is one of its inputs (by whatever name) is refused before anything is read.
    struct stat target {};
    // A target that does not exist yet cannot be an input, so the check is skipped. Otherwise the
    // inputs are compared by device and inode, which catches links and other spellings.
    if (::stat(s.merge_target.c_str(), &target) == 0) {
        for (const merge_input& input : s.merge_inputs) {
            if (!same_file(input.path, target.st_dev, target.st_ino)) continue;
            report_error(doc, ERROR_IO, "%s is one of the inputs", s.merge_target.c_str());
            if (s.outcome) {
                s.outcome->failed = s.merge_target;
                s.outcome->reason = "it is one of the inputs (" + input.path + ")";
            }
            return 0;
        }
    }
    // The log gets this header once, then one line per input from write_convert_log, and a closing
    // line after the loop.
    if (!s.log_path.empty()) append_log_text("[Merge Convert]\nTime=" + log_time() + "\n", s.log_path);
    std::vector<std::string> problems;
    copied_catalog catalog;
    int count = static_cast<int>(s.merge_inputs.size());
    int copied = 0;
    for (int i = 1; i <= count; ++i) {
        const merge_input& input = s.merge_inputs[static_cast<size_t>(i - 1)];
        // The progress procedure runs before the input is opened, so whatever it does to the file
        // is seen by the read that follows.
        if (s.progress) s.progress(s.progress_context, count, i, input.path.c_str(), s.merge_target.c_str());
        // result starts as EXISTING_FAILED and goes to the open; when the open fails, both the
        // problem text and the log line are built from it.
        int result = EXISTING_FAILED;
        pdf_document* source = document_append_to_file(input.path.c_str(), nullptr, 0, &result);
        if (!source) problems.push_back(input.path + " was not merged: " + existing_failure_text(result));
        if (source) {
            existing_source* from = existing_source_of(source);
            std::vector<page_group> groups;
            parse_page_ranges(input.ranges, groups);
            std::vector<int> pages;
            int page_count = static_cast<int>(from->pages.size());
            // No groups means every page in order. Otherwise each group's pages are appended in
            // turn, as pages_of_group gives them, so a page named twice appears twice in the list.
            if (groups.empty()) {
                for (int p = 1; p <= page_count; ++p) pages.push_back(p);
            } else {
                for (const page_group& g : groups) {
                    std::vector<int> more = pages_of_group(g, page_count);
                    pages.insert(pages.end(), more.begin(), more.end());
                }
            }
            // Pages past the input's end are told, but the pages that exist are still merged.
            if (std::string missing = missing_pages(groups, page_count, input.path); !missing.empty())
                problems.push_back(missing);
            // The copier writes straight into the output document. The one catalog gathers entries
            // across all inputs and is set on the output once, after the loop.
            page_copier copier(doc, *from);
            if (copier.copy_pages(pages, &catalog)) {
                copied += static_cast<int>(pages.size());
                result = 1;
            } else {
                // SPLIT_MERGE_ABNORMITY gives the log detail "Abnormity.". copied is left as it
                // was, so earlier inputs still count.
                result = SPLIT_MERGE_ABNORMITY;
                problems.push_back(input.path + " was not merged: " + output_trouble(doc));
            }
            // Lost objects are noted whether or not the copy succeeded, with no output prefix
            // since a merge has one output.
            note_lost(copier, *from, "", problems);
            // Each input is closed and freed before the next one is opened.
            close_document(source);
            delete_document(source);
        }
        // One log line per input, success or not; write_convert_log returns at once when no log is
        // set.
        write_convert_log(2, result, input.path.c_str(), nullptr, s.log_path.c_str());
    }
    if (!s.log_path.empty()) append_log_text("Output File=" + s.merge_target + "\nFinish.\n\n", s.log_path);
    doc->catalog_entries = catalog.entries();
    // The problems replace whatever the record held; nothing is recorded when no caller watches.
    if (s.outcome) s.outcome->problems = std::move(problems);
    // 1 once any page was copied, even if other inputs failed.
    return copied > 0 ? 1 : 0;
}

}  // namespace

pdf_document* open_document_for_split(const char* path, int* result) {
    pdf_document* doc = document_append_to_file(path, nullptr, 0, result);
    // a = 2 sets split_enabled to 2, so a source closed without further settings writes nothing
    // and gives 0.
    if (doc) set_split_settings(doc, 2, 0, nullptr, nullptr);  // the prefix from the path
    return doc;
}

pdf_document* open_document_for_merge(const char* path, int version_kind) {
    if (!path || !*path) return nullptr;
    // The kind picks the compatibility level: 1 gives 13, 3 gives 15, anything else 14.
    int level = version_kind == 1 ? 13 : (version_kind == 3 ? 15 : 14);
    output_file out;
    if (!create_output(path, level, out)) return nullptr;
    // The mode is set only after the open succeeds. The target is kept for run_merge's check
    // against the inputs and as the name the outcome reports.
    out.doc->write_mode = WRITE_MODE_MERGE;
    out.doc->split_merge.merge_target = path;
    return out.doc;
}

int set_split_settings(pdf_document* doc, int a, int b, const char* ranges, const char* prefix) {
    if (!in_modes(doc, true, false)) return 0;
    split_merge_settings& s = doc->split_merge;
    // a = 1 with b = 2 needs a nonempty plain range text. a = 1 with b = 1, or a of 2 or 3 with
    // any b, is taken as it is; anything else changes nothing and gives 0.
    if (a == 1 && b == 2) {
        if (!ranges || !*ranges || !plain_range_text(ranges)) return 0;
        s.split_ranges = ranges;
    } else if (!(a == 1 && b == 1) && a != 2 && a != 3) {
        return 0;
    }
    s.split_enabled = a;
    s.split_kind = b;
    if (prefix && *prefix) {
        s.split_prefix = prefix;
    } else {
        const std::string& path = doc->path;
        // Without a prefix, the last four characters are dropped when the fourth from the end is a
        // dot: "book.pdf" gives "book", while "notes" stays whole.
        s.split_prefix = path.size() >= 4 && path[path.size() - 4] == '.' ? path.substr(0, path.size() - 4) : path;
    }
    return 1;
}

int set_split_merge_progress(pdf_document* doc, split_progress_proc procedure, void* context) {
    if (!in_modes(doc, true, true) || !procedure) return 0;
    doc->split_merge.progress = procedure;
    doc->split_merge.progress_context = context;
    return 1;
}

int set_split_merge_log(pdf_document* doc, const char* path) {
    if (!in_modes(doc, true, true) || !path || !*path) return 0;
    doc->split_merge.log_path = path;
    return 1;
}

int set_merge_list(pdf_document* doc, int a, int b, const char* path, const char* ranges) {
    if (!in_modes(doc, false, true)) return 0;
    if (a == 1) return remove_merge_input(doc, b);
    return add_merge_input(doc, path, ranges);
}

int watch_split(pdf_document* doc, split_outcome* outcome) {
    if (!in_modes(doc, true, false)) return 0;
    doc->split_merge.outcome = outcome;
    return 1;
}

int watch_merge(pdf_document* doc, split_outcome* outcome) {
    if (!in_modes(doc, false, true)) return 0;
    doc->split_merge.outcome = outcome;
    return 1;
}

int set_split_merge_texts(pdf_document* doc, const char* text_1, const char* text_2) {
    if (!in_modes(doc, true, true)) return 0;
    // A null text is kept as empty, and longer ones are cut to their first 32 bytes.
    doc->split_merge.stored_text_1 = std::string(text_1 ? text_1 : "").substr(0, 32);
    doc->split_merge.stored_text_2 = std::string(text_2 ? text_2 : "").substr(0, 32);
    return 1;
}

int add_merge_input(pdf_document* doc, const char* path, const char* ranges) {
    if (!in_modes(doc, false, true) || !path || !*path) return 0;
    std::string range_text;
    // "all pages" in any case, an empty text and none all store an empty range text, which
    // run_merge reads as every page.
    if (ranges && *ranges && strcasecmp(ranges, "all pages") != 0) {
        // A text that names no page (";;", a blank) selects nothing: refused, not all pages.
        std::vector<page_group> groups;
        if (!plain_range_text(ranges) || !parse_page_ranges(ranges, groups) || groups.empty()) return 0;
        range_text = ranges;
    }
    doc->split_merge.merge_inputs.push_back({path, range_text});
    // The new count is the new input's number, from 1, as remove_merge_input takes it.
    return static_cast<int>(doc->split_merge.merge_inputs.size());
}

int remove_merge_input(pdf_document* doc, int n) {
    if (!in_modes(doc, false, true)) return 0;
    auto& inputs = doc->split_merge.merge_inputs;
    // n counts from 1; 0, negatives and numbers past the end change nothing.
    if (n < 1 || n > static_cast<int>(inputs.size())) return 0;
    inputs.erase(inputs.begin() + (n - 1));
    return 1;
}

std::string split_output_name(const std::string& prefix, int number, int page_count) {
    int width = 1;
    // The width grows by one digit each time the page count reaches the next power of ten, up to
    // 6: 9 pages give "out1", 12 give "out01", 100 give "p001". Every number of one split is
    // padded to the same width.
    for (long limit = 9; page_count > limit && width < 6; limit = limit * 10 + 9) ++width;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", width, number);
    return prefix + digits + ".pdf";
}

int split_each_page(pdf_document* source, int page, std::string* why) {
    existing_source* from = existing_source_of(source);
    // The page is checked against the source's page count, which also sets the width of the name.
    if (!from || page < 1 || page > static_cast<int>(from->pages.size())) return 0;
    int count = static_cast<int>(from->pages.size());
    return split_pages(source, {page}, split_output_name(source->split_merge.split_prefix, page, count), why);
}

int split_by_ranges(pdf_document* source, const std::vector<page_group>& groups, int group, std::string* why) {
    existing_source* from = existing_source_of(source);
    if (!from || group < 1 || group > static_cast<int>(groups.size())) return 0;
    int count = static_cast<int>(from->pages.size());
    // A group that selects no page gives an empty list, which split_pages refuses with 0.
    std::vector<int> pages = pages_of_group(groups[static_cast<size_t>(group - 1)], count);
    return split_pages(source, pages, split_output_name(source->split_merge.split_prefix, group, count), why);
}

int close_split_merge_document(pdf_document* doc) {
    if (!document_ok(doc)) return 0;
    int result = 0;
    // A split source runs its split, is closed here and is deleted below.
    if (doc->write_mode == WRITE_MODE_SOURCE) {
        result = run_split(doc);
        close_document(doc);
    } else if (doc->write_mode == WRITE_MODE_MERGE) {
        int merged = run_merge(doc);
        // The target and outcome are taken first, because finishing or abandoning the output
        // deletes the document.
        std::string target = doc->split_merge.merge_target;
        split_outcome* outcome = doc->split_merge.outcome;
        output_file out{doc, target};
        doc->write_mode = WRITE_MODE_NEW;  // written as a new file from here on
        // The output is written only when some page was copied and the document holds pages;
        // otherwise it is given up, and no file stands under the target's name.
        if (merged && doc->objects.page_count > 0) {
            std::string why;
            result = finish_output(out, &why) ? 1 : 0;
            if (!result && outcome) {
                outcome->failed = target;
                outcome->reason = why;
            }
            // finish_output has already deleted the document, so this branch returns before the
            // delete_document below.
            return result;
        }
        // A reason already set by run_merge, such as an output that is one of its inputs, is kept;
        // otherwise the target alone says that nothing was merged.
        if (outcome && outcome->failed.empty()) outcome->failed = target;  // nothing merged
        abandon_output(out);
        return 0;
    } else {
        close_document(doc);
    }
    delete_document(doc);
    return result;
}

void append_log_text(const std::string& text, const std::string& log_path) {
    // With no log set nothing is written, and a failure to append is dropped, so the log never
    // changes a split or merge result.
    if (log_path.empty()) return;
    // Appended as any output is written: never through another user's link in a shared folder,
    // never into anything but a regular file.
    std::string failure;
    quillon::append_to_file(log_path, text, failure);
}

void write_convert_log(int kind, int result, const char* input, const char* output, const char* log_path) {
    // The log is off when the path is null or empty.
    if (!log_path || !*log_path) return;
    const char* detail = result_detail(result);
    std::string text;
    // Kind 1 writes a whole block with input, output and result. Any other kind writes one "Input
    // File=" line, with " ...Error:" and the detail when the result is not a success.
    if (kind == 1) {
        text = "[Split Convert]\nTime=" + log_time() + "\nInput File=" + (input ? input : "") +
               "\nOutput File=" + (output ? output : "") + "\n";
        text += detail ? std::string("Result=Error\nDetail=") + detail + "\n\n" : "Result=OK\n\n";
    } else {
        text = std::string("Input File=") + (input ? input : "") +
               (detail ? std::string(" ...Error:") + detail + "\n" : "\n");
    }
    append_log_text(text, log_path);
}
