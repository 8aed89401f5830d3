/*
 * Exercises the image file layer end to end: each test builds its pictures with outside image
 * tools through make, places them on a document reached by its handle, then checks the written PDF
 * with outside PDF tools for page sizes, content operators, rendered pixels and embedded images.
 * converter_fake registers its convert function as the converter library's first entry and records
 * each call, while own_temporary_folder points TMPDIR at a folder of the running test so leftover
 * converted files can be listed. Tests that could hang or run out of memory do their work in a
 * forked child through in_child, and the parent reads only an exit status.
 */
#include "image_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "commands/document_commands.h"
#include "image_readers.h"
#include "image_testing.h"
#include "module.h"
#include "outlines.h"
#include "platform/test_home.h"
#include "read_only_folder.h"
#include "security.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

std::string folder() {
    // Built once per process and reused by every helper; each fixture path is this folder with a
    // bare file name appended.
    static const std::string dir = process_folder("images/files/fixtures");
    return dir;
}

// A grey picture of `width` x `height` as a PGM file, made into `name` by the tool `argv`
// ("{in}" and "{out}" stand for the two files; without "{out}" the tool's output is the file).
std::string make(const std::string& name, int width, int height, std::vector<std::string> argv, int shade = 90) {
    // The source PGM is the target's name with .pgm added, so box.png is made from box.png.pgm,
    // the file the encrypted test later compares a page with.
    const std::string in = folder() + name + ".pgm", out = folder() + name;
    picture p = blank_picture(width, height, 1);
    // Samples cycle through seven steps of 10 above shade: shade 90 gives 90..150, shade 0 gives
    // 0..60, dark enough for the box test's below-128 check.
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = uint8_t(shade + (i % 7) * 10);
    write_pnm(in, p);
    // Removed first so a file left by an earlier run cannot pass for the output of a tool that
    // wrote nothing.
    fs::remove(out);
    bool to_file = false;
    // Placeholders are replaced in the arguments themselves; only an argument holding {out} makes
    // the tool write the file itself, otherwise tool is given out as where its output goes.
    for (std::string& a : argv) {
        if (a == "{in}") a = in;
        if (a.find("{out}") != std::string::npos) {
            a.replace(a.find("{out}"), 5, out);
            to_file = true;
        }
    }
    tool(argv, to_file ? "" : out);
    return out;
}

// A page of `width` x `height` that the command layer opened (and keeps open) on the document.
command_state& command_page(handle_document& d, int width, int height) {
    // The page is begun directly, then the command state is set as the command layer would leave
    // it; PAGE_OPENED_BY_COMMAND keeps place_open_image from ending the page, since it ends only
    // pages marked PAGE_OPENED_FOR_IMAGE.
    EXPECT_EQ(begin_page(d.doc, width, height), 1);
    command_state& c = d.doc->commands;
    c.command_page_open = 1;
    c.page_opened_for_image = PAGE_OPENED_BY_COMMAND;
    c.command_page_width = width;
    c.command_page_height = height;
    return c;
}

std::string page_sizes(const std::string& pdf) {
    // Pages 1 to 20 are asked for, so the result lists at most 20 sizes in page order, each as "W
    // x H;", e.g. "10 x 10;20 x 10;" for two pages.
    const command_result r = run_command({"pdfinfo", "-f", "1", "-l", "20", pdf});
    std::string sizes;
    std::regex line("Page +\\d+ size: +([0-9.]+ x [0-9.]+) pts");
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), line), end; i != end; ++i) sizes += (*i)[1].str() + ";";
    return sizes;
}

// The content streams of a file written uncompressed, joined.
std::string page_operators(const std::string& pdf) {
    std::string all;
    // Matches the stream keyword and line endings as the writer emits them, and the body stops at
    // its first carriage return, so only streams written as plain text yield operators.
    std::regex stream(">>  stream\r\n([^\r]*)\rendstream");
    for (std::sregex_iterator i(pdf.begin(), pdf.end(), stream), end; i != end; ++i) {
        const std::string body = (*i)[1].str();
        // Only streams that draw (Do) or transform (cm) are joined, so other streams of the file
        // do not enter the text compared.
        if (body.find("Do") != std::string::npos || body.find(" cm ") != std::string::npos) all += body;
    }
    return all;
}

// The converter stand-in: records its calls and writes a prepared file, or nothing.
struct converter_fake {
    // Static so convert, a plain function with no object, can reach them; each converter_fake
    // constructor empties them for the next case.
    static inline std::vector<std::pair<std::string, std::string>> calls;
    static inline std::string output;  // copied to the output path; empty: nothing written
    static inline int result = 1;
    static int convert(const char* in, const char* out) {
        calls.emplace_back(in, out);
        // Copies the prepared file to the output path the placement gave, which the placement then
        // reads as the converted picture.
        if (!output.empty()) std::ofstream(out, std::ios::binary) << read_file(output);
        return result;
    }
    converter_fake() {
        calls.clear();
        output.clear();
        result = 1;
        reset_module_fakes();
        // Registered as the converter library's ordinal_1, the entry looked up by number ("#1" in
        // the recorded calls); the cast goes through void (*)() to reach FARPROC from a function
        // of another type.
        register_fake_module(CONVERTER_LIBRARY,
                             {{"ordinal_1", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&convert))}});
    }
    // Clears the registered fakes so a later test without one loads the real library.
    ~converter_fake() { reset_module_fakes(); }
};

TEST(ImageFiles, KindsAreTakenFromTheFirstBytes) {
    pdf_document* doc = new_document();
    const std::string png = make("kind.png", 4, 3, {"pnmtopng", "{in}"});
    // With no output file open the document is outside SCOPE_DOCUMENT and SCOPE_PAGE, so
    // check_scope refuses before any reader runs.
    EXPECT_EQ(open_image_file(doc, "PNG", png.c_str(), nullptr, 0), -1);  // no file open yet: refused below
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    // Slot 0, the lowest free one, is returned and stays taken for the rest of the test.
    EXPECT_EQ(open_image_file(doc, "PNG", png.c_str(), nullptr, 0), 0);  // any letter case
    EXPECT_EQ(open_image_file(doc, "bmp", png.c_str(), nullptr, 0), -1);
    // The kind word decides the reader, not the file's bytes: the JPEG reader refuses a PNG file,
    // and open_image_file then resets the slot it tried.
    EXPECT_EQ(open_image_file(doc, "jpeg", png.c_str(), nullptr, 0), -1);
    // 5 is past IMAGE_KIND_PNG, so the range check returns -1 before READERS is indexed.
    EXPECT_EQ(open_image_file_by_number(doc, 5, png.c_str()), -1);
    // The jpeg open tried slot 1, the lowest free one after slot 0, and reset_image_slot freed it
    // again on failure.
    EXPECT_EQ(doc->images.images.slots[1].in_use, 0);  // a refused open leaves its slot free
    get_output_buffer(doc, nullptr);
    delete_document(doc);
}

// The files of a folder, by name.
std::vector<std::string> folder_listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary folder of this test's own ($TMPDIR while it lives).
struct own_temporary_folder {
    // Named after the running test, so no two tests share a folder; path is declared before
    // environment and is therefore set before the constructor body uses it.
    std::string path =
        process_folder("images/files/tmp") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    scoped_environment environment;
    own_temporary_folder() {
        // Emptied on every construction, so each loop iteration that makes a new one starts with
        // nothing to list.
        fs::remove_all(path);
        fs::create_directories(path);
        // The converted file is made under TMPDIR, so listing path shows whether it was deleted.
        environment.set("TMPDIR", path.c_str());
    }
};

// The converter writes into a new file of the temporary folder, never beside the picture: the
// picture's folder is left as it was, and the converted file is deleted once placed.
TEST(ImageFiles, ConvertedKindsGoThroughAFileOfTheTemporaryFolder) {
    struct conversion {
        const char* picture;
        const char* converted;  // what the converter makes of it
        const char* suffix;     // the converted file's
        const char* encoding;   // the placed image's
    };
    // Each picture is written below as plain text whose first bytes match no signature, so
    // readable_kind sends it through the converter whatever its name says.
    const conversion cases[] = {
        {"photo.gif", "photo.jpg", ".jpg", "jpeg"},
        {"scan.BMP", "scan.tif", ".tif", "image"},
    };
    for (const conversion& c : cases) {
        SCOPED_TRACE(c.picture);
        own_temporary_folder tmp;
        converter_fake fake;
        // The prepared output is 30 x 20, the page size checked below, since a page opened for an
        // image takes the image's size.
        converter_fake::output = std::string(c.suffix) == ".jpg" ? make(c.converted, 30, 20, {"cjpeg", "{in}"})
                                                                 : make(c.converted, 30, 20, {"pamtotiff", "-lzw", "{in}"});
        const std::string dir = process_folder(std::string("images/files/pictures") + c.suffix);
        const std::string picture = dir + c.picture;
        std::ofstream(picture) << "a picture the converter reads";
        // Taken before the placement, to show the picture's folder gains no file.
        const std::vector<std::string> before = folder_listing(dir);
        handle_document d(std::string("images/files/converted-") + c.picture + ".pdf");
        ASSERT_EQ(place_image_file(d.handle, picture.c_str()), 1);
        d.close();
        expect_valid_pdf(d.path, 1);
        ASSERT_EQ(converter_fake::calls.size(), 1u);
        EXPECT_EQ(converter_fake::calls[0].first, picture);
        const fs::path converted = converter_fake::calls[0].second;
        // The output path lies directly in this test's TMPDIR folder.
        EXPECT_EQ(converted.parent_path().string() + "/", tmp.path);
        EXPECT_EQ(converted.filename().string().rfind("quillon-picture-", 0), 0u) << converted;
        EXPECT_EQ(converted.extension().string(), c.suffix);
        EXPECT_EQ(folder_listing(tmp.path), std::vector<std::string>{}) << "the converted file is deleted";
        EXPECT_EQ(folder_listing(dir), before) << "nothing is made beside the picture";
        EXPECT_EQ(page_sizes(d.path), "30 x 20;");
        EXPECT_EQ(list_images(d.path).at(0).encoding, c.encoding);

        // Loaded from the program's own folder by entry number 1, and freed after the conversion.
        const std::vector<module_call> calls = recorded_module_calls();
        // Three calls per conversion: the library is loaded, entry #1 is asked for, and the
        // library is freed, leaving no module loaded.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].call, "LoadLibraryA");
        EXPECT_EQ(calls[0].argument, make_module_path("pictavo.dll"));
        // make_module_path takes the folder of the running executable, the one /proc/self/exe
        // points into.
        EXPECT_EQ(fs::path(calls[0].argument).parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
        EXPECT_EQ(calls[1].argument, "#1");
        EXPECT_EQ(calls[2].call, "FreeLibrary");
        EXPECT_EQ(loaded_module_count(), 0);
    }
}

// A picture in a folder that cannot be written to is converted all the same; a temporary folder
// that cannot take the converted file fails with the system's reason and calls no converter.
TEST(ImageFiles, OnlyTheTemporaryFolderNeedsToBeWritable) {
    converter_fake fake;
    // The 6 x 4 JPEG the converter writes out, whose size the page must take.
    converter_fake::output = make("sealed.jpg", 6, 4, {"cjpeg", "{in}"});
    read_only_folder sealed(process_folder("images/files") + "sealed");
    ASSERT_TRUE(sealed.error().empty()) << sealed.error();
    const std::string gif = sealed.path() + "/logo.gif";
    // The text begins with "GIF", so the signature is GIF, a kind not read directly, and the file
    // goes to the converter.
    std::ofstream(gif) << "GIF89a and the rest of a picture";
    // Sealed after the picture is written, so the placement can only read that folder.
    ASSERT_TRUE(sealed.seal()) << sealed.error();
    {
        own_temporary_folder tmp;
        handle_document d("images/files/converted-from-a-read-only-folder.pdf");
        ASSERT_EQ(place_image_file(d.handle, gif.c_str()), 1);
        d.close();
        expect_valid_pdf(d.path, 1);
        EXPECT_EQ(page_sizes(d.path), "6 x 4;");
    }
    {
        // The first block left one recorded call; cleared so the check below sees only this
        // block's calls.
        converter_fake::calls.clear();
        scoped_environment environment;
        // TMPDIR now names the read-only folder: making the converted file there fails before the
        // converter is called, and the report must carry the folder and the system's EROFS text.
        environment.set("TMPDIR", sealed.path().c_str());
        handle_document d("images/files/converted-into-a-read-only-folder.pdf");
        EXPECT_EQ(place_image_file(d.handle, gif.c_str()), 0);
        EXPECT_TRUE(converter_fake::calls.empty());
        ASSERT_FALSE(d.doc->reports.empty());
        EXPECT_NE(d.doc->reports.back().text.find("temporary folder " + sealed.path() + "/"), std::string::npos)
            << d.doc->reports.back().text;
        EXPECT_NE(d.doc->reports.back().text.find(std::strerror(EROFS)), std::string::npos) << d.doc->reports.back().text;
        EXPECT_EQ(loaded_module_count(), 0);
        d.close();
    }
}

TEST(ImageFiles, AFailedConversionPlacesNothingAndLeavesNoFile) {
    struct failure {
        const char* name;
        int result;           // what the converter answers
        const char* written;  // what it writes
        bool has_entry;
    };
    // Five ways a conversion fails: refused with or without a written file, a written file whose
    // first 10 bytes match no signature, one shorter than 10 bytes (signature -1), and a library
    // with no entry #1; each must return 0 and leave TMPDIR empty.
    const failure cases[] = {
        {"refused.gif", 0, nullptr, true},
        {"refused-after-writing.gif", 0, "half a file", true},
        {"not-an-image.gif", 1, "neither JPEG nor anything else", true},
        {"too-short.gif", 1, "short", true},
        {"no-entry.gif", 1, nullptr, false},
    };
    for (const failure& c : cases) {
        own_temporary_folder tmp;
        converter_fake fake;
        // Registered again with no entries, replacing the fake's ordinal_1, so the lookup by
        // number finds nothing.
        if (!c.has_entry) {
            reset_module_fakes();
            register_fake_module(CONVERTER_LIBRARY, {});
        }
        if (c.written) {
            // The text is kept in the fixtures folder; the fake copies it into the output path the
            // placement gives it.
            converter_fake::output = folder() + "written";
            std::ofstream(converter_fake::output) << c.written;
        }
        converter_fake::result = c.result;
        const std::string gif = folder() + c.name;
        std::ofstream(gif) << "GIF89a and the rest of a picture";
        handle_document d(std::string("images/files/") + c.name + ".pdf");
        EXPECT_EQ(place_image_file(d.handle, gif.c_str()), 0) << c.name;
        // Where the converter answered 1, converted_file deletes its output when place_file
        // returns; where it refused, nothing may be left either.
        EXPECT_EQ(folder_listing(tmp.path), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(loaded_module_count(), 0) << c.name;
        // No page was begun, since every case fails before place_open_image.
        EXPECT_EQ(d.doc->objects.page_count, 0) << c.name;
        d.close();
    }
}

TEST(ImageFiles, TheRealConverterIsFoundBesideTheProgram) {
    own_temporary_folder tmp;
    // No fake is registered, so the real library is loaded from the path make_module_path builds
    // beside the program.
    reset_module_fakes();
    // A BMP begins with no signature of the table, so it takes the converter road.
    const std::string bmp = make("real.bmp", 9, 7, {"ppmtobmp", "{in}"});
    handle_document d("images/files/real-converter.pdf");
    ASSERT_EQ(place_image_file(d.handle, bmp.c_str()), 1);
    d.close();
    expect_valid_pdf(d.path, 1);
    EXPECT_EQ(page_sizes(d.path), "9 x 7;");
    EXPECT_EQ(folder_listing(tmp.path), std::vector<std::string>{});
    EXPECT_EQ(loaded_module_count(), 0);
}

TEST(ImageFiles, ImagesTooLargeForAPageOfTheirOwnGoOnlyIntoAnOpenPage) {
    // 20000 across is past IMAGE_PAGE_LIMIT, 14400.
    const std::string wide = make("wide.png", 20000, 2, {"pnmtopng", "{in}"});
    handle_document d("images/files/too-large.pdf");
    // No page is open, so refused_by_page_limit asks the size and -1 comes back before the file is
    // opened.
    EXPECT_EQ(place_image_file(d.handle, wide.c_str()), -1);
    EXPECT_EQ(d.doc->objects.page_count, 0);
    EXPECT_EQ(d.doc->commands.command_page_open, 0);
    // Into a page the command layer opened, it is drawn.
    ASSERT_EQ(begin_page(d.doc, 600, 100), 1);
    d.doc->commands.command_page_open = 1;
    d.doc->commands.command_page_height = 100;
    // With a page open no limit applies: the 20000 x 2 image is scaled by 600 / 20000 = 0.03
    // across and 50 / 2 = 25 down into the box.
    d.doc->commands.image_box = {0, 0, 600, 50};
    EXPECT_EQ(place_image_file(d.handle, wide.c_str()), 1);
    d.close();
    expect_valid_pdf(d.path, 1);
}

TEST(ImageFiles, ARefusedOversizedImageLeavesNothingInTheFile) {
    // Exactly 14400 is refused too, since exceeds_page_limit tests with >=; the two TIFFs differ
    // only in compression.
    const std::vector<std::string> files = {
        make("long.png", 2, 14400, {"pnmtopng", "{in}"}),
        make("wide.jpg", 14400, 2, {"cjpeg", "{in}"}),
        make("wide.tif", 20000, 2, {"pamtotiff", "-lzw", "{in}"}),
        make("wide-none.tif", 20000, 2, {"pamtotiff", "{in}"}),
    };
    handle_document d("images/files/too-large-nothing-written.pdf", 0);
    for (const std::string& f : files) EXPECT_EQ(place_image_file(d.handle, f.c_str()), -1) << f;
    EXPECT_EQ(d.doc->objects.page_count, 0);
    begin_page(d.doc, 10, 10);
    end_page(d.doc);
    d.close();
    expect_valid_pdf(d.path, 1);
    // Every refusal came before the image was opened, so no image object reached the file.
    EXPECT_EQ(read_file(d.path).find("/Subtype /Image"), std::string::npos) << "an unused image stays in the file";
}

TEST(ImageFiles, TheImageFillsTheBoxMeasuredFromTheTopOfThePage) {
    // Shade 0 keeps every sample at 60 or below, so the placed image renders dark.
    const std::string png = make("box.png", 20, 10, {"pnmtopng", "{in}"}, 0);
    handle_document d("images/files/box.pdf", 0);
    command_state& c = command_page(d, 200, 100);
    // Box at x 10, y 20 from the top, 50 wide and 40 high.
    c.image_box = {10, 20, 50, 40};
    ASSERT_EQ(place_image_file(d.handle, png.c_str()), 1);
    EXPECT_EQ(current_scope(d.doc), SCOPE_PAGE);  // a page the command layer opened stays open
    EXPECT_EQ(c.image_box.width, 50);
    end_page(d.doc);
    close_document(d.doc);
    const std::string pdf = read_file(d.path);
    // Traced through place_open_image: sx = 50 / 20 = 2.5, sy = 40 / 10 = 4, bottom = 100 - 20 -
    // 40 = 40, so the image is drawn at 10 / 2.5 = 4 and 40 / 4 = 10 in the scaled space, at its
    // own 20 x 10.
    EXPECT_EQ(page_operators(pdf), "q 2.5 0 0 4 0 0 cm q 20 0 0 10 4 10 cm /I0 Do Q Q ");
    expect_valid_pdf(d.path, 1);
    const picture page = render_page(d.path);
    // Rendered rows count from the top, so the box covers 10..60 across and 20..60 down.
    EXPECT_LT(page.at(30, 40)[0], 128);   // inside the box: 10..60 across, 20..60 down
    EXPECT_EQ(page.at(30, 10)[0], 255);   // above it
    EXPECT_EQ(page.at(70, 40)[0], 255);   // right of it
}

TEST(ImageFiles, BoxesAtTheEndsOfTheNumberRangeLieOffThePage) {
    const std::string png = make("far.png", 20, 10, {"pnmtopng", "{in}"}, 0);
    handle_document d("images/files/far.pdf", 0);
    command_state& c = command_page(d, 200, 100);
    // First box: x at INT32_MIN, far left. Second: both at INT32_MAX, far right and below. Third:
    // height 0 takes the page height 100 with sy 1, so bottom = 100 - INT32_MIN - 100 =
    // 2147483648, far above; in double none wraps.
    for (const command_image_box& box : {command_image_box{INT32_MIN, INT32_MIN + 50, 50, 40},
                                         command_image_box{INT32_MAX, INT32_MAX, 50, 40},
                                         command_image_box{10, INT32_MIN, 50, 0}}) {
        c.image_box = box;
        EXPECT_EQ(place_image_file(d.handle, png.c_str()), 1);
    }
    end_page(d.doc);
    close_document(d.doc);
    expect_valid_pdf(d.path, 1);
    const picture page = render_page(d.path);
    // Every fifth pixel must be white: none of the three images reached the visible page.
    for (int y = 0; y < page.height; y += 5)
        for (int x = 0; x < page.width; x += 5) EXPECT_EQ(page.at(x, y)[0], 255) << x << "," << y;
}

TEST(ImageFiles, APageOpenedForAnImageEndsWithItsBookmarkUnlessKept) {
    const std::string png = make("bookmarked.png", 8, 6, {"pnmtopng", "{in}"});
    handle_document d("images/files/bookmarked.pdf");
    command_state& c = d.doc->commands;
    c.pending_bookmark = "Scanned page";
    // Width and height 0 give sx and sy 1, so the image is drawn at its own 8 x 6 on a page of
    // that size.
    c.image_box = {1, 1, 0, 0};
    ASSERT_EQ(place_image_file(d.handle, png.c_str()), 1);
    // The page was opened for the image and keep_page_open is 0, so the pending bookmark was
    // added, the page ended and the box reset.
    EXPECT_EQ(current_scope(d.doc), SCOPE_DOCUMENT);
    EXPECT_TRUE(c.pending_bookmark.empty());
    EXPECT_EQ(c.command_page_open, 0);
    EXPECT_EQ(c.page_opened_for_image, 0);
    EXPECT_EQ(c.image_box.x, 0);  // the box is reset with the page
    // Kept open: both images go onto the first one's page.
    c.keep_page_open = 1;
    ASSERT_EQ(place_image_file(d.handle, png.c_str()), 1);
    ASSERT_EQ(place_image_file(d.handle, png.c_str()), 1);
    EXPECT_EQ(current_scope(d.doc), SCOPE_PAGE);
    EXPECT_EQ(c.page_opened_for_image, PAGE_OPENED_FOR_IMAGE);
    d.close();
    // Two pages: the first image's own, and the kept one holding the other two, three images in
    // all.
    expect_valid_pdf(d.path, 2);
    const command_result outlines = run_command({"qpdf", "--json", "--json-key=outlines", d.path});
    EXPECT_NE(outlines.out.find("\"title\": \"Scanned page\""), std::string::npos) << outlines.out;
    EXPECT_EQ(list_images(d.path).size(), 3u);
}

class TiffPages : public ::testing::Test {
protected:
    static std::string three_pages() {
        const std::string a = make("p1.tif", 10, 10, {"pamtotiff", "-lzw", "{in}"});
        const std::string b = make("p2.tif", 20, 10, {"pamtotiff", "-packbits", "{in}"});
        const std::string c = make("p3.tif", 30, 10, {"pamtotiff", "-flate", "{in}"});
        const std::string all = folder() + "three.tif";
        fs::remove(all);
        // tiffcp joins the three files in order, so page n is 10n pixels wide and pages are told
        // apart by size.
        tool({"tiffcp", a, b, c, all});
        return all;
    }
};

TEST_F(TiffPages, TheCommandLayerChoosesWhichPages) {
    const std::string file = three_pages();
    struct run {
        int first, count;           // tiff_first_page, tiff_page_count
        int result;
        const char* sizes;          // the pages written
        int first_after, count_after;
    };
    // Traced through place_tiff_pages: {2,1} places page 2, then 3 - 2 reaches the count and the
    // words reset to 1 and 0; {2,5} places pages 2 and 3, page 4 fails past the first page and
    // returns 1 with the words left; {5,1} fails at page 5, not page 1, so 1 with nothing placed;
    // a count of 0 turns counting off and starts at page 1.
    const run runs[] = {
        {1, 0, 1, "10 x 10;20 x 10;30 x 10;", 1, 0},
        {2, 1, 1, "20 x 10;", 1, 0},
        {2, 5, 1, "20 x 10;30 x 10;", 2, 5},  // the file ends first: the words stay
        {5, 1, 1, "", 5, 1},                  // nothing to place, and still done
        {3, 0, 1, "10 x 10;20 x 10;30 x 10;", 3, 0},  // a count of 0 means all from page 1
    };
    for (const run& r : runs) {
        const std::string name = "images/files/tiff-pages-" + std::to_string(r.first) + "-" + std::to_string(r.count) + ".pdf";
        handle_document d(name);
        d.doc->commands.tiff_first_page = r.first;
        d.doc->commands.tiff_page_count = r.count;
        EXPECT_EQ(place_image_file(d.handle, file.c_str()), r.result);
        EXPECT_EQ(d.doc->commands.tiff_first_page, r.first_after);
        EXPECT_EQ(d.doc->commands.tiff_page_count, r.count_after);
        // A document with no page gets one before closing; its sizes are not checked, since sizes
        // is empty for that run.
        if (d.doc->objects.page_count == 0) {
            begin_page(d.doc, 10, 10);
            end_page(d.doc);
        }
        d.close();
        if (*r.sizes) {
            EXPECT_EQ(page_sizes(d.path), r.sizes) << name;
            expect_valid_pdf(d.path);
        }
    }
}

TEST_F(TiffPages, AFirstPageThatCannotBeReadPlacesNothing) {
    const std::string deep = make("deep.tif", 4, 4, {"pamtotiff", "{in}"});
    // 16 bits a sample are refused.
    const std::string wide = folder() + "sixteen.tif";
    {
        std::ofstream out(folder() + "sixteen.pgm", std::ios::binary);
        // A maxval of 65535 makes 16-bit samples: 4 x 4 pixels x 2 bytes = 32 bytes.
        out << "P5\n4 4\n65535\n" << std::string(32, '\x40');
    }
    tool({"pamtotiff", "-output=" + wide, folder() + "sixteen.pgm"});
    handle_document d("images/files/tiff-unreadable.pdf");
    // Page 1 fails to open, so place_tiff_pages returns 0 rather than the 1 it gives past the
    // first page.
    EXPECT_EQ(place_image_file(d.handle, wide.c_str()), 0);
    EXPECT_EQ(d.doc->objects.page_count, 0);
    // The document is still usable after the refusal.
    EXPECT_EQ(place_image_file(d.handle, deep.c_str()), 1);
    d.close();
    expect_valid_pdf(d.path, 1);
}

TEST(ImageFiles, BitmapsFromMemoryGetAPageOfTheirSize) {
    struct bitmap {
        int width, height, bits;
        std::vector<uint8_t> data;
        int expected_sample;  // grey of the first pixel as rendered
    };
    const bitmap bitmaps[] = {
        {10, 2, 1, {0x80, 0x00, 0x80, 0x00}, 255},   // 1 = white
        {3, 2, 8, {40, 40, 40, 40, 40, 40}, 40},
        {3, 2, 24, std::vector<uint8_t>(18, 200), 200},
    };
    for (const bitmap& b : bitmaps) {
        handle_document d("images/files/bitmap-" + std::to_string(b.bits) + ".pdf");
        ASSERT_EQ(place_image_data(d.handle, b.data.data(), b.width, b.height, b.bits), 1);
        EXPECT_EQ(current_scope(d.doc), SCOPE_DOCUMENT);
        d.close();
        expect_valid_pdf(d.path, 1);
        EXPECT_EQ(page_sizes(d.path), std::to_string(b.width) + " x " + std::to_string(b.height) + ";");
        EXPECT_NEAR(render_page(d.path).at(0, 0)[0], b.expected_sample, 2) << b.bits;
    }
    handle_document d("images/files/bitmap-refused.pdf");
    const uint8_t data[8] = {};
    // 16 bits per pixel has no case in the switch, so 0 comes back before any slot is opened.
    EXPECT_EQ(place_image_data(d.handle, data, 2, 2, 16), 0);
    EXPECT_EQ(place_image_data(0, data, 2, 2, 8), 0);
    EXPECT_EQ(place_image_data(1024, data, 2, 2, 8), 0);
    EXPECT_EQ(place_image_file(0, "x.png"), 0);
    EXPECT_EQ(place_image_file(d.handle, nullptr), 0);
    // A missing file gives signature -1, so place_file returns 0.
    EXPECT_EQ(place_image_file(d.handle, (folder() + "missing.png").c_str()), 0);
    begin_page(d.doc, 10, 10);
    end_page(d.doc);
    d.close();
}

TEST(ImageFiles, EncryptedDocumentsCarryEveryKindOfImageData) {
    // Pass-through data, a palette object and decoded rows are each encrypted with their object's key.
    const std::string jpg = make("secret.jpg", 16, 12, {"cjpeg", "{in}"});
    const std::string tif = folder() + "secret-palette.tif";
    {
        picture few = blank_picture(16, 12, 3);
        // Red cycles through 0, 100 and 200 with green 0 and blue 90: three colours in all.
        for (int i = 0; i < 16 * 12; ++i) few.px[3 * i] = uint8_t((i % 3) * 100), few.px[3 * i + 2] = 90;
        write_pnm(folder() + "secret-palette.ppm", few);
        fs::remove(tif);
        tool({"pamtotiff", "-lzw", "-output=" + tif, folder() + "secret-palette.ppm"});
    }
    const std::string png = make("secret.png", 16, 12, {"pnmtopng", "{in}"});
    handle_document d("images/files/encrypted.pdf");
    ASSERT_EQ(set_security(d.doc, 1, 0, 16, "owner", "user"), 1);
    for (const std::string& file : {jpg, tif, png}) ASSERT_EQ(place_image_file(d.handle, file.c_str()), 1) << file;
    d.close();
    expect_valid_pdf(d.path, 3, "user");
    // Decoded pages are compared with their sources, at most 3 apart in any sample.
    EXPECT_LE(compare(render_page(d.path, 2, "user"), read_pnm(folder() + "secret-palette.ppm")).largest, 3);
    EXPECT_LE(compare(render_page(d.path, 3, "user"), read_pnm(folder() + "secret.png.pgm")).largest, 3);
    const std::string prefix = test_output_path("images/files/encrypted-extracted");
    // -j writes JPEG data as stored, so the extracted file equals the source only if the stream
    // decrypts back to the file's bytes.
    ASSERT_EQ(run_command({"pdfimages", "-upw", "user", "-j", "-f", "1", "-l", "1", d.path, prefix}).exit_code, 0);
    EXPECT_TRUE(read_file(prefix + "-000.jpg") == read_file(jpg)) << "the JPEG data decrypt to the file";
}

// Runs `work` in a child process that may take `seconds`; gives its exit status as waitpid
// reports it (a child stopped by its alarm ends by SIGALRM, one whose work throws exits 99).
template <typename Work>
int in_child(unsigned seconds, Work work) {
    // The child runs under an alarm of `seconds`; _exit leaves without running the handlers and
    // destructors fork copied from the parent.
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        try {
            _exit(work());
        } catch (...) {
            _exit(99);
        }
    }
    int status = 0;
    // What the child does to the document stays in the child's memory; the parent's document is
    // unchanged.
    waitpid(child, &status, 0);
    return status;
}

TEST(ImageFiles, NamedPipesAreRefusedAtOnceOnEveryRoad) {
    // Pipes without a writer, named as each kind of image: any open that waits would hang.
    std::vector<std::string> pipes;
    // Pipes with no writer: opening one for reading would block, and the alarm would then end the
    // child by SIGALRM.
    for (const char* name : {"pipe.png", "pipe.jpg", "pipe.gif", "pipe.tif", "pipe.bmp"}) {
        pipes.push_back(folder() + name);
        fs::remove(pipes.back());
        ASSERT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
    }
    handle_document d("images/files/named-pipes.pdf");
    const int status = in_child(10, [&] {
        int wrong = 0;
        for (const std::string& p : pipes) {
            const char* path = p.c_str();
            int w = 0, h = 0;
            // Each call adds 1 when it does not give its road's refusal: 0 for place_image_file
            // and get_document_option, -1 for the rest.
            wrong += place_image_file(d.handle, path) != 0;
            wrong += image_file_signature(path) != -1;
            for (int code = QUERY_IMAGE_PAGES; code <= QUERY_IMAGE_RESOLUTION_Y; ++code)
                wrong += get_document_option(d.handle, code, reinterpret_cast<intptr_t>(&w),
                                             reinterpret_cast<intptr_t>(&h), path, "1") != 0;
            for (int kind = IMAGE_KIND_TIFF; kind <= IMAGE_KIND_PNG; ++kind) {
                wrong += open_image_file_by_number(d.doc, kind, path) != -1;
                wrong += get_image_file_size(d.doc, path, kind, 0, &w, &h) != -1;
                wrong += get_image_file_resolution(d.doc, path, kind, 0, &w, &h) != -1;
            }
            wrong += count_tiff_pages(d.doc, path) != -1;
        }
        return wrong;
    });
    // A hang ends the child by signal, so WIFEXITED fails and the signal number is shown.
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "calls that did not refuse a pipe";
    for (const std::string& p : pipes) fs::remove(p);
    begin_page(d.doc, 10, 10);
    end_page(d.doc);
    d.close();
    expect_valid_pdf(d.path, 1);
}

// An 8-bit run-length BMP of `width` x `height` whose rows are each ended at once: two bytes a
// row for a picture of any width.
std::string run_length_bmp(const std::string& name, int32_t width, int32_t height) {
    std::string b;
    // Both append little-endian: u16(0x1234) adds 0x34, then 0x12.
    const auto u16 = [&](uint32_t v) { b += char(v & 0xFF), b += char(v >> 8 & 0xFF); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    std::string data;
    // One end-of-row pair a row, so a 20000 x 20000 picture takes 40000 bytes plus 2 for the end,
    // though decoded it would hold 400 million pixels.
    for (int32_t y = 0; y < height; ++y) data += std::string("\0\0", 2);  // end of the row
    data += std::string("\0\1", 2);                                      // end of the picture
    const uint32_t offset = 14 + 40 + 256 * 4;
    b += "BM";
    u32(offset + uint32_t(data.size()));
    u32(0);
    u32(offset);
    u32(40), u32(uint32_t(width)), u32(uint32_t(height)), u16(1), u16(8), u32(1 /* RLE8 */), u32(uint32_t(data.size()));
    u32(2835), u32(2835), u32(256), u32(0);
    for (int i = 0; i < 256; ++i) u32(uint32_t(i * 0x010101));
    return write_bytes_file(folder() + name, b + data);
}

TEST(ImageFiles, APictureTooLargeToDecodeIsRefusedBeforeTheConverterDecodesIt) {
    own_temporary_folder tmp;
    reset_module_fakes();
    const std::string huge = run_length_bmp("huge.bmp", 20000, 20000);
    handle_document d("images/files/too-large-to-decode.pdf");
    // In a child with 2.5 GB of address space: decoding the picture took more, and crashed there.
    const auto started = std::chrono::steady_clock::now();
    const int status = in_child(60, [&] {
#if !defined(__SANITIZE_ADDRESS__)
        // 5 << 29 bytes is 2.5 GiB of address space; left out under AddressSanitizer, whose shadow
        // memory needs far more.
        const rlimit limit{rlim_t(5) << 29, rlim_t(5) << 29};
        setrlimit(RLIMIT_AS, &limit);
#endif
        // Adding 10 keeps the result a small exit code told apart from 99: 0 becomes 10, -1
        // becomes 9, 1 becomes 11.
        return place_image_file(d.handle, huge.c_str()) + 10;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 10) << "not refused with 0";
    // The refusal must come within seconds, not after a long decode.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(folder_listing(tmp.path), std::vector<std::string>{}) << "the file made for the conversion stays";

    // Wider than a page, yet few pixels: converted, and drawn into an open page.
    const std::string wide = run_length_bmp("wide.bmp", 20000, 2);
    // A page is open, so no page limit applies to the 20000 x 2 picture.
    command_page(d, 200, 100);
    EXPECT_EQ(place_image_file(d.handle, wide.c_str()), 1);
    EXPECT_EQ(folder_listing(tmp.path), std::vector<std::string>{});
    d.close();
    expect_valid_pdf(d.path, 1);
}

TEST(ImageFiles, SizeAndResolutionQuestions) {
    pdf_document* doc = new_document();
    const std::string png = make("size.png", 7, 5, {"pnmtopng", "-size", "3780 3780 1", "{in}"});
    const std::string bare_png = make("bare.png", 7, 5, {"pnmtopng", "{in}"});
    const std::string tif = make("size.tif", 11, 3,
                                 {"pamtotiff", "-xresolution=118", "-yresolution=118", "-resolutionunit=centimeter", "{in}"});
    const std::string jpg = make("size.jpg", 6, 4, {imagemagick(), "{in}", "-units", "PixelsPerCentimeter", "-density", "118", "{out}"});
    const std::string gif = make("size.gif", 6, 4, {"pamtogif", "{in}"});
    struct question {
        std::string path;
        int kind;
        int result, width, height, x, y;
    };
    // Resolutions are truncated: 118 per centimetre x 2.54 = 299.72 gives 299 for the TIFF and the
    // JPEG; the bare PNG records none and reads 0.
    const question questions[] = {
        {png, 4, 1, 7, 5, 96, 96},
        {bare_png, 4, 1, 7, 5, 0, 0},
        {tif, 1, 1, 11, 3, 299, 299},
        {jpg, 2, 1, 6, 4, 299, 299},
        {gif, 3, -1, -7, -7, -7, -7},
        {png, 2, -1, -7, -7, -7, -7},  // asked as the wrong kind
    };
    for (const question& q : questions) {
        int w = -7, h = -7, x = -7, y = -7;
        EXPECT_EQ(get_image_file_size(doc, q.path.c_str(), q.kind, 0, &w, &h), q.result) << q.path;
        EXPECT_EQ(get_image_file_resolution(doc, q.path.c_str(), q.kind, 0, &x, &y), q.result) << q.path;
        EXPECT_EQ(w, q.width) << q.path;
        EXPECT_EQ(h, q.height) << q.path;
        EXPECT_EQ(x, q.x) << q.path;
        EXPECT_EQ(y, q.y) << q.path;
    }
    delete_document(doc);
}

}  // namespace
