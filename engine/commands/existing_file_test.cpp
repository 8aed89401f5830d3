// Appending an incremental update to existing PDF files: hand-made structures, files of other
// makers and of this engine, information values, pages without content, failures.
#include "existing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "document_testing.h"
#include "fonts/font_table.h"
#include "outlines.h"
#include "pdf_fixtures.h"
#include "split_merge.h"
#include "text_state.h"
#include "win_time.h"

namespace {

using quillon::build_pdf;
using quillon::fixture_options;
using quillon::read_file;
using quillon::test_output_path;
using quillon::text_page_bodies;
using quillon::write_test_file;
using quillon::xref_kind;

// Appends `pages` pages showing `text` to the file at `path`; gives the open result.
int append_pages(const std::string& path, int pages, const std::string& text) {
    int result = 0;
    pdf_document* doc = document_update_file(path.c_str(), &result);
    if (!doc) return result;
    int font = find_font(doc, "Helvetica", "winansi", 0);
    for (int p = 0; p < pages; ++p) {
        begin_page(doc, 300, 200);
        set_font(doc, font, 14);
        set_text_position(doc, 20, 100);
        show_text(doc, (text + " " + std::to_string(p + 1)).c_str());
        end_page(doc);
    }
    close_document(doc);
    bool broken = doc->output.broken;
    delete_document(doc);
    return broken ? EXISTING_FAILED : result;
}

// Appends twice (an update after an update) and checks what a reader sees each time: the old
// bytes unchanged, old and new page counts, old and new text.
void expect_appends(const std::string& path, int old_pages, const std::string& old_text) {
    SCOPED_TRACE(path);
    std::string original = read_file(path);
    ASSERT_EQ(append_pages(path, 2, "Appended page"), EXISTING_OK) << last_existing_error();
    std::string once = read_file(path);
    EXPECT_EQ(once.compare(0, original.size(), original), 0) << "the old bytes changed";
    quillon::expect_valid_pdf(path, old_pages + 2);
    ASSERT_EQ(append_pages(path, 1, "Second update"), EXISTING_OK) << last_existing_error();
    std::string twice = read_file(path);
    EXPECT_EQ(twice.compare(0, once.size(), once), 0) << "the first update's bytes changed";
    quillon::expect_valid_pdf(path, old_pages + 3);
    std::string text = quillon::pdf_text(path);
    EXPECT_NE(text.find(old_text), std::string::npos);
    EXPECT_NE(text.find("Appended page 2"), std::string::npos);
    EXPECT_NE(text.find("Second update 1"), std::string::npos);
}

// A file of this engine: three text pages with a bookmark each.
std::string engine_file(const std::string& name) {
    quillon::test_document d(name);
    int font = find_font(d.doc, "Times-Roman", "winansi", 0);
    for (int p = 1; p <= 3; ++p) {
        begin_page(d.doc, 612, 792);
        set_font(d.doc, font, 20);
        set_text_position(d.doc, 72, 700);
        show_text(d.doc, ("Old page " + std::to_string(p)).c_str());
        add_bookmark(d.doc, ("Chapter " + std::to_string(p)).c_str(), 0, 1);
        end_page(d.doc);
    }
    d.close();
    return d.path;
}

fixture_options stream_options() {
    fixture_options options;
    options.kind = xref_kind::stream;
    return options;
}

bool have(const char* program) {
    return quillon::run_command({"sh", "-c", std::string("command -v ") + program}).exit_code == 0;
}

}  // namespace

TEST(ExistingFile, AppendsToEveryCrossReferenceLayout) {
    struct layout {
        const char* name;
        xref_kind kind;
        bool object_streams;
    } layouts[] = {
        {"table", xref_kind::table, false},
        {"stream", xref_kind::stream, false},
        {"object-streams", xref_kind::stream, true},
        {"hybrid", xref_kind::hybrid, true},
    };
    for (const layout& l : layouts) {
        fixture_options options;
        options.kind = l.kind;
        options.object_streams = l.object_streams;
        std::string path = write_test_file(std::string("existing/layout-") + l.name + ".pdf",
                                           build_pdf(text_page_bodies(3), options));
        quillon::expect_valid_pdf(path, 3);
        size_t old_size = read_file(path).size();
        expect_appends(path, 3, "Page 3");
        // After a cross-reference stream the update's own section is a stream.
        bool stream_update = read_file(path).find("/Type /XRef ", old_size) != std::string::npos;
        EXPECT_EQ(stream_update, l.kind == xref_kind::stream) << l.name;
    }
}

// qpdf and poppler read a file with bytes before its header with no complaint and find `pages`
// pages (mutool repairs any such file, whatever its offsets).
void expect_read_after_bytes_before_header(const std::string& path, int pages) {
    const quillon::command_result check = quillon::run_command({"qpdf", "--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(quillon::pdf_page_count(path), pages);
    const quillon::command_result text = quillon::run_command({"pdftotext", path, "-"});
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.err, "");
    for (int p = 1; p <= 3; ++p) EXPECT_NE(text.out.find("Page " + std::to_string(p)), std::string::npos);
}

// Five bytes before "%PDF-", every offset counted from the header (as readers take them): split,
// merge and append read the file, and an update counts its offsets the same way.
TEST(ExistingFile, OffsetsCountedFromTheHeaderAfterBytesBeforeIt) {
    for (xref_kind kind : {xref_kind::table, xref_kind::stream, xref_kind::hybrid}) {
        fixture_options options;
        options.kind = kind;
        options.object_streams = kind == xref_kind::hybrid;
        const std::string name = "existing/before-header-" + std::to_string(static_cast<int>(kind));
        // The bytes before the header may hold a "%" of their own.
        const std::string before = kind == xref_kind::stream ? "%!\n%\n" : "JUNK\n";
        const std::string path = write_test_file(name + ".pdf", before + build_pdf(text_page_bodies(3), options));
        expect_read_after_bytes_before_header(path, 3);

        pdf_document* split = open_document_for_split(path.c_str());
        ASSERT_NE(split, nullptr) << last_existing_error();
        const std::string prefix = test_output_path(name + "-piece");
        ASSERT_EQ(set_split_settings(split, 1, 1, nullptr, prefix.c_str()), 1);
        EXPECT_EQ(close_split_merge_document(split), 3);
        for (int p = 1; p <= 3; ++p) {
            const std::string piece = prefix + std::to_string(p) + ".pdf";
            quillon::expect_valid_pdf(piece, 1);
            EXPECT_NE(quillon::pdf_text(piece).find("Page " + std::to_string(p)), std::string::npos) << piece;
        }

        const std::string merged = test_output_path(name + "-merged.pdf");
        pdf_document* merge = open_document_for_merge(merged.c_str(), 2);
        ASSERT_NE(merge, nullptr);
        EXPECT_EQ(set_merge_list(merge, 0, 0, path.c_str(), nullptr), 1);
        EXPECT_EQ(set_merge_list(merge, 0, 0, path.c_str(), "2"), 2);
        EXPECT_EQ(close_split_merge_document(merge), 1);
        quillon::expect_valid_pdf(merged, 4);

        const std::string original = read_file(path);
        ASSERT_EQ(append_pages(path, 2, "Appended page"), EXISTING_OK) << last_existing_error();
        EXPECT_EQ(read_file(path).compare(0, original.size(), original), 0);
        expect_read_after_bytes_before_header(path, 5);
        ASSERT_EQ(append_pages(path, 1, "Second update"), EXISTING_OK) << last_existing_error();
        expect_read_after_bytes_before_header(path, 6);
        EXPECT_NE(quillon::pdf_text(path).find("Second update 1"), std::string::npos);
    }
}

TEST(ExistingFile, AppendsToFilesOfOtherMakers) {
    std::string source = engine_file("existing/makers-source.pdf");
    struct maker {
        const char* name;
        const char* program;
        std::vector<std::string> command;  // "IN" and "OUT" stand for the paths
    } makers[] = {
        {"qpdf-object-streams", "qpdf", {"qpdf", "--object-streams=generate", "IN", "OUT"}},
        {"qpdf-plain", "qpdf", {"qpdf", "--object-streams=disable", "--compress-streams=n", "IN", "OUT"}},
        {"qpdf-linearized", "qpdf", {"qpdf", "--linearize", "IN", "OUT"}},
        {"ghostscript", "gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", "OUT", "IN"}},
    };
    for (const maker& m : makers) {
        if (!have(m.program)) {
            ADD_FAILURE() << m.program << " is missing: run scripts/setup";
            continue;
        }
        std::string out = test_output_path(std::string("existing/maker-") + m.name + ".pdf");
        std::vector<std::string> command;
        for (const std::string& a : m.command) command.push_back(a == "IN" ? source : a == "OUT" ? out : a);
        ASSERT_EQ(quillon::run_command(command).exit_code, 0) << m.name;
        expect_appends(out, 3, "Old page 3");
    }
    // This engine's own file, with its outlines, and cairo's through rsvg-convert.
    expect_appends(engine_file("existing/maker-engine.pdf"), 3, "Old page 2");
    if (!have("rsvg-convert")) {
        ADD_FAILURE() << "rsvg-convert is missing: run scripts/setup";
        return;
    }
    std::string svg = write_test_file("existing/cairo.svg",
                                      "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>"
                                      "<rect x='10' y='10' width='100' height='50' fill='teal'/>"
                                      "<text x='20' y='120' font-family='sans-serif' font-size='20'>Cairo page</text></svg>");
    std::string cairo = test_output_path("existing/maker-cairo.pdf");
    ASSERT_EQ(quillon::run_command({"rsvg-convert", "-f", "pdf", "-o", cairo, svg}).exit_code, 0);
    expect_appends(cairo, 1, "Cairo page");
}

TEST(ExistingFile, AppendsToDebianManuals) {
    // Manuals of packages scripts/setup installs: pdfTeX with a cross-reference table, and
    // pdfTeX with cross-reference and object streams.
    struct manual {
        const char* path;
        int pages;
        const char* text;
    } manuals[] = {
        {"/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", 29, "CRC"},
        {"/usr/share/doc/bzip2/manual.pdf.gz", 38, "bzip2"},
    };
    int found = 0;
    for (const manual& m : manuals) {
        struct stat st {};
        if (::stat(m.path, &st) != 0) continue;
        ++found;
        std::string name = std::string(m.path).substr(std::string(m.path).rfind('/') + 1);
        std::string out = test_output_path("existing/manual-" + name.substr(0, name.size() - 3));
        ASSERT_EQ(quillon::run_command({"sh", "-c", "gzip -dc '" + std::string(m.path) + "' > '" + out + "'"}).exit_code, 0);
        expect_appends(out, m.pages, m.text);
    }
    if (found == 0) GTEST_SKIP() << "no PDF manual installed (scripts/setup installs them)";
}

TEST(ExistingFile, KeepsInformationValuesAsTheyMean) {
    std::vector<std::string> bodies = text_page_bodies(1);
    int info = static_cast<int>(bodies.size()) + 1;
    bodies.push_back("<</Title (a\\(b\\) c\\\\d/e) /Author (\\101\\102\\0401) /Subject <48656C6C6F> "
                     "/Keywords <FEFF00480069> /Creator " + std::to_string(info + 1) + " 0 R "
                     "/Producer (http://example.org/x) /Company (Acme/Works) /Trapped /False "
                     "/CreationDate (D:20200102030405Z) /Custom#20Key (spaced) /Empty () /A#2FB#28 <FEFF4E00> "
                     "/Rating 5 /Mood /Happy /Pair [1 (two)]>>");
    bodies.push_back("(Indirect creator)");
    fixture_options options;
    options.trailer = "/Info " + std::to_string(info) + " 0 R";
    std::string path = write_test_file("existing/information.pdf", build_pdf(bodies, options));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(append_pages(path, 1, "New"), EXISTING_OK) << last_existing_error();
        quillon::expect_valid_pdf(path, 2 + round);
    }
    quillon::command_result r = quillon::run_command({"pdfinfo", "-custom", path});
    ASSERT_EQ(r.exit_code, 0);
    for (const char* expected : {"Title:           a(b) c\\d/e", "Author:          AB 1", "Subject:         Hello",
                                 "Keywords:        Hi", "Creator:         Indirect creator",
                                 "Producer:        http://example.org/x", "Company:         Acme/Works",
                                 "CreationDate:    Thu Jan  2 03:04:05 2020 UTC", "Custom Key:      spaced\n",
                                 "A/B(:            一\n"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // A name stays a name (pdfinfo does not show it); keys that need escapes keep them, and an
    // empty value is kept.
    std::string file = read_file(path);
    const size_t info_at = file.rfind(" obj ", file.rfind("/Producer"));  // the newest Info object
    EXPECT_NE(file.find("/Trapped /False", info_at), std::string::npos);
    EXPECT_NE(file.find("/Custom#20Key (spaced)", info_at), std::string::npos) << file.substr(info_at);
    EXPECT_NE(file.find("/Empty ()", info_at), std::string::npos) << file.substr(info_at);
    // Values that are no text stay as the file had them.
    for (const char* kept : {"/Rating 5", "/Mood /Happy", "/Pair [1 (two)]"})
        EXPECT_NE(file.find(kept, info_at), std::string::npos) << kept << "\n" << file.substr(info_at);
    EXPECT_NE(file.find(std::string("/A#2FB#28 (\xFE\xFF" "N\0)", 16), info_at), std::string::npos) << file.substr(info_at);
}

TEST(ExistingFile, KeepsPagesWithoutContentsAndInheritedBoxes) {
    // The second page has no /Contents and no box of its own.
    std::vector<std::string> bodies = {
        "<</Type /Catalog /Pages 2 0 R>>",
        "<</Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 /MediaBox [-10.5 -20 289.5 180]>>",
        "<</Type /Page /Parent 2 0 R /Resources <<>> /Contents 5 0 R>>",
        "<</Type /Page /Parent 2 0 R /Resources <<>>>>",
        "<</Length 8>>\nstream\n0 0 m S \nendstream",
        "<</Type /Page /Parent 2 0 R>>",
    };
    std::string path = write_test_file("existing/no-contents.pdf", build_pdf(bodies));
    ASSERT_EQ(append_pages(path, 2, "New"), EXISTING_OK) << last_existing_error();
    quillon::expect_valid_pdf(path, 5);
}

TEST(ExistingFile, AnUpdateStartsOnALineOfItsOwn) {
    // The file ends right after "%%EOF": the update's first object must not join that comment.
    std::string bytes = build_pdf(text_page_bodies(2));
    ASSERT_EQ(bytes.back(), '\n');
    bytes.pop_back();
    std::string path = write_test_file("existing/no-last-line-end.pdf", bytes);
    ASSERT_EQ(append_pages(path, 1, "New"), EXISTING_OK) << last_existing_error();
    std::string file = read_file(path);
    EXPECT_EQ(file.compare(0, bytes.size(), bytes), 0);
    EXPECT_EQ(file.substr(bytes.size(), 1), "\n");
    quillon::expect_valid_pdf(path, 3);
}

TEST(ExistingFile, KidsAndCountHeldInObjectsOfTheirOwn) {
    std::vector<std::string> bodies = text_page_bodies(2);
    bodies[1] = "<</Type /Pages /Kids 8 0 R /Count 9 0 R>>";
    bodies.push_back("[3 0 R 5 0 R]");
    bodies.push_back("2");
    std::string path = write_test_file("existing/indirect-kids.pdf", build_pdf(bodies));
    quillon::expect_valid_pdf(path, 2);
    expect_appends(path, 2, "Page 2");
}

TEST(ExistingFile, OpenActionNamesAnOldPage) {
    std::string path = write_test_file("existing/open-action.pdf", build_pdf(text_page_bodies(4)));
    pdf_document* doc = document_update_file(path.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->existing.existing_page_ids, (std::vector<int>{3, 5, 7, 9}));
    EXPECT_EQ(doc->existing.existing_page_count, 4);
    begin_page(doc, 300, 200);
    end_page(doc);
    doc->open_action = 1;
    doc->open_page = 3;
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 5);
    // Page 3 of text_page_bodies is object 7.
    EXPECT_NE(read_file(path).find("/OpenAction[7 0 R /Fit]"), std::string::npos);
}

// A page tree that loops or miscounts its pages is refused before anything is written: pages
// added to it would only make it worse.
TEST(ExistingFile, ABrokenPageTreeIsRefusedAndLeftAsItWas) {
    std::vector<std::string> self_kid = text_page_bodies(3);
    self_kid[1] = "<</Type /Pages /Kids [3 0 R 2 0 R 5 0 R 7 0 R] /Count 1>>";  // the root among its kids
    std::vector<std::string> miscounted = text_page_bodies(3);
    miscounted[1] = "<</Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 1>>";
    for (const auto& [name, bodies] : {std::pair{"self-kid", self_kid}, std::pair{"miscounted", miscounted}}) {
        const std::string path = write_test_file(std::string("existing/broken-tree-") + name + ".pdf", build_pdf(bodies));
        const std::string original = read_file(path);
        EXPECT_EQ(append_pages(path, 1, "Appended page"), EXISTING_FAILED) << name;
        EXPECT_NE(last_existing_error().find("page tree"), std::string::npos) << last_existing_error();
        EXPECT_EQ(read_file(path), original) << name;
    }
}

TEST(ExistingFile, AnUnfinishedUpdateLeavesTheFileAsItWas) {
    std::string path = write_test_file("existing/unfinished.pdf", build_pdf(text_page_bodies(2)));
    std::string original = read_file(path);
    pdf_document* doc = document_update_file(path.c_str());
    ASSERT_NE(doc, nullptr);
    for (int p = 0; p < 3; ++p) {
        begin_page(doc, 300, 200);
        end_page(doc);  // pages are flushed into the file as they end
    }
    delete_document(doc);  // never closed
    EXPECT_EQ(read_file(path), original);
    quillon::expect_valid_pdf(path, 2);

    // A write that fails halfway (a full disk): closed, but not whole, so cut back too.
    doc = document_update_file(path.c_str());
    ASSERT_NE(doc, nullptr);
    begin_page(doc, 300, 200);
    end_page(doc);
    doc->write = [](pdf_document*, const void*, size_t) -> size_t { return 0; };
    begin_page(doc, 300, 200);
    end_page(doc);
    close_document(doc);
    EXPECT_TRUE(doc->output.broken);
    delete_document(doc);
    EXPECT_EQ(read_file(path), original);
}

// While an update is written the file is as it was; it is replaced by the whole updated file,
// which keeps the file's permissions. A job killed at any point leaves one of the two.
TEST(ExistingFile, TheFileIsReplacedOnlyByTheWholeUpdate) {
    std::string path = write_test_file("existing/replaced.pdf", build_pdf(text_page_bodies(2)));
    chmod(path.c_str(), 0640);
    std::string original = read_file(path);
    pdf_document* doc = document_update_file(path.c_str());
    ASSERT_NE(doc, nullptr);
    for (int p = 0; p < 3; ++p) {
        begin_page(doc, 300, 200);
        end_page(doc);
        EXPECT_EQ(read_file(path), original);
    }
    EXPECT_EQ(close_document(doc), 1);
    delete_document(doc);
    std::string updated = read_file(path);
    EXPECT_EQ(updated.compare(0, original.size(), original), 0);
    quillon::expect_valid_pdf(path, 5);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ExistingFile, UpdateAfterACrossReferenceStreamIsByteExact) {
    quillon::scoped_fixed_clock clock(1700000000, 0);
    std::string path = write_test_file("existing/golden-stream.pdf", build_pdf(text_page_bodies(1), stream_options()));
    size_t old_size = read_file(path).size();
    pdf_document* doc = document_update_file(path.c_str());
    ASSERT_NE(doc, nullptr);
    doc->fixed_identifier_set = true;
    doc->compression_level = 0;
    begin_page(doc, 300, 200);
    write_string(doc, "0 0 m 10 10 l S ");
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    std::string file = read_file(path);
    std::string added = file.substr(old_size);
    // From the new page-tree leaf on: Info (new: the old file has none), the old root with the
    // new leaf, and the cross-reference stream: rows for object 2 and 7 to 13 (W 1 2 2).
    size_t tail = added.find("10 0 obj");
    ASSERT_NE(tail, std::string::npos) << added;
    const std::string expected = std::string(
        "10 0 obj  <</Type /Pages /Count 1 /Parent 2 0 R /Kids[7 0 R ]>> endobj "
        "12 0 obj  <</Producer (Quillon PDF Writer) /CreationDate (D:20231114221320Z) /ModDate (D:20231114221320Z) >> endobj "
        "2 0 obj <</Type /Pages /Kids [3 0 R  10 0 R ] /Count 2 >> endobj "
        "13 0 obj  <</Type /XRef /Size 14 /Index [2 1 7 7] /W [1 2 2] /Length 40 /Info 12 0 R /Root 1 0 R /Prev 391 "
        "/ID[<00000000000000000000000000000000><00000000000000000000000000000000>] >> stream\r\n"
        "\x01\x04\x02\x00\x00\x01\x02\xb6\x00\x00\x01\x02]\x00\x00\x01\x02\xa4\x00\x00"
        "\x01\x03G\x00\x00\x01\x03!\x00\x00\x01\x03\x8e\x00\x00\x01\x04" "C\x00\x00"
        "\r\nendstream endobj \rstartxref\r\r1091\r%%EOF\r\n", 527);
    EXPECT_EQ(added.substr(tail), expected);
    // Each row names where its object begins.
    const int numbers[] = {2, 7, 8, 9, 10, 11, 12, 13};
    size_t rows = expected.find("stream\r\n") + 8;
    for (int i = 0; i < 8; ++i) {
        size_t at = static_cast<unsigned char>(expected[rows + 5 * i + 1]) << 8 | static_cast<unsigned char>(expected[rows + 5 * i + 2]);
        EXPECT_EQ(file.compare(at, std::to_string(numbers[i]).size() + 6, std::to_string(numbers[i]) + " 0 obj"), 0)
            << "row " << i;
    }
    quillon::expect_valid_pdf(path, 2);
}
