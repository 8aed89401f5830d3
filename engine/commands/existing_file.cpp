// Opening an existing PDF file for an update or as a split or merge source.
#include "existing_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "info.h"
#include "object_text.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

std::string last_error;

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// "N G obj <value> endobj", the form the update writer edits and writes back.
std::string object_text_of(const pdf_object& object) {
    return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj " + object.text + " endobj";
}

bool is_name(const pdf_value* v, const char* name) { return v && v->is(pdf_kind::name) && v->text == name; }

// Reads the object a dictionary entry names; false, with `why` told, when it is not a reference
// to a dictionary that can be read.
bool read_dictionary(existing_pdf& file, const pdf_value* ref, pdf_object& out, std::string* why = nullptr) {
    std::string reason;
    if (!ref) {
        reason = "it is missing";
    } else if (!ref->is(pdf_kind::reference)) {
        reason = "it is not an object reference";
    } else if (!file.read_object(ref->number, out)) {
        reason = file.error;
    } else if (!out.value.is(pdf_kind::dictionary)) {
        reason = "object " + std::to_string(ref->number) + " is not a dictionary";
    } else {
        return true;
    }
    if (why) *why = reason;
    return false;
}

// The document information of the existing file becomes the document's own, values as they
// mean (escapes, octal, hex and UTF-16 strings decoded; indirect values resolved).
void take_information(pdf_document* doc, existing_pdf& file, const pdf_object& object) {
    const pdf_value& info = object.value;
    // Custom entries are kept newest first: taken from the back, they keep the file's order.
    for (auto it = info.entries.rbegin(); it != info.entries.rend(); ++it) {
        const auto& entry = *it;
        pdf_value value;
        file.resolve(entry.second, value);
        const std::string& key = entry.first;
        if (key == "ModDate") continue;  // the update changes the document: written as now
        if (key == "Trapped" && (value.is(pdf_kind::name) || value.is(pdf_kind::string))) {
            set_info_entry_len(doc, "Trapped", value.text.data(), value.text.size());
            continue;
        }
        if (!value.is(pdf_kind::string)) {
            // Kept as the file has it (a reference still names its object in the update).
            const pdf_value& v = entry.second;
            if (!keep_info_entry(doc, key, object.text.substr(v.begin - info.begin, v.end - v.begin), true))
                report_error(doc, ERROR_WARNING, "information entry /%s is not a text and is dropped", key.c_str());
            continue;
        }
        // Handed over with its length: a UTF-16 value holds NUL bytes.
        const std::string& text = value.text;
        if (key == "Producer") {
            set_info_producer_len(doc, text.data(), text.size());
        } else if (key == "CreationDate") {
            set_info_creation_date_len(doc, text.data(), text.size());
        } else {
            keep_info_entry(doc, key, text);  // whatever its key, an empty value too
        }
    }
}

// What an update and a source both need: trailer, catalog, page-tree root. Fills `doc->existing`.
int read_trailer(pdf_document* doc, existing_source& source) {
    existing_pdf& file = source.file;
    existing_file_state& ex = doc->existing;
    const pdf_value* root_ref = file.trailer.get("Root");
    pdf_object root;
    std::string why;
    if (!read_dictionary(file, root_ref, root, &why)) {
        last_error = "the catalog cannot be read: " + why;
        return EXISTING_FAILED;
    }
    pdf_object pages;
    if (!read_dictionary(file, root.value.get("Pages"), pages, &why)) {
        last_error = "the page-tree root cannot be read: " + why;
        return EXISTING_FAILED;
    }
    // /Kids held in an object of its own: written into the root, which the update edits (the
    // new subtree joins the array, not the reference to it).
    if (const pdf_value* kids = pages.value.get("Kids"); kids && kids->is(pdf_kind::reference)) {
        pdf_object array;
        if (file.read_object(kids->number, array) && array.value.is(pdf_kind::array)) {
            size_t base = pages.value.begin;
            pages.text.replace(kids->begin - base, kids->end - kids->begin, array.text);
            size_t pos = 0;
            parse_pdf_value(pages.text, pos, pages.value);
        }
    }
    ex.root_id = source.root_number = root.number;
    ex.root_text = object_text_of(root);
    ex.pages_id = source.pages_number = pages.number;
    ex.pages_text = object_text_of(pages);
    // The update writer edits these texts; refuse now what it could not edit then.
    top_level_dictionary check;
    if (!scan_top_level_dictionary(ex.root_text, check) || !scan_top_level_dictionary(ex.pages_text, check)) {
        last_error = "the catalog or page-tree root cannot be edited";
        return EXISTING_FAILED;
    }
    pdf_value count_value;
    const pdf_value* count = pages.value.get("Count");
    if (count && file.resolve(*count, count_value)) count = &count_value;
    if (!count || !count->is(pdf_kind::integer) || count->integer < 0 ||
        count->integer > file.entry_count()) {
        last_error = "the page-tree root's /Count cannot be true";
        return EXISTING_FAILED;
    }
    ex.existing_page_count = static_cast<int>(count->integer);
    ex.startxref_offset = file.startxref;
    ex.xref_stream = file.last_section_is_stream;
    doc->objects.object_number_base = file.size - 1;

    if (const pdf_value* id = file.trailer.get("ID")) {
        if (id->is(pdf_kind::array) && !id->items.empty() && id->items[0].is(pdf_kind::string) &&
            !id->items[0].text.empty()) {
            ex.file_id_1 = hex_of(id->items[0].text);
            ex.file_id_1_literal = false;
            ex.file_id_2 = id->items.size() > 1 && id->items[1].is(pdf_kind::string) ? hex_of(id->items[1].text)
                                                                                   : ex.file_id_1;
        }
    }
    pdf_object info;
    if (read_dictionary(file, file.trailer.get("Info"), info)) {
        // The update rewrites the information under its number with generation 0; one of
        // another generation is written anew under a new number instead.
        ex.info_id = info.generation == 0 ? info.number : 0;
        take_information(doc, file, info);
    }
    if (doc->write_mode == WRITE_MODE_UPDATE && (root.generation != 0 || pages.generation != 0)) {
        last_error = "the catalog or page-tree root has a generation above 0, which an update cannot name";
        return EXISTING_FAILED;
    }
    return EXISTING_OK;
}

// Attributes a page inherits from the page-tree nodes above it.
constexpr const char* INHERITED_KEYS[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// Walks the whole page tree of a source with a work list: every page in order, with what it
// inherits. Loops, kids that are not dictionaries and a /Count that differs from what the tree
// holds are refused.
int read_page_list(pdf_document* doc, existing_source& source) {
    existing_pdf& file = source.file;
    existing_file_state& ex = doc->existing;
    struct work {
        int number;
        std::vector<inherited_value> inherited;
    };
    std::vector<work> stack{{ex.pages_id, {}}};
    std::unordered_set<int> seen;
    while (!stack.empty()) {
        work item = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(item.number).second) {
            last_error = "the page tree loops through object " + std::to_string(item.number);
            return EXISTING_FAILED;
        }
        pdf_object node;
        if (!file.read_object(item.number, node)) {
            last_error = "page-tree object " + std::to_string(item.number) + " cannot be read: " + file.error;
            return EXISTING_FAILED;
        }
        if (!node.value.is(pdf_kind::dictionary)) {
            last_error = "page-tree object " + std::to_string(item.number) + " is not a dictionary";
            return EXISTING_FAILED;
        }
        const pdf_value* kids = node.value.get("Kids");
        const pdf_value* type = node.value.get("Type");
        bool is_node = is_name(type, "Pages") || (kids && !is_name(type, "Page"));
        // What this node sets replaces what it inherits.
        // The texts are shared, not copied: a large value above many nodes and pages is kept once.
        std::vector<inherited_value> own;
        for (const char* key : INHERITED_KEYS) {
            const pdf_value* v = node.value.get(key);
            if (v) {
                own.emplace_back(std::string("/") + key, std::make_shared<const std::string>(node.text.substr(
                                                             v->begin - node.value.begin, v->end - v->begin)));
            } else {
                for (const auto& in : item.inherited)
                    if (in.first == std::string("/") + key) own.push_back(in);
            }
        }
        if (is_node) {
            if (item.number != ex.pages_id) source.node_numbers.insert(item.number);
            pdf_value list;
            if (!kids) continue;  // a node without kids holds no page
            file.resolve(*kids, list);
            if (!list.is(pdf_kind::array)) {
                last_error = "the /Kids of object " + std::to_string(item.number) + " are not an array";
                return EXISTING_FAILED;
            }
            for (auto it = list.items.rbegin(); it != list.items.rend(); ++it) {
                if (!it->is(pdf_kind::reference)) {
                    last_error = "a kid of object " + std::to_string(item.number) + " is not a reference";
                    return EXISTING_FAILED;
                }
                stack.push_back({it->number, own});
            }
            continue;
        }
        source_page page;
        page.number = item.number;
        for (const auto& in : own)
            if (!node.value.get(in.first.substr(1))) page.inherited.push_back(in);
        source.page_numbers.insert(page.number);
        ex.existing_page_ids.push_back(page.number);
        source.pages.push_back(std::move(page));
    }
    if (static_cast<long long>(source.pages.size()) != ex.existing_page_count) {
        last_error = "the page tree holds " + std::to_string(source.pages.size()) + " pages but its /Count says " +
                     std::to_string(ex.existing_page_count);
        return EXISTING_FAILED;
    }
    return EXISTING_OK;
}

// Reads the file for `doc`, opened afterwards in `write_mode`. Nothing of `doc` changes on failure.
int open_existing(pdf_document* doc, const char* path, const char* open_instead, int write_mode) {
    last_error.clear();
    if (!document_ok(doc)) return EXISTING_FAILED;
    if (!path || !*path) {
        last_error = "no file named";
        return EXISTING_FAILED;
    }
    if (current_scope(doc) != SCOPE_OBJECT) {
        report_error(doc, ERROR_RUNTIME, "open_existing: a file is already open");
        last_error = "the document already has a file open";
        return EXISTING_FAILED;
    }
    // An update holds the file's lock from before it is read until the update is in place: no
    // other job writes it in between.
    quillon::file_lock lock;
    if (write_mode == WRITE_MODE_UPDATE) set_output_failure(nullptr, "");
    // The file an update extends is the one its lock fixed, opened once: what is read is what is
    // copied, whatever is put at its name meanwhile.
    int extended = -1;
    if (write_mode == WRITE_MODE_UPDATE) {
        if (lock.acquire(path)) extended = quillon::open_to_extend(*lock.target(), last_error);
        else last_error = lock.error();
        if (extended < 0) {
            set_output_failure(nullptr, last_error);
            report_error(doc, ERROR_IO, "%s: %s", path, last_error.c_str());
            return EXISTING_FAILED;
        }
    }
    auto source = std::make_shared<existing_source>();
    source->path = open_instead && *open_instead ? open_instead : path;
    int result = source->file.open(source->path, EXISTING_LOWEST_VERSION, EXISTING_HIGHEST_VERSION, extended);
    if (result != EXISTING_OK) {
        if (extended >= 0) ::close(extended);
        last_error = source->file.error;
        report_error(doc, ERROR_IO, "%s: %s", source->path.c_str(), last_error.c_str());
        return result;
    }
    source->existing_length = source->file.length;

    FILE* output = nullptr;
    quillon::replacement written;
    if (write_mode == WRITE_MODE_UPDATE) {
        // Appending only: every byte of the old file stays as it is. The update is appended to a
        // copy that replaces the file once it is whole, so that a job killed halfway leaves the
        // file as it was.
        output = open_output_path(lock, extended, source->existing_length, written, last_error);
        ::close(extended);
        if (!output) {
            set_output_failure(nullptr, last_error);
            report_error(doc, ERROR_IO, "%s: %s", path, last_error.c_str());
            return EXISTING_FAILED;
        }
    }
    doc->write_mode = write_mode;
    init_document_tables(doc);
    result = read_trailer(doc, *source);
    // An update too: pages added to a tree that loops or miscounts would only make it worse.
    if (result == EXISTING_OK) result = read_page_list(doc, *source);
    if (result != EXISTING_OK || !doc->output.buffer) {
        if (output) std::fclose(output);
        written.discard();
        report_error(doc, ERROR_VALUE, "%s: %s", source->path.c_str(), last_error.c_str());
        close_document_tables(doc);
        set_scope(doc, SCOPE_OBJECT);
        doc->write_mode = WRITE_MODE_NEW;
        return result == EXISTING_OK ? EXISTING_FAILED : result;
    }
    doc->catalog_id = doc->existing.root_id;
    doc->path = path;
    doc->has_path = true;
    if (output) {
        doc->output_file = output;
        doc->output_replacement = std::move(written);
        doc->output_lock = std::move(lock);
        doc->write = file_write_proc;
        // Offsets of the update count as the file's own do (from its header when it says so).
        doc->output.flushed = static_cast<long>(source->existing_length - source->file.offset_base);
        // After a last line without its end, the update's first object would stand in the
        // "%%EOF" comment.
        if (!source->file.ends_with_line_end) write_string(doc, "\n");
    }
    doc->existing.source = std::move(source);
    return EXISTING_OK;
}

}  // namespace

existing_source* existing_source_of(pdf_document* doc) {
    if (!document_ok(doc)) return nullptr;
    return doc->existing.source.get();
}

const std::string& last_existing_error() { return last_error; }

std::string existing_failure_text(int code) {
    switch (code) {
        case EXISTING_ENCRYPTED: return "the file is encrypted";
        case EXISTING_BAD_HEADER:
            return last_error == EXISTING_EMPTY_FILE ? last_error : "not a PDF file of version 1.2 to 2.0";
        default: return last_error.empty() ? "the file cannot be read" : last_error;
    }
}

int open_existing_for_update(pdf_document* doc, const char* path) {
    return open_existing(doc, path, nullptr, WRITE_MODE_UPDATE);
}

int open_existing_for_append(pdf_document* doc, const char* path, const char* open_instead) {
    return open_existing(doc, path, open_instead, WRITE_MODE_SOURCE);
}

pdf_document* document_update_file(const char* path, int* result) {
    pdf_document* doc = new_document();
    int code = doc ? open_existing_for_update(doc, path) : EXISTING_FAILED;
    if (result) *result = code;
    if (code != EXISTING_OK) {
        delete_document(doc);
        return nullptr;
    }
    return doc;
}

pdf_document* document_append_to_file(const char* path, const char* open_instead, int allow_encrypted, int* result) {
    (void)allow_encrypted;  // kept for callers; encrypted files are refused all the same
    pdf_document* doc = new_document();
    int code = doc ? open_existing_for_append(doc, path, open_instead) : EXISTING_FAILED;
    if (result) *result = code;
    if (code != EXISTING_OK) {
        delete_document(doc);
        return nullptr;
    }
    return doc;
}

long existing_page_object_number(pdf_document* doc, int page) {
    if (!existing_source_of(doc) || page < 1) return 0;
    const std::vector<int>& ids = doc->existing.existing_page_ids;
    return static_cast<size_t>(page) <= ids.size() ? ids[static_cast<size_t>(page) - 1] : 0;
}
