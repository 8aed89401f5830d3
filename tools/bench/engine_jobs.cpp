// quillon-bench: the engine's benchmark jobs (see bench_harness.h for the command line).
//   drawing   1,000 A4 pages of 40 stroked curves, 40 filled squares and 60 lines of Helvetica
//   truetype  200 pages of text in an installed TrueType font embedded whole (Arial)
//   cjk       200 pages of Chinese text in an installed CJK font (SimSun) embedded as a subset of
//             2,000 distinct characters, one character placed at a time
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "colors.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "pages.h"
#include "pdf_document.h"
#include "text_state.h"

namespace {

using quillon::bench::job_settings;

constexpr double A4_WIDTH = 595, A4_HEIGHT = 842;

// Repeatable shapes as a printer driver hands them on: positions in device units of 1/600 inch
// (0.12 point), colours in steps of 1/255.
struct sequence {
  unsigned state = 12345;
  unsigned next() {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFF;
  }
  double position(double low, double high) { return 0.12 * std::floor((low + (high - low) * next() / 65535.0) / 0.12); }
  double color() { return (next() % 256) / 255.0; }
};

// The shapes of one page of the drawing: 40 curves (stroke colour, start, three points) and 40
// squares (fill colour, corner, side).
struct shapes {
  double curves[40][3 + 8];
  double squares[40][3 + 3];
};

// The shapes of 97 different pages, made once before any job runs, as the text lines are.
const std::vector<shapes> SHAPES = [] {
  std::vector<shapes> pages(97);
  sequence s;
  for (shapes& page : pages) {
    for (auto& c : page.curves) {
      for (int i = 0; i < 3; ++i) c[i] = s.color();
      for (int i = 3; i < 11; i += 2) c[i] = s.position(0, A4_WIDTH), c[i + 1] = s.position(0, A4_HEIGHT);
    }
    for (auto& q : page.squares) {
      for (int i = 0; i < 3; ++i) q[i] = s.color();
      q[5] = s.position(4, 40);
      q[3] = s.position(0, A4_WIDTH - q[5]);
      q[4] = s.position(0, A4_HEIGHT - q[5]);
    }
  }
  return pages;
}();

// Lines of text with the characters that need escaping, made once before any job runs, so that
// the jobs time the engine rather than the making of their text.
const std::vector<std::string> TEXT_LINES = [] {
  std::vector<std::string> lines;
  for (int i = 0; i < 997; ++i) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Line %d: the quick brown fox (%d) jumps over the lazy dog \\ caf\xE9 na\xEFve %d.%02d", i,
                  i * 7919 % 10007, i * 37, i % 100);
    lines.emplace_back(text);
  }
  return lines;
}();

// Sixty lines of text in `font`, each placed on its own.
void text_lines(pdf_document* doc, int font, int page) {
  set_fill_rgb(doc, 0, 0, 0);
  set_font(doc, font, 10);
  for (int line = 0; line < 60; ++line) {
    set_text_position(doc, 36, A4_HEIGHT - 40 - 12.5 * line);
    show_text(doc, TEXT_LINES[(page * 60 + line) % TEXT_LINES.size()].c_str());
  }
}

int drawing(const job_settings& settings) {
  pdf_document* doc = quillon::bench::open_job_document(settings);
  if (!doc) return -1;
  const int helvetica = find_font(doc, "Helvetica", "winansi", 0);
  if (helvetica < 0) {
    std::fprintf(stderr, "drawing: no Helvetica\n");
    return quillon::bench::close_job_document(doc, -1);
  }
  const int pages = 1000;
  for (int page = 1; page <= pages; ++page) {
    const shapes& p = SHAPES[static_cast<size_t>(page) % SHAPES.size()];
    begin_page(doc, A4_WIDTH, A4_HEIGHT);
    set_line_width(doc, 0.75);
    for (const auto& c : p.curves) {
      set_stroke_rgb(doc, c[0], c[1], c[2]);
      move_to(doc, c[3], c[4]);
      curve_to(doc, c[5], c[6], c[7], c[8], c[9], c[10]);
      stroke_path(doc);
    }
    for (const auto& q : p.squares) {
      set_fill_rgb(doc, q[0], q[1], q[2]);
      add_rectangle(doc, q[3], q[4], q[5], q[5]);
      fill_path(doc);
    }
    text_lines(doc, helvetica, page);
    end_page(doc);
  }
  return quillon::bench::close_job_document(doc, pages);
}

int truetype(const job_settings& settings) {
  pdf_document* doc = quillon::bench::open_job_document(settings);
  if (!doc) return -1;
  const int arial = find_font(doc, "Arial", "winansi", 1);
  if (arial < 0) {
    std::fprintf(stderr, "truetype: no Arial (is fonts-liberation2 installed?)\n");
    return quillon::bench::close_job_document(doc, -1);
  }
  const int pages = 200;
  for (int page = 1; page <= pages; ++page) {
    begin_page(doc, A4_WIDTH, A4_HEIGHT);
    text_lines(doc, arial, page);
    end_page(doc);
  }
  return quillon::bench::close_job_document(doc, pages);
}

// SimSun is a Chinese font on a machine whose ANSI code page is 936; it is looked up as such a
// machine would.
int find_chinese_font(pdf_document* doc) {
  const char* old = std::getenv("QUILLON_CODEPAGE");
  const std::string saved = old ? old : "";
  setenv("QUILLON_CODEPAGE", "936", 1);
  const int font = find_host_font(doc, "SimSun", 1);
  if (old)
    setenv("QUILLON_CODEPAGE", saved.c_str(), 1);
  else
    unsetenv("QUILLON_CODEPAGE");
  return font;
}

int cjk(const job_settings& settings) {
  pdf_document* doc = quillon::bench::open_job_document(settings);
  if (!doc) return -1;
  const int simsun = find_chinese_font(doc);
  if (simsun < 0) {
    std::fprintf(stderr, "cjk: no SimSun (is fonts-wqy-zenhei installed?)\n");
    return quillon::bench::close_job_document(doc, -1);
  }
  const int pages = 200, rows = 40, columns = 30, distinct = 2000;
  const double em = 10.5;
  unsigned n = 0;
  for (int page = 1; page <= pages; ++page) {
    begin_page(doc, A4_WIDTH, A4_HEIGHT);
    set_font(doc, simsun, em);
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column, ++n) {
        // 997 and 2,000 have no common factor: the first 2,000 characters are all different.
        const unsigned character = 0x4E00 + (n * 997) % distinct;
        show_char_at(doc, character, 40 + em * column, A4_HEIGHT - 50 - 18.5 * row);
      }
    }
    end_page(doc);
  }
  return quillon::bench::close_job_document(doc, pages);
}

const quillon::bench::job JOBS[] = {
    {"drawing", "1,000 A4 pages: 40 stroked curves, 40 filled squares, 60 lines of Helvetica 10 pt", drawing},
    {"truetype", "200 pages of text in Arial (an installed TrueType font), embedded", truetype},
    {"cjk", "200 pages of Chinese text in SimSun, embedded as a subset of 2,000 characters", cjk},
};

}  // namespace

int main(int argc, char** argv) {
  return quillon::bench::bench_main(argc, argv, JOBS, sizeof JOBS / sizeof JOBS[0]);
}
