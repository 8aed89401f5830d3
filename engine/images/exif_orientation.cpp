// The Orientation tag of an Exif block: the first directory's entries are walked within the block.
#include "exif_orientation.h"

#include <cstring>

namespace {

constexpr char EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t ORIENTATION_TAG = 0x0112;
constexpr uint16_t SHORT_TYPE = 3;
constexpr size_t ENTRY_BYTES = 12;

// Numbers of the TIFF block in its own byte order.
struct tiff_block {
    const uint8_t* data;
    size_t length;
    bool big_endian;
    uint16_t u16(size_t at) const {
        return big_endian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at + 1] << 8 | data[at]);
    }
    uint32_t u32(size_t at) const {
        return big_endian ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

}  // namespace

int exif_orientation(const uint8_t* body, size_t length) {
    if (!body || length < sizeof EXIF_HEADER || std::memcmp(body, EXIF_HEADER, sizeof EXIF_HEADER) != 0) return 0;
    if (length < sizeof EXIF_HEADER + 8) return 1;
    tiff_block t{body + sizeof EXIF_HEADER, length - sizeof EXIF_HEADER, false};
    if (std::memcmp(t.data, "MM", 2) == 0)
        t.big_endian = true;
    else if (std::memcmp(t.data, "II", 2) != 0)
        return 1;
    if (t.u16(2) != 42) return 1;
    const uint32_t directory = t.u32(4);
    if (directory < 8 || directory > t.length - 2) return 1;
    const size_t count = t.u16(directory);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = directory + 2 + i * ENTRY_BYTES;
        if (entry + ENTRY_BYTES > t.length) return 1;
        if (t.u16(entry) != ORIENTATION_TAG) continue;
        if (t.u16(entry + 2) != SHORT_TYPE || t.u32(entry + 4) != 1) return 1;
        const uint16_t value = t.u16(entry + 8);  // a short stands at the start of the value field
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}
