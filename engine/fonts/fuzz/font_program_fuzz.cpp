// Fuzz target: the PFB and PFA readers over any bytes (the first byte chooses the reader).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/type1_program.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quillon::fuzz_file file(data, size);
    if (!file.get())
        return 0;
    std::vector<uint8_t> program;
    font_file_reader reader;
    const char* why = nullptr;
    read_font_program(file.get(), program, reader, &why);
    return 0;
}
