// TIFF files through libtiff: strips whose compression PDF can decode are copied as they stand
// (CCITT fax, LZW, Deflate, PackBits), one XObject per strip; everything else is decoded.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_readers.h"
#include "image_table.h"
#include "pdf_document.h"

namespace {

constexpr tmsize_t MAX_LIBRARY_ALLOCATION = tmsize_t(256) << 20;
constexpr uint32_t MAX_SIDE = uint32_t(1) << 24;  // pixels

int quiet_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's errors go to the document's reports, per handle; nothing is printed.
int report_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list values) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, values);
    report_error(static_cast<pdf_document*>(user), ERROR_IO, "TIFF %s: %s", module ? module : "", text);
    return 1;
}

// An open TIFF file, closed with its scope.
struct tiff_file {
    TIFF* tif = nullptr;
    long long size = -1;  // bytes in the file
    tiff_file(pdf_document* doc, const char* path) {
        size = file_size(path);
        if (size < 0) {
            report_error(doc, ERROR_IO, "cannot open %s", path);
            return;
        }
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, report_tiff_error, doc);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_warning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, MAX_LIBRARY_ALLOCATION);
        tif = TIFFOpenExt(path, "r", options);
        TIFFOpenOptionsFree(options);
    }
    ~tiff_file() {
        if (tif) TIFFClose(tif);
    }
    tiff_file(const tiff_file&) = delete;
    tiff_file& operator=(const tiff_file&) = delete;
};

// Opens `path` at page `page` (1-based; 0 the first). None when either fails.
TIFF* open_page(tiff_file& file, int page) {
    if (!file.tif) return nullptr;
    if (page > 1 && !TIFFSetDirectory(file.tif, static_cast<tdir_t>(page - 1))) return nullptr;
    return file.tif;
}

// The file of a TIFF page loop, kept open between its pages (image_table::tiff_pages).
struct kept_tiff {
    std::string path;  // the file
    int page = 1;      // the page it stands at, 1-based
    tiff_file file;
    kept_tiff(pdf_document* doc, const char* p) : path(p), file(doc, p) {}
};

// The file of `path` standing at page `page` (1-based; 0 the first). Inside a page loop it is
// the loop's file, moved on from the page before where it can be; else `own`, opened here.
// None when the file or the page cannot be read.
tiff_file* file_at_page(pdf_document* doc, const char* path, int page, std::optional<tiff_file>& own) {
    image_table& t = doc->images;
    if (!t.tiff_loop) {
        own.emplace(doc, path);
        return open_page(*own, page) ? &*own : nullptr;
    }
    const int index = page > 1 ? page : 1;
    auto* kept = static_cast<kept_tiff*>(t.tiff_pages.get());
    const bool same = kept && kept->file.tif && kept->path == path;
    if (same && index == kept->page) return &kept->file;
    if (same && index == kept->page + 1) {
        // libtiff's own check stops a chain of pages that loops back.
        if (!TIFFReadDirectory(kept->file.tif)) return nullptr;
        kept->page = index;
        return &kept->file;
    }
    auto fresh = std::make_shared<kept_tiff>(doc, path);
    t.tiff_pages = fresh;
    if (!open_page(fresh->file, index)) {
        t.tiff_pages.reset();
        return nullptr;
    }
    fresh->page = index;
    return &fresh->file;
}

// How the page's stored rows show, 1 (as stored) to 8.
uint16_t read_orientation(TIFF* tif) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation : ORIENTATION_TOPLEFT;
}

// The resolution rule: inches kept, centimetres made inches, no unit an aspect ratio. Across
// and down as the picture shows.
void read_resolution(TIFF* tif, float& x, float& y) {
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    x = y = 0;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry)) return;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!(rx > 0) || !(ry > 0)) return;
    switch (unit) {
        case RESUNIT_INCH: x = rx, y = ry; break;
        case RESUNIT_CENTIMETER: x = rx * 2.54f, y = ry * 2.54f; break;
        case RESUNIT_NONE: x = -rx, y = -ry; break;
        default: break;
    }
    if (orientation_swaps_sides(read_orientation(tif))) std::swap(x, y);
}

// How the pixels reach the XObject.
enum class road { refuse, decode, pass };

struct tiff_fields {
    uint16_t photometric = 255;  // 255 when absent
    uint32_t width = 0, length = 0;
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    uint16_t predictor = 1, fill_order = FILLORDER_MSB2LSB, ink_set = INKSET_CMYK;
    uint16_t orientation = ORIENTATION_TOPLEFT;  // how the stored rows show (1 to 8)
    uint32_t t4_options = 0;
    bool tiled = false, extra_samples = false, colormap = false;
};

tiff_fields read_fields(TIFF* tif) {
    tiff_fields f;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric)) f.photometric = 255;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    // Only the codecs with a predictor know the tag; asking another one is an error of libtiff's.
    if (f.compression == COMPRESSION_LZW || f.compression == COMPRESSION_DEFLATE ||
        f.compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &f.predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &f.fill_order);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &f.ink_set);
    f.orientation = read_orientation(tif);
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &f.t4_options);
    uint16_t extra = 0;
    uint16_t* types = nullptr;
    f.extra_samples = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &types) && extra > 0;
    uint16_t *r, *g, *b;
    f.colormap = TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) != 0;
    f.tiled = TIFFIsTiled(tif) != 0;
    return f;
}

// Chooses the road for the page's compression and sets the slot's filter and decode parameters.
road choose_road(pdf_document* doc, const tiff_fields& f, image_slot& s) {
    const bool plain = !f.tiled && !(f.planar == PLANARCONFIG_SEPARATE && f.samples > 1);
    uint16_t compression = f.compression;
    // With pass-through off, only LZW strips are still copied.
    if (doc->switches[uint8_t('P')] && compression != COMPRESSION_LZW) compression = 0xFFFF;
    const bool white_is_zero = f.photometric == PHOTOMETRIC_MINISWHITE;
    const bool black_is_zero = f.photometric == PHOTOMETRIC_MINISBLACK;
    switch (compression) {
        case COMPRESSION_NONE:
            // Decoded through the RGBA interface, which already makes WhiteIsZero white: no /Decode.
            if (plain && f.extra_samples) return road::refuse;
            return road::decode;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
            if (f.tiled) return road::decode;
            s.decode_parameters = "/EndOfBlock false/EncodedByteAlign true";
            if (black_is_zero) s.decode_parameters += "/BlackIs1 true";
            s.filter = IMAGE_FILTER_CCITT;
            return road::pass;
        case COMPRESSION_CCITTFAX3:
            if (f.tiled) return road::decode;
            if (f.t4_options & GROUP3OPT_2DENCODING) s.decode_parameters = "/K 1";
            // BlackIsZero fax data code its black pixels as white runs, as Group 4 does.
            if (black_is_zero) s.decode_parameters += "/BlackIs1 true";
            s.filter = IMAGE_FILTER_CCITT;
            return road::pass;
        case COMPRESSION_CCITTFAX4:
            if (f.tiled) return road::decode;
            s.decode_parameters = "/K -1";
            if (black_is_zero) s.decode_parameters += "/BlackIs1 true";
            s.filter = IMAGE_FILTER_CCITT;
            return road::pass;
        case COMPRESSION_LZW:
            if (f.predictor != 1 && f.predictor != 2) return road::refuse;
            if (!plain || f.extra_samples) return road::refuse;
            s.predictor = f.predictor;
            if (white_is_zero) s.invert ^= 1;
            s.filter = IMAGE_FILTER_LZW;
            return road::pass;
        case COMPRESSION_JPEG:
            return road::refuse;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            if (!plain || f.extra_samples) return road::refuse;
            if (f.predictor != 1 && f.predictor != 2) return road::refuse;
            s.predictor = f.predictor;
            // The samples pass as they stand, so WhiteIsZero needs its /Decode here as with LZW.
            if (white_is_zero) s.invert ^= 1;
            s.filter = IMAGE_FILTER_FLATE;
            return road::pass;
        case COMPRESSION_PACKBITS:
            if (!plain || f.extra_samples) return road::decode;
            if (white_is_zero) s.invert ^= 1;
            s.filter = IMAGE_FILTER_RUN_LENGTH;
            return road::pass;
        default:
            return road::decode;
    }
}

// The colour space of the slot's component count: 4 only as CMYK inks. False for any other.
bool set_colorspace(const tiff_fields& f, image_slot& s) {
    switch (s.components) {
        case 1: s.colorspace = IMAGE_GRAY; return true;
        case 3: s.colorspace = IMAGE_RGB; return true;
        case 4:
            s.colorspace = IMAGE_CMYK;
            return f.photometric == PHOTOMETRIC_SEPARATED && f.ink_set == INKSET_CMYK;
        default: return false;
    }
}

// The palette of a palette page: 2^bits entries, 16-bit values scaled to bytes.
bool read_palette(TIFF* tif, image_slot& s) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    const int count = 1 << s.bits;
    bool wide = false;
    for (int i = 0; i < count; ++i) wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
    const auto byte = [wide](uint16_t v) { return static_cast<uint8_t>(wide ? uint32_t(v) * 255 / 65535 : v); };
    s.colorspace = IMAGE_INDEXED;
    s.components = 1;
    s.palette_count = count;
    s.palette.assign(768, 0);
    for (int i = 0; i < count; ++i) {
        s.palette[3 * i] = byte(r[i]);
        s.palette[3 * i + 1] = byte(g[i]);
        s.palette[3 * i + 2] = byte(b[i]);
    }
    return true;
}

// Whether PackBits data use the no-op header 128, which RunLengthDecode reads as the end of data.
bool packbits_has_no_op(const std::vector<uint8_t>& data) {
    for (size_t at = 0; at < data.size();) {
        const int header = data[at++];
        if (header == 128) return true;
        at += header < 128 ? size_t(header) + 1 : 1;
    }
    return false;
}

// Whether LZW data decode as a PDF reader's LZWDecode decodes them (codes most significant bit
// first, each width one code early) to at least `expected` bytes, with no code that names no
// string. Old-style TIFF LZW (least significant bit first, widths one code late) and damaged
// strips fail, and are decoded by libtiff or refused instead of being copied.
bool lzw_decodes_to(const std::vector<uint8_t>& data, uint64_t expected) {
    constexpr int CLEAR = 256, END = 257, FIRST_FREE = 258, TABLE_SIZE = 4096;
    std::vector<uint32_t> length(TABLE_SIZE, 1);  // bytes of each code's string
    int width = 9, next = FIRST_FREE, previous = -1;
    uint64_t produced = 0;
    uint32_t bits = 0;  // the unread bits, `count` of them, right-aligned
    int count = 0;
    size_t at = 0;
    for (;;) {
        while (count < width && at < data.size()) {
            bits = bits << 8 | data[at++];
            count += 8;
        }
        if (count < width) break;  // the data end without an end code
        count -= width;
        const int code = static_cast<int>(bits >> count);
        bits &= (1u << count) - 1;
        if (code == END) break;
        if (code == CLEAR) {
            width = 9, next = FIRST_FREE, previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > 255) return false;
            produced += 1;
        } else {
            if (code > next || next >= TABLE_SIZE) return false;
            produced += code == next ? length[previous] + 1 : length[code];
            length[next++] = length[previous] + 1;
        }
        previous = code;
        if (next + 1 >= (1 << width) && width < 12) ++width;
    }
    return produced >= expected;
}

constexpr int DECODE_INSTEAD = -2;

// Copies the page's strips unchanged, one XObject each. Every strip is read (and checked
// against the file) before anything is written.
int pass_strips(pdf_document* doc, tiff_file& file, const tiff_fields& f, int slot, const char* path) {
    TIFF* tif = file.tif;
    image_slot& s = doc->images.images.slots[slot];
    uint32_t rows_per_strip = f.length;
    if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) == 0 || rows_per_strip == uint32_t(-1) ||
        rows_per_strip > f.length)
        rows_per_strip = f.length;
    if (rows_per_strip == 0) return -1;
    const uint32_t strips = (f.length + rows_per_strip - 1) / rows_per_strip;
    if (strips > TIFFNumberOfStrips(tif)) {
        report_error(doc, ERROR_VALUE, "%s: %u strips of data for %u", path, TIFFNumberOfStrips(tif), strips);
        return -1;
    }
    std::vector<std::vector<uint8_t>> data(strips);
    const uint64_t row_bytes = (uint64_t(f.width) * f.samples * f.bits + 7) / 8;
    uint64_t total = 0;
    for (uint32_t k = 0; k < strips; ++k) {
        const uint64_t count = TIFFGetStrileByteCount(tif, k);
        if (count == 0 || count > static_cast<uint64_t>(file.size)) {
            report_error(doc, ERROR_VALUE, "%s: strip %u of %llu bytes", path, k, static_cast<unsigned long long>(count));
            return -1;
        }
        // Strips that share the file's bytes would be copied once each, however many they are:
        // such a page is decoded, one strip at a time.
        total += count;
        if (total > static_cast<uint64_t>(file.size)) return DECODE_INSTEAD;
        data[k].resize(count);
        if (TIFFReadRawStrip(tif, k, data[k].data(), static_cast<tmsize_t>(count)) != static_cast<tmsize_t>(count))
            return -1;
        if (f.fill_order == FILLORDER_LSB2MSB) TIFFReverseBits(data[k].data(), static_cast<tmsize_t>(count));
        // Copied as they stand, such strips would end early: the page is decoded instead.
        if (s.filter == IMAGE_FILTER_RUN_LENGTH && packbits_has_no_op(data[k])) return DECODE_INSTEAD;
        // LZW a PDF reader would misread: decoded by libtiff (old-style LZW), or refused there.
        const uint64_t rows = std::min(rows_per_strip, f.length - k * rows_per_strip);
        if (s.filter == IMAGE_FILTER_LZW && !lzw_decodes_to(data[k], rows * row_bytes)) return DECODE_INSTEAD;
    }

    s.pre_encoded = 1;
    s.strip_count = static_cast<int>(strips);
    s.rows_per_strip = static_cast<int>(rows_per_strip);
    s.in_use = 1;
    s.name = path;
    int first_row = -1;
    for (uint32_t k = 0; k < strips; ++k) {
        const uint32_t done = k * rows_per_strip;
        doc->images.images.slots[slot].height = static_cast<float>(std::min(rows_per_strip, f.length - done));
        data_source source = make_memory_source(data[k].data(), data[k].size());
        doc->images.images.slots[slot].source = &source;
        write_image_xobject(doc, slot, k == 0 ? 1 : 0);
        doc->images.images.slots[slot].source = nullptr;
        if (k == 0) first_row = doc->images.images.slots[slot].xobject_row;
    }
    image_slot& done = doc->images.images.slots[slot];
    done.height = static_cast<float>(f.length);
    done.xobject_row = first_row;
    return slot;
}

// Decodes the page into 8-bit samples: CMYK line by line, everything else through RGBA. The
// memory is taken as it is filled, so a page that fails early costs little.
int decode_page(pdf_document* doc, TIFF* tif, const tiff_fields& f, int slot, const char* path) {
    image_slot& s = doc->images.images.slots[slot];
    const uint64_t pixels = uint64_t(f.width) * f.length;
    if (pixels > MAX_DECODED_PIXELS) {
        report_error(doc, ERROR_VALUE, "%s: %u x %u pixels are too many to decode", path, f.width, f.length);
        return -1;
    }
    if (s.colorspace == IMAGE_CMYK) {
        // Read as stored: only 8-bit CMYK in one plane is taken this way.
        if (f.bits != 8 || f.planar != PLANARCONFIG_CONTIG || f.tiled ||
            TIFFScanlineSize64(tif) != uint64_t(f.width) * 4) {
            report_error(doc, ERROR_VALUE, "%s: CMYK of %d bits in this layout is not read", path, f.bits);
            return -1;
        }
        std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[pixels * 4]);
        if (!samples) return -1;
        for (uint32_t i = 0; i < f.length; ++i)
            if (TIFFReadScanline(tif, samples.get() + uint64_t(i) * f.width * 4, i, 0) < 0) return -1;
        write_image_from_memory(doc, slot, path, samples.get(), pixels * 4);
        return slot;
    }
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[pixels]);
    if (!raster) {
        report_error(doc, ERROR_MEMORY, "%s: no memory for %u x %u pixels", path, f.width, f.length);
        return -1;
    }
    // Asked for the file's own orientation, libtiff leaves the rows as stored: every road holds
    // the stored picture, and placing it shows it as the orientation says.
    if (!TIFFReadRGBAImageOriented(tif, f.width, f.length, raster.get(), f.orientation, 1)) return -1;
    // The samples and their opacity are packed over the raster: pixel i's bytes never reach pixel
    // i + 1's word. The raster's colours are multiplied by their alpha: divided again, they are
    // the colours shown where the picture is opaque, and the opacities decide what shows through
    // (split_opacity).
    const int components = s.components;
    uint8_t* samples = reinterpret_cast<uint8_t*>(raster.get());
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint32_t abgr = raster[i];
        const uint32_t a = TIFFGetA(abgr);
        const auto straight = [a](uint32_t c) {
            return static_cast<uint8_t>(a == 0 ? 255 : std::min<uint32_t>((c * 255 + a / 2) / a, 255));
        };
        uint8_t* out = samples + i * (components + 1);
        out[0] = straight(TIFFGetR(abgr));
        if (components == 3) {
            out[1] = straight(TIFFGetG(abgr));
            out[2] = straight(TIFFGetB(abgr));
        }
        out[components] = static_cast<uint8_t>(a);
    }
    split_opacity(doc, s, samples, pixels, components);
    write_image_from_memory(doc, slot, path, samples, pixels * components);
    return slot;
}

}  // namespace

int load_tiff_image(pdf_document* doc, int slot, const char* path, const char* options, int page) {
    if (!document_ok(doc) || !path) return -1;
    static const char* const words[] = {"page", "colorize", "mask", "masked", "invert", nullptr};
    if (const char* word = unknown_option(options, words)) report_error(doc, ERROR_VALUE, "%s: unknown option %s", path, word);
    if (has_option(options, "page") && page < 1) return -1;
    std::optional<tiff_file> own;
    tiff_file* at = file_at_page(doc, path, has_option(options, "page") ? page : 0, own);
    if (!at) return -1;
    tiff_file& file = *at;
    TIFF* tif = file.tif;

    const tiff_fields f = read_fields(tif);
    if (f.photometric == PHOTOMETRIC_MASK || f.photometric == PHOTOMETRIC_YCBCR || f.photometric == PHOTOMETRIC_CIELAB) {
        report_error(doc, ERROR_VALUE, "%s: a TIFF page of colour model %u is not read", path, f.photometric);
        return -1;
    }
    if (f.bits != 1 && f.bits != 2 && f.bits != 4 && f.bits != 8) {
        report_error(doc, ERROR_VALUE, "%s: a TIFF page of %u-bit samples is not read", path, f.bits);
        return -1;
    }
    // The slot keeps its sides as floats, exact up to 2^24: larger sides would be written wrong.
    if (f.width == 0 || f.length == 0 || f.width > MAX_SIDE || f.length > MAX_SIDE) {
        report_error(doc, ERROR_VALUE, "%s: a page of %u x %u pixels is refused", path, f.width, f.length);
        return -1;
    }

    image_slot& s = doc->images.images.slots[slot];
    s.width = static_cast<float>(f.width);
    s.height = static_cast<float>(f.length);
    s.strip_count = 1;
    s.components = f.samples;
    s.bits = f.bits;
    s.orientation = f.orientation;
    read_resolution(tif, s.resolution_x, s.resolution_y);

    road way = choose_road(doc, f, s);
    if (way == road::refuse) {
        report_error(doc, ERROR_VALUE, "%s: a TIFF page of compression %u%s%s%s is not read", path, f.compression,
                     f.extra_samples ? " with extra samples (alpha)" : "", f.tiled ? " in tiles" : "",
                     f.predictor > 2 ? " with a predictor of its own" : "");
        return -1;
    }
    if (way == road::pass && s.filter == IMAGE_FILTER_CCITT) {
        if (f.samples != 1 || f.bits != 1) return -1;
        s.bits = 1;
    }
    // Four samples that are not CMYK cannot pass as they stand: their first three are decoded.
    if (way == road::pass && f.samples == 4 && f.photometric != PHOTOMETRIC_SEPARATED) way = road::decode;
    if (way == road::pass) {
        if (!set_colorspace(f, s)) return -1;
        if (f.photometric == PHOTOMETRIC_PALETTE && (f.samples != 1 || !read_palette(tif, s))) return -1;
        const int result = pass_strips(doc, file, f, slot, path);
        if (result != DECODE_INSTEAD) return result;
        s.palette.clear();
        s.palette_count = 0;
    }
    s.bits = 8;
    s.filter = IMAGE_FILTER_NONE;
    s.decode_parameters.clear();
    s.predictor = 1;
    s.invert = 0;
    // A palette, and four samples that are not CMYK, decode to RGB.
    const bool to_rgb = (f.samples == 1 && f.colormap) || (f.samples == 4 && f.photometric != PHOTOMETRIC_SEPARATED);
    s.components = to_rgb ? 3 : f.samples;
    if (!set_colorspace(f, s)) return -1;
    return decode_page(doc, tif, f, slot, path);
}

void begin_tiff_page_loop(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->images.tiff_loop = true;
}

void end_tiff_page_loop(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->images.tiff_loop = false;
    doc->images.tiff_pages.reset();
}

int count_tiff_pages(pdf_document* doc, const char* path) {
    if (!document_ok(doc) || !path) return -1;
    tiff_file file(doc, path);
    if (!file.tif) return -1;
    int count = 1;
    while (TIFFReadDirectory(file.tif)) ++count;
    return count;
}

int get_tiff_size(pdf_document* doc, const char* path, int page, int* width, int* height) {
    if (!document_ok(doc) || !path || page < 0 || !width || !height) return -1;
    // Inside a page loop the loop's file answers, standing at the page the loop opens next.
    std::optional<tiff_file> own;
    tiff_file* file = file_at_page(doc, path, page, own);
    if (!file) return -1;
    TIFF* tif = file->tif;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // As the picture shows: a picture stored turned a quarter has its sides swapped.
    if (orientation_swaps_sides(read_orientation(tif))) std::swap(w, h);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return 1;
}

int get_tiff_resolution(pdf_document* doc, const char* path, int page, int* x, int* y) {
    if (!document_ok(doc) || !path || page < 0 || !x || !y) return -1;
    tiff_file file(doc, path);
    TIFF* tif = open_page(file, page);
    if (!tif) return -1;
    float rx = 0, ry = 0;
    read_resolution(tif, rx, ry);
    *x = static_cast<int>(rx);
    *y = static_cast<int>(ry);
    return 1;
}
