// Split and merge: output names, range groups, merged inputs with the same object numbers,
// links and inherited attributes through the page copier, the log and progress, the settings.
#include "split_merge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

#include "annotations.h"
#include "document_testing.h"
#include "existing_file.h"
#include "pdf_fixtures.h"
#include "win_time.h"

namespace {

using quillon::build_pdf;
using quillon::fixture_options;
using quillon::read_file;
using quillon::test_output_path;
using quillon::text_page_bodies;
using quillon::write_test_file;
using quillon::xref_kind;

// A fresh folder under the test output.
std::string fresh_folder(const std::string& name) {
    std::string folder = test_output_path(name + "/x");
    folder.resize(folder.size() - 2);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

int split(const std::string& path, int kind, const char* ranges, const std::string& prefix, const std::string& log = "") {
    pdf_document* doc = open_document_for_split(path.c_str());
    if (!doc) return -100;
    EXPECT_EQ(set_split_settings(doc, 1, kind, ranges, prefix.c_str()), 1);
    if (!log.empty()) {
        EXPECT_EQ(set_split_merge_log(doc, log.c_str()), 1);
    }
    return close_split_merge_document(doc);
}

// Object number of the page that a page's first link annotation leads to (-1: none).
long link_target(existing_pdf& file, int page_number) {
    pdf_object page;
    if (!file.read_object(page_number, page)) return -1;
    const pdf_value* annots = page.value.get("Annots");
    pdf_value list;
    if (!annots || !file.resolve(*annots, list) || !list.is(pdf_kind::array)) return -1;
    for (const pdf_value& ref : list.items) {
        pdf_value annot;
        file.resolve(ref, annot);
        const pdf_value* dest = annot.get("Dest");
        if (!dest) continue;
        if (!dest->is(pdf_kind::array) || dest->items.empty()) return -1;
        return dest->items[0].is(pdf_kind::reference) ? dest->items[0].number : 0;
    }
    return -1;
}

// The page object numbers of a file, in order.
std::vector<int> page_numbers_of(const std::string& path) {
    pdf_document* doc = document_append_to_file(path.c_str(), nullptr, 0);
    EXPECT_NE(doc, nullptr) << path;
    if (!doc) return {};
    std::vector<int> numbers = doc->existing.existing_page_ids;
    delete_document(doc);
    return numbers;
}

// Three pages: page 1 links to page 3, page 3 to page 1, page 2 has a web link.
std::string linked_file(const std::string& name) {
    quillon::test_document d(name);
    for (int p = 1; p <= 3; ++p) {
        d.begin();
        annotation a;
        a.llx = 10, a.lly = 10, a.urx = 100, a.ury = 40;
        if (p == 2) {
            add_web_link(d.doc, 10, 10, 100, 40, "https://example.org/two");
        } else {
            a.kind = ANNOT_PAGE_LINK;
            a.page = p == 1 ? 3 : 1;
            append_annotation(d.doc, a);
        }
        end_page(d.doc);
    }
    d.close();
    return d.path;
}

}  // namespace

TEST(Split, EveryPageIntoAFileNumberedByTheSourcesPageCount) {
    for (int pages : {9, 12}) {
        std::string folder = fresh_folder("split/every-" + std::to_string(pages));
        std::string source = write_test_file("split/every-" + std::to_string(pages) + ".pdf", build_pdf(text_page_bodies(pages)));
        EXPECT_EQ(split(source, 1, nullptr, folder + "/out"), pages);
        for (int p = 1; p <= pages; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, pages > 9 ? "/out%02d.pdf" : "/out%d.pdf", p);
            std::string path = folder + name;
            quillon::expect_valid_pdf(path, 1);
            EXPECT_NE(quillon::pdf_text(path).find("Page " + std::to_string(p)), std::string::npos) << path;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), pages);
    }
}

TEST(Split, ByRangeGroupsWithTheLog) {
    quillon::scoped_fixed_clock clock(1700000000, 0);
    std::string folder = fresh_folder("split/ranges");
    fixture_options options;
    options.kind = xref_kind::stream;
    options.object_streams = true;
    std::string source = write_test_file("split/ranges.pdf", build_pdf(text_page_bodies(6), options));
    std::string log = folder + "/split.log";
    // Group 3 lies past the end, so two files: numbered by their groups.
    EXPECT_EQ(split(source, 2, "1-3;5;9-12", folder + "/part", log), 2);
    quillon::expect_valid_pdf(folder + "/part1.pdf", 3);
    quillon::expect_valid_pdf(folder + "/part2.pdf", 1);
    EXPECT_NE(quillon::pdf_text(folder + "/part2.pdf").find("Page 5"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder + "/part3.pdf"));
    EXPECT_EQ(read_file(log), "[Split Convert]\nTime=11-14-2023 22:13:20\nInput File=" + source + "\nOutput File=" +
                                  folder + "/part***.pdf\nResult=OK\n\n");
    // A run such as 5-3 selects nothing: no file, a parameter error.
    EXPECT_EQ(split(source, 2, "5-3", folder + "/none", log), SPLIT_MERGE_PARAMETER_ERROR);
    EXPECT_NE(read_file(log).find("Result=Error\nDetail=Parameter error.\n\n"), std::string::npos);
}

// A piece named as the file being split, by whatever name, is refused before any piece is
// written: the source stays as it was.
TEST(Split, APieceThatIsItsSourceIsRefusedBeforeAnythingIsWritten) {
    struct row {
        const char* name;
        const char* source;  // the file split, in the folder
        const char* link;    // another name of it made in the folder ("" none; "=" a hard link)
        const char* prefix;  // in the folder
        int kind;
        const char* ranges;
        const char* refused;  // the piece refused
    } rows[] = {
        {"same name", "same1.pdf", "", "/same", 1, nullptr, "/same1.pdf"},
        {"another spelling", "same1.pdf", "", "/./same", 1, nullptr, "/./same1.pdf"},
        {"a later piece", "same2.pdf", "", "/same", 2, "1;2-3", "/same2.pdf"},
        {"a hard link", "book.pdf", "=", "/link", 1, nullptr, "/link1.pdf"},
        {"a symbolic link", "book.pdf", "link3.pdf", "/link", 1, nullptr, "/link3.pdf"},
    };
    const std::string bytes = build_pdf(text_page_bodies(3));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string folder = fresh_folder(std::string("split/self-") + r.name);
        std::string source = folder + "/" + r.source;
        write_test_file(std::string("split/self-") + r.name + "/" + r.source, bytes);
        if (std::string(r.link) == "=")
            std::filesystem::create_hard_link(source, folder + "/link1.pdf");
        else if (*r.link)
            std::filesystem::create_symlink(source, folder + "/" + r.link);
        const auto files_before = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
        pdf_document* doc = open_document_for_split(source.c_str());
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(set_split_settings(doc, 1, r.kind, r.ranges, (folder + r.prefix).c_str()), 1);
        split_outcome outcome;
        ASSERT_EQ(watch_split(doc, &outcome), 1);
        EXPECT_EQ(close_split_merge_document(doc), SPLIT_MERGE_ABNORMITY);
        EXPECT_EQ(outcome.failed, folder + r.refused);
        EXPECT_EQ(outcome.reason, "it is the file being split");
        EXPECT_TRUE(outcome.written.empty());
        EXPECT_EQ(read_file(source), bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                  files_before);
    }
}

TEST(Split, KeepsLinksBetweenCopiedPagesAndInheritedAttributes) {
    std::string folder = fresh_folder("split/links");
    std::string source = linked_file("split/links.pdf");
    EXPECT_EQ(split(source, 2, "1,3;2", folder + "/l"), 2);
    quillon::expect_valid_pdf(folder + "/l1.pdf", 2);
    existing_pdf file;
    ASSERT_EQ(file.open(folder + "/l1.pdf", 12, 20), EXISTING_OK);
    std::vector<int> pages = page_numbers_of(folder + "/l1.pdf");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(link_target(file, pages[0]), pages[1]);  // page 1 -> page 3, now the second
    EXPECT_EQ(link_target(file, pages[1]), pages[0]);
    quillon::command_result urls = quillon::run_command({"pdfinfo", "-url", folder + "/l2.pdf"});
    EXPECT_NE(urls.out.find("https://example.org/two"), std::string::npos) << urls.out;

    // Boxes of any sign and fraction and the rotation come from the page tree.
    std::vector<std::string> bodies = text_page_bodies(2);
    bodies[1] = "<</Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Rotate 90 /CropBox [0 0 250.25 150]>>";
    bodies[2] = "<</Type /Page /Parent 2 0 R /MediaBox [-10.5 -20 289.5 180] /Resources <</Font <</F1 7 0 R>>>> /Contents 4 0 R>>";
    std::string boxed = write_test_file("split/inherited.pdf", build_pdf(bodies));
    EXPECT_EQ(split(boxed, 2, "1", folder + "/boxed"), 1);
    quillon::expect_valid_pdf(folder + "/boxed1.pdf", 1);
    quillon::command_result box = quillon::run_command({"pdfinfo", "-f", "1", "-l", "1", "-box", folder + "/boxed1.pdf"});
    EXPECT_NE(box.out.find("Page    1 MediaBox:    -10.50   -20.00   289.50   180.00"), std::string::npos) << box.out;
    EXPECT_NE(box.out.find("Page    1 CropBox:       0.00     0.00   250.25   150.00"), std::string::npos) << box.out;
    EXPECT_NE(box.out.find("Page    1 rot:   90"), std::string::npos) << box.out;
}

TEST(Split, NamedDestinationsBecomeTheirPagesAndOverlongOnesAreNotCopiedForEveryLink) {
    // Page 1 links by name to page 2: first "near", then 200 times "far", whose array is padded
    // far beyond any destination (those links lead nowhere).
    std::string links = "<</Type /Annot /Subtype /Link /Rect [10 10 50 50] /Border [0 0 0] /Dest (near)>> ";
    for (int i = 0; i < 200; ++i) links += "<</Type /Annot /Subtype /Link /Rect [60 10 90 50] /Border [0 0 0] /Dest (far)>> ";
    const std::vector<std::string> bodies = {
        "<</Type /Catalog /Pages 2 0 R /Names <</Dests 6 0 R>>>>",
        "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>",
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + links + "]>>",
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]>>",
        "<</D [4 0 R /Fit]>>",
        "<</Names [(far) 7 0 R (near) 5 0 R]>>",
        "[4 0 R /XYZ 0 0 0 (" + std::string(20000, 'x') + ")]",
    };
    std::string folder = fresh_folder("split/named");
    std::string source = write_test_file("split/named/source.pdf", build_pdf(bodies));
    EXPECT_EQ(split(source, 2, "1-2", folder + "/n"), 1);
    const std::string out = folder + "/n1.pdf";
    quillon::expect_valid_pdf(out, 2);
    existing_pdf file;
    ASSERT_EQ(file.open(out, 12, 20), EXISTING_OK);
    std::vector<int> pages = page_numbers_of(out);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(link_target(file, pages[0]), pages[1]);
    EXPECT_LT(read_file(out).size(), 100000u);
}

// Object numbers of the pages that the links of a page lead to, by /Dest or a /GoTo action's
// /D, in the order of its /Annots (0: a link that leads nowhere).
std::vector<long> link_targets(existing_pdf& file, int page_number) {
    std::vector<long> targets;
    pdf_object page;
    pdf_value list;
    const pdf_value* annots = file.read_object(page_number, page) ? page.value.get("Annots") : nullptr;
    if (!annots || !file.resolve(*annots, list) || !list.is(pdf_kind::array)) return targets;
    for (const pdf_value& ref : list.items) {
        pdf_value annot;
        file.resolve(ref, annot);
        const pdf_value* dest = annot.get("Dest");
        if (const pdf_value* action = annot.get("A"); !dest && action) dest = action->get("D");
        if (!dest) continue;
        bool leads = dest->is(pdf_kind::array) && !dest->items.empty() && dest->items[0].is(pdf_kind::reference);
        targets.push_back(leads ? dest->items[0].number : 0);
    }
    return targets;
}

TEST(Split, ALinkedSourceIsReadOnceForAllItsPieces) {
    // 100 pages, each with a link by name to itself and one to the next page, the names in one
    // name tree, every object that is not a stream in object streams of 25 (17 streams). Each
    // piece's copier asks for the names: the tree and the object streams are read once for the
    // whole split, not once per piece (which made a split cost its pages squared).
    const int pages = 100;
    fixture_options options;
    options.kind = xref_kind::stream;
    options.object_streams = true;
    options.objects_per_stream = 25;
    std::string bytes = build_pdf(quillon::linked_page_bodies(pages), options);
    int object_streams = 0;
    for (size_t at = bytes.find("/Type /ObjStm"); at != std::string::npos; at = bytes.find("/Type /ObjStm", at + 1))
        ++object_streams;
    ASSERT_GT(object_streams, 8);
    std::string folder = fresh_folder("split/linked");
    std::string source = write_test_file("split/linked/source.pdf", bytes);

    pdf_document* doc = open_document_for_split(source.c_str());
    ASSERT_NE(doc, nullptr) << last_existing_error();
    ASSERT_EQ(set_split_settings(doc, 1, 1, nullptr, (folder + "/p").c_str()), 1);
    existing_pdf& reader = existing_source_of(doc)->file;
    const long long read_at_open = reader.objects_read;
    for (int p = 1; p <= pages; ++p) ASSERT_EQ(split_each_page(doc, p), 1) << p;
    EXPECT_EQ(reader.object_streams_decoded, object_streams);
    // Per piece its page, two links, content, resources and font; once the catalog, the names,
    // the tree's root, 4 leaves and 100 destinations: about 7 reads a piece (reading the tree for
    // each piece would take over 100).
    EXPECT_LE(reader.objects_read - read_at_open, 10 * pages);
    delete_document(doc);

    // Each piece's link to its own page leads to the copy; the one to the next page, left out,
    // leads nowhere.
    for (int p : {1, 57, 100}) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%03d.pdf", p);
        const std::string out = folder + name;
        quillon::expect_valid_pdf(out, 1);
        EXPECT_NE(quillon::pdf_text(out).find("Page " + std::to_string(p)), std::string::npos) << out;
        existing_pdf file;
        ASSERT_EQ(file.open(out, 12, 20), EXISTING_OK) << out;
        std::vector<int> copied = page_numbers_of(out);
        ASSERT_EQ(copied.size(), 1u);
        EXPECT_EQ(link_targets(file, copied[0]), (std::vector<long>{copied[0], 0})) << out;
    }
    // Pieces of two pages: the link to the next page leads to the copy of that page.
    EXPECT_EQ(split(source, 2, "1-2;99-100", folder + "/pair"), 2);
    for (const char* name : {"/pair001.pdf", "/pair002.pdf"}) {  // numbered as wide as the page count
        const std::string out = folder + name;
        quillon::expect_valid_pdf(out, 2);
        existing_pdf file;
        ASSERT_EQ(file.open(out, 12, 20), EXISTING_OK) << out;
        std::vector<int> copied = page_numbers_of(out);
        ASSERT_EQ(copied.size(), 2u);
        EXPECT_EQ(link_targets(file, copied[0]), (std::vector<long>{copied[0], copied[1]})) << out;
        EXPECT_EQ(link_targets(file, copied[1])[0], copied[1]) << out;
    }
}

TEST(Split, StopsAtTheFirstPieceThatCannotBeWrittenAndTellsWhichWere) {
    // The second piece's name is taken by a folder that holds a file: it cannot be written.
    struct row {
        int kind;
        const char* ranges;
    } rows[] = {{1, nullptr}, {2, "1;2;3-4;5"}};
    std::string source = write_test_file("split/stops.pdf", build_pdf(text_page_bodies(5)));
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        std::string folder = fresh_folder("split/stops-" + std::to_string(r.kind));
        std::filesystem::create_directories(folder + "/s2.pdf");
        write_test_file("split/stops-" + std::to_string(r.kind) + "/s2.pdf/kept", "kept");
        pdf_document* doc = open_document_for_split(source.c_str());
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(set_split_settings(doc, 1, r.kind, r.ranges, (folder + "/s").c_str()), 1);
        split_outcome outcome;
        ASSERT_EQ(watch_split(doc, &outcome), 1);
        EXPECT_EQ(close_split_merge_document(doc), SPLIT_MERGE_ABNORMITY);
        EXPECT_EQ(outcome.written, std::vector<std::string>{folder + "/s1.pdf"});
        EXPECT_EQ(outcome.failed, folder + "/s2.pdf");
        EXPECT_EQ(outcome.reason, "Is a directory");
        quillon::expect_valid_pdf(folder + "/s1.pdf", 1);
        for (const char* name : {"/s3.pdf", "/s4.pdf", "/s5.pdf"}) EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
        EXPECT_EQ(read_file(folder + "/s2.pdf/kept"), "kept");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    }
    // Only split sources are watched.
    split_outcome outcome;
    EXPECT_EQ(watch_split(nullptr, &outcome), 0);
}

TEST(Split, ALongInheritedValueIsWrittenOnceForAllThePagesThatInheritIt) {
    // 60 pages take their font from the root's /Resources, padded to 5000 bytes; the /MediaBox
    // they inherit too is short and goes into each page.
    const int pages = 60;
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>", ""};
    std::string kids;
    const int font = 3 + 2 * pages;
    for (int p = 0; p < pages; ++p) {
        kids += std::to_string(3 + 2 * p) + " 0 R ";
        bodies.push_back("<</Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * p) + " 0 R>>");
        std::string content = "BT /F1 18 Tf 20 100 Td (Page " + std::to_string(p + 1) + ") Tj ET";
        bodies.push_back("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
    }
    bodies[1] = "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                " /MediaBox [0 0 300 200] /Resources <</Font <</F1 " + std::to_string(font) + " 0 R>> /Pad (" +
                std::string(5000, 'x') + ")>>>>";
    bodies.push_back("<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    std::string folder = fresh_folder("split/long-inherited");
    std::string source = write_test_file("split/long-inherited/source.pdf", build_pdf(bodies));
    EXPECT_EQ(split(source, 2, "1-60", folder + "/all"), 1);
    const std::string out = folder + "/all01.pdf";  // numbered to the width of the page count
    quillon::expect_valid_pdf(out, pages);
    const std::string text = quillon::pdf_text(out);
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    EXPECT_NE(text.find("Page 60"), std::string::npos);
    const std::string bytes = read_file(out);
    EXPECT_LT(bytes.size(), 50000u);
    quillon::command_result box = quillon::run_command({"pdfinfo", "-f", "60", "-l", "60", "-box", out});
    EXPECT_NE(box.out.find("Page   60 MediaBox:      0.00     0.00   300.00   200.00"), std::string::npos) << box.out;
}

TEST(Split, InheritedValuesAreKeptOnceForAllThePagesBelow) {
    // A large /Resources on the root, above an inner node of many pages: each page refers to the
    // one text rather than holding a copy of it.
    const int pages = 500;
    std::string big = "<</ProcSet [/PDF] /Marker (" + std::string(20000, 'x') + ")>>";
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>",
                                       "<</Type /Pages /Kids [3 0 R] /Count " + std::to_string(pages) +
                                           " /Resources " + big + ">>"};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        kids += std::to_string(4 + p) + " 0 R ";
        bodies.push_back("<</Type /Page /Parent 3 0 R /MediaBox [0 0 100 100]>>");
    }
    bodies.insert(bodies.begin() + 2, "<</Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                                          std::to_string(pages) + ">>");
    std::string path = write_test_file("split/shared-inherited.pdf", build_pdf(bodies));
    quillon::expect_valid_pdf(path, pages);
    pdf_document* doc = open_document_for_split(path.c_str());
    ASSERT_NE(doc, nullptr) << last_existing_error();
    existing_source* source = existing_source_of(doc);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->pages.size(), static_cast<size_t>(pages));
    const std::string* text = nullptr;
    for (const source_page& page : source->pages) {
        ASSERT_EQ(page.inherited.size(), 1u);
        EXPECT_EQ(page.inherited[0].first, "/Resources");
        if (!text) text = page.inherited[0].second.get();
        EXPECT_EQ(page.inherited[0].second.get(), text);
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, big);
    delete_document(doc);
}

namespace {

struct progress_call {
    int count, number;
    std::string input, output;
};

void record_progress(void* context, int count, int number, const char* input, const char* output) {
    static_cast<std::vector<progress_call>*>(context)->push_back({count, number, input, output});
}

}  // namespace

TEST(Merge, JoinsInputsWithTheSameNumbersLogsFailuresAndReportsProgress) {
    std::string folder = fresh_folder("merge/join");
    fixture_options streams;
    streams.kind = xref_kind::stream;
    streams.object_streams = true;
    std::string a = write_test_file("merge/join/a.pdf", build_pdf(text_page_bodies(3)));
    std::string b = write_test_file("merge/join/b.pdf", build_pdf(text_page_bodies(4), streams));
    std::string junk = write_test_file("merge/join/junk.pdf", "this is not a PDF file");
    std::string locked = write_test_file(
        "merge/join/locked.pdf",
        quillon::build_pdf(text_page_bodies(1), [] {
            fixture_options o;
            o.trailer = "/Encrypt 9 0 R";
            return o;
        }()));
    std::string out = folder + "/merged.pdf";
    std::string log = folder + "/merge.log";
    std::vector<progress_call> calls;
    {
        quillon::scoped_fixed_clock clock(1700000000, 0);
        pdf_document* doc = open_document_for_merge(out.c_str(), 2);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(set_split_merge_log(doc, log.c_str()), 1);
        EXPECT_EQ(set_split_merge_progress(doc, record_progress, &calls), 1);
        EXPECT_EQ(set_merge_list(doc, 0, 0, a.c_str(), "all pages"), 1);
        EXPECT_EQ(set_merge_list(doc, 0, 0, junk.c_str(), nullptr), 2);
        EXPECT_EQ(set_merge_list(doc, 0, 0, b.c_str(), "4,2"), 3);
        EXPECT_EQ(set_merge_list(doc, 0, 0, locked.c_str(), ""), 4);
        EXPECT_FALSE(std::filesystem::exists(out));  // written beside it until whole
        EXPECT_EQ(close_split_merge_document(doc), 1);
    }
    quillon::expect_valid_pdf(out, 5);
    std::string text = quillon::pdf_text(out);
    size_t a3 = text.find("Page 3"), b4 = text.find("Page 4"), b2 = text.find("Page 2", a3);
    EXPECT_TRUE(a3 != std::string::npos && b4 != std::string::npos && b2 != std::string::npos && a3 < b4 && b4 < b2)
        << text;
    EXPECT_EQ(read_file(log), "[Merge Convert]\nTime=11-14-2023 22:13:20\nInput File=" + a + "\nInput File=" + junk +
                                  " ...Error:Version too low (must above PDF-1.1).\nInput File=" + b +
                                  "\nInput File=" + locked + " ...Error:Encrypted PDF file.\nOutput File=" + out +
                                  "\nFinish.\n\n");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].count, 4);
    EXPECT_EQ(calls[2].number, 3);
    EXPECT_EQ(calls[2].input, b);
    EXPECT_EQ(calls[2].output, out);
    // The four inputs, the output and the log: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 6);
}

TEST(Merge, LinksToPagesLeftOutBecomeNull) {
    std::string folder = fresh_folder("merge/links");
    std::string linked = linked_file("merge/links/linked.pdf");
    std::string out = folder + "/merged.pdf";
    pdf_document* doc = open_document_for_merge(out.c_str(), 3);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(add_merge_input(doc, linked.c_str(), "1"), 1);
    EXPECT_EQ(add_merge_input(doc, linked.c_str(), "1-3"), 2);
    EXPECT_EQ(close_split_merge_document(doc), 1);
    quillon::expect_valid_pdf(out, 4);
    existing_pdf file;
    ASSERT_EQ(file.open(out, 12, 20), EXISTING_OK);
    std::vector<int> pages = page_numbers_of(out);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(link_target(file, pages[0]), -1);        // page 3 of the first input was left out
    EXPECT_EQ(link_target(file, pages[1]), pages[3]);  // the second input's links stay within it
    EXPECT_EQ(link_target(file, pages[3]), pages[1]);
}

// An output that is one of the inputs, by whatever name, is refused before anything is read:
// the input stays as it was and nothing is left beside it.
TEST(Merge, AnOutputThatIsOneOfItsInputsIsRefused) {
    struct row {
        const char* name;
        const char* output;  // in the folder
        const char* link;    // another name of the input made in the folder ("" none; "=" a hard link)
    } rows[] = {
        {"same name", "/a.pdf", ""},
        {"another spelling", "/./a.pdf", ""},
        {"a hard link", "/hard.pdf", "="},
        {"a symbolic link", "/soft.pdf", "soft.pdf"},
    };
    const std::string bytes = build_pdf(text_page_bodies(2));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string folder = fresh_folder(std::string("merge/self-") + r.name);
        std::string input = write_test_file(std::string("merge/self-") + r.name + "/a.pdf", bytes);
        std::string other = write_test_file(std::string("merge/self-") + r.name + "/b.pdf", bytes);
        if (std::string(r.link) == "=")
            std::filesystem::create_hard_link(input, folder + "/hard.pdf");
        else if (*r.link)
            std::filesystem::create_symlink(input, folder + "/" + r.link);
        const auto files_before = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
        const std::string out = folder + r.output;
        pdf_document* doc = open_document_for_merge(out.c_str(), 2);
        ASSERT_NE(doc, nullptr);
        split_outcome outcome;
        ASSERT_EQ(watch_merge(doc, &outcome), 1);
        EXPECT_EQ(add_merge_input(doc, other.c_str(), nullptr), 1);
        EXPECT_EQ(add_merge_input(doc, input.c_str(), nullptr), 2);
        EXPECT_EQ(close_split_merge_document(doc), 0);
        EXPECT_EQ(outcome.failed, out);
        EXPECT_EQ(outcome.reason, "it is one of the inputs (" + input + ")");
        EXPECT_EQ(read_file(input), bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                  files_before);
    }
}

TEST(SplitMerge, SettingsAreRefusedOutsideTheirModesAndWithBadRanges) {
    std::string source = write_test_file("settings/source.pdf", build_pdf(text_page_bodies(2)));
    pdf_document* split_doc = open_document_for_split(source.c_str());
    ASSERT_NE(split_doc, nullptr);
    std::string merge_path = fresh_folder("settings") + "/merged.pdf";
    pdf_document* merge_doc = open_document_for_merge(merge_path.c_str(), 2);
    ASSERT_NE(merge_doc, nullptr);
    struct row {
        const char* what;
        int result;
        int expected;
    } rows[] = {
        {"every page", set_split_settings(split_doc, 1, 1, nullptr, nullptr), 1},
        {"ranges", set_split_settings(split_doc, 1, 2, "1,3-5;8", nullptr), 1},
        {"ranges with a letter", set_split_settings(split_doc, 1, 2, "1,x", nullptr), 0},
        {"ranges missing", set_split_settings(split_doc, 1, 2, "", nullptr), 0},
        {"kind 3 kept", set_split_settings(split_doc, 3, 7, nullptr, nullptr), 1},
        {"kind 4", set_split_settings(split_doc, 4, 1, nullptr, nullptr), 0},
        {"split on a merge output", set_split_settings(merge_doc, 1, 1, nullptr, nullptr), 0},
        {"merge on a split source", set_merge_list(split_doc, 0, 0, "a.pdf", nullptr), 0},
        {"merge ranges with a letter", set_merge_list(merge_doc, 0, 0, "a.pdf", "1,x"), 0},
        {"merge without a path", set_merge_list(merge_doc, 0, 0, "", nullptr), 0},
        {"merge add", set_merge_list(merge_doc, 0, 0, "a.pdf", "2-"), 0},
        {"merge add all pages", set_merge_list(merge_doc, 0, 0, "a.pdf", "All Pages"), 1},
        {"merge add second", set_merge_list(merge_doc, 0, 0, "b.pdf", "1;2"), 2},
        {"merge remove past the end", set_merge_list(merge_doc, 1, 3, nullptr, nullptr), 0},
        {"merge remove first", set_merge_list(merge_doc, 1, 1, nullptr, nullptr), 1},
        {"log empty", set_split_merge_log(merge_doc, ""), 0},
        {"progress none", set_split_merge_progress(split_doc, nullptr, nullptr), 0},
        {"texts", set_split_merge_texts(split_doc, "a", "b"), 1},
    };
    for (const row& r : rows) EXPECT_EQ(r.result, r.expected) << r.what;
    ASSERT_EQ(merge_doc->split_merge.merge_inputs.size(), 1u);
    EXPECT_EQ(merge_doc->split_merge.merge_inputs[0].path, "b.pdf");
    EXPECT_EQ(split_doc->split_merge.split_prefix, source.substr(0, source.size() - 4));
    close_split_merge_document(split_doc);
    // Nothing merged: no output file.
    remove_merge_input(merge_doc, 1);
    EXPECT_EQ(close_split_merge_document(merge_doc), 0);
    EXPECT_FALSE(std::filesystem::exists(merge_path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(merge_path).parent_path()),
                            std::filesystem::directory_iterator()),
              0);
}

namespace {

// Link annotations of a file and how many of them lead to one of its pages.
struct link_count {
    int links = 0;
    int to_pages = 0;
};

link_count count_links(const std::string& path) {
    link_count count;
    std::vector<int> pages = page_numbers_of(path);
    existing_pdf file;
    EXPECT_EQ(file.open(path, 12, 20), EXISTING_OK);
    for (int number : pages) {
        pdf_object page;
        if (!file.read_object(number, page)) continue;
        pdf_value annots;
        const pdf_value* a = page.value.get("Annots");
        if (!a || !file.resolve(*a, annots)) continue;
        for (const pdf_value& ref : annots.items) {
            pdf_value annot;
            file.resolve(ref, annot);
            const pdf_value* dest = annot.get("Dest");
            pdf_value action;
            if (!dest && annot.get("A") && file.resolve(*annot.get("A"), action)) dest = action.get("D");
            if (!dest) continue;
            ++count.links;
            if (dest->is(pdf_kind::array) && !dest->items.empty() && dest->items[0].is(pdf_kind::reference) &&
                std::find(pages.begin(), pages.end(), dest->items[0].number) != pages.end())
                ++count.to_pages;
        }
    }
    return count;
}

}  // namespace

TEST(SplitMerge, FilesOfOtherMakersKeepTheirPagesTextAndLinks) {
    std::string folder = fresh_folder("split-merge/makers");
    std::string manual = folder + "/bzip2.pdf";
    if (quillon::run_command({"sh", "-c", "gzip -dc /usr/share/doc/bzip2/manual.pdf.gz > '" + manual + "'"}).exit_code != 0)
        GTEST_SKIP() << "the bzip2 manual is not installed (scripts/setup installs it)";
    // pdfTeX (cross-reference and object streams, links through named destinations), qpdf with
    // object streams, and Ghostscript.
    link_count before = count_links(manual);
    ASSERT_GT(before.links, 100);
    std::string linked = linked_file("split-merge/makers/linked.pdf");
    std::string packed = folder + "/packed.pdf";
    ASSERT_EQ(quillon::run_command({"qpdf", "--object-streams=generate", linked, packed}).exit_code, 0);
    std::string ghostscript = folder + "/ghostscript.pdf";
    ASSERT_EQ(quillon::run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o",
                                    ghostscript, linked}).exit_code,
              0);
    link_count from_ghostscript = count_links(ghostscript);

    std::string out = folder + "/merged.pdf";
    pdf_document* doc = open_document_for_merge(out.c_str(), 2);
    ASSERT_NE(doc, nullptr);
    add_merge_input(doc, manual.c_str(), nullptr);
    add_merge_input(doc, packed.c_str(), nullptr);
    add_merge_input(doc, ghostscript.c_str(), "3-1;3,1");
    ASSERT_EQ(close_split_merge_document(doc), 1);
    quillon::expect_valid_pdf(out, 43);
    link_count after = count_links(out);
    EXPECT_EQ(from_ghostscript.links, 2);
    EXPECT_EQ(after.links, before.links + 2 + 2);
    EXPECT_EQ(after.to_pages, after.links);
    std::string text = quillon::pdf_text(out);
    EXPECT_NE(text.find("bzip2 and libbzip2"), std::string::npos);
    quillon::command_result urls = quillon::run_command({"pdfinfo", "-url", out});
    for (const char* url : {"http://www.zlib.org", "https://example.org/two"})
        EXPECT_NE(urls.out.find(url), std::string::npos) << url;

    EXPECT_EQ(split(manual, 2, "1-10;37", folder + "/part"), 2);
    quillon::expect_valid_pdf(folder + "/part01.pdf", 10);
    quillon::expect_valid_pdf(folder + "/part02.pdf", 1);
    urls = quillon::run_command({"pdfinfo", "-url", folder + "/part02.pdf"});
    EXPECT_NE(urls.out.find("http://www.gzip.org"), std::string::npos) << urls.out;
}

namespace {

// A process that holds the lock of `path` until it is killed; returns once it holds it.
pid_t hold_lock_in_child(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        quillon::file_lock lock;
        char ok = lock.acquire(path) ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char ok = 'n';
    if (read(ready[0], &ok, 1) != 1) ok = 'n';
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(ok, 'y');
    return child;
}

}  // namespace

// Split and merge outputs are written under their file's lock: while another process writes the
// file, they wait for it (here 0.1 s) and then fail, leaving it as it is.
// What the split says of the piece it stopped at: why it could not be written, whether the file
// could not be opened (another job writes it, no folder) or not be written whole (too large).
TEST(Split, SaysWhyAPieceCouldNotBeWritten) {
    std::string folder = fresh_folder("split/why");
    std::string source = write_test_file("split/why/source.pdf", build_pdf(text_page_bodies(5)));
    auto watched_split = [&](const std::string& prefix, const char* ranges) {
        split_outcome outcome;
        pdf_document* doc = open_document_for_split(source.c_str());
        EXPECT_NE(doc, nullptr);
        if (!doc) return outcome;
        EXPECT_EQ(set_split_settings(doc, 1, ranges ? 2 : 1, ranges, prefix.c_str()), 1);
        EXPECT_EQ(watch_split(doc, &outcome), 1);
        EXPECT_EQ(close_split_merge_document(doc), SPLIT_MERGE_ABNORMITY);
        return outcome;
    };

    setenv("QUILLON_LOCK_WAIT", "0.1", 1);
    pid_t holder = hold_lock_in_child(folder + "/locked2.pdf");
    split_outcome outcome = watched_split(folder + "/locked", nullptr);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    unsetenv("QUILLON_LOCK_WAIT");
    EXPECT_EQ(outcome.written, std::vector<std::string>{folder + "/locked1.pdf"});
    EXPECT_EQ(outcome.failed, folder + "/locked2.pdf");
    EXPECT_EQ(outcome.reason, "another job is writing " + folder + "/locked2.pdf; gave up after waiting 0.1 seconds");

    outcome = watched_split(folder + "/missing/p", nullptr);
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(outcome.failed, folder + "/missing/p1.pdf");
    EXPECT_NE(outcome.reason.find("No such file or directory"), std::string::npos) << outcome.reason;

    // Files larger than the process may write: the one-page piece fits, the four-page one not.
    ASSERT_EQ(split(source, 2, "1;2-5", folder + "/size"), 2);
    const auto small = std::filesystem::file_size(folder + "/size1.pdf");
    const auto large = std::filesystem::file_size(folder + "/size2.pdf");
    ASSERT_LT(small + 200, large);
    for (const char* name : {"/size1.pdf", "/size2.pdf"}) std::filesystem::remove(folder + name);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{small + 100, small + 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        split_outcome in_child = watched_split(folder + "/size", "1;2-5");
        std::string text = std::to_string(in_child.written.size()) + "|" + in_child.failed + "|" + in_child.reason;
        _exit(write(said[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    close(said[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(said[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(text, "1|" + folder + "/size2.pdf|File too large");
    EXPECT_FALSE(std::filesystem::exists(folder + "/size2.pdf"));
}

TEST(SplitMerge, OutputsWaitForAnotherWriterOfTheirFile) {
    std::string folder = fresh_folder("split_merge/locked");
    std::string source = write_test_file("split_merge/locked/source.pdf", build_pdf(text_page_bodies(2)));
    std::string merged = write_test_file("split_merge/locked/merged.pdf", "another job's file");
    setenv("QUILLON_LOCK_WAIT", "0.1", 1);
    pid_t merge_holder = hold_lock_in_child(merged);
    pid_t split_holder = hold_lock_in_child(folder + "/part2.pdf");

    EXPECT_EQ(open_document_for_merge(merged.c_str(), 2), nullptr);
    EXPECT_EQ(split(source, 1, nullptr, folder + "/part"), -4) << "page 2 could not be written";
    EXPECT_EQ(read_file(merged), "another job's file");
    quillon::expect_valid_pdf(folder + "/part1.pdf", 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "/part2.pdf"));

    for (pid_t child : {merge_holder, split_holder}) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    pdf_document* doc = open_document_for_merge(merged.c_str(), 2);
    ASSERT_NE(doc, nullptr);
    add_merge_input(doc, source.c_str(), nullptr);
    EXPECT_EQ(close_split_merge_document(doc), 1);
    quillon::expect_valid_pdf(merged, 2);
    unsetenv("QUILLON_LOCK_WAIT");
}

// Pages that inherit a large /Resources from the tree cost what the file costs, not pages times
// its size: the inherited text is parsed once for all of them. Ten times the pages take about the
// time (processor time, whatever the load) that the few take.
TEST(SplitMerge, ALargeInheritedValueIsParsedOnceForAllItsPages) {
    const int pages = 300;
    std::string states;
    for (int i = 0; i < 25000; ++i) states += "/G" + std::to_string(i) + " <</CA 0.5>> ";
    std::vector<std::string> bodies = text_page_bodies(pages);
    const std::string font = std::to_string(bodies.size()) + " 0 R";
    bodies[1].insert(bodies[1].size() - 2, " /MediaBox [0 0 300 200] /Resources <</Font <</F1 " + font +
                                               ">> /ExtGState <<" + states + ">>>>");
    for (int p = 0; p < pages; ++p) {
        std::string& page = bodies[static_cast<size_t>(2 + 2 * p)];
        page.erase(page.find(" /MediaBox"), page.find(" /Contents") - page.find(" /MediaBox"));
    }
    std::string folder = fresh_folder("split_merge/inherited-once");
    std::string source = write_test_file("split_merge/inherited-once/source.pdf", build_pdf(bodies));
    ASSERT_GT(read_file(source).size(), 500000u);
    auto seconds = [](auto&& work) {
        std::clock_t start = std::clock();
        work();
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    };
    auto merge = [&](const char* ranges, const std::string& out) {
        return seconds([&] {
            pdf_document* doc = open_document_for_merge(out.c_str(), 2);
            ASSERT_NE(doc, nullptr);
            ASSERT_EQ(add_merge_input(doc, source.c_str(), ranges), 1);
            ASSERT_EQ(close_split_merge_document(doc), 1);
        });
    };
    auto split_one = [&](const char* ranges, const std::string& prefix) {
        return seconds([&] { ASSERT_EQ(split(source, 2, ranges, folder + prefix), 1); });
    };
    const double merge_few = merge("1-30", folder + "/few.pdf"), merge_all = merge("1-300", folder + "/all.pdf");
    EXPECT_LT(merge_all, 3 * merge_few + 0.05) << merge_few << " s for 30 pages";
    const double split_few = split_one("1-30", "/few"), split_all = split_one("1-300", "/all");
    EXPECT_LT(split_all, 3 * split_few + 0.05) << split_few << " s for 30 pages";
    // Poppler parses the inherited value for every page it reads: the few pages are checked by
    // every reader, the many by qpdf and their count.
    for (const char* name : {"/few.pdf", "/few001.pdf"}) quillon::expect_valid_pdf(folder + name, 30);
    for (const char* name : {"/all.pdf", "/all001.pdf"}) {
        EXPECT_EQ(quillon::pdf_page_count(folder + name), pages) << name;
        quillon::command_result check = quillon::run_command({"qpdf", "--check", folder + name});
        EXPECT_EQ(check.exit_code, 0) << name << "\n" << check.out << check.err;
    }
}

namespace {

// A merge's progress procedure that does something to the input it is about to read.
struct lose_input {
    int number;                               // the input, from 1
    std::function<void(const std::string&)> lose;
};

void lose_before_reading(void* context, int, int number, const char* input, const char*) {
    auto* what = static_cast<lose_input*>(context);
    if (number == what->number) what->lose(input);
}

}  // namespace

// An input that is gone, unreadable or shorter when the merge comes to it is told with its
// reason; the others are merged.
TEST(Merge, AnInputLostHalfWayIsToldWithItsReason) {
    std::string folder = fresh_folder("merge/lost");
    struct row {
        const char* name;
        std::function<void(const std::string&)> lose;
        const char* ranges;
        const char* problem;  // after the input's path; "": pages missing
        int pages;
    } rows[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, "",
         " was not merged: the file cannot be read: No such file or directory", 3},
        {"text", [](const std::string& path) { write_test_file(path.substr(path.find("merge/lost")), "text"); }, "",
         " was not merged: not a PDF file of version 1.2 to 2.0", 3},
        {"shorter", [](const std::string& path) { write_test_file(path.substr(path.find("merge/lost")), build_pdf(text_page_bodies(1))); },
         "1-3", "", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string a = write_test_file("merge/lost/a.pdf", build_pdf(text_page_bodies(2)));
        std::string b = write_test_file("merge/lost/b.pdf", build_pdf(text_page_bodies(3)));
        std::string c = write_test_file("merge/lost/c.pdf", build_pdf(text_page_bodies(1)));
        std::string out = folder + "/out.pdf";
        pdf_document* doc = open_document_for_merge(out.c_str(), 2);
        ASSERT_NE(doc, nullptr);
        lose_input lose{2, r.lose};
        split_outcome outcome;
        ASSERT_EQ(watch_merge(doc, &outcome), 1);
        ASSERT_EQ(set_split_merge_progress(doc, lose_before_reading, &lose), 1);
        add_merge_input(doc, a.c_str(), nullptr);
        add_merge_input(doc, b.c_str(), r.ranges);
        add_merge_input(doc, c.c_str(), nullptr);
        EXPECT_EQ(close_split_merge_document(doc), 1);
        const std::string problem = *r.problem ? b + r.problem : "pages 2-3 of " + b + " do not exist (it has 1 page)";
        EXPECT_EQ(outcome.problems, std::vector<std::string>{problem});
        quillon::expect_valid_pdf(out, r.pages);
    }
}
