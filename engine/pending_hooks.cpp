// Empty stand-ins for the groups that are not built yet. Each group moves its own
// functions out of this file into its .cpp when it lands.
#include "pdf_document.h"

// TrueType and installed fonts: not found until their readers and writers land.
int load_truetype_font(pdf_document*, font_entry&, const char*, int, const char*, int) { return 0; }
int load_host_font(pdf_document*, font_entry&, const char*) { return 0; }
void write_truetype_font(pdf_document*, int) {}

// Colours
void reset_color_tables(pdf_document*) {}
void write_all_colorspaces(pdf_document*) {}
void write_page_colorspaces_patterns(pdf_document*) {}
void reset_colors(pdf_document*, bool) {}

// Graphics state
void reset_graphics_state(pdf_document*) {}

// Text state
void reset_text_state(pdf_document*, bool) {}
void end_text_object(pdf_document*) {}

// Annotations
void reset_annotation_tables(pdf_document*) {}
void write_page_annotations_array(pdf_document*) {}
void write_page_annotation_objects(pdf_document*) {}
void release_page_annotations(pdf_document*) {}

// Images
void reset_image_tables(pdf_document*) {}
void write_page_xobjects(pdf_document*) {}
