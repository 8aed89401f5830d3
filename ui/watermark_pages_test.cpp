/*
 * Tests the Watermark page and its Text and Image Watermark dialogs through the headless sheet.
 * Each test queues handlers on the face for the modal dialog, file dialog, colour dialog or
 * message box it expects, runs the sheet, and compares the stored settings before and after. Pixel
 * tests read a painted bitmap into a surface of 0x00RRGGBB values. They then find the boxes of
 * white or ink inside control frames placed on the top-level window's surface, so the previews and
 * the swatch can be checked against PreviewSamplePage and the swatch's inset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "page_setup_testing.h"
#include "testing/pdf_check.h"
#include "watermark_preview.h"

namespace {

using namespace page_setup;
using namespace page_setup_testing;
using quillon::ui::dialog_driver;
using quillon::ui::sheet_driver;

using WatermarkPage = page_test;
using TextWatermark = page_test;
using ImageWatermark = page_test;

// COLORREF white has the same value, since every channel is full.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A painted surface read as 0x00RRGGBB pixels, with boxes in its coordinates.
struct surface {
    // Reads each pixel with GetPixel through a memory DC that holds the bitmap, and swaps
    // COLORREF's 0x00BBGGRR order into 0x00RRGGBB, so RGB(0,0,255) reads as 0x0000FF.
    explicit surface(HGDIOBJ bitmap) {
        BITMAP bm{};
        GetObjectA(bitmap, sizeof bm, &bm);
        width = bm.bmWidth;
        height = bm.bmHeight;
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                pixels[size_t(y) * size_t(width) + size_t(x)] =
                    (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
            }
        // The DC's own object is put back before DeleteDC so the bitmap is not left selected in
        // it.
        if (old)
            SelectObject(dc, old);
        DeleteDC(dc);
    }
    // Row-major: pixel (x, y) is at y * width + x, with no bounds check.
    std::uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The box around the pixels of `within` for which `hit` holds (all zero when none does).
    template <typename Hit>
    RECT bounds(const RECT& within, Hit hit) const {
        // Starts inverted so the first hit sets every edge. `within` is clamped to the surface,
        // and right and bottom are exclusive, so hits at (3,5) and (7,2) give {3,2,8,6}.
        RECT b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int y = std::max<int>(within.top, 0); y < std::min<int>(within.bottom, height); ++y)
            for (int x = std::max<int>(within.left, 0); x < std::min<int>(within.right, width); ++x)
                if (hit(at(x, y)))
                    b = {std::min<LONG>(b.left, x), std::min<LONG>(b.top, y), std::max<LONG>(b.right, x + 1),
                         std::max<LONG>(b.bottom, y + 1)};
        // With no hit, left is still INT32_MAX, which becomes the all-zero RECT of width zero.
        return b.left == INT32_MAX ? RECT{} : b;
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Control `id` of `dialog` on the surface of its top-level window.
RECT on_surface(const dialog_driver& dialog, int id) {
    // Walks up the parents to the top-level window, whose painted surface holds the pixels. The
    // control's screen rectangle less that window's origin places the control on that surface.
    HWND top = dialog.hwnd();
    while (quillon::ui::window_of(top)->parent)
        top = quillon::ui::window_of(top)->parent;
    RECT control{}, window{};
    GetWindowRect(dialog.item(id), &control);
    GetWindowRect(top, &window);
    return RECT{control.left - window.left, control.top - window.top, control.right - window.left,
                control.bottom - window.top};
}

// The window shown on a display: its pixels once it has painted itself all over.
HGDIOBJ shown(dialog_driver& dialog) {
    // The whole window is invalidated with erase, so the paint covers every pixel and not only
    // what was dirty.
    InvalidateRect(dialog.hwnd(), nullptr, TRUE);
    return dialog.paint();
}

bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A channel that is full in the colour must also be full in the pixel. For red 0xFF0000, the blend
// 0xFF8080 counts and 0x808080 does not, and white never counts.
bool is_ink(std::uint32_t p, std::uint32_t colour) {
    // The text colour and its blends with white.
    auto channel = [](std::uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
    if (p == kWhite)
        return false;
    for (int shift : {0, 8, 16})
        if (channel(colour, shift) == 0xFF && channel(p, shift) != 0xFF)
            return false;
    return true;
}

// ---------------------------------------------------------------- the page

TEST_F(WatermarkPage, ApplyStoresBothSwitchesAndTheSampleTextThePreviewPutIn) {
    PrinterSettings before = stored_settings();
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_FALSE(page.checked(IDC_TEXT_WATERMARK));
        EXPECT_FALSE(page.checked(IDC_IMAGE_WATERMARK));
        EXPECT_TRUE(page.click(IDC_TEXT_WATERMARK));
        EXPECT_TRUE(page.click(IDC_IMAGE_WATERMARK));
        EXPECT_EQ(ProcessSettings().TextWaterMark, 1);  // at once
        // Painting the page with the text switch on fills the empty Text with "Sample", which
        // Apply then stores as a third change.
        page.paint();
        EXPECT_STREQ(ProcessSettings().Text, "Sample");
        EXPECT_TRUE(sheet.apply());
        EXPECT_TRUE(sheet.ok());
    });
    PrinterSettings after = stored_settings();
    EXPECT_EQ(after.TextWaterMark, 1);
    EXPECT_EQ(after.ImageWaterMark, 1);
    EXPECT_STREQ(after.Text, "Sample");
    EXPECT_EQ(changed_values(before, after), (std::vector<std::string>{"TextWaterMark", "ImageWaterMark", "Text"}));
}

TEST_F(WatermarkPage, CancelLeavesTheRegistryAsItWas) {
    // Saved as 1 first, so the page opens checked and both clicks change the live record.
    ProcessSettings().TextWaterMark = 1;
    ASSERT_TRUE(SaveSettings());
    PrinterSettings before = stored_settings();
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.checked(IDC_TEXT_WATERMARK));
        page.click(IDC_TEXT_WATERMARK);
        page.click(IDC_IMAGE_WATERMARK);
        EXPECT_TRUE(sheet.cancel());
    });
    // Cancel sends no PSN_APPLY, so SaveSettings never runs and the key still matches the
    // snapshot.
    EXPECT_TRUE(changed_values(before, stored_settings()).empty());
}

TEST_F(WatermarkPage, ThePreviewIsASamplePageOfTheOrientationWithTheText) {
    struct preview_case {
        int orientation, text_watermark;
        const char* png;
    };
    // Orientations 1 and 2 go with the portrait and landscape images. The third case has the text
    // switch off, so no ink should be painted.
    const preview_case cases[] = {
        {1, 1, "page_portrait.png"},
        {2, 1, "page_landscape.png"},
        {1, 0, "page_no_text.png"},
    };
    // ProcessSettings is not reset between cases, so each case sets the fields it varies.
    for (const preview_case& c : cases) {
        SCOPED_TRACE(c.png);
        PrinterSettings& s = ProcessSettings();
        s.PageOrientation = c.orientation;
        s.TextWaterMark = c.text_watermark;
        // Index 1 of each position list is "Center", so the text is centred on the sample page.
        s.TextHorizontal = s.TextVertical = 1;
        run_sheet({WATERMARK}, [&](sheet_driver& sheet) {
            dialog_driver page = sheet.page();
            HGDIOBJ pixels = shown(page);
            // The image is written to the test output to be looked at; the checks below do not
            // read it.
            EXPECT_TRUE(quillon::gdi::save_png(pixels, quillon::test_output_path("watermark_preview/" + std::string(c.png))));
            surface painted(pixels);
            RECT frame = on_surface(page, IDC_PAGE_PREVIEW);
            RECT sample = PreviewSamplePage(frame, c.orientation);
            // The sample page is white all over, and nothing else within the frame is.
            EXPECT_TRUE(same_rect(painted.bounds(frame, [](std::uint32_t p) { return p == kWhite; }), sample));
            // Ink is red because the default TextColor is 255, which is RGB(255,0,0) and reads as
            // 0xFF0000.
            RECT ink = painted.bounds(frame, [](std::uint32_t p) { return is_ink(p, 0xFF0000); });
            if (c.text_watermark) {
                EXPECT_GT(ink.right, ink.left);
                EXPECT_GE(ink.left, sample.left);
                EXPECT_LE(ink.bottom, sample.bottom);
                // Centred both ways (within the rounding of the halves).
                EXPECT_NEAR((ink.left + ink.right) / 2.0, (sample.left + sample.right) / 2.0, 3);
            } else {
                // With no text, the bounds are the zero RECT, so right equals left.
                EXPECT_EQ(ink.right, ink.left);
            }
            EXPECT_TRUE(sheet.cancel());
        });
    }
}

// ---------------------------------------------------------------- Text Watermark

TEST_F(TextWatermark, OkTakesEveryControlAndApplyStoresThem) {
    // The colour dialog's answer is set before the sheet opens; the face hands it back when the
    // swatch is clicked.
    dialogs.face.on_choose_color(RGB(0, 128, 0));
    // This handler runs when the configure button opens IDD_TEXT_WATERMARK inside run_sheet below.
    dialogs.face.on_dialog(IDD_TEXT_WATERMARK, [](dialog_driver& d) {
        // The stored Text is empty, so InitTextWatermark shows the sample.
        EXPECT_EQ(d.text(IDC_TEXT), "Sample");
        std::vector<std::string> fonts = d.items(IDC_TEXT_FONT);
        EXPECT_NE(std::find(fonts.begin(), fonts.end(), "Liberation Serif"), fonts.end());
        // AddWatermarkFontProc leaves out empty names and faces whose names hold '@'.
        EXPECT_TRUE(std::none_of(fonts.begin(), fonts.end(),
                                 [](const std::string& f) { return f.empty() || f.find('@') != std::string::npos; }));
        EXPECT_EQ(d.text(IDC_TEXT_SIZE), "36");
        EXPECT_EQ(d.text(IDC_TEXT_HORIZONTAL), "Left");
        EXPECT_EQ(d.text(IDC_TEXT_ZORDER), "Top most");
        // The URL edit starts disabled because TextLink is off; checking the box enables it.
        EXPECT_FALSE(d.enabled(IDC_TEXT_LINK_URL));

        EXPECT_TRUE(d.type(IDC_TEXT, "Draft\r\nCopy"));
        EXPECT_TRUE(d.select(IDC_TEXT_FONT, "Liberation Serif"));
        EXPECT_TRUE(d.type(IDC_TEXT_SIZE, "48"));
        // 48 plus two up-down steps reads back as 50.
        EXPECT_TRUE(d.spin(IDC_TEXT_SIZE_SPIN, 2));
        EXPECT_EQ(d.text(IDC_TEXT_SIZE), "50");
        EXPECT_TRUE(d.type(IDC_TEXT_ROTATION, "45"));
        RECT swatch = d.rect(IDC_TEXT_COLOR);
        // The swatch's centre is strictly inside it, which ChooseTextColor needs before it opens
        // the colour dialog.
        EXPECT_TRUE(d.mouse_click((swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2));
        EXPECT_TRUE(d.click(IDC_TEXT_OUTLINE));
        EXPECT_TRUE(d.click(IDC_TEXT_LINK));
        EXPECT_TRUE(d.enabled(IDC_TEXT_LINK_URL));
        EXPECT_TRUE(d.type(IDC_TEXT_LINK_URL, "http://example.com/draft"));
        EXPECT_TRUE(d.select(IDC_TEXT_HORIZONTAL, "Center"));
        EXPECT_TRUE(d.type(IDC_TEXT_HOFFSET, "-10"));
        EXPECT_TRUE(d.select(IDC_TEXT_VERTICAL, "Bottom"));
        EXPECT_TRUE(d.type(IDC_TEXT_VOFFSET, "5"));
        EXPECT_TRUE(d.select(IDC_TEXT_ZORDER, "Bottom most"));
        EXPECT_EQ(ProcessSettings().TextColor, 255);  // the colour waits for OK
        EXPECT_TRUE(d.ok());
    });
    PrinterSettings before = stored_settings();
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_TEXT_CONFIGURE));
        // Apply saves while the sheet is open, and the later Cancel does not undo what Apply
        // stored.
        EXPECT_TRUE(sheet.apply());
        EXPECT_TRUE(sheet.cancel());
    });
    ASSERT_EQ(dialogs.face.color_dialogs().size(), 1u);
    // The colour dialog starts from the stored colour, 255, because g_text.colour is read from
    // TextColor when the dialog opens.
    EXPECT_EQ(dialogs.face.color_dialogs()[0].initial, COLORREF(255));
    EXPECT_EQ(dialogs.face.color_dialogs()[0].flags, DWORD(0x103));
    PrinterSettings after = stored_settings();
    EXPECT_STREQ(after.Text, "Draft\r\nCopy");
    EXPECT_STREQ(after.TextFont, "Liberation Serif");
    EXPECT_EQ(after.TextSize, 50);
    EXPECT_EQ(after.TextRotation, 45);
    EXPECT_EQ(after.TextColor, int(RGB(0, 128, 0)));
    EXPECT_EQ(after.TextOutLine, 1);
    EXPECT_EQ(after.TextLink, 1);
    EXPECT_STREQ(after.TextLinkE, "http://example.com/draft");
    // Position values are list indices: Center is 1 of Left, Center, Right; Bottom is 2; Bottom
    // most is 1.
    EXPECT_EQ(after.TextHorizontal, 1);
    EXPECT_EQ(after.TextHOffset, -10);
    EXPECT_EQ(after.TextVertical, 2);
    EXPECT_EQ(after.TextVOffset, 5);
    EXPECT_EQ(after.TextZOrder, 1);
    EXPECT_EQ(changed_values(before, after),
              (std::vector<std::string>{"Text", "TextFont", "TextSize", "TextColor", "TextRotation", "TextOutLine",
                                        "TextLink", "TextLinkE", "TextHorizontal", "TextHOffset", "TextVertical",
                                        "TextVOffset", "TextZOrder"}));
}

// Cancel puts back every value the dialog took over live, and a stored value the dialog cannot
// show (a rotation quillon-config once took) is kept by Cancel and by an OK that leaves it be.
TEST_F(TextWatermark, CancelPutsBackWhatWasTakenLiveAndAValueLeftAloneIsKept) {
    // -45 lies outside the rotation range of 0 to 360, so the edit shows a value that OK would
    // refuse if it were typed.
    ProcessSettings().TextRotation = -45;
    ASSERT_TRUE(SaveSettings());
    dialogs.face.on_choose_color(RGB(0, 0, 255));
    // Handlers for the same dialog are used in the order they were queued: this one serves the
    // first opening, the next one the second.
    dialogs.face.on_dialog(IDD_TEXT_WATERMARK, [](dialog_driver& d) {
        EXPECT_EQ(d.text(IDC_TEXT_ROTATION), "-45");
        d.type(IDC_TEXT_SIZE, "72");
        d.type(IDC_TEXT, "Keep");
        d.select(IDC_TEXT_FONT, "Liberation Serif");
        d.click(IDC_TEXT_OUTLINE);
        d.select(IDC_TEXT_HORIZONTAL, "Right");
        EXPECT_EQ(ProcessSettings().TextSize, 72);  // taken live for the preview
        RECT swatch = d.rect(IDC_TEXT_COLOR);
        // Three pixels in is strictly inside the swatch, so the colour dialog opens; it changes
        // only the colour that OK would take.
        d.mouse_click(swatch.left + 3, swatch.top + 3);
        d.click(IDC_TEXT_LINK);
        d.type(IDC_TEXT_LINK_URL, "http://not.taken");
        EXPECT_TRUE(d.cancel());
    });
    dialogs.face.on_dialog(IDD_TEXT_WATERMARK, [](dialog_driver& d) {
        // The first opening's Cancel put the size back to 36.
        EXPECT_EQ(d.text(IDC_TEXT_SIZE), "36");
        d.type(IDC_TEXT_SIZE, "40");
        EXPECT_TRUE(d.ok());
    });
    PrinterSettings before = stored_settings();
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_TEXT_CONFIGURE));
        EXPECT_TRUE(sheet.ok());
    });
    // The first sheet's OK saves, but Cancel had restored the whole record, so the key is
    // unchanged.
    EXPECT_TRUE(changed_values(before, stored_settings()).empty());
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_TEXT_CONFIGURE));
        EXPECT_TRUE(sheet.ok());
    });
    PrinterSettings after = stored_settings();
    // The rotation edit still shows "-45" as it did when the dialog opened, so take_numbers skips
    // it and keeps the out-of-range value.
    EXPECT_EQ(after.TextRotation, -45);
    EXPECT_EQ(after.TextSize, 40);
    // The empty text became the sample the dialog showed.
    EXPECT_EQ(changed_values(before, after), (std::vector<std::string>{"Text", "TextSize"}));
}

// A number typed outside its field's range (or none at all) is refused on OK: a message names the
// field and its range, the focus is back on the field, the dialog stays open and nothing of it is
// taken, not even live; the ends of each range are taken.
TEST_F(TextWatermark, NumbersOutsideAFieldsRangeAreRefusedAndItsEndsTaken) {
    struct number_case {
        int dialog, edit;
        const char* typed;
        const char* message;  // "" when it is taken
        int PrinterSettings::*value;
        int taken;
    };
    // Each range is tried at its end, just past it, and with a number too large for an int; the
    // 200, 360, -32767 and 32767 cases are taken.
    const number_case cases[] = {
        {IDD_TEXT_WATERMARK, IDC_TEXT_SIZE, "999", "Size takes a whole number from 1 to 200, not \"999\".",
         &PrinterSettings::TextSize, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_SIZE, "0", "Size takes a whole number from 1 to 200, not \"0\".",
         &PrinterSettings::TextSize, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_SIZE, "", "Size takes a whole number from 1 to 200; it is empty.",
         &PrinterSettings::TextSize, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_SIZE, "200", "", &PrinterSettings::TextSize, 200},
        {IDD_TEXT_WATERMARK, IDC_TEXT_ROTATION, "720", "Rotation takes a whole number from 0 to 360, not \"720\".",
         &PrinterSettings::TextRotation, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_ROTATION, "99999999999",
         "Rotation takes a whole number from 0 to 360, not \"99999999999\".", &PrinterSettings::TextRotation, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_ROTATION, "360", "", &PrinterSettings::TextRotation, 360},
        {IDD_TEXT_WATERMARK, IDC_TEXT_HOFFSET, "-99999999999",
         "The horizontal offset takes a whole number from -32767 to 32767, not \"-99999999999\".",
         &PrinterSettings::TextHOffset, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_VOFFSET, "40000",
         "The vertical offset takes a whole number from -32767 to 32767, not \"40000\".",
         &PrinterSettings::TextVOffset, 0},
        {IDD_TEXT_WATERMARK, IDC_TEXT_VOFFSET, "-32767", "", &PrinterSettings::TextVOffset, -32767},
        {IDD_IMAGE_WATERMARK, IDC_IMAGE_HOFFSET, "99999999999",
         "The horizontal offset takes a whole number from -32767 to 32767, not \"99999999999\".",
         &PrinterSettings::ImageHOffset, 0},
        {IDD_IMAGE_WATERMARK, IDC_IMAGE_VOFFSET, "-40000",
         "The vertical offset takes a whole number from -32767 to 32767, not \"-40000\".",
         &PrinterSettings::ImageVOffset, 0},
        {IDD_IMAGE_WATERMARK, IDC_IMAGE_VOFFSET, "32767", "", &PrinterSettings::ImageVOffset, 32767},
    };
    // The snapshot is taken again in each case, because an end value taken in an earlier case
    // stays stored.
    for (const number_case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.edit));
        const bool refused = *c.message != '\0';
        PrinterSettings before = stored_settings();
        size_t boxes = dialogs.face.message_boxes().size();
        // A refusal shows a message box, answered here with OK; taken cases expect no box.
        if (refused)
            dialogs.face.on_message_box(c.message, IDOK);
        dialogs.face.on_dialog(c.dialog, [&](dialog_driver& d) {
            EXPECT_TRUE(d.type(c.edit, c.typed));
            EXPECT_TRUE(d.ok());
            EXPECT_EQ(d.ended(), !refused);
            if (!refused)
                return;
            EXPECT_EQ(GetFocus(), d.item(c.edit));
            // The live value is still the one the dialog opened with. An out-of-range number is
            // not taken live, even one past INT_MAX, which is clamped before the range check.
            EXPECT_EQ(ProcessSettings().*c.value, before.*c.value);
            EXPECT_TRUE(d.cancel());
        });
        run_sheet({WATERMARK}, [&](sheet_driver& sheet) {
            EXPECT_TRUE(sheet.page().click(c.dialog == IDD_TEXT_WATERMARK ? IDC_TEXT_CONFIGURE : IDC_IMAGE_CONFIGURE));
            EXPECT_TRUE(sheet.ok());
        });
        // Counting boxes from before the case checks for exactly one message per refusal and none
        // otherwise.
        ASSERT_EQ(dialogs.face.message_boxes().size(), boxes + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(dialogs.face.message_boxes().back().caption, "Warning");
            EXPECT_TRUE(changed_values(before, stored_settings()).empty());
        } else {
            EXPECT_EQ(stored_settings().*c.value, c.taken);
        }
    }
}

// A stored face the font list does not have shows as the name with the installed face that prints
// it, or as not installed; OK keeps the stored name.
TEST_F(TextWatermark, AFaceThatIsNotListedShowsWhatPrintsItAndIsKept) {
    struct face_case {
        const char* stored;
        const char* shown;
    };
    // Arial is not in the list but resolves to Liberation Sans; the second name resolves to
    // nothing.
    for (const face_case& c : {face_case{"Arial", "Arial (Liberation Sans)"},
                               face_case{"No Such Face", "No Such Face (not installed)"}}) {
        SCOPED_TRACE(c.stored);
        std::snprintf(ProcessSettings().TextFont, sizeof ProcessSettings().TextFont, "%s", c.stored);
        ASSERT_TRUE(SaveSettings());
        dialogs.face.on_dialog(IDD_TEXT_WATERMARK, [&](dialog_driver& d) {
            EXPECT_EQ(d.text(IDC_TEXT_FONT), c.shown);
            // Changing the size gives OK something to store while the font list still shows the
            // added item.
            EXPECT_TRUE(d.type(IDC_TEXT_SIZE, "48"));
            EXPECT_TRUE(d.ok());
        });
        run_sheet({WATERMARK}, [](sheet_driver& sheet) {
            EXPECT_TRUE(sheet.page().click(IDC_TEXT_CONFIGURE));
            EXPECT_TRUE(sheet.ok());
        });
        // take_font ignores a selection equal to the added item, so the stored name survives OK.
        EXPECT_STREQ(stored_settings().TextFont, c.stored);
        EXPECT_EQ(stored_settings().TextSize, 48);
    }
}

TEST_F(TextWatermark, ThePreviewAndTheSwatchFollowTheChanges) {
    // Index 1 of both lists centres the text, as in the page preview test.
    ProcessSettings().TextHorizontal = ProcessSettings().TextVertical = 1;
    dialogs.face.on_choose_color(RGB(0, 0, 255));
    dialogs.face.on_dialog(IDD_TEXT_WATERMARK, [](dialog_driver& d) {
        RECT frame = on_surface(d, IDC_TEXT_PREVIEW);
        RECT sample = PreviewSamplePage(frame, 1);
        auto red_ink = [](std::uint32_t p) { return is_ink(p, 0xFF0000); };
        // Ink is searched only inside the sample page, in the default red.
        RECT small = surface(shown(d)).bounds(sample, red_ink);
        EXPECT_TRUE(d.type(IDC_TEXT_SIZE, "60"));  // redraws at once
        // Typing takes the size live and repaints the preview, so a paint right after shows the
        // larger text.
        RECT large = surface(d.paint()).bounds(sample, red_ink);
        EXPECT_GT(large.bottom - large.top, small.bottom - small.top);
        EXPECT_GT(large.right - large.left, small.right - small.left);

        RECT swatch = d.rect(IDC_TEXT_COLOR);
        // The click is strictly inside the swatch, so the colour dialog answers blue. The next
        // paint uses blue, though OK has not been pressed.
        EXPECT_TRUE(d.mouse_click(swatch.left + 4, swatch.top + 4));
        HGDIOBJ pixels = d.paint();
        EXPECT_TRUE(quillon::gdi::save_png(pixels, quillon::test_output_path("watermark_preview/text_dialog.png")));
        surface after(pixels);
        RECT fill = on_surface(d, IDC_TEXT_COLOR);
        // This is the inset PaintTextWatermark gives FillColorRect: two pixels in at the top left,
        // three at the bottom right.
        RECT inside{fill.left + 2, fill.top + 2, fill.right - 3, fill.bottom - 3};
        EXPECT_TRUE(same_rect(after.bounds(fill, [](std::uint32_t p) { return p == 0x0000FF; }), inside));
        RECT blue = after.bounds(sample, [](std::uint32_t p) { return is_ink(p, 0x0000FF); });
        // A change of colour alone leaves the text's box where the larger size put it.
        EXPECT_TRUE(same_rect(blue, large));
        EXPECT_TRUE(d.cancel());
    });
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_TEXT_CONFIGURE));
        EXPECT_TRUE(sheet.cancel());
    });
}

// ---------------------------------------------------------------- Image Watermark

TEST_F(ImageWatermark, OkTakesEveryControlAndApplyStoresThem) {
    dialogs.face.on_file_dialog([](const quillon::ui::file_dialog_request& r) {
        EXPECT_FALSE(r.save);
        // These checks hold what BrowseForFile sends the face: an open dialog, the first filter
        // chosen, and the edit's text as the initial file.
        EXPECT_EQ(r.flags, OFN_OVERWRITEPROMPT);
        EXPECT_EQ(r.filter_index, 1);
        EXPECT_EQ(r.initial_file, "C:\\typed.png");
        EXPECT_EQ(r.filters.size(), 3u);
        if (r.filters.size() == 3) {
            EXPECT_EQ(r.filters[0].text, "All Files(*.jpg *.png)");
            EXPECT_EQ(r.filters[0].pattern, "*.png;*.jpg;*.jpeg");
            EXPECT_EQ(r.filters[2].pattern, "*.jpg;*.jpeg");
        }
        return quillon::ui::file_dialog_answer{{"C:\\images\\logo.png"}, 0};
    });
    dialogs.face.on_dialog(IDD_IMAGE_WATERMARK, [](dialog_driver& d) {
        EXPECT_EQ(d.text(IDC_IMAGE_SIZE_LABEL), "100%");
        EXPECT_EQ(d.position(IDC_IMAGE_SIZE), 100);
        EXPECT_EQ(d.text(IDC_IMAGE_ZORDER), "Bottom most");
        // The typed path is not taken live; Browse reads it from the edit as the file dialog's
        // starting file.
        EXPECT_TRUE(d.type(IDC_IMAGE_PATH, "C:\\typed.png"));
        EXPECT_TRUE(d.click(IDC_IMAGE_BROWSE));
        EXPECT_EQ(d.text(IDC_IMAGE_PATH), "C:\\images\\logo.png");
        EXPECT_STREQ(ProcessSettings().ImagePath, "C:\\images\\logo.png");  // at once
        // Dragging through 120 to 150 updates the label on each move; ImageSize is taken only when
        // the drag releases.
        EXPECT_TRUE(d.drag(IDC_IMAGE_SIZE, {120, 150}));
        EXPECT_EQ(d.text(IDC_IMAGE_SIZE_LABEL), "150%");
        EXPECT_EQ(ProcessSettings().ImageSize, 150);  // on release
        EXPECT_TRUE(d.select(IDC_IMAGE_HORIZONTAL, "Right"));
        EXPECT_TRUE(d.type(IDC_IMAGE_HOFFSET, "12"));
        EXPECT_TRUE(d.select(IDC_IMAGE_VERTICAL, "Center"));
        EXPECT_TRUE(d.type(IDC_IMAGE_VOFFSET, "-7"));
        // -7 less one up-down step is -8.
        EXPECT_TRUE(d.spin(IDC_IMAGE_VOFFSET_SPIN, -1));
        EXPECT_TRUE(d.select(IDC_IMAGE_ZORDER, "Top most"));
        EXPECT_TRUE(d.ok());
    });
    PrinterSettings before = stored_settings();
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_IMAGE_CONFIGURE));
        EXPECT_TRUE(sheet.ok());
    });
    PrinterSettings after = stored_settings();
    EXPECT_STREQ(after.ImagePath, "C:\\images\\logo.png");
    EXPECT_EQ(after.ImageSize, 150);
    EXPECT_EQ(after.ImageHorizontal, 2);
    EXPECT_EQ(after.ImageHOffset, 12);
    EXPECT_EQ(after.ImageVertical, 1);
    EXPECT_EQ(after.ImageVOffset, -8);
    // Top most is index 0 of the z-order list; Right is 2 and Center is 1.
    EXPECT_EQ(after.ImageZOrder, 0);
    EXPECT_EQ(changed_values(before, after),
              (std::vector<std::string>{"ImagePath", "ImageSize", "ImageHorizontal", "ImageHOffset", "ImageVertical",
                                        "ImageVOffset", "ImageZOrder"}));
}

// Cancel puts back the size the track bar took on release and the file the browse button took.
TEST_F(ImageWatermark, CancelPutsBackTheReleasedSizeAndTheChosenFile) {
    // A simpler answer for the file dialog: an open dialog that chooses this one file.
    dialogs.face.on_open_files({"C:\\chosen.jpg"});
    dialogs.face.on_dialog(IDD_IMAGE_WATERMARK, [](dialog_driver& d) {
        d.drag(IDC_IMAGE_SIZE, {150});
        d.click(IDC_IMAGE_BROWSE);
        EXPECT_EQ(ProcessSettings().ImageSize, 150);  // taken at once
        EXPECT_STREQ(ProcessSettings().ImagePath, "C:\\chosen.jpg");
        d.type(IDC_IMAGE_HOFFSET, "40");
        d.select(IDC_IMAGE_HORIZONTAL, "Center");
        // Cancel puts back the record as it was when the dialog opened, undoing the size and path
        // taken at once.
        EXPECT_TRUE(d.cancel());
    });
    PrinterSettings before = stored_settings();
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_IMAGE_CONFIGURE));
        EXPECT_TRUE(sheet.ok());
    });
    EXPECT_TRUE(changed_values(before, stored_settings()).empty());
}

TEST_F(ImageWatermark, ALongPathStartsTheFileDialogWholeAndACancelKeepsTheText) {
    // Three plus 200 plus four gives a path of 207 characters, which the test expects the field to
    // hold whole.
    std::string long_path = "C:\\" + std::string(200, 'd') + ".png";
    std::snprintf(ProcessSettings().ImagePath, sizeof ProcessSettings().ImagePath, "%s", long_path.c_str());
    dialogs.face.on_file_dialog([&](const quillon::ui::file_dialog_request& r) {
        EXPECT_EQ(r.initial_file, long_path);
        // An empty answer is a cancelled file dialog, so BrowseImage returns without touching the
        // edit.
        return quillon::ui::file_dialog_answer{};
    });
    dialogs.face.on_dialog(IDD_IMAGE_WATERMARK, [&](dialog_driver& d) {
        EXPECT_TRUE(d.click(IDC_IMAGE_BROWSE));
        EXPECT_EQ(d.text(IDC_IMAGE_PATH), long_path);
        EXPECT_TRUE(d.ok());
    });
    run_sheet({WATERMARK}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_IMAGE_CONFIGURE));
        EXPECT_TRUE(sheet.ok());
    });
    // OK copies the unchanged edit back, so the whole path is stored.
    EXPECT_EQ(stored_settings().ImagePath, long_path);
}

}  // namespace
