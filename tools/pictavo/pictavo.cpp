// pictavo: the outside image converter the engine loads at run time for image files it does not
// read itself. convert_image (entry number 1, exported as "ordinal_1" as well) reads any picture
// the gdk-pixbuf loaders know (GIF, BMP, ICO, TGA, PNM, ...), lays it on white where it is
// transparent, and writes a JPEG file when the input's name ends in ".gif" and an LZW TIFF file
// otherwise. It returns non-zero when the output file was written.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "image_readers.h"

namespace {

// The picture as 8-bit RGB rows, top row first.
struct rgb_picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Whether the file is a regular one whose picture has no more pixels than the engine's readers
// decode. Asked of the header alone, before anything is decoded: a few bytes of run-length data
// can claim a picture of gigabytes.
bool acceptable_picture(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path, &width, &height)) return false;
    return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= MAX_DECODED_PIXELS;
}

bool load_picture(const char* path, rgb_picture& picture) {
    if (!acceptable_picture(path)) return false;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
    if (!pixbuf) {
        if (error) g_error_free(error);
        return false;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const bool usable = gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && width > 0 && height > 0 &&
                        (channels == 3 || (channels == 4 && alpha));
    if (usable) {
        const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(size_t(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            const guchar* in = rows + size_t(y) * stride;
            unsigned char* out = picture.pixels.data() + size_t(y) * width * 3;
            for (int x = 0; x < width; ++x, in += channels, out += 3) {
                const int a = alpha ? in[3] : 255;
                for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((in[c] * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    g_object_unref(pixbuf);
    return usable;
}

struct jpeg_failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1);
}

bool write_jpeg(const char* path, const rgb_picture& picture) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Full colour resolution: converted pictures are often small drawings with sharp edges.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + size_t(info.next_scanline) * picture.width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

int quiet_tiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool write_tiff(const char* path, const rgb_picture& picture) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_tiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_tiff, nullptr);
    TIFF* tif = TIFFOpenExt(path, "w", options);
    TIFFOpenOptionsFree(options);
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    bool ok = true;
    for (int y = 0; ok && y < picture.height; ++y) {
        auto* row = const_cast<unsigned char*>(picture.pixels.data() + size_t(y) * picture.width * 3);
        ok = TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0) == 1;
    }
    ok = TIFFWriteDirectory(tif) == 1 && ok;
    TIFFClose(tif);
    return ok;
}

bool ends_with_gif(const char* path) {
    const size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".gif") == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int convert_image(const char* input_path, const char* output_path) {
    if (!input_path || !output_path || !*input_path || !*output_path) return 0;
    try {
        rgb_picture picture;
        if (!load_picture(input_path, picture)) return 0;
        const bool written = ends_with_gif(input_path) ? write_jpeg(output_path, picture) : write_tiff(output_path, picture);
        return written ? 1 : 0;
    } catch (...) {
        return 0;  // no memory for the picture: not converted, and nothing escapes to the caller
    }
}

// Entry number 1.
__attribute__((visibility("default"))) int ordinal_1(const char* input_path, const char* output_path) {
    return convert_image(input_path, output_path);
}

}  // extern "C"
