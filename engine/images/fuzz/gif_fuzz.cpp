// GIF files of any content through the GIF reader and its LZW re-packer.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = quillon::fuzz_input_file(data, size, ".gif");
    const uint8_t choice = size ? data[size - 1] : 0;
    quillon::fuzz_image_reader(path, "gif", (choice & 1) ? "ignoremask" : nullptr, 0);
    return 0;
}
