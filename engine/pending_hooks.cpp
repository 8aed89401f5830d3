// Empty stand-ins for the groups that are not built yet. Each group moves its own
// functions out of this file into its .cpp when it lands.
#include "pdf_document.h"

// TrueType and installed fonts: not found until their readers and writers land.
int load_truetype_font(pdf_document*, font_entry&, const char*, int, const char*, int) { return 0; }
int load_host_font(pdf_document*, font_entry&, const char*) { return 0; }
void write_truetype_font(pdf_document*, int) {}

// Images
void reset_image_tables(pdf_document*) {}
void write_page_xobjects(pdf_document*) {}
