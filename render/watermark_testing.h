// Test support for the watermark tests: the picture an image watermark shows, as image files,
// and the text watermark's settings.
#pragma once

#include <cstdio>
#include <string>

#include "images/image_testing.h"
#include "settings_store.h"

namespace quillon {

// The colours of the picture's quarters, red, green, blue: top left yellow, top right green,
// bottom left red, bottom right blue.
struct quarter_colour {
    int r, g, b;
};
constexpr quarter_colour PICTURE_QUARTERS[4] = {{255, 255, 0}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
constexpr int PICTURE_WIDTH = 40, PICTURE_HEIGHT = 20;

// Writes the 40 x 20 picture of four quarters into `folder` (ending in '/') as "four.png",
// "four.jpg", "four.gif", "four.bmp" and the two-page "pages.tif".
inline void write_quarter_pictures(const std::string& folder)
{
    picture p = blank_picture(PICTURE_WIDTH, PICTURE_HEIGHT, 3);
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
            const quarter_colour& c = PICTURE_QUARTERS[(y < PICTURE_HEIGHT / 2 ? 0 : 2) + (x < PICTURE_WIDTH / 2 ? 0 : 1)];
            uint8_t* px = p.at(x, y);
            px[0] = uint8_t(c.r), px[1] = uint8_t(c.g), px[2] = uint8_t(c.b);
        }
    write_pnm(folder + "four.ppm", p);
    const std::string convert = imagemagick();
    for (const char* kind : {"png", "jpg", "gif", "bmp"}) tool({convert, folder + "four.ppm", folder + "four." + kind});
    tool({convert, folder + "four.ppm", folder + "four.ppm", folder + "pages.tif"});
}

// The text watermark on, in red Arial, with the text, size, rotation, alignments and offsets.
inline void set_text_watermark(PrinterSettings& s, const char* text, int size, int rotation, int horizontal,
                               int vertical, int h_offset, int v_offset)
{
    s.TextWaterMark = 1;
    std::snprintf(s.Text, sizeof s.Text, "%s", text);
    std::snprintf(s.TextFont, sizeof s.TextFont, "Arial");
    s.TextSize = size;
    s.TextColor = 0x0000FF;  // red
    s.TextRotation = rotation;
    s.TextHorizontal = horizontal;
    s.TextVertical = vertical;
    s.TextHOffset = h_offset;
    s.TextVOffset = v_offset;
}

}  // namespace quillon
