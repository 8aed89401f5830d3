/*
 * Hands out integer handles for pdf_document pointers through a fixed global table, where handle n
 * names slot n-1 and 0 means none.
 */
#include "document_handles.h"

#include <algorithm>
#include <iterator>

#include "pdf_document.h"

pdf_document* document_table[DOCUMENT_TABLE_SIZE] = {};

document_handle register_document(pdf_document* doc) {
    if (!document_ok(doc)) return 0;
    for (int i = 0; i < DOCUMENT_TABLE_SIZE; ++i) {
        if (document_table[i] == nullptr) {
            document_table[i] = doc;
            // Slot 0 yields handle 1, so 0 stays free to signal a failed registration.
            return i + 1;
        }
    }
    return 0;
}

int release_handle(document_handle handle) {
    if (handle < 1 || handle > DOCUMENT_TABLE_SIZE) return 0;
    // Only clears the slot, and returns 1 even when it was already empty.
    document_table[handle - 1] = nullptr;
    return 1;
}

pdf_document* document_from_handle(document_handle handle) {
    if (handle < 1 || handle > DOCUMENT_TABLE_SIZE) return nullptr;
    return document_table[handle - 1];
}

namespace quillon {
// Empties every slot, so all handles handed out earlier stop resolving.
void reset_document_table() { std::fill(std::begin(document_table), std::end(document_table), nullptr); }
}  // namespace quillon
