// Quillonuni as the printing system uses it: the plug-in's shared library loaded by the print host,
// which plays the core driver and records every call, printing pictures and recorded jobs into
// PDF files that the real readers check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "content_testing.h"
#include "image_job.h"
#include "pdf_check.h"
#include "platform/test_home.h"
#include "print_host.h"
#include "settings_store.h"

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
