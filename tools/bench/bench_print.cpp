// bench-print: 200 pages of text and vector drawing printed through the print host and the
// rendering plug-in Quillonuni, against the same pages written straight into the engine. Each
// page holds 60 lines of text (one DrvTextOut a line, some with a web address; links are on) and
// 40 stroked curves and 40 filled squares. Prints the median wall time of each, the time a page
// and their ratio: what the driver's road (the host's objects, the plug-in's conversions and link
// detection) costs over the engine's own work.
// Then text files of prose, 100, 1,000 and 10,000 pages, printed by quillon-print as a user prints
// them: the peak memory of each (which stays flat: a text file is printed a page at a time) and
// the processor time a page (user and system time of the whole process; the median of the runs,
// one run of 10,000 pages).
// Last, a one-line text file printed by quillon-print as a user prints it (the system's fonts
// configuration) against texttopdf of cups-filters, run in turn: the median wall time of each and
// the median of the pairs' ratios (start-up is most of such a job).
//   bench-print [RUNS]   (default 5 runs of each; 4 * RUNS + 1 pairs of the one-line job)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "colors.h"
#include "objects.h"
#include "fonts/font_table.h"
#include "gdi_fonts.h"
#include "graphics_state.h"
#include "pages.h"
#include "pdf_document.h"
#include "print_host.h"
#include "settings_store.h"
#include "text_state.h"

namespace {

namespace host = quillon::print_host;

constexpr int PAGES = 200, LINES = 60, SHAPES = 40;
constexpr int DPI = 300;                       // the printer's resolution: device units an inch
constexpr double POINT = 72.0 / DPI;           // points a device unit
constexpr LONG EM = 42, ADVANCE = 25;          // Courier New at 10 points
constexpr LONG PAGE_WIDTH = 2480, PAGE_HEIGHT = 3508;

// Repeatable numbers.
struct sequence {
    unsigned state = 12345;
    unsigned next()
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFF;
    }
    LONG below(LONG n) { return LONG(next() % unsigned(n)); }
};

std::u16string line_text(int page, int line)
{
    char text[120];
    if (line % 10 == 3)
        std::snprintf(text, sizeof text, "See www.example%d.com/page%d for the figures of line %d.", page, line, line);
    else
        std::snprintf(text, sizeof text, "Line %d of page %d: the quick brown fox (%d) jumps over the lazy dog.", line,
                      page, page * 7919 % 10007);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

struct curve {
    ULONG color;
    POINTFIX p[4];
};
struct square {
    ULONG color;
    LONG x, y, side;
};

// The pages' shapes in device units, made once.
struct drawing {
    std::vector<std::vector<curve>> curves;
    std::vector<std::vector<square>> squares;
};

drawing make_drawing()
{
    drawing d;
    sequence s;
    for (int page = 0; page < PAGES; ++page) {
        std::vector<curve> curves;
        std::vector<square> squares;
        for (int i = 0; i < SHAPES; ++i) {
            curve c{s.next() | ULONG(s.next()) << 16, {}};
            c.color &= 0xFFFFFF;
            for (POINTFIX& p : c.p) p = POINTFIX{FIX(s.below(PAGE_WIDTH) * 16), FIX(s.below(PAGE_HEIGHT) * 16)};
            curves.push_back(c);
            LONG side = 16 + s.below(150);
            squares.push_back(square{(s.next() | ULONG(s.next()) << 16) & 0xFFFFFF, s.below(PAGE_WIDTH - side),
                                     s.below(PAGE_HEIGHT - side), side});
        }
        d.curves.push_back(curves);
        d.squares.push_back(squares);
    }
    return d;
}

// ---------------------------------------------------------------- through the host

host::job make_print_job(const drawing& d)
{
    host::job j;
    j.document_name = "bench";
    j.name_given = true;
    quillon::font_description font;
    font.family = u"Courier New";
    font.resolution = SIZEL{DPI, DPI};
    font.xform = XFORML{float(EM) / 2048, 0, 0, float(EM) / 2048, 0, 0};
    j.fonts.push_back(font);
    j.clips.push_back(host::clip_desc{});
    j.brushes.push_back(quillon::solid_brush(0));
    auto step = [](host::step_kind kind) {
        host::job_step s;
        s.kind = kind;
        return s;
    };
    // A path drawn with a solid brush of `color`.
    auto draw = [&](host::step_kind kind, const quillon::path_builder& b, ULONG color) {
        j.paths.push_back(b.records());
        j.brushes.push_back(quillon::solid_brush(color));
        host::job_step s = step(kind);
        s.path = int(j.paths.size() - 1);
        s.brush = int(j.brushes.size() - 1);
        s.clip = 0;
        j.steps.push_back(s);
    };
    for (int page = 0; page < PAGES; ++page) {
        j.steps.push_back(step(host::step_kind::page));
        for (const curve& c : d.curves[size_t(page)]) {
            quillon::path_builder b;
            b.move_to(c.p[0]);
            b.bezier_to(c.p[1], c.p[2], c.p[3]);
            draw(host::step_kind::stroke_path, b, c.color);
        }
        for (const square& q : d.squares[size_t(page)]) {
            quillon::path_builder b;
            b.move_to(POINTFIX{FIX(q.x * 16), FIX(q.y * 16)});
            b.line_to(POINTFIX{FIX((q.x + q.side) * 16), FIX(q.y * 16)});
            b.line_to(POINTFIX{FIX((q.x + q.side) * 16), FIX((q.y + q.side) * 16)});
            b.line_to(POINTFIX{FIX(q.x * 16), FIX((q.y + q.side) * 16)});
            b.close_figure();
            draw(host::step_kind::fill_path, b, q.color);
        }
        for (int line = 0; line < LINES; ++line) {
            host::text_desc t;
            t.text = line_text(page, line);
            const LONG baseline = 150 + 55 * line;
            for (size_t i = 0; i < t.text.size(); ++i)
                t.glyphs.push_back(GLYPHPOS{t.text[i], nullptr, POINTL{150 + LONG(i) * ADVANCE, baseline}});
            t.accel = SO_HORIZONTAL | SO_FLAG_DEFAULT_PLACEMENT;
            t.char_inc = ADVANCE;
            t.background = RECTL{150, baseline - 35, 150 + LONG(t.text.size()) * ADVANCE, baseline + 13};
            j.texts.push_back(std::move(t));
            host::job_step s = step(host::step_kind::text_out);
            s.text = int(j.texts.size() - 1);
            s.font = 0;
            s.brush = 0;
            s.clip = 0;
            j.steps.push_back(s);
        }
        j.steps.push_back(step(host::step_kind::end_page));
    }
    return j;
}

// Seconds for one print of the job, or a negative number (reported) on failure.
double timed_print(const host::job& j, const std::string& output)
{
    std::filesystem::remove(output);
    host::host_options options;
    const auto start = std::chrono::steady_clock::now();
    host::host_result r = host::print_job(j, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok || r.pages != PAGES || !std::filesystem::exists(output)) {
        std::fprintf(stderr, "bench-print: printing through the plug-in failed: %s\n",
                     r.error.empty() ? "no file written" : r.error.c_str());
        return -1;
    }
    return seconds;
}

// ---------------------------------------------------------------- straight into the engine

// The page point of a device point, as the plug-in places it on an A4 page without margins.
double px(double x) { return x * POINT; }
double py(double y) { return 842 - y * POINT; }

double rgb(ULONG color, int shift) { return ((color >> shift) & 0xFF) / 255.0; }

double timed_engine(const drawing& d, const std::string& output)
{
    quillon::reset_gdi_fonts();
    const auto start = std::chrono::steady_clock::now();
    pdf_document* doc = open_document_file(output.c_str());
    if (!doc) {
        std::fprintf(stderr, "bench-print: cannot write %s\n", output.c_str());
        return -1;
    }
    const int font = find_host_font(doc, "Courier New", 0);
    for (int page = 0; page < PAGES && font >= 0; ++page) {
        begin_page(doc, 595, 842);
        for (const curve& c : d.curves[size_t(page)]) {
            set_stroke_rgb(doc, rgb(c.color, 0), rgb(c.color, 8), rgb(c.color, 16));
            move_to(doc, px(c.p[0].x >> 4), py(c.p[0].y >> 4));
            curve_to(doc, px(c.p[1].x >> 4), py(c.p[1].y >> 4), px(c.p[2].x >> 4), py(c.p[2].y >> 4), px(c.p[3].x >> 4),
                     py(c.p[3].y >> 4));
            stroke_path(doc);
        }
        for (const square& q : d.squares[size_t(page)]) {
            set_fill_rgb(doc, rgb(q.color, 0), rgb(q.color, 8), rgb(q.color, 16));
            save_graphics_state(doc);
            move_to(doc, px(q.x), py(q.y));
            line_to(doc, px(q.x + q.side), py(q.y));
            line_to(doc, px(q.x + q.side), py(q.y + q.side));
            line_to(doc, px(q.x), py(q.y + q.side));
            close_path(doc);
            fill_path(doc);
            restore_graphics_state(doc);
        }
        for (int line = 0; line < LINES; ++line) {
            set_fill_stroke_rgb(doc, 0, 0, 0);
            set_font(doc, font, EM * POINT);
            const std::u16string text = line_text(page, line);
            for (size_t i = 0; i < text.size(); ++i)
                show_char_at(doc, text[i], px(150 + double(i) * ADVANCE), py(150 + 55 * line));
        }
        end_page(doc);
    }
    close_document(doc);
    const bool ok = font >= 0 && !doc->output.broken;
    delete_document(doc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "bench-print: writing straight into the engine failed (is Courier New installed?)\n");
        return -1;
    }
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------- text files

// A text file of `pages` A4 pages of prose: 64 lines of about 70 characters a page.
void write_prose(const std::string& path, int pages)
{
    static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "while",
                                        "printers", "hum", "and", "paper", "rustles", "in", "a", "quiet",
                                        "office", "of", "small", "firm"};
    std::ofstream out(path, std::ios::binary);
    sequence s;
    std::string line;
    for (int i = 0; i < pages * 64; ++i) {
        line.clear();
        while (line.size() < 70) {
            if (!line.empty()) line += ' ';
            line += words[s.below(LONG(std::size(words)))];
        }
        line += '\n';
        out << line;
    }
}

// One print of a text file by quillon-print in a process of its own: its processor time (user and
// system) and peak memory, or a negative time (reported) on failure.
struct process_cost {
    double seconds = -1;
    long peak_kilobytes = 0;
};

process_cost print_text_file(const std::string& path)
{
    process_cost cost;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execl(QUILLON_PRINT_PROGRAM, QUILLON_PRINT_PROGRAM, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench-print: quillon-print failed on %s\n", path.c_str());
        return cost;
    }
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cost.seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.peak_kilobytes = usage.ru_maxrss;
    return cost;
}

// The rows of the text files (pages, peak memory, processor time a page), added to `rows`.
bool bench_text_files(const std::string& folder, int runs, std::string& rows)
{
    for (int pages : {100, 1000, 10000}) {
        const std::string path = folder + "/prose" + std::to_string(pages) + ".txt";
        write_prose(path, pages);
        std::vector<double> seconds;
        long peak = 0;
        for (int r = 0; r < (pages > 1000 ? 1 : runs); ++r) {
            const process_cost c = print_text_file(path);
            if (c.seconds < 0) return false;
            seconds.push_back(c.seconds);
            peak = std::max(peak, c.peak_kilobytes);
        }
        std::filesystem::remove(path);
        const double s = median(seconds);
        char row[160];
        std::snprintf(row, sizeof row, "text file, %5d pages: peak memory %6.1f MB, processor time %7.2f s, %.2f ms a page\n",
                      pages, double(peak) / 1024, s, s * 1000 / pages);
        rows += row;
    }
    return true;
}

// texttopdf of cups-filters, the yardstick of the one-line job.
constexpr const char* TEXTTOPDF = "/usr/lib/cups/filter/texttopdf";

// The wall time of one run of `argv` in a process of its own, its standard output into `out`,
// without the variable `unset`; a negative time (reported) when it fails.
double timed_run(const std::vector<std::string>& argv, const std::string& out, const char* unset)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        unsetenv(unset);
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench-print: %s failed\n", argv[0].c_str());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The row of the one-line job, added to `rows`: quillon-print (its PDF removed before each run,
// so that none is replaced) and texttopdf in turn.
bool bench_one_line(const std::string& folder, int pairs, std::string& rows)
{
    if (access(TEXTTOPDF, X_OK) != 0) {
        rows += std::string("one-line text file: ") + TEXTTOPDF + " is missing (scripts/setup installs cups-filters)\n";
        return true;
    }
    const std::string text = folder + "/line.txt", pdf = folder + "/line.pdf";
    std::ofstream(text) << "Dear reader, this is one line of text.\n";
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < pairs; ++r) {
        std::filesystem::remove(folder + "/text.pdf");
        const double a = timed_run({QUILLON_PRINT_PROGRAM, text}, "/dev/null", "QUILLON_FONTS_CONF");
        const double b = timed_run({TEXTTOPDF, "1", "user", "line", "1", "", text}, pdf, "QUILLON_FONTS_CONF");
        if (a < 0 || b <= 0) return false;
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    char row[200];
    std::snprintf(row, sizeof row,
                  "one-line text file: quillon-print %.1f ms, texttopdf %.1f ms (median wall), ratio %.2f "
                  "(median of %d pairs)\n",
                  median(ours) * 1000, median(theirs) * 1000, median(ratios), pairs);
    rows += row;
    return true;
}

// The printer's settings in a registry of its own: automatic saving to `output` (drive Q:), no
// viewer, links on.
bool set_up_printer(const std::string& folder)
{
    setenv("QUILLON_HOME", (folder + "/home").c_str(), 1);
    setenv("QUILLON_DRIVE_Q", folder.c_str(), 1);
#ifdef QUILLON_BENCH_FONTS_CONF
    setenv("QUILLON_FONTS_CONF", QUILLON_BENCH_FONTS_CONF, 0);
#endif
    PrinterSettings s;
    s.OutputAutoSave = 2;
    std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "Q:\\print.pdf");
    s.OutPutView = 0;
    s.LinksAuto = 1;
    return SaveSettings(s);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1 || runs > 1000) {
        std::fprintf(stderr, "usage: bench-print [RUNS]  (RUNS from 1 to 1000, default 5)\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-print.XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::perror("bench-print: cannot make a work folder");
        return 1;
    }
    // The text files first, while this process is small: a child's peak memory counts what it
    // started with before it ran quillon-print. Links off, as the settings have them.
    PrinterSettings text_settings;
    text_settings.OutputAutoSave = 2;
    std::snprintf(text_settings.OutputSavePath, sizeof text_settings.OutputSavePath, "Q:\\text.pdf");
    text_settings.OutPutView = 0;
    std::string text_rows;
    bool ok = set_up_printer(folder) && SaveSettings(text_settings) && bench_text_files(folder, runs, text_rows) &&
              bench_one_line(folder, 4 * runs + 1, text_rows);
    ok = ok && set_up_printer(folder);
    if (!ok) std::fprintf(stderr, "bench-print: cannot write the printer's settings or print the text files\n");
    const drawing d = make_drawing();
    const host::job j = make_print_job(d);
    std::vector<double> printed, straight;
    // Interleaved, so that both see the same machine.
    for (int r = 0; r < runs && ok; ++r) {
        const double a = timed_print(j, folder + "/print.pdf");
        const double b = timed_engine(d, folder + "/engine.pdf");
        ok = a >= 0 && b >= 0;
        printed.push_back(a);
        straight.push_back(b);
    }
    std::filesystem::remove_all(folder);
    if (!ok) return 1;
    const double p = median(printed) * 1000, s = median(straight) * 1000;
    std::printf("%d pages through the host and Quillonuni:  median %.1f ms, %.2f ms a page (%d runs)\n", PAGES, p,
                p / PAGES, runs);
    std::printf("the same pages straight into the engine:   median %.1f ms, %.2f ms a page\n", s, s / PAGES);
    std::printf("ratio (through the plug-in / straight): %.2f\n", p / s);
    std::fputs(text_rows.c_str(), stdout);
    return 0;
}
