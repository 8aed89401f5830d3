// The image-file readers: each fills an image slot from a file and writes its XObjects, and
// answers size and resolution questions about its kind of file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct pdf_document;
struct image_slot;

// Decoded pixels one image may take in memory (bytes); larger pictures are refused.
constexpr uint64_t MAX_DECODED_IMAGE_BYTES = uint64_t(1) << 30;
// Pixels one picture may have to be decoded: four bytes each (RGBA) within the bytes above.
constexpr uint64_t MAX_DECODED_PIXELS = MAX_DECODED_IMAGE_BYTES / 4;

// Readers: the slot index, or -1 with nothing written (the caller resets the slot). `options`
// holds option words separated by blanks (none or empty for none).
int load_tiff_image(pdf_document* doc, int slot, const char* path, const char* options, int page);
int load_png_image(pdf_document* doc, int slot, const char* path, const char* options, int page);
int load_jpeg_image(pdf_document* doc, int slot, const char* path, const char* options, int page);
int load_gif_image(pdf_document* doc, int slot, const char* path, const char* options, int page);

// Queries: 1 with the answer, -1 when the file cannot be read as that kind. `page` is 1-based
// (0 = the first) and only TIFF files have pages. Resolutions are dots per inch, truncated
// (negative: an aspect ratio only; 0: unknown).
int count_tiff_pages(pdf_document* doc, const char* path);
// While a loop places a TIFF file's pages one after the other, the file stays open and each
// page is reached from the one before it (walking the file's chain of pages from the start for
// every page made a file of many pages cost the square of their number). The end closes it.
void begin_tiff_page_loop(pdf_document* doc);
void end_tiff_page_loop(pdf_document* doc);
int get_tiff_size(pdf_document* doc, const char* path, int page, int* width, int* height);
int get_tiff_resolution(pdf_document* doc, const char* path, int page, int* x, int* y);
int get_png_size(pdf_document* doc, const char* path, int* width, int* height);
int get_png_resolution(pdf_document* doc, const char* path, int* x, int* y);
int get_jpeg_size(pdf_document* doc, const char* path, int* width, int* height);
int get_jpeg_resolution(pdf_document* doc, const char* path, int* x, int* y);

// Shared by the readers.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;
// A big-endian 32-bit number.
inline uint32_t read_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Whether the blank-separated words of `options` hold `word`.
bool has_option(const char* options, const char* word);
// The first word of `options` not in `known` (a list ended by none), or none when all are known.
const char* unknown_option(const char* options, const char* const* known);
// The file's size in bytes, or -1 when it is not a regular file.
long long file_size(const char* path);
// The file opened for binary reading when it is a regular file, else none. A named pipe or a
// device is refused at once: opening one to read could wait for ever on a writer.
file_ptr open_regular_file(const char* path);
// Makes `count` pixels (8-bit samples: `components` colours and an opacity a pixel, interleaved)
// the colours of slot `s`: packed in place at the start of `pixels`. When some pixel is not
// opaque, its opacities become the slot's soft mask where the document's level has soft masks
// (PDF 1.4 on), so that clear parts show what lies under the picture; at earlier levels the
// colours are laid on white. A clear pixel's colour is made white: smoothing the picture's edges
// then never darkens them.
void split_opacity(pdf_document* doc, image_slot& s, uint8_t* pixels, size_t count, int components);
// Marks the slot in use under the file's name and writes its XObject from `data` (`length`
// bytes, kept by the caller until this returns).
void write_image_from_memory(pdf_document* doc, int slot, const char* path, const uint8_t* data, size_t length);
