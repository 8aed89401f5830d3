// The page copier: pages and what they reach, from a source file into a document being written.
#include "page_copier.h"

#include <algorithm>
#include <cstdio>

#include "existing_file.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

bool regular_name_byte(unsigned char c) {
    return c > ' ' && c <= '~' && c != '#' && !pdf_is_delimiter(static_cast<char>(c));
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
        for (const auto& entry : v->entries) work.push_back(&entry.second);
    }
}

std::string page_copier::mapped_text(std::string_view text, size_t text_base, const pdf_value& value) {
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
    for (const auto& in : info.inherited) {
        pdf_value value;
        size_t pos = 0;
        if (!parse_pdf_value(in.second, pos, value)) continue;
        extra += in.first + " " + mapped_text(in.second, 0, value) + " ";
    }
    char parent_entry[48];
    std::snprintf(parent_entry, sizeof parent_entry, "/Parent %ld 0 R ", object_number(output_, parent));
    extra += parent_entry;
    std::string text = dictionary_text(object, {"Parent", "B"}, extra);
    if (begin_object(output_, id) == 0) return false;
    write_bytes(output_, text.data(), text.size());
    write_string(output_, " endobj ");
    ++written_;
    return true;
}

bool page_copier::copy_object(int number) {
    int id = map_[number];
    pdf_object object;
    std::string text;
    if (!source_.file.read_object(number, object)) {
        // Unreadable objects are written as null, as a reader takes a reference to nothing.
        report_error(output_, ERROR_WARNING, "object %d of %s cannot be read (%s); written as null", number,
                     source_.path.c_str(), source_.file.error.c_str());
        text = "null";
    } else if (object.is_stream) {
        // The data is copied as it stands; its length is written directly.
        text = dictionary_text(object, {"Length"}, "/Length " + std::to_string(object.data.size()) + " ");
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

bool page_copier::copy_pages(const std::vector<int>& pages) {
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
    }
    for (const planned& p : plan) {
        if (!write_page(p.page, p.object, p.id, p.parent)) return false;
        while (!pending_.empty()) {
            int number = pending_.back();
            pending_.pop_back();
            if (!copy_object(number)) return false;
        }
        // Large sources: what a page brought along goes out before the next page.
        flush_output(output_);
    }
    return true;
}
