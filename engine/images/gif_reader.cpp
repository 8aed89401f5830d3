// GIF files: the first image's LZW codes, stored least significant bit first, are re-packed most
// significant bit first at the same widths for the PDF LZWDecode filter (with /EarlyChange 0).
// The codes are decoded once on the way to check them: a stream PDF cannot carry as it stands
// (codes past a full table) is written as decoded indices instead, and a stream that runs short
// of the picture is refused.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image_readers.h"
#include "image_table.h"
#include "pdf_document.h"

namespace {

constexpr int CLEAR_CODE = 256;
constexpr int END_CODE = 257;
constexpr int FIRST_FREE_CODE = 258;
constexpr int TABLE_SIZE = 4096;

bool read_bytes(std::FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

// The data of every sub-block up to the block terminator; false when the file ends first.
bool read_sub_blocks(std::FILE* f, std::vector<uint8_t>* data) {
    for (;;) {
        const int n = std::fgetc(f);
        if (n == EOF) return false;
        if (n == 0) return true;
        uint8_t block[255];
        if (!read_bytes(f, block, static_cast<size_t>(n))) return false;
        if (data) data->insert(data->end(), block, block + n);
    }
}

// Codes written most significant bit first.
struct msb_writer {
    std::vector<uint8_t> out;
    uint32_t bits = 0;  // pending bits, right-aligned
    int count = 0;      // pending bit count (below 8 between calls)
    void put(int code, int width) {
        bits = bits << width | static_cast<uint32_t>(code);
        count += width;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
        bits &= (1u << count) - 1;
    }
    // The last partial byte, padded with zeros, so that no code's bits are left behind.
    void flush() {
        if (count > 0) out.push_back(static_cast<uint8_t>(bits << (8 - count)));
        bits = 0;
        count = 0;
    }
};

struct lzw_result {
    std::vector<uint8_t> packed;   // the codes for LZWDecode
    std::vector<uint8_t> indices;  // the decoded pixels
    bool past_full_table = false;  // a code followed a full table without a clear code
    bool invalid = false;          // a code named no string
};

// Re-packs and decodes GIF LZW data whose minimum code size is 8.
lzw_result repack_lzw(const std::vector<uint8_t>& data, size_t pixels_wanted) {
    lzw_result r;
    msb_writer w;
    std::vector<uint16_t> prefix(TABLE_SIZE), suffix(TABLE_SIZE), length(TABLE_SIZE);
    for (int i = 0; i < 256; ++i) suffix[i] = static_cast<uint16_t>(i), length[i] = 1;
    std::vector<uint8_t> string(TABLE_SIZE);
    int width = 9;
    int next = FIRST_FREE_CODE;  // the next table entry, and the count of codes since the clear
    int previous = -1;
    uint32_t bits = 0;
    int count = 0;
    size_t at = 0;
    bool ended = false;
    while (!ended) {
        while (count < width && at < data.size()) {
            bits |= uint32_t(data[at++]) << count;
            count += 8;
        }
        if (count < width) break;  // the data end without an end code
        const int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        count -= width;
        w.put(code, width);
        if (code == CLEAR_CODE) {
            width = 9;
            next = FIRST_FREE_CODE;
            previous = -1;
            continue;
        }
        if (code == END_CODE) {
            ended = true;
            break;
        }
        if (previous < 0 ? code >= 256 : code > next || (code == next && next >= TABLE_SIZE)) {
            r.invalid = true;
            return r;
        }
        if (previous >= 0 && next >= TABLE_SIZE) r.past_full_table = true;
        // The string of the code (for code == next: the previous string and its first byte).
        const int known = code < next ? code : previous;
        int n = length[known];
        for (int c = known, i = n - 1; i >= 0; --i, c = prefix[c]) string[i] = static_cast<uint8_t>(suffix[c]);
        if (code == next) string[n++] = string[0];
        if (r.indices.size() < pixels_wanted) r.indices.insert(r.indices.end(), string.begin(), string.begin() + n);
        if (previous >= 0 && next < TABLE_SIZE) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = string[0];
            length[next] = static_cast<uint16_t>(length[previous] + 1);
            ++next;
        }
        previous = code;
        if (next == (1 << width) && width < 12) ++width;
    }
    if (!ended) w.put(END_CODE, width);
    w.flush();
    r.packed = std::move(w.out);
    return r;
}

const char* const GIF_OPTIONS[] = {"mask", "masked", "ignoremask", nullptr};

}  // namespace

int load_gif_image(pdf_document* doc, int slot, const char* path, const char* options, int /*page*/) {
    if (!document_ok(doc) || !path) return -1;
    if (const char* word = unknown_option(options, GIF_OPTIONS))
        report_error(doc, ERROR_VALUE, "%s: unknown option %s", path, word);
    file_ptr f = open_regular_file(path);
    if (!f) {
        report_error(doc, ERROR_IO, "cannot open %s", path);
        return -1;
    }
    uint8_t header[6];
    if (!read_bytes(f.get(), header, 6) || std::memcmp(header, "GIF", 3) != 0 ||
        (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0))
        return -1;
    image_slot& s = doc->images.images.slots[slot];
    if (has_option(options, "ignoremask")) s.color_key = 1;

    uint8_t screen[7];
    if (!read_bytes(f.get(), screen, 7)) return -1;
    s.palette.assign(768, 0);
    s.palette_count = 2 << (screen[4] & 7);
    if ((screen[4] & 0x80) && !read_bytes(f.get(), s.palette.data(), size_t(s.palette_count) * 3)) return -1;
    if (screen[6] != 0) {
        s.resolution_x = -(screen[6] + 15) / 64.0f;
        s.resolution_y = -1;
    }

    bool image_found = false;
    while (!image_found) {
        const int c = std::fgetc(f.get());
        if (c == EOF || c == 0x3B) return -1;  // no image before the trailer
        if (c == 0x21) {
            const int label = std::fgetc(f.get());
            if (label == EOF) return -1;
            if (label == 0xF9) {
                const int n = std::fgetc(f.get());
                if (n == EOF) return -1;
                uint8_t block[255];
                if (!read_bytes(f.get(), block, static_cast<size_t>(n))) return -1;
                if (n >= 4 && (block[0] & 1)) {
                    s.color_key ^= 1;
                    s.key[0] = block[3];
                }
                if (n == 0) continue;  // that was the terminator
            }
            if (!read_sub_blocks(f.get(), nullptr)) return -1;
        } else if (c == 0x2C) {
            uint8_t d[9];
            if (!read_bytes(f.get(), d, 9)) return -1;
            s.width = static_cast<float>(d[4] | d[5] << 8);
            s.height = static_cast<float>(d[6] | d[7] << 8);
            s.colorspace = IMAGE_INDEXED;
            s.components = 1;
            s.bits = 8;
            if (d[8] & 0x40) return -1;  // interlaced rows cannot pass as they stand
            if (d[8] & 0x80) {
                s.palette_count = 2 << (d[8] & 7);
                if (!read_bytes(f.get(), s.palette.data(), size_t(s.palette_count) * 3)) return -1;
            }
            if (std::fgetc(f.get()) != 8) return -1;
            image_found = true;
        }
    }
    if (s.width <= 0 || s.height <= 0) return -1;

    std::vector<uint8_t> data;
    if (!read_sub_blocks(f.get(), &data)) {
        report_error(doc, ERROR_VALUE, "%s: the image data are cut short", path);
        return -1;
    }
    // LZW packs thousands of pixels into a code: the size is checked, not the file's length.
    const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    if (pixels > MAX_DECODED_IMAGE_BYTES) {
        report_error(doc, ERROR_VALUE, "%s: %zu pixels are too many to decode", path, pixels);
        return -1;
    }
    lzw_result lzw = repack_lzw(data, pixels);
    if (lzw.invalid || lzw.indices.size() < pixels) {
        report_error(doc, ERROR_VALUE, "%s: the image data do not make the whole picture", path);
        return -1;
    }
    if (lzw.past_full_table) {
        // LZWDecode cannot go on past a full table: the indices are written instead.
        lzw.indices.resize(pixels);
        write_image_from_memory(doc, slot, path, lzw.indices.data(), lzw.indices.size());
        return slot;
    }
    s.filter = IMAGE_FILTER_LZW;
    s.pre_encoded = 1;
    s.decode_parameters = "/EarlyChange 0";
    write_image_from_memory(doc, slot, path, lzw.packed.data(), lzw.packed.size());
    return slot;
}
