// Copies pages of a source file into a document being written: each page object with every
// object it reaches, under new numbers, references rewritten.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pdf_document;
struct existing_source;
struct pdf_object;
struct pdf_value;

class page_copier {
public:
    // `output` must have a file open (write mode new); `source` stays owned by its document.
    page_copier(pdf_document* output, existing_source& source);

    // Copies the source pages `pages` (numbers from 1, in the order given) as the output's next
    // pages. References between pages of this set are kept (links, annotation /P); references
    // to pages left out, and to the source's page tree, become null. Objects met before (in an
    // earlier call on this copier) are not written again. False when a page cannot be read.
    bool copy_pages(const std::vector<int>& pages);

    // Output id of source object `number` (allocated on first use), or 0 when it must be null.
    int map_object(int number);
    // Objects written so far.
    int objects_written() const { return written_; }

    // One replacement in an object's text.
    struct edit {
        size_t begin, end;  // span replaced, relative to the text
        std::string text;
    };

private:
    bool copy_object(int number);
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
};

// A name written back as a PDF name: bytes outside the regular characters as #XX.
std::string pdf_name_text(const std::string& name);
