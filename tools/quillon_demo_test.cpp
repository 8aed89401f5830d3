#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "pdf_check.h"

namespace {

TEST(QuillonDemo, WritesAValidDocumentAndPrintsItsPath) {
  std::string path = quillon::test_output_path("demo/quillon-demo.pdf");
  std::string folder = std::filesystem::path(path).parent_path().string();
  std::filesystem::remove(path);
  // The demo finds the project's fonts configuration by itself.
  const char* conf = std::getenv("QUILLON_FONTS_CONF");
  std::string saved = conf ? conf : "";
  unsetenv("QUILLON_FONTS_CONF");
  quillon::command_result r = quillon::run_command({QUILLON_DEMO_PROGRAM, folder});
  if (conf) setenv("QUILLON_FONTS_CONF", saved.c_str(), 1);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, path + "\n");
  quillon::expect_valid_pdf(path, 8);

  // Standard fonts with accented letters and the signs beyond Latin-1, the installed
  // TrueType line and the Chinese line all read back as text.
  std::string text = quillon::pdf_text(path);
  for (const char* line : {"Quillon sample document", "Helvetica: Cr\u00E8me br\u00FBl\u00E9e, na\u00EFve fa\u00E7ade",
                           "Times-Roman: Se\u00F1or M\u00FCller \u00E0 l'h\u00F4tel, \u00C6r\u00F8 \u00DF",
                           "Courier: \u20AC \u00B5 \u017D", "https://www.example.com/quillon",
                           "Arial, embedded: Quillon prints caf\u00E9, na\u00EFve and \u20AC 42.",
                           "\u865A\u62DF\u6253\u5370\u673A\uFF0C\u4E2D\u6587\u5B57\u4F53\u3002"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  // Arial resolves to Liberation Sans embedded whole; SimSun to a subset with Identity-H and
  // its Unicode map.
  quillon::command_result fonts = quillon::run_command({"pdffonts", path});
  ASSERT_EQ(fonts.exit_code, 0) << fonts.err;
  EXPECT_TRUE(std::regex_search(fonts.out, std::regex("\\nArial +TrueType +WinAnsi +yes +no "))) << fonts.out;
  EXPECT_TRUE(std::regex_search(fonts.out,
                                std::regex("\\n[A-Z]{6}\\+SimSun +CID TrueType +Identity-H +yes +yes +yes ")))
      << fonts.out;
  EXPECT_TRUE(std::regex_search(fonts.out, std::regex("\\nHelvetica +Type 1 +WinAnsi "))) << fonts.out;

  // Document information, a bookmark per page and the web link.
  quillon::command_result info = quillon::run_command({"pdfinfo", path});
  EXPECT_TRUE(std::regex_search(info.out, std::regex("(^|\\n)Title: +Quillon sample document\\n"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\\nAuthor: +The Quillon developers\\n"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\\nSubject: +\\S"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\\nCreator: +quillon-demo\\n"))) << info.out;
  quillon::command_result json = quillon::run_command({"qpdf", "--json", "--json-key=outlines", path});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  for (const char* title :
       {"Standard fonts", "Installed fonts", "Colours and patterns", "Text modes", "Images", "Scanned pages"})
    EXPECT_NE(json.out.find(std::string("\"title\": \"") + title + "\""), std::string::npos) << title << json.out;
  quillon::command_result links = quillon::run_command({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
  ASSERT_EQ(links.exit_code, 0) << links.err;
  EXPECT_NE(links.out.find("/URI (https://www.example.com/quillon)"), std::string::npos);

  // The photograph is copied as JPEG data, the PNG decoded (its alpha a soft mask), and each page
  // of the TIFF file is a page of its own size.
  quillon::command_result images = quillon::run_command({"pdfimages", "-list", path});
  ASSERT_EQ(images.exit_code, 0) << images.err;
  EXPECT_TRUE(std::regex_search(images.out, std::regex("\\n +5 +0 image +240 +160 +rgb +3 +8 +jpeg "))) << images.out;
  EXPECT_TRUE(std::regex_search(images.out, std::regex("\\n +5 +1 image +120 +120 +rgb +3 +8 +image "))) << images.out;
  EXPECT_TRUE(std::regex_search(images.out, std::regex("\\n +5 +2 smask +120 +120 +gray +1 +8 +image "))) << images.out;
  EXPECT_TRUE(std::regex_search(images.out, std::regex("\\n +6 +3 image +200 +280 +gray +1 +1 +ccitt "))) << images.out;
  EXPECT_TRUE(std::regex_search(images.out, std::regex("\\n +8 +\\d+ image +200 +\\d+ +gray +1 +8 +image "))) << images.out;
  for (int page = 6; page <= 8; ++page) {
    quillon::command_result size = quillon::run_command({"pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), path});
    const char* expected[] = {"200 x 280", "200 x 140", "200 x 100"};
    EXPECT_NE(size.out.find(expected[page - 6]), std::string::npos) << size.out;
  }
}

TEST(QuillonDemo, FailsWhenTheFileCannotBeWritten) {
  // A file stands where the folder should be.
  std::string blocker = quillon::test_output_path("demo-blocked");
  std::filesystem::remove_all(blocker);
  std::ofstream(blocker) << "not a folder";
  quillon::command_result r = quillon::run_command({QUILLON_DEMO_PROGRAM, blocker + "/sub"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
}

}  // namespace
