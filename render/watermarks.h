// Watermarks on every page: a text watermark (always on top) and an image watermark (behind the
// content or on top, by ImageZOrder), placed by alignment and offsets on the full page.
#pragma once

#include "settings_store.h"

// Draws the text watermark of the settings on the open page (nothing when it is off or empty).
void DrawTextWatermark(const PrinterSettings& settings);
// Places the image watermark of the settings on the open page (nothing when it is off, its file
// is not named or cannot be measured).
void DrawImageWatermark(const PrinterSettings& settings);
