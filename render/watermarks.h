// Watermarks on every page: a text watermark (always on top) and an image watermark (behind the
// content or on top, by ImageZOrder), placed by alignment and offsets on the full page.
#pragma once

#include "settings_store.h"

// Bytes of a watermark line buffer (at most 1023 characters and a NUL).
constexpr int WATERMARK_LINE_SIZE = 1024;

// Draws the text watermark of the settings on the open page: nothing when it is off, its text is
// empty, its size is not positive or its font cannot be found.
void DrawTextWatermark(const PrinterSettings& settings);
// Places the image watermark of the settings on the open page: nothing when it is off, its file
// is not named, cannot be measured or read, or its box would be smaller than a point or beyond the
// range of the page's numbers.
void DrawImageWatermark(const PrinterSettings& settings);

// The lines of a watermark text (separated by line feeds, a CR before a line feed dropped) in
// font `font` at `size` points: the widest line's width, the block's height (lines x size) and
// the number of lines. All 0 without a document.
void MeasureTextLines(const char* text, int font, double size, double* widest, double* height, int* count);
// Copies line `index` (from 0) of the text into `out` (cut to 1023 characters, NUL-ended); an
// index past the last line gives the empty text.
void NextTextLine(const char* text, int index, char (&out)[WATERMARK_LINE_SIZE]);

// Turns (x, y) about the origin: x' = x cos a + y sin a, y' = y cos a - x sin a, a in degrees.
void RotatePoint(float& x, float& y, float angle);
// Replaces w and h by the width and height of the axis-aligned box around a w x h rectangle
// turned by `angle` degrees (any angle, negative ones included).
void RotatedBoundingBox(float& w, float& h, float angle);
