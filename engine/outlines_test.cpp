/*
 * Builds documents through add_bookmark and end_page, then checks the outline both in the raw
 * bytes that close returns and by reading the written file back with mutool and qpdf. Each test
 * opens a page with begin before adding bookmarks and ends it with end_page before the next begin
 * or close. Bookmark indexes run on across pages. The cases cover nesting and /Count signs, the
 * exact object text, each destination kind, UTF-16 and encrypted titles, refused calls, the page
 * mode and a table grown past its first reservation.
 */
#include "outlines.h"

#include <gtest/gtest.h>

#include <string>

#include "document_testing.h"
#include "info.h"
#include "objects.h"
#include "output_stream.h"
#include "pages.h"
#include "pdf_check.h"
#include "pdf_document.h"
#include "security.h"

namespace {

using quillon::has_report;
using quillon::run_command;
using quillon::test_document;

// mutool's view of the outline: one line per entry, indented by depth, "+" open, "-" closed.
std::string mutool_outline(const std::string& path, const std::string& password = "") {
    // The -p password option is added only when a password is given, ahead of the path and the
    // "outline" subcommand.
    std::vector<std::string> argv = {"mutool", "show"};
    if (!password.empty()) argv.insert(argv.end(), {"-p", password});
    argv.insert(argv.end(), {path, "outline"});
    auto r = run_command(argv);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // failure is recorded and the output is still returned for the caller's checks.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

TEST(Outlines, NestedOpenAndClosedEntries) {
    test_document t("outlines/nested.pdf");
    t.begin();
    // The first two bookmarks get 1 and 2, so the next page's bookmarks continue at 3 and 4
    // because numbering spans the whole document.
    int a = add_bookmark(t.doc, "Chapter A", 0, 1);
    int a1 = add_bookmark(t.doc, "Section A.1", a, 0);
    end_page(t.doc);
    t.begin();
    EXPECT_EQ(add_bookmark(t.doc, "Part A.1.a", a1, 1), 3);
    EXPECT_EQ(add_bookmark(t.doc, "Part A.1.b", a1, 1), 4);
    int b = add_bookmark(t.doc, "Chapter B", 0, 0);
    add_bookmark(t.doc, "Section B.1", b, 1);
    end_page(t.doc);
    t.begin();
    add_bookmark(t.doc, "Chapter C", 0, 1);
    end_page(t.doc);
    std::string raw = t.close();
    quillon::expect_valid_pdf(t.path, 3);

    EXPECT_NE(raw.find("/PageMode /UseOutlines "), std::string::npos);
    // A closed entry with two children counts -2; an open one counts what it shows.
    EXPECT_NE(raw.find("/Count -2  "), std::string::npos);
    EXPECT_NE(raw.find("/Count -1  "), std::string::npos);
    EXPECT_NE(raw.find("/Count 1  "), std::string::npos);
    // The root counts every visible entry: A, A.1, B and C.
    EXPECT_NE(raw.find(" <</Count 4 /First "), std::string::npos);

    // mutool's reading: "-" open with children, "+" closed with children, "|" a leaf; one tab per
    // level; the target page.
    std::string outline = mutool_outline(t.path);
    std::string tree;
    // Splits mutool's output into lines and cuts each at its first '&', keeping marker,
    // indentation, quoted title and "#page=N"; a line without '&' is kept whole.
    for (size_t at = 0; at < outline.size();) {
        size_t end = outline.find('\n', at);
        if (end == std::string::npos) end = outline.size();
        std::string line = outline.substr(at, end - at);
        tree += line.substr(0, line.find('&')) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(tree,
              "-\t\"Chapter A\"\t#page=1\n"
              "+\t\t\"Section A.1\"\t#page=1\n"
              "|\t\t\t\"Part A.1.a\"\t#page=2\n"
              "|\t\t\t\"Part A.1.b\"\t#page=2\n"
              "+\t\"Chapter B\"\t#page=2\n"
              "|\t\t\"Section B.1\"\t#page=2\n"
              "|\t\"Chapter C\"\t#page=3\n");

    // qpdf's view: open flags and target pages.
    auto json = run_command({"qpdf", "--json", "--json-key=outlines", t.path});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"destpageposfrom1\": 3"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"open\": false"), std::string::npos);
}

TEST(Outlines, GoldenObjects) {
    test_document t("outlines/golden.pdf");
    t.begin();
    int a = add_bookmark(t.doc, "A", 0, 1);
    int b = add_bookmark(t.doc, "B", a, 0);
    add_bookmark(t.doc, "C", b, 1);
    // Changed after C, so only D gets /FitH 2000 while A, B and C keep the default /XYZ
    // destination.
    t.doc->bookmark_destination = FIT_WIDTH;
    add_bookmark(t.doc, "D", a, 1);
    std::vector<int> ids;
    // Ids are taken from the table before close; ids[0] is the root and ids[1..4] follow the add
    // order A, B, C, D.
    for (const outline_entry& e : t.doc->outlines.entries) ids.push_back(e.id);
    int page = t.doc->objects.page_ids[1];
    end_page(t.doc);
    std::string raw = t.close();
    auto n = [](int id) { return std::to_string(id); };
    // A is the only top-level entry, so the root's /First and /Last both name A. B and D are
    // siblings linked by /Next and /Prev. The double blanks after references match the writer's
    // format strings exactly.
    std::string expected =
        n(ids[0]) + " 0 obj  <</Count 3 /First " + n(ids[1]) + " 0 R /Last " + n(ids[1]) + " 0 R >> endobj " +
        n(ids[1]) + " 0 obj  <</Parent " + n(ids[0]) + " 0 R  /Dest[" + n(page) + " 0 R /XYZ null null 0] /Title(A) " +
        "/First " + n(ids[2]) + " 0 R  /Last " + n(ids[4]) + " 0 R  /Count 2  >> endobj " +
        n(ids[2]) + " 0 obj  <</Parent " + n(ids[1]) + " 0 R  /Dest[" + n(page) + " 0 R /XYZ null null 0] /Title(B) " +
        "/Next " + n(ids[4]) + " 0 R  /First " + n(ids[3]) + " 0 R  /Last " + n(ids[3]) + " 0 R  /Count -1  >> endobj " +
        n(ids[3]) + " 0 obj  <</Parent " + n(ids[2]) + " 0 R  /Dest[" + n(page) + " 0 R /XYZ null null 0] /Title(C) " +
        ">> endobj " +
        n(ids[4]) + " 0 obj  <</Parent " + n(ids[1]) + " 0 R  /Dest[" + n(page) + " 0 R /FitH 2000] /Title(D) " +
        "/Prev " + n(ids[2]) + " 0 R  >> endobj ";
    EXPECT_NE(raw.find(expected), std::string::npos) << expected << "\n" << raw;
    EXPECT_NE(raw.find("/Outlines " + n(ids[0]) + " 0 R >> endobj "), std::string::npos);
    quillon::expect_valid_pdf(t.path, 1);
}

TEST(Outlines, EveryDestinationKind) {
    test_document t("outlines/destinations.pdf");
    t.begin();
    // Each of the five kinds gets its own top-level bookmark on the same page, so all five /Dest
    // forms appear once.
    for (int kind = FIT_RETAIN; kind <= FIT_BBOX; ++kind) {
        t.doc->bookmark_destination = kind;
        add_bookmark(t.doc, ("Kind " + std::to_string(kind)).c_str(), 0, 1);
    }
    t.doc->bookmark_destination = 9;  // not a kind: reported, written without a destination
    add_bookmark(t.doc, "No destination", 0, 1);
    // The written object number is the id plus object_number_base, the same value object_number
    // gives the writer here.
    long page_number = t.doc->objects.page_ids[1] + t.doc->objects.object_number_base;
    end_page(t.doc);
    std::string raw = t.close();
    quillon::expect_valid_pdf(t.path, 1);
    std::string p = std::to_string(page_number);
    for (std::string dest : {"/Dest[" + p + " 0 R /XYZ null null 0] ", "/Dest[" + p + " 0 R /Fit] ",
                             "/Dest[" + p + " 0 R /FitH 2000] ", "/Dest[" + p + " 0 R /FitV 0] ",
                             "/Dest[" + p + " 0 R /FitB]  "})
        EXPECT_NE(raw.find(dest), std::string::npos) << dest;
    EXPECT_TRUE(has_report(t.doc, ERROR_SYSTEM));
    // The title directly follows the /Parent reference, showing that no /Dest was written for the
    // unknown kind.
    EXPECT_NE(raw.find("0 R  /Title(No destination) "), std::string::npos);
    auto json = run_command({"qpdf", "--json", "--json-key=outlines", t.path});
    // "/Fit\"" includes the closing quote of qpdf's JSON string so it cannot be satisfied by
    // /FitH, /FitV or /FitB.
    for (const char* kind : {"/XYZ", "/Fit\"", "/FitH", "/FitV", "/FitB"})
        EXPECT_NE(json.out.find(kind), std::string::npos) << kind << json.out;
}

// UTF-16BE text strings: FE FF, the code units, and the NUL pair.
const char kChinese[] = "\xFE\xFF\x76\xEE\x5F\x55\x00\x20\x7B\x2C\x4E\x00\x7A\xE0\x00\x00";  // 目录 第一章
const char kLatin[] = "\xFE\xFF\x00\x43\x00\x61\x00\x66\x00\xE9\x00\x20\x00\x52\x00\xE9\x00\x73\x00\x75"
                      "\x00\x6D\x00\xE9\x00\x00";  // Café Résumé

TEST(Outlines, Utf16TitlesReadBackPlainAndEncrypted) {
    // The same three bookmarks are written once plain and once after set_security; the encrypted
    // file is read back with the user password.
    for (bool encrypted : {false, true}) {
        test_document t(std::string("outlines/utf16_") + (encrypted ? "encrypted" : "plain") + ".pdf");
        if (encrypted) {
            ASSERT_EQ(set_security(t.doc, 1, 4, 16, "owner", "user"), 1);
        }
        t.begin();
        // The _len form passes the byte length explicitly; sizeof includes the literal's implicit
        // trailing NUL after the explicit 00 00 pair.
        int top = add_bookmark_len(t.doc, kChinese, sizeof kChinese, 0, 1);
        add_bookmark_len(t.doc, kLatin, sizeof kLatin, top, 1);
        // An 8-bit NUL-ended title is mixed into the same parent, added closed, to check both
        // encodings side by side.
        add_bookmark(t.doc, "Plain ASCII", top, 0);
        end_page(t.doc);
        t.close();
        std::string password = encrypted ? "user" : "";
        quillon::expect_valid_pdf(t.path, 1, password);
        std::string outline = mutool_outline(t.path, password);
        EXPECT_NE(outline.find("目录 第一章"), std::string::npos) << outline;
        EXPECT_NE(outline.find("Café Résumé"), std::string::npos) << outline;
        EXPECT_NE(outline.find("Plain ASCII"), std::string::npos) << outline;
    }
}

TEST(Outlines, LongEncryptedTitlesStayWhole) {
    test_document t("outlines/long_titles.pdf");
    // With encryption on, both long titles pass through encrypt_for_object, and the file is read
    // back with "pw".
    ASSERT_EQ(set_security(t.doc, 1, 0, 5, "", "pw"), 1);
    std::string long_title(3000, 'x');
    // Every hundredth character cycles through the letters, so a dropped or repeated chunk changes
    // the text; "(end)" puts parentheses at the very end of a literal string.
    for (size_t k = 0; k < long_title.size(); k += 100) long_title[k] = static_cast<char>('A' + k / 100 % 26);
    long_title += "(end)";
    std::string long_utf16 = "\xFE\xFF";
    // 1500 copies of one two-byte unit, 3000 bytes in all, then the 00 00 terminator; the explicit
    // length is needed since the units and terminator hold zero bytes.
    for (int k = 0; k < 1500; ++k) long_utf16 += std::string("\x4E\x2D", 2);  // 中
    long_utf16 += std::string("\x00\x00", 2);
    t.begin();
    add_bookmark(t.doc, long_title.c_str(), 0, 1);
    add_bookmark_len(t.doc, long_utf16.data(), long_utf16.size(), 0, 1);
    end_page(t.doc);
    t.close();
    quillon::expect_valid_pdf(t.path, 1, "pw");
    std::string outline = mutool_outline(t.path, "pw");
    // The title is matched with its quotes, so any truncation or extra byte at either end fails
    // the search.
    EXPECT_NE(outline.find("\"" + long_title + "\""), std::string::npos) << outline.substr(0, 200);
    std::string chinese;
    for (int k = 0; k < 1500; ++k) chinese += "中";
    EXPECT_NE(outline.find("\"" + chinese + "\""), std::string::npos);
}

TEST(Outlines, BadBookmarksAreRefused) {
    test_document t("outlines/refused.pdf");
    // No page is open before begin, so check_scope refuses the call.
    EXPECT_EQ(add_bookmark(t.doc, "Outside a page", 0, 1), 0);
    t.begin();
    struct {
        const char* text;
        int parent;
    } refused[] = {{nullptr, 0}, {"Negative parent", -1}, {"Missing parent", 1}, {"Far parent", 1000}};
    for (const auto& r : refused) {
        t.doc->reports.clear();
        EXPECT_EQ(add_bookmark(t.doc, r.text, r.parent, 1), 0) << (r.text ? r.text : "(none)");
        EXPECT_TRUE(has_report(t.doc, ERROR_VALUE));
    }
    t.doc->write_mode = WRITE_MODE_UPDATE;  // an update appended to another file writes no outlines
    t.doc->reports.clear();
    EXPECT_EQ(add_bookmark(t.doc, "In an update", 0, 1), 0);
    EXPECT_TRUE(has_report(t.doc, ERROR_RUNTIME));
    t.doc->write_mode = WRITE_MODE_NEW;
    // Refused calls added nothing, not even the root.
    EXPECT_EQ(t.doc->outlines.count, 0);
    EXPECT_EQ(add_bookmark(t.doc, "Kept", 0, 1), 1);
    // Only index 1 exists at this point, so parent 2 is out of range.
    EXPECT_EQ(add_bookmark(t.doc, "Child of a refused one", 2, 1), 0);
    t.doc->reports.clear();
    EXPECT_EQ(add_bookmark(t.doc, "", 1, 1), 2);  // an empty text is reported and kept
    EXPECT_TRUE(has_report(t.doc, ERROR_VALUE));
    end_page(t.doc);
    std::string raw = t.close();
    quillon::expect_valid_pdf(t.path, 1);
    EXPECT_NE(raw.find("/Title() "), std::string::npos);
    // All three refused titles end in "parent", so "parent)" in a literal string would mean a
    // refused bookmark was written.
    EXPECT_EQ(raw.find("parent)"), std::string::npos);
    EXPECT_EQ(raw.find("In an update"), std::string::npos);
    EXPECT_EQ(raw.find("obj endobj"), std::string::npos);  // no id was left unwritten
}

TEST(Outlines, ExplicitPageModeStays) {
    test_document t("outlines/page_mode.pdf");
    // Set before the first bookmark; add_bookmark replaces the page mode only when it is 0, so 3
    // stays and is written as /UseThumbs.
    t.doc->page_mode = 3;
    t.begin();
    add_bookmark(t.doc, "Only", 0, 1);
    EXPECT_EQ(t.doc->page_mode, 3);
    end_page(t.doc);
    std::string raw = t.close();
    EXPECT_NE(raw.find("/PageMode /UseThumbs "), std::string::npos);
    quillon::expect_valid_pdf(t.path, 1);
}

TEST(Outlines, ManyBookmarksOnManyPages) {
    test_document t("outlines/many.pdf");
    int parent = 0;
    // Thirty pages of ten marks each: the first mark on each page is top-level and the other nine
    // are its children, alternately closed (even k) and open. The total of 300 passes the first
    // room of 256 entries.
    for (int page = 1; page <= 30; ++page) {
        t.begin();
        for (int k = 0; k < 10; ++k) {
            int index = add_bookmark(t.doc, ("Page " + std::to_string(page) + " mark " + std::to_string(k)).c_str(),
                                     k == 0 ? 0 : parent, k % 2);
            ASSERT_GT(index, 0);
            if (k == 0) parent = index;
        }
        end_page(t.doc);
    }
    EXPECT_EQ(t.doc->outlines.count, 300);
    t.close();
    quillon::expect_valid_pdf(t.path, 30);
    std::string outline = mutool_outline(t.path);
    EXPECT_NE(outline.find("Page 30 mark 9"), std::string::npos);
}

}  // namespace
