// What a split piece or a merged file takes over from its sources' catalogs besides the pages:
// the interactive form, the optional content and the page labels, gathered source by source
// (page_copier::copy_pages) and written as entries of the output's catalog.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "existing_file.h"

struct copied_catalog {
    // The interactive form: the fields whose widgets are on the pages copied.
    std::vector<std::string> fields;             // root fields, as written references
    std::vector<std::string> calculation_order;  // /CO: the fields copied, as written references
    // /DR: per kind of resource (Font, ...) its entries, name and written value; a name met
    // again in a later source keeps its first value.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> form_resources;
    std::vector<std::pair<std::string, std::string>> form_entries;  // /DA, /Q, ...: the first source's
    bool need_appearances = false;               // a source asks readers to draw its fields
    long long signature_flags = 0;               // /SigFlags of every source
    std::unordered_set<std::string> field_names; // names of the root fields copied so far

    // Optional content: the groups the copied pages use, and how readers start them.
    std::vector<std::string> groups;             // written references
    std::vector<std::string> groups_off;         // the groups that start hidden
    std::vector<std::string> order;              // items of /Order, as written
    std::vector<std::string> radio_groups;       // /RBGroups arrays, as written
    std::vector<std::string> locked;             // written references
    std::vector<std::string> usage;              // /AS dictionaries, as written
    std::vector<std::pair<std::string, std::string>> layer_entries;  // /Name, /Creator, ...: the first source's

    // Page labels, by page of the output (from 0), in order; written when a source had labels.
    std::vector<page_label_range> labels;
    bool has_labels = false;

    // The catalog entries, "/Key value " each; "" when nothing was taken over.
    std::string entries() const;
    // Adds the label of the output's page `page` (from 0): the one a range begun before gives
    // it, or a range of its own.
    void add_label(int page, const std::string& style, const std::string& prefix, long long number);
};

// The label range that page `page` (from 0) of `source` falls in (read from the file once), or
// decimal numbers from its own number when the file gives it none. False: the file has no labels.
bool source_page_label(existing_source& source, int page, page_label_range& out);
