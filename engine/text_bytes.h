// The bytes of a text string, as the page-content records keep them.
#pragma once

#include <cstdint>
#include <string>

#include "text_strings.h"

// The text without its terminator: one NUL for 8-bit text, the NUL pair for UTF-16BE (FE FF ...).
inline std::string text_string_bytes(const char* text) {
    if (text == nullptr) return {};
    const size_t size = text_string_size(text);
    const bool utf16 = static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF;
    const size_t terminator = utf16 ? 2 : 1;
    return size < terminator ? std::string() : std::string(text, size - terminator);
}
