// bench-print: 200 pages of text and vector drawing printed through the print host and the
// rendering plug-in Quillonuni, against the same pages written straight into the engine. Each
// page holds 60 lines of text (one DrvTextOut a line, some with a web address; links are on) and
// 40 stroked curves and 40 filled squares. Prints the median wall time of each, the time a page
// and their ratio: what the driver's road (the host's objects, the plug-in's conversions and link
// detection) costs over the engine's own work.
// Then text files of prose, 200, 2,000 and 10,000 pages, printed by quillon-print as a user prints
// them and, side by side, by the printing system's texttopdf where it is installed: the processor
// time (user and system time of the whole process), wall time, peak memory (which stays flat: a
// text file is printed a page at a time) and file size of each (the median of the runs, one run of
// 10,000 pages).
// Last, a one-line text file printed by quillon-print as a user prints it (the system's fonts
// configuration) against texttopdf, run in turn: the median wall time of each and the median of
// the pairs' ratios (start-up is most of such a job).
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
            const std::vector<uint16_t> characters(text.begin(), text.end());
            std::vector<double> x;
            for (size_t i = 0; i < text.size(); ++i) x.push_back(px(150 + double(i) * ADVANCE));
            show_chars_at(doc, characters.data(), x.data(), characters.size(), py(150 + 55 * line));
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

// One run of a program in a process of its own: its processor time (user and system), wall time
// and peak memory, or a negative time (reported) on failure.
struct process_cost {
    double seconds = -1;
    double wall = 0;
    long peak_kilobytes = 0;
};

// Runs `argv` with its standard output into `output` (/dev/null when empty), without the
// environment variable `unset` when one is named.
process_cost run_program(const std::vector<std::string>& argv, const std::string& output, const char* unset = nullptr)
{
    process_cost cost;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (unset) unsetenv(unset);
        if (!std::freopen(output.empty() ? "/dev/null" : output.c_str(), "w", stdout)) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench-print: %s failed\n", argv[0].c_str());
        return cost;
    }
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cost.seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.peak_kilobytes = usage.ru_maxrss;
    return cost;
}

// The peer the text files are compared with: the printing system's filter from text to PDF
// (QUILLON_TEXTTOPDF names another place); empty when it is not installed.
std::string texttopdf_program()
{
    const char* named = std::getenv("QUILLON_TEXTTOPDF");
    const std::string path = named && *named ? named : "/usr/lib/cups/filter/texttopdf";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// The medians of `runs` runs of one program on a text file, and the size of what it wrote.
struct text_file_row {
    double cpu = 0, wall = 0;
    long peak = 0;
    long long bytes = 0;
};

bool time_text_file(const std::vector<std::string>& argv, const std::string& output, int runs, text_file_row& row)
{
    std::vector<double> cpu, wall;
    for (int r = 0; r < runs; ++r) {
        std::filesystem::remove(output);
        const process_cost c = run_program(argv, argv[0] == QUILLON_PRINT_PROGRAM ? "" : output);
        if (c.seconds < 0) return false;
        cpu.push_back(c.seconds);
        wall.push_back(c.wall);
        row.peak = std::max(row.peak, c.peak_kilobytes);
    }
    row.cpu = median(cpu);
    row.wall = median(wall);
    std::error_code error;
    row.bytes = static_cast<long long>(std::filesystem::file_size(output, error));
    return !error;
}

// The rows of the text files (pages, processor and wall time, peak memory, file size) printed by
// quillon-print and, where it is installed, by texttopdf, added to `rows`. The printer writes
// Q:\text.pdf (drive Q: is the work folder).
bool bench_text_files(const std::string& folder, int runs, std::string& rows)
{
    const std::string peer = texttopdf_program();
    char row[240];
    std::snprintf(row, sizeof row, "%-22s %6s %9s %9s %9s %11s\n", "text file", "pages", "cpu s", "wall s", "peak MB",
                  "file MB");
    rows += row;
    for (int pages : {200, 2000, 10000}) {
        const std::string path = folder + "/prose" + std::to_string(pages) + ".txt";
        write_prose(path, pages);
        const int times = pages > 2000 ? 1 : runs;
        text_file_row printed, filtered;
        if (!time_text_file({QUILLON_PRINT_PROGRAM, path}, folder + "/text.pdf", times, printed)) return false;
        auto add = [&](const char* who, const text_file_row& r) {
            std::snprintf(row, sizeof row, "%-22s %6d %9.3f %9.3f %9.1f %11.2f\n", who, pages, r.cpu, r.wall,
                          double(r.peak) / 1024, double(r.bytes) / 1e6);
            rows += row;
        };
        add("  quillon-print", printed);
        if (!peer.empty()) {
            if (!time_text_file({peer, "1", "bench", "prose", "1", "", path}, folder + "/texttopdf.pdf", times, filtered))
                return false;
            add("  texttopdf", filtered);
            std::snprintf(row, sizeof row, "  ratio (quillon-print / texttopdf): cpu %.2f, wall %.2f, file %.2f\n",
                          printed.cpu / filtered.cpu, printed.wall / filtered.wall,
                          double(printed.bytes) / double(filtered.bytes));
            rows += row;
        }
        std::filesystem::remove(path);
    }
    if (peer.empty()) rows += "  (texttopdf is not installed: no comparison)\n";
    return true;
}

// The row of the one-line job, added to `rows`: quillon-print (its PDF removed before each run,
// so that none is replaced) and texttopdf in turn.
bool bench_one_line(const std::string& folder, int pairs, std::string& rows)
{
    const std::string peer = texttopdf_program();
    if (peer.empty()) {
        rows += "one-line text file: texttopdf is missing (scripts/setup installs cups-filters)\n";
        return true;
    }
    const std::string text = folder + "/line.txt", pdf = folder + "/line.pdf";
    std::ofstream(text) << "Dear reader, this is one line of text.\n";
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < pairs; ++r) {
        std::filesystem::remove(folder + "/text.pdf");
        const process_cost ours_run = run_program({QUILLON_PRINT_PROGRAM, text}, "", "QUILLON_FONTS_CONF");
        const process_cost theirs_run = run_program({peer, "1", "user", "line", "1", "", text}, pdf, "QUILLON_FONTS_CONF");
        if (ours_run.seconds < 0 || theirs_run.seconds < 0 || theirs_run.wall <= 0) return false;
        const double a = ours_run.wall, b = theirs_run.wall;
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
