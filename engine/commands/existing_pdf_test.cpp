// The reader of existing files: malformed files of every kind are refused with their result,
// without a hang, a crash or a huge allocation; what it reads of sound files.
#include "existing_pdf.h"

#include <gtest/gtest.h>

#include "existing_file.h"
#include "pdf_document.h"
#include "pdf_fixtures.h"

namespace {

using quillon::build_pdf;
using quillon::fixture_options;
using quillon::text_page_bodies;
using quillon::write_test_file;
using quillon::xref_kind;

// A cross-reference table over `bodies` with `trailer` (the whole dictionary), by hand.
std::string with_trailer(const std::vector<std::string>& bodies, const std::string& trailer,
                         const std::string& header = "%PDF-1.4\n") {
    std::string file = header;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = file.size();
    file += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (size_t o : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        file += entry;
    }
    return file + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A sound file whose table entries end in `to` instead of `from`.
std::string with_trailer_entries(const std::string& from, const std::string& to) {
    std::string file = with_trailer(text_page_bodies(2), "<</Size 8 /Root 1 0 R>>");
    size_t xref = file.rfind("\nxref\n");
    std::string table = file.substr(xref);
    for (size_t at = table.find(" n" + from); at != std::string::npos; at = table.find(" n" + from, at + 1))
        table.replace(at + 2, from.size(), to);
    table.replace(table.find(" f" + from) + 2, from.size(), to);
    // startxref is unchanged: the table starts where it did.
    return file.substr(0, xref) + table;
}

std::string replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// A sound three-page file with a cross-reference stream, whose stream dictionary is edited.
std::string stream_file_with(const std::string& from, const std::string& to) {
    fixture_options options;
    options.kind = xref_kind::stream;
    return replace(build_pdf(text_page_bodies(3), options), from, to);
}

// Two sections whose /Prev lead to each other.
std::string prev_loop() {
    std::string file = with_trailer(text_page_bodies(1), "<</Size 6 /Root 1 0 R /Prev PPPPPPPPPP>>");
    size_t first = file.rfind("\nxref\n") + 1;
    size_t second = file.size();
    file += "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 6 /Root 1 0 R /Prev " + std::to_string(first) +
            ">>\nstartxref\n" + std::to_string(second) + "\n%%EOF\n";
    char padded[16];
    std::snprintf(padded, sizeof padded, "%010zu", second);
    return replace(file, "PPPPPPPPPP", padded);
}

// Tables chained by /Prev, each naming the same cross-reference stream, whose data decode to
// 16 MB: 20 sections would keep 320 MB of a 40 KB file.
std::string tables_naming_one_large_stream() {
    std::string file = with_trailer(text_page_bodies(2), "<</Size 8 /Root 1 0 R>>");
    size_t prev = file.rfind("\nxref\n") + 1;
    file.resize(file.rfind("startxref"));
    const std::string data = quillon::deflate_bytes(std::string(16u << 20, '\0'));
    const size_t stream = file.size();
    file += "9 0 obj\n<</Type /XRef /Size 10 /W [1 4 2] /Index [0 1] /Filter /FlateDecode /Length " +
            std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n";
    for (int i = 0; i < 20; ++i) {
        const size_t at = file.size();
        file += "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 10 /Root 1 0 R /Prev " + std::to_string(prev) +
                " /XRefStm " + std::to_string(stream) + ">>\n";
        prev = at;
    }
    return file + "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
}

std::string deep_nesting() {
    std::vector<std::string> bodies = text_page_bodies(1);
    bodies[0] = "<</Type /Catalog /Pages 2 0 R /Deep " + std::string(5000, '[') + std::string(5000, ']') + ">>";
    return with_trailer(bodies, "<</Size 6 /Root 1 0 R>>");
}

struct malformed {
    const char* name;
    std::string bytes;
    int update_result;  // opening for an update
    int source_result;  // opening as a split or merge source (the page tree is walked)
};

}  // namespace

TEST(ExistingPdf, MalformedFilesAreRefusedWithTheirResult) {
    std::string sound = with_trailer(text_page_bodies(2), "<</Size 8 /Root 1 0 R>>");
    std::vector<std::string> kids_loop = text_page_bodies(2);
    kids_loop[1] = "<</Type /Pages /Kids [3 0 R 2 0 R 5 0 R] /Count 2>>";
    std::vector<std::string> count_lies = text_page_bodies(2);
    count_lies[1] = "<</Type /Pages /Kids [3 0 R 5 0 R] /Count 3>>";
    std::vector<std::string> count_huge = text_page_bodies(2);
    count_huge[1] = "<</Type /Pages /Kids [3 0 R 5 0 R] /Count 2000000000>>";
    std::vector<std::string> kid_missing = text_page_bodies(2);
    kid_missing[1] = "<</Type /Pages /Kids [3 0 R 9 0 R] /Count 2>>";  // 9 is not in the file
    const std::string at_xref = "startxref\n" + std::to_string(sound.rfind("\nxref\n") + 1);

    const malformed cases[] = {
        {"empty", "", EXISTING_BAD_HEADER, EXISTING_BAD_HEADER},
        {"junk", "\x01\x02 this is not a PDF file at all, only words and more words", EXISTING_BAD_HEADER,
         EXISTING_BAD_HEADER},
        {"junk before the header", with_trailer(text_page_bodies(2), "<</Size 8 /Root 1 0 R>>", "JUNK!\n%PDF-1.4\n"),
         EXISTING_OK, EXISTING_OK},
        {"header after 16 bytes", "0123456789abcdefgh" + sound, EXISTING_BAD_HEADER, EXISTING_BAD_HEADER},
        {"version 1.1", replace(sound, "%PDF-1.4", "%PDF-1.1"), EXISTING_BAD_HEADER, EXISTING_BAD_HEADER},
        {"version 3.0", replace(sound, "%PDF-1.4", "%PDF-3.0"), EXISTING_BAD_HEADER, EXISTING_BAD_HEADER},
        {"header only", "%PDF-1.4\n", EXISTING_FAILED, EXISTING_FAILED},
        {"header without a line end", "%PDF-1.4", EXISTING_FAILED, EXISTING_FAILED},
        {"header and junk", "%PDF-1.4\n" + std::string(3000, 'x'), EXISTING_FAILED, EXISTING_FAILED},
        {"truncated", sound.substr(0, sound.size() / 2), EXISTING_FAILED, EXISTING_FAILED},
        {"startxref past the end", replace(sound, at_xref, "startxref\n" + std::to_string(sound.size() * 2)), EXISTING_FAILED, EXISTING_FAILED},
        {"startxref not at a section", replace(sound, at_xref, "startxref\n20"), EXISTING_FAILED, EXISTING_FAILED},
        {"entry past the end", replace(sound, "0000000009 00000 n", "9999999999 00000 n"), EXISTING_FAILED,
         EXISTING_FAILED},
        {"subsection past the numbers", replace(sound, "xref\n0 8", "xref\n8388605 8"), EXISTING_FAILED,
         EXISTING_FAILED},
        {"subsection longer than the file", replace(sound, "xref\n0 8", "xref\n0 800000"), EXISTING_FAILED,
         EXISTING_FAILED},
        {"root not in the file", replace(sound, "/Root 1 0 R", "/Root 99 0 R"), EXISTING_FAILED, EXISTING_FAILED},
        {"no root", replace(sound, "/Root 1 0 R", ""), EXISTING_FAILED, EXISTING_FAILED},
        {"prev loop", prev_loop(), EXISTING_FAILED, EXISTING_FAILED},
        {"prev to itself", replace(sound, "/Root 1 0 R>>", "/Root 1 0 R /Prev " + std::to_string(sound.rfind("\nxref\n") + 1) + ">>"),
         EXISTING_FAILED, EXISTING_FAILED},
        {"entries of 19 bytes (read whole)", with_trailer_entries(" \n", "\n"), EXISTING_OK, EXISTING_OK},
        {"catalog of generation 1", replace(replace(sound, "1 0 obj", "1 1 obj"), "/Root 1 0 R", "/Root 1 1 R"),
         EXISTING_OK, EXISTING_OK},
        {"kids loop", with_trailer(kids_loop, "<</Size 8 /Root 1 0 R>>"), EXISTING_FAILED, EXISTING_FAILED},
        {"count lies", with_trailer(count_lies, "<</Size 8 /Root 1 0 R>>"), EXISTING_FAILED, EXISTING_FAILED},
        {"count beyond the objects", with_trailer(count_huge, "<</Size 8 /Root 1 0 R>>"), EXISTING_FAILED,
         EXISTING_FAILED},
        {"kid missing", with_trailer(kid_missing, "<</Size 8 /Root 1 0 R>>"), EXISTING_FAILED, EXISTING_FAILED},
        {"nesting too deep", deep_nesting(), EXISTING_FAILED, EXISTING_FAILED},
        {"tables naming one large stream", tables_naming_one_large_stream(), EXISTING_FAILED, EXISTING_FAILED},
        {"encrypted", replace(sound, "/Root 1 0 R", "/Root 1 0 R /Encrypt 7 0 R"), EXISTING_ENCRYPTED,
         EXISTING_ENCRYPTED},
        {"xref stream W too wide", stream_file_with("/W [1 4 2]", "/W [1 9 2]"), EXISTING_FAILED, EXISTING_FAILED},
        {"xref stream Index odd", stream_file_with("/W [1 4 2]", "/W [1 4 2] /Index [0]"), EXISTING_FAILED,
         EXISTING_FAILED},
        {"xref stream shorter than Index", stream_file_with("/W [1 4 2]", "/W [1 4 2] /Index [0 4000]"),
         EXISTING_FAILED, EXISTING_FAILED},
        {"xref stream bad predictor", stream_file_with("/Predictor 12", "/Predictor 3"), EXISTING_FAILED,
         EXISTING_FAILED},
        {"xref stream not deflated", stream_file_with("/Filter /FlateDecode /DecodeParms", "/Filter /LZWDecode /DecodeParms"),
         EXISTING_FAILED, EXISTING_FAILED},
        {"xref stream without a type", stream_file_with("/Type /XRef", "/Type /XRaf"), EXISTING_FAILED, EXISTING_FAILED},
    };
    for (const malformed& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_test_file(std::string("malformed/") + c.name + ".pdf", c.bytes);
        int update = 0, source = 0;
        pdf_document* doc = document_update_file(path.c_str(), &update);
        EXPECT_EQ(update, c.update_result) << last_existing_error();
        if (doc) delete_document(doc);  // never closed: the file is cut back to what it was
        EXPECT_EQ(quillon::read_file(path), c.bytes);
        doc = document_append_to_file(path.c_str(), nullptr, 0, &source);
        EXPECT_EQ(source, c.source_result) << last_existing_error();
        EXPECT_EQ(doc != nullptr, source == EXISTING_OK);
        if (doc) delete_document(doc);
    }
}

TEST(ExistingPdf, ReadsObjectsInsideObjectStreamsAndStreamsWithWrongLengths) {
    fixture_options options;
    options.kind = xref_kind::stream;
    options.object_streams = true;
    // The first content stream declares a length past its data: the data runs to "endstream".
    std::string bytes = replace(build_pdf(text_page_bodies(2), options), "<</Length 37>>", "<</Length 900>>");
    std::string path = write_test_file("reader/object-streams.pdf", bytes);
    existing_pdf file;
    ASSERT_EQ(file.open(path, 12, 20), EXISTING_OK) << file.error;
    EXPECT_TRUE(file.last_section_is_stream);
    pdf_object catalog;
    ASSERT_TRUE(file.read_object(1, catalog)) << file.error;
    EXPECT_EQ(catalog.text, "<</Type /Catalog /Pages 2 0 R>>");
    pdf_object content;
    ASSERT_TRUE(file.read_object(4, content)) << file.error;
    EXPECT_TRUE(content.is_stream);
    EXPECT_EQ(content.data, "BT /F1 18 Tf 20 100 Td (Page 1) Tj ET");
    pdf_object missing;
    EXPECT_FALSE(file.read_object(77, missing));
}

TEST(ExistingPdf, ObjectStreamsAreDecodedOnceWhileTheyFitTheCache) {
    // 40 pages whose 43 objects that are not streams lie in object streams of 4 (11 streams),
    // read through three times, the catalog between every two reads as a shared font would be:
    // each stream is decoded once.
    fixture_options options;
    options.kind = xref_kind::stream;
    options.object_streams = true;
    options.objects_per_stream = 4;
    std::vector<std::string> bodies = text_page_bodies(40);
    std::string path = write_test_file("reader/many-object-streams.pdf", build_pdf(bodies, options));
    existing_pdf file;
    ASSERT_EQ(file.open(path, 12, 20), EXISTING_OK) << file.error;
    const long long streams = (static_cast<long long>(bodies.size()) - 40 + 3) / 4;
    ASSERT_EQ(streams, 11);
    for (int pass = 0; pass < 3; ++pass) {
        for (int number = 1; number <= static_cast<int>(bodies.size()); ++number) {
            pdf_object object, catalog;
            ASSERT_TRUE(file.read_object(number, object)) << number << ": " << file.error;
            ASSERT_TRUE(file.read_object(1, catalog)) << file.error;
        }
    }
    EXPECT_EQ(file.object_streams_decoded, streams);
    EXPECT_EQ(file.objects_read, 3 * 2 * static_cast<long long>(bodies.size()));
}

TEST(ExistingPdf, ObjectStreamsTooLargeToKeepTogetherCostABoundedRead) {
    // Two object streams of a small file that decode to 17 MB each, together more than the
    // cache keeps: objects named from each in turn would decode one of them every time. Once the
    // streams decoded again have cost many times the file's length, the one not kept is refused
    // at once.
    const size_t pad = 17u << 20;
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [] /Count 0>>",
                                       "<</A 1>>" + std::string(pad, ' '), "<</B 2>>" + std::string(pad, ' ')};
    fixture_options options;
    options.kind = xref_kind::stream;
    options.object_streams = true;
    options.objects_per_stream = 3;  // objects 1-3 in one stream, object 4 in the other
    std::string path = write_test_file("reader/object-streams-beyond-the-cache.pdf", build_pdf(bodies, options));
    existing_pdf file;
    ASSERT_EQ(file.open(path, 12, 20), EXISTING_OK) << file.error;
    pdf_object a, b;
    ASSERT_TRUE(file.read_object(3, a)) << file.error;
    ASSERT_TRUE(file.read_object(4, b)) << file.error;
    EXPECT_EQ(a.text, "<</A 1>>");
    EXPECT_EQ(b.text, "<</B 2>>");
    int refused = 0;
    for (int round = 0; round < 100; ++round) {
        pdf_object object;
        if (file.read_object(3 + round % 2, object)) continue;
        EXPECT_NE(file.error.find("take too long"), std::string::npos) << file.error;
        ++refused;
    }
    EXPECT_GT(refused, 45);
    EXPECT_LT(file.object_streams_decoded, 10);
}

TEST(ExistingPdf, ObjectsAndStreamsThatNeverEndCostABoundedRead) {
    // Thousands of objects whose strings, or streams whose data, never end: each read would run
    // to the end of the file, so the reads together would cost the file's length thousands of
    // times. Once the file has cost many times its length they are refused at once; an object
    // that ends is still read.
    struct unended {
        const char* name;
        const char* body;
    } kinds[] = {{"strings", "("}, {"streams", "<<>> stream\n"}};
    for (const unended& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const int count = 3000;
        std::vector<std::string> bodies = text_page_bodies(1);
        const int first = static_cast<int>(bodies.size()) + 1;
        bodies.insert(bodies.end(), count, std::string(kind.body) + std::string(40, ' '));
        bodies.push_back("<</Sound true>>");
        std::string path = write_test_file(std::string("reader/unended-") + kind.name + ".pdf",
                                           with_trailer(bodies, "<</Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R>>"));
        existing_pdf file;
        ASSERT_EQ(file.open(path, 12, 20), EXISTING_OK) << file.error;
        int refused_at_once = 0;
        for (int number = first; number < first + count; ++number) {
            pdf_object object;
            if (file.read_object(number, object) && object.is_stream) continue;  // data up to the next "endstream"
            if (file.error.find("take too long") != std::string::npos) ++refused_at_once;
        }
        EXPECT_GT(refused_at_once, count / 2);
        pdf_object sound;
        ASSERT_TRUE(file.read_object(first + count, sound)) << file.error;
        EXPECT_EQ(sound.text, "<</Sound true>>");
    }
}

// An object a few bytes (or further) away from the offset its section records is found where
// it stands, as readers find it; one that is nowhere is still missing.
TEST(ExistingPdf, AnObjectAwayFromItsRecordedOffsetIsFound) {
    const std::string sound = build_pdf(text_page_bodies(30));
    const long to_the_end = static_cast<long>(sound.rfind(" 0 obj") - sound.find("\n4 0 obj"));
    struct row {
        const char* name;
        std::string bytes;
        bool found;
    } rows[] = {
        {"3 bytes before", quillon::misplace_object(sound, 4, -3), true},
        {"3 bytes after", quillon::misplace_object(sound, 4, 3), true},
        {"at the next object", quillon::misplace_object(sound, 4, 70), true},
        {"far away", quillon::misplace_object(sound, 4, to_the_end), true},
        {"nowhere", replace(quillon::misplace_object(sound, 4, 3), "\n4 0 obj", "\n4 0 xxx"), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.bytes, sound);
        std::string path = write_test_file(std::string("reader/misplaced-") + r.name + ".pdf", r.bytes);
        existing_pdf file;
        ASSERT_EQ(file.open(path, 12, 20), EXISTING_OK) << file.error;
        pdf_object content;
        ASSERT_EQ(file.read_object(4, content), r.found) << file.error;
        if (!r.found) continue;
        EXPECT_EQ(content.data, "BT /F1 18 Tf 20 100 Td (Page 1) Tj ET");
        EXPECT_EQ(file.relocated.count(4), 1u);
        // The objects around it are where they were.
        pdf_object page, next;
        EXPECT_TRUE(file.read_object(3, page)) << file.error;
        EXPECT_TRUE(file.read_object(5, next)) << file.error;
        EXPECT_EQ(file.relocated.size(), 1u);
    }
}
