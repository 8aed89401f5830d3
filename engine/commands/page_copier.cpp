// The page copier: pages and what they reach, from a source file into a document being written.
#include "page_copier.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "copied_catalog.h"
#include "existing_file.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

// Longest destination array taken from a source's named destinations (bytes of its text).
constexpr size_t MAX_DESTINATION_TEXT = 1024;
// Longest inherited value written into each page that inherits it; a longer one becomes an
// object of its own that the pages name (bytes of its text).
constexpr size_t MAX_INLINE_INHERITED = 1024;

bool regular_name_byte(unsigned char c) {
    return c > ' ' && c <= '~' && c != '#' && !is_pdf_delimiter(static_cast<char>(c));
}

// `text` with the replacements made; replacements that overlap an earlier one are dropped.
std::string apply_edits(std::string_view text, std::vector<page_copier::edit>& edits) {
    std::sort(edits.begin(), edits.end(),
              [](const page_copier::edit& a, const page_copier::edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size() + edits.size() * 4);
    size_t at = 0;
    for (const page_copier::edit& e : edits) {
        if (e.begin < at || e.end > text.size() || e.end < e.begin) continue;
        out.append(text.substr(at, e.begin - at));
        out += e.text;
        at = e.end;
    }
    out.append(text.substr(at));
    return out;
}

// Reads the named destinations of `source` (catalog /Dests and the /Names /Dests tree, each
// dictionary, array and node held directly or as an object of its own) into its table.
void read_named_destinations(existing_source& source) {
    source.named_destinations_read = true;
    existing_pdf& file = source.file;
    auto& named = source.named_destinations;
    // The text of a destination: an array, or a dictionary's /D array, directly or by reference.
    // A destination is a page and a few numbers: a longer text, which would be written out again
    // for every link that names it, stands for null.
    auto array_text = [](const held_value& held, std::string& out) {
        const pdf_value* v = held.value;
        if (v && v->is(pdf_kind::dictionary)) v = v->get("D");
        if (!v || !v->is(pdf_kind::array)) return false;
        const pdf_object& holder = *held.holder;
        out = v->end - v->begin > MAX_DESTINATION_TEXT ? "null"
                                                       : holder.text.substr(v->begin - holder.value.begin, v->end - v->begin);
        return true;
    };
    // Objects named by many names are read once ("" when they hold no destination).
    std::unordered_map<int, std::string> by_object;
    auto destination_text = [&](const held_value& within, const pdf_value& value, std::string& out) {
        if (!value.is(pdf_kind::reference)) return array_text({within.holder, &value}, out);
        auto [it, fresh] = by_object.try_emplace(value.number);
        if (fresh) array_text(held_object(file, value.number), it->second);
        out = it->second;
        return !out.empty();
    };
    const held_value& catalog = source.catalog;
    if (!catalog.is(pdf_kind::dictionary)) return;
    // Names in the catalog's /Dests dictionary.
    if (held_value dests = follow(file, catalog, catalog.get("Dests")); dests.is(pdf_kind::dictionary)) {
        for (const auto& entry : dests.value->entries) {
            std::string text;
            if (destination_text(dests, entry.second, text)) named.emplace(entry.first, text);
        }
    }
    // Strings in the /Dests name tree.
    held_value names = follow(file, catalog, catalog.get("Names"));
    if (!names.is(pdf_kind::dictionary)) return;
    walk_tree(file, names, names.get("Dests"), "Names", [&](const held_value& pairs) {
        const auto& items = pairs.value->items;
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            std::string text;
            if (items[i].is(pdf_kind::string) && destination_text(pairs, items[i + 1], text))
                named.emplace(items[i].text, text);
        }
    });
}

}  // namespace

std::string pdf_name_text(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "/";
    for (unsigned char c : name) {
        if (regular_name_byte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

page_copier::page_copier(pdf_document* output, existing_source& source) : output_(output), source_(source) {}

int page_copier::map_object(int number) {
    if (source_.page_numbers.count(number)) {
        auto it = page_ids_.find(number);
        return it == page_ids_.end() ? 0 : it->second;
    }
    // The source's catalog and page tree stay behind: the output has its own.
    if (number == source_.root_number || number == source_.pages_number || source_.node_numbers.count(number))
        return 0;
    auto it = map_.find(number);
    if (it != map_.end()) return it->second;
    int id = source_.file.has_object(number) ? allocate_object_id(output_) : 0;
    map_.emplace(number, id);
    if (id > 0) pending_.push_back(number);
    return id;
}

void page_copier::collect_references(const pdf_value& value, size_t base, std::vector<edit>& edits) {
    // A work list rather than recursion: values nest as deep as the parser allows.
    std::vector<const pdf_value*> work{&value};
    while (!work.empty()) {
        const pdf_value* v = work.back();
        work.pop_back();
        if (v->is(pdf_kind::reference)) {
            int id = map_object(v->number);
            char text[40];
            if (id > 0)
                std::snprintf(text, sizeof text, "%ld 0 R", object_number(output_, id));
            else
                std::snprintf(text, sizeof text, "null");
            edits.push_back({v->begin - base, v->end - base, text});
        }
        for (const pdf_value& item : v->items) work.push_back(&item);
        for (const auto& entry : v->entries) {
            const pdf_value& value = entry.second;
            // Links lead to the copies of their pages: a named destination becomes the
            // destination it names (the source's name tree stays behind); a destination on a
            // page left out, or a go-to action with one, becomes null (the link keeps its place).
            std::string replacement;
            if ((entry.first == "Dest" || entry.first == "D") && destination_edit(value, replacement)) {
                edits.push_back({value.begin - base, value.end - base, std::move(replacement)});
                continue;
            }
            const pdf_value* go_to = value.is(pdf_kind::dictionary) ? value.get("D") : nullptr;
            const pdf_value* kind = value.is(pdf_kind::dictionary) ? value.get("S") : nullptr;
            if (go_to && kind && kind->is(pdf_kind::name) && kind->text == "GoTo" &&
                destination_edit(*go_to, replacement) && replacement == " null") {
                edits.push_back({value.begin - base, value.end - base, " null"});
                continue;
            }
            work.push_back(&value);
        }
    }
}

bool page_copier::destination_edit(const pdf_value& destination, std::string& replacement) {
    std::string named;
    // Inside a named destination's own text names are not followed again (they could lead
    // back to it).
    if (!in_named_destination_ && (destination.is(pdf_kind::string) || destination.is(pdf_kind::name)) &&
        named_destination(destination, named)) {
        pdf_value array;
        size_t pos = 0;
        parse_pdf_value(named, pos, array);
        in_named_destination_ = true;
        std::string text = leads_to_missing_page(array) ? std::string("null") : mapped_text(named, 0, array);
        in_named_destination_ = false;
        replacement.assign(1, ' ');
        replacement.append(text);
        return true;
    }
    if (leads_to_missing_page(destination)) {
        replacement.assign(" null");
        return true;
    }
    return false;
}

bool page_copier::leads_to_missing_page(const pdf_value& value) const {
    if (!value.is(pdf_kind::array) || value.items.empty() || !value.items[0].is(pdf_kind::reference)) return false;
    int number = value.items[0].number;
    return source_.page_numbers.count(number) && !page_ids_.count(number);
}

bool page_copier::named_destination(const pdf_value& name, std::string& array_text) {
    // Read once per source: every piece of a split asks for them again.
    if (!source_.named_destinations_read) read_named_destinations(source_);
    auto it = source_.named_destinations.find(name.text);
    if (it == source_.named_destinations.end()) return false;
    array_text = it->second;
    return true;
}
std::string page_copier::mapped_text(std::string_view text, size_t text_base, const pdf_value& value) {
    // A value that stands nowhere in the text (a key without a value) is written as null.
    if (value.begin < text_base || value.end <= value.begin || value.end - text_base > text.size()) return "null";
    std::vector<edit> edits;
    collect_references(value, value.begin, edits);
    std::string_view own = text.substr(value.begin - text_base, value.end - value.begin);
    return apply_edits(own, edits);
}

std::string page_copier::dictionary_text(const pdf_object& object, const std::vector<std::string>& drop,
                                         const std::string& extra) {
    std::string out = "<<";
    for (const auto& entry : object.value.entries) {
        if (std::find(drop.begin(), drop.end(), entry.first) != drop.end()) continue;
        out += pdf_name_text(entry.first);
        out += ' ';
        out += mapped_text(object.text, object.value.begin, entry.second);
        out += ' ';
    }
    out += extra;
    out += ">>";
    return out;
}

bool page_copier::write_page(int page, const pdf_object& object, int id, int parent) {
    const source_page& info = source_.pages[static_cast<size_t>(page - 1)];
    // What the page inherited from the source's page tree is written into it; its parent is
    // the output's page-tree leaf; article beads are left behind with the articles.
    std::string extra;
    std::vector<std::pair<int, std::string>> shared;  // long values first met here: id, text
    for (const auto& in : info.inherited) {
        // A long value written once already is named, not parsed again; one met first is parsed
        // once for the whole source (every piece of a split meets it again).
        bool is_long = in.second->size() > MAX_INLINE_INHERITED;
        auto known = inherited_ids_.find(in.second.get());
        if (is_long && known != inherited_ids_.end()) {
            extra += in.first + " " + std::to_string(object_number(output_, known->second)) + " 0 R ";
            continue;
        }
        auto [parsed, fresh] = source_.parsed_inherited.try_emplace(in.second.get());
        if (fresh) {
            auto value = std::make_shared<pdf_value>();
            size_t pos = 0;
            if (parse_pdf_value(*in.second, pos, *value)) parsed->second = std::move(value);
        }
        if (!parsed->second) continue;
        const pdf_value& value = *parsed->second;
        if (!is_long) {
            extra += in.first + " " + mapped_text(*in.second, 0, value) + " ";
            continue;
        }
        int shared_id = allocate_object_id(output_);
        if (shared_id <= 0) return false;
        inherited_ids_.emplace(in.second.get(), shared_id);
        shared.emplace_back(shared_id, mapped_text(*in.second, 0, value));
        extra += in.first + " " + std::to_string(object_number(output_, shared_id)) + " 0 R ";
    }
    if (const pdf_value* contents = object.value.get("Contents")) {
        if (contents->is(pdf_kind::reference)) page_contents_.insert(contents->number);
        for (const pdf_value& part : contents->items)
            if (part.is(pdf_kind::reference)) page_contents_.insert(part.number);
    }
    char parent_entry[48];
    std::snprintf(parent_entry, sizeof parent_entry, "/Parent %ld 0 R ", object_number(output_, parent));
    extra += parent_entry;
    std::string text = dictionary_text(object, {"Parent", "B"}, extra);
    if (begin_object(output_, id) == 0) return false;
    write_bytes(output_, text.data(), text.size());
    write_string(output_, " endobj ");
    ++written_;
    for (const auto& [shared_id, shared_text] : shared) {
        if (begin_object(output_, shared_id) == 0) return false;
        write_bytes(output_, shared_text.data(), shared_text.size());
        write_string(output_, " endobj ");
        ++written_;
    }
    return true;
}

bool page_copier::copy_object(int number, int page) {
    int id = map_[number];
    pdf_object object;
    std::string text;
    if (!source_.file.read_object(number, object)) {
        // Unreadable objects are written as null, as a reader takes a reference to nothing; the
        // caller learns what is missing.
        report_error(output_, ERROR_WARNING, "object %d of %s cannot be read (%s); written as null", number,
                     source_.path.c_str(), source_.file.error.c_str());
        lost_.push_back({number, page, source_.file.error});
        // A page's content that cannot be read is an empty one, which readers take without a word.
        object.is_stream = page_contents_.count(number) > 0;
        text = object.is_stream ? "<</Length 0>>" : "null";
    } else if (object.is_stream) {
        // The data is copied as it stands; its length is written directly.
        text = dictionary_text(object, {"Length"}, "/Length " + std::to_string(object.data.size()) + " ");
    } else if (kept_fields_.count(number) && object.value.is(pdf_kind::dictionary)) {
        text = field_text(number, object);
    } else {
        text = mapped_text(object.text, object.value.begin, object.value);
    }
    if (begin_object(output_, id) == 0) return false;
    write_bytes(output_, text.data(), text.size());
    if (object.is_stream) {
        write_string(output_, " stream\r\n");
        write_bytes(output_, object.data.data(), object.data.size());
        write_string(output_, "\r\nendstream");
    }
    write_string(output_, " endobj ");
    ++written_;
    return true;
}

bool page_copier::write_pending(int page) {
    while (!pending_.empty()) {
        int number = pending_.back();
        pending_.pop_back();
        if (!copy_object(number, page)) return false;
    }
    // Large sources: what a page brought along goes out before the next page.
    flush_output(output_);
    return true;
}

bool page_copier::copy_pages(const std::vector<int>& pages, copied_catalog* catalog) {
    if (!document_ok(output_)) return false;
    // Every page is read before the output changes, so a page that cannot be read leaves the
    // output as it was.
    struct planned {
        int page;
        pdf_object object;
        int id = 0, parent = 0;
    };
    std::vector<planned> plan;
    for (int page : pages) {
        if (page < 1 || static_cast<size_t>(page) > source_.pages.size()) continue;
        planned p{page, {}};
        if (!source_.file.read_object(source_.pages[static_cast<size_t>(page - 1)].number, p.object) ||
            !p.object.value.is(pdf_kind::dictionary)) {
            report_error(output_, ERROR_VALUE, "page %d of %s cannot be read: %s", page, source_.path.c_str(),
                         source_.file.error.c_str());
            return false;
        }
        plan.push_back(std::move(p));
    }
    // The form's fields are known before their first widget is written.
    if (catalog) {
        std::vector<const pdf_object*> objects;
        for (const planned& p : plan) objects.push_back(&p.object);
        plan_form(objects, *catalog);
    }
    object_tables& t = output_->objects;
    for (planned& p : plan) {
        int number = t.page_count + 1;
        while (static_cast<size_t>(number) + 1 >= t.page_ids.size()) grow_page_table(output_);
        p.id = allocate_object_id(output_);
        if (p.id <= 0) return false;
        t.page_ids[static_cast<size_t>(number)] = p.id;
        t.page_count = number;
        p.parent = page_parent_node_id(output_);
        // Links to a page copied twice lead to its first copy.
        page_ids_.emplace(source_.pages[static_cast<size_t>(p.page - 1)].number, p.id);
        if (catalog) {
            page_label_range label;
            bool labelled = source_page_label(source_, p.page - 1, label);
            catalog->has_labels = catalog->has_labels || labelled;
            catalog->add_label(number - 1, label.style, label.prefix, label.start + (p.page - 1 - label.first));
        }
    }
    for (const planned& p : plan)
        if (!write_page(p.page, p.object, p.id, p.parent) || !write_pending(p.page)) return false;
    if (catalog) {
        carry_form(*catalog);
        carry_layers(*catalog);
        if (!write_pending(0)) return false;
    }
    return true;
}
