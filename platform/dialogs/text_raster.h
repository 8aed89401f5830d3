// Text of the drawing layer: installed fonts rasterised and outlined through FreeType.
#pragma once

#include <string>

#include "gdi_internal.h"

namespace quillon::gdi {

// Drops the FreeType face made for a font (when the font is deleted).
void forget_font_raster(HFONT font);

// A caption without its '&' prefix signs ("&&" is one '&'), as it is drawn.
std::string strip_prefix(const std::string& caption);

// The face text uses when a DC has no font selected: 13-pixel "Liberation Sans" (null when
// no installed font can be found).
HFONT default_text_font();

}  // namespace quillon::gdi
