// Helpers shared by the page-content tests: an open document, the content bytes written by a few
// calls, and the pixels poppler renders for a finished file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document_testing.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace content_testing {

// A document writing to `path` (in memory when empty), uncompressed unless asked, with one page begun.
struct open_page {
    pdf_document* doc = nullptr;
    explicit open_page(const std::string& path = "", int compression = 0, double width = 100,
                       double height = 100) {
        doc = new_document();
        doc->compression_level = compression;
        EXPECT_EQ(open_output_file(doc, path.empty() ? nullptr : path.c_str()), 1);
        begin_page(doc, width, height);
    }
    ~open_page() {
        if (doc == nullptr) return;
        size_t length = 0;
        get_output_buffer(doc, &length);  // in-memory output counts as taken
        delete_document(doc);
    }
    // Ends the page and closes the file; the record is freed.
    void finish() {
        if (current_scope(doc) & (SCOPE_PAGE | SCOPE_PATH)) end_page(doc);
        close_document(doc);
        size_t length = 0;
        get_output_buffer(doc, &length);
        delete_document(doc);
        doc = nullptr;
    }
    open_page(const open_page&) = delete;
    open_page& operator=(const open_page&) = delete;
};

inline size_t mark(pdf_document* doc) { return doc->output.used; }

// Bytes written since `from` (uncompressed content only).
inline std::string since(pdf_document* doc, size_t from) {
    return std::string(reinterpret_cast<const char*>(doc->output.buffer) + from, doc->output.used - from);
}

using quillon::has_report;

struct rgb {
    int r, g, b;
};

struct image {
    int width = 0, height = 0;
    std::vector<uint8_t> data;  // RGB rows top to bottom
    rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {data[i], data[i + 1], data[i + 2]};
    }
    // Pixel at page coordinates (points, origin bottom left) for a render at `dpi`.
    rgb at_point(double x, double y, int dpi) const {
        const double s = dpi / 72.0;
        return at(static_cast<int>(x * s), height - 1 - static_cast<int>(y * s));
    }
    // Pixels that are not white.
    int inked() const {
        int n = 0;
        for (size_t i = 0; i + 2 < data.size(); i += 3)
            if (data[i] < 250 || data[i + 1] < 250 || data[i + 2] < 250) ++n;
        return n;
    }
};

// Renders page 1 of `pdf` with pdftoppm at `dpi` and reads the PPM back.
inline image render(const std::string& pdf, int dpi) {
    image img;
    const std::string base = pdf.substr(0, pdf.size() - 4) + "-render";
    const quillon::command_result r = quillon::run_command(
        {"pdftoppm", "-r", std::to_string(dpi), "-singlefile", "-f", "1", "-l", "1", pdf, base});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    EXPECT_EQ(magic, "P6");
    if (magic != "P6" || img.width <= 0 || img.height <= 0) return image{};
    img.data.resize(static_cast<size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.data.data()), static_cast<std::streamsize>(img.data.size()));
    return img;
}

inline bool near(rgb c, int r, int g, int b, int tolerance = 12) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const rgb& c) {
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

}  // namespace content_testing
