// Fuzz target: the encoding file reader (both forms, comments, continued lines) over any text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fonts/encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (!file)
        return 0;
    encoding_vector vector;
    std::vector<uint32_t> unknown;
    parse_encoding_file(file, vector, &unknown);
    std::fclose(file);
    return 0;
}
