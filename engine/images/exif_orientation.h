// The orientation an Exif block gives a picture: how its stored rows are to be shown.
#pragma once

#include <cstddef>
#include <cstdint>

// The Orientation tag (1 to 8, the TIFF codes) of a JPEG APP1 segment's body ("Exif", two NULs,
// then a TIFF header and its first directory): 0 when the body is no Exif block, 1 when the
// block has no such tag, a damaged directory, or a value outside 1 to 8. Never reads past
// `length` bytes.
int exif_orientation(const uint8_t* body, size_t length);
