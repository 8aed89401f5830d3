// Copies pages of a source file into a document being written: each page object with every
// object it reaches, under new numbers, references rewritten.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "existing_pdf.h"

struct pdf_document;
struct existing_source;
struct copied_catalog;

class page_copier {
public:
    // `output` must have a file open (write mode new); `source` stays owned by its document.
    page_copier(pdf_document* output, existing_source& source);

    // Copies the source pages `pages` (numbers from 1, in the order given) as the output's next
    // pages. References between pages of this set are kept (links, annotation /P); references
    // to pages left out, and to the source's page tree, become null. Objects met before (in an
    // earlier call on this copier) are not written again. With `catalog`, what the pages need
    // of the source's catalog is added to it: their form fields (a root field whose name an
    // earlier source took is renamed), optional content and labels. False when a page cannot
    // be read.
    bool copy_pages(const std::vector<int>& pages, copied_catalog* catalog = nullptr);

    // Output id of source object `number` (allocated on first use), or 0 when it must be null.
    int map_object(int number);
    // Objects written so far.
    int objects_written() const { return written_; }

    // An object that could not be read and stands as null in the output.
    struct lost_object {
        int number;          // its number in the source
        int page;            // the source page that reaches it (from 1); 0: the catalog's entries
        std::string reason;  // why it could not be read
    };
    const std::vector<lost_object>& lost() const { return lost_; }

    // One replacement in an object's text.
    struct edit {
        size_t begin, end;  // span replaced, relative to the text
        std::string text;
    };

private:
    // Writes source object `number`, reached from source page `page` (0: not through a page).
    bool copy_object(int number, int page);
    // Writes every object mapped and not yet written, reached from source page `page` (0: none).
    bool write_pending(int page);
    // The written text of `held` (its references mapped).
    std::string mapped_text(const held_value& held);
    // " N 0 R" for a source object copied (or to be), else "".
    std::string copied_reference(const pdf_value& value);
    // The form fields the pages' widgets belong to (kept_fields_) and new names for root fields
    // whose names an earlier source of `catalog` took.
    void plan_form(const std::vector<const pdf_object*>& pages, copied_catalog& catalog);
    // The text of a form field: its kids those kept, its name the new one.
    std::string field_text(int number, const pdf_object& object);
    void carry_form(copied_catalog& catalog);
    void carry_layers(copied_catalog& catalog);
    // An array of optional-content items with the groups not copied left out (arrays within
    // it likewise, strings kept); "" when none is left.
    std::string kept_layer_items(const held_value& array, int depth);
    bool write_page(int page, const pdf_object& object, int id, int parent);
    // The text of `value` (which stands at `base` in the parsed buffer; `text` is the object's
    // text, starting at `text_base`) with every reference mapped.
    std::string mapped_text(std::string_view text, size_t text_base, const pdf_value& value);
    // "<<" entries ">>" of a dictionary object, references mapped, less the keys in `drop`,
    // with `extra` (written entries) added at its end.
    std::string dictionary_text(const pdf_object& object, const std::vector<std::string>& drop,
                                const std::string& extra);
    void collect_references(const pdf_value& value, size_t base, std::vector<edit>& edits);
    // What a destination is written as when it is not copied as it stands: the destination a
    // name stands for, or " null" for one on a page left out. False: copied as it stands.
    bool destination_edit(const pdf_value& destination, std::string& replacement);
    // Whether `value` is a destination on a source page that is not copied.
    bool leads_to_missing_page(const pdf_value& value) const;
    // The explicit destination (an array's text) that a named destination of the source
    // stands for; false when the source names no such destination.
    bool named_destination(const pdf_value& name, std::string& array_text);

    pdf_document* output_;
    existing_source& source_;
    std::unordered_map<int, int> map_;       // source number -> output id; 0 = written as null
    std::unordered_map<int, int> page_ids_;  // source page number -> output id of its copy
    std::vector<int> pending_;               // source numbers mapped and not yet written
    // Long inherited values, written once as objects of their own: the shared text -> output id.
    std::unordered_map<const std::string*, int> inherited_ids_;
    bool in_named_destination_ = false;       // mapping a named destination's text
    int written_ = 0;
    std::vector<lost_object> lost_;
    std::unordered_set<int> page_contents_;     // content streams of the pages copied
    std::unordered_set<int> kept_annotations_;  // annotations of the pages copied
    std::unordered_set<int> kept_fields_;       // form fields with a widget among them
    std::unordered_map<int, std::string> renamed_fields_;  // root field -> its new name
};

// A name written back as a PDF name: bytes outside the regular characters as #XX.
std::string pdf_name_text(const std::string& name);
