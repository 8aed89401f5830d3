// Image files printed as an image viewer prints them: decoded, scaled to fit the printable area
// at the device's resolution, and sent as one DrvCopyBits, or in bands with DrvBitBlt when the
// picture is taller than a band.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job.h"
#include "print_host.h"

namespace quillon::print_host {

// Largest picture decoded, in pixels, and rows of a band.
constexpr uint64_t max_image_pixels = uint64_t(64) << 20;
constexpr LONG band_rows = 1024;

struct rgb_image {
  LONG width = 0;
  LONG height = 0;
  std::vector<BYTE> rgb;  // 3 bytes a pixel (red, green, blue), rows from the top, no padding
};

// PNG, JPEG or TIFF by the file's extension (that of `named` when it is given: the file's name
// when `path` reaches it another way), and GIF and BMP through the outside converter;
// transparency over white, upright as image viewers show the picture. False with `error`. The
// first picture of the file.
bool read_image_file(const std::string& path, rgb_image& out, std::string& error, const std::string& named = {});

// Turns a picture stored in `orientation` (the TIFF and Exif codes: 1 as stored, 2 to 4 mirrored
// or turned half, 5 to 8 turned a quarter) upright, as image viewers show it; other values leave
// it as it is.
void turn_upright(rgb_image& image, int orientation);

// The pictures of an image file in order, one held at a time: a TIFF file may hold several
// pages, the other kinds one.
class image_pages {
 public:
  image_pages();
  ~image_pages();
  image_pages(const image_pages&) = delete;
  image_pages& operator=(const image_pages&) = delete;

  // Opens the file and reads its first picture; false with `error`. Its kind is by the
  // extension of `named` when given, else of `path`.
  bool open(const std::string& path, std::string& error, const std::string& named = {});
  // Reads the next picture in place of the current one; false with `error`.
  bool read_next(std::string& error);
  bool has_next() const;
  const rgb_image& current() const { return current_; }

 private:
  struct tiff_file;
  std::unique_ptr<tiff_file> tiff_;  // a TIFF file, open while pages follow
  rgb_image current_;
};

bool make_image_job(const rgb_image& image, const page_geometry& page, job& out, std::string& error);

}  // namespace quillon::print_host
