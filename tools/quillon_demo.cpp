// quillon-demo [folder]: writes a sample document of several pages through the engine into
// `folder` (default "out") and prints the path of the file written.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "pdf_document.h"

namespace {

constexpr int kPages = 4;

struct page_size {
  double width, height;
};

// A4 portrait, US Letter, A4 landscape, a square.
constexpr page_size kSizes[kPages] = {{595, 842}, {612, 792}, {842, 595}, {500, 500}};

// A circle of radius r around (x, y) from four Bezier arcs.
void circle(pdf_document* doc, double x, double y, double r) {
  const double k = 0.5523 * r;
  write_formatted(doc, "%f %f m\n", x + r, y);
  write_formatted(doc, "%f %f %f %f %f %f c\n", x + r, y + k, x + k, y + r, x, y + r);
  write_formatted(doc, "%f %f %f %f %f %f c\n", x - k, y + r, x - r, y + k, x - r, y);
  write_formatted(doc, "%f %f %f %f %f %f c\n", x - r, y - k, x - k, y - r, x, y - r);
  write_formatted(doc, "%f %f %f %f %f %f c\n", x + k, y - r, x + r, y - k, x + r, y);
}

void draw_page(pdf_document* doc, int number, page_size size) {
  const double w = size.width, h = size.height;
  // A frame around the page.
  write_formatted(doc, "q 2 w 0.2 0.2 0.4 RG 18 18 %f %f re S Q\n", w - 36, h - 36);
  // One bar per page number, so each page is told apart at a glance.
  for (int i = 0; i < number; ++i) {
    double shade = 0.15 + 0.2 * i;
    write_formatted(doc, "%f 0.3 %f rg %f %f 30 60 re f\n", shade, 1 - shade, 40.0 + 40 * i, h - 100);
  }
  // A fan of lines from the lower left corner.
  write_string(doc, "q 0.5 w 0 0.5 0 RG\n");
  for (int i = 0; i <= 12; ++i) {
    double a = (M_PI / 2) * i / 12;
    write_formatted(doc, "40 40 m %f %f l S\n", 40 + (w / 2) * std::cos(a), 40 + (h / 2) * std::sin(a));
  }
  write_string(doc, "Q\n");
  // Rings in the upper right, one more per page.
  write_string(doc, "q 3 w\n");
  for (int i = 0; i <= number; ++i) {
    write_formatted(doc, "%f 0 %f RG\n", 1.0 - 0.2 * i, 0.2 * i);
    circle(doc, w * 0.7, h * 0.6, 20.0 + 18 * i);
    write_string(doc, "S\n");
  }
  write_string(doc, "Q\n");
  // A checkerboard along the bottom, shifted per page.
  for (int i = 0; i < 8; ++i) {
    if ((i + number) % 2 == 0) continue;
    write_formatted(doc, "0.9 0.6 0.1 rg %f 60 24 24 re f\n", w / 2 + 24.0 * i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("out");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "quillon-demo: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  fs::path file = fs::absolute(folder / "quillon-demo.pdf", ec);
  if (ec) file = folder / "quillon-demo.pdf";

  pdf_document* doc = new_document();
  if (!doc) {
    std::fprintf(stderr, "quillon-demo: no document\n");
    return 1;
  }
  if (open_output_file(doc, file.c_str()) != 1) {
    std::fprintf(stderr, "quillon-demo: cannot open %s\n", file.c_str());
    delete_document(doc);
    return 1;
  }
  for (int i = 0; i < kPages; ++i) {
    if (!begin_page(doc, kSizes[i].width, kSizes[i].height)) break;
    draw_page(doc, i + 1, kSizes[i]);
    end_page(doc);
  }
  close_document(doc);

  // The engine reports through its hook; anything but a warning means the file is not sound.
  bool failed = false;
  for (const error_report& r : doc->reports) {
    std::fprintf(stderr, "quillon-demo: %s\n", r.text.c_str());
    if (r.code != ERROR_WARNING) failed = true;
  }
  delete_document(doc);
  if (failed) {
    std::fprintf(stderr, "quillon-demo: %s is not complete\n", file.c_str());
    return 1;
  }
  std::printf("%s\n", file.c_str());
  return 0;
}
