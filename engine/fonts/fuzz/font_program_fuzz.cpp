// Fuzz target: the PFB and PFA readers over any bytes (the first byte chooses the reader).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fonts/type1_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    if (!file)
        return 0;
    std::vector<uint8_t> program;
    font_file_reader reader;
    const char* why = nullptr;
    read_font_program(file, program, reader, &why);
    std::fclose(file);
    return 0;
}
