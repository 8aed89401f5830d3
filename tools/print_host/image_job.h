// Image files printed as an image viewer prints them: decoded, scaled to fit the printable area
// at the device's resolution, and sent as one DrvCopyBits, or in bands with DrvBitBlt when the
// picture is taller than a band.
#pragma once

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

// PNG, JPEG or TIFF by the file's extension; transparency over white. False with `error`.
bool read_image_file(const std::string& path, rgb_image& out, std::string& error);

bool make_image_job(const rgb_image& image, const page_geometry& page, job& out, std::string& error);

}  // namespace quillon::print_host
