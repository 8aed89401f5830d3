// The outline (bookmark) tree: collected while pages are written, written after the catalog.
#include "outlines.h"

#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "security.h"
#include "text_strings.h"

namespace {

// Initial room reserved in the entries vector when the first bookmark arrives, so up to this many
// entries, root included, are appended without reallocating; past that the vector grows as usual.
constexpr size_t FIRST_OUTLINE_ROOM = 256;

}  // namespace

// Clears every entry, the root included, and sets count back to 0, so the next accepted
// add_bookmark allocates a new root id and again sets the page mode when it is 0.
void reset_outline_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->outlines = outline_table{};
}

// TEXT_UNTIL_NUL lets text_string_length find the end itself by the text-string rule, so a title
// that holds a zero byte needs the _len form.
int add_bookmark(pdf_document* doc, const char* text, int parent, int open) {
    return add_bookmark_len(doc, text, TEXT_UNTIL_NUL, parent, open);
}

// Every refusal cause is checked and reported before anything changes. A refused call therefore
// returns 0 with the table, the page mode and the object ids untouched, and one call can report
// several causes.
int add_bookmark_len(pdf_document* doc, const char* text, size_t length, int parent, int open) {
    if (!document_ok(doc)) return 0;
    bool refused = false;
    if (!text) {
        report_error(doc, ERROR_VALUE, "add_bookmark: no text");
        refused = true;
    } else if (text_string_length(text, length) == 0) {
        report_error(doc, ERROR_VALUE, "add_bookmark: empty text");  // added with an empty title
    }
    if (!check_scope(doc, SCOPE_PAGE, "add_bookmark")) refused = true;
    // An update appended to an existing file carries no outline objects: the bookmark would be
    // lost and its id left as an empty object.
    if (doc->write_mode != WRITE_MODE_NEW) {
        report_error(doc, ERROR_RUNTIME, "add_bookmark: bookmarks are written only into a new file");
        refused = true;
    }
    outline_table& table = doc->outlines;
    // Valid parents are 0 (the root) or an index already returned, 1..count; with count 2, parent
    // 3 is refused, and any parent other than 0 is refused while the table is empty.
    if (parent < 0 || parent > table.count) {
        report_error(doc, ERROR_VALUE, "add_bookmark: no parent bookmark %d", parent);
        refused = true;
    }
    if (refused) return 0;

    // The root is created only with the first accepted bookmark, so a document without bookmarks
    // allocates no outline object id at all.
    if (table.entries.empty()) {
        table.entries.reserve(FIRST_OUTLINE_ROOM);
        outline_entry root;
        root.id = allocate_object_id(doc);
        root.open = 1;
        table.entries.push_back(root);
        if (doc->page_mode == 0) doc->page_mode = 2;  // UseOutlines
    }

    outline_entry entry;
    entry.title = text_string_bytes(doc, text, length);
    // The page and the destination kind are captured now; changing bookmark_destination afterwards
    // affects only later bookmarks.
    entry.page = doc->page.page_number;
    entry.destination_kind = doc->bookmark_destination;
    entry.id = allocate_object_id(doc);
    entry.open = open ? 1 : 0;
    entry.parent = parent;
    // Entry 0 is the root and entries are only appended, so the new entry's index equals its
    // position in entries.
    int index = table.count + 1;

    // Sibling links hold object ids while child links hold indexes. `up` is used only before
    // push_back, which can reallocate entries and would leave the reference dangling.
    outline_entry& up = table.entries[parent];
    if (up.last_child != 0) {
        entry.prev = table.entries[up.last_child].id;
        table.entries[up.last_child].next = entry.id;
    } else {
        up.first_child = index;
    }
    up.last_child = index;
    table.entries.push_back(std::move(entry));
    table.count = index;

    // Every open ancestor shows one more entry; a closed one counts it for when it is opened and
    // hides it from those above. The root is always open, so it counts every visible entry.
    for (int k = parent;; k = table.entries[k].parent) {
        table.entries[k].count += 1;
        if (k == 0 || !table.entries[k].open) break;
    }
    return index;
}

void write_outlines_reference(pdf_document* doc) {
    // A count of 0 means no bookmark was accepted, so the catalog gets no /Outlines and
    // write_outline_objects writes no root either.
    if (!document_ok(doc) || doc->outlines.count == 0) return;
    write_formatted(doc, "/Outlines %ld 0 R ", object_number(doc, doc->outlines.entries[0].id));
}

void write_outline_objects(pdf_document* doc) {
    if (!document_ok(doc) || doc->outlines.count == 0) return;
    const outline_table& table = doc->outlines;
    const outline_entry& root = table.entries[0];
    // The first accepted bookmark always has parent 0, so once count is above 0 the root has a
    // first and a last child and is counted at least once.
    begin_object(doc, root.id);
    write_string(doc, " <<");
    if (root.count != 0) write_formatted(doc, "/Count %d ", root.count);
    write_formatted(doc, "/First %ld 0 R ", object_number(doc, table.entries[root.first_child].id));
    write_formatted(doc, "/Last %ld 0 R ", object_number(doc, table.entries[root.last_child].id));
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
    // Entries are written in the order add_bookmark accepted them, each as its own object under
    // the id allocated then.
    for (int index = 1; index <= table.count; ++index) write_outline_entry(doc, index);
}

void write_outline_entry(pdf_document* doc, int index) {
    if (!document_ok(doc)) return;
    const outline_table& table = doc->outlines;
    if (index < 1 || index > table.count) {
        report_error(doc, ERROR_VALUE, "write_outline_entry: no bookmark %d", index);
        return;
    }
    const outline_entry& entry = table.entries[index];
    begin_object(doc, entry.id);
    write_string(doc, " <<");
    write_formatted(doc, "/Parent %ld 0 R  ", object_number(doc, table.entries[entry.parent].id));

    const std::vector<int>& page_ids = doc->objects.page_ids;
    // page_ids is indexed by page number; a page out of range, or one with no id, is reported and
    // the entry is still written, only without /Dest.
    int page_id = entry.page > 0 && entry.page < static_cast<int>(page_ids.size()) ? page_ids[entry.page] : -1;
    if (page_id <= 0) {
        report_error(doc, ERROR_SYSTEM, "bookmark %d: page %d has no object", index, entry.page);
    } else {
        long page = object_number(doc, page_id);
        switch (entry.destination_kind) {
            case FIT_RETAIN: write_formatted(doc, "/Dest[%ld 0 R /XYZ null null 0] ", page); break;
            case FIT_PAGE: write_formatted(doc, "/Dest[%ld 0 R /Fit] ", page); break;
            case FIT_WIDTH: write_formatted(doc, "/Dest[%ld 0 R /FitH 2000] ", page); break;
            case FIT_HEIGHT: write_formatted(doc, "/Dest[%ld 0 R /FitV 0] ", page); break;
            case FIT_BBOX: write_formatted(doc, "/Dest[%ld 0 R /FitB]  ", page); break;
            default:
                report_error(doc, ERROR_SYSTEM, "bookmark %d: destination kind %d", index, entry.destination_kind);
                break;
        }
    }

    // The title: a literal string of its bytes, encrypted under the entry's key when the file
    // is; the length is the plain text's.
    write_string(doc, "/Title");
    // The key comes from the entry's own object id, so each title is encrypted separately.
    std::string title = encrypt_for_object(doc, entry.id, entry.title.data(), entry.title.size());
    write_literal_string(doc, title.data(), title.size());
    write_string(doc, " ");

    if (entry.prev) write_formatted(doc, "/Prev %ld 0 R  ", object_number(doc, entry.prev));
    if (entry.next) write_formatted(doc, "/Next %ld 0 R  ", object_number(doc, entry.next));
    if (entry.first_child) {
        write_formatted(doc, "/First %ld 0 R  ", object_number(doc, table.entries[entry.first_child].id));
        write_formatted(doc, "/Last %ld 0 R  ", object_number(doc, table.entries[entry.last_child].id));
    }
    // An open entry writes the visible count. A closed one writes the negated number of entries it
    // would show, so B with one child writes -1. A leaf keeps count 0 and writes no /Count.
    if (entry.count != 0) write_formatted(doc, "/Count %d  ", entry.open ? entry.count : -entry.count);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
}
