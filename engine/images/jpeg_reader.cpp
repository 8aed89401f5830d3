// JPEG files: the markers are scanned by hand for the frame header and the resolution and
// colour hints; the file itself, from its start-of-image marker on, becomes DCTDecode data.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "exif_orientation.h"
#include "image_readers.h"
#include "image_table.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

constexpr long MAX_START_OFFSET = 768;  // bytes of other data allowed before FF D8
constexpr int END_OF_FILE = 256;        // the "marker" the end of the file gives

// What the scan found.
struct jpeg_info {
    long start = -1;       // offset of FF D8
    int precision = 0;     // bits
    int width = 0, height = 0, components = 0;
    bool adobe = false;    // an APP14 "Adobe" segment
    float resolution_x = 0, resolution_y = 0;
    int orientation = 0;   // of the first Exif block (TIFF codes 1 to 8); 0 before one is found
    // How the stored rows show (1 as stored, without an Exif block).
    int shown_orientation() const { return orientation ? orientation : 1; }
};

enum class scan_result { failed, frame, end };

int read_u16(std::FILE* f) {
    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) return -1;
    return hi << 8 | lo;
}

// Finds FF D8 within the first bytes; the file is left just after it.
bool find_start(std::FILE* f, long& start) {
    int c = std::fgetc(f);
    while (c != EOF) {
        if (c != 0xFF) {
            c = std::fgetc(f);
            continue;
        }
        long at = std::ftell(f) - 1;
        while ((c = std::fgetc(f)) == 0xFF) at = std::ftell(f) - 1;
        if (at > MAX_START_OFFSET) return false;
        if (c == 0xD8) {
            start = at;
            return true;
        }
    }
    return false;
}

// The next marker byte after skipping to an FF, fill FFs and stuffed FF 00; END_OF_FILE at the end.
int next_marker(std::FILE* f) {
    for (;;) {
        int c;
        do {
            c = std::fgetc(f);
        } while (c != EOF && c != 0xFF);
        if (c == EOF) return END_OF_FILE;
        do {
            c = std::fgetc(f);
        } while (c == 0xFF);
        if (c == EOF) return END_OF_FILE;
        if (c != 0x00) return c;
    }
}

// Reads a segment's body (its length word already read as `length`); false when the length is
// below 2 or the file ends inside the segment.
bool read_segment(std::FILE* f, int length, std::vector<uint8_t>& body) {
    if (length < 2) return false;
    body.resize(static_cast<size_t>(length - 2));
    return body.empty() || std::fread(body.data(), 1, body.size(), f) == body.size();
}

bool skip_segment(std::FILE* f, int length) {
    if (length < 2) return false;
    for (int i = 2; i < length; ++i)
        if (std::fgetc(f) == EOF) return false;
    return true;
}

void read_jfif(const std::vector<uint8_t>& b, int length, jpeg_info& info) {
    if (length < 14 || b.size() < 12 || std::memcmp(b.data(), "JFIF", 4) != 0) return;
    const int units = b[7];
    float x = static_cast<float>(b[8] << 8 | b[9]);
    float y = static_cast<float>(b[10] << 8 | b[11]);
    if (x > 0 && y > 0) {
        if (units == 2) {
            x *= 2.54f;
            y *= 2.54f;
        } else if (units == 0) {
            x = -x;
            y = -y;
        }
    } else {
        x = y = 0;
    }
    info.resolution_x = x;
    info.resolution_y = y;
}

// The resolution block of a Photoshop segment; false when a block runs past the segment.
bool read_photoshop(const std::vector<uint8_t>& b, jpeg_info& info) {
    if (b.size() < 9 || std::memcmp(b.data(), "Photoshop", 9) != 0) return true;
    size_t at = 14;
    while (at + 4 <= b.size() && std::memcmp(&b[at], "8BIM", 4) == 0) {
        at += 4;
        if (at + 3 > b.size()) return false;
        const int id = b[at] << 8 | b[at + 1];
        at += 2;
        size_t name = 1 + size_t(b[at]);
        name += name & 1;
        at += name;
        if (at + 4 > b.size()) return false;
        const uint32_t size = read_be32(&b[at]);
        at += 4;
        if (size > b.size() - at) return false;
        if (id == 0x03ED && size > 15) {
            info.resolution_x = static_cast<float>(read_be32(&b[at]) / 65536.0);
            info.resolution_y = static_cast<float>(read_be32(&b[at + 8]) / 65536.0);
            return true;
        }
        at += size + (size & 1);
    }
    return true;
}

bool read_frame(std::FILE* f, jpeg_info& info) {
    if (read_u16(f) < 0) return false;
    const int precision = std::fgetc(f);
    const int height = read_u16(f);
    const int width = read_u16(f);
    const int components = std::fgetc(f);
    if (precision == EOF || height < 0 || width < 0 || components == EOF) return false;
    info.precision = precision;
    info.height = height;
    info.width = width;
    info.components = components;
    return true;
}

// Scans from the start through the markers: to the frame header when `to_end` is false, else to
// the end-of-image marker.
scan_result scan_jpeg(pdf_document* doc, std::FILE* f, jpeg_info& info, bool to_end) {
    if (!find_start(f, info.start)) return scan_result::failed;
    std::vector<uint8_t> body;
    for (;;) {
        const int marker = next_marker(f);
        switch (marker) {
            case 0x01:
            case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7: case 0xD8:
                break;
            case 0xC2:
            case 0xCA:
                if (doc->compatibility_level <= 12) return scan_result::failed;
                [[fallthrough]];
            case 0xC0:
            case 0xC1:
                if (!read_frame(f, info)) return scan_result::failed;
                if (!to_end) return scan_result::frame;
                break;
            case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            case END_OF_FILE:
                return scan_result::failed;
            case 0xD9:
                return scan_result::end;
            case 0xE0: {
                const int length = read_u16(f);
                if (!read_segment(f, length, body)) return scan_result::failed;
                read_jfif(body, length, info);
                break;
            }
            case 0xE1: {
                const int length = read_u16(f);
                if (!read_segment(f, length, body)) return scan_result::failed;
                if (!info.orientation) info.orientation = exif_orientation(body.data(), body.size());
                break;
            }
            case 0xED: {
                const int length = read_u16(f);
                if (!read_segment(f, length, body) || !read_photoshop(body, info)) return scan_result::failed;
                break;
            }
            case 0xEE: {
                const int length = read_u16(f);
                if (!read_segment(f, length, body)) return scan_result::failed;
                if (length > 11 && body.size() >= 5 && std::memcmp(body.data(), "Adobe", 5) == 0) info.adobe = true;
                break;
            }
            default:
                if (!skip_segment(f, read_u16(f))) return scan_result::failed;
                break;
        }
    }
}

// Scans a file for the queries; false when it cannot be opened or has no frame header.
bool query_jpeg(pdf_document* doc, const char* path, jpeg_info& info) {
    if (!document_ok(doc) || !path) return false;
    file_ptr f = open_regular_file(path);
    return f && scan_jpeg(doc, f.get(), info, false) == scan_result::frame;
}

const char* const JPEG_OPTIONS[] = {"mask", "colorize", "masked", "ignoremask", nullptr};

}  // namespace

int load_jpeg_image(pdf_document* doc, int slot, const char* path, const char* options, int /*page*/) {
    if (!document_ok(doc) || !path) return -1;
    file_ptr f = open_regular_file(path);
    if (!f) {
        report_error(doc, ERROR_IO, "cannot open %s", path);
        return -1;
    }
    jpeg_info info;
    if (scan_jpeg(doc, f.get(), info, true) != scan_result::end) {
        report_error(doc, ERROR_VALUE, "%s is not a JPEG file this reader takes", path);
        return -1;
    }
    if (info.width <= 0 || info.height <= 0 || info.components <= 0 || info.precision != 8) {
        report_error(doc, ERROR_VALUE, "%s: frame %d x %d, %d components, %d bits refused", path, info.width,
                     info.height, info.components, info.precision);
        return -1;
    }
    // "ignoremask" is taken and changes nothing: a colour key means nothing to lossy data.
    if (const char* word = unknown_option(options, JPEG_OPTIONS)) {
        report_error(doc, ERROR_VALUE, "%s: unknown option %s", path, word);
        return -1;
    }
    image_slot& s = doc->images.images.slots[slot];
    s.filter = IMAGE_FILTER_DCT;
    s.pre_encoded = 1;
    switch (info.components) {
        case 1: s.colorspace = IMAGE_GRAY; break;
        case 3: s.colorspace = IMAGE_RGB; break;
        case 4:
            s.colorspace = IMAGE_CMYK;
            if (info.adobe) s.invert = 1;
            break;
        default:
            report_error(doc, ERROR_VALUE, "%s: %d components refused", path, info.components);
            return -1;
    }
    s.width = static_cast<float>(info.width);
    s.height = static_cast<float>(info.height);
    s.components = info.components;
    s.bits = 8;
    s.resolution_x = info.resolution_x;
    s.resolution_y = info.resolution_y;
    s.orientation = info.shown_orientation();
    s.in_use = 1;
    s.name = path;
    f.reset();
    // Everything from FF D8 to the end of the file, trailing bytes included.
    data_source source = make_file_source(path, info.start, 0);
    s.source = &source;
    write_image_xobject(doc, slot, 1);
    doc->images.images.slots[slot].source = nullptr;
    return slot;
}

int get_jpeg_size(pdf_document* doc, const char* path, int* width, int* height) {
    jpeg_info info;
    if (!query_jpeg(doc, path, info)) return -1;
    if (info.width <= 0 || info.height <= 0 || info.components <= 0) return -1;
    // As the picture shows: one stored turned a quarter has its sides swapped.
    const bool swapped = orientation_swaps_sides(info.shown_orientation());
    if (width) *width = swapped ? info.height : info.width;
    if (height) *height = swapped ? info.width : info.height;
    return 1;
}

int get_jpeg_resolution(pdf_document* doc, const char* path, int* x, int* y) {
    jpeg_info info;
    if (!query_jpeg(doc, path, info)) return -1;
    if (x) *x = static_cast<int>(info.resolution_x);
    if (y) *y = static_cast<int>(info.resolution_y);
    return 1;
}
