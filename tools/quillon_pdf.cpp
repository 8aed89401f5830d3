// quillon-pdf: appends pages to an existing PDF file as an incremental update, splits a PDF file
// into several, or merges pages of several PDF files into one, through document handles and
// option codes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/document_commands.h"
#include "commands/existing_file.h"
#include "commands/page_ranges.h"
#include "commands/split_merge.h"
#include "fonts/font_table.h"
#include "pdf_document.h"
#include "platform/codepage.h"
#include "text_state.h"

namespace {

const char* const USAGE =
    "usage:\n"
    "  quillon-pdf append FILE [--pages N] [--text TEXT] [--size WIDTHxHEIGHT]\n"
    "      adds N pages (default 1) to FILE as an incremental update: blank pages, or pages that\n"
    "      show TEXT; the page size is in whole points (default 612x792). FILE's bytes stay as they are.\n"
    "  quillon-pdf split FILE [--ranges RANGES] [--prefix PREFIX] [--log LOG]\n"
    "      writes every page of FILE into its own file, or with RANGES (such as \"1-3;5\") one\n"
    "      file per group; files are named PREFIX (default FILE less \".pdf\") + number + \".pdf\",\n"
    "      the number being the page's (or the group's) with as many digits as FILE's page count\n"
    "      has: book1.pdf to book9.pdf for 9 pages, book01.pdf to book12.pdf for 12.\n"
    "  quillon-pdf merge OUTPUT INPUT [--ranges RANGES] [INPUT [--ranges RANGES]]... [--log LOG]\n"
    "      writes the pages of the inputs (all, or those of RANGES) into OUTPUT, in order.\n"
    "  quillon-pdf --help\n"
    "Exit status: 0 done, 1 failed (nothing written, or a split stopped; said on stderr),\n"
    "2 wrong arguments, 3 written but incomplete (what is missing is said on stderr).\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "quillon-pdf: %s\n%s", message.c_str(), USAGE);
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "quillon-pdf: %s\n", message.c_str());
    return 1;
}

// "1 page", "2 pages".
std::string count_of(long long n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Says on stderr what the files written lack; gives the exit status: 0 when nothing, 3 when
// something is missing.
int incomplete(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) std::fprintf(stderr, "quillon-pdf: %s\n", problem.c_str());
    return problems.empty() ? 0 : 3;
}

// What is wrong with a range text given (one that is given names pages); "" when nothing is.
std::string range_trouble(const std::string& ranges) {
    std::vector<page_group> groups;
    for (char c : ranges)
        if (!std::strchr("0123456789,-; \t", c)) groups.push_back({});  // a character no range text has
    if (!groups.empty() || !parse_page_ranges(ranges, groups))
        return "the ranges \"" + ranges + "\" are not pages such as 1,3-5;8";
    return groups.empty() ? "the ranges \"" + ranges + "\" name no page" : "";
}

// Why `ranges` cannot be taken from `file` of `page_count` pages: pages past its end; "" when
// they can.
std::string pages_missing(const std::string& ranges, int page_count, const std::string& file) {
    std::vector<page_group> groups;
    if (!parse_page_ranges(ranges, groups)) return "";
    std::vector<page_run> past = runs_past_end(groups, page_count);
    if (past.empty()) return "";
    bool one = past.size() == 1 && past[0].first == past[0].last;
    return pages_text(past) + (one ? " does" : " do") + " not exist (" + file + " has " + count_of(page_count, "page") + ")";
}

// Why a file could not be opened, once: what the code says, or for a file that cannot be read
// what the reader found wrong.
std::string open_failure(int code) { return existing_failure_text(code); }

// The terminal's UTF-8 as the 8-bit text Helvetica shows (its encoding is WinAnsi, code page
// 1252); a character it lacks becomes "?". `lossy` tells whether any did.
std::string winansi_from_utf8(const std::string& text, bool& lossy) {
    const std::u16string wide = quillon::utf16_from_utf8(text);
    const LPCWSTR units = wide.data();
    const int count = static_cast<int>(wide.size());
    BOOL used_default = FALSE;
    std::string out(static_cast<size_t>(WideCharToMultiByte(1252, 0, units, count, nullptr, 0, "?", nullptr)), '\0');
    out.resize(static_cast<size_t>(
        WideCharToMultiByte(1252, 0, units, count, out.data(), static_cast<int>(out.size()), "?", &used_default)));
    lossy = used_default != FALSE;
    return out;
}

// Reads the value of option `name` at args[i]; false (with a message) when it is missing.
bool option_value(const std::vector<std::string>& args, size_t& i, std::string& value) {
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
}

int run_append(const std::vector<std::string>& args) {
    std::string file, text, size = "612x792";
    long pages = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--pages") {
            if (!option_value(args, i, value)) return usage_error("--pages needs a number");
            char* end = nullptr;
            pages = std::strtol(value.c_str(), &end, 10);
            if (*end || pages < 1 || pages > 100000) return usage_error("--pages takes a number from 1 to 100000");
        } else if (args[i] == "--text") {
            if (!option_value(args, i, text)) return usage_error("--text needs a text");
        } else if (args[i] == "--size") {
            if (!option_value(args, i, size)) return usage_error("--size needs WIDTHxHEIGHT");
        } else if (file.empty() && args[i].rfind("--", 0) != 0) {
            file = args[i];
        } else {
            return usage_error("unexpected argument " + args[i]);
        }
    }
    if (file.empty()) return usage_error("append needs a FILE");
    bool lossy = false;
    text = winansi_from_utf8(text, lossy);
    if (lossy) std::fprintf(stderr, "quillon-pdf: --text holds characters Helvetica cannot show; they are drawn as \"?\"\n");
    // Pages are opened by code, in whole points.
    char* x = nullptr;
    char* end = nullptr;
    const long width = std::strtol(size.c_str(), &x, 10);
    const long height = *x == 'x' ? std::strtol(x + 1, &end, 10) : 0;
    if (!end || end == x + 1 || *end || width < 10 || width > 14399 || height < 10 || height > 14399)
        return usage_error("--size takes WIDTHxHEIGHT in whole points, each from 10 to 14399");

    int code = 0;
    const document_handle handle = open_document_for_append(file.c_str(), &code);
    if (!handle)
        return failure("cannot append to " + file + ": " + open_failure(code));
    pdf_document* doc = document_from_handle(handle);
    const int font = text.empty() ? -1 : find_font(doc, "Helvetica", "winansi", 0);
    const int before = get_document_option(handle, QUERY_PAGE_COUNT, 0, 0, nullptr, nullptr);
    long added = 0;
    for (; added < pages; ++added) {
        if (!set_document_option(handle, OPTION_PAGE, width, height, nullptr, "NoTextPos")) break;
        if (font >= 0) {
            set_font(doc, font, 12);
            set_text_position(doc, 72, height - 72);
            show_text(doc, text.c_str());
        }
    }
    const int total = get_document_option(handle, QUERY_PAGE_COUNT, 0, 0, nullptr, nullptr);
    // Pages short: nothing is written (the update is taken back at the close).
    if (added != pages) set_scope(doc, SCOPE_ERROR);
    if (close_document_handle(handle) != 1 || added != pages) {
        const std::string& why = last_output_failure();
        return failure("cannot write the update to " + file + (why.empty() ? "" : ": " + why) + "; the file is left as it was");
    }
    std::printf("%s: %s added, %s in all\n", file.c_str(), count_of(total - before, "page").c_str(),
                count_of(total, "page").c_str());
    return 0;
}

int run_split(const std::vector<std::string>& args) {
    std::string file, ranges, prefix, log;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--ranges") {
            if (!option_value(args, i, ranges)) return usage_error("--ranges needs a range text");
        } else if (args[i] == "--prefix") {
            if (!option_value(args, i, prefix)) return usage_error("--prefix needs a text");
        } else if (args[i] == "--log") {
            if (!option_value(args, i, log)) return usage_error("--log needs a file");
        } else if (file.empty() && args[i].rfind("--", 0) != 0) {
            file = args[i];
        } else {
            return usage_error("unexpected argument " + args[i]);
        }
    }
    if (file.empty()) return usage_error("split needs a FILE");
    int code = 0;
    const document_handle handle = open_split_source(file.c_str(), &code);
    if (!handle) return failure("cannot split " + file + ": " + open_failure(code));
    if (std::string trouble = range_trouble(ranges); !ranges.empty() && !trouble.empty()) {
        close_document_handle(handle);
        return usage_error(trouble);
    }
    // Pages that do not exist are said before anything is written.
    const int page_count = get_document_option(handle, QUERY_PAGE_COUNT, 0, 0, nullptr, nullptr);
    if (std::string missing = pages_missing(ranges, page_count, file); !missing.empty()) {
        close_document_handle(handle);
        return failure("cannot split " + file + ": " + missing + "; no file written");
    }
    const int set = ranges.empty() ? set_document_option(handle, OPTION_SPLIT, 1, 1, nullptr, prefix.c_str())
                                   : set_document_option(handle, OPTION_SPLIT, 1, 2, ranges.c_str(), prefix.c_str());
    if (!log.empty()) set_document_option(handle, OPTION_LOG, 0, 0, log.c_str(), nullptr);
    if (!set) {
        close_document_handle(handle);
        return failure("cannot split " + file + ": its split cannot be set up");
    }
    split_outcome outcome;
    watch_split(document_from_handle(handle), &outcome);
    const int result = close_document_handle(handle);
    if (result == 0) return failure("cannot split " + file + ": no page selected");
    if (result < 0) {
        // The split stops at the piece that failed; those before it stay, named here (a long
        // run by its first and last).
        const std::vector<std::string>& pieces = outcome.written;
        std::string written;
        if (pieces.size() > 3)
            written = count_of(static_cast<long long>(pieces.size()), "file") + ", " + pieces.front() + " to " + pieces.back();
        else
            for (const std::string& piece : pieces) written += (written.empty() ? "" : ", ") + piece;
        return failure("cannot split " + file + ": " + (outcome.failed.empty() ? "a file" : outcome.failed) +
                       " could not be written" + (outcome.reason.empty() ? "" : " (" + outcome.reason + ")") + "; " +
                       (written.empty() ? "no file written" : "written before it: " + written));
    }
    std::printf("%s: %s written\n", file.c_str(), count_of(result, "file").c_str());
    std::fflush(stdout);
    return incomplete(outcome.problems);
}

void report_progress(void*, int count, int number, const char* input, const char*) {
    std::printf("merging %d of %d: %s\n", number, count, input);
    std::fflush(stdout);  // progress is seen as it goes, also through a pipe
}

int run_merge(const std::vector<std::string>& args) {
    std::string output, log;
    std::vector<std::pair<std::string, std::string>> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--ranges") {
            if (inputs.empty()) return usage_error("--ranges follows the input it applies to");
            if (!option_value(args, i, inputs.back().second)) return usage_error("--ranges needs a range text");
        } else if (args[i] == "--log") {
            if (!option_value(args, i, log)) return usage_error("--log needs a file");
        } else if (args[i].rfind("--", 0) == 0) {
            return usage_error("unexpected argument " + args[i]);
        } else if (output.empty()) {
            output = args[i];
        } else {
            inputs.emplace_back(args[i], "");
        }
    }
    if (output.empty() || inputs.empty()) return usage_error("merge needs an OUTPUT and at least one INPUT");
    // Every input must be readable and hold the pages named: a merge that silently left some
    // out would look done.
    for (const auto& input : inputs) {
        if (std::string trouble = range_trouble(input.second); !input.second.empty() && !trouble.empty())
            return usage_error(trouble + " (" + input.first + ")");
        int code = 0;
        const document_handle source = open_split_source(input.first.c_str(), &code);
        if (!source)
            return failure("cannot merge " + input.first + ": " + open_failure(code) + "; no file written");
        const int page_count = get_document_option(source, QUERY_PAGE_COUNT, 0, 0, nullptr, nullptr);
        close_document_handle(source);
        if (std::string missing = pages_missing(input.second, page_count, input.first); !missing.empty())
            return failure("cannot merge " + input.first + ": " + missing + "; no file written");
    }
    const document_handle handle = open_merge_output(output.c_str(), 2);
    if (!handle) {
        const std::string& why = last_output_failure();
        return failure("cannot create " + output + (why.empty() ? "" : ": " + why));
    }
    if (!log.empty()) set_document_option(handle, OPTION_LOG, 0, 0, log.c_str(), nullptr);
    set_document_option(handle, OPTION_PROGRESS, reinterpret_cast<intptr_t>(report_progress), 0, nullptr, nullptr);
    for (const auto& input : inputs) {
        if (set_document_option(handle, OPTION_MERGE_LIST, 0, 0, input.first.c_str(), input.second.c_str()) == 0) {
            // The inputs listed so far are taken off again: the close then writes no file.
            while (set_document_option(handle, OPTION_MERGE_LIST, 1, 1, nullptr, nullptr) == 1) {
            }
            close_document_handle(handle);
            return usage_error(range_trouble(input.second) + " (" + input.first + ")");
        }
    }
    split_outcome outcome;
    watch_merge(document_from_handle(handle), &outcome);
    const bool written = close_document_handle(handle) == 1;
    // Inputs lost on the way (gone, or unreadable since they were looked at) are said, each
    // with its reason.
    int status = incomplete(outcome.problems);
    if (!written) {
        // Pages merged that could not be written are said as such, with the system's reason.
        const std::string& why = last_output_failure();
        if (!why.empty()) return failure("cannot write " + output + ": " + why + "; no file written");
        if (!outcome.reason.empty()) return failure("cannot merge into " + output + ": " + outcome.reason + "; no file written");
        return failure("nothing merged into " + output + "; no file written");
    }
    std::printf("%s written\n", output.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Stopped by a signal, a command leaves the files it was writing as they were.
    quillon::remove_job_files_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("a command is needed");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "append") return run_append(args);
    if (command == "split") return run_split(args);
    if (command == "merge") return run_merge(args);
    return usage_error("unknown command " + command);
}
