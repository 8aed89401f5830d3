// JPEG files of any content through the JPEG marker scanner and its questions.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = quillon::fuzz_input_file(data, size, ".jpg");
    const uint8_t choice = size ? data[size - 1] : 0;
    quillon::fuzz_image_reader(path, "jpeg", (choice & 1) ? "ignoremask" : nullptr, 0, (choice & 2) ? 12 : 14);
    pdf_document* doc = new_document();
    int a = 0, b = 0;
    get_jpeg_size(doc, path.c_str(), &a, &b);
    get_jpeg_resolution(doc, path.c_str(), &a, &b);
    delete_document(doc);
    return 0;
}
