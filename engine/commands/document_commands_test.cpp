// Documents by handle: the handle rules, the set and get codes with their effects and refusals,
// pages and bookmarks by code, security, the text measures, and whole files made, appended to,
// split and merged through handles.
#include "document_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "existing_file.h"
#include "images/image_testing.h"
#include "pdf_fixtures.h"
#include "split_merge.h"
#include "win_time.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// Every test starts from an empty table and leaves none open.
class DocumentCommands : public ::testing::Test {
protected:
    // Emptying the table before each test is what lets tests expect their first open to get handle
    // 1 (as BadHandles and SplitAndMerge assert).
    void SetUp() override { close_all_document_handles(); }
    // Also runs when an assertion stops a test midway, so documents left open there do not hold
    // slots or path locks into the next test.
    void TearDown() override { close_all_document_handles(); }

    // A fresh folder of this test's own.
    static std::string folder(const std::string& name) {
        // Directory listings later in the tests are compared whole, so anything a previous run
        // left in this folder is removed first. The returned path is joined straight onto file
        // names, as in dir + "a.pdf".
        const std::string dir = process_folder("commands/handles/" + name);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        return dir;
    }
    // A file of `pages` pages showing "Page N".
    static std::string source_pdf(const std::string& dir, const std::string& name, int pages) {
        // Returns the path written, so it can be used as the source path directly.
        return write_bytes_file(dir + name, build_pdf(text_page_bodies(pages)));
    }
    // Unused arguments default to 0 and null, so each call passes only what its code reads.
    static int set(document_handle h, int code, intptr_t a = 0, intptr_t b = 0, const char* s1 = nullptr,
                   const char* s2 = nullptr) {
        return set_document_option(h, code, a, b, s1, s2);
    }
    // As `set`, with `out1` and `out2` usually made by `out`.
    static int get(document_handle h, int code, intptr_t out1 = 0, intptr_t out2 = 0, const char* s1 = nullptr,
                   const char* s2 = nullptr) {
        return get_document_option(h, code, out1, out2, s1, s2);
    }
    // Any real stack address lies far above OUT_WORD_GUARD, so a get code writes through it; a
    // plain 0 passed instead means the word is not wanted.
    static intptr_t out(int& word) { return reinterpret_cast<intptr_t>(&word); }
};

// A failing command fails the test but still returns its output, so the checks that follow can
// print what was seen.
std::string run_out(const std::vector<std::string>& argv) {
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    return r.out;
}

// "W x H;" for each page, as pdfinfo reports them.
std::string page_sizes(const std::string& pdf, const std::string& password = "") {
    // Asking for pages 1 to 50 makes pdfinfo print one size line per page, not just the first.
    std::vector<std::string> argv = {"pdfinfo", "-f", "1", "-l", "50"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(pdf);
    const std::string info = run_out(argv);
    std::string sizes;
    // Keeps only the "W x H" part; for example "Page    1 size: 612 x 792 pts (letter)" gives "612
    // x 792".
    std::regex line("Page +\\d+ size: +([0-9.]+ x [0-9.]+) pts");
    // Each size ends with ";", so a comparison checks both the order and the number of pages.
    for (std::sregex_iterator i(info.begin(), info.end(), line), end; i != end; ++i) sizes += (*i)[1].str() + ";";
    return sizes;
}

// The bookmark titles, one a line (mutool).
std::string outline_titles(const std::string& pdf, const std::string& password = "") {
    // The password goes before the file name, where mutool reads its options.
    std::vector<std::string> argv = {"mutool", "show"};
    if (!password.empty()) argv.insert(argv.end(), {"-p", password});
    argv.insert(argv.end(), {pdf, "outline"});
    return run_out(argv);
}

// A picture made into an image file by a Debian tool ("{in}" the picture, "{out}" the file; without
// "{out}" the tool writes the file to its standard output).
std::string image_file(const std::string& path, int width, int height, std::vector<std::string> argv) {
    // The picture is written to a .pnm file beside the target, because the conversion tools read
    // that format.
    const std::string pnm = path + ".pnm";
    picture p = blank_picture(width, height, 3);
    // Values cycle through 40 + 15·(i % 11): i = 0 gives 40 and i = 10 gives 190, so the picture
    // is never a single flat colour.
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = uint8_t(40 + (i % 11) * 15);
    write_pnm(pnm, p);
    bool to_file = false;
    // `argv` is taken by value, so the caller's list keeps its placeholders.
    for (std::string& a : argv) {
        if (a == "{in}") a = pnm;
        if (a == "{out}") a = path, to_file = true;
    }
    // With no "{out}" placeholder, the tool's standard output is captured into `path`; otherwise
    // nothing is captured.
    tool(argv, to_file ? "" : path);
    return path;
}

// Handles -----------------------------------------------------------------------------------------

TEST_F(DocumentCommands, BadHandlesAreRefusedByEveryEntry) {
    // Handle 1 stays open the whole time, so the test can show that the bad handles reach no live
    // document.
    const std::string dir = folder("bad");
    const document_handle h = open_new_document((dir + "a.pdf").c_str(), 2);
    // The table starts empty, so the first open gets slot 1 and the second slot 2.
    ASSERT_EQ(h, 1);
    const document_handle closed = open_new_document((dir + "b.pdf").c_str(), 2);
    ASSERT_EQ(closed, 2);
    // A page is opened so the close below writes a file (a close with no pages gives 0).
    ASSERT_EQ(set(closed, OPTION_PAGE, 5, 5), 1);
    ASSERT_EQ(close_document_handle(closed), 1);
    // Snapshot of the finished file. It must come out identical after `closed` is used again as a
    // stale handle.
    const std::string written = read_file(dir + "b.pdf");
    // 0, negatives and INT_MIN are never handles. 1023 and 1024 are slots nobody opened here.
    // `closed` is a slot freed by its close.
    for (document_handle bad : {0, -1, 1024, 1023, closed, INT_MIN}) {
        // The sentinel -7 must survive, proving a refused get writes nothing through its out word.
        int word = -7;
        EXPECT_EQ(set_document_info(bad, "Title", nullptr, nullptr, nullptr, nullptr), 0) << bad;
        EXPECT_EQ(set(bad, OPTION_107, 1), 0) << bad;
        EXPECT_EQ(set(bad, OPTION_PAGE, 5, 5), 0) << bad;
        // The same code answers 1 on a live handle (see the check on `h` below), so 0 here can
        // only mean refusal.
        EXPECT_EQ(get(bad, QUERY_TIFF_PAGES, out(word)), 0) << bad;
        EXPECT_EQ(word, -7) << bad;
        EXPECT_EQ(close_document_handle(bad), 0) << bad;
    }
    // The second close did nothing to the file of the first, nor to the open document.
    EXPECT_EQ(read_file(dir + "b.pdf"), written);
    expect_valid_pdf(dir + "b.pdf", 1);
    // The open document still answers after all those refusals.
    EXPECT_EQ(get(h, QUERY_TIFF_PAGES), 1);
    // The handle is taken again by the next open.
    EXPECT_EQ(open_new_document((dir + "c.pdf").c_str(), 2), closed);
}

TEST_F(DocumentCommands, APathIsOpenOnceWhateverItsLetterCase) {
    const std::string dir = folder("paths");
    const std::string source = source_pdf(dir, "Book.pdf", 2);
    const std::string upper = dir + "OUT.pdf", lower = dir + "out.pdf", merged = dir + "Merged.pdf";
    // Version kind 1 gives a PDF 1.3 file.
    const document_handle h = open_new_document(upper.c_str(), 1);
    ASSERT_GT(h, 0);
    // Paths are compared without regard to letter case, so "out.pdf" is taken by "OUT.pdf".
    EXPECT_EQ(is_path_free(lower.c_str()), 0);
    EXPECT_EQ(open_new_document(lower.c_str(), 1), 0);
    // Every kind of open refuses a taken path, not just a new file.
    EXPECT_EQ(open_document_for_append(upper.c_str()), 0);
    EXPECT_EQ(open_merge_output(lower.c_str(), 2), 0);
    // A merge output is known by its target, not by the temporary file written beside it.
    const document_handle m = open_merge_output(merged.c_str(), 2);
    ASSERT_GT(m, 0);
    // The file actually written during the merge has a temporary name, different from the target,
    // and it exists already at open time.
    EXPECT_NE(document_from_handle(m)->output_replacement.path(), merged);
    EXPECT_TRUE(fs::exists(document_from_handle(m)->output_replacement.path()));
    // A case-changed spelling of the target counts as taken too.
    EXPECT_EQ(is_path_free((dir + "merged.PDF").c_str()), 0);
    EXPECT_EQ(open_new_document(merged.c_str(), 2), 0);
    // Opening a split source also takes its path, so "BOOK.pdf" cannot then be opened for append.
    const document_handle s = open_split_source(source.c_str());
    ASSERT_GT(s, 0);
    EXPECT_EQ(open_document_for_append((dir + "BOOK.pdf").c_str()), 0);
    // A null or empty path is never reported free, and opening one fails.
    EXPECT_EQ(is_path_free(nullptr), 0);
    EXPECT_EQ(is_path_free(""), 0);
    EXPECT_EQ(open_new_document("", 2), 0);
    EXPECT_EQ(open_new_document(nullptr, 2), 0);
    // Once closed, the path can be opened again.
    EXPECT_EQ(close_document_handle(h), 0);  // no pages: no file
    EXPECT_FALSE(fs::exists(upper));
    // Closing frees the path again, in any letter case.
    EXPECT_EQ(is_path_free(lower.c_str()), 1);
    const document_handle again = open_new_document(lower.c_str(), 1);
    EXPECT_GT(again, 0);
    // A merge output with no inputs writes nothing and leaves no temporary behind.
    EXPECT_EQ(close_document_handle(m), 0);  // nothing merged: no file, no temporary
    // The source is released, which lets it be opened for append next.
    EXPECT_EQ(close_document_handle(s), 0);  // no split asked for
    // Book.pdf is free once its split source is closed.
    const document_handle update = open_document_for_append(source.c_str());
    EXPECT_GT(update, 0);
    // The two open documents' files (under their temporary names) and locks, and the source.
    const std::set<std::string> expected = {"Book.pdf", fs::path(document_from_handle(again)->output_replacement.path()).filename(),
                                            fs::path(document_from_handle(update)->output_replacement.path()).filename(),
                                            ".out.pdf.lock", ".Book.pdf.lock"};
    std::set<std::string> found;
    // Comparing whole sets means a stray file, such as anything left by h, m or s, fails the test.
    for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename());
    EXPECT_EQ(found, expected);
}

TEST_F(DocumentCommands, AFullTableOpensNothingAndTouchesNoFile) {
    const std::string dir = folder("full");
    const std::string existing = source_pdf(dir, "existing.pdf", 3);
    // Not PDF content. Opening it as a new file must not overwrite it.
    const std::string kept = write_bytes_file(dir + "kept.pdf", "someone's data");
    const std::string before = read_file(existing);
    // 1022 slots taken by one stand-in document, the last one by a real open.
    pdf_document* filler = new_document();
    for (int i = 1; i < DOCUMENT_TABLE_SIZE; ++i) ASSERT_EQ(register_document(filler), i);
    const document_handle last = open_new_document((dir + "last.pdf").c_str(), 2);
    // The real open lands in the last slot, DOCUMENT_TABLE_SIZE itself, so handles run from 1 to
    // DOCUMENT_TABLE_SIZE inclusive.
    EXPECT_EQ(last, DOCUMENT_TABLE_SIZE);
    // From here on every kind of open must give 0 and create nothing; the file checks below prove
    // it.
    EXPECT_EQ(open_new_document((dir + "new.pdf").c_str(), 2), 0);
    EXPECT_EQ(open_new_document(kept.c_str(), 2), 0);
    EXPECT_EQ(open_document_for_append(existing.c_str()), 0);
    EXPECT_EQ(open_split_source(existing.c_str()), 0);
    EXPECT_EQ(open_merge_output((dir + "merged.pdf").c_str(), 2), 0);
    EXPECT_FALSE(fs::exists(dir + "new.pdf"));
    EXPECT_EQ(read_file(kept), "someone's data");
    EXPECT_EQ(read_file(existing), before);
    int files = 0;
    // The .pnm files are not counted; every other entry in the folder is.
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().extension() != ".pnm";
    EXPECT_EQ(files, 4);  // existing, kept, and last (under its temporary name) with its lock
    for (int i = 1; i < DOCUMENT_TABLE_SIZE; ++i) release_handle(i);
    delete_document(filler);
}

// Set codes ---------------------------------------------------------------------------------------

TEST_F(DocumentCommands, SetCodesTheirEffectsAndRefusals) {
    // Each row of the table below runs against the same open document in order.
    const std::string dir = folder("set");
    const document_handle h = open_new_document((dir + "set.pdf").c_str(), 2);
    ASSERT_GT(h, 0);
    pdf_document* doc = document_from_handle(h);
    // A reference, so each row's check reads the live state after its set.
    const command_state& c = doc->commands;
    // The 64-character name is refused and the 63-character one is kept, so names of up to 63
    // characters fit.
    const std::string long_name(64, 'F'), longest_name(63, 'F');
    // 260 characters in all; the stored bookmark is cut to the first 255.
    const std::string long_bookmark = std::string(250, 'b') + "0123456789";
    // `result` is what the set returns. `holds` checks the state afterwards; for a refused row, it
    // checks that the earlier value stayed.
    struct row {
        int code;
        intptr_t a, b;
        const char* s1;
        const char* s2;
        int result;
        std::function<bool()> holds;  // the state afterwards
    };
    // Rows build on one another. TIFF pages (0, 0) gives first page 1 and count 0. Image box
    // "300"/"x" gives width 300 and height 0, and an oversized number gives INT_MAX. Measure font
    // kind 1 with no name, or kind 2, gives Times-Roman. Number 301 gives Helvetica-Bold, with
    // size -5 and 0 keeping 12. Rotation rounds to the nearest quarter turn, with 45 going down:
    // 46 → 90, 225 → 180, 316 → 0. Viewer word 0x2|0x8|0x80|0x40|0x1000|0x20000 gives mode 4,
    // action 2, flags 0x21000; then 0x1000|0x8000 gives flags 0x29000. Producer and 128 store
    // their value yet return 0.
    const row rows[] = {
        {OPTION_TIFF_PAGES, 3, 2, nullptr, nullptr, 1, [&] { return c.tiff_first_page == 3 && c.tiff_page_count == 2; }},
        {OPTION_TIFF_PAGES, -1, 2, nullptr, nullptr, 0, [&] { return c.tiff_first_page == 3 && c.tiff_page_count == 2; }},
        {OPTION_TIFF_PAGES, 2, 0, nullptr, nullptr, 0, [&] { return c.tiff_first_page == 3; }},
        {OPTION_TIFF_PAGES, 0, 0, nullptr, nullptr, 1, [&] { return c.tiff_first_page == 1 && c.tiff_page_count == 0; }},
        {OPTION_IMAGE_BOX, 10, 20, "300", "x", 1,
         [&] { return c.image_box.x == 10 && c.image_box.y == 20 && c.image_box.width == 300 && c.image_box.height == 0; }},
        {OPTION_IMAGE_BOX, 0, 0, "99999999999999", nullptr, 1, [&] { return c.image_box.width == INT_MAX; }},
        {OPTION_MEASURE_FONT, 1, 12, "Courier-Bold", nullptr, 1, [&] { return c.font_name == "Courier-Bold" && c.font_size == 12; }},
        {OPTION_MEASURE_FONT, 1, 30, long_name.c_str(), nullptr, 0, [&] { return c.font_name == "Courier-Bold" && c.font_size == 12; }},
        {OPTION_MEASURE_FONT, 1, 0, longest_name.c_str(), nullptr, 1, [&] { return c.font_name == longest_name && c.font_size == 12; }},
        {OPTION_MEASURE_FONT, 1, 0, nullptr, nullptr, 1, [&] { return c.font_name == "Times-Roman"; }},
        {OPTION_MEASURE_FONT, 301, -5, nullptr, nullptr, 1, [&] { return c.font_name == "Helvetica-Bold" && c.font_size == 12; }},
        {OPTION_MEASURE_FONT, 2, 0, "Courier", nullptr, 1, [&] { return c.font_name == "Times-Roman"; }},
        {OPTION_MEASURE_FONT, 999, 9, nullptr, nullptr, 1, [&] { return c.font_name == "Times-Roman" && c.font_size == 9; }},
        {OPTION_107, 5, 0, nullptr, nullptr, 1, [&] { return c.option_107 == 5; }},
        {OPTION_108, -1, 4, nullptr, nullptr, 1, [&] { return c.option_108_a == 0 && c.option_108_b == 4; }},
        {OPTION_BOOKMARK, 0, 0, "Chapter", nullptr, 1, [&] { return c.pending_bookmark == "Chapter"; }},
        {OPTION_BOOKMARK, 0, 0, "", nullptr, 0, [&] { return c.pending_bookmark == "Chapter"; }},
        {OPTION_BOOKMARK, 0, 0, long_bookmark.c_str(), nullptr, 1, [&] { return c.pending_bookmark == long_bookmark.substr(0, 255); }},
        {OPTION_PRODUCER, 0, 0, "Made here", nullptr, 0, [&] { return doc->info.producer == "Made here"; }},
        {OPTION_PRODUCER, 0, 0, "", nullptr, 0, [&] { return doc->info.producer == "Made here"; }},
        {OPTION_IGNORE_MASK, 100, 0, nullptr, nullptr, 1, [&] { return c.mask_switch == 100; }},
        {OPTION_IGNORE_MASK, 101, 0, nullptr, nullptr, 0, [&] { return c.mask_switch == 100; }},
        {OPTION_IGNORE_MASK, -1, 0, nullptr, nullptr, 0, [&] { return c.mask_switch == 100; }},
        {OPTION_VIEWER, 0x2 | 0x8 | 0x80 | 0x40 | 0x1000 | 0x20000, 3, nullptr, nullptr, 1,
         [&] { return doc->page_mode == 4 && doc->open_action == 2 && doc->viewer_flags == 0x21000 && doc->open_page == 3; }},
        // A flag given again stays that flag; other flags join it.
        {OPTION_VIEWER, 0x1000 | 0x8000, 0, nullptr, nullptr, 1,
         [&] { return doc->page_mode == 4 && doc->viewer_flags == 0x29000 && doc->open_page == 1; }},
        {OPTION_ROTATION, 46, 0, nullptr, nullptr, 1, [&] { return doc->page.rotation == 90; }},
        {OPTION_ROTATION, 225, 0, nullptr, nullptr, 1, [&] { return doc->page.rotation == 180; }},
        {OPTION_ROTATION, 315, 0, nullptr, nullptr, 1, [&] { return doc->page.rotation == 270; }},
        {OPTION_ROTATION, 316, 0, nullptr, nullptr, 1, [&] { return doc->page.rotation == 0; }},
        {OPTION_ROTATION, 45, 0, nullptr, nullptr, 1, [&] { return doc->page.rotation == 0; }},
        {OPTION_COMPRESSION, 1, 0, "G4", nullptr, 1, [&] { return c.compression_names[0] == "g4"; }},
        {OPTION_COMPRESSION, 1, 0, "jpeg", nullptr, 0, [&] { return c.compression_names[0] == "g4"; }},
        {OPTION_COMPRESSION, 2, 0, "JPG", nullptr, 1, [&] { return c.compression_names[1] == "jpeg"; }},
        {OPTION_COMPRESSION, 3, 0, "packbits", nullptr, 1, [&] { return c.compression_names[2] == "packbits"; }},
        {OPTION_COMPRESSION, 3, 0, "g3", nullptr, 0, [&] { return c.compression_names[2] == "packbits"; }},
        {OPTION_COMPRESSION, 3, 0, nullptr, nullptr, 0, [&] { return c.compression_names[2] == "packbits"; }},
        {OPTION_COMPRESSION, 4, 0, "anything", nullptr, 1, [&] { return c.compression_names[2] == "packbits"; }},
        {OPTION_COMPATIBILITY, 1, 0, nullptr, nullptr, 1, [&] { return doc->compatibility_level == 13; }},
        {OPTION_COMPATIBILITY, 7, 0, nullptr, nullptr, 1, [&] { return doc->compatibility_level == 13; }},
        {OPTION_COMPATIBILITY, 3, 0, nullptr, nullptr, 1, [&] { return doc->compatibility_level == 15; }},
        {OPTION_126, 5, 0, nullptr, nullptr, 1, [&] { return c.option_126 == 1; }},
        {OPTION_127, 1, 0, nullptr, nullptr, 1, [&] { return c.option_127 == 1; }},
        {OPTION_127, 0, 0, nullptr, nullptr, 1, [&] { return c.option_127 == 0; }},
        {OPTION_128, -7, 0, nullptr, nullptr, 0, [&] { return c.option_128 == -7; }},
        // Split and merge codes belong to split sources and merge outputs.
        {OPTION_SPLIT, 1, 1, nullptr, nullptr, 0, [&] { return doc->split_merge.split_enabled == 0; }},
        {OPTION_LOG, 0, 0, "x.log", nullptr, 0, [&] { return doc->split_merge.log_path.empty(); }},
        {OPTION_MERGE_LIST, 0, 0, "a.pdf", nullptr, 0, [&] { return doc->split_merge.merge_inputs.empty(); }},
        {OPTION_STORED_TEXTS, 0, 0, "a", "b", 0, [&] { return doc->split_merge.stored_text_1.empty(); }},
        // Codes outside the table, and numbers outside int.
        {100, 1, 1, nullptr, nullptr, 0, [] { return true; }},
        {177, 1, 1, nullptr, nullptr, 0, [] { return true; }},
        {113, 1, 1, nullptr, nullptr, 0, [] { return true; }},
        {OPTION_107, intptr_t(INT_MAX) + 1, 0, nullptr, nullptr, sizeof(intptr_t) > 4 ? 0 : 1,
         [&] { return sizeof(intptr_t) == 4 || c.option_107 == 5; }},
    };
    // Row index, printed with each failure.
    int n = 0;
    for (const row& r : rows) {
        // A failing row does not stop the loop, so every row is reported.
        EXPECT_EQ(set(h, r.code, r.a, r.b, r.s1, r.s2), r.result) << "row " << n << ", code " << r.code;
        // Checked straight after each set, because later rows change the same fields.
        EXPECT_TRUE(r.holds()) << "row " << n << ", code " << r.code;
        ++n;
    }
    // The measure words go back to their defaults with the command state; the others stay.
    ASSERT_EQ(set(h, OPTION_COMPRESSION, 1, 0, "lzw"), 1);
    // Clears the names of all three image classes at once.
    ASSERT_EQ(set(h, OPTION_CLEAR_COMPRESSION), 1);
    for (const std::string& name : c.compression_names) EXPECT_EQ(name, "");
}

// Each accepted OPTION_PAGE below ends the open page and opens a new one.
TEST_F(DocumentCommands, PagesBySizeWithTheirTextPosition) {
    const std::string dir = folder("pages");
    const std::string path = dir + "pages.pdf";
    const document_handle h = open_new_document(path.c_str(), 2);
    ASSERT_GT(h, 0);
    pdf_document* doc = document_from_handle(h);
    // Page streams are left uncompressed, so the "Tm" operators can be found in the file's bytes
    // at the end.
    doc->compression_level = 0;
    const command_state& c = doc->commands;
    // No page open: (0, 0) still resets the command state.
    ASSERT_EQ(set(h, OPTION_107, 9), 1);
    // Even with no page open, (0, 0) returns 1 and resets the state.
    EXPECT_EQ(set(h, OPTION_PAGE, 0, 0), 1);
    EXPECT_EQ(c.option_107, 0);
    // Only both numbers 0 mean "end the page". (0, 3) is refused.
    EXPECT_EQ(set(h, OPTION_PAGE, 0, 3), 0);
    struct row {
        int a, b;
        const char* s2;
        int result;
    };
    // The single numbers 1 to 6 select sizes. Read from the result below, 5 → 612×792, 1 →
    // 842×1190, 2 → 594×792, 3 → 421×595, 4 → 501×709, 6 → 612×1008. Other pairs are taken as
    // points: 10×14399 is accepted while 10×14400, 9×100, -5×100, 1×2 and 7×7 are refused.
    // "NoTextPos" matches in any case.
    const row rows[] = {
        {5, 5, nullptr, 1},  {1, 2, nullptr, 0},       {1, 1, "notextpos", 1}, {2, 2, "NoTextPos", 1},
        {3, 3, "NOTEXTPOS", 1}, {4, 4, "NoTextPos", 1}, {6, 6, "NoTextPos", 1}, {7, 7, nullptr, 0},
        {10, 14399, "NoTextPos", 1}, {10, 14400, nullptr, 0}, {9, 100, nullptr, 0}, {-5, 100, nullptr, 0},
        {300, 200, "", 1},
    };
    for (const row& r : rows) {
        // The marker is set again before each row, so every row shows its own effect.
        ASSERT_EQ(set(h, OPTION_107, 9), 1);
        EXPECT_EQ(set(h, OPTION_PAGE, r.a, r.b, nullptr, r.s2), r.result) << r.a << " x " << r.b;
        // A refused page leaves the state untouched.
        EXPECT_EQ(c.option_107, r.result ? 0 : 9) << "the command state is reset on a new page only";
        // A refused size leaves the page that was already open still open.
        EXPECT_EQ(c.command_page_open, 1);
        EXPECT_EQ(c.page_opened_for_image, PAGE_OPENED_BY_COMMAND);
    }
    int width = 0, height = 0;
    // Gives the width unless s1 is "height"; both out words are written.
    EXPECT_EQ(get(h, QUERY_PAGE_SIZE, out(width), out(height)), 300);
    // "HEIGHT" matches too, so the comparison ignores case.
    EXPECT_EQ(get(h, QUERY_PAGE_SIZE, 0, 0, "HEIGHT"), 200);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    // The eight accepted pages are counted even though the last one is still open.
    EXPECT_EQ(get(h, QUERY_PAGE_COUNT), 8);
    // Ends the page without opening another, so the count does not change.
    EXPECT_EQ(set(h, OPTION_PAGE, 0, 0), 1);
    EXPECT_EQ(c.command_page_open, 0);
    EXPECT_EQ(get(h, QUERY_PAGE_COUNT), 8);
    // The close finishes the file; there is no page still open for it to end.
    EXPECT_EQ(close_document_handle(h), 1);
    expect_valid_pdf(path, 8);
    EXPECT_EQ(page_sizes(path), "612 x 792;842 x 1190;594 x 792;421 x 595;501 x 709;612 x 1008;10 x 14399;300 x 200;");
    // The text position stands on the two pages opened without "NoTextPos": 64 from the left,
    // 64 down from the top.
    const std::string file = read_file(path);
    std::vector<std::string> positions;
    std::regex tm("([0-9.]+) ([0-9.]+) Tm");
    for (std::sregex_iterator i(file.begin(), file.end(), tm), end; i != end; ++i)
        positions.push_back((*i)[1].str() + "," + (*i)[2].str());
    // x is 64. y is the page height minus 64: 792 − 64 = 728 for the letter page, and 200 − 64 =
    // 136 for the 300×200 page. An empty s2 therefore behaves like none.
    EXPECT_EQ(positions, (std::vector<std::string>{"64,728", "64,136"}));
}

TEST_F(DocumentCommands, BookmarksBelongToThePageTheyAreSetFor) {
    const std::string dir = folder("bookmarks");
    const std::string path = dir + "bookmarks.pdf";
    // 255 characters are kept, so "TAIL" must not reach the outline while the 255 x's must.
    const std::string long_text = std::string(255, 'x') + "TAIL-CUT-OFF-HERE" + std::string(28, 'y');
    const document_handle h = open_new_document(path.c_str(), 2);
    ASSERT_GT(h, 0);
    // With no page open, the bookmark waits for the first page.
    ASSERT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "Before the page"), 1);  // set before its page opens
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
    // Ending page 1 writes its bookmark, "Before the page".
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);  // the first page ends with its bookmark
    // Pending for page 2, which is then ended by the (0, 0) below.
    ASSERT_EQ(set(h, OPTION_BOOKMARK, 0, 0, long_text.c_str()), 1);
    ASSERT_EQ(set(h, OPTION_PAGE, 0, 0), 1);
    ASSERT_EQ(set(h, OPTION_PAGE, 2, 2), 1);
    // Still pending on page 3 when the close ends that page.
    ASSERT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "At the close"), 1);
    ASSERT_EQ(close_document_handle(h), 1);
    expect_valid_pdf(path, 3);
    const std::string titles = outline_titles(path);
    EXPECT_NE(titles.find("Before the page"), std::string::npos) << titles;
    EXPECT_NE(titles.find(std::string(255, 'x')), std::string::npos) << titles;
    EXPECT_EQ(titles.find("TAIL"), std::string::npos) << titles;
    EXPECT_NE(titles.find("At the close"), std::string::npos) << titles;
    // qpdf reports each outline item's destination page counted from 1. Pages 1, 2 and 3 must each
    // appear, one bookmark per page.
    const std::string json = run_out({"qpdf", "--json", "--json-key=outlines", path});
    EXPECT_EQ(std::regex_search(json, std::regex("\"destpageposfrom1\": 1")), true) << json;
    EXPECT_EQ(std::regex_search(json, std::regex("\"destpageposfrom1\": 2")), true) << json;
    EXPECT_EQ(std::regex_search(json, std::regex("\"destpageposfrom1\": 3")), true) << json;
}

// Each row writes a one-page encrypted file and reads its encryption back with qpdf.
TEST_F(DocumentCommands, SecurityFromThePermissionFlags) {
    const std::string dir = folder("security");
    // a is the key bits and b the permission flags, as code 105 takes them.
    struct row {
        int a, b;
        const char* owner;
        const char* user;
        const char* bits;  // key length qpdf reports
        const char* p;     // /P qpdf reports
    };
    // Flag 1 gives permission bits 3 and 12, flag 2 bits 5 and 10, flag 4 bits 4, 6, 9 and 11:
    // 7 gives 3900, which the handler writes with the bits the standard requires set.
    const row rows[] = {
        {40, 7, "owner", "user", "40", "-4"},
        {5, 1, "owner", "", "40", "-1852"},
        {128, 2, "owner", "user", "128", "-3376"},
        {0, 0, "owner-password-longer-than-thirty-two-bytes", "", "128", "-3904"},
    };
    // Numbers the output files secure0.pdf, secure1.pdf and so on.
    int n = 0;
    for (const row& r : rows) {
        const std::string path = dir + "secure" + std::to_string(n++) + ".pdf";
        const document_handle h = open_new_document(path.c_str(), 2);
        ASSERT_GT(h, 0);
        EXPECT_EQ(set(h, OPTION_SECURITY, r.a, r.b, r.owner, r.user), 1) << path;
        // A page is needed, or the close writes no file.
        ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
        ASSERT_EQ(close_document_handle(h), 1);
        // The file is opened with the owner password cut to 32 bytes. The fourth row's longer
        // password still works that way.
        const std::string password = std::string(r.owner).substr(0, 32);
        expect_valid_pdf(path, 1, password);
        const std::string shown = run_out({"qpdf", "--password=" + password, "--show-encryption", path});
        EXPECT_NE(shown.find("P = " + std::string(r.p) + "\n"), std::string::npos) << path << "\n" << shown;
        // A 40-bit key goes with revision 2 and a 128-bit key with revision 3. By the table, key
        // bits 5 come out as 40 and 0 as 128.
        EXPECT_NE(shown.find("R = " + std::string(std::string(r.bits) == "40" ? "2" : "3")), std::string::npos) << shown;
        EXPECT_NE(shown.find("User password = " + std::string(r.user)), std::string::npos) << shown;
    }
    // Bit 3 adds 4 and bit 12 adds 2048, so 4 + 2048 = 2052.
    EXPECT_EQ(add_permission_bit(add_permission_bit(0, 3), 12), 2052);
    // n = 0 is outside 1 to 32, so the value is left as 7.
    EXPECT_EQ(add_permission_bit(7, 0), 7);
    // Bit 32 adds 2^31, which sets the sign bit of an int and gives INT_MIN.
    EXPECT_EQ(add_permission_bit(0, 32), INT_MIN);

    // Off before anything is written: a plain file. Once pages are written encrypted, off is
    // refused rather than leave encrypted objects in a file that cannot be decrypted; and on is
    // refused then too.
    const std::string plain = dir + "plain.pdf", late = dir + "late.pdf";
    document_handle h = open_new_document(plain.c_str(), 2);
    ASSERT_EQ(set(h, OPTION_SECURITY, 40, 7, "o", "u"), 1);
    // Turning security off before any page is accepted, so the file comes out plain.
    EXPECT_EQ(set(h, OPTION_SECURITY, 0, 0, "", nullptr), 1);
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
    // Once a page is open, turning security on is refused.
    EXPECT_EQ(set(h, OPTION_SECURITY, 40, 7, "o", "u"), 0);
    ASSERT_EQ(close_document_handle(h), 1);
    EXPECT_NE(run_out({"qpdf", "--show-encryption", plain}).find("File is not encrypted"), std::string::npos);
    h = open_new_document(late.c_str(), 2);
    ASSERT_EQ(set(h, OPTION_SECURITY, 40, 7, "o", "u"), 1);
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
    // The second page ends the first, so encrypted content has been written before security is
    // switched off.
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
    EXPECT_EQ(set(h, OPTION_SECURITY, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(close_document_handle(h), 1);
    // Still encrypted, opened with its owner password "o".
    expect_valid_pdf(late, 2, "o");
}

// Get codes ---------------------------------------------------------------------------------------

TEST_F(DocumentCommands, ImageFileQuestions) {
    const std::string dir = folder("images");
    // No resolution is given, so this frame is expected to report 0 dpi.
    const std::string tif_1 = image_file(dir + "a.tif", 10, 6, {"pamtotiff", "{in}"});
    const std::string tif_2 = image_file(dir + "b.tif", 30, 20, {"pamtotiff", "-xresolution=150", "-yresolution=75", "{in}"});
    const std::string tif = dir + "two.tif";
    // Joins the two single-frame files into one two-frame TIFF, with the 10×6 frame first.
    tool({"tiffcp", tif_1, tif_2, tif});
    // The pnmtopng size option sets pixels per metre: 3780 per metre is about 96 per inch, which
    // is the value the row expects.
    const std::string png = image_file(dir + "p.png", 7, 5, {"pnmtopng", "-size", "3780 3780 1", "{in}"});
    const std::string jpg =
        image_file(dir + "j.jpg", 16, 9, {imagemagick(), "{in}", "-units", "PixelsPerInch", "-density", "200", "{out}"});
    const std::string gif = image_file(dir + "g.gif", 6, 4, {"pamtogif", "{in}"});
    // A valid PNG signature with nothing after it: one page, but no size can be read.
    const std::string broken = write_bytes_file(dir + "broken.png", "\x89PNG\r\n\x1A\n but nothing after");
    const document_handle h = open_new_document((dir + "questions.pdf").c_str(), 2);
    ASSERT_GT(h, 0);
    struct row {
        const std::string& path;
        const char* frame;
        int pages, width, height, x_dpi, y_dpi;
    };
    // No frame, "1" and "" all mean the first frame, and "2" the second. A GIF gives 0 for every
    // question. The broken PNG has a page but no size.
    const row rows[] = {
        {tif, nullptr, 2, 10, 6, 0, 0},  // frame 0 and 1 are the first
        {tif, "1", 2, 10, 6, 0, 0},
        {tif, "2", 2, 30, 20, 150, 75},
        {png, nullptr, 1, 7, 5, 96, 96},
        {jpg, "", 1, 16, 9, 200, 200},
        {gif, nullptr, 0, 0, 0, 0, 0},  // GIF files are not measured
        {broken, nullptr, 1, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        const std::string what = r.path + " frame " + (r.frame ? r.frame : "(none)");
        // Code 201 returns the number of frames.
        EXPECT_EQ(get(h, QUERY_IMAGE_PAGES, 0, 0, r.path.c_str()), r.pages) << what;
        int w = -7, ht = -7;
        // Code 202 returns the width and writes width and height.
        EXPECT_EQ(get(h, QUERY_IMAGE_SIZE, out(w), out(ht), r.path.c_str(), r.frame), r.width) << what;
        // When nothing is known (width 0), neither out word is written.
        EXPECT_EQ(w, r.width ? r.width : -7) << what;  // nothing written when nothing is known
        EXPECT_EQ(ht, r.height ? r.height : -7) << what;
        // Code 203 answers with the height alone and needs no out words.
        EXPECT_EQ(get(h, QUERY_IMAGE_HEIGHT, 0, 0, r.path.c_str(), r.frame), r.height) << what;
        int x = -7, y = -7;
        // The resolution words are written whenever the size is known, even when they are 0, as
        // for the TIFF's first frame.
        EXPECT_EQ(get(h, QUERY_IMAGE_RESOLUTION, out(x), out(y), r.path.c_str(), r.frame), r.x_dpi) << what;
        EXPECT_EQ(get(h, QUERY_IMAGE_RESOLUTION_Y, 0, 0, r.path.c_str(), r.frame), r.y_dpi) << what;
        EXPECT_EQ(x, r.width ? r.x_dpi : -7) << what;
        EXPECT_EQ(y, r.width ? r.y_dpi : -7) << what;
    }
    // Out words of 1000 and below are not wanted: only the other one is written.
    int ht = -7;
    // out1 0 is not wanted, so only the height is written.
    EXPECT_EQ(get(h, QUERY_IMAGE_SIZE, 0, out(ht), png.c_str()), 7);
    EXPECT_EQ(ht, 5);
    // 1000 and 8 are both at or below the guard. Nothing is written through them, and the width is
    // still returned.
    EXPECT_EQ(get(h, QUERY_IMAGE_SIZE, 1000, 8, png.c_str()), 7);
    // Frame "-1" names no frame and gives 0.
    EXPECT_EQ(get(h, QUERY_IMAGE_SIZE, 0, 0, png.c_str(), "-1"), 0);
    // A missing file gives 0 pages.
    EXPECT_EQ(get(h, QUERY_IMAGE_PAGES, 0, 0, (dir + "missing.png").c_str()), 0);
    // No path at all gives 0.
    EXPECT_EQ(get(h, QUERY_IMAGE_PAGES), 0);
}

TEST_F(DocumentCommands, StateQuestionsWriteOnlyWantedWords) {
    const std::string dir = folder("state");
    const document_handle h = open_new_document((dir + "state.pdf").c_str(), 2);
    ASSERT_GT(h, 0);
    // Stored as given and read back by QUERY_126 below.
    ASSERT_EQ(set(h, OPTION_126, 1), 1);
    // Returns 0, yet -3 is still stored, as QUERY_128 shows.
    ASSERT_EQ(set(h, OPTION_128, -3), 0);
    ASSERT_EQ(set(h, OPTION_TIFF_PAGES, 4, 2), 1);
    int word = -7, second = -7;
    // Each of these codes both returns the value and writes it to out1.
    EXPECT_EQ(get(h, QUERY_126, out(word)), 1);
    EXPECT_EQ(word, 1);
    // Option 127 was never set, so it reads 0 and that 0 is written.
    EXPECT_EQ(get(h, QUERY_127, out(word)), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(get(h, QUERY_128, out(word)), -3);
    EXPECT_EQ(word, -3);
    // Returns 1 and writes first page 4 and count 2.
    EXPECT_EQ(get(h, QUERY_TIFF_PAGES, out(word), out(second)), 1);
    EXPECT_EQ(word, 4);
    EXPECT_EQ(second, 2);
    // Small values are never written through, on any code that takes pointers.
    for (int code : {QUERY_126, QUERY_127, QUERY_128, QUERY_TIFF_PAGES, QUERY_PAGE_SIZE})
        for (intptr_t bad : {intptr_t(0), intptr_t(1), intptr_t(999), intptr_t(1000)})
            get(h, code, bad, bad, "height");
    // The sentinels must be replaced, since these words lie above the guard.
    int width = -7, height = -7;
    // No page has been opened, so the size comes from elsewhere: 594 by 792. "other" is not
    // "height", so the width is returned.
    EXPECT_EQ(get(h, QUERY_PAGE_SIZE, out(width), out(height), "other"), 594);
    EXPECT_EQ(width, 594);
    EXPECT_EQ(height, 792);
    // "Height" in any case gives the height.
    EXPECT_EQ(get(h, QUERY_PAGE_SIZE, 0, 0, "Height"), 792);

    // Code 210: classes 1 and 2 give 0, class 3 gives 1 when it has somewhere to write.
    ASSERT_EQ(set(h, OPTION_COMPRESSION, 1, 0, "g4"), 1);
    // "jpg" is kept as "jpeg", which is what class 3 reads back.
    ASSERT_EQ(set(h, OPTION_COMPRESSION, 3, 0, "jpg"), 1);
    // Sized by COMPRESSION_NAME_BUFFER, the most code 210 writes.
    char name[COMPRESSION_NAME_BUFFER] = "untouched";
    // Here out1 is the class number, not a pointer. Class 1 writes its name and returns 0.
    EXPECT_EQ(get(h, QUERY_COMPRESSION, 1, 0, name), 0);
    EXPECT_STREQ(name, "g4");
    // Class 2 was never set, so an empty name is written over "g4".
    EXPECT_EQ(get(h, QUERY_COMPRESSION, 2, 0, name), 0);
    EXPECT_STREQ(name, "");
    // Class 3 with a buffer is the only case that returns 1.
    EXPECT_EQ(get(h, QUERY_COMPRESSION, 3, 0, name), 1);
    EXPECT_STREQ(name, "jpeg");
    // With no buffer, the result is 0.
    EXPECT_EQ(get(h, QUERY_COMPRESSION, 3, 0, nullptr), 0);
    std::strcpy(name, "untouched");
    // Class 4 is outside 1 to 3, so the buffer is left as it was.
    EXPECT_EQ(get(h, QUERY_COMPRESSION, 4, 0, name), 0);
    EXPECT_STREQ(name, "untouched");
    // 200 and 252 lie just outside the get codes, so both give 0.
    EXPECT_EQ(get(h, 200), 0);
    EXPECT_EQ(get(h, 252), 0);
}

TEST_F(DocumentCommands, TextMeasures) {
    const std::string dir = folder("measures");
    const document_handle h = open_new_document((dir + "measures.pdf").c_str(), 2);
    ASSERT_GT(h, 0);
    // Used below for the direct calls to measure_text_height.
    pdf_document* doc = document_from_handle(h);
    struct row {
        intptr_t font, size;
        const char* text;
        int width, height;
    };
    // Times-Roman: a 444, b 500, W 944, i 278, M 889; Courier: 600 each; Helvetica: W 944, i 222.
    const row rows[] = {
        {0, 10, "a\nb\nc", 5, 42},  // b is the widest
        {0, 10, "W", 9, 10},
        {0, 0, "W", 15, 16},  // the measure size
        {0, 100, "iiii\nWW\nM", 188, 312},
        {200, 10, "abc\n\nabcdefgh", 48, 42},
        {300, 50, "Wi", 58, 50},
        {0, 10, "a\n", 4, 28},  // a line feed at the end begins an empty line
        {0, -1, "W", 0, 0},
        {150, 10, "W", 0, 0},  // not a standard font number
        {0, 10, "", 0, 0},
        {0, 10, nullptr, 0, 0},
        {0, intptr_t(INT_MAX), "WWWW", INT_MAX, INT_MAX},
    };
    // Both measures use the same row, so width and height are checked together for each input.
    for (const row& r : rows) {
        const std::string what = std::string(r.text ? r.text : "(none)") + " at " + std::to_string(r.size);
        // Width is the character widths per 1000 times the size, cut to whole points. "W" at 10 is
        // 9.44, giving 9. At size 0 the measure size 16 gives 15.1, so 15. "WW" at 100 is 188.8,
        // giving 188. Courier "abcdefgh" at 10 is 48. Helvetica "Wi" at 50 is 58.3, giving 58. At
        // size INT_MAX the width stops at INT_MAX.
        EXPECT_EQ(get(h, QUERY_TEXT_WIDTH, r.font, r.size, r.text), r.width) << what;
        // One line is just the size. n lines are n × (size + 4): three lines at 10 give 42 and at
        // 100 give 312. "a\n" is two lines, giving 28.
        EXPECT_EQ(get(h, QUERY_TEXT_HEIGHT, r.font, r.size, r.text), r.height) << what;
    }
    // The measure font and size of code 106.
    ASSERT_EQ(set(h, OPTION_MEASURE_FONT, 200, 20), 1);
    // Two Courier characters: 2 × 600 × 20 / 1000 = 24. Two lines: 2 × (20 + 4) = 48.
    EXPECT_EQ(get(h, QUERY_TEXT_WIDTH, 0, 0, "ab"), 24);
    EXPECT_EQ(get(h, QUERY_TEXT_HEIGHT, 0, 0, "ab\ncd"), 48);
    // Accepted as a name, but there is no font to measure by it, so the width is 0.
    ASSERT_EQ(set(h, OPTION_MEASURE_FONT, 1, 0, "No-Such-Font"), 1);
    EXPECT_EQ(get(h, QUERY_TEXT_WIDTH, 0, 10, "ab"), 0);
    // At most 1024 lines are taken.
    std::string many;
    for (int i = 0; i < 1500; ++i) many += "i\n";
    // Only 1024 of the 1500 lines count: 1024 × (10 + 4) = 14336.
    EXPECT_EQ(measure_text_height(doc, 100, 10, many.c_str()), 1024 * 14);
    // Without a document the width is 0, even for a standard font number.
    EXPECT_EQ(measure_text_width(nullptr, 100, 10, "W"), 0);
}

TEST_F(DocumentCommands, StandardFontNumbers) {
    const struct {
        int number;
        const char* name;
    } fonts[] = {{100, "Times-Roman"},       {103, "Times-BoldItalic"}, {200, "Courier"},
                 {203, "Courier-BoldOblique"}, {302, "Helvetica-Oblique"}, {400, "Symbol"}, {500, "ZapfDingbats"}};
    // Each number gives its name and each name gives back the same number.
    for (const auto& f : fonts) {
        EXPECT_STREQ(base_font_name(f.number), f.name);
        EXPECT_EQ(base_font_number(f.name), f.number);
    }
    // Names are matched without regard to letter case.
    EXPECT_EQ(base_font_number("helvetica-BOLD"), 301);
    EXPECT_EQ(base_font_number("Arial"), 0);
    EXPECT_EQ(base_font_number(nullptr), 0);
    // 104 lies inside the Times range but has no font.
    EXPECT_EQ(base_font_name(104), nullptr);
    EXPECT_EQ(base_font_name(0), nullptr);
}

// Whole files -------------------------------------------------------------------------------------

TEST_F(DocumentCommands, ANewDocumentWithEverythingSetByHandle) {
    const std::string dir = folder("whole");
    const std::string path = dir + "whole.pdf";
    const std::string png = image_file(dir + "picture.png", 40, 30, {"pnmtopng", "{in}"});
    // Version kind 3 gives a PDF 1.5 file, which pdfinfo confirms below.
    const document_handle h = open_new_document(path.c_str(), 3);
    ASSERT_GT(h, 0);
    // The creator is null here, and the next call sets it.
    ASSERT_EQ(set_document_info(h, "Quarterly", "Numbers", "Ann Writer", "money, time", nullptr), 1);
    // An empty title leaves "Quarterly"; only the creator changes.
    ASSERT_EQ(set_document_info(h, "", nullptr, nullptr, nullptr, "Quillon tests"), 1);  // the title stays
    ASSERT_EQ(set(h, OPTION_SECURITY, 128, 1, "boss", "reader"), 1);
    ASSERT_EQ(set(h, OPTION_VIEWER, 0x2 | 0x40 | 0x1000 | 0x20000, 2), 1);
    // Returns 0, but the producer text still reaches the file, as the pdfinfo check below shows.
    EXPECT_EQ(set(h, OPTION_PRODUCER, 0, 0, "Quillon by handle"), 0);
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
    ASSERT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "Cover"), 1);
    ASSERT_EQ(set(h, OPTION_ROTATION, 90), 1);
    // Number 1 gives an 842×1190 page and no text position.
    ASSERT_EQ(set(h, OPTION_PAGE, 1, 1, "NoTextPos"), 1);
    ASSERT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "Picture"), 1);
    // The box where the next image is placed: x 100, y 100, size 200×150.
    ASSERT_EQ(set(h, OPTION_IMAGE_BOX, 100, 100, "200", "150"), 1);
    // The image is drawn on the open second page.
    EXPECT_EQ(place_image_file(h, png.c_str()), 1);
    ASSERT_EQ(set(h, OPTION_ROTATION, 0), 1);
    // An image with no page open gets a page of its own, which it ends.
    ASSERT_EQ(set(h, OPTION_PAGE, 0, 0), 1);
    EXPECT_EQ(place_image_file(h, png.c_str()), 1);
    // The image's own page was ended by the placement, so three pages exist.
    EXPECT_EQ(get(h, QUERY_PAGE_COUNT), 3);
    ASSERT_EQ(close_document_handle(h), 1);

    expect_valid_pdf(path, 3, "reader");
    const std::string info = run_out({"pdfinfo", "-upw", "reader", path});
    for (const char* line : {"Title:           Quarterly", "Subject:         Numbers", "Keywords:        money, time",
                             "Author:          Ann Writer", "Creator:         Quillon tests",
                             "Producer:        Quillon by handle", "Encrypted:       yes (print:yes copy:no change:no",
                            })
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    // The image's page takes the picture's 40×30 pixels as points.
    EXPECT_EQ(page_sizes(path, "reader"), "612 x 792;842 x 1190;40 x 30;");
    EXPECT_TRUE(std::regex_search(info, std::regex("PDF version: +1.5"))) << info;
    const std::string root = run_out({"qpdf", "--password=reader", "--json", "--json-key=qpdf", path});
    // These entries come from the viewer word set by code 121 above.
    EXPECT_NE(root.find("\"/PageMode\": \"/UseOutlines\""), std::string::npos) << root;
    EXPECT_NE(root.find("\"/HideToolbar\": true"), std::string::npos) << root;
    EXPECT_NE(root.find("\"/DisplayDocTitle\": true"), std::string::npos) << root;
    EXPECT_NE(root.find("\"/Fit\""), std::string::npos) << root;
    EXPECT_NE(root.find("\"/Rotate\": 90"), std::string::npos) << root;
    const std::string titles = outline_titles(path, "reader");
    EXPECT_NE(titles.find("Cover"), std::string::npos) << titles;
    EXPECT_NE(titles.find("Picture"), std::string::npos) << titles;
    const std::vector<listed_image> images = list_images(path, "reader");
    // One image on page 2, placed in the box, and one on its own page 3.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].page, 2);
    EXPECT_EQ(images[1].page, 3);
}

TEST_F(DocumentCommands, AppendingToAnExistingFile) {
    const std::string dir = folder("append");
    const std::string path = source_pdf(dir, "book.pdf", 3);
    const std::string before = read_file(path);
    int result = 0;
    // The missing file never reached the reader, so the result is EXISTING_FAILED.
    EXPECT_EQ(open_document_for_append((dir + "missing.pdf").c_str(), &result), 0);
    EXPECT_EQ(result, EXISTING_FAILED);
    const document_handle h = open_document_for_append(path.c_str(), &result);
    ASSERT_GT(h, 0);
    EXPECT_EQ(result, EXISTING_OK);
    // The existing pages count from the start.
    EXPECT_EQ(get(h, QUERY_PAGE_COUNT), 3);
    // Neither a bookmark nor encryption can go into an update.
    EXPECT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "Refused"), 0);
    EXPECT_EQ(set(h, OPTION_SECURITY, 40, 7, "o", "u"), 0);
    // Both turning security on and turning it off are refused in an update.
    EXPECT_EQ(set(h, OPTION_SECURITY, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(set(h, OPTION_PAGE, 5, 5), 1);
    pdf_document* doc = document_from_handle(h);
    // Text is drawn straight into the document, with no handle involved.
    set_font(doc, find_font(doc, "Helvetica", "winansi", 0), 12);
    show_text(doc, "Added by handle");
    // Ends the added letter-size page and opens a 300×200 one.
    ASSERT_EQ(set(h, OPTION_PAGE, 300, 200, "NoTextPos"), 1);
    EXPECT_EQ(get(h, QUERY_PAGE_COUNT), 5);
    EXPECT_EQ(close_document_handle(h), 1);
    expect_valid_pdf(path, 5);
    // The existing bytes are left as a prefix; the new pages are written after them.
    EXPECT_EQ(read_file(path).compare(0, before.size(), before), 0);
    const std::string text = pdf_text(path);
    EXPECT_LT(text.find("Page 3"), text.find("Added by handle"));
    // The three source pages are 300×200, then the added letter page and the 300×200 page.
    EXPECT_EQ(page_sizes(path), "300 x 200;300 x 200;300 x 200;612 x 792;300 x 200;");
}

// Counts calls across the whole merge; the test expects 3.
int progress_calls = 0;
// The arguments are the context given to code 171, the total number of inputs, the number of this
// input, and the input and output paths.
void count_progress(void* context, int count, int number, const char* input, const char* output) {
    ++progress_calls;
    // The context is the `seen` string passed by the merge test.
    auto* seen = static_cast<std::string*>(context);
    *seen += std::to_string(number) + "/" + std::to_string(count) + " " + fs::path(input).filename().string() + " -> " +
             fs::path(output).filename().string() + ";";
    // The handle is closed already while the close runs: nothing can close it twice.
    EXPECT_EQ(close_document_handle(1), 0);
}

TEST_F(DocumentCommands, SplitAndMergeByHandleWithTheirLog) {
    // Fixes the clock so the Time line written to the log is known in advance.
    scoped_fixed_clock clock(1700000000, 0);
    const std::string dir = folder("split-merge");
    const std::string source = source_pdf(dir, "book.pdf", 4);
    const std::string other = source_pdf(dir, "other.pdf", 2);
    const std::string junk = write_bytes_file(dir + "junk.pdf", "no PDF here");
    const std::string log = dir + "convert.log";

    int result = 0;
    // The junk file has no PDF header, so the result reports that.
    EXPECT_EQ(open_split_source(junk.c_str(), &result), 0);
    EXPECT_EQ(result, EXISTING_BAD_HEADER);
    document_handle h = open_split_source(source.c_str(), &result);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(get(h, QUERY_PAGE_COUNT), 4);
    // A split source accepts no page, no bookmark and no merge input.
    EXPECT_EQ(set(h, OPTION_PAGE, 5, 5), 0);  // a source is never written
    EXPECT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "Lost"), 0);
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 0, 0, other.c_str()), 0);
    // Refused, while "1-2;4" with a prefix is accepted on the next line.
    EXPECT_EQ(set(h, OPTION_SPLIT, 1, 2, "1-2,x"), 0);
    // ";" separates the output files: part1 gets pages 1 to 2 and part2 gets page 4, named by the
    // prefix in s2.
    EXPECT_EQ(set(h, OPTION_SPLIT, 1, 2, "1-2;4", (dir + "part").c_str()), 1);
    EXPECT_EQ(set(h, OPTION_LOG, 0, 0, ""), 0);
    EXPECT_EQ(set(h, OPTION_LOG, 0, 0, log.c_str()), 1);
    EXPECT_EQ(set(h, OPTION_STORED_TEXTS, 0, 0, "kept", "also kept"), 1);
    // For a split, the close returns the number of files written: 2.
    EXPECT_EQ(close_document_handle(h), 2);
    expect_valid_pdf(dir + "part1.pdf", 2);
    expect_valid_pdf(dir + "part2.pdf", 1);
    EXPECT_NE(pdf_text(dir + "part2.pdf").find("Page 4"), std::string::npos);

    const std::string merged = dir + "merged.pdf";
    // Version kind 1 makes the merged file PDF 1.3, which pdfinfo confirms at the end.
    h = open_merge_output(merged.c_str(), 1);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(set(h, OPTION_SPLIT, 1, 1), 0);
    EXPECT_EQ(set(h, OPTION_BOOKMARK, 0, 0, "Lost"), 0);  // bookmarks go into new files only
    EXPECT_EQ(set(h, OPTION_SECURITY, 40, 7, "o", "u"), 0);  // nor can a merge output be encrypted
    std::string seen;
    // A null procedure is refused.
    EXPECT_EQ(set(h, OPTION_PROGRESS, 0, 0), 0);
    // The procedure and its context travel in the two number words.
    EXPECT_EQ(set(h, OPTION_PROGRESS, reinterpret_cast<intptr_t>(count_progress), reinterpret_cast<intptr_t>(&seen)), 1);
    EXPECT_EQ(set(h, OPTION_LOG, 0, 0, log.c_str()), 1);
    // Each added input returns the new count of inputs: 1, 2, 3.
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 0, 0, other.c_str(), "all pages"), 1);
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 0, 0, junk.c_str(), nullptr), 2);
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 0, 0, source.c_str(), "4,1-2"), 3);
    // "1,x" is refused, so the count stays 3 and the next input becomes 4.
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 0, 0, source.c_str(), "1,x"), 0);
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 0, 0, dir.c_str(), "3"), 4);
    // a = 1 removes input 4. A second remove finds no input 4 and gives 0.
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 1, 4), 1);
    EXPECT_EQ(set(h, OPTION_MERGE_LIST, 1, 4), 0);
    // junk.pdf is skipped with an error in the log. The 2 pages of other.pdf plus pages 4, 1 and 2
    // of the source give 5 pages.
    EXPECT_EQ(close_document_handle(h), 1);
    // The procedure runs once for each of the three inputs, the skipped one included.
    EXPECT_EQ(progress_calls, 3);
    EXPECT_EQ(seen, "1/3 other.pdf -> merged.pdf;2/3 junk.pdf -> merged.pdf;3/3 book.pdf -> merged.pdf;");
    expect_valid_pdf(merged, 5);
    const std::string text = pdf_text(merged);
    // other.pdf comes first, so its "Page 2" comes before the source's "Page 4".
    EXPECT_LT(text.find("Page 2"), text.find("Page 4"));
    EXPECT_TRUE(std::regex_search(run_out({"pdfinfo", merged}), std::regex("PDF version: +1.3")));

    // The time of the fixed clock, as the log writes it.
    const std::string time = "Time=11-14-2023 22:13:20\n";
    // Split and merge append to the same log. The split output is shown by its prefix followed by
    // "***.pdf", and the bad input carries its error on its own line.
    EXPECT_EQ(read_file(log), "[Split Convert]\n" + time + "Input File=" + source + "\nOutput File=" + dir +
                                  "part***.pdf\nResult=OK\n\n" + "[Merge Convert]\n" + time + "Input File=" + other +
                                  "\nInput File=" + junk + " ...Error:Version too low (must above PDF-1.1).\n" +
                                  "Input File=" + source + "\nOutput File=" + merged + "\nFinish.\n\n");
    // A name containing ".pdf." would be a temporary file left by the split or the merge.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find(".pdf.") == std::string::npos) << "temporary left: " << name;
    }
}

}  // namespace
