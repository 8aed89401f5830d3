// The table of keywords accepted by set_parameter, set_value and get_value.
#pragma once

#include <cstddef>

// What an entry does with a keyword (bits).
enum {
    PARAM_SET_TEXT = 1,   // handled by set_parameter
    PARAM_SET_NUMBER = 2, // handled by set_value
    PARAM_GET = 4,        // answered by get_value
};

struct parameter_entry {
    const char* keyword;
    int no_modifier;      // 1: get_value takes no modifier; 0: the modifier is an index
    int get_scopes;       // scope bits allowed for get_value
    int set_scopes;       // scope bits allowed for set_parameter / set_value
    int handled;          // PARAM_* bits
};

// Rows in table order.
extern const parameter_entry parameter_table[];
extern const size_t parameter_count;

// Row index of a keyword (exact, case-sensitive), or -1.
int find_parameter(const char* keyword);
