/*
 * These tests cover annotation output. They capture the bytes written at page end through
 * `mark`/`since`, and check whole files with qpdf's JSON and with a renderer. An `open_page`
 * fixture gives a document with a begun page; `finish` closes it. Together they check the default
 * border, the border snapshot taken when each link is made, the escaping of literal strings, hex
 * strings and names, how URIs are converted to ASCII, page links whose target page comes later or
 * never, and encryption of annotation texts.
 */
#include "annotations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "content_testing.h"
#include "pdf_check.h"
#include "security.h"

using namespace content_testing;

namespace {

// The bytes of the page object and its annotation objects, written at page end.
std::string page_end_bytes(pdf_document* doc) {
    // Everything written between the mark and the return of `end_page` is the page's part of the
    // file.
    const size_t m = mark(doc);
    end_page(doc);
    return since(doc, m);
}

TEST(Annotations, APageWithoutAnnotationsWritesNoAnnots) {
    open_page p;
    // With an empty list, `write_annots_array` writes nothing.
    EXPECT_EQ(page_end_bytes(p.doc).find("/Annots"), std::string::npos);
}

TEST(Annotations, DefaultBorderWritesNoBorderEntries) {
    open_page p;
    add_web_link(p.doc, 1, 2, 3, 4, "http://example.com/");
    const std::string out = page_end_bytes(p.doc);
    // The whole default web-link object: rectangle, URI action and subtype, with no border entries
    // between them.
    EXPECT_NE(out.find("/Rect[1 2 3 4] /A<</S/URI/URI(http://example.com/)>> /Subtype /Link /Type /Annot >> "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("/BS"), std::string::npos);
    EXPECT_EQ(out.find("/Border"), std::string::npos);
    EXPECT_EQ(out.find("/C["), std::string::npos);
}

TEST(Annotations, BorderOfEachLinkIsTheOneInForceWhenMade) {
    open_page p;
    add_web_link(p.doc, 0, 0, 10, 10, "http://first.example/");
    // These three calls change the border after the first link was made, so only the second link
    // should carry it.
    set_border_style(p.doc, "dashed", 2);
    set_border_dash(p.doc, 4, 2);
    set_border_color(p.doc, 1, 0, 0);
    add_web_link(p.doc, 0, 20, 10, 30, "http://second.example/");
    // Refused values leave the border as it was.
    set_border_style(p.doc, "dotted", -1);
    set_border_color(p.doc, 2, 0, 0);
    set_border_dash(p.doc, -4, 2);
    add_web_link(p.doc, 0, 40, 10, 50, "http://third.example/");
    EXPECT_TRUE(has_report(p.doc, ERROR_VALUE));
    const std::string out = page_end_bytes(p.doc);
    // Dashed style (letter `D`), width 2, dash 4 on and 2 off, red, written in both the `/BS` and
    // `/Border` forms.
    const std::string dashed = "/BS <</Type/Border /W 2 /S/D /D[4 2] >> /Border[0 0 2[4 2]] /C[1 0 0] ";
    const size_t first = out.find("http://first.example/"), second = out.find("http://second.example/"),
                 third = out.find("http://third.example/");
    ASSERT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    const size_t border = out.find(dashed);
    EXPECT_NE(border, std::string::npos) << out;
    EXPECT_GT(border, first);
    EXPECT_LT(border, second);
    // The third link also carries the dashed border, because the refused calls changed nothing.
    EXPECT_NE(out.find(dashed, second), std::string::npos);
    // The ids in /Annots follow creation order.
    const size_t annots = out.find("/Annots[");
    ASSERT_NE(annots, std::string::npos);
    int a = 0, b = 0, c = 0;
    // The three references are read straight out of the `/Annots` array.
    ASSERT_EQ(std::sscanf(out.c_str() + annots, "/Annots[%d 0 R %d 0 R %d 0 R ] ", &a, &b, &c), 3);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(out.find(std::to_string(a) + " 0 obj"), out.find(std::to_string(b) + " 0 obj"));
}

TEST(Annotations, UrisWithParenthesesAndBackslashesSurviveExactly) {
    const std::string path = quillon::test_output_path("content/links.pdf");
    open_page p(path, 6);
    add_web_link(p.doc, 10, 10, 40, 20, "http://example.com/a)b");
    add_web_link(p.doc, 10, 30, 40, 40, "http://example.com/c\\d(e");
    // An empty URL is reported and adds nothing, so the list holds two links.
    add_web_link(p.doc, 10, 50, 40, 60, "");  // refused
    EXPECT_EQ(p.doc->annotations.list.size(), 2u);
    p.finish();
    quillon::expect_valid_pdf(path, 1);
    const quillon::command_result json = quillon::run_command({"qpdf", "--json", path});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // qpdf's JSON shows a text string as `u:` followed by its text. A match proves that the
    // parenthesis survived the literal-string escaping.
    EXPECT_NE(json.out.find("\"/URI\": \"u:http://example.com/a)b\""), std::string::npos);
    // The JSON escapes the backslash, so `\\\\` here stands for a single backslash in the URI.
    EXPECT_NE(json.out.find("\"/URI\": \"u:http://example.com/c\\\\d(e\""), std::string::npos);
}

TEST(Annotations, Utf16UrlEndsAtItsTerminatorUnitAndIsWrittenAsAnAsciiUri) {
    open_page p;
    // U+0100 then U+0041: the NUL ending one unit and the NUL starting the next are no terminator.
    const char url[] = "\xFE\xFF\x01\x00\x00\x41\x00\x00";
    add_web_link_len(p.doc, 0, 0, 10, 10, url, sizeof url);
    ASSERT_EQ(p.doc->annotations.list.size(), 1u);
    // The stored text stops before the aligned 00 00 unit: 6 bytes, the mark included.
    EXPECT_EQ(p.doc->annotations.list[0].file, std::string("\xFE\xFF\x01\x00\x00\x41", 6));
    const std::string out = page_end_bytes(p.doc);
    // U+0100 is C4 80 in UTF-8, which is percent-encoded, while U+0041 stays as `A`.
    EXPECT_NE(out.find("/URI(%C4%80A)>> "), std::string::npos) << out;
}

// UTF-16BE text with its mark, no terminator.
std::string utf16be(std::u16string_view text) {
    std::string out("\xFE\xFF");
    for (char16_t unit : text) {
        // Each 16-bit unit goes high byte first. A character above U+FFFF comes from the `u""`
        // literal as two surrogate units.
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xFF);
    }
    return out;
}

// A URI is 7-bit ASCII: the UTF-8 of a UTF-16 text, every byte outside printable ASCII (and the
// blank) percent-encoded; an 8-bit text's bytes are encoded the same way.
TEST(Annotations, UrisAreWrittenInPrintableAscii) {
    struct uri_case {
        std::string text;  // as handed to add_web_link_len
        const char* uri;   // what a reader finds
    } cases[] = {
        {utf16be(u"http://x.ex/café 中😀"), "http://x.ex/caf%C3%A9%20%E4%B8%AD%F0%9F%98%80"},
        {utf16be(u"a" u"\xDC00" u"b"), "a%EF%BF%BDb"},  // a lone low surrogate
        {"http://x.ex/\xE9t\xE9?a=1 2\r\n", "http://x.ex/%E9t%E9?a=1%202%0D%0A"},
        {"mailto:a@b.ex?subject=(hi)", "mailto:a@b.ex?subject=(hi)"},
    };
    const std::string path = quillon::test_output_path("content/ascii_uris.pdf");
    open_page p(path);
    for (const uri_case& c : cases) add_web_link_len(p.doc, 0, 0, 10, 10, c.text.data(), c.text.size());
    p.finish();
    quillon::expect_valid_pdf(path, 1);
    const quillon::command_result json = quillon::run_command({"qpdf", "--json", path});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    for (const uri_case& c : cases)
        EXPECT_NE(json.out.find(std::string("\"/URI\": \"u:") + c.uri + "\""), std::string::npos) << c.uri;
}

int inked_pixels_of_link_with_border(const std::string& name, double width) {
    const std::string path = quillon::test_output_path("content/" + name);
    open_page p(path, 6);
    set_border_style(p.doc, "solid", width);
    add_web_link(p.doc, 20, 20, 80, 80, "http://example.com/");
    p.finish();
    quillon::expect_valid_pdf(path, 1);
    // Counts the inked pixels of the page rendered at 36, so the result reflects whether the
    // border was drawn.
    return render(path, 36).inked();
}

TEST(Annotations, BorderWidthDecidesWhatIsDrawn) {
    // A zero width draws no border. A width of 3 around a 60-point square inks well over 100
    // pixels.
    EXPECT_EQ(inked_pixels_of_link_with_border("border0.pdf", 0), 0);
    EXPECT_GT(inked_pixels_of_link_with_border("border3.pdf", 3), 100);
}

TEST(Annotations, OtherKindsMakeAValidFile) {
    const std::string attached = quillon::test_output_path("content/attached.txt");
    {
        // The attachment's content is read from this file when the embedded stream is written.
        std::ofstream out(attached, std::ios::binary);
        out << "attached text\n";
    }
    const std::string path = quillon::test_output_path("content/annotation_kinds.pdf");
    open_page p(path, 6);
    annotation note;
    note.kind = ANNOT_TEXT;
    note.llx = 10, note.lly = 10, note.urx = 30, note.ury = 30;
    note.contents = "A note (with parentheses)";
    note.title = "Reviewer";
    note.icon = 4;
    note.open = 1;
    append_annotation(p.doc, note);
    annotation to_page;
    to_page.kind = ANNOT_PAGE_LINK;
    to_page.llx = 40, to_page.lly = 10, to_page.urx = 60, to_page.ury = 30;
    // Page 2 has not been begun when page 1 ends, so this link is deferred until close.
    to_page.page = 2;  // not written yet
    to_page.fit = 1;
    append_annotation(p.doc, to_page);
    annotation remote;
    remote.kind = ANNOT_FILE_LINK;
    remote.llx = 10, remote.lly = 40, remote.urx = 30, remote.ury = 60;
    remote.file = "other (1).pdf";
    remote.page = 3;
    remote.fit = 2;
    append_annotation(p.doc, remote);
    annotation launch;
    launch.kind = ANNOT_LAUNCH;
    launch.llx = 40, launch.lly = 40, launch.urx = 60, launch.ury = 60;
    launch.file = "C:\\tools\\run.exe";
    append_annotation(p.doc, launch);
    annotation attachment;
    attachment.kind = ANNOT_ATTACHMENT;
    attachment.llx = 70, attachment.lly = 70, attachment.urx = 90, attachment.ury = 90;
    // The attachment's file is the path of the file written above.
    attachment.file = attached;
    attachment.mime_type = "text/plain";
    attachment.title = "Attachment";
    attachment.icon = 1;
    append_annotation(p.doc, attachment);
    end_page(p.doc);
    begin_page(p.doc, 100, 100);
    // The id of page 2 exists once the page is begun; the deferred link's `/Dest` must refer to
    // it.
    const int second_page = p.doc->objects.page_ids[2];
    p.finish();
    quillon::expect_valid_pdf(path, 2);
    const std::string file = quillon::read_file(path);
    // The parentheses in the note are escaped by the literal-string writer.
    EXPECT_NE(file.find("/Contents(A note \\(with parentheses\\)) "), std::string::npos);
    // Each backslash of the path is doubled inside the literal string.
    EXPECT_NE(file.find("/F(C:\\\\tools\\\\run.exe) "), std::string::npos);
    // The slash in the MIME type is escaped as `#2F` inside the name.
    EXPECT_NE(file.find("/Subtype /text#2Fplain "), std::string::npos);
    // The link names the page written after it.
    EXPECT_NE(file.find("/Dest[" + std::to_string(second_page) + " 0 R /Fit] "), std::string::npos);
    // The referenced id is the page object itself, which begins with its `/Parent` entry.
    EXPECT_NE(file.find(std::to_string(second_page) + " 0 obj  <</Parent"), std::string::npos);
}


// A link names a page by number; a page that is never written gets no destination at all.
TEST(Annotations, LinkToAPageNeverWrittenHasNoDestination) {
    const std::string path = quillon::test_output_path("content/link_to_missing_page.pdf");
    open_page p(path);
    // Page 1 is the page being drawn and is written at its end. Page 2 is deferred and exists by
    // close. Page 7 is deferred and never exists.
    for (int page : {2, 7, 1}) {
        annotation link;
        link.kind = ANNOT_PAGE_LINK;
        link.llx = 10 * page, link.lly = 10, link.urx = 10 * page + 8, link.ury = 20;
        link.page = page;
        link.fit = 1;
        append_annotation(p.doc, link);
    }
    end_page(p.doc);
    begin_page(p.doc, 100, 100);
    const int first_page = p.doc->objects.page_ids[1], second_page = p.doc->objects.page_ids[2];
    end_page(p.doc);
    close_document(p.doc);
    // The missing page is reported by number when the deferred links are written at close.
    EXPECT_TRUE(has_report(p.doc, ERROR_VALUE, "page 7"));
    p.finish();
    quillon::expect_valid_pdf(path, 2);
    const std::string file = quillon::read_file(path);
    EXPECT_NE(file.find("/Dest[" + std::to_string(second_page) + " 0 R /Fit] "), std::string::npos);
    EXPECT_NE(file.find("/Dest[" + std::to_string(first_page) + " 0 R /Fit] "), std::string::npos);
    // The page-7 link's rectangle is 70..78 (ten times 7, plus 8), followed directly by `/Type`,
    // with no destination between them.
    EXPECT_NE(file.find("/Rect[70 10 78 20] /Type /Annot"), std::string::npos) << "the link stays, without /Dest";
    EXPECT_EQ(file.find(" null "), std::string::npos);
}

TEST(Annotations, EncryptedLinksAreWrittenAsHexAndDecryptExactly) {
    const std::string path = quillon::test_output_path("content/links_encrypted.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    ASSERT_EQ(set_security(doc, 1, -4, 16, "owner", ""), 1);
    doc->compression_level = 0;  // the content stream is encrypted all the same
    begin_page(doc, 100, 100);
    set_fill_rgb(doc, 1, 0, 0);
    add_rectangle(doc, 0, 0, 50, 50);
    fill_path(doc);
    add_web_link(doc, 10, 10, 40, 20, "http://example.com/a)b");
    add_web_link(doc, 10, 30, 40, 40, "http://example.com/c\\d(e");
    annotation note;
    note.kind = ANNOT_TEXT;
    note.llx = 50, note.lly = 50, note.urx = 70, note.ury = 70;
    note.contents = "secret note";
    append_annotation(doc, note);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 1);
    const std::string file = quillon::read_file(path);
    // Neither URL nor note text appears in plain form anywhere in the file.
    EXPECT_EQ(file.find("example.com"), std::string::npos);
    EXPECT_EQ(file.find("secret"), std::string::npos);
    // The URI is written as a hex string.
    EXPECT_NE(file.find("/A<</S/URI/URI<"), std::string::npos);
    const quillon::command_result json = quillon::run_command({"qpdf", "--json", path});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"/URI\": \"u:http://example.com/a)b\""), std::string::npos);
    EXPECT_NE(json.out.find("\"/URI\": \"u:http://example.com/c\\\\d(e\""), std::string::npos);
    // qpdf decrypts the hex strings back to the exact texts, parentheses and backslash included.
    EXPECT_NE(json.out.find("\"/Contents\": \"u:secret note\""), std::string::npos);
    // The red rectangle rendered at (25, 25) shows that the encrypted content stream decrypts as
    // well.
    EXPECT_TRUE(near(render(path, 36).at_point(25, 25, 36), 255, 0, 0));
}

}  // namespace
