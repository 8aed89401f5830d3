// PNG files of any content through the PNG reader and its questions.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = quillon::fuzz_input_file(data, size, ".png");
    const uint8_t choice = size ? data[size - 1] : 0;
    // PDF 1.3 has no soft masks: pictures with opacities are laid on white there.
    quillon::fuzz_image_reader(path, "png", (choice & 1) ? "ignoremask" : nullptr, 0, (choice & 2) ? 13 : 14);
    pdf_document* doc = new_document();
    int a = 0, b = 0;
    get_png_size(doc, path.c_str(), &a, &b);
    get_png_resolution(doc, path.c_str(), &a, &b);
    delete_document(doc);
    return 0;
}
