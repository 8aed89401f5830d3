/*
 * Tests opening raw grey, RGB and CMYK images from memory, checking the XObject text written, the
 * refusal of bad data, the growth of the slot table and how handles are given out, the parameter
 * queries, and the drawing operators and page resources written by place_image. The later tests
 * write whole files and check them with outside readers and renderers: an image drawn inside a
 * pattern cell, and an image opened in the middle of a page, both plain and encrypted. The fixture
 * writes to memory, and output() returns everything written so far, so tests cut off earlier
 * output with substr.
 */
#include "image_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "colors.h"
#include "document_testing.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "image_testing.h"
#include "parameters.h"
#include "security.h"
#include "text_state.h"

namespace {

using namespace quillon;

class ImageTable : public memory_document_test {
protected:
    void SetUp() override {
        memory_document_test::SetUp();
        // With no compression the image streams stand in the output as given, so the tests can
        // compare them byte for byte; the Flate test sets its own level.
        doc->compression_level = 0;
    }
    // One grey component with no parameters; `bits` defaults to 8, so `data` must hold width x
    // height bytes.
    int open_gray(int width, int height, const std::vector<uint8_t>& data, int bits = 8) {
        return open_image_data(doc, "raw", "memory", data.data(), data.size(), width, height, 1, bits, nullptr);
    }
};

TEST_F(ImageTable, RawImageIsWrittenByteForByte) {
    const std::vector<uint8_t> data = {0xF0, 0x00, 0x0F, 0xC0};  // 10 x 2, 1 bit: 2 bytes a row
    ASSERT_EQ(open_gray(10, 2, data, 1), 0);
    // Object 1 is the image, and its /Length points to object 2, which is written after the stream
    // and holds 4.
    EXPECT_EQ(output(), "1 0 obj  <</Width 10 /Height 2 /BitsPerComponent 1 /Subtype /Image /Type /XObject "
                        "/ColorSpace/DeviceGray /Length 2 0 R >>  stream\r\n" +
                            std::string(data.begin(), data.end()) + "\rendstream endobj 2 0 obj 4 endobj ");
}

TEST_F(ImageTable, CompressedRawImageHasFlateAndNoDecodeParameters) {
    doc->compression_level = 6;
    ASSERT_EQ(open_gray(3, 1, {1, 2, 3}), 0);
    const std::string out = output();
    // The stream starts with "x", the usual first byte of a zlib stream, so the data really were
    // compressed; raw data get no predictor and so no /DecodeParms.
    EXPECT_NE(out.find("/Length 2 0 R /Filter[/FlateDecode] >>  stream\r\nx"), std::string::npos) << out;
    EXPECT_EQ(out.find("DecodeParms"), std::string::npos);
}

TEST_F(ImageTable, ColourSpacesMasksAndTheOneShotMaskSwitch) {
    const std::vector<uint8_t> rgb(6, 9), cmyk(8, 9);
    // The switch makes the next image opened get a colour-key /Mask; the CMYK image opened after
    // it must have none.
    doc->commands.mask_switch = 1;
    ASSERT_EQ(open_image_data(doc, "raw", "memory", rgb.data(), 6, 2, 1, 3, 8, nullptr), 0);
    const std::string first = output();
    EXPECT_NE(first.find("/Mask[0 0 0 0 0 0] /ColorSpace/DeviceRGB "), std::string::npos);
    EXPECT_EQ(doc->commands.mask_switch, 0);  // cleared by the image it applied to
    ASSERT_EQ(open_image_data(doc, "raw", "memory", cmyk.data(), 8, 2, 1, 4, 8, nullptr), 1);
    const std::string second = output().substr(first.size());
    EXPECT_NE(second.find("/ColorSpace/DeviceCMYK "), std::string::npos);
    EXPECT_EQ(second.find("/Mask"), std::string::npos);
}

TEST_F(ImageTable, DataOfTheWrongLengthOrShapeAreRefused) {
    struct bad {
        size_t length;
        int width, height, components, bits;
    };
    // Each case is refused before anything is written: too few bytes, a component count other than
    // 1, 3 or 4, an unsupported bit depth, or a zero side.
    const bad cases[] = {
        {3, 10, 2, 1, 1},  // 4 bytes needed: short data would leave rows undefined
        {6, 3, 1, 2, 8},   // two components
        {3, 3, 1, 1, 3},   // three bits
        {0, 0, 1, 1, 8},   // no width
    };
    const std::vector<uint8_t> data(16, 0);
    for (const bad& c : cases) {
        EXPECT_EQ(open_image_data(doc, "raw", "memory", data.data(), c.length, c.width, c.height, c.components,
                                  c.bits, nullptr),
                  -1)
            << c.width << "x" << c.height;
    }
    // Only kind "raw" is accepted, and a null data pointer is refused even with a length.
    EXPECT_EQ(open_image_data(doc, "jpeg", "memory", data.data(), 4, 2, 2, 1, 8, nullptr), -1);
    EXPECT_EQ(open_image_data(doc, "raw", "memory", nullptr, 4, 2, 2, 1, 8, nullptr), -1);
    EXPECT_EQ(output(), "");  // nothing written for any of them
    // Longer data are reported and written.
    doc->reports.clear();
    // A 2 x 2 grey image at 8 bits needs 4 bytes; with 5 the image still opens, and the report
    // names the length.
    EXPECT_EQ(open_image_data(doc, "raw", "memory", data.data(), 5, 2, 2, 1, 8, nullptr), 0);
    EXPECT_TRUE(has_report(doc, ERROR_VALUE, "5 bytes"));
}

TEST_F(ImageTable, TheTableDoublesAndHandlesStay) {
    const std::vector<uint8_t> data = {7};
    // The 129th open overflows the initial 128 slots, so the table doubles to 256; handles equal
    // the slot index.
    for (int i = 0; i < 129; ++i) ASSERT_EQ(open_gray(1, 1, data), i);
    EXPECT_EQ(doc->images.images.slots.size(), 256u);
    EXPECT_EQ(doc->images.xobjects.count, 129);
    close_image(doc, 5);
    // Closing slot 5 frees it, and the next open takes it because it is the lowest free slot, but
    // the image gets a new XObject row.
    EXPECT_EQ(open_gray(1, 1, data), 5);  // the lowest free slot
    EXPECT_EQ(doc->images.xobjects.count, 130);  // rows are never reused
    doc->reports.clear();
    // Index 400 lies past the capacity and slot 200 is within it but unused; both are reported
    // rather than ignored.
    close_image(doc, 400);
    close_image(doc, 200);
    EXPECT_EQ(count_reports(doc, ERROR_VALUE), 2);
}

// The queries read straight from the slot, so values set on it after opening are what they return;
// a negative resolution is passed through.
TEST_F(ImageTable, ParametersAnswerFromTheSlot) {
    ASSERT_EQ(open_gray(3, 2, {1, 2, 3, 4, 5, 6}), 0);
    doc->images.images.slots[0].resolution_x = 300;
    doc->images.images.slots[0].resolution_y = -1;
    EXPECT_EQ(get_value(doc, "imagewidth", 0), 3);
    EXPECT_EQ(get_value(doc, "imageheight", 0), 2);
    EXPECT_EQ(get_value(doc, "resx", 0), 300);
    EXPECT_EQ(get_value(doc, "resy", 0), -1);
    EXPECT_EQ(get_image_dimension(doc, 2, 0), 2);
    close_image(doc, 0);
    doc->reports.clear();
    EXPECT_EQ(get_value(doc, "imagewidth", 0), 0);
    EXPECT_TRUE(has_report(doc, ERROR_VALUE, "no image 0"));
}

TEST_F(ImageTable, PlacingWritesTheOperatorsAndTheResources) {
    ASSERT_EQ(open_gray(10, 2, std::vector<uint8_t>(20, 0)), 0);
    ASSERT_EQ(begin_page(doc, 100, 100), 1);
    const std::string before = output();
    place_image(doc, 0, 5, 7, 1);
    place_image(doc, 0, 0, 0, 0.5);
    // The cm matrix is the shown size times the scale plus the corner: 10 x 2 at scale 1 gives "10
    // 0 0 2 5 7", and at 0.5 gives "5 0 0 1 0 0".
    EXPECT_EQ(output().substr(before.size()), "q 10 0 0 2 5 7 cm /I0 Do Q q 5 0 0 1 0 0 cm /I0 Do Q ");
    end_page(doc);
    const std::string page = output();
    // The page lists /I0 as object 1, and grey data add /ImageB to the ProcSet.
    EXPECT_NE(page.find("<</XObject  <</I0 1 0 R >> /ProcSet[/PDF /ImageB] "), std::string::npos) << page;
    // The flag is the page's: the next page lists no XObject.
    ASSERT_EQ(begin_page(doc, 100, 100), 1);
    end_page(doc);
    const std::string next = output().substr(page.size());
    EXPECT_EQ(next.find("/XObject"), std::string::npos) << next;
}

// The 2 x 1 image is scaled by 10 to fill the 20 x 10 cell, so each pixel covers a 10 x 10 half of
// it, and the image must be named in the pattern's own resources.
TEST(ImagePattern, AnImageDrawnInAPatternCellIsInThePatternsResources) {
    test_document t("images/pattern-image.pdf");
    const uint8_t red_blue[6] = {255, 0, 0, 0, 0, 255};
    const int image = open_image_data(t.doc, "raw", "memory", red_blue, 6, 2, 1, 3, 8, nullptr);
    ASSERT_EQ(image, 0);
    const int pattern = begin_pattern(t.doc, 20, 10, 20, 10, 1);
    ASSERT_GE(pattern, 0);
    save_graphics_state(t.doc);
    concat_matrix(t.doc, 10, 0, 0, 10, 0, 0);
    place_image(t.doc, image, 0, 0, 1);
    restore_graphics_state(t.doc);
    end_pattern(t.doc);
    ASSERT_EQ(begin_page(t.doc, 100, 50), 1);
    set_pattern_color(t.doc, "fill", pattern);
    add_rectangle(t.doc, 0, 0, 100, 50);
    fill_path(t.doc);
    end_page(t.doc);
    const std::string pdf = t.close();
    expect_valid_pdf(t.path, 1);
    EXPECT_NE(pdf.find("<</ProcSet[/PDF/Text] /XObject  <</I0 "), std::string::npos);
    const picture page = render_page(t.path);
    // Row 45 from the top of a 50-point page lies in the bottom row of cells; x 5 falls in the red
    // half of the first cell and x 15 in the blue half.
    EXPECT_GT(page.at(5, 45)[0], 200);   // the red half of a cell
    EXPECT_GT(page.at(15, 45)[2], 200);  // the blue half
}

// An image opened mid-page ends the page's content stream and begins another after the image, so
// what was drawn before and after stays in order, also when the document is encrypted.
class MidPageImage : public ::testing::TestWithParam<bool> {};

TEST_P(MidPageImage, KeepsTextAndPathsInOrder) {
    const bool encrypted = GetParam();
    test_document t(encrypted ? "images/mid-page-encrypted.pdf" : "images/mid-page.pdf");
    if (encrypted) {
        ASSERT_EQ(set_security(t.doc, 1, 0, 16, "owner", "user"), 1);
    }
    const int font = find_font(t.doc, "Helvetica", "winansi", 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(begin_page(t.doc, 200, 100), 1);
    set_fill_rgb(t.doc, 1, 0, 0);
    add_rectangle(t.doc, 0, 0, 100, 100);  // red, left half
    fill_path(t.doc);
    set_fill_rgb(t.doc, 0, 0, 0);
    set_font(t.doc, font, 12);
    set_text_position(t.doc, 10, 80);
    show_text(t.doc, "Before the image");
    // A green 2 x 1 picture, opened now and drawn over the middle.
    const uint8_t green[6] = {0, 200, 0, 0, 200, 0};
    const int image = open_image_data(t.doc, "raw", "memory", green, 6, 2, 1, 3, 8, nullptr);
    ASSERT_EQ(image, 0);
    save_graphics_state(t.doc);
    // The image is stretched to 100 x 60 points, from x 50 to 150 and y 0 to 60, so it covers the
    // right half of the red square.
    concat_matrix(t.doc, 100, 0, 0, 60, 50, 0);
    place_image(t.doc, image, 0, 0, 1);
    restore_graphics_state(t.doc);
    set_fill_rgb(t.doc, 0, 0, 1);
    add_rectangle(t.doc, 120, 0, 20, 20);  // blue, over the image's lower right
    fill_path(t.doc);
    set_fill_rgb(t.doc, 0, 0, 0);
    set_text_position(t.doc, 10, 65);
    show_text(t.doc, "After the image");
    end_page(t.doc);
    const std::string pdf = t.close();
    // Opening the image split the page's drawing into two content streams.
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/Contents\\[\\d+ 0 R \\d+ 0 R \\]"))) << "two content streams";

    const std::string password = encrypted ? "user" : "";
    expect_valid_pdf(t.path, 1, password);
    const std::string text = pdf_text(t.path, password);
    EXPECT_NE(text.find("Before the image"), std::string::npos) << text;
    EXPECT_NE(text.find("After the image"), std::string::npos) << text;
    const picture page = render_page(t.path, 1, password);
    ASSERT_EQ(page.width, 200);
    // `y_up` counts from the bottom of the page; picture rows run top first, so it is flipped.
    const auto rgb_at = [&](int x, int y_up) {
        const uint8_t* p = page.at(x, page.height - 1 - y_up);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(rgb_at(20, 10), (std::vector<int>{255, 0, 0}));   // red, left of the image
    EXPECT_EQ(rgb_at(70, 10), (std::vector<int>{0, 200, 0}));   // the image over the red
    EXPECT_EQ(rgb_at(130, 10), (std::vector<int>{0, 0, 255}));  // blue over the image
    // This point is above the image's 60-point top and right of the red square, so nothing is
    // painted there.
    EXPECT_EQ(rgb_at(170, 70), (std::vector<int>{255, 255, 255}));
}

// The same test runs once without encryption and once with it, so the split content streams are
// checked both plain and encrypted.
INSTANTIATE_TEST_SUITE_P(Plain, MidPageImage, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Encrypted, MidPageImage, ::testing::Values(true));

}  // namespace
