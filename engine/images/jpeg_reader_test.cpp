/*
 * Tests of the JPEG reader on a document written to memory: cjpeg makes small JPEG files, and the
 * tests edit their bytes to move the start, change the frame, add resolution segments or damage
 * the data. Each load is judged by the output text it adds and the slot it returns, while
 * get_jpeg_size and get_jpeg_resolution are called on the same files. Refusals show as an empty
 * addition and a slot of -1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "image_files.h"
#include "image_readers.h"
#include "image_testing.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// The folder comes from process_folder once per process and is reused by every test.
std::string folder() {
    static const std::string dir = process_folder("images/jpeg");
    return dir;
}

std::string write(const std::string& name, const std::string& bytes) { return write_bytes_file(folder() + name, bytes); }

// A small JPEG file made by cjpeg with the options given.
std::string cjpeg(const std::string& name, std::vector<std::string> options = {}) {
    // A 24 by 16 RGB picture whose samples are i * 5 wrapped at 256, so the data are not flat; the
    // JPEG is cjpeg's standard output.
    picture p = blank_picture(24, 16, 3);
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = uint8_t(i * 5);
    write_pnm(folder() + name + ".ppm", p);
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(folder() + name + ".ppm");
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The file with a segment (marker and body) inserted after its JFIF segment.
std::string with_segment(const std::string& jpeg, int marker, const std::string& body) {
    const size_t length = body.size() + 2;
    // Bytes 4 and 5 are the big-endian length of the segment after FF D8, which counts its own two
    // bytes, so for a length of 16 the new segment goes in at offset 20.
    const size_t at = 4 + (size_t(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5]));
    // The new length is the body plus 2 for the length word itself, as the reader's read_segment
    // expects.
    return jpeg.substr(0, at) + char(0xFF) + char(marker) + char(length >> 8) + char(length & 0xFF) + body + jpeg.substr(at);
}

// Big-endian, as the Photoshop block sizes and fixed-point resolutions are read.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

class JpegReader : public memory_document_test {
protected:
    void SetUp() override {
        memory_document_test::SetUp();
        doc->compression_level = 6;
    }
    // Only the text this call added is returned, so an empty string means the load wrote nothing;
    // the returned slot is kept in last.
    std::string load(const std::string& path, const char* options = nullptr) {
        const size_t before = output().size();
        last = open_image_file(doc, "jpeg", path.c_str(), options, 0);
        return output().substr(before);
    }
    int last = -1;
};

TEST_F(JpegReader, TheFileFromItsStartIsTheStream) {
    const std::string jpeg = cjpeg("plain");
    std::string out = load(write("plain.jpg", jpeg));
    ASSERT_EQ(last, 0);
    // The stream must hold the file's bytes verbatim between "stream\r\n" and "\rendstream".
    EXPECT_NE(out.find("/Width 24 /Height 16 /BitsPerComponent 8 /Subtype /Image /Type /XObject /ColorSpace/DeviceRGB "
                       "/Length 2 0 R /Filter[/DCTDecode] /DecodeParms[<<>>] >>  stream\r\n" + jpeg + "\rendstream "),
              std::string::npos);
    // Up to 768 bytes of something else may come first; the stream still begins at FF D8.
    out = load(write("after-100.jpg", std::string(100, 'x') + jpeg + "trailing"));
    ASSERT_EQ(last, 1);
    EXPECT_NE(out.find(" stream\r\n" + jpeg + "trailing\rendstream "), std::string::npos);
    // The first FF lies 1000 bytes in, past MAX_START_OFFSET (768), so find_start gives up and
    // nothing is written.
    EXPECT_EQ(load(write("after-1000.jpg", std::string(1000, 'x') + jpeg)), "");
    EXPECT_EQ(last, -1);
}

TEST_F(JpegReader, FramesAndComponents) {
    const std::string progressive = cjpeg("progressive", {"-progressive"});
    const std::string gray = cjpeg("gray", {"-grayscale"});
    // A C2 frame is refused at compatibility level 12 or below and taken above it.
    doc->compatibility_level = 12;
    EXPECT_EQ(load(write("progressive.jpg", progressive)), "");
    doc->compatibility_level = 14;
    EXPECT_NE(load(write("progressive.jpg", progressive)), "");
    EXPECT_NE(load(write("gray.jpg", gray)).find("/ColorSpace/DeviceGray "), std::string::npos);

    // Twelve bits a sample: refused by the reader, while the size query still answers.
    std::string twelve = cjpeg("twelve");
    const size_t frame = twelve.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // The precision byte follows FF C0 and the two length bytes; query_jpeg stops at the frame and
    // get_jpeg_size does not look at precision, so the size still answers while loading refuses
    // anything but 8 bits.
    twelve[frame + 4] = 12;
    const std::string path = write("twelve.jpg", twelve);
    EXPECT_EQ(load(path), "");
    int w = 0, h = 0;
    EXPECT_EQ(get_jpeg_size(doc, path.c_str(), &w, &h), 1);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    // Lossless frames are refused.
    std::string lossless = cjpeg("lossless");
    // The byte after FF is the marker; C3 is among the frame types scan_jpeg fails on.
    lossless[lossless.find("\xFF\xC0") + 1] = char(0xC3);
    EXPECT_EQ(load(write("lossless.jpg", lossless)), "");

    // Adobe CMYK data are stored inverted: the XObject inverts them back.
    const std::string cmyk = folder() + "cmyk.jpg";
    cjpeg("cmyk-source");
    tool({imagemagick(), folder() + "cmyk-source.ppm", "-colorspace", "CMYK", cmyk});
    const std::string out = load(cmyk);
    EXPECT_NE(out.find("/ColorSpace/DeviceCMYK "), std::string::npos);
    // The Decode array comes from s.invert, which the reader sets only for four components with an
    // APP14 "Adobe" segment.
    EXPECT_NE(out.find("/Filter[/DCTDecode] /DecodeParms[<<>>] /Decode[1 0 1 0 1 0 1 0] >>"), std::string::npos);
}

TEST_F(JpegReader, ResolutionFromJfifAndPhotoshopSegments) {
    const std::string jpeg = cjpeg("resolution");  // JFIF, units 0, 1:1
    ASSERT_EQ(jpeg.compare(6, 4, "JFIF"), 0);
    std::string cm = jpeg;
    // The APP0 body starts at offset 6, so offset 13 is the units byte and 14 to 17 the x and y
    // densities; units 2 multiply by 2.54, giving 118 * 2.54 = 299.72, which get_jpeg_resolution
    // truncates to 299.
    cm[13] = 2, cm[14] = 0, cm[15] = 118, cm[16] = 0, cm[17] = 118;  // 118 dots per centimetre
    // A 14-byte header, "8BIM", id 03ED, an empty name padded to two bytes, size 16, then 16.16
    // fixed-point values; x is read at offset 0 and y at 8, giving 300 and 150.
    const std::string photoshop = with_segment(
        jpeg, 0xED,
        std::string("Photoshop 3.0\0", 14) + "8BIM" + std::string("\x03\xED\0\0", 4) + be32(16) +
            be32(300 << 16) + be32(0) + be32(150 << 16) + be32(0));
    struct answer {
        std::string name, bytes;
        int x, y;
    };
    const answer answers[] = {
        {"aspect.jpg", jpeg, -1, -1},
        {"centimetres.jpg", cm, 299, 299},
        {"photoshop.jpg", photoshop, 300, 150},
    };
    for (const answer& a : answers) {
        // Starting at -9 shows that each call writes both values.
        int x = -9, y = -9;
        const std::string path = write(a.name, a.bytes);
        EXPECT_EQ(get_jpeg_resolution(doc, path.c_str(), &x, &y), 1) << a.name;
        EXPECT_EQ(x, a.x) << a.name;
        EXPECT_EQ(y, a.y) << a.name;
    }
    load(folder() + "centimetres.jpg");
    ASSERT_GE(last, 0);
    EXPECT_FLOAT_EQ(doc->images.images.slots[last].resolution_x, 299.72f);
}

TEST_F(JpegReader, DamagedSegmentsAreRefusedNotFollowed) {
    const std::string jpeg = cjpeg("damaged");
    const std::string block = "8BIM" + std::string("\x03\xED\0\0", 4);
    struct damage {
        const char* name;
        std::string bytes;
    };
    std::string no_end = jpeg.substr(0, jpeg.size() - 2);
    std::string short_length = jpeg.substr(0, 2) + std::string("\xFF\xFE\x00\x01", 4) + jpeg.substr(2);
    std::string zero_length = jpeg.substr(0, 2) + std::string("\xFF\xFE\x00\x00", 4) + jpeg.substr(2);
    std::string app0_zero = jpeg;
    app0_zero[4] = 0, app0_zero[5] = 1;
    // Each case fails a different check: no FF D9 reaches END_OF_FILE, a COM length of 1 or 0 and
    // an APP0 length of 1 are below 2, a block size of 0x7FFFFFF0 exceeds what is left, a name
    // length of 0x40 runs past the body, an APP1 length of 0x7FFF runs past the file, and a lone
    // FF D8 ends before any marker.
    const damage cases[] = {
        {"no-end.jpg", no_end},
        {"short-length.jpg", short_length},
        {"zero-length.jpg", zero_length},
        {"app0-length-1.jpg", app0_zero},
        {"block-past-segment.jpg", with_segment(jpeg, 0xED, std::string("Photoshop 3.0\0", 14) + block + be32(0x7FFFFFF0) + "xx")},
        {"name-past-segment.jpg", with_segment(jpeg, 0xED, std::string("Photoshop 3.0\0", 14) + "8BIM\x03\xED\x40")},
        {"segment-past-file.jpg", jpeg.substr(0, 2) + "\xFF\xE1\x7F\xFF" + "Exif"},
        {"only-start.jpg", "\xFF\xD8"},
    };
    for (const damage& d : cases) {
        const std::string path = write(d.name, d.bytes);
        EXPECT_EQ(load(path), "") << d.name;
        EXPECT_EQ(last, -1) << d.name;
    }
    int x = 0, y = 0;
    // The damaged segments come before the frame header, so queries stop at them too and answer
    // -1.
    EXPECT_EQ(get_jpeg_resolution(doc, (folder() + "block-past-segment.jpg").c_str(), &x, &y), -1);
    EXPECT_EQ(get_jpeg_size(doc, (folder() + "short-length.jpg").c_str(), &x, &y), -1);
}

TEST_F(JpegReader, OptionWords) {
    const std::string path = write("options.jpg", cjpeg("options"));
    // The mask switch's word is taken (a colour key means nothing to lossy data); others refuse.
    EXPECT_NE(load(path, "ignoremask"), "");
    EXPECT_EQ(load(path, "sepia"), "");
    // With the mask switch set, the load by number must still give a slot, and the test expects
    // the switch to be 0 afterwards.
    doc->commands.mask_switch = 1;
    EXPECT_GE(open_image_file_by_number(doc, 2, path.c_str()), 0);
    EXPECT_EQ(doc->commands.mask_switch, 0);
}

}  // namespace
