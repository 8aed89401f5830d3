/*
 * Decodes JPEG bytes into an in-memory picture and copies a rectangle of such a picture into a
 * top-down 32-bit bitmap. decode_jpeg turns down empty input and hands the bytes to decode_into,
 * which runs libjpeg with an error handler that jumps back instead of exiting, so any decode
 * failure yields no picture. Pixels are kept row by row as 0xRRGGBB words, width times height, and
 * bitmap_of reads them in that layout.
 */
#include "panel_pictures.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace quillon::panel {

namespace {

// The manager must come first: info->err points at it, and jpeg_fail casts that pointer back to
// the whole struct to reach the jump buffer.
struct jpeg_failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's default error exit, which ends the process, and returns 1 from the
// setjmp in decode_into.
[[noreturn]] void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

// Decodes into `image`, which lives in the caller's frame: nothing here but plain data is alive
// across the jump back from a libjpeg failure.
bool decode_into(std::span<const std::uint8_t> bytes, rgb_image* image)
{
    jpeg_decompress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.output_message = jpeg_quiet;
    // A nonzero return means jpeg_fail jumped here, and destroying the decompressor frees
    // libjpeg's memory.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Sides of zero or above MAX_PICTURE_SIDE are refused before the pixel storage is sized.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > MAX_PICTURE_SIDE ||
        info.image_height > MAX_PICTURE_SIDE) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Grayscale and YCbCr sources come out as three samples per pixel, which matches the row
    // buffer width of output_width * 3.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image->width = int(info.output_width);
    image->height = int(info.output_height);
    image->pixels.assign(size_t(image->width) * size_t(image->height), 0);
    // The row buffer belongs to libjpeg's pool and goes with the decompressor.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        // output_scanline is read before jpeg_read_scanlines advances it, so it indexes the row
        // being decoded.
        std::uint32_t* out = image->pixels.data() + size_t(info.output_scanline) * size_t(image->width);
        jpeg_read_scanlines(&info, row, 1);
        const JSAMPLE* in = row[0];
        for (int x = 0; x < image->width; ++x, in += 3)
            out[x] = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<rgb_image> decode_jpeg(std::span<const std::uint8_t> bytes)
{
    rgb_image image;
    if (bytes.empty() || !decode_into(bytes, &image)) return std::nullopt;
    return image;
}

HBITMAP bitmap_of(const rgb_image& image, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) return nullptr;
    BITMAPINFO info{};
    // A negative height makes row 0 of the bits the top row, as in the picture, and 32 bits per
    // pixel take the words unchanged.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // The sums are widened so that large offsets cannot overflow int. With x = -2 and
            // column 0, sx is -2, which lies outside the picture, so that pixel is 0.
            long long sx = (long long)x + column, sy = (long long)y + row;
            bool inside = sx >= 0 && sy >= 0 && sx < image.width && sy < image.height;
            out[size_t(row) * size_t(width) + size_t(column)] =
                inside ? image.pixels[size_t(sy) * size_t(image.width) + size_t(sx)] : 0;
        }
    return bitmap;
}

}  // namespace quillon::panel
