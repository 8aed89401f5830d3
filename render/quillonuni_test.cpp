// Quillonuni as the printing system uses it: the plug-in's shared library loaded by the print host,
// which plays the core driver and records every call, printing pictures and recorded jobs into
// PDF files that the real readers check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content_testing.h"
#include "image_job.h"
#include "pdf_check.h"
#include "platform/registry.h"
#include "platform/test_home.h"
#include "print_host.h"
#include "settings_store.h"
#include "watermark_testing.h"

namespace {

using content_testing::near;
using content_testing::rgb;
using namespace quillon::print_host;
namespace fs = std::filesystem;

// A fresh home whose drive T: is a test-output folder; the settings are written to the registry
// (with automatic saving to "T:\<file>") for the plug-in to load at its DEVMODE conversion.
class plugin_home {
public:
    explicit plugin_home(const std::string& folder)
    {
        drive_ = fs::path(quillon::test_output_path("quillonuni/" + folder + "/.")).parent_path().string();
        std::error_code ignored;
        fs::remove_all(drive_, ignored);
        fs::create_directories(drive_);
        home_.environment().set("QUILLON_DRIVE_T", drive_.c_str());
        settings.OutPutView = 0;
        settings.OutputAutoSave = 2;
    }
    std::string host(const std::string& name) const { return drive_ + "/" + name; }
    const std::string& drive() const { return drive_; }

    // Prints a file or a recorded job text through the plug-in into "T:\<file>".
    host_result print(const std::string& file, const std::string& path_or_job, bool is_job)
    {
        std::snprintf(settings.OutputSavePath, sizeof settings.OutputSavePath, "T:\\%s", file.c_str());
        EXPECT_TRUE(SaveSettings(settings));
        host_options options;
        options.plugin_path = QUILLON_PLUGIN;
        if (!is_job) return print_file(path_or_job, options);
        job j;
        std::string error;
        EXPECT_TRUE(parse_job(path_or_job, j, error)) << error;
        return print_job(j, options);
    }

    PrinterSettings settings;

private:
    quillon::scoped_test_home home_;
    std::string drive_;
};

std::string testdata(const std::string& name) { return quillon::read_file(std::string(QUILLON_RENDER_TESTDATA) + "/" + name); }

void expect_printed(const host_result& r, const std::string& path, int pages)
{
    EXPECT_TRUE(r.ok) << r.error;
    for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
    EXPECT_EQ(r.output_path, path);
    quillon::expect_valid_pdf(path, pages);
}

// True when some pixel of the box (x0, y0)-(x1, y1) is near the colour.
bool any_near(const content_testing::image& image, int x0, int y0, int x1, int y1, rgb c, int tolerance = 40)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (near(image.at(x, y), c.r, c.g, c.b, tolerance)) return true;
    return false;
}

// Renders page `page` of the file at 75 dots per inch: a pixel is 4 device units at 300.
content_testing::image render_page(const std::string& pdf, int page)
{
    std::string single = pdf.substr(0, pdf.size() - 4) + "-page" + std::to_string(page) + ".pdf";
    auto r = quillon::run_command({"qpdf", pdf, "--pages", pdf, std::to_string(page), "--", single});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return content_testing::render(single, 75);
}

TEST(Quillonuni, PicturesPrintToTheirPixels)
{
    for (const char* picture : {"badge.png", "photo.jpg"}) {
        SCOPED_TRACE(picture);
        plugin_home home(std::string("picture_") + picture);
        const std::string source = std::string(QUILLON_DEMO_IMAGES) + "/" + picture;
        host_result r = home.print("picture.pdf", source, false);
        const std::string pdf = home.host("picture.pdf");
        expect_printed(r, pdf, 1);

        // Where the host placed the picture, and its pixels.
        rgb_image image;
        std::string error;
        ASSERT_TRUE(read_image_file(source, image, error)) << error;
        job j;
        ASSERT_TRUE(make_image_job(image, r.page, j, error)) << error;
        RECTL place{0, 0, 0, 0};
        LONG band_top = 0;
        for (const job_step& s : j.steps) {
            if (s.kind == step_kind::band) band_top = s.band.y;
            if (s.kind != step_kind::copy_bits && s.kind != step_kind::bit_blt) continue;
            place = RECTL{s.target.left, s.target.top + band_top, s.target.right, s.target.bottom + band_top};
            break;
        }
        ASSERT_GT(place.right, place.left);
        const double sx = double(image.width) / (place.right - place.left);
        const double sy = double(image.height) / (place.bottom - place.top);

        content_testing::image page = content_testing::render(pdf, 75);
        ASSERT_GT(page.width, 0);
        EXPECT_TRUE(near(page.at(5, 5), 255, 255, 255)) << "outside the picture the page is white";
        int checked = 0;
        for (int gy = 1; gy < 12; ++gy) {
            for (int gx = 1; gx < 16; ++gx) {
                int px = (place.left + (place.right - place.left) * gx / 16) / 4;
                int py = (place.top + (place.bottom - place.top) * gy / 12) / 4;
                // The source pixels under the rendered one, with a pixel of slack each way.
                int x0 = std::max(0, int((px * 4 - place.left) * sx) - 2);
                int x1 = std::min(image.width - 1, int((px * 4 + 4 - place.left) * sx) + 2);
                int y0 = std::max(0, int((py * 4 - place.top) * sy) - 2);
                int y1 = std::min(image.height - 1, int((py * 4 + 4 - place.top) * sy) + 2);
                int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        for (int c = 0; c < 3; ++c) {
                            int v = image.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3 + size_t(c)];
                            low[c] = std::min(low[c], v);
                            high[c] = std::max(high[c], v);
                        }
                rgb got = page.at(px, py);
                int values[3] = {got.r, got.g, got.b};
                for (int c = 0; c < 3; ++c)
                    EXPECT_TRUE(values[c] >= low[c] - 16 && values[c] <= high[c] + 16)
                        << "pixel " << px << "," << py << " " << got << " channel " << c << " outside " << low[c]
                        << ".." << high[c];
                ++checked;
            }
        }
        EXPECT_EQ(checked, 165);
    }
}

TEST(Quillonuni, RecordedPathsRenderToTheirPixels)
{
    plugin_home home("paths");
    host_result r = home.print("paths.pdf", testdata("paths.qjob"), true);
    const std::string pdf = home.host("paths.pdf");
    expect_printed(r, pdf, 2);

    content_testing::image one = render_page(pdf, 1);
    ASSERT_GT(one.width, 0);
    EXPECT_TRUE(near(one.at(75, 75), 255, 0, 0)) << one.at(75, 75);        // square
    EXPECT_TRUE(near(one.at(200, 100), 0, 255, 0)) << one.at(200, 100);    // triangle
    EXPECT_TRUE(near(one.at(152, 40), 255, 255, 255)) << one.at(152, 40);  // beside its apex
    EXPECT_TRUE(near(one.at(300, 75), 0, 0, 255)) << one.at(300, 75);      // inside the curve
    EXPECT_TRUE(near(one.at(365, 75), 255, 255, 255)) << one.at(365, 75);  // past the curve's bulge
    EXPECT_TRUE(any_near(one, 100, 199, 400, 201, {255, 0, 0}));           // the red rule
    EXPECT_TRUE(any_near(one, 173, 248, 177, 252, {0, 0, 255}));           // the blue wave, halfway
    EXPECT_TRUE(near(one.at(350, 187), 128, 128, 128)) << one.at(350, 187);  // the frame's fill
    EXPECT_TRUE(any_near(one, 298, 148, 302, 152, {255, 0, 0}));           // and its red border

    // The banded page: the second band's square lies 1024 device units lower.
    content_testing::image two = render_page(pdf, 2);
    EXPECT_TRUE(near(two.at(75, 75), 255, 255, 0)) << two.at(75, 75);
    EXPECT_TRUE(near(two.at(75, 331), 0, 255, 0)) << two.at(75, 331);
    EXPECT_TRUE(near(two.at(75, 200), 255, 255, 255)) << two.at(75, 200);
}

TEST(Quillonuni, RecordedBitmapsInEveryFormat)
{
    plugin_home home("bitmaps");
    host_result r = home.print("bitmaps.pdf", testdata("bitmaps.qjob"), true);
    const std::string pdf = home.host("bitmaps.pdf");
    expect_printed(r, pdf, 1);
    const rgb cells[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                          {0, 0, 0},   {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    content_testing::image page = content_testing::render(pdf, 75);
    ASSERT_GT(page.width, 0);
    for (int row : {100, 300}) {
        for (int picture = 0; picture < 7; ++picture) {
            for (int cell = 0; cell < 8; ++cell) {
                rgb want = cells[cell];
                if (picture == 0) want = cell % 2 ? rgb{255, 255, 255} : rgb{0, 0, 0};
                if (picture == 1) want = cells[cell % 2];
                // Cells are 40 x 40 device units: 10 x 10 pixels.
                int x = (100 + picture * 200) / 4 + (cell % 4) * 10 + 5;
                int y = row / 4 + (cell / 4) * 10 + 5;
                rgb got = page.at(x, y);
                EXPECT_TRUE(near(got, want.r, want.g, want.b))
                    << "row " << row << " picture " << picture << " cell " << cell << ": " << got;
            }
        }
    }
}

}  // namespace

namespace {

// Two pages: a red square on the first, nothing on the second.
const char TWO_PAGES[] =
    "qjob 1\ndocument \"Two pages\"\nbrush red solid 0x0000FF\n"
    "path square M 100 100 L 500 100 500 500 Z\n"
    "page\nfillpath square brush=red\nendpage\npage\nendpage\n";

std::string call_line(const call_record& c) { return c.caller + " | " + c.name + " | " + c.detail + " | " + c.result; }

TEST(Quillonuni, EveryCallOfTheFrameInTheDriversOrder)
{
    plugin_home home("golden");
    host_result r = home.print("golden.pdf", std::string(TWO_PAGES) + "page\nband 0 0\nband 0 1024\nendpage\n", true);
    expect_printed(r, home.host("golden.pdf"), 3);
    std::vector<std::string> lines;
    for (const call_record& c : r.calls) lines.push_back(call_line(c));
    std::vector<std::string> golden;
    std::istringstream in(testdata("golden_calls.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') golden.push_back(line);
    EXPECT_EQ(lines, golden);
    if (lines != golden) {
        // What the frame did, beside the other outputs, to compare or to take as the new golden list.
        std::ofstream actual(home.host("golden_calls.actual.txt"));
        for (const std::string& l : lines) actual << l << "\n";
    }
}

}  // namespace

namespace {

TEST(Quillonuni, SettingsShowInThePdf)
{
    struct settings_case {
        const char* name;
        int compatible, key_length, printing, content, changing, view, zoom, toolbar, menubar, window_ui;
        bool encrypt;
        int bookmark_sel;
        std::vector<std::string> json;     // in qpdf --json (with the owner password)
        std::vector<std::string> pdfinfo;  // in pdfinfo (with the user password)
    };
    const settings_case cases[] = {
        {"strong", 2, 2, 1, 0, 0, 2, 2, 1, 1, 0, true, 2,
         {"\"bits\": 128", "\"R\": 3", "\"printhigh\": true", "\"extract\": false", "\"modifyother\": false",
          "\"title\": \"strong.pdf (page 1)\"", "\"title\": \"strong.pdf (page 2)\"", "\"/PageMode\": \"/UseOutlines\"",
          "\"/Fit\"", "\"/HideToolbar\": true", "\"/HideMenubar\": true"},
         {"PDF version:     1.5", "Encrypted:       yes (print:yes copy:no change:no addNotes:no algorithm:RC4)"}},
        {"weak", 0, 1, 0, 1, 1, 4, 1, 0, 0, 1, true, 3,
         {"\"bits\": 40", "\"R\": 2", "\"printlow\": false", "\"extract\": true", "\"modifyother\": true",
          "\"title\": \"T:\\\\weak.pdf (page 2)\"", "\"/PageMode\": \"/FullScreen\"", "\"/FitH\"",
          "\"/HideWindowUI\": true"},
         {"PDF version:     1.3", "Encrypted:       yes (print:no copy:yes change:yes addNotes:yes algorithm:RC4)"}},
        {"open", 1, 2, 1, 1, 1, 3, 0, 0, 0, 0, false, 1,
         {"\"encrypted\": false", "\"title\": \"page 1\"", "\"title\": \"page 2\"", "\"/PageMode\": \"/UseThumbs\""},
         {"PDF version:     1.4", "Encrypted:       no"}},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_home home(std::string("settings_") + c.name);
        PrinterSettings& s = home.settings;
        std::snprintf(s.InfoTitle, sizeof s.InfoTitle, "Quarterly Report");
        std::snprintf(s.InfoSubject, sizeof s.InfoSubject, "Sales");
        std::snprintf(s.InfoAuthor, sizeof s.InfoAuthor, "Ana Lund");
        std::snprintf(s.InfoKeywords, sizeof s.InfoKeywords, "north, south");
        std::snprintf(s.InfoCreator, sizeof s.InfoCreator, "Ledger 7");
        s.InfoCompatible = c.compatible;
        s.SecurityUsePDF = c.encrypt;
        s.SecurityKeyLength = c.key_length;
        s.SecurityPerPrinting = c.printing;
        s.SecurityPerContent = c.content;
        s.SecurityPerChanging = c.changing;
        std::snprintf(s.SecurityOwnerPassword, sizeof s.SecurityOwnerPassword, "boss");
        std::snprintf(s.SecurityUserPassword, sizeof s.SecurityUserPassword, "reader");
        s.ViewerView = c.view;
        s.ViewerZoomTo = c.zoom;
        s.ViewerHToolBar = c.toolbar;
        s.ViewerHMenuBar = c.menubar;
        s.ViewerHWindowUI = c.window_ui;
        s.BookMark = 1;
        s.BookMarkSel = c.bookmark_sel;
        const std::string file = std::string(c.name) + ".pdf";
        host_result r = home.print(file, TWO_PAGES, true);
        const std::string pdf = home.host(file);
        EXPECT_TRUE(r.ok) << r.error;
        const std::string user = c.encrypt ? "reader" : "";
        quillon::expect_valid_pdf(pdf, 2, user);

        std::string json = quillon::run_command({"qpdf", "--json", "--json-key=pages", "--json-key=outlines",
                                                 "--json-key=encrypt", "--json-key=qpdf", "--password=boss", pdf})
                               .out;
        for (const std::string& part : c.json) EXPECT_NE(json.find(part), std::string::npos) << part;
        std::string info = quillon::run_command({"pdfinfo", "-upw", user, pdf}).out;
        for (const std::string& part : c.pdfinfo) EXPECT_NE(info.find(part), std::string::npos) << part;
        for (const char* line : {"Title:           Quarterly Report", "Subject:         Sales", "Keywords:        north, south",
                                 "Author:          Ana Lund", "Creator:         Ledger 7"})
            EXPECT_NE(info.find(line), std::string::npos) << line;
        if (c.encrypt) {
            std::string shown = quillon::run_command({"qpdf", "--show-encryption", "--password=boss", pdf}).out;
            EXPECT_NE(shown.find("User password = reader"), std::string::npos) << shown;
        }
    }
}

}  // namespace

namespace {

int batch_print_start()
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != 0) return -1;
    int value = ReadDwordSetting(key, "Batch_PrintStart", -1);
    RegCloseKey(key);
    return value;
}

bool called(const host_result& r, const std::string& name)
{
    return std::any_of(r.calls.begin(), r.calls.end(), [&](const call_record& c) { return c.name == name; });
}

TEST(Quillonuni, JobsWithoutAFileEndCleanly)
{
    struct no_file_case {
        const char* what;
        int batch;
        const char* job;
        bool driver_start_doc;  // the driver's StartDoc was called
    };
    const no_file_case cases[] = {
        {"missing_folder", 0, TWO_PAGES, true},
        {"batch_missing_folder", 1, TWO_PAGES, true},
        {"no_name", 0, "qjob 1\ndocument none\npage\nendpage\n", false},
    };
    for (const no_file_case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin_home home(c.what);
        home.settings.Batch_flag = c.batch;
        std::snprintf(home.settings.Batch_SaveFile, sizeof home.settings.Batch_SaveFile, "T:\\missing\\b.pdf");
        ASSERT_TRUE(SaveSettings(home.settings));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key), 0);
        WriteDwordSetting(key, "Batch_PrintStart", 1);
        RegCloseKey(key);

        host_result r = home.print("missing\\x.pdf", c.job, true);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("refused page 1"), std::string::npos) << r.error;
        EXPECT_EQ(r.output_path, "");
        EXPECT_EQ(called(r, "Unidrv::DrvStartDoc"), c.driver_start_doc);
        EXPECT_FALSE(called(r, "Unidrv::DrvStartPage"));
        EXPECT_TRUE(called(r, "Unidrv::DrvEndDoc"));
        EXPECT_EQ(batch_print_start(), 0) << "the control panel is released";
        EXPECT_TRUE(fs::is_empty(home.drive()));
    }
}

TEST(Quillonuni, TextFilesPrintTheirPages)
{
    // Text capture is not in place yet: the pages come out, without their text.
    plugin_home home("text");
    const std::string text = home.host("letter.txt");
    std::ofstream(text) << "Dear reader,\n\nthis letter has two short paragraphs.\n\fAnd a second page.\n";
    host_result r = home.print("letter.pdf", text, false);
    expect_printed(r, home.host("letter.pdf"), r.pages);
    EXPECT_GE(r.pages, 1);
}

}  // namespace

namespace {

TEST(Quillonuni, TheDemosDrawingPrints)
{
    plugin_home home("demo_drawing");
    host_result r = home.print("drawing.pdf", std::string(QUILLON_DEMO_IMAGES) + "/drawing.qjob", false);
    expect_printed(r, home.host("drawing.pdf"), 1);
    content_testing::image page = content_testing::render(home.host("drawing.pdf"), 75);
    ASSERT_GT(page.width, 0);
    EXPECT_TRUE(near(page.at(100, 100), 0x60, 0xB0, 0xE0)) << page.at(100, 100);  // the sky
    EXPECT_TRUE(near(page.at(425, 150), 0xFF, 0xD0, 0x30)) << page.at(425, 150);  // the sun
}

}  // namespace

namespace {

// Watermarks on printed pages. The recorded page covers the whole A4 page (2480 x 3508 device
// units at 300 dots per inch) with opaque gray, or only its left half, so that what lies over
// the content and what lies under it shows.
constexpr double PAGE_W = 595, PAGE_H = 842;

std::string covered_page_job(bool left_half_only)
{
    return std::string("qjob 1\ndocument \"Watermarked\"\nbrush gray solid 0x808080\n") + "path cover M 0 0 L " +
           (left_half_only ? "1240" : "2480") + " 0 " + (left_half_only ? "1240" : "2480") +
           " 3508 0 3508 Z\npage\nfillpath cover brush=gray\nendpage\n";
}

// A box in page points, y downwards from the page's top edge.
struct page_box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

std::ostream& operator<<(std::ostream& out, const page_box& b)
{
    return out << "[" << b.x0 << ", " << b.x1 << "] x [" << b.y0 << ", " << b.y1 << "]";
}

// The words pdftotext finds, with their boxes.
struct found_word {
    std::string text;
    page_box box;
};

std::vector<found_word> words_of(const std::string& pdf)
{
    quillon::command_result r = quillon::run_command({"pdftotext", "-bbox", pdf, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<found_word> words;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        found_word w;
        char text[256] = "";
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]", &w.box.x0,
                        &w.box.y0, &w.box.x1, &w.box.y1, text) == 5) {
            w.text = text;
            words.push_back(w);
        }
    }
    return words;
}

// The box (points) around the pixels of a render at `dpi` that are near `c`; empty (all 0) when none.
page_box ink_of(const content_testing::image& image, int dpi, rgb c, int tolerance = 60)
{
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (near(image.at(x, y), c.r, c.g, c.b, tolerance)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    const double s = 72.0 / dpi;
    return {x0 * s, y0 * s, (x1 + 1) * s, (y1 + 1) * s};
}

void expect_box_near(const page_box& got, const page_box& want, double tolerance)
{
    EXPECT_NEAR(got.x0, want.x0, tolerance) << got << " against " << want;
    EXPECT_NEAR(got.x1, want.x1, tolerance) << got << " against " << want;
    EXPECT_NEAR(got.y0, want.y0, tolerance) << got << " against " << want;
    EXPECT_NEAR(got.y1, want.y1, tolerance) << got << " against " << want;
}

// The centre of a text block of w x h points by the placement rules (points, y downwards): a
// positive offset moves the block right or down for every alignment.
struct point {
    double x, y;
};
point text_block_centre(int horizontal, int vertical, int h_offset, int v_offset, double w, double h)
{
    const double x[] = {h_offset + w / 2, PAGE_W / 2 + h_offset, PAGE_W - w / 2 + h_offset};
    const double y[] = {v_offset + h / 2, PAGE_H / 2 + v_offset, PAGE_H - h / 2 + v_offset};
    return {x[horizontal], y[vertical]};
}

void set_text_watermark(PrinterSettings& s, const char* text, int size, int rotation, int horizontal, int vertical,
                        int h_offset, int v_offset)
{
    s.TextWaterMark = 1;
    std::snprintf(s.Text, sizeof s.Text, "%s", text);
    std::snprintf(s.TextFont, sizeof s.TextFont, "Arial");
    s.TextSize = size;
    s.TextColor = 0x0000FF;  // red
    s.TextRotation = rotation;
    s.TextHorizontal = horizontal;
    s.TextVertical = vertical;
    s.TextHOffset = h_offset;
    s.TextVOffset = v_offset;
}

TEST(QuillonuniWatermarks, StraightTextSitsWhereTheAlignmentsAndOffsetsPutIt)
{
    struct straight_case {
        int horizontal, vertical, h_offset, v_offset;
        const char* text;
    };
    const straight_case cases[] = {
        {0, 0, 30, 40, "HHHH"},    {1, 0, 0, 0, "HHHH"},     {2, 0, -25, 10, "HHHH"},
        {0, 1, 0, 0, "HHHH"},      {1, 1, 15, -30, "HHHH"},  {2, 1, 0, 0, "HHHH"},
        {0, 2, 0, -20, "HHHH"},    {1, 2, 20, -50, "HHHH"},  {2, 2, -10, -30, "HHHH"},
        {1, 2, 0, -100, "HHHH\r\nHH"}, {2, 0, 0, 100, "HH\r\nHHHH\r\nH"},
    };
    const int size = 40;
    for (const straight_case& c : cases) {
        const std::string name = "straight_" + std::to_string(c.horizontal) + std::to_string(c.vertical) + "_" +
                                 std::to_string(c.h_offset) + "_" + std::to_string(c.v_offset) + "_" +
                                 std::to_string(std::count(c.text, c.text + std::strlen(c.text), '\n') + 1);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        set_text_watermark(home.settings, c.text, size, 0, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        host_result r = home.print(name + ".pdf", covered_page_job(false), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);

        // The lines, top to bottom, each starting at the block's left edge.
        std::vector<found_word> words = words_of(pdf);
        std::vector<std::string> lines;
        for (const char* p = c.text; *p;) {
            const char* end = std::strstr(p, "\r\n");
            lines.emplace_back(p, end ? size_t(end - p) : std::strlen(p));
            p = end ? end + 2 : p + std::strlen(p);
        }
        EXPECT_EQ(words.size(), lines.size());
        if (words.size() != lines.size()) continue;
        double widest = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(words[i].text, lines[i]);
            widest = std::max(widest, words[i].box.width());
        }
        const double block_h = size * double(lines.size());
        const point centre = text_block_centre(c.horizontal, c.vertical, c.h_offset, c.v_offset, widest, block_h);
        for (const found_word& w : words) EXPECT_NEAR(w.box.x0, centre.x - widest / 2, 0.05) << w.text;

        // The letters stand on their baselines: the first one size below the block's top, the
        // next ones a size lower each. Rendered at 144 dots per inch, the red ink's bottom edge is
        // the last baseline.
        content_testing::image image = content_testing::render(pdf, 144);
        page_box ink = ink_of(image, 144, {255, 0, 0});
        EXPECT_NEAR(ink.y1, centre.y + block_h / 2, 0.75);
        EXPECT_NEAR(ink.x0, centre.x - widest / 2, 6) << "the first letter's side bearing only";
    }
}

// The text turned clockwise by TextRotation about its block's centre, the block placed by its
// turned box: the red ink of "HHHH" (whose corners are the corners of its letters' box) is the
// straight ink turned. The text is drawn over the opaque content whatever TextZOrder says.
TEST(QuillonuniWatermarks, TurnedTextSitsWhereItsTurnedBoxIsPlaced)
{
    const int size = 40;
    const int dpi = 144;
    // The straight text, centred: its width and its ink about the block's centre.
    double block_w = 0;
    page_box straight;
    {
        plugin_home home("watermark_turned_straight");
        set_text_watermark(home.settings, "HHHH", size, 0, 1, 1, 0, 0);
        host_result r = home.print("straight.pdf", covered_page_job(false), true);
        const std::string pdf = home.host("straight.pdf");
        expect_printed(r, pdf, 1);
        std::vector<found_word> words = words_of(pdf);
        ASSERT_EQ(words.size(), 1u);
        block_w = words[0].box.width();
        page_box ink = ink_of(content_testing::render(pdf, dpi), dpi, {255, 0, 0});
        straight = {ink.x0 - PAGE_W / 2, ink.y0 - PAGE_H / 2, ink.x1 - PAGE_W / 2, ink.y1 - PAGE_H / 2};
        ASSERT_GT(straight.width(), 100);
    }

    struct turned_case {
        int rotation, horizontal, vertical, h_offset, v_offset, z_order;
    };
    const turned_case cases[] = {
        {90, 1, 1, 0, 0, 0},    {90, 0, 0, 20, 30, 1},   {180, 2, 2, -15, -25, 0}, {270, 2, 0, 0, 40, 1},
        {270, 0, 2, 10, -10, 0}, {30, 1, 1, 0, 0, 1},   {45, 0, 0, 0, 0, 0},      {135, 2, 1, -20, 15, 0},
        {315, 1, 2, 0, -60, 1},  {360, 0, 1, 50, 0, 0}, {-90, 1, 0, 0, 20, 0},    {450, 1, 0, 0, 20, 1},
    };
    for (const turned_case& c : cases) {
        const std::string name = "turned_" + std::to_string(c.rotation) + "_" + std::to_string(c.horizontal) +
                                 std::to_string(c.vertical) + "_" + std::to_string(c.h_offset) + "_" +
                                 std::to_string(c.v_offset) + "_z" + std::to_string(c.z_order);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        set_text_watermark(home.settings, "HHHH", size, c.rotation, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        home.settings.TextZOrder = c.z_order;
        host_result r = home.print(name + ".pdf", covered_page_job(false), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);

        // Clockwise on the page, whose y runs down.
        const double a = c.rotation * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
        const double turned_w = std::abs(block_w * cs) + std::abs(size * sn);
        const double turned_h = std::abs(block_w * sn) + std::abs(size * cs);
        const point centre = text_block_centre(c.horizontal, c.vertical, c.h_offset, c.v_offset, turned_w, turned_h);
        page_box want{1e9, 1e9, -1e9, -1e9};
        for (double u : {straight.x0, straight.x1})
            for (double v : {straight.y0, straight.y1}) {
                const double x = centre.x + u * cs - v * sn, y = centre.y + u * sn + v * cs;
                want = {std::min(want.x0, x), std::min(want.y0, y), std::max(want.x1, x), std::max(want.y1, y)};
            }
        expect_box_near(ink_of(content_testing::render(pdf, dpi), dpi, {255, 0, 0}), want, 1.5);
    }
}

// The image watermark's box by the placement rules (points, y downwards), its sides the
// picture's pixels scaled by ImageSize and truncated, centring truncated after halving the side.
page_box image_box(int size, int horizontal, int vertical, int h_offset, int v_offset)
{
    const int w = size * quillon::PICTURE_WIDTH / 100, h = size * quillon::PICTURE_HEIGHT / 100;
    const int x[] = {h_offset, int(PAGE_W * 0.5 - w / 2 + h_offset), h_offset + int(PAGE_W) - w};
    const int y[] = {v_offset, int(PAGE_H * 0.5 - h / 2 + v_offset), v_offset + int(PAGE_H) - h};
    return {double(x[horizontal]), double(y[vertical]), double(x[horizontal] + w), double(y[vertical] + h)};
}

// The picture in its box over the page's left half covered in opaque gray: behind the content
// (ImageZOrder 1) the gray hides it, in front (0) it shows; beyond its box is the page.
TEST(QuillonuniWatermarks, PicturesSitInTheirBoxBehindOrInFrontOfTheContent)
{
    struct picture_case {
        const char* file;
        int size, horizontal, vertical, h_offset, v_offset, z_order;
    };
    const picture_case cases[] = {
        {"four.png", 100, 1, 1, 0, 0, 1},    {"four.png", 100, 1, 1, 0, 0, 0},   {"four.jpg", 200, 0, 0, 30, 40, 1},
        {"four.jpg", 200, 0, 0, 30, 40, 0},  {"four.png", 50, 2, 2, -20, -30, 1}, {"four.jpg", 100, 2, 2, -30, 5, 0},
        {"four.png", 150, 1, 0, -100, 10, 1}, {"four.jpg", 100, 0, 1, 300, -50, 1}, {"four.png", 300, 2, 1, 0, 0, 0},
    };
    const std::string pictures = quillon::process_folder("quillonuni_pictures");
    quillon::write_quarter_pictures(pictures);
    const int dpi = 144;
    const double cover_right = 1240 * 0.24;  // the gray's right edge, points
    for (const picture_case& c : cases) {
        const std::string name = std::string("picture_") + c.file + "_" + std::to_string(c.size) + "_" +
                                 std::to_string(c.horizontal) + std::to_string(c.vertical) + "_" +
                                 std::to_string(c.h_offset) + "_" + std::to_string(c.v_offset) + "_z" +
                                 std::to_string(c.z_order);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        fs::copy_file(pictures + c.file, home.host(c.file));
        PrinterSettings& s = home.settings;
        s.ImageWaterMark = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "T:\\%s", c.file);
        s.ImageSize = c.size;
        s.ImageHorizontal = c.horizontal;
        s.ImageVertical = c.vertical;
        s.ImageHOffset = c.h_offset;
        s.ImageVOffset = c.v_offset;
        s.ImageZOrder = c.z_order;
        host_result r = home.print(name + ".pdf", covered_page_job(true), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);

        const content_testing::image image = content_testing::render(pdf, dpi);
        ASSERT_GT(image.width, 0);
        const page_box box = image_box(c.size, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        auto page_colour = [&](double x) { return x < cover_right ? rgb{128, 128, 128} : rgb{255, 255, 255}; };
        auto expect_at = [&](double x, double y, rgb want, const char* what) {
            if (x < 0 || y < 0 || x >= PAGE_W || y >= PAGE_H) return;
            const rgb got = image.at(int(x * dpi / 72), int(y * dpi / 72));
            EXPECT_TRUE(near(got, want.r, want.g, want.b, 40)) << what << " at " << x << "," << y << ": " << got;
        };
        for (int q = 0; q < 4; ++q) {
            const double x = box.x0 + box.width() * (q % 2 ? 0.75 : 0.25);
            const double y = box.y0 + box.height() * (q < 2 ? 0.25 : 0.75);
            const quillon::quarter_colour& p = quillon::PICTURE_QUARTERS[q];
            const bool hidden = c.z_order == 1 && x < cover_right;
            expect_at(x, y, hidden ? page_colour(x) : rgb{p.r, p.g, p.b}, hidden ? "hidden quarter" : "quarter");
        }
        const double mid_x = (box.x0 + box.x1) / 2, mid_y = (box.y0 + box.y1) / 2;
        expect_at(box.x0 - 1.5, mid_y, page_colour(box.x0 - 1.5), "left of the box");
        expect_at(box.x1 + 1.5, mid_y, page_colour(box.x1 + 1.5), "right of the box");
        expect_at(mid_x, box.y0 - 1.5, page_colour(mid_x), "above the box");
        expect_at(mid_x, box.y1 + 1.5, page_colour(mid_x), "below the box");
    }
}

}  // namespace
