/*
 * Looks glyph names and Unicode values up in the two sorted glyph-list tables by binary search
 * over the half-open range [low, high). Names compare by strcmp, so the match is case-sensitive,
 * and a name listed with two values yields its first, as "mu" gives 0x03BC.
 */
#include "fonts/glyph_list.h"

#include <cstring>

uint16_t glyph_name_to_unicode(const pdf_document*, const char* name)
{
    if (!name)
        return 0;
    int low = 0, high = GLYPH_LIST_NAME_COUNT;
    while (low < high) {
        int middle = (low + high) / 2;
        int c = std::strcmp(name, glyph_list_by_name[middle].name);
        if (c == 0)
            return glyph_list_by_name[middle].unicode;
        if (c < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return 0;
}

const char* unicode_to_glyph_name(const pdf_document*, uint16_t value)
{
    int low = 0, high = GLYPH_LIST_UNICODE_COUNT;
    while (low < high) {
        int middle = (low + high) / 2;
        uint16_t v = glyph_list_by_unicode[middle].unicode;
        if (v == value)
            return glyph_list_by_unicode[middle].name;
        if (value < v)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}
