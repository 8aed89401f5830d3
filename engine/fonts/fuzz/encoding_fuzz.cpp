// Fuzz target: the encoding file reader (both forms, comments, continued lines) over any text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/encodings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quillon::fuzz_file file(data, size);
    if (!file.get())
        return 0;
    encoding_vector vector;
    std::vector<uint32_t> unknown;
    parse_encoding_file(file.get(), vector, &unknown);
    return 0;
}
