// The interactive form, optional content and page labels a split piece or a merged file takes
// over from its sources, and the page copier's part in gathering them.
#include "copied_catalog.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "objects.h"
#include "page_copier.h"
#include "pdf_document.h"

namespace {

// Deepest nesting followed through a form's fields or an /Order array.
constexpr int MAX_DEPTH = 64;

// True only for a non-null name object with exactly this text.
bool is_name(const pdf_value* v, std::string_view name) { return v && v->is(pdf_kind::name) && v->text == name; }

// Each item is followed by one space, so {"1 0 R","2 0 R"} gives "1 0 R 2 0 R " and the trailing
// space lands inside the brackets.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + " ";
    return out;
}

// Only the parts that differ from a plain label are written: an empty style or prefix is left out,
// and so is a start of 1, while a start of 5 writes /St 5.
std::string label_text(const page_label_range& label) {
    std::string out = "<<";
    if (!label.style.empty()) out += "/S " + pdf_name_text(label.style) + " ";
    if (!label.prefix.empty()) out += "/P <" + pdf_hex_digits(label.prefix) + "> ";
    if (label.start > 1) out += "/St " + std::to_string(label.start) + " ";
    return out + ">>";
}

// The source's /PageLabels number tree, in page order (a page named twice: the last range).
void read_page_labels(existing_source& source) {
    // The flag is set before the walk, so a tree that gives nothing is not walked again on the
    // next lookup.
    source.page_labels_read = true;
    existing_pdf& file = source.file;
    auto& labels = source.page_labels;
    walk_tree(file, source.catalog, source.catalog.get("PageLabels"), "Nums", [&](const held_value& pairs) {
        const auto& items = pairs.value->items;
        // Items come in key and dictionary pairs; a trailing key with no value is ignored.
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            held_value range = follow(file, pairs, &items[i + 1]);
            // Keys that are negative or too large for int, and values that do not resolve to a
            // dictionary, are skipped so that the cast below fits.
            if (!items[i].is(pdf_kind::integer) || items[i].integer < 0 || items[i].integer >= INT32_MAX ||
                !range.is(pdf_kind::dictionary))
                continue;
            page_label_range label;
            label.first = static_cast<int>(items[i].integer);
            pdf_value value;
            if (const pdf_value* s = range.get("S"); s && s->is(pdf_kind::name)) label.style = s->text;
            // The prefix is resolved through references, and only a string is taken.
            if (const pdf_value* p = range.get("P"); p && file.resolve(*p, value) && value.is(pdf_kind::string))
                label.prefix = value.text;
            // A start below 1 is ignored and the range keeps its default start.
            if (const pdf_value* st = range.get("St"); st && file.resolve(*st, value) && value.is(pdf_kind::integer) &&
                                                       value.integer >= 1)
                label.start = value.integer;
            labels.push_back(std::move(label));
        }
    });
    // A stable sort keeps ranges with equal first pages in tree order, which the step below relies
    // on.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const page_label_range& a, const page_label_range& b) { return a.first < b.first; });
    // A page that begins two ranges: the later one.
    auto last_of_each = std::unique(labels.rbegin(), labels.rend(), [](const page_label_range& a, const page_label_range& b) {
        return a.first == b.first;
    });
    labels.erase(labels.begin(), last_of_each.base());
}

// `name` with "_" and `n` after it, in the name's own encoding (UTF-16 when it begins so).
std::string numbered_name(const std::string& name, int n) {
    std::string suffix(1, '_');
    suffix += std::to_string(n);
    // A name without the two-byte UTF-16 mark gets a plain suffix, so ("Name", 3) gives "Name_3".
    if (name.size() < 2 || name[0] != '\xFE' || name[1] != '\xFF') return name + suffix;
    std::string wide = name;
    for (char c : suffix) {
        // Each suffix character is preceded by a zero byte, so it becomes a two-byte big-endian
        // unit that matches the name's encoding.
        wide += '\0';
        wide += c;
    }
    return wide;
}

}  // namespace

std::string copied_catalog::entries() const {
    std::string out;
    // The form is written only when at least one field was copied; the CO, DR, NeedAppearances and
    // SigFlags entries are left out when they are empty, false or zero.
    if (!fields.empty()) {
        out += "/AcroForm <</Fields [" + joined(fields) + "] ";
        if (!calculation_order.empty()) out += "/CO [" + joined(calculation_order) + "] ";
        if (!form_resources.empty()) {
            out += "/DR <<";
            // Resource kinds and their names are written in the order they were first met across
            // the sources.
            for (const auto& [kind, entries] : form_resources) {
                out += pdf_name_text(kind) + " <<";
                for (const auto& [name, value] : entries) out += pdf_name_text(name) + " " + value + " ";
                out += ">> ";
            }
            out += ">> ";
        }
        if (need_appearances) out += "/NeedAppearances true ";
        if (signature_flags) out += "/SigFlags " + std::to_string(signature_flags) + " ";
        for (const auto& [key, value] : form_entries) out += pdf_name_text(key) + " " + value + " ";
        out += ">> ";
    }
    // Optional content is written only when a copied page uses at least one group; its default
    // configuration carries the collected arrays.
    if (!groups.empty()) {
        out += "/OCProperties <</OCGs [" + joined(groups) + "] /D <<";
        for (const auto& [key, value] : layer_entries) out += pdf_name_text(key) + " " + value + " ";
        if (!groups_off.empty()) out += "/OFF [" + joined(groups_off) + "] ";
        if (!order.empty()) out += "/Order [" + joined(order) + "] ";
        if (!radio_groups.empty()) out += "/RBGroups [" + joined(radio_groups) + "] ";
        if (!locked.empty()) out += "/Locked [" + joined(locked) + "] ";
        if (!usage.empty()) out += "/AS [" + joined(usage) + "] ";
        out += ">> >> ";
    }
    // has_labels must also be set, so label ranges are written only when a source had labels.
    if (has_labels && !labels.empty()) {
        out += "/PageLabels <</Nums [";
        for (const page_label_range& label : labels) out += std::to_string(label.first) + " " + label_text(label) + " ";
        out += "]>> ";
    }
    return out;
}

// A page continues the last range when its style and prefix match and its number follows on. With
// last = {first 0, style "D", start 1}, page 4 numbered 5 gives 1 + (4 - 0) = 5 and adds nothing,
// while number 9 starts a new range. With an empty style, matching the prefix is enough.
void copied_catalog::add_label(int page, const std::string& style, const std::string& prefix, long long number) {
    if (!labels.empty()) {
        const page_label_range& last = labels.back();
        // Pages that go on counting where the range before them left off stay in it.
        if (last.style == style && last.prefix == prefix && (style.empty() || last.start + (page - last.first) == number))
            return;
    }
    labels.push_back({page, style, prefix, number});
}

bool source_page_label(existing_source& source, int page, page_label_range& out) {
    // The file's label tree is read on the first lookup and then reused.
    if (!source.page_labels_read) read_page_labels(source);
    const auto& labels = source.page_labels;
    // upper_bound finds the first range that starts after the page; the range just before it
    // covers the page. With ranges starting at 0 and 5, page 7 falls in the one at 5.
    auto after = std::upper_bound(labels.begin(), labels.end(), page,
                                  [](int p, const page_label_range& range) { return p < range.first; });
    if (after == labels.begin()) {
        // No range gives it a label: it shows its own number.
        out = {page, "D", "", static_cast<long long>(page) + 1};
        return !labels.empty();
    }
    out = *std::prev(after);
    return true;
}

std::string page_copier::mapped_text(const held_value& held) {
    // Forwards to the three-argument overload with the holding object's text, the offset where its
    // value begins, and the value itself.
    return mapped_text(held.holder->text, held.holder->value.begin, *held.value);
}

// Gives "" for a non-reference or an object that map_object gives no positive id; callers test for
// the empty string before writing it.
std::string page_copier::copied_reference(const pdf_value& value) {
    if (!value.is(pdf_kind::reference)) return "";
    int id = map_object(value.number);
    return id > 0 ? std::to_string(object_number(output_, id)) + " 0 R" : "";
}

// Fills kept_annotations_ from the copied pages' /Annots, then kept_fields_ from the widgets among
// them, and chooses new names for root fields that clash with an earlier source's. field_text and
// carry_form then read these sets.
void page_copier::plan_form(const std::vector<const pdf_object*>& pages, copied_catalog& catalog) {
    existing_pdf& file = source_.file;
    held_value form = follow(file, source_.catalog, source_.catalog.get("AcroForm"));
    if (!form.is(pdf_kind::dictionary)) return;
    for (const pdf_object* page : pages) {
        pdf_value annotations;
        const pdf_value* listed = page->value.get("Annots");
        // A page without an /Annots array contributes nothing; only direct references count as
        // annotations.
        if (!listed || !file.resolve(*listed, annotations) || !annotations.is(pdf_kind::array)) continue;
        for (const pdf_value& annotation : annotations.items)
            if (annotation.is(pdf_kind::reference)) kept_annotations_.insert(annotation.number);
    }
    // Each widget's field and the fields above it (a widget with a name is a field too).
    for (int annotation : kept_annotations_) {
        pdf_object object;
        if (!file.read_object(annotation, object) || !is_name(object.value.get("Subtype"), "Widget")) continue;
        int number = annotation;
        for (int depth = 0; depth < MAX_DEPTH; ++depth) {
            // Every parent is a field, but the widget itself counts only if it has its own /T or
            // /FT.
            bool is_field = depth > 0 || object.value.get("T") || object.value.get("FT");
            // A failed insert means an earlier widget already climbed this chain, so its ancestors
            // are recorded already.
            if (is_field && !kept_fields_.insert(number).second) break;  // the fields above are in
            const pdf_value* parent = object.value.get("Parent");
            if (!parent || !parent->is(pdf_kind::reference)) break;
            number = parent->number;
            pdf_object above;
            // The climb also stops at MAX_DEPTH levels, so a /Parent loop cannot run forever.
            if (!file.read_object(number, above) || !above.value.is(pdf_kind::dictionary)) break;
            object = std::move(above);
        }
    }
    // Root fields named as one of an earlier source's are renamed: two inputs' fields stay two.
    held_value fields = follow(file, form, form.get("Fields"));
    if (!fields.is(pdf_kind::array)) return;
    std::vector<std::pair<int, std::string>> roots;
    std::unordered_set<std::string> own;
    for (const pdf_value& item : fields.value->items) {
        if (!item.is(pdf_kind::reference) || !kept_fields_.count(item.number)) continue;
        pdf_object root;
        pdf_value name;
        const pdf_value* t = file.read_object(item.number, root) ? root.value.get("T") : nullptr;
        // A root without a non-empty string name is neither renamed nor recorded in field_names.
        if (!t || !file.resolve(*t, name) || !name.is(pdf_kind::string) || name.text.empty()) continue;
        roots.emplace_back(item.number, name.text);
        own.insert(name.text);
    }
    for (auto& [number, name] : roots) {
        if (catalog.field_names.count(name)) {
            std::string fresh;
            // fresh starts empty so the loop runs at least once; it tries Name_2, Name_3 and so on
            // until a name is used by neither an earlier source nor this one.
            for (int n = 2; fresh.empty() || catalog.field_names.count(fresh) || own.count(fresh); ++n)
                fresh = numbered_name(name, n);
            renamed_fields_[number] = fresh;
            own.insert(fresh);
        }
    }
    // Names are recorded only after renaming, in a separate pass, so two roots of the same source
    // with one name are not renamed against each other, while later sources see them.
    for (const auto& [number, name] : roots) {
        auto renamed = renamed_fields_.find(number);
        catalog.field_names.insert(renamed == renamed_fields_.end() ? name : renamed->second);
    }
}

// Rewrites a field's dictionary without its /Kids and /T entries and appends replacements: /Kids
// lists only kids that are kept fields or kept annotations, and a renamed field gets its new name
// as a hex string.
std::string page_copier::field_text(int number, const pdf_object& object) {
    std::vector<std::string> drop;
    std::string extra;
    // Kids on the pages copied (or with a widget there) stay; the others are left behind.
    pdf_value kids;
    if (const pdf_value* listed = object.value.get("Kids");
        listed && source_.file.resolve(*listed, kids) && kids.is(pdf_kind::array)) {
        drop.push_back("Kids");
        extra += "/Kids [";
        for (const pdf_value& kid : kids.items)
            if (kid.is(pdf_kind::reference) && (kept_fields_.count(kid.number) || kept_annotations_.count(kid.number)))
                extra += copied_reference(kid) + " ";
        extra += "] ";
    }
    if (auto renamed = renamed_fields_.find(number); renamed != renamed_fields_.end()) {
        drop.push_back("T");
        extra += "/T <" + pdf_hex_digits(renamed->second) + "> ";
    }
    return dictionary_text(object, drop, extra);
}

void page_copier::carry_form(copied_catalog& catalog) {
    // Nothing is taken from a source none of whose widgets were copied.
    if (kept_fields_.empty()) return;
    existing_pdf& file = source_.file;
    held_value form = follow(file, source_.catalog, source_.catalog.get("AcroForm"));
    if (!form.is(pdf_kind::dictionary)) return;
    auto kept_references = [&](const pdf_value* listed, std::vector<std::string>& into) {
        held_value list = follow(file, form, listed);
        if (!list.is(pdf_kind::array)) return;
        for (const pdf_value& item : list.value->items)
            if (item.is(pdf_kind::reference) && kept_fields_.count(item.number))
                if (std::string reference = copied_reference(item); !reference.empty()) into.push_back(reference);
    };
    const size_t before = catalog.fields.size();
    kept_references(form.get("Fields"), catalog.fields);
    // If none of this source's root fields was copied, none of its form settings are taken either.
    if (catalog.fields.size() == before) return;  // none of its fields is on the pages copied
    kept_references(form.get("CO"), catalog.calculation_order);
    // The form's resources: a name another source gave first keeps that source's value.
    if (held_value resources = follow(file, form, form.get("DR")); resources.is(pdf_kind::dictionary)) {
        for (const pdf_entry& kind : resources.value->entries) {
            held_value entries = follow(file, resources, &kind.second);
            if (!entries.is(pdf_kind::dictionary)) continue;
            // Resources are merged by kind; a kind first seen here is added at the end.
            auto into = std::find_if(catalog.form_resources.begin(), catalog.form_resources.end(),
                                     [&](const auto& k) { return k.first == kind.first; });
            if (into == catalog.form_resources.end())
                into = catalog.form_resources.insert(into, {kind.first, {}});
            for (const pdf_entry& resource : entries.value->entries) {
                auto& known = into->second;
                if (std::none_of(known.begin(), known.end(), [&](const auto& e) { return e.first == resource.first; }))
                    known.emplace_back(resource.first, mapped_text({entries.holder, &resource.second}));
            }
        }
    }
    for (const pdf_entry& entry : form.value->entries) {
        const std::string& key = entry.first;
        const pdf_value& value = entry.second;
        pdf_value plain;
        if (key == "Fields" || key == "CO" || key == "DR" || key == "XFA") continue;  // XFA describes the whole form
        if (key == "NeedAppearances") {
            // True if any source asks for it; a later false never clears it.
            catalog.need_appearances = catalog.need_appearances || (file.resolve(value, plain) && plain.boolean);
        } else if (key == "SigFlags") {
            // Only the two low bits are kept, OR-ed in from every source.
            if (file.resolve(value, plain) && plain.is(pdf_kind::integer)) catalog.signature_flags |= plain.integer & 3;
        } else if (std::none_of(catalog.form_entries.begin(), catalog.form_entries.end(),
                                [&](const auto& e) { return e.first == key; })) {
            catalog.form_entries.emplace_back(key, mapped_text({form.holder, &value}));
        }
    }
}

// Keeps the parts of an /Order-style array that reach a copied group. A reference to a copied
// group is kept, a reference to an object that was not copied is followed as a nested array, and a
// string is kept as a label. An array without any copied group gives "", which drops labels that
// would head nothing. For ["L" g1 [g2 g3]] where only g3 was copied, the result is the label then
// "[g3 ] ".
std::string page_copier::kept_layer_items(const held_value& array, int depth) {
    // The depth limit stops arrays that contain themselves.
    if (!array.is(pdf_kind::array) || depth > MAX_DEPTH) return "";
    std::string out;
    bool has_group = false;
    for (const pdf_value& item : array.value->items) {
        std::string inner;
        if (item.is(pdf_kind::reference)) {
            auto copied = map_.find(item.number);
            if (copied != map_.end() && copied->second > 0) {
                out += copied_reference(item) + " ";
                has_group = true;
                continue;
            }
            inner = kept_layer_items(held_object(source_.file, item.number), depth + 1);  // an array of its own
        } else if (item.is(pdf_kind::array)) {
            inner = kept_layer_items({array.holder, &item}, depth + 1);
        } else if (item.is(pdf_kind::string)) {
            out += mapped_text({array.holder, &item}) + " ";  // a label over the groups after it
        }
        if (!inner.empty()) {
            out += "[" + inner + "] ";
            has_group = true;
        }
    }
    return has_group ? out : "";
}

void page_copier::carry_layers(copied_catalog& catalog) {
    existing_pdf& file = source_.file;
    held_value properties = follow(file, source_.catalog, source_.catalog.get("OCProperties"));
    held_value groups = follow(file, properties, properties.get("OCGs"));
    if (!groups.is(pdf_kind::array)) return;
    // The groups the copied pages use are those copied with them.
    std::vector<int> used;
    // A group counts as used when it was copied with the pages, that is, when its map entry is
    // positive.
    for (const pdf_value& group : groups.value->items) {
        auto copied = group.is(pdf_kind::reference) ? map_.find(group.number) : map_.end();
        if (copied != map_.end() && copied->second > 0) used.push_back(group.number);
    }
    if (used.empty()) return;
    held_value config = follow(file, properties, properties.get("D"));
    auto listed = [&](const char* key) {
        std::unordered_set<int> numbers;
        held_value list = follow(file, config, config.get(key));
        if (list.is(pdf_kind::array))
            for (const pdf_value& item : list.value->items)
                if (item.is(pdf_kind::reference)) numbers.insert(item.number);
        return numbers;
    };
    // With BaseState OFF a group starts hidden unless it is listed in ON; otherwise it is hidden
    // only if it is listed in OFF.
    const bool base_off = is_name(config.get("BaseState"), "OFF");
    const std::unordered_set<int> on = listed("ON"), off = listed("OFF");
    for (int number : used) {
        // map_[number] is positive here, because used holds only groups with a positive entry.
        std::string reference = std::to_string(object_number(output_, map_[number])) + " 0 R";
        catalog.groups.push_back(reference);
        // Hidden at the start as in the source, whatever state the other sources start in.
        if (base_off ? !on.count(number) : off.count(number) > 0) catalog.groups_off.push_back(reference);
    }
    // Without a configuration dictionary, only the group list and the hidden groups are carried.
    if (!config.is(pdf_kind::dictionary)) return;
    held_value order = follow(file, config, config.get("Order"));
    if (order) {
        if (std::string items = kept_layer_items(order, 0); !items.empty()) catalog.order.push_back(items);
    } else {
        // Without an order the source lists every group: so does the output.
        for (size_t k = catalog.groups.size() - used.size(); k < catalog.groups.size(); ++k)
            catalog.order.push_back(catalog.groups[k]);
    }
    if (held_value radio = follow(file, config, config.get("RBGroups")); radio.is(pdf_kind::array)) {
        // Each radio set is kept only if it still contains a copied group.
        for (const pdf_value& set : radio.value->items)
            if (std::string items = kept_layer_items(follow(file, radio, &set), 0); !items.empty())
                catalog.radio_groups.push_back("[" + items + "]");
    }
    if (std::string items = kept_layer_items(follow(file, config, config.get("Locked")), 0); !items.empty())
        catalog.locked.push_back(items);
    if (held_value usage = follow(file, config, config.get("AS")); usage.is(pdf_kind::array)) {
        for (const pdf_value& entry : usage.value->items) {
            held_value use = follow(file, usage, &entry);
            std::string items = kept_layer_items(follow(file, use, use.get("OCGs")), 0);
            // Usage entries whose groups were all left behind are dropped; only /Event, /Category
            // and the kept groups are written.
            if (items.empty() || !use.is(pdf_kind::dictionary)) continue;
            std::string text = "<<";
            for (const char* key : {"Event", "Category"})
                if (const pdf_value* v = use.get(key)) text += pdf_name_text(key) + " " + mapped_text({use.holder, v}) + " ";
            catalog.usage.push_back(text + "/OCGs [" + items + "]>>");
        }
    }
    // For each of these keys, the first source that gives it wins.
    for (const char* key : {"Name", "Creator", "ListMode", "Intent"}) {
        const pdf_value* value = config.get(key);
        if (value && std::none_of(catalog.layer_entries.begin(), catalog.layer_entries.end(),
                                  [&](const auto& e) { return e.first == key; }))
            catalog.layer_entries.emplace_back(key, mapped_text({config.holder, value}));
    }
}
