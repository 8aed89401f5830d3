// Placing image files and image data on pages by document handle, opening image files into
// slots, the questions the command layer asks about image files, and the outside converter.
#pragma once

#include <string>

#include "commands/document_handles.h"
#include "image_converter.h"

struct pdf_document;

// The image files placed on a page of their own are at most this large (pixels = points).
constexpr int IMAGE_PAGE_LIMIT = 14400;

// Places the image file at `path` in the image box: 1 placed, 0 not placed, -1 when no page is
// open and the image is too large for a page of its own.
int place_image_file(document_handle handle, const char* path);
// Width and height in pixels of the image file (the first page of a TIFF file) as
// place_image_file places it, the kinds it reads through the outside converter included: those
// are converted to be measured, and the converted file is deleted. 1 with the answer, else -1.
int measure_image_file(pdf_document* doc, const char* path, int* width, int* height);
// Places rows of pixels (top row first, each padded to a whole byte): 1, 8 or 24 bits per pixel.
// 1 placed, 0 not placed.
int place_image_data(document_handle handle, const void* data, int width, int height, int bits_per_pixel);

// Opens an image file into the lowest free slot by its kind word ("tiff", "jpeg", "gif", "png",
// any letter case); the handle or -1.
int open_image_file(pdf_document* doc, const char* kind, const char* path, const char* options, int page);
// By kind number (1 TIFF, 2 JPEG, 3 GIF, 4 PNG), with "ignoremask" when the mask switch is on.
int open_image_file_by_number(pdf_document* doc, int kind, const char* path);
// As above, with page `page` (1-based) of a TIFF file.
int open_image_file_page(pdf_document* doc, int kind, const char* path, int page);

// The kind an image file's first 10 bytes show: IMAGE_KIND_TIFF ("II" or "MM"), _JPEG (FF D8),
// _GIF ("GIF"), _PNG (89 "PNG"), or IMAGE_KIND_NONE; -1 when fewer than 10 bytes can be read.
int image_file_signature(const char* path);

// Size in pixels and resolution in dots per inch (truncated) of an image file by kind number:
// 1 with the answer; -1 for GIF, other numbers, or a file that cannot be read. `page` is the
// TIFF page (1-based, 0 = the first).
int get_image_file_size(pdf_document* doc, const char* path, int kind, int page, int* width, int* height);
int get_image_file_resolution(pdf_document* doc, const char* path, int kind, int page, int* x, int* y);
// count_tiff_pages (doc, path), the number of pages of a TIFF file or -1, is in image_readers.h.
int count_tiff_pages(pdf_document* doc, const char* path);

// The running program's folder with `file_name` appended.
std::string make_module_path(const char* file_name);
// Converts the file at `path` with the outside converter into a file of the temporary folder;
// on success `path` becomes the converted file's path and 1 is returned, else 0 (reported, and
// no converted file is left).
int convert_image_with_library(pdf_document* doc, std::string& path);
