// Annotations and links of the open page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct pdf_document;

enum annotation_kind {
    ANNOT_TEXT = 0,        // text note
    ANNOT_PAGE_LINK = 1,   // link to a page of this document
    ANNOT_FILE_LINK = 2,   // link to a page of another file
    ANNOT_WEB_LINK = 3,    // URI link
    ANNOT_LAUNCH = 4,      // launch link
    ANNOT_ATTACHMENT = 5,  // file attachment
};

enum { BORDER_SOLID = 0, BORDER_DASHED = 1 };

struct annotation_border {
    int style = BORDER_SOLID;
    double width = 1;
    double r = 0, g = 0, b = 0;
    double on = 3, off = 3;
};

// One annotation of the current page. Texts hold the text string's bytes without the terminator.
struct annotation {
    int kind = ANNOT_WEB_LINK;
    double llx = 0, lly = 0, urx = 0, ury = 0;
    int object_id = 0;     // set when the /Annots array is written
    int icon = 6;          // index into the icon names
    std::string file;      // file or URL
    std::string contents;
    std::string mime_type;
    std::string title;
    int open = 0;
    int fit = 0;           // 0 retain, 1 fitpage, 2 fitwidth, 3 fitheight, 4 fitbbox
    int page = 0;
    annotation_border border;
    int embedded_id = 0;   // file attachments: the embedded-file stream
};

struct annotation_state {
    std::vector<annotation> list;  // the page's annotations in creation order
    annotation_border border;      // given to new annotations
    // Links to pages not begun when their own page ended: written at close, when it is known
    // whether their target page exists.
    std::vector<annotation> deferred;
};

extern const char* const annotation_icon_names[11];

// Hooks called by the core.
void reset_annotation_tables(pdf_document* doc);
void write_page_annotations_array(pdf_document* doc);
void write_page_annotation_objects(pdf_document* doc);
void release_page_annotations(pdf_document* doc);
// At close: the deferred page links, with a destination only where the target page was written.
void write_deferred_annotations(pdf_document* doc);

// A URI link over the rectangle (page points); `url` is a text string (text_strings.h): without
// a length, UTF-16BE when it begins with FE FF (ended by the unit 00 00), else 8-bit text ended by
// a NUL. The _len form takes its length in bytes, for 8-bit text that may begin with FE FF.
void add_web_link(pdf_document* doc, double llx, double lly, double urx, double ury, const char* url);
void add_web_link_len(pdf_document* doc, double llx, double lly, double urx, double ury, const char* url,
                      size_t length);
// Appends `a` to the page's list with the document's current border.
void append_annotation(pdf_document* doc, annotation a);

// The border of annotations made from now on. `style` none or "solid", or "dashed".
void set_border_style(pdf_document* doc, const char* style, double width);
void set_border_color(pdf_document* doc, double r, double g, double b);
void set_border_dash(pdf_document* doc, double on, double off);

void init_annotation_border(pdf_document* doc);
void clear_annotation_list(pdf_document* doc);
void write_annots_array(pdf_document* doc);
void write_annotations(pdf_document* doc);
void free_annotations(pdf_document* doc);
