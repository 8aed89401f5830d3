// The page's annotations: web links and the other kinds, their borders, written at page end.
#include "annotations.h"

#include <cstring>

#include "pdf_document.h"
#include "security.h"
#include "text_strings.h"

const char* const annotation_icon_names[11] = {"Graph",     "Paperclip", "Pushpin",      "Tag", "Comment", "Insert",
                                               "Note",      "Paragraph", "NewParagraph", "Key", "Help"};

namespace {

// The border setters are accepted at document level as well as on a page, so a border can be
// chosen before the first page begins and carries over to later pages.
constexpr int BORDER_SCOPES = SCOPE_DOCUMENT | SCOPE_PAGE;
// Indexed by `annotation_border::style`. A solid border never looks up its letter, because `/S` is
// left out when the style is solid.
const char* const border_style_letters[5] = {"S", "D", "B", "I", "U"};


// Both comparisons fail for NaN, so a NaN component is refused like any other value outside 0..1.
bool in_unit_range(double v) { return v >= 0 && v <= 1; }

// A text of an annotation: a literal string, or hex under the annotation's key when encrypted.
void write_annotation_string(pdf_document* doc, const annotation& a, const std::string& text) {
    // The hex form is keyed with `a.object_id`, so the id must already be assigned by
    // `write_annots_array` before the annotation body is written.
    if (encryption_on(doc)) {
        write_char(doc, '<');
        write_encrypted_hex(doc, a.object_id, text.data(), text.size());
        write_char(doc, '>');
    } else {
        write_literal_string(doc, text.data(), text.size());
    }
}

// `/F` with the file text and a trailing blank, shared by file links, launch links and attachments
// inside their file specification dictionaries.
void write_file_entry(pdf_document* doc, const annotation& a) {
    write_string(doc, "/F");
    write_annotation_string(doc, a, a.file);
    write_char(doc, ' ');
}

void write_uri_action(pdf_document* doc, const annotation& a) {
    write_string(doc, "/A<</S/URI/URI");
    // The stored text goes through `uri_from_text` first. The tests expect printable ASCII here,
    // with other bytes percent-encoded.
    write_annotation_string(doc, a, uri_from_text(a.file));
    // When encrypted, the blank keeps the hex string's closing `>` apart from the dictionary's
    // `>>`.
    write_string(doc, encryption_on(doc) ? " >> " : ">> ");
}

// True exactly when the border equals the `annotation_border` defaults. Such an annotation writes
// no `/BS`, `/Border` or `/C` entries at all.
bool default_border(const annotation_border& b) {
    return b.style == BORDER_SOLID && b.width == 1 && b.r == 0 && b.g == 0 && b.b == 0 && b.on == 3 && b.off == 3;
}

void write_annotation_border(pdf_document* doc, const annotation& a) {
    const annotation_border& b = a.border;
    if (default_border(b)) return;
    // Attachments get no `/BS` or `/Border` entries; a non-default border only gives them the `/C`
    // colour.
    if (a.kind != ANNOT_ATTACHMENT) {
        const bool dashed = b.style == BORDER_DASHED;
        // A dashed style with both lengths 0 writes `/S/D` without any `/D` array.
        const bool dash_array = dashed && (b.on != 0 || b.off != 0);
        write_string(doc, "/BS <</Type/Border ");
        // The width is given here too: a border style without /W means 1 point to a viewer.
        write_formatted(doc, "/W %f ", b.width);
        if (b.style != BORDER_SOLID) write_formatted(doc, "/S/%s ", border_style_letters[b.style]);
        if (dash_array) write_formatted(doc, "/D[%f %f] ", b.on, b.off);
        write_string(doc, ">> ");
        // The `/Border` array holds two zero corner radii and the width, with the dash array
        // nested when present. For example, width 2 with dash 4 on, 2 off gives `/Border[0 0 2[4
        // 2]]`.
        write_formatted(doc, "/Border[0 0 %f", b.width);
        if (dash_array) write_formatted(doc, "[%f %f]", b.on, b.off);
        write_string(doc, "] ");
    }
    // The colour is written whenever any border field differs from the default, even if only the
    // width changed.
    write_formatted(doc, "/C[%f %f %f] ", b.r, b.g, b.b);
}

// The object id of page `number` of this document when that page has been written, else 0.
int written_page_id(const pdf_document* doc, int number) {
    const object_tables& t = doc->objects;
    // `page_ids` is indexed by page number from 1, so index 0 and numbers at or beyond the table's
    // size give 0.
    if (number < 1 || static_cast<size_t>(number) >= t.page_ids.size()) return 0;
    const int id = t.page_ids[number];
    // An offset of -1 marks an object id whose object has not been written, so a page that was
    // begun but not written also gives 0.
    if (id <= 0 || id > t.last_id || t.offsets[id] == -1) return 0;
    return id;
}

// A page link whose target page is not begun yet waits for the close.
bool waits_for_its_page(const pdf_document* doc, const annotation& a) {
    // `page_count` counts the pages begun so far. A link to that page or an earlier one is written
    // at page end; a link to a later page is held back.
    return a.kind == ANNOT_PAGE_LINK && a.page > doc->objects.page_count;
}

void write_page_destination(pdf_document* doc, const annotation& a) {
    const int id = written_page_id(doc, a.page);
    if (id == 0) {
        // A destination naming no page object is one no reader follows: the link keeps no target.
        report_error(doc, ERROR_VALUE, "page link: page %d was never written; the link has no destination", a.page);
        return;
    }
    // The destination refers to the page by its object number. `object_number` maps the internal
    // id to that number.
    const long page = object_number(doc, id);
    switch (a.fit) {
    case 1: write_formatted(doc, "/Dest[%ld 0 R /Fit] ", page); break;
    case 2: write_formatted(doc, "/Dest[%ld 0 R /FitH 0] ", page); break;
    case 3: write_formatted(doc, "/Dest[%ld 0 R /FitV 0] ", page); break;
    case 4: write_formatted(doc, "/Dest[%ld 0 R /FitB] ", page); break;
    // Fit 0 and any unknown fit value give `/XYZ null null 0`, which leaves the viewer's position
    // and zoom unchanged.
    default: write_formatted(doc, "/Dest[%ld 0 R /XYZ null null 0] ", page); break;
    }
}

void write_remote_destination(pdf_document* doc, const annotation& a) {
    // A remote destination names its page by zero-based number, not by object reference. For
    // example, `a.page` 3 with fit 2 writes `/D[2 /FitH 2000]`.
    const int page = a.page - 1;
    switch (a.fit) {
    case 1: write_formatted(doc, "/D[%d /Fit] ", page); break;
    case 2: write_formatted(doc, "/D[%d /FitH 2000] ", page); break;
    case 3: write_formatted(doc, "/D[%d /FitV 0] ", page); break;
    case 4: write_formatted(doc, "/D[%d /FitB] ", page); break;
    default: write_formatted(doc, "/D[%d /XYZ null null 0] ", page); break;
    }
}

void write_rect(pdf_document* doc, const annotation& a) {
    write_formatted(doc, "/Rect[%f %f %f %f] ", a.llx, a.lly, a.urx, a.ury);
}

// Each case writes the subtype and the kind's own entries. The order of `/Subtype` relative to the
// other entries varies by kind, which a dictionary allows.
void write_annotation_body(pdf_document* doc, annotation& a) {
    switch (a.kind) {
    case ANNOT_TEXT:
        write_string(doc, "/Subtype /Text ");
        write_rect(doc, a);
        write_annotation_border(doc, a);
        if (a.open) write_string(doc, "/Open true ");
        // Index 6 ("Note") and indices outside 0..10 write no `/Name`.
        if (a.icon != 6 && a.icon >= 0 && a.icon <= 10) write_formatted(doc, "/Name/%s ", annotation_icon_names[a.icon]);
        // `/Contents` is written even when empty, as an empty string. The title is optional.
        write_string(doc, "/Contents");
        write_annotation_string(doc, a, a.contents);
        write_char(doc, ' ');
        if (!a.title.empty()) {
            write_string(doc, "/T");
            write_annotation_string(doc, a, a.title);
            write_char(doc, ' ');
        }
        break;
    case ANNOT_PAGE_LINK:
        write_string(doc, "/Subtype/Link ");
        write_rect(doc, a);
        write_annotation_border(doc, a);
        write_page_destination(doc, a);
        break;
    case ANNOT_FILE_LINK:
        write_rect(doc, a);
        write_annotation_border(doc, a);
        write_string(doc, "/A <</Type/Action/S/GoToR ");
        write_remote_destination(doc, a);
        write_string(doc, "/F <</Type/FileSpec ");
        write_file_entry(doc, a);
        write_string(doc, ">> >> /Subtype/Link ");
        break;
    case ANNOT_WEB_LINK:
        write_rect(doc, a);
        write_annotation_border(doc, a);
        write_uri_action(doc, a);
        write_string(doc, "/Subtype /Link ");
        break;
    case ANNOT_LAUNCH:
        write_rect(doc, a);
        write_annotation_border(doc, a);
        write_string(doc, "/A <</Type /Action /S /Launch /F <</Type /FileSpec ");
        write_file_entry(doc, a);
        write_string(doc, ">> >> /Subtype /Link ");
        break;
    case ANNOT_ATTACHMENT:
        write_string(doc, "/Subtype/FileAttachment ");
        write_rect(doc, a);
        write_annotation_border(doc, a);
        // For attachments, index 2 ("Pushpin") and indices outside 0..10 write no `/Name`.
        if (a.icon != 2 && a.icon >= 0 && a.icon <= 10) write_formatted(doc, "/Name/%s ", annotation_icon_names[a.icon]);
        if (!a.title.empty()) {
            write_string(doc, "/T");
            write_annotation_string(doc, a, a.title);
            write_char(doc, ' ');
        }
        if (!a.contents.empty()) {
            write_string(doc, "/Contents");
            write_annotation_string(doc, a, a.contents);
            write_char(doc, ' ');
        }
        write_formatted(doc, "/F %d ", 28);
        write_string(doc, "/FS <</Type /FileSpec ");
        write_file_entry(doc, a);
        // The stream's id is allocated while the body is written, and `a` refers to the list
        // element, so `write_annotations` later finds it in `embedded_id`. An attachment whose
        // object was never written keeps 0 and gets no stream.
        a.embedded_id = allocate_object_id(doc);
        write_formatted(doc, "/EF<</F %ld 0 R>> ", object_number(doc, a.embedded_id));
        write_string(doc, ">> ");
        break;
    default: report_error(doc, ERROR_VALUE, "annotation of unknown kind %d", a.kind); break;
    }
}

void write_annotation_object(pdf_document* doc, annotation& a) {
    // Reuses the id handed out in the `/Annots` array, so the array's reference and the object
    // agree.
    begin_object(doc, a.object_id);
    write_string(doc, " <<");
    write_annotation_body(doc, a);
    write_string(doc, "/Type /Annot >> endobj ");
}

void write_embedded_file(pdf_document* doc, const annotation& a) {
    begin_object(doc, a.embedded_id);
    write_string(doc, "<</Type/EmbeddedFile ");
    if (!a.mime_type.empty()) {
        // A MIME type is a name ("/text#2Fplain").
        write_string(doc, "/Subtype /");
        write_name_escaped(doc, a.mime_type.data(), a.mime_type.size());
        write_char(doc, ' ');
    }
    if (doc->compression_level != 0) write_string(doc, "/Filter/FlateDecode ");
    // The length is known only after the file has been copied, so it goes into a separate object
    // that is referenced here and written just after the stream.
    const int length_id = allocate_object_id(doc);
    write_formatted(doc, "/Length %ld 0 R ", object_number(doc, length_id));
    write_string(doc, ">>  stream\r\n");
    const long start = output_position(doc);
    // The file is read from the path in `a.file`. Compressed or plain copying follows the same
    // `compression_level` test as the `/Filter` entry above.
    data_source source = make_file_source(a.file.c_str(), 0, 0);
    if (doc->compression_level != 0)
        copy_source_compressed(doc, &source, a.embedded_id, 0);
    else
        copy_source_to_output(doc, &source, a.embedded_id, 0);
    // The length counts the bytes between the stream start and the end of the copy, so with
    // compression it is the compressed size.
    const long length = output_position(doc) - start;
    write_string(doc, "\rendstream endobj ");
    begin_object(doc, length_id);
    write_formatted(doc, "%ld endobj ", length);
}

}  // namespace

void init_annotation_border(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->annotations.border = annotation_border{};
}

void clear_annotation_list(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->annotations.list.clear();
}

void reset_annotation_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    init_annotation_border(doc);
    clear_annotation_list(doc);
    // Deferred page links are dropped along with the page list.
    doc->annotations.deferred.clear();
}

// Called at close, when every page that will exist has been written. A link whose page is still
// missing is reported by `write_page_destination` and keeps no destination.
void write_deferred_annotations(pdf_document* doc) {
    if (!document_ok(doc)) return;
    for (annotation& a : doc->annotations.deferred) write_annotation_object(doc, a);
    // Cleared after writing, so a second call writes nothing.
    doc->annotations.deferred.clear();
}

// `a` is taken by value. Any border or object id the caller set is replaced: the current border is
// applied and the id waits for the `/Annots` array.
void append_annotation(pdf_document* doc, annotation a) {
    if (!document_ok(doc)) return;
    a.border = doc->annotations.border;
    a.object_id = 0;
    doc->annotations.list.push_back(std::move(a));
}

void add_web_link(pdf_document* doc, double llx, double lly, double urx, double ury, const char* url) {
    add_web_link_len(doc, llx, lly, urx, ury, url, TEXT_UNTIL_NUL);
}

void add_web_link_len(pdf_document* doc, double llx, double lly, double urx, double ury, const char* url,
                      size_t length) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, SCOPE_PAGE, "add_web_link")) return;
    // A URL whose text measures zero bytes is refused and adds no link. For UTF-16 input, the
    // length is measured by the text string rules in the header.
    if (url == nullptr || text_string_length(url, length) == 0) {
        report_error(doc, ERROR_VALUE, "add_web_link: empty URL");
        return;
    }
    annotation a;
    a.kind = ANNOT_WEB_LINK;
    a.llx = llx, a.lly = lly, a.urx = urx, a.ury = ury;
    // Stores the text's bytes without the terminator; `uri_from_text` converts them when the link
    // is written.
    a.file = text_string_bytes(doc, url, length);
    append_annotation(doc, std::move(a));
}

void set_border_style(pdf_document* doc, const char* style, double width) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, BORDER_SCOPES, "set_border_style")) return;
    annotation_border& b = doc->annotations.border;
    // An unknown style is reported but does not stop the call: the style is left as it was and the
    // width is still checked and set.
    if (style == nullptr || style[0] == '\0' || std::strcmp(style, "solid") == 0)
        b.style = BORDER_SOLID;
    else if (std::strcmp(style, "dashed") == 0)
        b.style = BORDER_DASHED;
    else
        report_error(doc, ERROR_VALUE, "set_border_style: unknown style %s", style);
    // Written as a negated test so that a NaN width is refused along with negative ones.
    if (!(width >= 0)) {
        report_error(doc, ERROR_VALUE, "set_border_style: negative width");
        return;
    }
    b.width = width;
}

void set_border_color(pdf_document* doc, double r, double g, double b) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, BORDER_SCOPES, "set_border_color")) return;
    if (!in_unit_range(r) || !in_unit_range(g) || !in_unit_range(b)) {
        report_error(doc, ERROR_VALUE, "set_border_color: component out of 0..1");
        return;
    }
    annotation_border& border = doc->annotations.border;
    border.r = r, border.g = g, border.b = b;
}

void set_border_dash(pdf_document* doc, double on, double off) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, BORDER_SCOPES, "set_border_dash")) return;
    if (!(on >= 0 && off >= 0)) {
        report_error(doc, ERROR_VALUE, "set_border_dash: negative length");
        return;
    }
    doc->annotations.border.on = on;
    doc->annotations.border.off = off;
}

void write_annots_array(pdf_document* doc) {
    if (!document_ok(doc)) return;
    std::vector<annotation>& list = doc->annotations.list;
    // A page with no annotations gets no `/Annots` entry.
    if (list.empty()) return;
    write_string(doc, "/Annots[");
    for (annotation& a : list) {
        // Ids are assigned here in list order, which fixes the order of both the array and the
        // objects. Annotations appended after this call keep id 0 and are skipped by
        // `write_annotations`.
        a.object_id = allocate_object_id(doc);
        write_formatted(doc, "%ld 0 R ", object_number(doc, a.object_id));
    }
    write_string(doc, "] ");
}

void write_annotations(pdf_document* doc) {
    if (!document_ok(doc)) return;
    std::vector<annotation>& list = doc->annotations.list;
    if (list.empty()) return;
    for (annotation& a : list) {
        if (a.object_id == 0) continue;  // not in the /Annots array
        if (waits_for_its_page(doc, a)) {
            // A copy, id included, is kept until close. The list element itself is not written for
            // this page.
            doc->annotations.deferred.push_back(a);
            continue;
        }
        write_annotation_object(doc, a);
    }
    // Embedded-file streams come after all the page's annotation objects. `embedded_id` is
    // non-zero only for attachments whose body was written in the loop above.
    for (const annotation& a : list)
        if (a.kind == ANNOT_ATTACHMENT && a.embedded_id != 0) {
            write_embedded_file(doc, a);
            if (doc->flush_bits & FLUSH_OBJECTS) flush_output(doc);
        }
    if (doc->flush_bits & FLUSH_OBJECTS) flush_output(doc);
}

void free_annotations(pdf_document* doc) {
    if (!document_ok(doc)) return;
    clear_annotation_list(doc);
}

// The core's page-end hooks must run in this order: the array, which assigns the ids, then the
// objects, then the release of the list.
void write_page_annotations_array(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_annots_array(doc);
}

void write_page_annotation_objects(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_annotations(doc);
}

void release_page_annotations(pdf_document* doc) {
    if (!document_ok(doc)) return;
    free_annotations(doc);
}
