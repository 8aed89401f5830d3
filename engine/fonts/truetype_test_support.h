// Test support for the TrueType font tests: documents on file with the
// project's fonts, text shown straight into the content stream, and the
// outside tools that read the results back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content_testing.h"
#include "document_testing.h"
#include "fonts/font_table.h"
#include "gdi_fonts.h"
#include "objects.h"
#include "output_stream.h"
#include "pages.h"
#include "pdf_check.h"
#include "pdf_document.h"
#include "text_state.h"

namespace truetype_testing {

using quillon::doc_ptr;

class TrueTypeFonts : public ::testing::Test {
protected:
    void SetUp() override {
        // The project's fonts, so that face names resolve alike everywhere.
        setenv("QUILLON_FONTS_CONF", QUILLON_TEST_FONTS_CONF, 1);
        unsetenv("QUILLON_CODEPAGE");
        quillon::reset_gdi_fonts();
        if (!std::ifstream("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf") ||
            !std::ifstream("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"))
            GTEST_SKIP() << "needs fonts-liberation2 and fonts-wqy-zenhei";
    }
    void TearDown() override {
        unsetenv("QUILLON_CODEPAGE");
        quillon::reset_gdi_fonts();
    }

    doc_ptr open_doc(const std::string& path, int compression = 6) {
        doc_ptr doc(new_document());
        doc->compression_level = compression;
        doc->fixed_identifier_set = true;
        EXPECT_EQ(open_output_file(doc.get(), path.c_str()), 1);
        return doc;
    }
};

// Shows `text` in font `font` on the open page, straight into the content stream.
inline void show(pdf_document* d, int font, int y, const std::u16string& text) {
    write_formatted(d, "BT /F%d 16 Tf 40 %d Td [", font, y);
    for (char16_t ch : text)
        write_font_text_char(d, font, ch);
    write_string(d, "] TJ ET\n");
    d->fonts.rows[size_t(font)].used_on_page = 1;
}

inline std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

inline std::string text_of(const std::string& path, const std::string& password = "") {
    std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
    if (!password.empty()) {
        argv.push_back("-upw");
        argv.push_back(password);
    }
    argv.push_back(path);
    argv.push_back("-");
    quillon::command_result r = quillon::run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Dark pixels of page 1 drawn at a low resolution.
inline long dark_pixels(const std::string& pdf) {
    std::string base = pdf + ".page";
    quillon::command_result r = quillon::run_command({"pdftoppm", "-r", "40", "-gray", "-singlefile", pdf, base});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream f(base + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    f.get();
    long dark = 0;
    for (long i = 0; i < long(w) * h; ++i)
        if (f.get() < 128)
            ++dark;
    return dark;
}

inline std::string pdffonts(const std::string& path) {
    quillon::command_result r = quillon::run_command({"pdffonts", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

inline bool have_fonttools() {
    return quillon::run_command({"/usr/bin/python3", "-c", "import fontTools"}).exit_code == 0;
}

}  // namespace truetype_testing

namespace truetype_testing {

using content_testing::image;
using content_testing::render;

// Page 1 as mupdf draws it at `dpi`.
inline image render_mupdf(const std::string& pdf, int dpi) {
    image img;
    const std::string out = pdf + ".mupdf.ppm";
    quillon::command_result r =
        quillon::run_command({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-c", "rgb", "-o", out, pdf, "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    EXPECT_EQ(magic, "P6");
    if (magic != "P6" || img.width <= 0 || img.height <= 0)
        return image{};
    img.data.resize(size_t(img.width) * size_t(img.height) * 3);
    in.read(reinterpret_cast<char*>(img.data.data()), std::streamsize(img.data.size()));
    return img;
}

// Pixels darker than middle gray.
inline long dark(const image& page) {
    long n = 0;
    for (size_t i = 0; i < page.data.size(); i += 3)
        n += page.data[i] < 128;
    return n;
}

// Pixels whose colour differs by more than a quarter between two renders of one size (-1 when
// the sizes differ).
inline long differing_pixels(const image& a, const image& b) {
    if (a.width != b.width || a.height != b.height || a.data.size() != b.data.size())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.data.size(); i += 3) {
        bool differs = false;
        for (size_t c = 0; c < 3; ++c)
            differs = differs || std::abs(int(a.data[i + c]) - int(b.data[i + c])) > 64;
        n += differs;
    }
    return n;
}

}  // namespace truetype_testing
