// Fuzz target: the PFM parser over any bytes.
#include <cstddef>
#include <cstdint>

#include "fonts/font_metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    font_entry row;
    const char* why = nullptr;
    if (parse_pfm(data, size, row, &why))
        compute_font_flags(nullptr, row);
    return 0;
}
