// Fuzz target: the AFM parser and the width layout over any text.
#include <cstddef>
#include <cstdint>

#include "fonts/font_metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    font_entry row;
    if (parse_afm(reinterpret_cast<const char*>(data), size, row)) {
        set_afm_widths(row, builtin_encoding(ENCODING_WINANSI));
        set_afm_widths(row, nullptr);
        compute_font_flags(nullptr, row);
    }
    return 0;
}
