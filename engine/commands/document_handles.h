// The process-wide table that maps document handles (1 to 1023) to document records.
#pragma once

#include <cstdint>

struct pdf_document;

using document_handle = int32_t;  // 1..1023; 0 = no document

constexpr int DOCUMENT_TABLE_SIZE = 1023;

// Slot i holds the document of handle i + 1; none when empty. Used from one thread only.
extern pdf_document* document_table[DOCUMENT_TABLE_SIZE];

// Takes the first empty slot; the handle, or 0 when the table is full or `doc` is not a live record.
document_handle register_document(pdf_document* doc);
// Empties the handle's slot: 1, or 0 for a handle outside 1..1023.
int release_handle(document_handle handle);
// The document of `handle`; none outside 1..1023 or for an empty slot.
pdf_document* document_from_handle(document_handle handle);

namespace quillon {
// Test reset: empties every slot (the documents are not touched).
void reset_document_table();
}
