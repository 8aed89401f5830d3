// The 14 standard fonts with their built-in metrics.
#pragma once

#include <cstdint>

constexpr int CORE_FONT_COUNT = 14;

struct core_font_record {
    const char* name;
    int encoding;              // 0 winansi, -1 the font's built-in encoding
    int flags;                 // FontDescriptor /Flags
    float italic_angle;
    int fixed_pitch;
    float font_bbox[4];
    int cap_height, x_height, ascender, descender, stem_v, stem_h;
    const char* encoding_scheme;
    int16_t widths[256];       // by WinAnsi code, or by built-in code for Symbol and ZapfDingbats
};

extern const core_font_record core_fonts[CORE_FONT_COUNT];
