#include "image_job.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "images/exif_orientation.h"
#include "images/image_converter.h"

namespace quillon::print_host {

namespace {

constexpr double margin_inches = 0.5;
// Largest bitmap the host makes for the page (bytes).
constexpr uint64_t max_device_bitmap_bytes = uint64_t(512) << 20;

std::string lower_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool size_ok(uint64_t width, uint64_t height, std::string& error) {
  if (width == 0 || height == 0) {
    error = "the picture is empty";
    return false;
  }
  if (width > uint64_t(1) << 20 || height > uint64_t(1) << 20 || width * height > max_image_pixels) {
    error = "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
    return false;
  }
  return true;
}


struct png_failure {
  std::jmp_buf jump;
  std::string message;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* f = static_cast<png_failure*>(png_get_error_ptr(png));
  f->message = message ? message : "";
  std::longjmp(f->jump, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// Everything a PNG read holds, outside the frame libpng's error jump leaves.
struct png_read {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_failure failure;
  std::vector<BYTE> rgba;          // 4 bytes a pixel, rows from the top
  std::vector<png_bytep> rows;
  ~png_read() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

// Every pass of an interlaced file lands on its own rows, at any depth: the rows are read whole
// through libpng's own interlace handling, as 8-bit RGBA, and laid on white.
bool read_png(const std::string& path, rgb_image& out, std::string& error) {
  png_read r;
  r.file = std::fopen(path.c_str(), "rb");
  if (!r.file) {
    error = std::string("cannot open it (") + std::strerror(errno) + ")";
    return false;
  }
  BYTE signature[8];
  if (std::fread(signature, 1, sizeof signature, r.file) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a readable PNG file (no PNG signature)";
    return false;
  }
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.failure, png_fail, png_quiet);
  r.info = r.png ? png_create_info_struct(r.png) : nullptr;
  if (!r.info) {
    error = "no memory to read it";
    return false;
  }
  volatile bool header_read = false;
  if (setjmp(r.failure.jump)) {
    error = std::string(header_read ? "the PNG file is damaged (" : "not a readable PNG file (") + r.failure.message + ")";
    return false;
  }
  png_init_io(r.png, r.file);
  png_set_sig_bytes(r.png, 8);
  png_read_info(r.png, r.info);
  header_read = true;
  const png_uint_32 width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
  if (!size_ok(width, height, error)) return false;
  // Shown as viewers show it: a stated gamma is brought to the screen's, 16-bit samples are
  // taken as the same encoding as 8-bit ones.
  double gamma = 0;
  if (png_get_gAMA(r.png, r.info, &gamma)) png_set_gamma(r.png, PNG_DEFAULT_sRGB, gamma);
  png_set_expand(r.png);
  png_set_strip_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  if (png_get_rowbytes(r.png, r.info) != size_t(width) * 4) png_error(r.png, "unexpected row layout");
  r.rgba.resize(size_t(width) * height * 4);
  r.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.rgba.data() + size_t(y) * width * 4;
  png_read_image(r.png, r.rows.data());
  out.width = LONG(width);
  out.height = LONG(height);
  out.rgb.resize(size_t(width) * height * 3);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const unsigned a = r.rgba[i * 4 + 3];
    for (size_t c = 0; c < 3; ++c) out.rgb[i * 3 + c] = BYTE((r.rgba[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
  }
  return true;
}

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr info) {
  jpeg_failure* f = reinterpret_cast<jpeg_failure*>(info->err);
  (*info->err->format_message)(info, f->message);
  std::longjmp(f->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Decodes into `out`, which exists before the jump point, so a failure leaves nothing behind.
bool read_jpeg(std::FILE* file, rgb_image& out, std::string& error) {
  jpeg_decompress_struct info;
  jpeg_failure failure;
  std::vector<BYTE> row;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_fail;
  failure.manager.emit_message = jpeg_quiet;
  failure.message[0] = 0;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    error = std::string("the JPEG file is damaged (") + failure.message + ")";
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  int orientation = 0;
  for (jpeg_saved_marker_ptr m = info.marker_list; m && !orientation; m = m->next)
    if (m->marker == JPEG_APP0 + 1) orientation = exif_orientation(m->data, m->data_length);
  if (!size_ok(info.image_width, info.image_height, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = LONG(info.output_width);
  out.height = LONG(info.output_height);
  out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
  row.resize(size_t(info.output_width) * size_t(info.output_components));
  while (info.output_scanline < info.output_height) {
    BYTE* rows[1] = {row.data()};
    size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    BYTE* dst = out.rgb.data() + y * size_t(out.width) * 3;
    for (size_t x = 0; x < size_t(out.width); ++x) {
      if (cmyk) {
        // Stored inverted, as the common writers store it: each channel times black.
        unsigned k = row[x * 4 + 3];
        for (int c = 0; c < 3; ++c) dst[x * 3 + size_t(c)] = BYTE(row[x * 4 + size_t(c)] * k / 255);
      } else {
        std::memcpy(dst + x * 3, row.data() + x * 3, 3);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  turn_upright(out, orientation ? orientation : 1);
  return true;
}

bool read_jpeg_file(const std::string& path, rgb_image& out, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::string("cannot open it (") + std::strerror(errno) + ")";
    return false;
  }
  bool ok = read_jpeg(file, out, error);
  std::fclose(file);
  return ok;
}

thread_local std::string tiff_message;

void tiff_error(const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  tiff_message = text;
}

using tiff_handle = std::unique_ptr<TIFF, void (*)(TIFF*)>;

tiff_handle open_tiff(const std::string& path, std::string& error) {
  TIFFSetErrorHandler(tiff_error);
  TIFFSetWarningHandler(nullptr);
  tiff_message.clear();
  tiff_handle tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) error = "not a readable TIFF file (" + tiff_message + ")";
  return tif;
}

// What a TIFF page holds, in words: its samples' size and kind, and its colours.
std::string tiff_kind(TIFF* tif) {
  uint16_t bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0xFFFF;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  std::string kind = std::to_string(bits) + "-bit";
  if (format == SAMPLEFORMAT_IEEEFP) kind += " floating-point";
  if (format == SAMPLEFORMAT_INT) kind += " signed";
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: return kind + " grey";
    case PHOTOMETRIC_RGB: return kind + " RGB";
    case PHOTOMETRIC_PALETTE: return kind + " palette";
    case PHOTOMETRIC_MASK: return kind + " transparency mask";
    case PHOTOMETRIC_SEPARATED: return kind + " CMYK";
    case PHOTOMETRIC_YCBCR: return kind + " YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return kind + " Lab";
    case 0xFFFF: return kind + " samples of no colour model";
    default: return kind + " samples of colour model " + std::to_string(photometric);
  }
}

// How the TIFF page's stored rows show (the Orientation tag, 1 to 8).
int tiff_orientation(TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation : ORIENTATION_TOPLEFT;
}

// The page the TIFF file stands at.
bool read_tiff_page(TIFF* tif, rgb_image& out, std::string& error) {
  tiff_message.clear();
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (!size_ok(width, height, error)) return false;
  // A whole file of a kind the decoder does not take is no damaged one: libtiff says so before
  // reading, or as it begins ("Sorry, can not handle ...").
  const std::string not_printed = "it is a TIFF picture of a kind this printer does not print (" + tiff_kind(tif) + ")";
  char refusal[1024] = "";
  if (!TIFFRGBAImageOK(tif, refusal)) {
    error = not_printed;
    return false;
  }
  std::vector<uint32_t> raster(size_t(width) * height);
  // Asked for the page's own orientation, libtiff leaves the rows as stored (top row first);
  // they are turned upright below.
  const int orientation = tiff_orientation(tif);
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), orientation, 0)) {
    error = tiff_message.rfind("Sorry, can not handle", 0) == 0 ? not_printed
                                                                 : "the TIFF file is damaged (" + tiff_message + ")";
    return false;
  }
  out.width = LONG(width);
  out.height = LONG(height);
  out.rgb.resize(raster.size() * 3);
  for (size_t i = 0; i < raster.size(); ++i) {
    uint32_t p = raster[i];
    // The RGBA interface gives colours premultiplied by their alpha: over white, each channel
    // gains the white that shows through.
    unsigned a = TIFFGetA(p);
    out.rgb[i * 3] = BYTE(std::min(255u, TIFFGetR(p) + 255 - a));
    out.rgb[i * 3 + 1] = BYTE(std::min(255u, TIFFGetG(p) + 255 - a));
    out.rgb[i * 3 + 2] = BYTE(std::min(255u, TIFFGetB(p) + 255 - a));
  }
  std::vector<uint32_t>().swap(raster);  // given back before the picture is turned
  turn_upright(out, orientation);
  return true;
}

bool read_tiff(const std::string& path, rgb_image& out, std::string& error) {
  tiff_handle tif = open_tiff(path, error);
  return tif && read_tiff_page(tif.get(), out, error);
}

// A picture of a kind the outside converter reads (GIF, BMP): converted into a file of the
// temporary folder (a JPEG file for a GIF, a TIFF file otherwise), read from there, and the file
// deleted.
bool read_converted(const std::string& path, rgb_image& out, std::string& error) {
  std::string converted;
  if (!convert_picture_file(path, converted, error)) return false;
  const bool jpeg = lower_extension(converted) == "jpg";
  std::string why;
  const bool ok = jpeg ? read_jpeg_file(converted, out, why) : read_tiff(converted, out, why);
  std::remove(converted.c_str());
  if (!ok) error = "the converted picture cannot be read (" + why + ")";
  return ok;
}

}  // namespace

void turn_upright(rgb_image& image, int orientation) {
  if (orientation <= 1 || orientation > 8) return;
  const size_t w = size_t(image.width), h = size_t(image.height);
  const bool quarter = orientation >= 5;
  const size_t shown_w = quarter ? h : w, shown_h = quarter ? w : h;
  std::vector<BYTE> shown(image.rgb.size());
  for (size_t y = 0; y < shown_h; ++y)
    for (size_t x = 0; x < shown_w; ++x) {
      // The stored pixel the viewer shows at (x, y).
      size_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                   // mirrored left to right
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;   // turned half
        case 4: sy = h - 1 - y; break;                   // mirrored top to bottom
        case 5: sx = y, sy = x; break;                   // first row at the left, first column at the top
        case 6: sx = y, sy = h - 1 - x; break;           // first row at the right, first column at the top
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;   // first row at the right, first column at the bottom
        case 8: sx = w - 1 - y, sy = x; break;           // first row at the left, first column at the bottom
      }
      std::memcpy(&shown[(y * shown_w + x) * 3], &image.rgb[(sy * w + sx) * 3], 3);
    }
  image.rgb = std::move(shown);
  image.width = LONG(shown_w);
  image.height = LONG(shown_h);
}

bool read_image_file(const std::string& path, rgb_image& out, std::string& error, const std::string& named) {
  out = rgb_image{};
  std::string ext = lower_extension(named.empty() ? path : named);
  bool ok;
  if (ext == "png")
    ok = read_png(path, out, error);
  else if (ext == "jpg" || ext == "jpeg")
    ok = read_jpeg_file(path, out, error);
  else if (ext == "tif" || ext == "tiff")
    ok = read_tiff(path, out, error);
  else if (ext == "gif" || ext == "bmp")
    ok = read_converted(path, out, error);
  else {
    error = "not a picture this printer reads (PNG, JPEG, TIFF, GIF or BMP)";
    ok = false;
  }
  if (!ok) out = rgb_image{};
  return ok;
}

struct image_pages::tiff_file {
  tiff_handle handle{nullptr, TIFFClose};
};

image_pages::image_pages() = default;
image_pages::~image_pages() = default;

bool image_pages::open(const std::string& path, std::string& error, const std::string& named) {
  tiff_.reset();
  std::string ext = lower_extension(named.empty() ? path : named);
  if (ext != "tif" && ext != "tiff") return read_image_file(path, current_, error, named);
  current_ = rgb_image{};
  auto file = std::make_unique<tiff_file>();
  file->handle = open_tiff(path, error);
  if (!file->handle || !read_tiff_page(file->handle.get(), current_, error)) {
    current_ = rgb_image{};
    return false;
  }
  tiff_ = std::move(file);
  return true;
}

bool image_pages::has_next() const { return tiff_ && !TIFFLastDirectory(tiff_->handle.get()); }

bool image_pages::read_next(std::string& error) {
  current_ = rgb_image{};
  if (!has_next()) {
    error = "no further page";
    return false;
  }
  tiff_message.clear();
  if (!TIFFReadDirectory(tiff_->handle.get())) {
    error = "the TIFF file's next page cannot be read (" + tiff_message + ")";
    return false;
  }
  return read_tiff_page(tiff_->handle.get(), current_, error);
}

namespace {

// The picture resampled (bilinear, at pixel centres) into a 24-bit device bitmap of w x h,
// pixels stored blue first.
bitmap_desc device_bitmap(const rgb_image& image, LONG w, LONG h) {
  bitmap_desc b;
  b.format = BMF_24BPP;
  b.width = w;
  b.height = h;
  b.top_down = true;
  b.row_bytes = size_t(w) * 3;
  b.pixels.resize(b.row_bytes * size_t(h));
  double sx = double(image.width) / w, sy = double(image.height) / h;
  for (LONG y = 0; y < h; ++y) {
    double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(image.height - 1));
    LONG y0 = LONG(fy), y1 = std::min(y0 + 1, image.height - 1);
    double ty = fy - y0;
    BYTE* dst = b.pixels.data() + size_t(y) * b.row_bytes;
    for (LONG x = 0; x < w; ++x) {
      double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(image.width - 1));
      LONG x0 = LONG(fx), x1 = std::min(x0 + 1, image.width - 1);
      double tx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](LONG px, LONG py) {
          return double(image.rgb[(size_t(py) * size_t(image.width) + size_t(px)) * 3 + size_t(c)]);
        };
        double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
        double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
        dst[size_t(x) * 3 + size_t(2 - c)] = BYTE(std::lround(top * (1 - ty) + bottom * ty));
      }
    }
  }
  return b;
}

job_step make_step(step_kind k) {
  job_step s;
  s.kind = k;
  return s;
}

}  // namespace

bool make_image_job(const rgb_image& image, const page_geometry& page, job& out, std::string& error) {
  out = job{};
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) {
    error = "the picture is empty";
    return false;
  }
  LONG margin_x = LONG(std::lround(margin_inches * page.dpi_x));
  LONG margin_y = LONG(std::lround(margin_inches * page.dpi_y));
  if (page.width <= 2 * margin_x) margin_x = 0;
  if (page.height <= 2 * margin_y) margin_y = 0;
  double area_w = page.width - 2 * margin_x, area_h = page.height - 2 * margin_y;
  double scale = std::min(area_w / image.width, area_h / image.height);
  LONG w = std::max<LONG>(1, LONG(std::lround(image.width * scale)));
  LONG h = std::max<LONG>(1, LONG(std::lround(image.height * scale)));
  if (uint64_t(w) * uint64_t(h) * 3 > max_device_bitmap_bytes) {
    error = "the page is too large for a picture at " + std::to_string(page.dpi_x) + " dpi";
    return false;
  }
  RECTL place{margin_x + (LONG(area_w) - w) / 2, margin_y + (LONG(area_h) - h) / 2, 0, 0};
  place.right = place.left + w;
  place.bottom = place.top + h;

  out.bitmaps.push_back(device_bitmap(image, w, h));
  xlate_desc x;
  x.kind = xlate_desc::bgr;
  out.xlates.push_back(x);
  out.steps.push_back(make_step(step_kind::page));
  if (h <= band_rows) {
    // The whole picture at once.
    clip_desc page_clip;
    out.clips.push_back(page_clip);
    job_step s = make_step(step_kind::copy_bits);
    s.target = place;
    s.source = 0;
    s.source_point = POINTL{0, 0};
    s.clip = 0;
    s.xlate = 0;
    out.steps.push_back(s);
  } else {
    // Banded: in each band the same call, moved into the band's coordinates and clipped to it.
    for (LONG top = 0; top < page.height; top += band_rows) {
      job_step band = make_step(step_kind::band);
      band.band = POINTL{0, top};
      out.steps.push_back(band);
      LONG rows = std::min(band_rows, page.height - top);
      if (place.bottom <= top || place.top >= top + rows) continue;
      clip_desc c;
      c.complexity = DC_RECT;
      c.page_bounds = false;
      c.rects = {RECTL{0, 0, page.width, rows}};
      out.clips.push_back(c);
      job_step s = make_step(step_kind::bit_blt);
      s.target = RECTL{place.left, place.top - top, place.right, place.bottom - top};
      s.source = 0;
      s.source_point = POINTL{0, 0};
      s.clip = int(out.clips.size() - 1);
      s.xlate = 0;
      s.rop = ROP4_SRCCOPY;
      out.steps.push_back(s);
    }
  }
  out.steps.push_back(make_step(step_kind::end_page));
  return true;
}

}  // namespace quillon::print_host
