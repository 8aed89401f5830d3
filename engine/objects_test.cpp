// Object framing, content streams, the page tree, header, cross-reference table and trailers.
#include "objects.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "colors.h"
#include "commands/existing_file.h"
#include "document_testing.h"
#include "fonts/font_table.h"
#include "info.h"
#include "outlines.h"
#include "pdf_check.h"
#include "pdf_document.h"
#include "pages.h"
#include "parameters.h"
#include "win_time.h"

namespace {

using quillon::doc_ptr;
using quillon::has_report;
using quillon::memory_output;

// Fills the 16 identifier bytes with i * 17, so they run 0x00, 0x11, 0x22 up to 15 * 17 = 255 =
// 0xFF, and sets the flag. The golden and update checks below expect exactly these bytes, in hex,
// as the /ID halves.
void fix_identifier(pdf_document* doc) {
    doc->fixed_identifier_set = true;
    for (int i = 0; i < 16; ++i) doc->fixed_identifier[i] = static_cast<uint8_t>(i * 17);
}
// The fixed identifier bytes above in uppercase hex, two digits per byte, 32 digits in all.
const char* FIXED_ID_HEX = "00112233445566778899AABBCCDDEEFF";

// A document opened on `path` (none = in memory) with a fixed identifier and no compression.
doc_ptr open_doc(const char* path = nullptr, int compression = 0) {
    // Compression level 0 leaves content streams as plain text with no /Filter, as the golden file
    // shows; level 6 gives /FlateDecode streams.
    doc_ptr doc(new_document());
    doc->compression_level = compression;
    fix_identifier(doc.get());
    // EXPECT rather than ASSERT because a fatal gtest assertion can only be used in a function
    // returning void, and this one returns the document.
    EXPECT_EQ(open_output_file(doc.get(), path), 1);
    return doc;
}

// Page i (from 1) is 100 + i points wide, so its place in the tree can be checked.
void add_pages(pdf_document* doc, int count, int first = 1) {
    // With `first` above 1 the widths carry on from an existing file: first 3 and count 12 give
    // widths 103 to 114, so the page-order check also holds across an update. A failed ASSERT here
    // returns only from this helper.
    for (int i = first; i < first + count; ++i) {
        ASSERT_EQ(begin_page(doc, 100 + i, 200), 1);
        write_string(doc, "0 0 m 50 50 l S");
        end_page(doc);
    }
}

// For a document opened on a path, memory_output is empty after closing, because everything went
// to the file.
std::string close_to_string(pdf_document* doc) {
    close_document(doc);
    return memory_output(doc);
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // These fatal assertions end only write_file; the calling test goes on and then fails at the
    // later validity check.
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// The newest cross-reference section of a file, read as a reader would: every entry must be
// 20 bytes ending in two CRs and point at "N 0 obj ". Gives each object's text up to "endobj".
struct parsed_pdf {
    // Keyed by object number. Each text starts right after "N 0 obj ", so it keeps the writer's
    // leading space, as in " <</Type /Catalog ...", and ends just before "endobj".
    std::map<long, std::string> objects;
    // Text of the newest trailer only, from "trailer" up to but not including "startxref".
    std::string trailer;
    // The offset named by the last startxref, which must point at the "xref" keyword itself.
    long xref = 0;
};

// "nnnnnnnnnn ggggg n" (or f) and two CRs: 20 bytes.
bool is_xref_entry(const std::string& e) {
    // Fixed layout: ten offset digits, a space at 10, five generation digits, a space at 16, the
    // type letter at 17 and CR CR at 18 and 19, for example "0000000106 00000 n" followed by two
    // CRs.
    if (e.size() != 20 || e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f')) return false;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15})
        if (e[i] < '0' || e[i] > '9') return false;
    return e[18] == '\r' && e[19] == '\r';
}

// Reads the section at `xref` and then the older ones its trailer names with /Prev; the newest
// entry of each object wins.
void parse_section(const std::string& file, long xref, parsed_pdf& p, bool newest) {
    // Each subsection is a header line "first count" ending in CR, followed by count entries of 20
    // bytes each. The loop runs until it reaches the "trailer" keyword. emplace never overwrites a
    // key, and the newest section is read first, so an object's newest entry is the one kept.
    EXPECT_EQ(file.compare(xref, 5, "xref\r"), 0);
    size_t pos = xref + 5;
    while (pos < file.size() && file.compare(pos, 7, "trailer") != 0) {
        char* end = nullptr;
        // strtol skips the leading whitespace, so the CR that ends the previous entry or the
        // "xref" line does no harm.
        long first = std::strtol(file.c_str() + pos, &end, 10);
        long count = std::strtol(end, &end, 10);
        EXPECT_EQ(*end, '\r');
        // Moves just past the header's CR to the first 20-byte entry of this subsection.
        pos = static_cast<size_t>(end - file.c_str()) + 1;
        for (long i = 0; i < count; ++i, pos += 20) {
            std::string entry = file.substr(pos, 20);
            EXPECT_TRUE(is_xref_entry(entry)) << entry;
            // Free entries, such as object 0's "65535 f", name no object and are skipped.
            if (entry[17] != 'n') continue;
            long offset = std::stol(entry.substr(0, 10));
            long number = first + i;
            std::string head = std::to_string(number) + " 0 obj ";
            // Only generation 0 is accepted here, because the expected head is always "N 0 obj ".
            EXPECT_EQ(file.compare(offset, head.size(), head), 0) << "entry of object " << number;
            size_t end_obj = file.find("endobj", offset);
            // The length of the text is endobj's position minus the end of the head, so the
            // "endobj" keyword is left out.
            p.objects.emplace(number, file.substr(offset + head.size(), end_obj - offset - head.size()));
        }
    }
    // After the loop pos sits on "trailer", so this cut takes the trailer dictionary up to
    // startxref.
    size_t sx = file.find("startxref", pos);
    std::string trailer = file.substr(pos, sx - pos);
    if (newest) p.trailer = trailer;
    size_t prev = trailer.find("/Prev ");
    // /Prev holds the offset of the older section. That section is read without replacing the
    // trailer, and its entries only fill in object numbers that are still missing.
    if (prev != std::string::npos) parse_section(file, std::stol(trailer.substr(prev + 6)), p, false);
}

parsed_pdf parse_pdf(const std::string& file) {
    parsed_pdf p;
    // rfind picks the last startxref, so for an existing file with an appended update the new
    // section is read first.
    size_t sx = file.rfind("startxref");
    EXPECT_NE(sx, std::string::npos);
    if (sx == std::string::npos) return p;
    // The +9 skips the keyword "startxref". strtol then skips the CR, so in the golden file
    // "startxref\r479" gives 479.
    p.xref = std::strtol(file.c_str() + sx + 9, nullptr, 10);
    parse_section(file, p.xref, p, true);
    return p;
}

// Returns the integer just after the first occurrence of key, or -1 when key is absent. A root
// node has no /Parent, so it yields -1, which matches the -1 passed as the root's parent.
long ref_after(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// Expects the writer's "/Kids[a 0 R b 0 R ]" form, where every reference is followed by " 0 R "
// with a trailing space; the golden file has "/Kids[1 0 R ]". On any other form it records a
// failure and returns the kids read so far.
std::vector<long> kids_of(const std::string& node) {
    std::vector<long> kids;
    size_t open = node.find("/Kids[");
    size_t close = node.find(']', open);
    const char* at = node.c_str() + open + 6;
    const char* end = node.c_str() + close;
    while (at < end) {
        char* next = nullptr;
        long number = std::strtol(at, &next, 10);
        // next == at means no number could be read at this point.
        if (next == at || std::strncmp(next, " 0 R ", 5) != 0) {
            ADD_FAILURE() << "bad /Kids: " << node;
            break;
        }
        kids.push_back(number);
        at = next + 5;
    }
    return kids;
}

// The shape of the page tree under `node`: a leaf gives its page count, an inner node its
// children's shapes in parentheses. Checks /Count, /Parent and the page order on the way.
std::string tree_shape(const parsed_pdf& p, long node, long parent, int& next_page) {
    // For example, 11 pages give a root whose first child holds 10 pages and whose second holds 1,
    // so the shape is "(10,1)". next_page counts the pages met in order, and each page must be 100
    // + next_page wide.
    const std::string& text = p.objects.at(node);
    EXPECT_NE(text.find("/Type /Pages "), std::string::npos);
    EXPECT_EQ(ref_after(text, "/Parent "), parent) << "node " << node;
    std::vector<long> kids = kids_of(text);
    int count = static_cast<int>(ref_after(text, "/Count "));
    // A node counts as a leaf when its first kid is a page. The trailing space in "/Type /Page "
    // keeps this from matching "/Type /Pages". All kids of a leaf are then treated as pages.
    if (!kids.empty() && p.objects.at(kids[0]).find("/Type /Page ") != std::string::npos) {
        for (long kid : kids) {
            const std::string& page = p.objects.at(kid);
            EXPECT_EQ(ref_after(page, "/Parent "), node);
            // The third MediaBox number is the width add_pages gave the page, so a page out of
            // tree order shows up as a wrong width.
            EXPECT_EQ(ref_after(page, "/MediaBox[0 0 "), 100 + next_page) << "page order";
            ++next_page;
        }
        EXPECT_EQ(count, static_cast<int>(kids.size()));
        return std::to_string(kids.size());
    }
    std::string shape = "(";
    // For an inner node, /Count must equal the pages under it, which is how far next_page moved
    // while its children were walked.
    int before = next_page;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (i) shape += ",";
        shape += tree_shape(p, kids[i], node, next_page);
    }
    EXPECT_EQ(count, next_page - before) << "/Count of node " << node;
    return shape + ")";
}

// Joins n copies of s with commas: repeat("10", 3) is "10,10,10", with no comma at either end.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + s;
    return out;
}

// The object number in the newest trailer's /Root reference, or -1 if the trailer has no /Root.
long catalog_number(const parsed_pdf& p) { return ref_after(p.trailer, "/Root "); }

}  // namespace

TEST(Header, EndsItsLineAfterTheMarkerBytes) {
    struct {
        int level;
        const char* version;
    } cases[] = {{12, "%PDF-1.2 "}, {13, "%PDF-1.3 "}, {14, "%PDF-1.4 "}, {15, "%PDF-1.5 "}, {16, "%PDF-1.4 "}};
    for (const auto& c : cases) {
        doc_ptr doc(new_document());
        doc->compatibility_level = c.level;
        ASSERT_EQ(open_output_file(doc.get(), nullptr), 1);
        // Right after opening, the memory output holds only the header line: the version, the
        // fixed marker bytes and a CR.
        std::string expected = std::string(c.version) + "\x13\x9A\x50\x1B\x9B\x49\r";
        EXPECT_EQ(memory_output(doc.get()), expected) << c.level;
    }
}

TEST(Golden, OnePageFileByteForByte) {
    quillon::scoped_fixed_clock clock(1767323045, 0);  // the Info dates: 2026-01-02 03:04:05 UTC
    doc_ptr doc = open_doc();
    ASSERT_EQ(begin_page(doc.get(), 595.27559, 841.88976), 1);
    write_string(doc.get(), "0 0 m 100 100 l S");
    end_page(doc.get());
    // Offsets worked from the text: the header is 9 + 6 + 1 = 16 bytes, so object 2 starts at 16.
    // Object 2 is then 27 bytes up to ">>", 10 for "  stream\r\n", 17 of content (the /Length
    // value) and 18 for "\rendstream endobj ", which puts object 3 at 16 + 72 = 88. The MediaBox
    // values are rounded to four decimals.
    std::string expected =
        std::string("%PDF-1.4 \x13\x9A\x50\x1B\x9B\x49\r") +
        "2 0 obj  <</Length 3 0 R >>  stream\r\n0 0 m 100 100 l S\rendstream endobj 3 0 obj 17 endobj "
        "1 0 obj  <</Parent 4 0 R /MediaBox[0 0 595.2756 841.8898] /Type /Page /Contents[2 0 R ] "
        "/Resources 5 0 R >> endobj "
        "5 0 obj  <</ProcSet[/PDF ] >> endobj "
        "6 0 obj  <</Producer (Quillon PDF Writer) /CreationDate (D:20260102030405Z) "
        "/ModDate (D:20260102030405Z) >> endobj "
        "4 0 obj  <</Type /Pages /Count 1 /Kids[1 0 R ]>> endobj "
        "7 0 obj  <</Type /Catalog /Pages 4 0 R >> endobj "
        "\rxref\r0 8\r0000000000 65535 f\r\r"
        "0000000106 00000 n\r\r"
        "0000000016 00000 n\r\r"
        "0000000088 00000 n\r\r"
        "0000000373 00000 n\r\r"
        "0000000221 00000 n\r\r"
        "0000000258 00000 n\r\r"
        "0000000429 00000 n\r\r"
        "trailer\r <</Size 8 /Root 7 0 R /Info 6 0 R /ID[<" + FIXED_ID_HEX + "><" + FIXED_ID_HEX + ">] >> "
        "\rstartxref\r479\r%%EOF\r\n";
    EXPECT_EQ(close_to_string(doc.get()), expected);
}

TEST(ContentStream, CompressedStreamKeepsALeadingLineFeed) {
    // Compression 6 puts /FlateDecode on the content stream. The content begins with a line feed,
    // so the test checks that this byte is not lost next to the "stream\r\n" separator.
    doc_ptr doc = open_doc(nullptr, 6);
    ASSERT_EQ(begin_page(doc.get(), 300, 300), 1);
    const std::string content = "\n0 0 m 10 10 l S\n";
    write_string(doc.get(), content.c_str());
    end_page(doc.get());
    std::string file = close_to_string(doc.get());
    std::string head = "2 0 obj  <</Length 3 0 R /Filter /FlateDecode >>  stream\r\n";
    size_t at = file.find(head);
    ASSERT_NE(at, std::string::npos);
    size_t data = at + head.size();
    size_t end = file.find("\rendstream endobj 3 0 obj ", data);
    ASSERT_NE(end, std::string::npos);
    // The +26 skips "\rendstream endobj 3 0 obj " to reach the indirect /Length value, which must
    // equal the byte count between "stream\r\n" and "\rendstream".
    long length = std::strtol(file.c_str() + end + 26, nullptr, 10);
    EXPECT_EQ(static_cast<size_t>(length), end - data);
    // A 256-byte buffer leaves room for the 17-byte content. uncompress sets out_length to the
    // size it actually produced.
    std::string out(256, '\0');
    uLongf out_length = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &out_length,
                         reinterpret_cast<const Bytef*>(file.data() + data), static_cast<uLong>(length)),
              Z_OK);
    EXPECT_EQ(out.substr(0, out_length), content);
}

TEST(CrossReference, EveryEntryPointsAtItsObjectAndUnwrittenIdsBecomeEmptyObjects) {
    doc_ptr doc = open_doc(nullptr, 6);
    add_pages(doc.get(), 25);
    // This id is allocated but never written. Closing reports it and writes "N 0 obj null endobj "
    // just before the cross-reference section, so every entry still points at an object.
    int orphan = allocate_object_id(doc.get());
    std::string file = close_to_string(doc.get());
    EXPECT_TRUE(has_report(doc.get(), ERROR_WARNING, "never written"));
    std::string null_object = std::to_string(orphan) + " 0 obj null endobj \rxref\r";
    EXPECT_NE(file.find(null_object), std::string::npos);
    parsed_pdf p = parse_pdf(file);
    // Object numbers run from 1 without gaps, so a map larger than the orphan's number means the
    // orphan has an entry.
    EXPECT_GT(static_cast<long>(p.objects.size()), orphan);
    // /Size counts object 0's free entry, which parse_section skips, so it is one more than the
    // number of parsed objects.
    EXPECT_NE(p.trailer.find("/Size " + std::to_string(p.objects.size() + 1) + " "), std::string::npos);
    std::string path = quillon::test_output_path("objects/xref_25_pages.pdf");
    write_file(path, file);
    quillon::expect_valid_pdf(path, 25);
}

TEST(PageTree, BalancedShapes) {
    // A node of one hundred pages: ten leaves of ten pages each.
    auto hundred = "(" + repeat("10", 10) + ")";
    struct {
        int pages;
        std::string shape;
    } cases[] = {
        {1, "1"},
        {10, "10"},
        {11, "(10,1)"},
        {100, hundred},
        {101, "(" + hundred + ",1)"},
        {125, "(" + hundred + ",(10,10,5))"},
        {1001, "((" + repeat(hundred, 10) + "),1)"},
    };
    for (const auto& c : cases) {
        doc_ptr doc = open_doc();
        add_pages(doc.get(), c.pages);
        std::string file = close_to_string(doc.get());
        parsed_pdf p = parse_pdf(file);
        // The catalog's /Pages reference names the root node of the page tree.
        long root = ref_after(p.objects.at(catalog_number(p)), "/Pages ");
        EXPECT_EQ(p.objects.at(root).find("/Parent"), std::string::npos) << "the root has no parent";
        int next_page = 1;
        EXPECT_EQ(tree_shape(p, root, -1, next_page), c.shape) << c.pages << " pages";
        // Every page was met exactly once by the walk through the tree.
        EXPECT_EQ(next_page, c.pages + 1);
        // Only four sizes are written to disk and checked by the outside validator; the rest are
        // checked in memory only.
        if (c.pages == 1 || c.pages == 11 || c.pages == 125 || c.pages == 1001) {
            std::string path = quillon::test_output_path("objects/tree_" + std::to_string(c.pages) + ".pdf");
            write_file(path, file);
            quillon::expect_valid_pdf(path, c.pages);
        }
    }
}

// A file without pages is one no reader accepts: closing reports it and leaves no file.
TEST(Close, WithoutPagesLeavesNoFile) {
    // The Info entry shows that content other than pages does not make the document writable. The
    // scope still returns to object scope after the refusal.
    std::string path = quillon::test_output_path("objects/zero_pages.pdf");
    doc_ptr doc = open_doc(path.c_str());
    set_info_entry(doc.get(), "Title", "Nothing");
    EXPECT_EQ(close_document(doc.get()), 0);
    EXPECT_TRUE(has_report(doc.get(), ERROR_RUNTIME, "without pages"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(current_scope(doc.get()), SCOPE_OBJECT);

    doc = open_doc();
    EXPECT_EQ(close_document(doc.get()), 0);
    // length starts at 99 so the check can see that get_output_buffer set it to 0 when it returned
    // null.
    size_t length = 99;
    EXPECT_EQ(get_output_buffer(doc.get(), &length), nullptr) << "in memory: no PDF to take";
    EXPECT_EQ(length, 0u);
}

TEST(Catalog, OpenActionPageModeAndViewerPreferences) {
    struct {
        // action, page, mode and flags go into open_action, open_page, page_mode and viewer_flags.
        int action, page, mode, flags;
        std::string entries;  // with @ = the open page's object number
    } cases[] = {
        {0, 1, 0, 0, ""},
        {0, 2, 0, 0, "/OpenAction[@ 0 R /Fit] "},
        {1, 1, 0, 0, "/OpenAction[@ 0 R /Fit] "},
        {2, 3, 1, 0, "/OpenAction[@ 0 R /FitH] /PageMode /UseNone "},
        {3, 9, 2, 0x1000, "/OpenAction[@ 0 R /FitV 0] /PageMode /UseOutlines /ViewerPreferences <</HideToolbar true >> "},
        {4, 0, 3, 0x3F000,
         "/OpenAction[@ 0 R /FitB] /PageMode /UseThumbs /ViewerPreferences <</HideToolbar true /HideMenubar true "
         "/HideWindowUI true /FitWindow true /CenterWindow true /DisplayDocTitle true >> "},
        {0, 1, 4, 0, "/PageMode /FullScreen "},
    };
    for (const auto& c : cases) {
        doc_ptr doc = open_doc();
        add_pages(doc.get(), 3);
        doc->open_action = c.action;
        doc->open_page = c.page;
        doc->page_mode = c.mode;
        doc->viewer_flags = c.flags;
        // The expected open page is clamped to the three existing pages: page 0 shows page 1 and
        // page 9 shows page 3. page_ids is indexed from 1.
        int shown = std::clamp(c.page, 1, 3);
        // Every "@" is replaced with the open page's object number. The first case, action 0 on
        // page 1, expects no /OpenAction at all, while action 0 on page 2 expects a /Fit action.
        std::string entries = std::regex_replace(c.entries, std::regex("@"),
                                                 std::to_string(doc->objects.page_ids[shown]));
        std::string file = close_to_string(doc.get());
        parsed_pdf p = parse_pdf(file);
        std::string catalog = p.objects.at(catalog_number(p));
        // The catalog text keeps the writer's leading space. The optional entries come between
        // /Type /Catalog and /Pages, in the order /OpenAction, /PageMode, /ViewerPreferences.
        EXPECT_EQ(catalog, " <</Type /Catalog " + entries + "/Pages " +
                               std::to_string(ref_after(catalog, "/Pages ")) + " 0 R >> ")
            << "open action " << c.action << " page " << c.page;
    }
}

TEST(Catalog, BaseUriIsALiteralString) {
    doc_ptr doc = open_doc();
    add_pages(doc.get(), 1);
    doc->base_uri = "http://example.org/a(b)";
    std::string file = close_to_string(doc.get());
    // The parentheses in the base URI are escaped with backslashes inside the literal string.
    EXPECT_NE(file.find("/URI<</Base (http://example.org/a\\(b\\))>> /Pages "), std::string::npos);
    std::string path = quillon::test_output_path("objects/base_uri.pdf");
    write_file(path, file);
    quillon::expect_valid_pdf(path, 1);

    // A URI is 7-bit ASCII: a UTF-16 base is written as percent-encoded UTF-8.
    doc = open_doc();
    add_pages(doc.get(), 1);
    // A UTF-16BE string with its FE FF byte-order mark. It contains NUL bytes, so its length is
    // passed explicitly and sizeof - 1 drops the array's terminating NUL.
    const char base[] = "\xFE\xFF\x00h\x00:\x00/\x00/\x00\xE9\x00 \x00/";
    set_parameter_len(doc.get(), "base", base, sizeof base - 1);
    file = close_to_string(doc.get());
    // The accented letter becomes its two UTF-8 bytes, %C3%A9, and the space becomes %20.
    EXPECT_NE(file.find("/URI<</Base (h://%C3%A9%20/)>> /Pages "), std::string::npos);
}

TEST(Output, MemoryFileAndStandardOutputGiveTheSameBytes) {
    // Without a fixed clock the Info dates, and with them the bytes, could differ between the
    // three copies.
    quillon::scoped_fixed_clock clock(1767323045, 0);  // the same Info dates in every copy
    auto write_doc = [](const char* path) {
        doc_ptr doc = open_doc(path, 6);
        add_pages(doc.get(), 3);
        close_document(doc.get());
        return memory_output(doc.get());
    };
    std::string in_memory = write_doc(nullptr);
    ASSERT_FALSE(in_memory.empty());

    std::string path = quillon::test_output_path("objects/output_file.pdf");
    // A document opened on a path writes nothing into its memory output.
    EXPECT_EQ(write_doc(path.c_str()), "");  // all of it went to the file
    EXPECT_EQ(quillon::read_file(path), in_memory);
    quillon::expect_valid_pdf(path, 3);

    // "-": a child process writes to its standard output, redirected into a file; the stream
    // stays open after close, so a byte written afterwards lands behind the PDF.
    std::string stdout_path = quillon::test_output_path("objects/output_stdout.bin");
    // Flushing first keeps anything buffered on stdout from being written a second time by the
    // child.
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child points its standard output at the file with dup2 and writes the document to "-".
    // _exit skips the parent's exit handlers, and status 2 marks a failure to set up the
    // redirection.
    if (child == 0) {
        int fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
        write_doc("-");
        // This byte must land right after "%%EOF\r\n", which shows that closing the document left
        // stdout open and usable.
        std::fputs("X", stdout);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(quillon::read_file(stdout_path), in_memory + "X");
}

TEST(Identifier, DigestIsRepeatableUnderAFixedClockAndDiffersBetweenDocuments) {
    auto identifier = [](const char* path, int pages) {
        // No fixed identifier is set here, so /ID comes from the writer's digest.
        doc_ptr doc(new_document());
        EXPECT_EQ(open_output_file(doc.get(), path), 1);
        add_pages(doc.get(), pages);
        close_document(doc.get());
        std::string file = path ? quillon::read_file(path) : memory_output(doc.get());
        std::smatch m;
        std::regex id("/ID\\[<([0-9A-F]{32})><([0-9A-F]{32})>\\]");
        EXPECT_TRUE(std::regex_search(file, m, id));
        // In a new file both halves of /ID are the same digest.
        EXPECT_EQ(m[1], m[2]);
        return m[1].str();
    };
    std::string a, b;
    {
        quillon::scoped_fixed_clock clock(1700000000, 60);
        a = identifier(nullptr, 2);
        // The same clock and the same content give the same identifier, while one more page gives
        // a different one.
        EXPECT_EQ(identifier(nullptr, 2), a);
        EXPECT_NE(identifier(nullptr, 3), a);
        std::string p1 = quillon::test_output_path("objects/id_a.pdf");
        std::string p2 = quillon::test_output_path("objects/id_b.pdf");
        // Two files with the same clock and the same content but different paths must still get
        // different identifiers.
        EXPECT_NE(identifier(p1.c_str(), 2), identifier(p2.c_str(), 2));
    }
    {
        quillon::scoped_fixed_clock clock(1700000001, 60);
        // A clock one second later is enough to change the identifier.
        b = identifier(nullptr, 2);
    }
    EXPECT_NE(a, b);
}

TEST(Close, WithoutAnOpenFileIsReportedAndHarmless) {
    doc_ptr doc(new_document());
    // Closing a document that never had a file opened only reports it. Afterwards, starting an
    // object and allocating an id both give 0.
    close_document(doc.get());
    EXPECT_TRUE(has_report(doc.get(), ERROR_RUNTIME, "no file is open"));
    EXPECT_EQ(begin_object(doc.get(), 0), 0);
    EXPECT_EQ(allocate_object_id(doc.get()), 0);
    EXPECT_EQ(current_scope(doc.get()), SCOPE_OBJECT);
}

TEST(Close, APageLeftOpenIsEndedSoTheFileIsWhole) {
    std::string path = quillon::test_output_path("objects/page_left_open.pdf");
    doc_ptr doc = open_doc(path.c_str());
    add_pages(doc.get(), 1);
    // This page is still open when the document is closed. Closing ends it, so the file holds both
    // pages.
    ASSERT_EQ(begin_page(doc.get(), 300, 400), 1);
    write_string(doc.get(), "0 0 m 10 10 l S");
    close_document(doc.get());
    EXPECT_TRUE(has_report(doc.get(), ERROR_RUNTIME, "left open"));
    EXPECT_EQ(current_scope(doc.get()), SCOPE_OBJECT);
    quillon::expect_valid_pdf(path, 2);
}

TEST(Close, APatternLeftOpenIsEndedSoTheFileIsWhole) {
    // Covers a pattern left with its rectangle still an unfinished path, and one left after the
    // fill with no path open.
    for (bool in_path : {false, true}) {
        SCOPED_TRACE(in_path ? "inside a path" : "between operators");
        std::string path = quillon::test_output_path(std::string("objects/pattern_left_open") + (in_path ? "_path" : "") + ".pdf");
        doc_ptr doc = open_doc(path.c_str(), 6);  // the pattern's stream is a Flate section
        add_pages(doc.get(), 1);
        // The test expects begin_pattern to return 0 here.
        ASSERT_EQ(begin_pattern(doc.get(), 10, 10, 10, 10, 1), 0);
        add_rectangle(doc.get(), 0, 0, 5, 5);
        if (!in_path) fill_path(doc.get());
        close_document(doc.get());
        EXPECT_TRUE(has_report(doc.get(), ERROR_RUNTIME, "pattern"));
        EXPECT_EQ(current_scope(doc.get()), SCOPE_OBJECT);
        quillon::expect_valid_pdf(path, 1);
        // The file must end in "%%EOF\r\n", the last 7 bytes.
        EXPECT_EQ(quillon::read_file(path).compare(quillon::read_file(path).size() - 7, 7, "%%EOF\r\n"), 0);
    }
}

// Closing in the error scope writes no trailer: what was written is taken back.
TEST(Close, ErrorScopeLeavesNoFile) {
    // While writing to a path, the output goes to a temporary file named by output_replacement. In
    // the error scope, closing must remove that file and must never create the real one.
    std::string path = quillon::test_output_path("objects/error_scope.pdf");
    doc_ptr doc = open_doc(path.c_str());
    add_pages(doc.get(), 2);  // flushed to the file page by page, under its temporary name
    const std::string temporary = doc->output_replacement.path();
    ASSERT_GT(std::filesystem::file_size(temporary), 0u);
    set_scope(doc.get(), SCOPE_ERROR);
    EXPECT_EQ(close_document(doc.get()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(current_scope(doc.get()), SCOPE_OBJECT);

    doc = open_doc();
    add_pages(doc.get(), 1);
    set_scope(doc.get(), SCOPE_ERROR);
    EXPECT_EQ(close_document(doc.get()), 0);
    // In memory, the error scope leaves the output empty, header included.
    EXPECT_EQ(memory_output(doc.get()), "");
}

// A whole file is reported as such.
TEST(Close, AWholeFileIsReported) {
    // Closing returns 1 when a complete file was written.
    std::string path = quillon::test_output_path("objects/whole.pdf");
    doc_ptr doc = open_doc(path.c_str());
    add_pages(doc.get(), 1);
    EXPECT_EQ(close_document(doc.get()), 1);
    EXPECT_EQ(close_document(doc.get()), 0) << "nothing left to close";
    quillon::expect_valid_pdf(path, 1);
}

// Closing, in any scope and after any sequence of calls, leaves either a file every reader opens
// or no file at all.
TEST(Close, InAnyScopeLeavesAReadableFileOrNone) {
    using calls = std::function<void(pdf_document*)>;
    // Begins a page and fills a rectangle, leaving the page open.
    const calls page = [](pdf_document* d) {
        begin_page(d, 200, 200);
        add_rectangle(d, 10, 10, 50, 50);
        fill_path(d);
    };
    // Shows text on the current page without ending the page.
    const calls text = [](pdf_document* d) {
        const int font = find_font(d, "Helvetica", "winansi", 0);
        set_text_position(d, 20, 100);
        set_font(d, font, 12);
        show_text(d, "left open");
    };
    // Saves the graphics state and leaves a path open after line_to, which moves the scope to path
    // scope.
    const calls path = [](pdf_document* d) {
        save_graphics_state(d);
        move_to(d, 0, 0);
        line_to(d, 100, 100);
    };
    const calls pattern = [](pdf_document* d) {
        begin_pattern(d, 10, 10, 10, 10, 1);
        add_rectangle(d, 0, 0, 5, 5);
        fill_path(d);
    };
    const calls ended_page = [page](pdf_document* d) {
        page(d);
        end_page(d);
    };
    // Adds an Info entry, a bookmark and a web link, so the close has more than pages to write.
    const calls extras = [](pdf_document* d) {
        set_info_entry(d, "Title", "Left open");
        add_bookmark(d, "Here", 0, 1);
        add_web_link(d, 0, 0, 20, 20, "http://example.com/");
    };
    struct close_case {
        const char* name;
        std::vector<calls> steps;
        // The scope the steps must reach before closing. pages is the count the outside validator
        // must find, and 0 means closing must return 0 and leave no file.
        int scope;  // where the steps leave the document
        int pages;  // pages of the file; 0: no file
    } cases[] = {
        {"none", {}, SCOPE_DOCUMENT, 0},
        {"document", {ended_page}, SCOPE_DOCUMENT, 1},
        {"page", {ended_page, page, extras}, SCOPE_PAGE, 2},
        {"page_only", {page}, SCOPE_PAGE, 1},
        {"text", {page, text}, SCOPE_PAGE, 1},
        {"path", {page, path}, SCOPE_PATH, 1},
        {"text_path", {page, text, extras, path}, SCOPE_PATH, 1},
        {"pattern", {ended_page, pattern}, SCOPE_PATTERN, 1},
        {"pattern_text", {ended_page, pattern, text}, SCOPE_PATTERN, 1},
        {"pattern_path", {ended_page, pattern, path}, SCOPE_PATH, 1},
        {"pattern_only", {pattern}, SCOPE_PATTERN, 0},
        {"pattern_template", {ended_page, pattern, [](pdf_document* d) { set_scope(d, SCOPE_TEMPLATE); }},
         SCOPE_TEMPLATE, 1},
        {"template", {ended_page, [](pdf_document* d) { set_scope(d, SCOPE_TEMPLATE); }}, SCOPE_TEMPLATE, 1},
        {"template_on_page", {page, [](pdf_document* d) { set_scope(d, SCOPE_TEMPLATE); }}, SCOPE_TEMPLATE, 1},
        {"error", {ended_page, [](pdf_document* d) { set_parameter(d, "inerror", "yes"); }}, SCOPE_ERROR, 0},
        {"error_on_page", {page, text, [](pdf_document* d) { set_parameter(d, "inerror", "yes"); }}, SCOPE_ERROR, 0},
    };
    for (const close_case& c : cases) {
        for (int compression : {0, 6}) {
            SCOPED_TRACE(testing::Message() << c.name << ", compression " << compression);
            const std::string path =
                quillon::test_output_path("objects/close/" + std::string(c.name) + "_" + std::to_string(compression) + ".pdf");
            // Removing any file left from an earlier run keeps a stale file from satisfying the
            // exists check.
            std::filesystem::remove(path);
            doc_ptr doc = open_doc(path.c_str(), compression);
            for (const calls& step : c.steps) step(doc.get());
            EXPECT_EQ(current_scope(doc.get()), c.scope);
            EXPECT_EQ(close_document(doc.get()), c.pages > 0 ? 1 : 0);
            EXPECT_EQ(current_scope(doc.get()), SCOPE_OBJECT);
            if (c.pages > 0) {
                quillon::expect_valid_pdf(path, c.pages);
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
        }
    }
    // Never opened: nothing to close, nothing written.
    doc_ptr never(new_document());
    EXPECT_EQ(close_document(never.get()), 0);
}

TEST(ObjectIds, TablesGrowAndUnknownIdsAreRefused) {
    doc_ptr doc = open_doc();
    // Ids come out in order from 1, and the id tables must keep growing through 5000 allocations.
    for (int i = 1; i <= 5000; ++i) ASSERT_EQ(allocate_object_id(doc.get()), i);
    EXPECT_EQ(begin_object(doc.get(), 5001), 0);
    EXPECT_TRUE(has_report(doc.get(), ERROR_VALUE, "never allocated"));
    EXPECT_EQ(begin_object(doc.get(), -3), 0);
    // An id that was allocated but not yet written can be begun, and begin_object returns that id.
    EXPECT_EQ(begin_object(doc.get(), 4999), 4999);
    set_reused_object(doc.get(), 30000, 1234, 2);
    // The reader records the newest section first, so a second record for the same number comes
    // from an older section and is ignored.
    set_reused_object(doc.get(), 30000, 999, 0);  // an older section: the first record stays
    EXPECT_EQ(doc->objects.existing_offsets[30000], 1234);
    EXPECT_EQ(doc->objects.existing_generations[30000], 2);
    // A negative number and a very large one are both refused with an out-of-range report.
    set_reused_object(doc.get(), -1, 0, 0);
    set_reused_object(doc.get(), 2000000000, 0, 0);
    EXPECT_TRUE(has_report(doc.get(), ERROR_VALUE, "out of range"));
    // The error scope makes closing write nothing, so this document leaves no output.
    set_scope(doc.get(), SCOPE_ERROR);
    close_document(doc.get());
}

// ---- Update mode with a hand-made existing_file_state ----

namespace {

// What the existing-file reader would keep of `file` (a file this engine wrote).
existing_file_state state_of(const std::string& file, int& base) {
    // /Size minus 1 is the highest object number in use. New objects in the update are numbered
    // from base + 1.
    parsed_pdf p = parse_pdf(file);
    existing_file_state ex;
    base = static_cast<int>(ref_after(p.trailer, "/Size ")) - 1;
    ex.root_id = static_cast<int>(catalog_number(p));
    // Rebuilds the full object text, head and "endobj" included, from the parsed body.
    auto text_of = [&](long number) {
        std::string head = std::to_string(number) + " 0 obj ";
        return head + p.objects.at(number) + "endobj";
    };
    ex.root_text = text_of(ex.root_id);
    ex.pages_id = static_cast<int>(ref_after(p.objects.at(ex.root_id), "/Pages "));
    ex.pages_text = text_of(ex.pages_id);
    // An info_id of 0 makes the update treat the file as having no Info object, so it writes a new
    // one, as the append test expects.
    ex.info_id = 0;
    // Collects leaf pages depth-first, in /Kids order, so existing_page_ids follows page order.
    std::function<void(long)> walk = [&](long node) {
        for (long kid : kids_of(p.objects.at(node))) {
            if (p.objects.at(kid).find("/Type /Pages ") != std::string::npos)
                walk(kid);
            else
                ex.existing_page_ids.push_back(static_cast<int>(kid));
        }
    };
    walk(ex.pages_id);
    ex.existing_page_count = static_cast<int>(ex.existing_page_ids.size());
    ex.startxref_offset = p.xref;
    std::smatch m;
    std::string trailer = p.trailer;
    // Keeps the first /ID string, without its angle brackets, as the identifier that the update
    // carries forward.
    if (std::regex_search(trailer, m, std::regex("/ID\\[<([0-9A-F]+)>"))) ex.file_id_1 = m[1];
    return ex;
}

// A document that appends to `existing` in memory: its output starts at the existing length.
doc_ptr open_update(const std::string& existing, const existing_file_state& ex, int base) {
    // Opening writes a header, and reset_output_buffer drops it again. Setting flushed to the
    // existing length makes every offset in the appended cross-reference count from the start of
    // the combined file.
    doc_ptr doc = open_doc(nullptr, 6);
    reset_output_buffer(doc.get());  // no header in an update
    doc->output.flushed = static_cast<long>(existing.size());
    doc->write_mode = WRITE_MODE_UPDATE;
    doc->objects.object_number_base = base;
    doc->existing = ex;
    // The catalog keeps the existing root's number, so a rewritten catalog replaces the old one
    // through the new section.
    doc->catalog_id = ex.root_id;
    return doc;
}

std::string base_file(int pages) {
    // Compression 6, a fixed identifier, and pages numbered by width from 101.
    doc_ptr doc = open_doc(nullptr, 6);
    add_pages(doc.get(), pages);
    return close_to_string(doc.get());
}

}  // namespace

// An update that fails leaves the user's file as it was: never removed, never changed, nothing
// left beside it.
TEST(Update, AFailedUpdateLeavesTheExistingFileAsItWas) {
    // Here the real update path is used: document_update_file reads a file on disk and returns a
    // raw pointer, so delete_document must be called explicitly.
    std::string existing = base_file(2);
    const std::string folder = quillon::test_output_path("objects/update_failed");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/book.pdf";
    write_file(path, existing);
    int code = 0;
    pdf_document* doc = document_update_file(path.c_str(), &code);
    ASSERT_NE(doc, nullptr) << code << " " << last_existing_error();
    add_pages(doc, 2, 3);
    // The update's output goes to a replacement file, which must already be larger than the
    // original.
    flush_output(doc);  // written: into the file that would replace it
    ASSERT_GT(std::filesystem::file_size(doc->output_replacement.path()), existing.size());
    set_scope(doc, SCOPE_ERROR);
    EXPECT_EQ(close_document(doc), 0);
    delete_document(doc);
    EXPECT_EQ(quillon::read_file(path), existing);
    quillon::expect_valid_pdf(path, 2);
    // Only book.pdf is left in the folder; the replacement file is gone too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(Update, AppendsPagesAndRewritesCatalogAndRoot) {
    std::string existing = base_file(2);
    int base = 0;
    existing_file_state ex = state_of(existing, base);
    doc_ptr doc = open_update(existing, ex, base);
    add_pages(doc.get(), 12, 3);
    doc->open_action = 2;
    // Page 3 is the first page added by this update, so its object number must be above base.
    doc->open_page = 3;  // the first new page
    std::string added = close_to_string(doc.get());
    std::string file = existing + added;

    // The catalog: the old text with /OpenAction inserted before its final ">>".
    std::regex catalog(std::to_string(ex.root_id) + " 0 obj  <</Type /Catalog /Pages " + std::to_string(ex.pages_id) +
                       " 0 R /OpenAction\\[([0-9]+) 0 R /FitH\\] >> endobj ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(added, m, catalog)) << added.substr(0, 400);
    EXPECT_GT(std::stol(m[1]), base) << "the open page is a new page";
    // The root: /Count of all pages, the new subtree added to /Kids.
    std::regex root(std::to_string(ex.pages_id) + " 0 obj  <</Type /Pages /Count 14  /Kids\\[" +
                    std::to_string(ex.existing_page_ids[0]) + " 0 R " + std::to_string(ex.existing_page_ids[1]) +
                    " 0 R  ([0-9]+) 0 R \\]>> endobj ");
    ASSERT_TRUE(std::regex_search(added, m, root)) << added;
    long subtree = std::stol(m[1]);
    parsed_pdf p = parse_pdf(file);
    // The added subtree holds all 12 new pages, and its /Parent is the existing root node.
    EXPECT_NE(p.objects.at(subtree).find("/Count 12 /Parent " + std::to_string(ex.pages_id) + " 0 R "),
              std::string::npos);
    // Cross-reference: the free head, the catalog, the root, then the new objects from base + 1.
    std::regex xref("\rxref\r0 1\r0000000000 65535 f\r\r" + std::to_string(ex.root_id) +
                    " 1\r[0-9]{10} 00000 n\r\r" + std::to_string(ex.pages_id) + " 1\r[0-9]{10} 00000 n\r\r" +
                    std::to_string(base + 1) + " ([0-9]+)\r");
    ASSERT_TRUE(std::regex_search(added, m, xref));
    long new_ids = std::stol(m[1]);
    // The existing file has no Info object: the update writes a new one.
    std::smatch info;
    ASSERT_TRUE(std::regex_search(added, info, std::regex("/Info ([0-9]+) 0 R ")));
    EXPECT_GT(std::stol(info[1]), base);
    // /Size is one past the highest number, base + new_ids. /Prev chains to the old section. The
    // first /ID half is kept from the existing file, and only the second half is new.
    std::string trailer_head = "trailer <</Size " + std::to_string(base + new_ids + 1) + " /Info " +
                               info[1].str() + " 0 R /Root " + std::to_string(ex.root_id) + " 0 R /Prev " +
                               std::to_string(ex.startxref_offset) + " /ID[<" + ex.file_id_1 + "><";
    EXPECT_NE(added.find(trailer_head), std::string::npos) << added.substr(added.find("trailer"));
    EXPECT_NE(added.find(">] >> \rstartxref\r\r"), std::string::npos);

    std::string path = quillon::test_output_path("objects/update_12_pages.pdf");
    write_file(path, file);
    quillon::expect_valid_pdf(path, 14);
}

TEST(Update, ReplacesAnExistingOpenActionAndTurnsASingleKidIntoAnArray) {
    // First update sets an open action; the second replaces it.
    std::string existing = base_file(1);
    int base = 0;
    existing_file_state ex = state_of(existing, base);
    {
        doc_ptr doc = open_update(existing, ex, base);
        add_pages(doc.get(), 1, 2);
        doc->open_action = 1;
        // The combined file becomes the existing file for the second update, which state_of reads
        // again.
        existing += close_to_string(doc.get());
    }
    ex = state_of(existing, base);
    // The reader may meet a /Kids written as a single reference.
    std::string kid = std::to_string(ex.existing_page_ids[0]);
    ASSERT_EQ(ex.existing_page_count, 2);
    // Rewrites the root in the single-reference /Kids form with /Count 1, and the catalog's
    // /OpenAction in a different form, to test how the update edits text it did not write itself.
    ex.pages_text = std::to_string(ex.pages_id) + " 0 obj <</Type /Pages /Kids " + kid + " 0 R/Count 1>>\rendobj";
    ex.existing_page_count = 1;
    ex.existing_page_ids.resize(1);
    ex.root_text = std::regex_replace(ex.root_text, std::regex("/OpenAction\\[[^\\]]*\\]"), "/OpenAction [" + kid +
                                      " 0 R /XYZ null null null]");
    doc_ptr doc = open_update(existing, ex, base);
    add_pages(doc.get(), 1, 2);
    doc->open_action = 4;
    doc->page_mode = 2;
    doc->viewer_flags = 0x8000;
    std::string added = close_to_string(doc.get());

    std::smatch m;
    ASSERT_TRUE(std::regex_search(added, m, std::regex("[^0-9]" + std::to_string(ex.root_id) + " 0 obj ")));
    size_t at = static_cast<size_t>(m.position(0)) + 1;
    std::string catalog = added.substr(at, added.find("endobj", at) - at);
    // find and rfind agree only when /OpenAction occurs once, which means the old action was
    // replaced and not kept beside the new one.
    EXPECT_EQ(catalog.find("/OpenAction"), catalog.rfind("/OpenAction")) << "one open action: " << catalog;
    // open_page is not set here, and the test expects the action to target the first existing
    // page.
    EXPECT_NE(catalog.find("/OpenAction[" + kid + " 0 R /FitB] "), std::string::npos) << catalog;
    // Page mode 2 is expected as /UseOutlines and viewer flag 0x8000 as FitWindow, appended before
    // the catalog's closing ">>".
    EXPECT_NE(catalog.find("/PageMode /UseOutlines /ViewerPreferences <</FitWindow true >> >>"), std::string::npos)
        << catalog;
    // The single reference becomes a two-element array holding the old page and the new one, with
    // /Count 2.
    std::regex root("/Kids \\[" + kid + " 0 R [0-9]+ 0 R\\]/Count 2 >>\rendobj ");
    EXPECT_TRUE(std::regex_search(added, root)) << added;

    std::string path = quillon::test_output_path("objects/update_single_kid.pdf");
    write_file(path, existing + added);
    quillon::expect_valid_pdf(path, 2);
}

TEST(Update, WithoutCatalogChangesWritesNoCatalogAndKeepsALiteralId) {
    std::string existing = base_file(1);
    int base = 0;
    existing_file_state ex = state_of(existing, base);
    // The kept identifier is marked as a literal string; its text holds an escaped parenthesis and
    // is written back between parentheses exactly as given.
    ex.file_id_1 = "abc\\)d";
    ex.file_id_1_literal = true;
    doc_ptr doc = open_update(existing, ex, base);
    add_pages(doc.get(), 1, 2);
    std::string added = close_to_string(doc.get());
    // With no open action, page mode or viewer flags, the catalog is not rewritten, and no
    // cross-reference subsection names it.
    EXPECT_FALSE(std::regex_search(added, std::regex("[^0-9]" + std::to_string(ex.root_id) + " 0 obj ")));
    EXPECT_EQ(added.find(std::to_string(ex.root_id) + " 1\r"), std::string::npos);
    EXPECT_NE(added.find("/ID[(abc\\)d)<" + std::string(FIXED_ID_HEX) + ">] "), std::string::npos);
    std::string path = quillon::test_output_path("objects/update_no_catalog.pdf");
    write_file(path, existing + added);
    quillon::expect_valid_pdf(path, 2);
}

TEST(Update, AnUnreadableKeptIdIsReplacedByTheDigest) {
    std::string existing = base_file(1);
    int base = 0;
    existing_file_state ex = state_of(existing, base);
    // This value is not a hex string. Rather than copy it into the trailer, the writer replaces
    // both /ID halves with the fixed identifier.
    ex.file_id_1 = "12>] /Root 9 0 R";  // hex string that would break the trailer
    doc_ptr doc = open_update(existing, ex, base);
    add_pages(doc.get(), 1, 2);
    std::string added = close_to_string(doc.get());
    EXPECT_NE(added.find(std::string("/ID[<") + FIXED_ID_HEX + "><" + FIXED_ID_HEX + ">] "), std::string::npos);
}

// ---- Size and time grow linearly with the page count ----

TEST(Scale, TenThousandPages) {
    // Time covers opening, writing and closing. Each page carries the same content, so the file
    // size should grow about tenfold for ten times the pages.
    auto write_pages = [](int pages, double& seconds) {
        std::string path = quillon::test_output_path("objects/pages_" + std::to_string(pages) + ".pdf");
        auto start = std::chrono::steady_clock::now();
        doc_ptr doc = open_doc(path.c_str(), 6);
        for (int i = 1; i <= pages; ++i) {
            begin_page(doc.get(), 612, 792);
            write_string(doc.get(), "0 0 m 100 100 l S 10 10 m 20 20 l S");
            end_page(doc.get());
        }
        close_document(doc.get());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return path;
    };
    double t1 = 0, t10 = 0;
    std::string small = write_pages(1000, t1);
    std::string big = write_pages(10000, t10);
    double size1 = static_cast<double>(quillon::read_file(small).size());
    double size10 = static_cast<double>(quillon::read_file(big).size());
    // Ten times the pages must give between nine and eleven times the bytes.
    EXPECT_GT(size10 / size1, 9.0);
    EXPECT_LT(size10 / size1, 11.0);
    // The time may grow up to 30 times, plus half a second of slack, for ten times the pages.
    EXPECT_LT(t10, 30 * t1 + 0.5) << "1000 pages: " << t1 << " s, 10000 pages: " << t10 << " s";
    // The 10000-page file is checked by an outside tool, which must also report the page count,
    // and the count is read a third way through pdf_page_count.
    quillon::command_result check = quillon::run_command({"qpdf", "--check", big});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(quillon::run_command({"qpdf", "--show-npages", big}).out, "10000\n");
    EXPECT_EQ(quillon::pdf_page_count(big), 10000);
}
