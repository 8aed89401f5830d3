// PNG files through libpng: the compressed image data pass through unchanged as FlateDecode
// with the PNG predictors where a PDF image can describe the file; otherwise the rows are decoded.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image_readers.h"
#include "image_table.h"
#include "pdf_document.h"

namespace {

constexpr uint64_t MAX_INFLATE_RATIO = 1032;  // deflate never packs more than this into one byte

// Everything one read keeps; it lives outside the frame that libpng's error jump leaves.
struct png_job {
    pdf_document* doc = nullptr;
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Header.
    png_uint_32 width = 0, height = 0;
    int depth = 0, color_type = 0, interlace = 0;
    double resolution_x = 0, resolution_y = 0;
    // Decoded rows, when decoded.
    std::vector<uint8_t> rows;
    std::vector<png_bytep> row_pointers;
    size_t row_bytes = 0;
    ~png_job() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void png_error_jump(png_structp png, png_const_charp message) {
    auto* job = static_cast<png_job*>(png_get_error_ptr(png));
    report_error(job->doc, ERROR_VALUE, "PNG: %s", message);
    png_longjmp(png, 1);
}

void png_warning_quiet(png_structp, png_const_charp) {}

png_voidp png_alloc(png_structp png, png_alloc_size_t size) {
    auto* job = static_cast<png_job*>(png_get_mem_ptr(png));
    return job->doc->allocate(job->doc, size, "png");
}

void png_release(png_structp png, png_voidp block) {
    auto* job = static_cast<png_job*>(png_get_mem_ptr(png));
    if (block) job->doc->free_block(job->doc, block);
}

bool create(png_job& job) {
    // The installed library's own version, so that the library accepts the structures.
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, png_error_jump, png_warning_quiet, &job,
                                       png_alloc, png_release);
    if (!job.png) return false;
    job.info = png_create_info_struct(job.png);
    return job.info != nullptr;
}

void read_resolution(png_job& job) {
    const png_uint_32 x = png_get_x_pixels_per_meter(job.png, job.info);
    const png_uint_32 y = png_get_y_pixels_per_meter(job.png, job.info);
    if (x != 0 && y != 0) {
        job.resolution_x = x * 0.0254;
        job.resolution_y = y * 0.0254;
        return;
    }
    const double aspect = png_get_pixel_aspect_ratio(job.png, job.info);
    job.resolution_y = -aspect;
    job.resolution_x = aspect != 0 ? -1 : 0;
}

// Reads the signature and the chunks before the image data. False after a libpng error.
bool read_header(png_job& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_init_io(job.png, job.file);
    png_set_sig_bytes(job.png, 8);
    png_read_info(job.png, job.info);
    png_get_IHDR(job.png, job.info, &job.width, &job.height, &job.depth, &job.color_type, &job.interlace, nullptr,
                 nullptr);
    read_resolution(job);
    return true;
}

// Decodes every row into job.rows. False after a libpng error or for a picture too large.
bool decode_rows(png_job& job, long long size) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_update_info(job.png, job.info);
    job.row_bytes = png_get_rowbytes(job.png, job.info);
    const uint64_t total = uint64_t(job.row_bytes) * job.height;
    // The rows come out of deflate data no larger than the file.
    if (total > MAX_DECODED_IMAGE_BYTES || total > MAX_INFLATE_RATIO * uint64_t(size) + 65536) {
        report_error(job.doc, ERROR_VALUE, "PNG: %llu bytes of pixels refused", static_cast<unsigned long long>(total));
        return false;
    }
    // Everything that owns memory lives in the job, which the error jump does not leave.
    job.rows.resize(total);
    job.row_pointers.resize(job.height);
    for (png_uint_32 i = 0; i < job.height; ++i) job.row_pointers[i] = job.rows.data() + i * job.row_bytes;
    png_read_image(job.png, job.row_pointers.data());
    return true;
}

// Opens the file and reads its header; false (reported) when it is not a PNG file.
bool open_png(pdf_document* doc, const char* path, file_ptr& file, png_job& job) {
    job.doc = doc;
    file = open_regular_file(path);
    if (!file) {
        report_error(doc, ERROR_IO, "cannot open %s", path);
        return false;
    }
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        report_error(doc, ERROR_VALUE, "%s is not a PNG file", path);
        return false;
    }
    job.file = file.get();
    return create(job) && read_header(job);
}

// The file's image data as it stands, when a PDF image can take it undecoded: every IDAT chunk
// in order, checked to inflate to exactly the rows the header describes. Empty otherwise.
std::vector<uint8_t> pass_through_data(const char* path, const png_job& job, long long size) {
    std::vector<uint8_t> data;
    if (job.depth > 8 || job.color_type > 3 || job.interlace != 0) return data;
    file_ptr f = open_regular_file(path);
    uint8_t head[8 + 8 + 13];
    if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head) return data;
    if (read_be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) return data;
    if (head[16 + 8] > 8 || head[16 + 9] > 3 || head[16 + 12] != 0) return data;
    long long at = 8 + 8 + 13 + 4;  // past the header chunk and its CRC
    bool in_data = false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fseek(f.get(), static_cast<long>(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f.get()) != 8) break;
        const uint32_t length = read_be32(chunk);
        const bool idat = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        if (length > size - at - 12) return {};  // the chunk runs past the end of the file
        if (idat) {
            in_data = true;
            const size_t old = data.size();
            data.resize(old + length);
            if (length && std::fread(data.data() + old, 1, length, f.get()) != length) return {};
        } else if (in_data) {
            break;  // the image data end at the first other chunk
        }
        at += 12LL + length;
    }
    if (data.empty()) return data;

    // Inflate it to check: a truncated or damaged stream is decoded by libpng instead (which
    // refuses it), never passed on half.
    const int channels = job.color_type == 2 ? 3 : 1;
    const uint64_t row = (uint64_t(job.width) * channels * job.depth + 7) / 8;
    const uint64_t expected = (row + 1) * job.height;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return {};
    std::vector<uint8_t> scratch(65536);
    uint64_t produced = 0;
    zs.next_in = data.data();
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = scratch.data();
        zs.avail_out = static_cast<uInt>(scratch.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += scratch.size() - zs.avail_out;
        if (produced > expected) break;
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // input ran out
    }
    const bool whole = rc == Z_STREAM_END && produced == expected && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole) data.clear();
    return data;
}

// The key colour of an image of 16-bit samples: one sample per component.
struct wide_key {
    std::vector<png_uint_16> samples;
};

// Rows of 16-bit samples (most significant byte first) made a mask of the pixels equal to
// `key` in every bit (1 bit a pixel, 1 = not painted), then cut in place to their high bytes.
std::vector<uint8_t> mask_and_cut_to_bytes(png_job& job, const wide_key& key) {
    const size_t components = key.samples.size();
    const size_t mask_row = (size_t(job.width) + 7) / 8;
    std::vector<uint8_t> mask(mask_row * job.height, 0);
    const size_t row_samples = size_t(job.width) * components;
    uint8_t* out = job.rows.data();
    for (png_uint_32 y = 0; y < job.height; ++y) {
        const uint8_t* in = job.rows.data() + y * job.row_bytes;
        for (png_uint_32 x = 0; x < job.width; ++x) {
            bool keyed = true;
            for (size_t c = 0; c < components; ++c) {
                const uint8_t* sample = in + 2 * (x * components + c);
                keyed = keyed && (png_uint_16(sample[0] << 8 | sample[1]) == key.samples[c]);
            }
            if (keyed) mask[y * mask_row + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        // The high bytes move down over bytes already read (out never passes in).
        for (size_t i = 0; i < row_samples; ++i) *out++ = in[2 * i];
    }
    job.rows.resize(row_samples * job.height);
    return mask;
}

// Whether a palette picture's transparency needs opacities of its own: entries partly clear, or
// more than one clear entry (a colour key makes one entry clear).
bool palette_needs_opacities(png_job& job) {
    png_bytep alpha = nullptr;
    int count = 0;
    if (job.color_type != PNG_COLOR_TYPE_PALETTE || !png_get_valid(job.png, job.info, PNG_INFO_tRNS) ||
        !png_get_tRNS(job.png, job.info, &alpha, &count, nullptr) || !alpha)
        return false;
    int clear = 0;
    for (int i = 0; i < count; ++i) {
        if (alpha[i] != 0 && alpha[i] != 255) return true;
        if (alpha[i] == 0) ++clear;
    }
    return clear > 1;
}

const char* const PNG_OPTIONS[] = {"ignoremask", "colorize", "mask", "masked", nullptr};

}  // namespace

int load_png_image(pdf_document* doc, int slot, const char* path, const char* options, int /*page*/) {
    if (!document_ok(doc) || !path) return -1;
    if (const char* word = unknown_option(options, PNG_OPTIONS)) {
        report_error(doc, ERROR_VALUE, "%s: unknown option %s", path, word);
        return -1;
    }
    const long long size = file_size(path);
    file_ptr file;
    png_job job;
    if (size < 0 || !open_png(doc, path, file, job)) return -1;

    image_slot& s = doc->images.images.slots[slot];
    s.width = static_cast<float>(job.width);
    s.height = static_cast<float>(job.height);
    s.bits = job.depth == 16 ? 8 : job.depth;
    switch (job.color_type) {
        case PNG_COLOR_TYPE_PALETTE: {
            png_colorp palette = nullptr;
            int count = 0;
            if (!png_get_PLTE(job.png, job.info, &palette, &count) || count < 1 || count > 256) {
                report_error(doc, ERROR_VALUE, "%s: palette image without a palette", path);
                return -1;
            }
            s.colorspace = IMAGE_INDEXED;
            s.components = 1;
            s.palette_count = count;
            s.palette.resize(size_t(count) * 3);
            for (int i = 0; i < count; ++i) {
                s.palette[3 * i] = palette[i].red;
                s.palette[3 * i + 1] = palette[i].green;
                s.palette[3 * i + 2] = palette[i].blue;
            }
            break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
        case PNG_COLOR_TYPE_GRAY:
            // Significant bits are not shifted down: that would darken the picture.
            s.colorspace = IMAGE_GRAY;
            s.components = 1;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
        case PNG_COLOR_TYPE_RGB:
            s.colorspace = IMAGE_RGB;
            s.components = 3;
            break;
        default:
            report_error(doc, ERROR_VALUE, "%s: colour type %d", path, job.color_type);
            return -1;
    }
    if (has_option(options, "ignoremask")) s.color_key = 1;
    png_set_interlace_handling(job.png);
    s.resolution_x = static_cast<float>(job.resolution_x);
    s.resolution_y = static_cast<float>(job.resolution_y);

    png_bytep alpha = nullptr;
    int transparent = 0;
    png_color_16p color = nullptr;
    wide_key key;  // a key colour of 16-bit samples
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS) &&
        png_get_tRNS(job.png, job.info, &alpha, &transparent, &color) && transparent >= 1) {
        const auto key_byte = [&](png_uint_16 v) { return static_cast<uint8_t>(v & 0xFF); };
        if (s.colorspace == IMAGE_GRAY && color) {
            s.color_key ^= 1;
            s.key[0] = key_byte(color->gray);
            key.samples = {color->gray};
        } else if (s.colorspace == IMAGE_RGB && color) {
            s.color_key ^= 1;
            s.key[0] = key_byte(color->red);
            s.key[1] = key_byte(color->green);
            s.key[2] = key_byte(color->blue);
            key.samples = {color->red, color->green, color->blue};
        } else if (s.colorspace == IMAGE_INDEXED && alpha) {
            for (int i = 0; i < transparent; ++i) {
                if (alpha[i] < 128) {
                    s.color_key ^= 1;
                    s.key[0] = static_cast<uint8_t>(i);
                    break;
                }
            }
        }
    }

    if ((job.color_type & PNG_COLOR_MASK_ALPHA) || palette_needs_opacities(job)) {
        // Opacities of their own: kept (or the picture laid on white), never dropped, so that a
        // clear part never shows the colour stored under it (often black).
        if (job.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(job.png);
            png_set_tRNS_to_alpha(job.png);
            s.colorspace = IMAGE_RGB;
            s.components = 3;
            s.palette.clear();
            s.palette_count = 0;
            s.color_key = 0;  // the transparency is the opacities now, as with "ignoremask"
        }
        png_set_strip_16(job.png);
        s.bits = 8;
        if (!decode_rows(job, size)) return -1;
        const size_t pixels = size_t(job.width) * job.height;
        split_opacity(doc, s, job.rows.data(), pixels, s.components);
        job.rows.resize(pixels * size_t(s.components));
        write_image_from_memory(doc, slot, path, job.rows.data(), job.rows.size());
        return slot;
    }
    std::vector<uint8_t> data = pass_through_data(path, job, size);
    if (!data.empty()) {
        s.pre_encoded = 1;
        s.predictor = 15;
        s.filter = IMAGE_FILTER_FLATE;
        write_image_from_memory(doc, slot, path, data.data(), data.size());
        return slot;
    }
    // 16-bit samples are written as their high bytes. A key colour of 16-bit samples is
    // compared in all 16 bits first, into a mask of its own: keyed on high bytes alone, other
    // colours would vanish with it.
    const bool mask_from_key = job.depth == 16 && s.color_key && !key.samples.empty();
    if (job.depth == 16 && !mask_from_key) png_set_strip_16(job.png);
    if (!decode_rows(job, size)) return -1;
    if (mask_from_key) {
        s.mask_rows = mask_and_cut_to_bytes(job, key);
        s.color_key = 0;
    }
    write_image_from_memory(doc, slot, path, job.rows.data(), job.rows.size());
    return slot;
}

int get_png_size(pdf_document* doc, const char* path, int* width, int* height) {
    if (!document_ok(doc) || !path) return -1;
    file_ptr file;
    png_job job;
    if (!open_png(doc, path, file, job)) return -1;
    if (width) *width = static_cast<int>(job.width);
    if (height) *height = static_cast<int>(job.height);
    return 1;
}

int get_png_resolution(pdf_document* doc, const char* path, int* x, int* y) {
    if (!document_ok(doc) || !path) return -1;
    file_ptr file;
    png_job job;
    if (!open_png(doc, path, file, job)) return -1;
    if (x) *x = static_cast<int>(job.resolution_x);
    if (y) *y = static_cast<int>(job.resolution_y);
    return 1;
}
