// Opening an existing PDF file for an update or as a split or merge source.
#include "existing_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "info.h"
#include "object_text.h"
#include "objects.h"
#include "output_stream.h"
#include "page_copier.h"
#include "pdf_document.h"

namespace {

std::string last_error;

// "N G obj <value> endobj", the form the update writer edits and writes back. A dictionary
// that gives a key twice is written with the last value only, where readers take it.
std::string object_text_of(const pdf_object& object, bool* keys_repeated = nullptr) {
    std::string value = object.text;
    top_level_dictionary scanned;
    if (object.value.is(pdf_kind::dictionary) && scan_top_level_dictionary(object.text, scanned) &&
        scanned.entries.size() > object.value.entries.size()) {
        value = "<<";
        for (const auto& [key, v] : object.value.entries)
            value += pdf_name_text(key) + " " + object.text.substr(v.begin - object.value.begin, v.end - v.begin) + " ";
        value += ">>";
        if (keys_repeated) *keys_repeated = true;
    }
    return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj " + value + " endobj";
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
    source.catalog.holder = std::make_shared<pdf_object>(root);
    source.catalog.value = &source.catalog.holder->value;
    ex.root_id = source.root_number = root.number;
    ex.root_generation = root.generation;
    ex.root_text = object_text_of(root, &ex.catalog_rewritten);
    ex.pages_id = source.pages_number = pages.number;
    ex.pages_generation = pages.generation;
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
            ex.file_id_1 = pdf_hex_digits(id->items[0].text);
            ex.file_id_1_literal = false;
            ex.file_id_2 = id->items.size() > 1 && id->items[1].is(pdf_kind::string) ? pdf_hex_digits(id->items[1].text)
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
    return EXISTING_OK;
}

// A page the tree names more than once: the node that names it again, where in its /Kids, and
// which page of the document that is (from 0).
struct repeated_page {
    int parent;
    size_t kid;
    size_t page;
};

// Gives an update's pages each an object of their own, as readers show them: every page named
// again becomes a copy, added by the update, and the node that names it is written again naming
// the copy. A node the tree names twice itself (its pages are all repeated) or whose /Kids is an
// object of its own is left as it is.
void separate_repeated_pages(pdf_document* doc, existing_source& source, const std::vector<repeated_page>& repeats,
                             const std::unordered_map<int, int>& entered) {
    existing_file_state& ex = doc->existing;
    std::unordered_map<int, std::vector<std::pair<size_t, std::string>>> edits;  // node -> kid, new reference
    for (const repeated_page& r : repeats) {
        auto times = entered.find(r.parent);
        pdf_object page;
        if (times == entered.end() || times->second != 1 ||
            !source.file.read_object(source.pages[r.page].number, page))
            continue;
        int id = allocate_object_id(doc);
        if (id <= 0) return;
        ex.added.push_back({id, page.text});
        long number = object_number(doc, id);
        ex.existing_page_ids[r.page] = static_cast<int>(number);
        edits[r.parent].emplace_back(r.kid, std::to_string(number) + " 0 R");
    }
    for (auto& [node, changes] : edits) {
        pdf_object object;
        std::string text;
        if (node == ex.pages_id) {
            text = ex.pages_text;
        } else if (source.file.read_object(node, object)) {
            text = object_text_of(object);
        }
        top_level_dictionary dict;
        const dictionary_entry* kids = scan_top_level_dictionary(text, dict) ? dict.find("/Kids") : nullptr;
        pdf_value list;
        size_t pos = kids ? kids->value_begin : 0;
        if (!kids || !parse_pdf_value(text, pos, list) || !list.is(pdf_kind::array)) continue;
        std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [kid, reference] : changes) {
            if (kid >= list.items.size()) continue;
            const pdf_value& item = list.items[kid];
            text.replace(item.begin, item.end - item.begin, reference);
        }
        if (node == ex.pages_id)
            ex.pages_text = text;
        else
            ex.rewritten.push_back({object.number, object.generation, text});
    }
}

// Attributes a page inherits from the page-tree nodes above it.
constexpr const char* INHERITED_KEYS[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// Walks the whole page tree of a source with a work list: every page in order, with what it
// inherits. A page named twice is a page each time, as readers show it; a node that is its own
// ancestor, kids that are not dictionaries and a /Count that differs from what the tree holds
// are refused.
int read_page_list(pdf_document* doc, existing_source& source) {
    existing_pdf& file = source.file;
    existing_file_state& ex = doc->existing;
    struct work {
        int number;                             // the node to enter; 0: leave the node `leave`
        std::vector<inherited_value> inherited;
        int leave = 0;
        int parent = 0;                         // the node whose /Kids name it, and where
        size_t kid = 0;
    };
    // Pages met again: where the tree names them the second time (and after).
    std::vector<repeated_page> repeats;
    std::unordered_set<int> pages_met;
    std::unordered_map<int, int> entered;  // node -> times entered
    std::vector<work> stack{{ex.pages_id, {}}};
    std::unordered_set<int> ancestors;  // the nodes entered and not yet left
    // Nodes entered: a tree that names nodes again and again cannot make more visits than the file
    // has objects and its /Count has pages.
    long long visits = 0;
    const long long most_visits = file.entry_count() + ex.existing_page_count + 1;
    while (!stack.empty()) {
        work item = std::move(stack.back());
        stack.pop_back();
        if (item.number == 0) {
            ancestors.erase(item.leave);
            continue;
        }
        if (ancestors.count(item.number)) {
            last_error = "the page tree loops through object " + std::to_string(item.number);
            return EXISTING_FAILED;
        }
        if (++visits > most_visits || static_cast<long long>(source.pages.size()) > ex.existing_page_count) {
            last_error = "the page tree holds more pages than its /Count says (" +
                         std::to_string(ex.existing_page_count) + ")";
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
            ancestors.insert(item.number);
            ++entered[item.number];
            stack.push_back({0, {}, item.number});
            for (size_t k = list.items.size(); k-- > 0;) {
                const pdf_value& kid = list.items[k];
                if (!kid.is(pdf_kind::reference)) {
                    last_error = "a kid of object " + std::to_string(item.number) + " is not a reference";
                    return EXISTING_FAILED;
                }
                stack.push_back({kid.number, own, 0, item.number, k});
            }
            continue;
        }
        if (!pages_met.insert(item.number).second) repeats.push_back({item.parent, item.kid, source.pages.size()});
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
    if (doc->write_mode == WRITE_MODE_UPDATE) separate_repeated_pages(doc, source, repeats, entered);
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
    // An update places the objects found away from their recorded offsets where they are.
    for (const auto& [number, place] : source->file.relocated)
        doc->existing.relocated.push_back({number, place.index, static_cast<long>(place.where - source->file.offset_base)});
    std::sort(doc->existing.relocated.begin(), doc->existing.relocated.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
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
