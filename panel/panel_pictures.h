// The control panel's pictures: the JPEG files built into the program (panel/pictures/), decoded
// with libjpeg into bitmaps of the drawing layer; the picture buttons show parts of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/dialogs/win_gdi.h"

namespace quillon::panel {

// Decoded pixels.
struct rgb_image {
    int width = 0, height = 0;           // pixels
    std::vector<std::uint32_t> pixels;   // 0x00RRGGBB, row by row, top row first
};

// Largest picture decoded, in either direction: more is not one of ours.
constexpr int MAX_PICTURE_SIDE = 4096;

// Decodes a JPEG file's bytes (grey or colour); nothing for data libjpeg refuses or a picture
// larger than MAX_PICTURE_SIDE.
std::optional<rgb_image> decode_jpeg(std::span<const std::uint8_t> bytes);

// A 32-bit bitmap of the part `x`, `y`, `width`, `height` of `image` (parts outside it are
// black); null when it cannot be made. The caller deletes it with DeleteObject.
HBITMAP bitmap_of(const rgb_image& image, int x, int y, int width, int height);

// The built-in pictures: the main window's (373 x 461) and the about box's (363 x 198).
std::span<const std::uint8_t> panel_picture_jpeg();
std::span<const std::uint8_t> about_picture_jpeg();

}  // namespace quillon::panel
