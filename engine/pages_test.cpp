// Pages: size checks, the page object with boxes, rotation and transitions, the resources
// object, scopes, and reading entries out of objects from other files.
#include "pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "document_testing.h"
#include "pdf_check.h"
#include "parameters.h"
#include "pdf_document.h"

namespace {

using quillon::doc_ptr;
using quillon::has_report;
using quillon::open_doc;
using quillon::memory_output;

// The text of the page object of a one-page in-memory document, from "1 0 obj" to "endobj".
std::string page_object(pdf_document* doc) {
    std::string out = memory_output(doc);
    size_t at = out.find("1 0 obj ");
    size_t end = out.find("endobj ", at);
    return at == std::string::npos ? "" : out.substr(at, end + 7 - at);
}

}  // namespace

// Each refused size must leave the document exactly as it was: nothing written, no page counted
// and the scope still SCOPE_DOCUMENT. The accepted page at the end, on the same document, shows
// that the eight refusals left no half-begun page behind, and "/Count 1 " shows that only that
// page reached the page tree.
TEST(BeginPage, RefusesSidesNotAboveZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double w, h;
    } cases[] = {{0, 100}, {100, 0}, {-5, 100}, {100, -0.001}, {nan, 100}, {100, nan}, {inf, 100}, {100, -inf}};
    doc_ptr doc = open_doc();
    for (const auto& c : cases) {
        // The reports are cleared for each case so that has_report sees only this case's report.
        doc->reports.clear();
        long before = output_position(doc.get());
        EXPECT_EQ(begin_page(doc.get(), c.w, c.h), 0) << c.w << " x " << c.h;
        EXPECT_TRUE(has_report(doc.get(), ERROR_VALUE));
        EXPECT_EQ(output_position(doc.get()), before) << "nothing written";
        EXPECT_EQ(doc->objects.page_count, 0);
        EXPECT_EQ(current_scope(doc.get()), SCOPE_DOCUMENT);
    }
    EXPECT_EQ(begin_page(doc.get(), 100, 100), 1);
    end_page(doc.get());
    close_document(doc.get());
    EXPECT_NE(memory_output(doc.get()).find("/Count 1 "), std::string::npos);
}

// Every road that sets a page side or a box: begin_page, the "pagewidth" parameter, and the box
// corners, written at page end. A size that would be written as zero or less, NaN, an infinity
// or a number beyond what the file's numbers hold is refused, and nothing of it is written.
TEST(PageSizes, OneCheckForEveryRoad) {
    // Each size goes through two documents: one where it is passed to begin_page, and one where it
    // is set as "pagewidth" and as a crop-box corner after a valid 50 x 100 page has begun. The
    // "written" column also shows rounding: 0.00004 at 4 digits and 0.0004 at 3 digits would be
    // written as zero, so they are refused, while 0.0001 at 4 digits is kept. 2147483647 is
    // accepted but 3e9 is refused.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double size;
        int floatdigits;
        const char* written;  // the size as written; nullptr: refused
    } cases[] = {
        {612, 4, "612"},           {0.0001, 4, "0.0001"},  {20000, 4, "20000"},   {0.001, 3, "0.001"},
        {2147483647, 4, "2147483647"},
        {0, 4, nullptr},           {-5, 4, nullptr},       {1e-9, 4, nullptr},    {0.00004, 4, nullptr},
        {0.0004, 3, nullptr},      {4.9e-324, 4, nullptr}, {nan, 4, nullptr},     {inf, 4, nullptr},
        {-inf, 4, nullptr},        {1e300, 4, nullptr},    {3e9, 4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.floatdigits << " digits");
        // The expected MediaBox is built only for accepted sizes; a refused size has no written
        // form.
        const std::string media = c.written ? std::string("/MediaBox[0 0 ") + c.written + " 100] " : "";
        // begin_page
        doc_ptr doc = open_doc();
        doc->floatdigits = c.floatdigits;
        EXPECT_EQ(begin_page(doc.get(), c.size, 100), c.written ? 1 : 0);
        EXPECT_EQ(has_report(doc.get(), ERROR_VALUE), !c.written);
        if (c.written) {
            end_page(doc.get());
            EXPECT_NE(page_object(doc.get()).find(media), std::string::npos) << page_object(doc.get());
        }
        // When the finished file is not inspected, the tests force SCOPE_ERROR before
        // close_document, whether or not a page was refused.
        set_scope(doc.get(), SCOPE_ERROR);
        close_document(doc.get());
        // "pagewidth" and a crop box 0 0 size 100
        doc = open_doc();
        doc->floatdigits = c.floatdigits;
        ASSERT_EQ(begin_page(doc.get(), 50, 100), 1);
        // A refused "pagewidth" leaves the width at the 50 it had from begin_page.
        set_value(doc.get(), "pagewidth", c.size);
        EXPECT_EQ(doc->page.width, c.written ? c.size : 50);
        // The crop box is written only at end_page, so its refusal is reported there and not at
        // this call.
        set_value(doc.get(), "CropBox.urx", c.size);
        set_value(doc.get(), "CropBox.ury", 100);
        end_page(doc.get());
        const std::string page = page_object(doc.get());
        EXPECT_EQ(has_report(doc.get(), ERROR_VALUE), !c.written);
        if (c.written) {
            // In the accepted case "media" already carries c.written as its width, because
            // "pagewidth" changed the page width before end_page wrote the MediaBox.
            EXPECT_NE(page.find(media + "/CropBox[0 0 " + c.written + " 100] "), std::string::npos) << page;
        } else {
            // In the refused case the width stays 50 and the crop box is left out, so /Type
            // follows the MediaBox directly.
            EXPECT_NE(page.find("/MediaBox[0 0 50 100] /Type"), std::string::npos) << page;
        }
        set_scope(doc.get(), SCOPE_ERROR);
        close_document(doc.get());
    }
}

// The limits depend on the level passed to open_doc, but a page outside them is still begun and
// written. At level 12, 50 x 50 and a height of 4000 give ERROR_RUNTIME, while 72 x 3240 passes.
// At levels 14 and 15, a 2-point side and a 20000-point side give only ERROR_WARNING, while 3 x
// 14400 passes.
TEST(BeginPage, SizesOutsideTheLevelLimitsAreReportedAndWritten) {
    struct {
        int level;
        double w, h;
        int code;  // 0 = no report
        const char* media_box;
    } cases[] = {
        {12, 50, 50, ERROR_RUNTIME, "/MediaBox[0 0 50 50] "},
        {12, 72, 3240, 0, "/MediaBox[0 0 72 3240] "},
        {12, 612, 4000, ERROR_RUNTIME, "/MediaBox[0 0 612 4000] "},
        {14, 2, 2, ERROR_WARNING, "/MediaBox[0 0 2 2] "},
        {14, 3, 14400, 0, "/MediaBox[0 0 3 14400] "},
        {15, 20000, 100, ERROR_WARNING, "/MediaBox[0 0 20000 100] "},
    };
    for (const auto& c : cases) {
        doc_ptr doc = open_doc(nullptr, c.level);
        EXPECT_EQ(begin_page(doc.get(), c.w, c.h), 1);
        end_page(doc.get());
        // A report of either kind must appear exactly when the case expects one; the next check
        // then names the kind.
        EXPECT_EQ(has_report(doc.get(), ERROR_RUNTIME) || has_report(doc.get(), ERROR_WARNING), c.code != 0);
        if (c.code) {
            EXPECT_TRUE(has_report(doc.get(), c.code)) << c.level << ": " << c.w << " x " << c.h;
        }
        EXPECT_NE(page_object(doc.get()).find(c.media_box), std::string::npos) << page_object(doc.get());
        set_scope(doc.get(), SCOPE_ERROR);
        close_document(doc.get());
    }
}

TEST(EndPage, PageObjectWithBoxesRotationTransitionAndTwoContentStreams) {
    doc_ptr doc = open_doc();
    // The transition, its duration and the rotation are document-level settings. They are set
    // before begin_page and are written into the page object at end_page.
    ASSERT_EQ(set_transition(doc.get(), "dissolve"), 0);
    set_transition_duration(doc.get(), 2.5);
    doc->page.rotation = 90;
    ASSERT_EQ(begin_page(doc.get(), 612, 792), 1);
    doc->page.crop_box = {10, 10, 602, 782};
    doc->page.trim_box = {20.5, 20, 591.5, 772};
    // These flags give "/PDF /ImageB/Text" in the resources object; /PDF comes first and the other
    // names follow in flag order.
    doc->page.procset_flags = PROCSET_TEXT | PROCSET_IMAGE_B;
    write_string(doc.get(), "q Q");
    end_content_stream(doc.get());
    // Once the first stream has ended, beginning another raises the content-stream count to 2.
    EXPECT_EQ(begin_content_stream(doc.get()), 2);
    // A second call while stream 2 is still open returns the same count and opens nothing, so
    // /Contents lists exactly two streams.
    EXPECT_EQ(begin_content_stream(doc.get()), 2) << "an open stream is not begun twice";
    write_string(doc.get(), "q Q");
    end_page(doc.get());
    std::string out = memory_output(doc.get());
    // This pins the key order: Parent, MediaBox, the boxes that are set, Type, Rotate, Dur, Trans,
    // Contents, Resources. In this document the content streams are objects 2 and 4, the page tree
    // is object 6 and the resources are object 7. The all-zero bleed and art boxes do not appear.
    std::string expected =
        "1 0 obj  <</Parent 6 0 R /MediaBox[0 0 612 792] /CropBox[10 10 602 782] /TrimBox[20.5 20 591.5 772] "
        "/Type /Page /Rotate 90 /Dur 2.5 /Trans <</S/Dissolve>> /Contents[2 0 R 4 0 R ] /Resources 7 0 R >> endobj "
        "7 0 obj  <</ProcSet[/PDF /ImageB/Text] >> endobj ";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_FALSE(has_report(doc.get(), ERROR_VALUE));
    set_scope(doc.get(), SCOPE_ERROR);
    close_document(doc.get());
}

// Rotations 0, 45 and 360 give no /Rotate, while 180 and 270 are written. An all-zero box counts
// as absent and is not reported. A box whose width or height is zero or negative, including four
// equal 1e-9 corners, is reported and left out. Flags 15 give all four ProcSet names in the order
// ImageB, ImageC, ImageI, Text.
TEST(EndPage, BoxesRotationAndProcSet) {
    struct {
        int rotation;
        page_box crop, bleed, art;
        int procset;
        const char* present;
        const char* absent;
        bool reported;
    } cases[] = {
        {0, {}, {}, {}, 0, "/MediaBox[0 0 300 400] /Type /Page /Contents", "/CropBox", false},
        {45, {}, {}, {}, 0, "/Type /Page /Contents", "/Rotate", false},
        {180, {}, {}, {}, 0, "/Type /Page /Rotate 180 /Contents", nullptr, false},
        {270, {}, {}, {}, 0, "/Rotate 270 ", nullptr, false},
        {360, {}, {}, {}, 0, "/Type /Page /Contents", "/Rotate", false},
        {0, {0, 0, 0, 0}, {1, 2, 299, 398}, {}, 0, "/MediaBox[0 0 300 400] /BleedBox[1 2 299 398] /Type", "/CropBox",
         false},
        {0, {}, {}, {0, 0, 100, 100}, 0, "/ArtBox[0 0 100 100] /Type", nullptr, false},
        // A box whose upper corner is not above and right of its lower corner is reported, not written.
        {0, {50, 50, 40, 100}, {}, {}, 0, "/MediaBox[0 0 300 400] /Type", "/CropBox", true},
        {0, {0, 100, 100, 100}, {}, {}, 0, "/MediaBox[0 0 300 400] /Type", "/CropBox", true},
        {0, {1e-9, 1e-9, 1e-9, 1e-9}, {}, {}, 0, "/MediaBox[0 0 300 400] /Type", "/CropBox", true},
        {0, {}, {}, {}, 15, "<</ProcSet[/PDF /ImageB/ImageC/ImageI/Text] >>", nullptr, false},
        {0, {}, {}, {}, 4, "<</ProcSet[/PDF /ImageI] >>", nullptr, false},
    };
    for (const auto& c : cases) {
        doc_ptr doc = open_doc();
        doc->page.rotation = c.rotation;
        ASSERT_EQ(begin_page(doc.get(), 300, 400), 1);
        doc->page.crop_box = c.crop;
        doc->page.bleed_box = c.bleed;
        doc->page.art_box = c.art;
        doc->page.procset_flags = c.procset;
        end_page(doc.get());
        std::string out = memory_output(doc.get());
        EXPECT_NE(out.find(c.present), std::string::npos) << c.present << "\n" << out;
        if (c.absent) {
            EXPECT_EQ(page_object(doc.get()).find(c.absent), std::string::npos) << c.absent;
        }
        EXPECT_EQ(has_report(doc.get(), ERROR_VALUE), c.reported) << c.present;
        set_scope(doc.get(), SCOPE_ERROR);
        close_document(doc.get());
    }
}

// Every case starts from "box" and then sets c.name. "replace" is written as /S/R. "none", "" and
// a null name clear the transition, so no /Trans appears on either page. The check on the second
// page finds the same entry after the first one, which shows that the kind carries over to the
// next page.
TEST(Transitions, NamesStylesAndPersistence) {
    struct {
        const char* name;
        int result;
        const char* written;  // nullptr = no /Trans
    } cases[] = {
        {"split", 0, "/Trans <</S/Split>> "},       {"blinds", 0, "/Trans <</S/Blinds>> "},
        {"box", 0, "/Trans <</S/Box>> "},           {"wipe", 0, "/Trans <</S/Wipe>> "},
        {"dissolve", 0, "/Trans <</S/Dissolve>> "}, {"glitter", 0, "/Trans <</S/Glitter>> "},
        {"replace", 0, "/Trans <</S/R>> "},         {"none", 0, nullptr},
        {"", 0, nullptr},                           {nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        doc_ptr doc = open_doc();
        ASSERT_EQ(set_transition(doc.get(), "box"), 0);
        EXPECT_EQ(set_transition(doc.get(), c.name), c.result);
        // The unknown name returns nonzero and leaves the kind that c.name just set.
        EXPECT_NE(set_transition(doc.get(), "fade"), 0) << "unknown names keep the transition";
        for (int page = 0; page < 2; ++page) {  // kept across pages
            ASSERT_EQ(begin_page(doc.get(), 100, 100), 1);
            end_page(doc.get());
        }
        std::string out = memory_output(doc.get());
        if (c.written) {
            size_t first = out.find(c.written);
            EXPECT_NE(first, std::string::npos) << c.written;
            EXPECT_NE(out.find(c.written, first + 1), std::string::npos) << "second page";
        } else {
            EXPECT_EQ(out.find("/Trans"), std::string::npos);
        }
        set_scope(doc.get(), SCOPE_ERROR);
        close_document(doc.get());
    }
    doc_ptr doc = open_doc();
    // A negative duration is not written, the same as 0.
    set_transition_duration(doc.get(), -1);
    ASSERT_EQ(begin_page(doc.get(), 100, 100), 1);
    end_page(doc.get());
    EXPECT_EQ(memory_output(doc.get()).find("/Dur"), std::string::npos);
    // init_transition resets the kind to TRANSITION_NONE.
    init_transition(doc.get());
    EXPECT_EQ(doc->page.transition_kind, TRANSITION_NONE);
    set_scope(doc.get(), SCOPE_ERROR);
    close_document(doc.get());
}

// The loop produces eight pages for the validator. Duration i * 0.75 gives page 0 no /Dur and page
// 6 ("replace") "/Dur 4.5 /Trans <</S/R>> ". Rotation i % 4 puts 270 on pages 3 and 7. The bleed
// box is set on odd pages, the trim box on pages 0, 3 and 6, and the art box on page 5.
TEST(Pages, FileWithBoxesRotationsAndTransitionsIsValid) {
    std::string path = quillon::test_output_path("pages/boxes_rotation_transitions.pdf");
    doc_ptr doc = open_doc(path.c_str());
    const char* transitions[] = {"split", "blinds", "box", "wipe", "dissolve", "glitter", "replace", "none"};
    int rotations[] = {0, 90, 180, 270};
    for (int i = 0; i < 8; ++i) {
        set_transition(doc.get(), transitions[i]);
        set_transition_duration(doc.get(), i * 0.75);
        doc->page.rotation = rotations[i % 4];
        ASSERT_EQ(begin_page(doc.get(), 595.27559, 841.88976), 1);
        doc->page.crop_box = {18, 18, 577.27559, 823.88976};
        if (i % 2) doc->page.bleed_box = {9, 9, 586, 832};
        if (i % 3 == 0) doc->page.trim_box = {36, 36, 559, 805};
        if (i == 5) doc->page.art_box = {72, 72, 523, 769};
        doc->page.procset_flags = PROCSET_TEXT;
        write_string(doc.get(), "0 0 1 rg 72 72 200 300 re f ");
        end_page(doc.get());
        // When writing to a path, the output buffer is emptied after each page.
        EXPECT_EQ(doc->output.used, 0u) << "flushed after the page";
    }
    close_document(doc.get());
    quillon::expect_valid_pdf(path, 8);
    std::string file = quillon::read_file(path);
    EXPECT_NE(file.find("/Rotate 270 "), std::string::npos);
    EXPECT_NE(file.find("/Dur 4.5 /Trans <</S/R>> "), std::string::npos);
}

TEST(Scopes, PagesOutOfOrderAreRefusedAndHarmless) {
    // A document that was never opened refuses every page and stream call, and the refusals are
    // reported.
    doc_ptr closed(new_document());
    EXPECT_EQ(begin_page(closed.get(), 100, 100), 0);  // no file open: no tables to touch
    end_page(closed.get());
    EXPECT_EQ(begin_content_stream(closed.get()), 0);
    end_content_stream(closed.get());
    write_procset(closed.get());
    EXPECT_FALSE(closed->reports.empty());

    doc_ptr doc = open_doc();
    end_page(doc.get());  // no page open
    EXPECT_EQ(begin_content_stream(doc.get()), 0);
    long before = output_position(doc.get());
    EXPECT_EQ(output_position(doc.get()), before);
    ASSERT_EQ(begin_page(doc.get(), 100, 100), 1);
    // A page cannot begin inside another page, and page_count stays at 1.
    EXPECT_EQ(begin_page(doc.get(), 100, 100), 0) << "a page inside a page";
    EXPECT_EQ(doc->objects.page_count, 1);
    end_page(doc.get());
    close_document(doc.get());
    // The memory output is saved to a file so that the validator can confirm that the refusals
    // left a valid one-page file.
    std::string path = quillon::test_output_path("pages/out_of_order.pdf");
    std::string out = memory_output(doc.get());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    quillon::expect_valid_pdf(path, 1);

    // A record with a wrong first word is never touched.
    doc_ptr other = open_doc();
    // With its first word cleared, the record is left alone: no page is begun, set_transition
    // returns 1 and nothing is reported. The word is restored before closing so that
    // close_document accepts the record again.
    other->magic = 0;
    EXPECT_EQ(begin_page(other.get(), 100, 100), 0);
    end_page(other.get());
    EXPECT_EQ(set_transition(other.get(), "box"), 1);
    EXPECT_EQ(other->objects.page_count, 0);
    EXPECT_TRUE(other->reports.empty());
    other->magic = PDF_DOCUMENT_MAGIC;
    set_scope(other.get(), SCOPE_ERROR);
    close_document(other.get());
}

// ---- get_dictionary_entry ----

namespace {

// This text tests the matching rules. /FontDescriptor comes before /Font, the string holds ">>",
// an escaped ")" and "[" that must not unbalance the copy, the hex string <41> runs straight into
// ">>", and /After lies beyond "endobj".
const char* PAGE_TEXT =
    "3 0 obj <</Type /Page /FontDescriptor 9 0 R /Resources <</Font <</F1 4 0 R>> /ProcSet[/PDF /Text]>> "
    "/MediaBox [0 0 612 792] /Title (a>>b\\)c[) /Rotate 90 /Name /Abc /Hex <41>>> endobj /After 1";

// The buffer is one byte longer than out_size and filled with '#', so a changed guard byte shows a
// write past the given size. A failed call must leave "" and returns "<absent>"; any other
// leftover returns "<dirty>". When out_size is 0 only the guard byte is checked.
std::string entry(pdf_document* doc, const char* text, const char* key, size_t out_size = 256, int* result = nullptr) {
    std::vector<char> out(out_size + 1, '#');
    int r = get_dictionary_entry(doc, text, out.data(), out_size, key);
    if (result) *result = r;
    EXPECT_EQ(out[out_size], '#') << "wrote past the buffer";
    if (out_size == 0) return "";
    EXPECT_NE(std::memchr(out.data(), 0, out_size), nullptr);
    return r ? std::string(out.data()) : (out[0] == '\0' ? std::string("<absent>") : std::string("<dirty>"));
}

}  // namespace

// "/rotate" finds /Rotate, so key matching ignores case. "/Typ" does not match /Type, because a
// key must end where the name ends. Values are copied without surrounding spaces.
TEST(GetDictionaryEntry, CopiesValuesOfEveryKind) {
    doc_ptr doc = open_doc();
    struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"/Resources", "<</Font <</F1 4 0 R>> /ProcSet[/PDF /Text]>>"},
        {"/Font", "<</F1 4 0 R>>"},  // not /FontDescriptor
        {"/ProcSet", "[/PDF /Text]"},
        {"/MediaBox", "[0 0 612 792]"},
        {"/Title", "(a>>b\\)c[)"},
        {"/Rotate", "90"},
        {"/rotate", "90"},
        {"/Name", "/Abc"},
        {"/Hex", "<41>"},
        {"/After", "<absent>"},  // beyond "endobj"
        {"/Missing", "<absent>"},
        {"/Typ", "<absent>"},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(doc.get(), PAGE_TEXT, c.key), c.value) << c.key;
}

TEST(GetDictionaryEntry, BoundedByTheOutputAndTheInput) {
    doc_ptr doc = open_doc();
    int r = -1;
    // "[0 0 612 792]" is 13 characters, so it needs 14 bytes with the terminator. At 13 bytes the
    // call fails, reports ERROR_VALUE and leaves "".
    EXPECT_EQ(entry(doc.get(), PAGE_TEXT, "/MediaBox", 13, &r), "<absent>");  // 13 bytes + NUL do not fit
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(has_report(doc.get(), ERROR_VALUE));
    EXPECT_EQ(entry(doc.get(), PAGE_TEXT, "/MediaBox", 14, &r), "[0 0 612 792]");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(entry(doc.get(), PAGE_TEXT, "/MediaBox", 0, &r), "");
    EXPECT_EQ(r, 0);
    // A null text or null output buffer gives 0.
    EXPECT_EQ(get_dictionary_entry(doc.get(), nullptr, nullptr, 10, "/A"), 0);

    struct {
        const char* text;
        const char* key;
    } unended[] = {
        {"<</Resources <</Font <</F1 4 0 R>>", "/Resources"},
        {"<</Kids [1 0 R 2 0 R", "/Kids"},
        {"<</Kids [1 0 R 2 0 R endobj ]", "/Kids"},
        {"<</Title (abc", "/Title"},
        {"<</Title (abc\\", "/Title"},
        {"<</Hex <414243", "/Hex"},
        {"<</Rotate", "/Rotate"},
        {"<</Rotate   ", "/Rotate"},
        {"<</A <</B ]>> >>", "/A"},
    };
    for (const auto& c : unended) EXPECT_EQ(entry(doc.get(), c.text, c.key, 64, &r), "<absent>") << c.text;

    // Every prefix of a real object, in a buffer of exactly its size: nothing reads past it.
    std::string full = PAGE_TEXT;
    const char* keys[] = {"/Resources", "/Font", "/ProcSet", "/MediaBox", "/Title", "/Rotate", "/Name", "/Hex"};
    // Each prefix gets a heap block of exactly n + 1 bytes, so any read past its terminator leaves
    // the allocation. The results are not checked; only the guard byte and the terminator inside
    // entry are.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::unique_ptr<char[]> prefix(new char[n + 1]);
        std::memcpy(prefix.get(), full.data(), n);
        prefix[n] = '\0';
        for (const char* key : keys) entry(doc.get(), prefix.get(), key, 24);
    }
}

namespace {

// An existing file in memory, read through the document's read and seek procedures.
struct memory_file {
    // The existing file's bytes and the current read position. memory_seek keeps the position
    // within bytes.size().
    std::string bytes;
    size_t position = 0;
};

// At most length bytes are copied from the current position, clamped to what remains; at the end
// of the bytes it returns 0.
size_t memory_read(pdf_document* doc, void* data, size_t length) {
    auto* f = static_cast<memory_file*>(doc->opaque);
    size_t n = std::min(length, f->bytes.size() - f->position);
    std::memcpy(data, f->bytes.data() + f->position, n);
    f->position += n;
    return n;
}

// Offsets below zero or past the end are refused with 0. An offset equal to the size is allowed,
// and reads from there return 0.
int memory_seek(pdf_document* doc, long offset) {
    auto* f = static_cast<memory_file*>(doc->opaque);
    if (offset < 0 || static_cast<size_t>(offset) > f->bytes.size()) return 0;
    f->position = static_cast<size_t>(offset);
    return 1;
}

}  // namespace

TEST(GetDictionaryEntry, ResolvesReferencesThroughTheExistingFile) {
    doc_ptr doc = open_doc();
    memory_file file;
    // The objects are separated by carriage returns. Object 8 has no "endobj", and object 9 comes
    // last as a 5002-character array of 5000 digits.
    file.bytes = "%PDF-1.4\r7 0 obj\r<</Font <</F1 5 0 R>> >>\rendobj\r8 0 obj <</Font <</F2 6 0 R";
    std::string big = "9 0 obj [" + std::string(5000, '1') + "] endobj ";
    long offset_9 = static_cast<long>(file.bytes.size());
    file.bytes += big;
    doc->opaque = &file;
    doc->read = memory_read;
    doc->seek = memory_seek;
    set_reused_object(doc.get(), 7, static_cast<long>(file.bytes.find("7 0 obj")), 0);
    set_reused_object(doc.get(), 8, static_cast<long>(file.bytes.find("8 0 obj")), 0);
    set_reused_object(doc.get(), 9, offset_9, 0);
    // Object 10 is registered at object 7's offset, so the object number found there does not
    // match and the reference must not resolve.
    set_reused_object(doc.get(), 10, static_cast<long>(file.bytes.find("7 0 obj")), 0);  // wrong object there

    EXPECT_EQ(entry(doc.get(), "<</Resources 7 0 R>> endobj", "/Resources"), "<</Font <</F1 5 0 R>> >>");
    EXPECT_EQ(entry(doc.get(), "<</Resources 8 0 R>>", "/Resources"), "<absent>") << "object without endobj";
    EXPECT_EQ(entry(doc.get(), "<</Resources 9 0 R>>", "/Resources", 300), "<absent>") << "too long for the output";
    // With 6000 bytes the whole array fits: "[" plus 5000 digits plus "]" is 5002 characters.
    EXPECT_EQ(entry(doc.get(), "<</Resources 9 0 R>>", "/Resources", 6000).size(), 5002u);
    EXPECT_EQ(entry(doc.get(), "<</Resources 10 0 R>>", "/Resources"), "<absent>");
    EXPECT_EQ(entry(doc.get(), "<</Resources 11 0 R>>", "/Resources"), "<absent>") << "unknown object";
    // This object number is beyond int range and must give absent.
    EXPECT_EQ(entry(doc.get(), "<</Resources 99999999999 0 R>>", "/Resources"), "<absent>");
    doc->opaque = nullptr;
    doc->read = nullptr;
    doc->seek = nullptr;
    // With the read procedures removed, no reference can be resolved, even one that resolved
    // above.
    EXPECT_EQ(entry(doc.get(), "<</Resources 7 0 R>>", "/Resources"), "<absent>") << "no existing file";
}
