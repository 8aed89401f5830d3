// quillon-demo [folder]: writes a sample document of several pages through the engine into
// `folder` (default "out") and prints the path of the file written.
//
// The pages show what the engine does today: paths and colours, a tiling pattern, text in
// standard fonts, an installed TrueType font embedded in the file, a Chinese line in an
// installed CJK font (a subset with its Unicode map), a web link, a bookmark per page, the
// document information, and images placed from files: a photograph (JPEG), a picture with an
// alpha channel (PNG) and a three-page scan (TIFF), each TIFF page on a page of its own.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "annotations.h"
#include "colors.h"
#include "commands/document_handles.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "images/image_files.h"
#include "info.h"
#include "outlines.h"
#include "pdf_document.h"
#include "text_state.h"

namespace {

constexpr int kPages = 4;

struct page_size {
  double width, height;
};

// A4 portrait, US Letter, A4 landscape, a square.
constexpr page_size kSizes[kPages] = {{595, 842}, {612, 792}, {842, 595}, {500, 500}};

constexpr const char* kBookmarks[kPages] = {"Standard fonts", "Installed fonts", "Colours and patterns",
                                            "Text modes"};

// Fonts and the pattern the pages share; -1 when not available.
struct demo_resources {
  int helvetica = -1, helvetica_bold = -1, times = -1, times_italic = -1, courier = -1;
  int arial = -1;   // installed TrueType, embedded
  int simsun = -1;  // installed CJK font: subset, Identity-H, ToUnicode
  int pattern = -1;
};

// The first of `configured` and `relative` below the folders the program lives in (the source
// tree it was built in) that holds `file`; empty when none does.
std::filesystem::path find_beside_program(const char* argv0, const char* configured, const char* relative,
                                          const char* file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> candidates;
  if (configured) candidates.emplace_back(configured);
  // Beside the source tree the program was built in: build/<configuration>/bin/quillon-demo.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::path(argv0);
  for (fs::path dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    candidates.push_back(dir / relative);
  for (const fs::path& p : candidates)
    if (fs::is_regular_file(p / file, ec)) return p;
  return {};
}

// The installed fonts resolve through the project's fonts configuration, so that the demo
// looks the same on every machine; a configuration the caller set wins.
void use_project_fonts(const char* argv0) {
  const char* set = std::getenv("QUILLON_FONTS_CONF");
  if (set && *set) return;
#ifdef QUILLON_DEMO_FONTS_CONF
  const char* configured = QUILLON_DEMO_FONTS_CONF;
#else
  const char* configured = nullptr;
#endif
  const std::filesystem::path folder =
      find_beside_program(argv0, configured ? std::filesystem::path(configured).parent_path().c_str() : nullptr,
                          "platform/fonts", "quillon-fonts.conf");
  if (!folder.empty()) setenv("QUILLON_FONTS_CONF", (folder / "quillon-fonts.conf").c_str(), 1);
}

// SimSun is a Chinese font on a machine whose ANSI code page is 936; the demo looks it up
// as such a machine would, whatever the local code page.
int find_chinese_font(pdf_document* doc) {
  const char* old = std::getenv("QUILLON_CODEPAGE");
  std::string saved = old ? old : "";
  setenv("QUILLON_CODEPAGE", "936", 1);
  int font = find_host_font(doc, "SimSun", 1);
  if (old)
    setenv("QUILLON_CODEPAGE", saved.c_str(), 1);
  else
    unsetenv("QUILLON_CODEPAGE");
  return font;
}

demo_resources load_resources(pdf_document* doc) {
  demo_resources r;
  r.helvetica = find_font(doc, "Helvetica", "winansi", 0);
  r.helvetica_bold = find_font(doc, "Helvetica-Bold", "winansi", 0);
  r.times = find_font(doc, "Times-Roman", "winansi", 0);
  r.times_italic = find_font(doc, "Times-Italic", "winansi", 0);
  r.courier = find_font(doc, "Courier", "winansi", 0);
  r.arial = find_font(doc, "Arial", "winansi", 1);
  r.simsun = find_chinese_font(doc);

  // A coloured tiling pattern: a small blue diamond on a pale cell.
  r.pattern = begin_pattern(doc, 16, 16, 16, 16, 1);
  if (r.pattern >= 0) {
    set_fill_rgb(doc, 0.85, 0.9, 1);
    add_rectangle(doc, 0, 0, 16, 16);
    fill_path(doc);
    set_fill_rgb(doc, 0.1, 0.3, 0.8);
    move_to(doc, 8, 2);
    line_to(doc, 14, 8);
    line_to(doc, 8, 14);
    line_to(doc, 2, 8);
    close_path(doc);
    fill_path(doc);
    end_pattern(doc);
  }
  return r;
}

// A circle of radius r around (x, y) from four Bezier arcs.
void circle(pdf_document* doc, double x, double y, double r) {
  const double k = 0.5523 * r;
  move_to(doc, x + r, y);
  curve_to(doc, x + r, y + k, x + k, y + r, x, y + r);
  curve_to(doc, x - k, y + r, x - r, y + k, x - r, y);
  curve_to(doc, x - r, y - k, x - k, y - r, x, y - r);
  curve_to(doc, x + k, y - r, x + r, y - k, x + r, y);
}

// The shapes every page carries, told apart by the page number.
void draw_shapes(pdf_document* doc, int number, page_size size) {
  const double w = size.width, h = size.height;
  // A frame around the page.
  save_graphics_state(doc);
  set_line_width(doc, 2);
  set_stroke_rgb(doc, 0.2, 0.2, 0.4);
  add_rectangle(doc, 18, 18, w - 36, h - 36);
  stroke_path(doc);
  restore_graphics_state(doc);
  // One bar per page number, so each page is told apart at a glance.
  save_graphics_state(doc);
  for (int i = 0; i < number; ++i) {
    double shade = 0.15 + 0.2 * i;
    set_fill_rgb(doc, shade, 0.3, 1 - shade);
    add_rectangle(doc, 40.0 + 40 * i, h - 100, 30, 60);
    fill_path(doc);
  }
  restore_graphics_state(doc);
  // A fan of lines from the lower left corner.
  save_graphics_state(doc);
  set_line_width(doc, 0.5);
  set_stroke_rgb(doc, 0, 0.5, 0);
  for (int i = 0; i <= 12; ++i) {
    double a = (M_PI / 2) * i / 12;
    move_to(doc, 40, 40);
    line_to(doc, 40 + (w / 2) * std::cos(a), 40 + (h / 2) * std::sin(a));
    stroke_path(doc);
  }
  restore_graphics_state(doc);
  // Rings in the upper right, one more per page.
  save_graphics_state(doc);
  set_line_width(doc, 3);
  for (int i = 0; i <= number; ++i) {
    set_stroke_rgb(doc, 1.0 - 0.2 * i, 0, 0.2 * i);
    circle(doc, w * 0.7, h * 0.6, 20.0 + 18 * i);
    stroke_path(doc);
  }
  restore_graphics_state(doc);
  // A checkerboard along the bottom, shifted per page.
  save_graphics_state(doc);
  set_fill_rgb(doc, 0.9, 0.6, 0.1);
  for (int i = 0; i < 8; ++i) {
    if ((i + number) % 2 == 0) continue;
    add_rectangle(doc, w / 2 + 24.0 * i, 60, 24, 24);
    fill_path(doc);
  }
  restore_graphics_state(doc);
}

// One line of text in `font` at (x, y); the text is in the ANSI code page (Windows-1252).
void text_line(pdf_document* doc, int font, double size, double x, double y, const char* text) {
  if (font < 0) return;
  set_font(doc, font, size);
  set_text_position(doc, x, y);
  show_text(doc, text);
}

// Page 1: the standard fonts, accented letters and the signs outside Latin-1, a web link.
void standard_fonts_page(pdf_document* doc, const demo_resources& r, page_size size) {
  const double top = size.height - 140;
  set_fill_rgb(doc, 0, 0, 0);
  text_line(doc, r.helvetica_bold, 24, 40, top, "Quillon sample document");
  text_line(doc, r.helvetica, 14, 40, top - 34, "Helvetica: Cr\xE8me br\xFBl\xE9" "e, na\xEFve fa\xE7" "ade, \xC5ngstr\xF6m");
  text_line(doc, r.times, 14, 40, top - 56, "Times-Roman: Se\xF1or M\xFCller \xE0 l'h\xF4tel, \xC6r\xF8 \xDF");
  text_line(doc, r.times_italic, 14, 40, top - 78, "Times-Italic: quoted \x93text\x94 \x96 and \x85 more");
  text_line(doc, r.courier, 14, 40, top - 100, "Courier: \x80 \xB5 \x8E  (euro, micro, Z caron)");

  // The link: blue text with a dashed blue border around it.
  const char* link = "https://www.example.com/quillon";
  set_fill_rgb(doc, 0.1, 0.2, 0.8);
  text_line(doc, r.helvetica, 12, 40, top - 130, link);
  double width = r.helvetica >= 0 ? string_width(doc, link, r.helvetica, 12) : 200;
  set_border_style(doc, "dashed", 1);
  set_border_dash(doc, 3, 2);
  set_border_color(doc, 0.1, 0.2, 0.8);
  add_web_link(doc, 36, top - 134, 44 + width, top - 118, link);
}

// Page 2: an installed TrueType font embedded in the file, and a Chinese line.
void installed_fonts_page(pdf_document* doc, const demo_resources& r, page_size size) {
  const double top = size.height - 140;
  set_fill_rgb(doc, 0, 0, 0);
  text_line(doc, r.helvetica_bold, 18, 40, top, "Installed fonts");
  text_line(doc, r.arial, 14, 40, top - 30, "Arial, embedded: Quillon prints caf\xE9, na\xEFve and \x80 42.");
  if (r.simsun >= 0) {
    text_line(doc, r.helvetica, 11, 40, top - 56, "SimSun, embedded as a subset:");
    // "Quillon virtual printer, Chinese font": one character at a time, each a full em wide.
    const char16_t line[] = u"\u865A\u62DF\u6253\u5370\u673A\uFF0C\u4E2D\u6587\u5B57\u4F53\u3002";
    const double em = 18;
    set_font(doc, r.simsun, em);
    double x = 40;
    for (const char16_t* c = line; *c; ++c, x += em)
      show_char_at(doc, *c, x, top - 82);
  }
}

// Page 3: colours in several spaces, dashes and a pattern fill.
void colours_page(pdf_document* doc, const demo_resources& r, page_size size) {
  const double top = size.height - 140;
  set_fill_rgb(doc, 0, 0, 0);
  text_line(doc, r.helvetica_bold, 18, 40, top, "Colours and patterns");
  save_graphics_state(doc);
  const double y = top - 75;
  set_cmyk_color(doc, "fill", 0, 0.8, 0.8, 0);
  add_rectangle(doc, 40, y, 60, 50);
  fill_path(doc);
  set_gray_color(doc, "fill", 0.5);
  add_rectangle(doc, 110, y, 60, 50);
  fill_path(doc);
  set_rgb_color(doc, "fill", 0.2, 0.7, 0.3);
  set_rgb_color(doc, "stroke", 0.1, 0.1, 0.1);
  set_line_width(doc, 2);
  add_rectangle(doc, 180, y, 60, 50);
  fill_stroke_path(doc);
  if (r.pattern >= 0) {
    set_pattern_color(doc, "fill", r.pattern);
    add_rectangle(doc, 250, y, 120, 50);
    fill_path(doc);
  }
  set_dash(doc, 6, 3);
  set_stroke_rgb(doc, 0.6, 0.1, 0.6);
  move_to(doc, 40, y - 12);
  line_to(doc, 370, y - 12);
  stroke_path(doc);
  restore_graphics_state(doc);
  set_fill_rgb(doc, 0, 0, 0);
  text_line(doc, r.times, 10, 40, top - 20, "CMYK, gray, RGB with a stroke, a tiling pattern, a dashed line.");
}

// Page 4: text rendering modes and spacing.
void text_modes_page(pdf_document* doc, const demo_resources& r, page_size size) {
  const double top = size.height - 140;
  set_fill_rgb(doc, 0, 0, 0);
  text_line(doc, r.helvetica_bold, 18, 40, top, "Text modes");
  set_stroke_rgb(doc, 0.7, 0.1, 0.1);
  set_text_rendering(doc, 1);
  text_line(doc, r.helvetica_bold, 28, 40, top - 34, "Outlined");
  set_text_rendering(doc, 0);
  set_char_spacing(doc, 3);
  text_line(doc, r.times, 14, 40, top - 56, "Spaced letters");
  set_char_spacing(doc, 0);
}

// The demo's image files: beside the source tree the program was built from.
std::filesystem::path find_demo_images(const char* argv0) {
#ifdef QUILLON_DEMO_IMAGES
  return find_beside_program(argv0, QUILLON_DEMO_IMAGES, "tools/demo-images", "photo.jpg");
#else
  return find_beside_program(argv0, nullptr, "tools/demo-images", "photo.jpg");
#endif
}

// Places an image file into the box (points from the page's left and top edges) as the command
// layer does on a page it opened. False when it was not placed.
bool place_in_box(pdf_document* doc, document_handle handle, const std::filesystem::path& file, int x, int y,
                  int width, int height) {
  doc->commands.image_box = {x, y, width, height};
  return place_image_file(handle, file.c_str()) == 1;
}

// Page 5: a photograph and a picture with an alpha channel on a page of the demo's own; then
// a three-page scan, each of its pages on a page of the scan's size. False when an image is missing.
bool image_pages(pdf_document* doc, const demo_resources& r, const std::filesystem::path& images) {
  const page_size size = {595, 842};
  const document_handle handle = register_document(doc);
  if (!handle || !begin_page(doc, size.width, size.height)) return false;
  // The page is the command layer's: images go into it instead of onto pages of their own.
  command_state& c = doc->commands;
  c.command_page_open = 1;
  c.page_opened_for_image = PAGE_OPENED_BY_COMMAND;
  c.command_page_width = static_cast<int>(size.width);
  c.command_page_height = static_cast<int>(size.height);
  draw_shapes(doc, 5, size);
  set_fill_rgb(doc, 0, 0, 0);
  text_line(doc, r.helvetica_bold, 18, 40, size.height - 140, "Images");
  text_line(doc, r.times, 11, 40, size.height - 160, "A photograph (JPEG, copied as it is) and a picture with an alpha channel (PNG):");
  bool placed = place_in_box(doc, handle, images / "photo.jpg", 40, 180, 360, 240);
  placed = place_in_box(doc, handle, images / "badge.png", 420, 180, 120, 120) && placed;
  text_line(doc, r.times, 11, 40, size.height - 460, "The three pages that follow are the pages of one TIFF file.");
  add_bookmark(doc, "Images", 0, 0);
  c.command_page_open = 0;
  c.page_opened_for_image = PAGE_OPENED_BY_NONE;
  end_page(doc);
  // No page open: every TIFF page gets one of its own size, the first with a bookmark.
  reset_command_state(doc, 0);
  c.pending_bookmark = "Scanned pages";
  placed = place_image_file(handle, (images / "scans.tif").c_str()) == 1 && placed;
  release_handle(handle);
  return placed;
}

void draw_page(pdf_document* doc, const demo_resources& r, int number, page_size size) {
  draw_shapes(doc, number, size);
  switch (number) {
    case 1: standard_fonts_page(doc, r, size); break;
    case 2: installed_fonts_page(doc, r, size); break;
    case 3: colours_page(doc, r, size); break;
    default: text_modes_page(doc, r, size); break;
  }
  add_bookmark(doc, kBookmarks[number - 1], 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Stopped by a signal, the demo leaves an earlier sample as it was, and nothing beside it.
  quillon::remove_job_files_on_signals();
  use_project_fonts(argv[0]);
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
    std::fprintf(stderr, "quillon-demo: cannot open %s: %s\n", file.c_str(), doc->output_failure.c_str());
    delete_document(doc);
    return 1;
  }
  set_info_entry(doc, "Title", "Quillon sample document");
  set_info_entry(doc, "Author", "The Quillon developers");
  set_info_entry(doc, "Subject", "What the PDF engine writes today");
  set_info_entry(doc, "Creator", "quillon-demo");
  const demo_resources resources = load_resources(doc);
  for (int i = 0; i < kPages; ++i) {
    if (!begin_page(doc, kSizes[i].width, kSizes[i].height)) break;
    draw_page(doc, resources, i + 1, kSizes[i]);
    end_page(doc);
  }
  const fs::path images = find_demo_images(argv[0]);
  const bool images_placed = !images.empty() && image_pages(doc, resources, images);
  close_document(doc);

  // The engine reports through its hook; anything but a warning means the file is not sound.
  bool failed = false;
  for (const error_report& r : doc->reports) {
    std::fprintf(stderr, "quillon-demo: %s\n", r.text.c_str());
    if (r.code != ERROR_WARNING) failed = true;
  }
  // A font that did not load leaves its lines out: the sample is not what it should be.
  const int fonts[] = {resources.helvetica, resources.helvetica_bold, resources.times, resources.times_italic,
                       resources.courier, resources.arial, resources.simsun};
  for (int f : fonts) {
    if (f < 0) {
      std::fprintf(stderr, "quillon-demo: a font of the sample was not found (are the fonts installed?)\n");
      failed = true;
      break;
    }
  }
  if (!images_placed) {
    std::fprintf(stderr, "quillon-demo: the sample images were not placed (tools/demo-images)\n");
    failed = true;
  }
  delete_document(doc);
  if (failed) {
    std::fprintf(stderr, "quillon-demo: %s is not complete\n", file.c_str());
    return 1;
  }
  std::printf("%s\n", file.c_str());
  return 0;
}
