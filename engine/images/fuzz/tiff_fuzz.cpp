// TIFF files of any content through the TIFF reader and its questions.
#include <tiffio.h>

#include "image_fuzz.h"

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Pages larger than this are decoded for real users but only slow the fuzzer down.
bool pages_small_enough(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tif) return true;
    bool small = true;
    int pages = 0;
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        small = uint64_t(w) * h <= (uint64_t(1) << 22);
    } while (small && ++pages < 8 && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = quillon::fuzz_input_file(data, size, ".tif");
    if (!pages_small_enough(path)) return 0;
    const uint8_t choice = size ? data[size - 1] : 0;
    // PDF 1.3 has no soft masks: pages with opacities are laid on white there.
    quillon::fuzz_image_reader(path, "tiff", (choice & 1) ? "page" : nullptr, 1 + (choice >> 5), (choice & 4) ? 13 : 14);
    pdf_document* doc = new_document();
    if ((choice & 2) != 0) doc->switches[uint8_t('P')] = 1;
    int a = 0, b = 0;
    count_tiff_pages(doc, path.c_str());
    get_tiff_size(doc, path.c_str(), choice >> 6, &a, &b);
    get_tiff_resolution(doc, path.c_str(), 0, &a, &b);
    delete_document(doc);
    return 0;
}
