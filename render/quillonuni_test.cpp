// Quillonuni as the printing system uses it: the plug-in's shared library loaded by the print host,
// which plays the core driver and records every call, printing pictures and recorded jobs into
// PDF files that the real readers check.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch_handshake.h"
#include "batch_handshake_testing.h"
#include "image_job.h"
#include "platform/registry.h"
#include "plugin_testing.h"

namespace {

using content_testing::near;
using content_testing::rgb;
using namespace quillon::print_host;
using quillon::any_near;
using quillon::expect_printed;
using quillon::plugin_home;
using quillon::render_page;
using quillon::testdata;
namespace fs = std::filesystem;

TEST(Quillonuni, PicturesPrintToTheirPixels)
{
    for (const char* picture : {"badge.png", "photo.jpg"}) {
        SCOPED_TRACE(picture);
        plugin_home home(std::string("picture_") + picture);
        const std::string source = std::string(QUILLON_DEMO_IMAGES) + "/" + picture;
        // The third argument is false here and in the other tests that pass a file path; the tests
        // that pass a job's text pass true.
        host_result r = home.print("picture.pdf", source, false);
        const std::string pdf = home.host("picture.pdf");
        // The printed file must hold exactly one page.
        expect_printed(r, pdf, 1);

        // Where the host placed the picture, and its pixels.
        rgb_image image;
        std::string error;
        // The source is decoded here as well, so the test has the pixels to compare against.
        ASSERT_TRUE(read_image_file(source, image, error)) << error;
        job j;
        // An image job is built for the page the host reported in r.page, so the picture's
        // placement can be read from the job's own steps instead of from the PDF.
        ASSERT_TRUE(make_image_job(image, r.page, j, error)) << error;
        // If no drawing step is found, this stays zero-sized and the assertion below stops the
        // case.
        RECTL place{0, 0, 0, 0};
        LONG band_top = 0;
        // A target's coordinates are relative to the latest band, so the band's y is added. For
        // example, a band at 1024 and a target top of 10 give 1034. Only the first copy_bits or
        // bit_blt step is taken.
        for (const job_step& s : j.steps) {
            if (s.kind == step_kind::band) band_top = s.band.y;
            if (s.kind != step_kind::copy_bits && s.kind != step_kind::bit_blt) continue;
            place = RECTL{s.target.left, s.target.top + band_top, s.target.right, s.target.bottom + band_top};
            break;
        }
        // This also keeps the horizontal scale below from dividing by zero.
        ASSERT_GT(place.right, place.left);
        // These are source pixels per device unit. For example, an image 800 pixels wide placed
        // across 2400 units gives sx = 1/3.
        const double sx = double(image.width) / (place.right - place.left);
        const double sy = double(image.height) / (place.bottom - place.top);

        // The divisions and multiplications by 4 below take one pixel of this rendering as four
        // device units.
        content_testing::image page = content_testing::render(pdf, 75);
        ASSERT_GT(page.width, 0);
        // The corner pixel is taken to lie outside the placed picture.
        EXPECT_TRUE(near(page.at(5, 5), 255, 255, 255)) << "outside the picture the page is white";
        int checked = 0;
        // gx runs from 1 to 15 and gy from 1 to 11, so the grid samples interior fractions of the
        // placement and stays off its edges. That gives 15 x 11 points.
        for (int gy = 1; gy < 12; ++gy) {
            for (int gx = 1; gx < 16; ++gx) {
                // The device coordinate is divided by 4 to give a rendered pixel. For example,
                // left 200, width 1600 and gx 8 give (200 + 800) / 4 = 250.
                int px = (place.left + (place.right - place.left) * gx / 16) / 4;
                int py = (place.top + (place.bottom - place.top) * gy / 12) / 4;
                // The source pixels under the rendered one, with a pixel of slack each way.
                int x0 = std::max(0, int((px * 4 - place.left) * sx) - 2);
                int x1 = std::min(image.width - 1, int((px * 4 + 4 - place.left) * sx) + 2);
                int y0 = std::max(0, int((py * 4 - place.top) * sy) - 2);
                int y1 = std::min(image.height - 1, int((py * 4 + 4 - place.top) * sy) + 2);
                // Starting at the extremes lets the first source pixel set both bounds.
                int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        for (int c = 0; c < 3; ++c) {
                            // The image is row-major with three bytes a pixel. The index is
                            // computed in size_t so that a large image cannot overflow int.
                            int v = image.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3 + size_t(c)];
                            low[c] = std::min(low[c], v);
                            high[c] = std::max(high[c], v);
                        }
                rgb got = page.at(px, py);
                int values[3] = {got.r, got.g, got.b};
                // Each channel may stray 16 levels beyond the range of the source pixels under it.
                for (int c = 0; c < 3; ++c)
                    EXPECT_TRUE(values[c] >= low[c] - 16 && values[c] <= high[c] + 16)
                        << "pixel " << px << "," << py << " " << got << " channel " << c << " outside " << low[c]
                        << ".." << high[c];
                ++checked;
            }
        }
        // The count is 165 because the grid is 15 columns by 11 rows.
        EXPECT_EQ(checked, 165);
    }
}

TEST(Quillonuni, RecordedPathsRenderToTheirPixels)
{
    plugin_home home("paths");
    // The recorded job is passed as text, and it yields two pages.
    host_result r = home.print("paths.pdf", testdata("paths.qjob"), true);
    const std::string pdf = home.host("paths.pdf");
    expect_printed(r, pdf, 2);

    // The coordinates below are pixels of the rendered page, checked against colours the job
    // draws.
    content_testing::image one = render_page(pdf, 1);
    ASSERT_GT(one.width, 0);
    EXPECT_TRUE(near(one.at(75, 75), 255, 0, 0)) << one.at(75, 75);        // square
    EXPECT_TRUE(near(one.at(200, 100), 0, 255, 0)) << one.at(200, 100);    // triangle
    EXPECT_TRUE(near(one.at(152, 40), 255, 255, 255)) << one.at(152, 40);  // beside its apex
    EXPECT_TRUE(near(one.at(300, 75), 0, 0, 255)) << one.at(300, 75);      // inside the curve
    EXPECT_TRUE(near(one.at(365, 75), 255, 255, 255)) << one.at(365, 75);  // past the curve's bulge
    // For thin strokes any pixel inside a small box may match, because the stroke's exact row can
    // shift by a pixel.
    EXPECT_TRUE(any_near(one, 100, 199, 400, 201, {255, 0, 0}));           // the red rule
    EXPECT_TRUE(any_near(one, 173, 248, 177, 252, {0, 0, 255}));           // the blue wave, halfway
    EXPECT_TRUE(near(one.at(350, 187), 128, 128, 128)) << one.at(350, 187);  // the frame's fill
    EXPECT_TRUE(any_near(one, 298, 148, 302, 152, {255, 0, 0}));           // and its red border

    // The banded page: the second band's square lies 1024 device units lower.
    content_testing::image two = render_page(pdf, 2);
    EXPECT_TRUE(near(two.at(75, 75), 255, 255, 0)) << two.at(75, 75);
    // The two squares are 331 - 75 = 256 pixels apart, which is the 1024 device units at four
    // units a pixel.
    EXPECT_TRUE(near(two.at(75, 331), 0, 255, 0)) << two.at(75, 331);
    // Between the two bands' squares the page stays white.
    EXPECT_TRUE(near(two.at(75, 200), 255, 255, 255)) << two.at(75, 200);
}

// Seven pictures in each of two rows, at y 100 and 300 device units, each hold a 4 x 2 grid of
// coloured cells.
TEST(Quillonuni, RecordedBitmapsInEveryFormat)
{
    plugin_home home("bitmaps");
    host_result r = home.print("bitmaps.pdf", testdata("bitmaps.qjob"), true);
    const std::string pdf = home.host("bitmaps.pdf");
    expect_printed(r, pdf, 1);
    // These are the eight cell colours, indexed by cell number.
    const rgb cells[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                          {0, 0, 0},   {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    content_testing::image page = content_testing::render(pdf, 75);
    ASSERT_GT(page.width, 0);
    for (int row : {100, 300}) {
        for (int picture = 0; picture < 7; ++picture) {
            for (int cell = 0; cell < 8; ++cell) {
                rgb want = cells[cell];
                // Picture 0 is expected to alternate black and white, and picture 1 to alternate
                // the first two colours. The others show all eight.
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

// Each call becomes one line in the same form as the lines of golden_calls.txt.
std::string call_line(const call_record& c) { return c.caller + " | " + c.name + " | " + c.detail + " | " + c.result; }

TEST(Quillonuni, EveryCallOfTheFrameInTheDriversOrder)
{
    plugin_home home("golden");
    // A third page, banded at 0 and 1024, is appended to the two pages so that band calls appear
    // in the list too.
    host_result r = home.print("golden.pdf", std::string(TWO_PAGES) + "page\nband 0 0\nband 0 1024\nendpage\n", true);
    expect_printed(r, home.host("golden.pdf"), 3);
    std::vector<std::string> lines;
    for (const call_record& c : r.calls) lines.push_back(call_line(c));
    std::vector<std::string> golden;
    std::istringstream in(testdata("golden_calls.txt"));
    // Blank lines and lines starting with '#' are skipped, so the golden file can carry notes.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') golden.push_back(line);
    EXPECT_EQ(lines, golden);
    // The actual list is written only on a mismatch, next to the PDF in the test's drive.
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
        // The numeric settings are listed in the order the loop assigns them.
        int compatible, key_length, printing, content, changing, view, zoom, toolbar, menubar, window_ui;
        bool encrypt;
        int bookmark_sel;
        std::vector<std::string> json;     // in qpdf --json (with the owner password)
        std::vector<std::string> pdfinfo;  // in pdfinfo (with the user password)
    };
    // Each expected string is searched as a substring of the tool's output. The bookmark titles
    // differ with bookmark_sel: 1 gives "page n", 2 the file name, and 3 the whole path, which
    // shows in JSON with its backslash escaped.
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
        // snprintf bounds each text to its field and always terminates it.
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
        // The unencrypted case uses an empty user password for both the validity check and
        // pdfinfo.
        const std::string user = c.encrypt ? "reader" : "";
        quillon::expect_valid_pdf(pdf, 2, user);

        // qpdf opens the file with the owner password. The --json-key options limit the output to
        // the sections searched below.
        std::string json = quillon::run_command({"qpdf", "--json", "--json-key=pages", "--json-key=outlines",
                                                 "--json-key=encrypt", "--json-key=qpdf", "--password=boss", pdf})
                               .out;
        for (const std::string& part : c.json) EXPECT_NE(json.find(part), std::string::npos) << part;
        std::string info = quillon::run_command({"pdfinfo", "-upw", user, pdf}).out;
        for (const std::string& part : c.pdfinfo) EXPECT_NE(info.find(part), std::string::npos) << part;
        // pdfinfo pads its labels to a column, and these literals include that padding.
        for (const char* line : {"Title:           Quarterly Report", "Subject:         Sales", "Keywords:        north, south",
                                 "Author:          Ana Lund", "Creator:         Ledger 7"})
            EXPECT_NE(info.find(line), std::string::npos) << line;
        // Only an encrypted file has a user password to show.
        if (c.encrypt) {
            std::string shown = quillon::run_command({"qpdf", "--show-encryption", "--password=boss", pdf}).out;
            EXPECT_NE(shown.find("User password = reader"), std::string::npos) << shown;
        }
    }
}

}  // namespace

namespace {

// This returns Batch_PrintStart as stored in the registry, or -1 when the key cannot be opened.
int batch_print_start()
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != 0) return -1;
    int value = ReadDwordSetting(key, "Batch_PrintStart", -1);
    RegCloseKey(key);
    return value;
}

// This is true when any recorded call has exactly this name.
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
        const char* file;       // the file named as the one that could not be written ("" none)
    };
    const no_file_case cases[] = {
        {"missing_folder", 0, TWO_PAGES, true, "missing/x.pdf"},
        {"batch_missing_folder", 1, TWO_PAGES, true, "missing/b.pdf"},
        {"no_name", 0, "qjob 1\ndocument none\npage\nendpage\n", false, ""},
    };
    // Why: the folder the file would be in.
    auto missing = [](const plugin_home& home) { return ": cannot reach " + home.host("missing") + ": No such file or directory"; };
    for (const no_file_case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin_home home(c.what);
        // The batch object exists only in the batch case and ends with the loop iteration.
        std::optional<quillon::batch_in_this_process> batch;  // a running batch's print program
        if (c.batch) batch.emplace();
        // The registry is set up as a finished batch would leave it, with Batch_PrintStart at 1,
        // before each job runs.
        ASSERT_TRUE(SaveSettings(home.settings));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key), 0);
        WriteDwordSetting(key, "Batch_flag", 1);  // as a batch stored it: the user's job pays no heed
        WriteStringSetting(key, "Batch_SaveFile", "T:\\missing\\b.pdf");
        WriteDwordSetting(key, "Batch_PrintStart", 1);
        RegCloseKey(key);

        // The requested file lies in a folder that does not exist.
        host_result r = home.print("missing\\x.pdf", c.job, true);
        EXPECT_FALSE(r.ok);
        // An empty file string marks the case in which no file is named.
        if (*c.file) {
            // The batch case expects b.pdf from Batch_SaveFile, while the user's job expects its
            // own x.pdf.
            EXPECT_EQ(r.error, "the PDF file " + home.host(c.file) + " could not be written" + missing(home));
            EXPECT_FALSE(r.no_file_chosen);
        } else {
            EXPECT_NE(r.error.find("refused page 1"), std::string::npos) << r.error;
            EXPECT_TRUE(r.no_file_chosen);
        }
        EXPECT_EQ(r.output_path, "");
        // Only the unnamed document is refused before the driver's StartDoc. Every case still
        // reaches EndDoc and never starts a page.
        EXPECT_EQ(called(r, "Unidrv::DrvStartDoc"), c.driver_start_doc);
        EXPECT_FALSE(called(r, "Unidrv::DrvStartPage"));
        EXPECT_TRUE(called(r, "Unidrv::DrvEndDoc"));
        // The batch's job resets the flag to 0, and the user's job leaves it at 1.
        EXPECT_EQ(batch_print_start(), c.batch ? 0 : 1) << "only the batch's job releases the control panel";
        // No file and no partial file may remain in the drive.
        EXPECT_TRUE(fs::is_empty(home.drive()));
    }
}

TEST(Quillonuni, TextFilesPrintTheirPages)
{
    // The pages come out (their text is read back in text_printing_test).
    plugin_home home("text");
    const std::string text = home.host("letter.txt");
    // The form feed begins the text's second page.
    std::ofstream(text) << "Dear reader,\n\nthis letter has two short paragraphs.\n\fAnd a second page.\n";
    host_result r = home.print("letter.pdf", text, false);
    // The page count is taken from the result itself, so only its consistency with the PDF and a
    // minimum of one are checked.
    expect_printed(r, home.host("letter.pdf"), r.pages);
    EXPECT_GE(r.pages, 1);
}

}  // namespace

namespace {

TEST(Quillonuni, ExtremeSettingsStillGiveAValidPdf)
{
    // Values another program may store: the job takes them at their limits and computes without
    // overflow (the sanitizer build stops at any).
    plugin_home home("extreme");
    PrinterSettings& s = home.settings;
    s.PageMarginT = INT_MIN;
    s.PageMarginB = INT_MIN;
    s.PageMarginL = INT_MAX;
    // An out-of-range compatibility value still gives version 1.5, the same as the value 2 in the
    // "strong" settings case.
    s.InfoCompatible = INT_MAX;
    s.PageScale = INT_MAX;
    s.TextWaterMark = 1;
    std::snprintf(s.Text, sizeof s.Text, "Draft");
    s.TextSize = INT_MAX;
    s.TextHOffset = INT_MIN;
    s.TextVOffset = INT_MAX;
    s.TextRotation = INT_MIN;
    host_result r = home.print("extreme.pdf", TWO_PAGES, true);
    expect_printed(r, home.host("extreme.pdf"), 2);
    EXPECT_NE(quillon::run_command({"pdfinfo", home.host("extreme.pdf")}).out.find("PDF version:     1.5"),
              std::string::npos);
}

TEST(Quillonuni, EveryPageOfAMultiPageTiffPrints)
{
    plugin_home home("demo_scans");
    host_result r = home.print("scans.pdf", std::string(QUILLON_DEMO_IMAGES) + "/scans.tif", false);
    // A TIFF of three pages gives three PDF pages.
    expect_printed(r, home.host("scans.pdf"), 3);
    EXPECT_EQ(r.pages, 3);
}

TEST(Quillonuni, TheDemosDrawingPrints)
{
    plugin_home home("demo_drawing");
    host_result r = home.print("drawing.pdf", std::string(QUILLON_DEMO_IMAGES) + "/drawing.qjob", false);
    expect_printed(r, home.host("drawing.pdf"), 1);
    content_testing::image page = content_testing::render(home.host("drawing.pdf"), 75);
    ASSERT_GT(page.width, 0);
    // The expected colours are sampled at points inside the drawing's sky and sun.
    EXPECT_TRUE(near(page.at(100, 100), 0x60, 0xB0, 0xE0)) << page.at(100, 100);  // the sky
    EXPECT_TRUE(near(page.at(425, 150), 0xFF, 0xD0, 0x30)) << page.at(425, 150);  // the sun
}

}  // namespace

namespace {

// The plug-in's library leaves the process when it is released, as a driver unloads it between
// jobs; a library that stayed would carry its state (its registry connection) into the next load.
TEST(Quillonuni, TheLibraryUnloads)
{
    // This looks for the library's file name among the process's memory mappings, which Linux
    // lists in /proc/self/maps.
    auto mapped = []() {
        std::ifstream maps("/proc/self/maps");
        std::string all((std::istreambuf_iterator<char>(maps)), {});
        return all.find(fs::path(QUILLON_PLUGIN).filename().string()) != std::string::npos;
    };
    plugin_home home("unloads");
    expect_printed(home.print("unloads.pdf", TWO_PAGES, true), home.host("unloads.pdf"), 2);
    // The check runs after the print has returned and the plug-in has been released.
    EXPECT_FALSE(mapped());
}

}  // namespace

namespace {

// The size pdfinfo reads, in whole points.
std::pair<int, int> page_size_points(const std::string& pdf)
{
    // This returns {0, 0} when pdfinfo prints no page size.
    auto r = quillon::run_command({"pdfinfo", pdf});
    size_t at = r.out.find("Page size:");
    if (at == std::string::npos) return {0, 0};
    double w = 0, h = 0;
    // If parsing fails, w and h stay 0. Both are rounded to the nearest point.
    std::sscanf(r.out.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {int(w + 0.5), int(h + 0.5)};
}

TEST(Quillonuni, EveryPaperFormPrintsAtItsOwnSize)
{
    plugin_home home("forms");
    // A form of the user's after the standard ones.
    ASSERT_TRUE(quillon::add_user_form("Postcard", 148000, 105000));
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA("Quillon Printer", &printer, nullptr));
    DWORD needed = 0, count = 0;
    // The first call only asks for the buffer size needed.
    EnumFormsA(printer, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumFormsA(printer, 1, buffer.data(), needed, &needed, &count));
    ClosePrinter(printer);
    // The expected count of 67 includes the added form.
    ASSERT_EQ(count, 67u);
    const auto* forms = reinterpret_cast<const FORM_INFO_1A*>(buffer.data());

    home.settings.PageResolution = 100;  // a small device surface: the size comes from the form
    for (DWORD i = 0; i < count; ++i) {
        // PagePaperIndex counts from 1, so index i + 1 selects form i.
        home.settings.PagePaperIndex = int(i + 1);
        const std::string file = "form" + std::to_string(i + 1) + ".pdf";
        host_result r = home.print(file, "qjob 1\npage\nendpage\n", true);
        expect_printed(r, home.host(file), 1);
        // Thousandths of a millimetre to the DEVMODE's tenths, then whole millimetres to points.
        auto points = [](LONG thousandths) {
            // For example, 210000 becomes (210000 + 50) / 100 = 2100 tenths, then 210 mm, then 210
            // * 2.8346 + 0.5, which is 595 points. A width of 148500 truncates to 148 mm.
            int millimetres = int((thousandths + 50) / 100) / 10;
            // 2.8346457 is points per millimetre, that is, 72 points over 25.4 mm.
            return int(float(millimetres) * 2.8346457f + 0.5f);
        };
        EXPECT_EQ(page_size_points(home.host(file)), std::make_pair(points(forms[i].Size.cx), points(forms[i].Size.cy)))
            << forms[i].pName;
    }
}

}  // namespace
