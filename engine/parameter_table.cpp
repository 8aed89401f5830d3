/*
 * Holds the keyword table that set_parameter, set_value and get_value consult, and finds a
 * keyword's row by exact match. Each row pairs a keyword with whether get_value takes a modifier,
 * the scope masks for getting and for setting, and the PARAM_* bits naming which of the three
 * calls handles it. find_parameter builds a hash index over the table on its first call and reuses
 * it on every later call.
 */
#include "parameter_table.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Scope masks of the table.
constexpr int ALL = 0x3F;       // object .. path
constexpr int OBJECT = 0x01;
constexpr int PAGE = 0x04;
constexpr int TEXT = 0x1C;      // page, pattern, template
constexpr int DOC_TEXT = 0x1E;  // document, page, pattern, template
// ALL with the OBJECT bit cleared (0x3F & ~0x01): every scope but object.
constexpr int NO_OBJECT = 0x3E;

// Short names keep the last column compact; rows combine them, as N | G for a value both set by
// number and read back.
constexpr int T = PARAM_SET_TEXT;
constexpr int N = PARAM_SET_NUMBER;
constexpr int G = PARAM_GET;

}  // namespace

// A row whose handled field is 0, as version, fontname and fontencoding, is found by the lookup
// but refused by all three calls; the rows with no_modifier 0 are the font metrics and image
// values, whose modifier picks a font or an image.
const parameter_entry parameter_table[] = {
    {"compress", 1, ALL, ALL, N},
    {"flush", 1, ALL, ALL, T},
    {"resourcefile", 1, ALL, ALL, T},
    {"debug", 1, ALL, ALL, T},
    {"nodebug", 1, ALL, ALL, T},
    {"compatibility", 1, OBJECT, OBJECT, T},
    {"prefix", 1, ALL, ALL, T},
    {"warning", 1, ALL, ALL, T},
    {"binding", 1, ALL, ALL, T},
    {"inerror", 1, ALL, ALL, T},
    {"floatdigits", 1, ALL, ALL, N},
    {"major", 1, ALL, ALL, G},
    {"minor", 1, ALL, ALL, G},
    {"revision", 1, ALL, ALL, G},
    {"version", 1, ALL, ALL, 0},
    {"pagewidth", 1, PAGE, PAGE, N},
    {"pageheight", 1, PAGE, PAGE, N},
    {"CropBox.llx", 1, PAGE, PAGE, N},
    {"CropBox.lly", 1, PAGE, PAGE, N},
    {"CropBox.urx", 1, PAGE, PAGE, N},
    {"CropBox.ury", 1, PAGE, PAGE, N},
    {"BleedBox.llx", 1, PAGE, PAGE, N},
    {"BleedBox.lly", 1, PAGE, PAGE, N},
    {"BleedBox.urx", 1, PAGE, PAGE, N},
    {"BleedBox.ury", 1, PAGE, PAGE, N},
    {"TrimBox.llx", 1, PAGE, PAGE, N},
    {"TrimBox.lly", 1, PAGE, PAGE, N},
    {"TrimBox.urx", 1, PAGE, PAGE, N},
    {"TrimBox.ury", 1, PAGE, PAGE, N},
    {"ArtBox.llx", 1, PAGE, PAGE, N},
    {"ArtBox.lly", 1, PAGE, PAGE, N},
    {"ArtBox.urx", 1, PAGE, PAGE, N},
    {"ArtBox.ury", 1, PAGE, PAGE, N},
    {"FontAFM", 1, ALL, ALL, T},
    {"FontPFM", 1, ALL, ALL, T},
    {"FontOutline", 1, ALL, ALL, T},
    {"Encoding", 1, ALL, ALL, T},
    {"textx", 1, TEXT, TEXT, G},
    {"texty", 1, TEXT, TEXT, G},
    {"font", 1, TEXT, TEXT, G},
    {"fontsize", 1, TEXT, TEXT, G},
    {"leading", 1, TEXT, TEXT, N | G},
    {"textrise", 1, TEXT, TEXT, N | G},
    {"horizscaling", 1, DOC_TEXT, DOC_TEXT, N | G},
    {"textrendering", 1, TEXT, TEXT, N | G},
    {"charspacing", 1, DOC_TEXT, DOC_TEXT, N | G},
    {"wordspacing", 1, DOC_TEXT, DOC_TEXT, N | G},
    {"underline", 1, TEXT, TEXT, T},
    {"overline", 1, TEXT, TEXT, T},
    {"strikeout", 1, TEXT, TEXT, T},
    {"fontname", 1, TEXT, TEXT, 0},
    {"fontencoding", 1, TEXT, TEXT, 0},
    {"capheight", 0, ALL, ALL, G},
    {"ascender", 0, ALL, ALL, G},
    {"descender", 0, ALL, ALL, G},
    {"nativeunicode", 1, ALL, ALL, T},
    {"fontwarning", 1, ALL, ALL, T},
    {"currentx", 1, TEXT, TEXT, G},
    {"currenty", 1, TEXT, TEXT, G},
    {"fillrule", 1, TEXT, TEXT, T},
    {"imagewarning", 1, ALL, ALL, T},
    {"inheritgstate", 1, ALL, ALL, T},
    {"passthrough", 1, ALL, ALL, T},
    {"imagewidth", 0, NO_OBJECT, NO_OBJECT, G},
    {"imageheight", 0, NO_OBJECT, NO_OBJECT, G},
    {"resx", 0, NO_OBJECT, NO_OBJECT, G},
    {"resy", 0, NO_OBJECT, NO_OBJECT, G},
    {"openaction", 1, DOC_TEXT, DOC_TEXT, T},
    {"openmode", 1, DOC_TEXT, DOC_TEXT, T},
    {"bookmarkdest", 1, DOC_TEXT, DOC_TEXT, T},
    {"transition", 1, ALL, ALL, T},
    {"duration", 1, ALL, ALL, N},
    {"base", 1, DOC_TEXT, DOC_TEXT, T},
};

// Derived from the array size, so adding a row needs no other change here; the test expects 73.
const size_t parameter_count = sizeof(parameter_table) / sizeof(parameter_table[0]);

int find_parameter(const char* keyword) {
    // Checked first because a string_view cannot be built from a null pointer.
    if (keyword == nullptr) return -1;
    // Each keyword's first row, indexed once: a text call sets a parameter or two.
    static const std::unordered_map<std::string_view, int> rows = [] {
        std::unordered_map<std::string_view, int> index;
        // The keys view the table's string literals, so the map copies no text and its keys stay
        // valid for the program's life.
        for (size_t i = 0; i < parameter_count; ++i) index.emplace(parameter_table[i].keyword, static_cast<int>(i));
        return index;
    }();
    // Building the view measures keyword with strlen; matching is byte-exact, so "Compress" and ""
    // find nothing.
    const auto found = rows.find(keyword);
    return found == rows.end() ? -1 : found->second;
}
