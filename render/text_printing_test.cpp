// Printed text through the plug-in's library as the printing system loads it: recorded jobs and
// text files printed by the print host, read back with real readers (pdftotext, pdffonts, qpdf).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "content_testing.h"
#include "platform/codepage.h"
#include "platform/registry_testing.h"
#include "plugin_testing.h"
#include "text_testing.h"
#include "win_time.h"

namespace {

using quillon::expect_printed;
using quillon::plugin_home;
using quillon::read_word;

// The job's pages are 300 device units an inch; with PageScale 50 and margins of 30 points left
// and 20 points at the top, a device unit is this many points.
constexpr double SCALE = 72.0 / 300 * (565.0 / 595) * 0.5;
constexpr double MARGIN_LEFT = 30, MARGIN_TOP = 20;

double page_x(double device_x) { return device_x * SCALE + MARGIN_LEFT; }
double page_y(double device_y) { return 842 - device_y * SCALE - MARGIN_TOP; }

void set_geometry(PrinterSettings& s)
{
    s.PageScale = 50;
    s.PageMarginL = int(MARGIN_LEFT);
    s.PageMarginT = int(MARGIN_TOP);
}

// Fonts of every kind the text takes: plain, embedded, simulated bold, stretched (the letters are
// equally wide in Arial and Times New Roman, so each run reads as one word); the last run
// lies in the page's second band.
const char TEXT_JOB[] =
    "qjob 1\n"
    "font arial \"Arial\" 200\n"
    "font times \"Times New Roman\" 200\n"
    "font courier \"Courier New\" 200 sim=bold\n"
    "font wide \"Arial\" 200 scalex=2\n"
    "brush red solid 0x0000FF\n"
    "brush blue solid 0xFF0000\n"
    "text plain \"NUHUN\" 200 400 step=144\n"
    "text serif \"NUHUN\" 200 800 step=144\n"
    "text bold \"NUHUN\" 200 1200 step=120\n"
    "text stretched \"NUHUN\" 200 1600 step=288\n"
    "text banded \"BANDED\" 200 300 step=144\n"
    "page\n"
    "band 0 0\n"
    "textout plain arial brush=red\n"
    "textout serif times brush=blue\n"
    "textout bold courier\n"
    "textout stretched wide\n"
    "band 0 1800\n"
    "textout banded arial\n"
    "endpage\n";

TEST(TextPrinting, RecordedTextLandsWhereItWasPrinted)
{
    plugin_home home("text_positions");
    set_geometry(home.settings);
    home.settings.FontEmbedList = {FontFaceName{"Times New Roman"}};
    home.settings.FontEmbed = 1;
    const std::string pdf = home.host("text.pdf");
    expect_printed(home.print("text.pdf", TEXT_JOB, true), pdf, 1);

    const std::vector<read_word> words = quillon::pdf_words(pdf);
    ASSERT_EQ(words.size(), 5u);
    const struct {
        double device_y;  // of the baseline, on the page
    } baselines[] = {{400}, {800}, {1200}, {1600}, {1800 + 300}};
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i].text);
        EXPECT_EQ(words[i].text, i == 4 ? "BANDED" : "NUHUN");
        EXPECT_NEAR(words[i].left, page_x(200), 1.0);
        const double baseline = page_y(baselines[i].device_y);
        EXPECT_LT(words[i].lower, baseline);
        EXPECT_GT(words[i].upper, baseline + 200 * SCALE * 0.5);
        EXPECT_LT(words[i].upper, baseline + 200 * SCALE);
    }
    // Stretched to twice the width, as the font's transform asks.
    const double plain = words[0].right - words[0].left, stretched = words[3].right - words[3].left;
    EXPECT_NEAR(stretched / plain, 2.0, 0.05);

    const std::string fonts = quillon::run_command({"pdffonts", pdf}).out;
    for (const char* line : {"Arial                                TrueType          WinAnsi          no ",
                             "Times New Roman                      TrueType          WinAnsi          yes",
                             "Courier New,Bold                     TrueType          WinAnsi          no "})
        EXPECT_NE(fonts.find(line), std::string::npos) << line << "\n" << fonts;

    // The colours of the brushes.
    content_testing::image page = content_testing::render(pdf, 150);
    ASSERT_GT(page.width, 0);
    auto inked_near = [&](const read_word& w, content_testing::rgb c) {
        int found = 0;
        for (double y = w.lower; y < w.upper; y += 0.25)
            for (double x = w.left; x < w.right; x += 0.25)
                if (content_testing::near(page.at_point(x, y, 150), c.r, c.g, c.b, 40)) ++found;
        return found;
    };
    EXPECT_GT(inked_near(words[0], {255, 0, 0}), 20);
    EXPECT_EQ(inked_near(words[0], {0, 0, 255}), 0);
    EXPECT_GT(inked_near(words[1], {0, 0, 255}), 20);
    EXPECT_GT(inked_near(words[2], {0, 0, 0}), 20);
}

TEST(TextPrinting, LinksCoverAddressesPrintedInPieces)
{
    plugin_home home("text_links");
    set_geometry(home.settings);
    home.settings.LinksAuto = 1;
    home.settings.LinksBorder = 2;
    home.settings.LinksColor = 0x00FF00;
    // Courier New at 100 device units: 60 units from glyph to glyph. The address of the first line
    // comes in three calls; the second line's in the page's second band.
    const std::string job =
        "qjob 1\n"
        "font mono \"Courier New\" 100\n"
        "text a \"See www.exa\" 100 400 step=60\n"
        "text b \"mple.co\" 760 400 step=60\n"
        "text c \"m/docs?id=7 or\" 1180 400 step=60\n"
        "text d \"write to ann@example.org\" 100 300 step=60\n"
        "page\n"
        "band 0 0\n"
        "textout a mono\ntextout b mono\ntextout c mono\n"
        "band 0 1800\n"
        "textout d mono\n"
        "endpage\n";
    const std::string pdf = home.host("links.pdf");
    expect_printed(home.print("links.pdf", job, true), pdf, 1);

    const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
    ASSERT_EQ(links.size(), 2u);
    const std::vector<read_word> words = quillon::pdf_words(pdf);
    EXPECT_EQ(links[0].uri, "http://www.example.com/docs?id=7");
    quillon::expect_link_over(links[0], quillon::find_word(words, "www.example.com/docs?id=7"));
    EXPECT_EQ(links[1].uri, "mailto:ann@example.org");
    quillon::expect_link_over(links[1], quillon::find_word(words, "ann@example.org"));
    for (const quillon::read_link& link : links) {
        EXPECT_NE(link.object.find("\"/C\":[0,1,0]"), std::string::npos) << link.object;
        EXPECT_NE(link.object.find("\"/Border\":[0,0,1]"), std::string::npos) << link.object;
    }
}

// The lines pdftotext -layout reads, without trailing blanks or empty lines at the end.
std::vector<std::string> layout_lines(const std::string& pdf)
{
    const quillon::command_result r = quillon::run_command({"pdftotext", "-layout", pdf, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line, '\n');) {
        line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Prints the file `text` with quillon-print into T:\<pdf_name>: it says it wrote it, and the
// file is a valid PDF of one page. The PDF's host path.
std::string print_text_file(plugin_home& home, const std::string& text, const std::string& pdf_name)
{
    home.save_settings(pdf_name);
    const quillon::command_result r =
        quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string pdf = home.host(pdf_name);
    EXPECT_EQ(r.out, "quillon-print: PDF written to " + pdf + "\n");
    quillon::expect_valid_pdf(pdf, 1);
    return pdf;
}

TEST(TextPrinting, TextFilesGiveTheirLinesBack)
{
    plugin_home home("text_file");
    const std::string text = home.host("letter.txt");
    // Line ends of every kind; the last character of a line is kept whatever ends it.
    std::ofstream(text, std::ios::binary) << "Dear reader,\r\n"
                                             "\n"
                                             "these lines end in CR LF, in LF alone\r"
                                             "or in CR alone.\n"
                                             "Prices: 12.50 EUR (caf\xC3\xA9 au lait) & 3 x \"tea\"\r\n"
                                             "\tindented by a tab\n"
                                             "last line without an end";
    const std::string pdf = print_text_file(home, text, "letter.pdf");
    const std::vector<std::string> expected = {
        "Dear reader,",
        "",
        "these lines end in CR LF, in LF alone",
        "or in CR alone.",
        "Prices: 12.50 EUR (caf\xC3\xA9 au lait) & 3 x \"tea\"",
        "        indented by a tab",
        "last line without an end",
    };
    std::vector<std::string> lines = layout_lines(pdf);
    // pdftotext -layout keeps the page's left margin: the lines share an indent.
    size_t indent = lines.empty() ? 0 : lines[0].find_first_not_of(' ');
    for (std::string& line : lines) line.erase(0, std::min(indent, line.size()));
    EXPECT_EQ(lines, expected);
}

// A text file is read as an application reads it (a byte-order mark, else UTF-8 when the bytes are
// UTF-8, else the ANSI code page) and set in a face that holds its characters: each gives its
// characters back.
TEST(TextPrinting, TextFilesOfEveryEncodingGiveTheirCharactersBack)
{
    const struct {
        const char* name;
        const char* code_page;
        std::string bytes;
        std::string expected;  // UTF-8
    } cases[] = {
        {"latin1", "1252", "caf\xE9 na\xEFve \x80 5\n", "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 5"},
        {"utf8", "1252", "caf\xC3\xA9 na\xC3\xAFve\n", "caf\xC3\xA9 na\xC3\xAFve"},
        {"utf8-bom", "1252", "\xEF\xBB\xBF" "caf\xC3\xA9\n", "caf\xC3\xA9"},
        {"utf16le", "1252", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0 \0\xAC\x20\n\0", 16),
         "caf\xC3\xA9 \xE2\x82\xAC"},
        {"utf16be", "1252", std::string("\xFE\xFF\0c\0a\0f\0\xE9\0 \x20\xAC\0\n", 16),
         "caf\xC3\xA9 \xE2\x82\xAC"},
        // "中文打印" in the code page's bytes, and in UTF-8 (Latin letters in an unembedded CJK face
        // read back full-width).
        {"gbk", "936", "\xD6\xD0\xCE\xC4\xB4\xF2\xD3\xA1\n", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x89\x93\xE5\x8D\xB0"},
        {"zh-utf8", "936", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x89\x93\xE5\x8D\xB0\n",
         "\xE4\xB8\xAD\xE6\x96\x87\xE6\x89\x93\xE5\x8D\xB0"},
        // "日本語のテキスト" in Shift-JIS, and in UTF-8.
        {"sjis", "932", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
        {"ja-utf8", "932",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\n",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
        // "Привет, мир" in code page 1251, and in UTF-8.
        {"cp1251", "1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\n",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
        {"ru-utf8", "1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\n",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
        // The euro of code page 936 (its byte 0x80) among Chinese, and the blank after it.
        {"euro-936", "936", "\x80 5 \xD6\xD0\xCE\xC4 x\n", "\xE2\x82\xAC 5 \xE4\xB8\xAD\xE6\x96\x87 x"},
        // "שלום עולם" in code page 1255: read back in its own order, so laid out from the right.
        {"hebrew-1255", "1255", "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED\n",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
        // "سلام عليكم" in code page 1256, in a face that holds Arabic.
        {"arabic-1256", "1256", "\xD3\xE1\xC7\xE3 \xDA\xE1\xED\xDF\xE3\n",
         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85"},
        // "ภาษาไทย" in code page 874, in a face that holds Thai.
        {"thai-874", "874", "\xC0\xD2\xC9\xD2\xE4\xB7\xC2 ok\n",
         "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 ok"},
        // "Hưng Đà đơ ₫" in code page 1258: the last letter of the line too.
        {"vietnamese-1258", "1258", "H\xFDng \xD0\xE0 \xF0\xF5 \xFE\n",
         "H\xC6\xB0ng \xC4\x90\xC3\xA0 \xC4\x91\xC6\xA1 \xE2\x82\xAB"},
        // A decomposed accent prints as its letter, in one column.
        {"decomposed", "1252", "Cafe\xCC\x81 ok\n", "Caf\xC3\xA9 ok"},
        {"decomposed-1251", "1251", "\xD0\xB8\xCC\x86\xD0\xB4 \xD0\xB5\xCC\x88\n", "\xD0\xB9\xD0\xB4 \xD1\x91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_home home(std::string("text_encoding_") + c.name);
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        const std::string text = home.host(std::string(c.name) + ".txt");
        std::ofstream(text, std::ios::binary) << c.bytes;
        const std::string pdf = print_text_file(home, text, "out.pdf");
        std::vector<std::string> lines = layout_lines(pdf);
        ASSERT_EQ(lines.size(), 1u);
        // pdftotext marks a right-to-left line with an embedding and its end (U+202B, U+202C).
        std::string line = lines[0].substr(lines[0].find_first_not_of(' '));
        for (const char* mark : {"\xE2\x80\xAB", "\xE2\x80\xAC"})
            for (size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, 3);
        EXPECT_EQ(line, c.expected);
    }
}

// Every code page the printer is set to gives back the whole of a word of its script, its last
// letter too (a code page that composes a letter with the marks after it holds the last one until
// told that the text ends): characters to bytes and back, the host programs' UTF-8 and back, a
// folder quillon-config makes by that name, and a printed file of that name saved into it.
TEST(TextPrinting, EveryCodePageKeepsAWordToItsLastLetter)
{
    const struct {
        UINT code_page;
        const char* word;  // UTF-8
    } cases[] = {
        {874, "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},  // ภาษาไทย
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},  // 日本語テキスト
        {936, "\xE4\xB8\xAD\xE6\x96\x87\xE6\x8A\xA5\xE5\x91\x8A"},                                  // 中文报告
        {949, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},                                              // 한국어
        {950, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xA0\xB1\xE5\x91\x8A"},                                  // 中文報告
        {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA"},                                                     // Łódź
        {1251, "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"},                                         // Отчёт
        {1252, "Caf\xC3\xA9"},                                                                      // Café
        {1253, "\xCE\x91\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xAC"},                         // Αναφορά
        {1254, "\xC3\x87\x61\x6C\xC4\xB1\xC5\x9F"},                                                 // Çalış
        {1255, "\xD7\x93\xD7\x95\xD7\x97\xD7\x95\xD7\xAA"},                                         // דוחות
        {1256, "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1"},                                         // تقرير
        {1257, "P\xC4\x81rskats"},                                                                  // Pārskats
        {1258, "H\xC6\xB0ng"},                                                                      // Hưng
    };
    plugin_home home("code_page_words");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_page);
        const std::u16string wide = quillon::utf16_from_utf8(c.word);
        const int n = WideCharToMultiByte(c.code_page, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
        ASSERT_GT(n, 0);
        std::string bytes(size_t(n), '\0');
        BOOL missing = FALSE;
        ASSERT_EQ(WideCharToMultiByte(c.code_page, 0, wide.data(), int(wide.size()), bytes.data(), n, nullptr, &missing), n);
        EXPECT_FALSE(missing);
        const int units = MultiByteToWideChar(c.code_page, 0, bytes.data(), n, nullptr, 0);
        std::u16string back(size_t(std::max(units, 0)), u'\0');
        EXPECT_EQ(MultiByteToWideChar(c.code_page, 0, bytes.data(), n, back.data(), units), units);
        EXPECT_EQ(quillon::utf8_from_utf16(back), c.word);

        home.home().environment().set("QUILLON_CODEPAGE", std::to_string(c.code_page).c_str());
        const std::optional<std::string> ansi = quillon::utf8_to_ansi(c.word);
        ASSERT_TRUE(ansi.has_value());
        EXPECT_EQ(*ansi, bytes);
        EXPECT_EQ(quillon::ansi_to_utf8(*ansi), c.word);
        EXPECT_EQ(quillon::ansi_to_utf8_exact(*ansi).value_or(""), c.word);

        // The folder is made by its name, shown back as set, and the PDF of "<word>.txt" goes into
        // it as "<word>.pdf".
        const std::string folder = std::string("OutputSavePath=T:\\") + c.word;
        quillon::command_result r = quillon::run_command({QUILLON_CONFIG_PROGRAM, "OutputAutoSave=2", folder});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        r = quillon::run_command({QUILLON_CONFIG_PROGRAM, "OutputSavePath"});
        EXPECT_EQ(r.out, folder + "\n");
        EXPECT_TRUE(std::filesystem::is_directory(home.host(c.word)));
        const std::string text = home.host(std::string(c.word) + ".txt");
        std::ofstream(text, std::ios::binary) << "a word\n";
        r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string pdf = home.host(std::string(c.word) + "/" + c.word + ".pdf");
        EXPECT_EQ(r.out, "quillon-print: PDF written to " + pdf + "\n");
        quillon::expect_valid_pdf(pdf, 1);
    }
}

// A document's accented name reaches the host as UTF-8: the PDF of "résumé.txt" saved into a
// folder is "résumé.pdf", whatever the code page holds it as on the way.
TEST(TextPrinting, AccentedNamesGiveUtf8HostFiles)
{
    plugin_home home("accented_name");
    const std::string text = home.host("r\xC3\xA9sum\xC3\xA9.txt");
    std::ofstream(text, std::ios::binary) << "CV\n";
    // Saved into the folder T:\ under the document's name.
    home.save_settings("");
    const quillon::command_result r =
        quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string pdf = home.host("r\xC3\xA9sum\xC3\xA9.pdf");
    EXPECT_EQ(r.out, "quillon-print: PDF written to " + pdf + "\n");
    quillon::expect_valid_pdf(pdf, 1);
}

TEST(TextPrinting, AJobWithoutAFileSaysWhy)
{
    // quillon-print names the file the printer could not write, or says that it had none to
    // write to and how to save without asking.
    plugin_home home("no_file");
    const std::string text = home.host("note.txt");
    std::ofstream(text) << "a note\n";
    std::ofstream(home.host("afile")) << "a file where a folder should be\n";
    const struct {
        const char* what;
        int auto_save;
        const char* save_path;
        std::string err;
    } cases[] = {
        {"missing folder", 2, "T:\\missing\\x.pdf",
         "quillon-print: the PDF file " + home.host("missing/x.pdf") + " could not be written: cannot reach " +
             home.host("missing") + ": No such file or directory\n"},
        {"a file in the folder's place", 2, "T:\\afile\\x.pdf",
         "quillon-print: the PDF file " + home.host("afile/x.pdf") + " could not be written: cannot reach " +
             home.host("afile") + ": Not a directory\n"},
        {"unmapped drive", 2, "Q:\\x.pdf",
         "quillon-print: the PDF file Q:\\x.pdf could not be written: the drive Q: is not mapped to a folder (map it "
         "with QUILLON_DRIVE_Q=FOLDER)\n"},
        {"asking with no display", 1, "T:\\x.pdf",
         "quillon-print: no PDF was written: the printer asks where to save it, and no display: neither "
         "DISPLAY nor WAYLAND_DISPLAY is set\n"
         "quillon-print: to save without asking: quillon-config OutputAutoSave=2 'OutputSavePath=C:\\out'\n"},
    };
    for (const auto& c : cases) {
        home.settings.OutputAutoSave = c.auto_save;
        std::snprintf(home.settings.OutputSavePath, sizeof home.settings.OutputSavePath, "%s", c.save_path);
        ASSERT_TRUE(SaveSettings(home.settings));
        const quillon::command_result r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        // (The dialog layer may have said first that it had no window to show.)
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err) << c.what;
    }
}

// A document whose automatic name is longer than a path may be is not printed, and quillon-print
// says which file and why (not that it had no display to ask on); nothing is left behind.
TEST(TextPrinting, ANameTooLongIsSaidToBe)
{
    plugin_home home("name_too_long");
    const std::string text = home.host("note.txt");
    std::ofstream(text) << "a note\n";
    const std::string name(255, 'n');  // as long as a document name may be
    for (int exist : {1, 2}) {
        SCOPED_TRACE("OutPutSaveExist " + std::to_string(exist));
        home.settings.OutPutSaveExist = exist;
        home.save_settings("");
        const quillon::command_result r =
            quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, "--job-name", name, text});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        const std::string pdf = home.host(name + (exist == 2 ? "000.pdf" : ".pdf"));
        EXPECT_EQ(r.err, "quillon-print: the PDF file " + pdf + " could not be written: the path is longer than 259 characters\n");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(home.drive())) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"note.txt"});
    }
}

// While another process holds the registry's write lock the print goes on at once with the
// user's settings (here: encrypted); a registry that cannot be read stops it, said with its place,
// and no PDF is made with the defaults.
TEST(TextPrinting, APrintUsesTheSettingsOrSaysWhyItCannot)
{
    plugin_home home("settings_unreadable");
    home.home().environment().set("QUILLON_REGISTRY_WAIT", "0.5");
    const std::string text = home.host("letter.txt");
    std::ofstream(text) << "Confidential\n";
    home.settings.SecurityUsePDF = 1;
    std::snprintf(home.settings.SecurityUserPassword, sizeof home.settings.SecurityUserPassword, "pw");
    home.save_settings("letter.pdf");
    const std::string pdf = home.host("letter.pdf");
    {
        quillon::registry_reset();
        quillon::registry_lock_holder holder(2);
        ASSERT_TRUE(holder.held());
        auto start = std::chrono::steady_clock::now();
        const quillon::command_result r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "the print waited";
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "quillon-print: PDF written to " + pdf + "\n");
        quillon::expect_valid_pdf(pdf, 1, "pw");
        EXPECT_EQ(quillon::pdf_page_count(pdf), -1) << "not encrypted";
    }
    std::filesystem::remove(pdf);
    ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::junk_page));
    const quillon::command_result r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quillon-print: the settings could not be read from " + quillon::registry_database_path() +
                         ": database disk image is malformed\n");
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A document name holding folder parts names only a file in the output folder: the job's name
// "x\..\y" prints y.pdf there, and one of nothing but dots and separators document.pdf.
TEST(TextPrinting, ADocumentNameWithFolderPartsStaysInTheOutputFolder)
{
    plugin_home home("name_with_folders");
    const std::string text = home.host("note.txt");
    std::ofstream(text) << "a note\n";
    home.save_settings("");
    for (const auto& [name, file] : {std::pair<std::string, std::string>{"x\\..\\y", "y.pdf"}, {"../..", "document.pdf"}}) {
        SCOPED_TRACE(name);
        const quillon::command_result r =
            quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, "--job-name", name, text});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "quillon-print: PDF written to " + home.host(file) + "\n");
        quillon::expect_valid_pdf(home.host(file), 1);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.drive())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"document.pdf", "note.txt", "y.pdf"}));
}

// A registry file that is empty (a full disk's) or one another process holds in its opening turn
// stops the print within the wait, said with the registry's place and what is wrong; no PDF is
// made with the defaults and the registry's bytes stay as they were.
TEST(TextPrinting, AnEmptyOrHeldRegistryStopsThePrintAndIsLeftAsItWas)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held open" : "emptied");
        plugin_home home(held ? "registry_held" : "registry_emptied");
        home.home().environment().set("QUILLON_REGISTRY_WAIT", "0.5");
        const std::string text = home.host("letter.txt");
        std::ofstream(text) << "Confidential\n";
        home.save_settings("letter.pdf");
        const std::string path = quillon::registry_database_path();
        std::unique_ptr<quillon::registry_lock_holder> holder;
        if (held) {
            quillon::registry_reset();
            holder = std::make_unique<quillon::registry_lock_holder>(20, quillon::registry_hold::opening_turn);
            ASSERT_TRUE(holder->held());
        } else {
            ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::emptied));
        }
        const std::string before = quillon::registry_file_bytes(path);
        const auto start = std::chrono::steady_clock::now();
        const quillon::command_result r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, text});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "it waited beyond the wait";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        const std::string why = held ? "the registry is busy: another process has held " + home.home().path() +
                                           "/.registry/opening.lock longer than the wait of 0.5 s (QUILLON_REGISTRY_WAIT)"
                                     : "damaged: the file is empty";
        EXPECT_EQ(r.err, "quillon-print: the settings could not be read from " + path + ": " + why + "\n");
        EXPECT_FALSE(std::filesystem::exists(home.host("letter.pdf")));
        EXPECT_EQ(quillon::registry_file_bytes(path), before);
        if (holder) holder->end();
    }
}

// A PDF's bytes with its file identifier left out: the identifier digests the file's path too.
std::string without_identifier(std::string pdf)
{
    const size_t at = pdf.rfind("/ID[");
    const size_t end = at == std::string::npos ? at : pdf.find(']', at);
    if (end != std::string::npos) pdf.erase(at + 4, end - at - 4);
    return pdf;
}

// A text file's PDF, byte for byte, with the clock fixed and the file identifier left out: the
// text path's characters, faces and links come out as they always have. A changed golden file
// must be looked at, never just taken.
TEST(TextPrinting, TextFilesGiveTheGoldenBytes)
{
    const struct {
        const char* name;
        const char* code_page;
        std::string text;
    } cases[] = {
        {"golden_text", "1252", quillon::SAMPLE_TEXT_FILE},
        // Chinese in its own face.
        {"golden_cjk", "936", "\xE4\xB8\xAD\xE6\x96\x87 text \xE6\x89\x93\xE5\x8D\xB0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_home home(c.name);
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        home.settings.LinksAuto = 1;
        const std::string text = home.host(std::string(c.name) + ".txt");
        std::ofstream(text, std::ios::binary) << c.text;
        quillon::scoped_fixed_clock clock(1767225600, 60);
        const auto r = home.print("out.pdf", text, false);
        ASSERT_TRUE(r.ok) << r.error;
        const std::string pdf = home.host("out.pdf");
        quillon::expect_valid_pdf(pdf, r.pages);
        const std::string golden = std::string(QUILLON_RENDER_TESTDATA) + "/" + c.name + ".pdf";
        if (!std::filesystem::exists(golden)) {
            ADD_FAILURE() << "no golden file " << golden << ": copy " << pdf << " there once it is checked";
            continue;
        }
        EXPECT_TRUE(without_identifier(quillon::read_file(pdf)) == without_identifier(quillon::read_file(golden)))
            << pdf << " differs from " << golden;
    }
}

}  // namespace
