// write_text_char: a character in the current font of the text state. Kept apart from the
// other text helpers because the current font belongs to the text operators.
#include "fonts/font_table.h"
#include "pdf_document.h"
#include "text_state.h"

void write_text_char(pdf_document* doc, uint16_t ch)
{
    if (!document_ok(doc))
        return;
    write_font_text_char(doc, get_current_font(doc), ch);
}
