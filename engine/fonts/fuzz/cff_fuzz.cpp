// Fuzz target: the CFF reader and subset builder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/cff_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cff_glyph_ids ids;
    read_cff_glyph_ids(data, size, ids);
    build_cff_subset(data, size, {1, 2, 3, 0xFFFF});
    std::vector<uint8_t> subset = build_cff_subset(data, size, {1});
    // What the builder writes reads again.
    if (!subset.empty() && !read_cff_glyph_ids(subset.data(), subset.size(), ids))
        __builtin_trap();
    return 0;
}
