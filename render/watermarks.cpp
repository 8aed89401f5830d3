#include "watermarks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "annotations.h"
#include "colors.h"
#include "commands/document_commands.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "images/image_files.h"
#include "parameters.h"
#include "pdf_document.h"
#include "platform/codepage.h"
#include "platform/drive_map.h"
#include "platform/gdi_fonts.h"
#include "print_job.h"
#include "text_capture.h"
#include "text_state.h"

namespace {

// Radians per degree as the placement rules take it (single precision).
constexpr float RADIANS_PER_DEGREE = 0.017453292f;

// The text of a settings buffer up to its NUL (never past its end).
template <size_t N>
std::string_view text_of(const char (&buffer)[N])
{
    return std::string_view(buffer, strnlen(buffer, N));
}

// Line `index` of a watermark text: the text between two line feeds, without the CR that ends it
// (any other last character is kept); the last line runs to the end of the text.
std::string_view text_line(std::string_view text, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) return {};
        start = feed + 1;
    }
    size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) return text.substr(start);
    std::string_view line = text.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Copies line `index` into `out`, cut to the buffer, NUL-ended.
void copy_line(std::string_view text, int index, char (&out)[WATERMARK_LINE_SIZE])
{
    std::string_view line = index >= 0 ? text_line(text, index) : std::string_view();
    size_t n = std::min(line.size(), static_cast<size_t>(WATERMARK_LINE_SIZE - 1));
    if (n > 0) std::memcpy(out, line.data(), n);
    out[n] = '\0';
}

int line_count(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

struct text_block {
    double widest = 0;  // points
    double height = 0;  // points
    int count = 0;      // lines
};

text_block measure_lines(pdf_document* doc, std::string_view text, int font, double size)
{
    text_block b;
    if (!doc) return b;
    b.count = line_count(text);
    b.height = b.count * size;
    for (int i = 0; i < b.count; ++i) {
        std::string_view line = text_line(text, i);
        if (line.empty()) continue;
        b.widest = std::max(b.widest, string_width_len(doc, line.data(), line.size(), font, size));
    }
    return b;
}

// The centre of a w x h block on the page (points, y up). A positive vertical offset moves the
// block down for every vertical alignment, as it does for the image watermark and in the
// settings pages' preview; a positive horizontal offset moves it right.
struct centre {
    double x, y;
};
centre block_centre(const PrinterSettings& s, double page_width, double page_height, double w, double h)
{
    centre c{0, 0};
    switch (s.TextHorizontal) {
        case 0: c.x = s.TextHOffset + w / 2; break;
        case 1: c.x = page_width / 2 + s.TextHOffset; break;
        case 2: c.x = page_width - w / 2 + s.TextHOffset; break;
    }
    switch (s.TextVertical) {
        case 0: c.y = page_height - (s.TextVOffset + h / 2); break;
        case 1: c.y = page_height / 2 - s.TextVOffset; break;
        case 2: c.y = h / 2 - s.TextVOffset; break;
    }
    return c;
}

// The counter-clockwise PDF angle of a clockwise rotation setting: 360 - rotation, with whole
// turns of the setting dropped first so that the single-precision rules stay exact.
float pdf_angle(int rotation) { return static_cast<float>(360 - rotation % 360); }

void draw_text_block(pdf_document* doc, const PrinterSettings& s, std::string_view text, int font)
{
    const double size = s.TextSize;
    const float angle = pdf_angle(s.TextRotation);
    set_fill_stroke_rgb(doc, (s.TextColor & 0xFF) / 255.0, ((s.TextColor >> 8) & 0xFF) / 255.0,
                        ((s.TextColor >> 16) & 0xFF) / 255.0);
    set_font(doc, font, size);
    if (s.TextOutLine) set_value(doc, "textrendering", 1);

    const text_block block = measure_lines(doc, text, font, size);
    float w = static_cast<float>(block.widest), h = static_cast<float>(block.height);
    if (angle != 0) RotatedBoundingBox(w, h, angle);
    const PrintJobState& job = JobState();
    const centre c = block_centre(s, job.PageWidth, job.PageHeight, w, h);

    translate(doc, c.x, c.y);
    set_text_position(doc, -block.widest / 2, block.height / 2 - size);
    if (angle != 0) rotate(doc, angle);
    for (int i = 0; i < block.count; ++i) {
        char line[WATERMARK_LINE_SIZE] = {};
        copy_line(text, i, line);
        show_text(doc, line);
        continue_text(doc, "");
    }
    const std::string link(text_of(s.TextLinkE));
    if (s.TextLink && !link.empty()) {
        set_border_style(doc, "solid", 1);
        // The address's characters in UTF-8, which the engine writes percent-encoded.
        const std::string address = quillon::ansi_to_utf8(link);
        add_web_link_len(doc, c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2, address.data(), address.size());
    }
}

// The face the watermark text is drawn in: its face, or, when that lacks the script of the
// code page and a character of the text, the face printed text falls back to (Chinese in the
// default Arial prints in the code page's CJK face, not as Latin letters of its bytes).
std::string watermark_face(const PrinterSettings& s, std::string_view text)
{
    const std::string face(text_of(s.TextFont));
    const UINT code_page = GetACP();
    const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return face;
    std::u16string characters(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), characters.data(), n);
    return quillon::face_for_characters(face, characters);
}

// A whole number of points that the command layer takes as a number (the range of int).
bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// Where a side of `size` starts along a page side of `extent` for an alignment (0 start, 1
// centre, 2 end) and an offset; centring truncates toward zero after halving the size in whole
// points.
long long image_start(int alignment, int extent, long long size, int offset)
{
    switch (alignment) {
        case 0: return offset;
        case 1: return static_cast<long long>(extent * 0.5 - static_cast<double>(size / 2) + offset);
        case 2: return static_cast<long long>(offset) + extent - size;
    }
    return 0;
}

// Why a watermark path names no file here: a drive that no folder maps, or a path of no drive.
std::string unmapped_reason(std::string_view named)
{
    if (named.size() >= 2 && named[1] == ':' && std::isalpha(static_cast<unsigned char>(named[0])) &&
        quillon::drive_root(named[0]).empty()) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
        return std::string("drive ") + letter + ": is not mapped (QUILLON_DRIVE_" + letter + " names its folder)";
    }
    return "the path names no file of this computer";
}

// Why the file at host path `path` cannot be read as a picture before its kind is asked: the
// system's reason, or that it is no regular file; empty when it can be opened.
std::string unreadable_reason(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

}  // namespace

void NextTextLine(const char* text, int index, char (&out)[WATERMARK_LINE_SIZE])
{
    copy_line(text ? text : "", index, out);
}

void MeasureTextLines(const char* text, int font, double size, double* widest, double* height, int* count)
{
    text_block b = measure_lines(JobState().Document, text ? text : "", font, size);
    if (widest) *widest = b.widest;
    if (height) *height = b.height;
    if (count) *count = b.count;
}

void RotatePoint(float& x, float& y, float angle)
{
    const float a = angle * RADIANS_PER_DEGREE;
    const float cs = std::cos(a), sn = std::sin(a);
    const float turned_x = x * cs + y * sn;
    y = y * cs - x * sn;
    x = turned_x;
}

void RotatedBoundingBox(float& w, float& h, float angle)
{
    // The corners (w, 0), (w, h) and (0, h) turned; (0, 0) stays.
    float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
    for (int i = 1; i < 4; ++i) RotatePoint(xs[i], ys[i], angle);
    w = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
    h = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
}

void DrawTextWatermark(const PrinterSettings& s)
{
    pdf_document* doc = JobState().Document;
    const std::string_view text = text_of(s.Text);
    if (!doc || s.TextWaterMark == 0 || text.empty()) return;
    // A size that is not positive would turn the block inside out: refused.
    if (s.TextSize <= 0) return;
    // A font that cannot be found has no index to draw with: refused.
    const std::string face = watermark_face(s, text);
    const int font = find_host_font(doc, face.c_str(), IsEmbeddedFont(face.c_str()) ? 1 : 0);
    if (font < 0) return;

    const int level = current_level(doc);
    save_graphics_state(doc);
    // No room for another saved state: drawing now would leave the page's state changed.
    if (current_level(doc) == level) return;
    draw_text_block(doc, s, text, font);
    restore_graphics_state(doc);
}

void DrawImageWatermark(const PrinterSettings& s)
{
    const PrintJobState& job = JobState();
    if (!job.Document || s.ImageWaterMark == 0 || s.ImagePath[0] == '\0') return;
    const std::string_view named = text_of(s.ImagePath);
    const std::optional<std::string> mapped = quillon::host_path(named);
    const std::string path = mapped.value_or("");
    // Said once a job, naming the file as the user knows it.
    const auto cannot_draw = [&](const std::string& why) {
        NoteJobProblem("the image watermark " + (path.empty() ? quillon::ansi_to_utf8(named) : path) +
                       " could not be drawn: " + why);
    };
    if (path.empty()) {
        cannot_draw(unmapped_reason(named));
        return;
    }
    if (const std::string why = unreadable_reason(path); !why.empty()) {
        cannot_draw(why);
        return;
    }
    const uint64_t reports_before = job.Document->reports_made;
    int width = 0, height = 0;
    // The size code answers for the kinds the engine reads itself; others (GIF, BMP, ...) are
    // measured through the converter, as their placing reads them.
    if (get_document_option(job.DocumentHandle, QUERY_IMAGE_SIZE, reinterpret_cast<intptr_t>(&width),
                            reinterpret_cast<intptr_t>(&height), path.c_str(), "1") <= 0 &&
        measure_image_file(job.Document, path.c_str(), &width, &height) != 1) {
        const std::string engine_word = newest_report_since(job.Document, reports_before);
        cannot_draw(engine_word.empty() ? "it is not a picture the printer reads" : engine_word);
        return;
    }
    if (width <= 0 || height <= 0) {
        cannot_draw("the picture is empty");
        return;
    }

    // The box in whole points; one smaller than a point or beyond the command layer's numbers is
    // never placed (a box of 0 would mean the image's own size to the placement).
    const double scaled_w = std::trunc(s.ImageSize * static_cast<double>(width) * 0.01);
    const double scaled_h = std::trunc(s.ImageSize * static_cast<double>(height) * 0.01);
    if (scaled_w < 1 || scaled_h < 1) {
        cannot_draw("at " + std::to_string(s.ImageSize) + " % of its size it is smaller than a point");
        return;
    }
    const auto beyond = [&] { cannot_draw("its size and offsets place it beyond the numbers a page takes"); };
    if (scaled_w > INT_MAX || scaled_h > INT_MAX) return beyond();
    const long long w = static_cast<long long>(scaled_w), h = static_cast<long long>(scaled_h);
    const long long x = image_start(s.ImageHorizontal, job.PageWidth, w, s.ImageHOffset);
    const long long y = image_start(s.ImageVertical, job.PageHeight, h, s.ImageVOffset);
    if (!fits_int(x) || !fits_int(y)) return beyond();

    char w_text[16], h_text[16];
    std::snprintf(w_text, sizeof w_text, "%lld", w);
    std::snprintf(h_text, sizeof h_text, "%lld", h);
    if (!set_document_option(job.DocumentHandle, OPTION_IMAGE_BOX, static_cast<intptr_t>(x), static_cast<intptr_t>(y),
                             w_text, h_text))
        return;
    // Only the frame that was measured: a TIFF file's later pages are not stacked into the box.
    set_document_option(job.DocumentHandle, OPTION_TIFF_PAGES, 1, 1, nullptr, nullptr);
    const uint64_t placing_reports = job.Document->reports_made;
    if (place_image_file(job.DocumentHandle, path.c_str()) != 1) {
        const std::string engine_word = newest_report_since(job.Document, placing_reports);
        cannot_draw(engine_word.empty() ? "the picture cannot be read" : engine_word);
    }
    set_document_option(job.DocumentHandle, OPTION_TIFF_PAGES, 0, 0, nullptr, nullptr);
}
