// Test support for the image tests: small pictures written as PNM files, fixtures made with the
// Debian image tools, documents placing them, and what real readers see of the images (the
// pdfimages listing, raw streams, rendered pages). Header only.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/document_handles.h"
#include "document_testing.h"
#include "images/image_files.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace quillon {

// Pixels as 8-bit samples, rows top first: 1 (grey) or 3 (RGB) a pixel.
struct picture {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> px;
    uint8_t* at(int x, int y) { return &px[(size_t(y) * width + x) * channels]; }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * width + x) * channels]; }
    // Sample c (0..2) of (x, y), grey read as all three.
    int sample(int x, int y, int c) const { return at(x, y)[channels == 1 ? 0 : c]; }
};

// A folder of the test-output tree for `area`, one per test process (tests run side by side).
inline std::string process_folder(const std::string& area) {
    const std::string d = test_output_path(area + "/" + std::to_string(getpid()) + "/");
    std::filesystem::create_directories(d);
    return d;
}

// Writes `bytes` to `path` as they are; gives the path.
inline std::string write_bytes_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

inline picture blank_picture(int width, int height, int channels) {
    picture p;
    p.width = width, p.height = height, p.channels = channels;
    p.px.assign(size_t(width) * height * channels, 0);
    return p;
}

// Writes P5/P6 (maxval 255), or P4 for `bilevel` grey pictures (a sample below 128 is black).
inline void write_pnm(const std::string& path, const picture& p, bool bilevel = false) {
    std::ofstream out(path, std::ios::binary);
    if (bilevel) {
        out << "P4\n" << p.width << " " << p.height << "\n";
        for (int y = 0; y < p.height; ++y) {
            std::vector<uint8_t> row((p.width + 7) / 8, 0);
            for (int x = 0; x < p.width; ++x)
                if (p.sample(x, y, 0) < 128) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
        }
        return;
    }
    out << (p.channels == 1 ? "P5\n" : "P6\n") << p.width << " " << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.px.data()), std::streamsize(p.px.size()));
}

// Reads a binary PNM (P4, P5, P6; maxval 255 or 65535, cut to the high byte).
inline picture parse_pnm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    picture p;
    int maxval = 1;
    in >> magic >> p.width >> p.height;
    if (magic != "P4") in >> maxval;
    in.get();
    p.channels = magic == "P6" ? 3 : 1;
    p.px.assign(size_t(p.width) * p.height * p.channels, 0);
    if (magic == "P4") {
        const size_t row = (size_t(p.width) + 7) / 8;
        std::vector<char> bits(row);
        for (int y = 0; y < p.height; ++y) {
            in.read(bits.data(), std::streamsize(row));
            for (int x = 0; x < p.width; ++x) p.at(x, y)[0] = (bits[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        }
        return p;
    }
    const int bytes = maxval > 255 ? 2 : 1;
    std::vector<char> raw(p.px.size() * bytes);
    in.read(raw.data(), std::streamsize(raw.size()));
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = uint8_t(raw[i * bytes]);
    return p;
}

inline picture read_pnm(const std::string& path) { return parse_pnm(read_file(path)); }

// Runs a tool; its standard output goes to `out` when given. A failure is a test failure.
inline bool tool(const std::vector<std::string>& argv, const std::string& out = "") {
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    if (r.exit_code != 0) return false;
    if (!out.empty()) std::ofstream(out, std::ios::binary) << r.out;
    return true;
}

// ImageMagick's convert by its Debian name (another "convert" may stand first on the path).
inline std::string imagemagick() {
    for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
        if (std::ifstream(p).good()) return p;
    return "convert";
}

// Page `page` of `pdf` as one pixel a point: rendered at four times that and sampled at the
// centre of each point, so that the edges of the image's pixels never decide a sample.
inline picture render_page(const std::string& pdf, int page = 1, const std::string& password = "") {
    constexpr int SCALE = 4;
    std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(72 * SCALE), "-f", std::to_string(page), "-l",
                                     std::to_string(page)};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(pdf);
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const picture big = parse_pnm(r.out);
    picture p = blank_picture(big.width / SCALE, big.height / SCALE, big.channels);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            std::memcpy(p.at(x, y), big.at(x * SCALE + SCALE / 2, y * SCALE + SCALE / 2), size_t(p.channels));
    return p;
}

// Largest and mean difference of the samples of two pictures of the same size (RGB compared
// with grey as three equal samples); a size mismatch gives 255.
struct picture_difference {
    int largest = 255;
    double mean = 255;
};
inline picture_difference compare(const picture& a, const picture& b) {
    picture_difference d;
    if (a.width != b.width || a.height != b.height || a.width == 0) return d;
    long long sum = 0;
    d.largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int e = std::abs(a.sample(x, y, c) - b.sample(x, y, c));
                d.largest = std::max(d.largest, e);
                sum += e;
            }
    d.mean = double(sum) / (double(a.width) * a.height * 3);
    return d;
}

// One row of `pdfimages -list`.
struct listed_image {
    int page = 0, width = 0, height = 0, components = 0, bpc = 0, object = 0;
    std::string type, color, encoding;
};
inline std::vector<listed_image> list_images(const std::string& pdf, const std::string& password = "") {
    std::vector<std::string> argv = {"pdfimages", "-list"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(pdf);
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<listed_image> rows;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        listed_image i;
        int number;
        std::string interpolate;
        fields >> i.page >> number >> i.type >> i.width >> i.height >> i.color >> i.components >> i.bpc >> i.encoding >>
            interpolate >> i.object;
        if (fields) rows.push_back(i);
    }
    return rows;
}

// The stream data of object `object` as they stand in the file (qpdf).
inline std::string raw_stream(const std::string& pdf, int object) {
    const command_result r =
        run_command({"qpdf", "--show-object=" + std::to_string(object), "--raw-stream-data", pdf});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The dictionary of object `object` (qpdf).
inline std::string object_dictionary(const std::string& pdf, int object, const std::string& password = "") {
    std::vector<std::string> argv = {"qpdf", "--show-object=" + std::to_string(object)};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(pdf);
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// A document written under the test-output folder and registered under a handle; its file is
// closed (and the handle released) by close().
struct handle_document {
    explicit handle_document(const std::string& name, int compression = 6)
        : path(test_output_path(name)), doc(new_document()) {
        doc->fixed_identifier_set = true;
        doc->compression_level = compression;
        EXPECT_EQ(open_output_file(doc, path.c_str()), 1);
        handle = register_document(doc);
        EXPECT_GT(handle, 0);
    }
    ~handle_document() {
        release_handle(handle);
        delete_document(doc);
    }
    handle_document(const handle_document&) = delete;
    handle_document& operator=(const handle_document&) = delete;
    void close() {
        if (doc->commands.command_page_open && current_scope(doc) == SCOPE_PAGE) end_page(doc);
        close_document(doc);
    }
    std::string path;
    pdf_document* doc;
    document_handle handle = 0;
};

}  // namespace quillon
