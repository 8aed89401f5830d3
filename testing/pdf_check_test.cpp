/*
 * Tests the PDF test helpers against real tools. make_pdf writes small PDFs by hand with exact
 * cross-reference offsets, so each broken case differs from a good file in only one known way.
 * Files go under pdf_check/ in the test output folder. run_command is checked for captured
 * streams, verbatim arguments, large output, missing programs, signals and empty stdin. The
 * validity checks must pass good, multi-page and encrypted files, and must fail on damaged ones,
 * wrong page counts, missing files and wrong or missing passwords.
 */
#include "pdf_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using quillon::command_result;
using quillon::run_command;

// A small well-formed PDF with `pages` pages, each filled with `content`.
std::string make_pdf(int pages, const std::string& content = "0 0 1 rg 10 10 100 100 re f\n",
                     const std::string& resources = "", const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objs;
  objs.push_back("<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  // Object numbers: catalog 1, page tree 2, page i at 3 + 2i, its content at 4 + 2i. With 2 pages
  // the kids are 3 and 5, the contents 4 and 6, and extras start at 7.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objs.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  for (int i = 0; i < pages; ++i) {
    objs.push_back("<</Type/Page/Parent 2 0 R" + resources + "/MediaBox[0 0 200 200]/Contents " + std::to_string(4 + 2 * i) +
                   " 0 R>>");
    // Length counts only the content; the newline before endstream is the end-of-line marker, not
    // stream data.
    objs.push_back("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
  }
  objs.insert(objs.end(), extra.begin(), extra.end());  // numbered from 3 + 2 * pages on
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Each offset is taken just before "N 0 obj", which is what the xref entry must point to.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // Entry 0 is the free-list head. Size counts it, which is why both counts are objs.size() + 1.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes, as the xref format requires: ten digits, space, five digits,
    // space, type, space, newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(objs.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string write(const std::string& name, const std::string& bytes) {
  std::string path = quillon::test_output_path("pdf_check/" + name);
  // The temporary stream flushes and closes at the end of the statement, before the path is used.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(RunCommand, CapturesBothStreamsAndTheExitCode) {
  command_result r = run_command({"sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

TEST(RunCommand, ArgumentsPassVerbatimWithoutAShell) {
  // printf reuses "%s|" for each argument. The output shows spaces, $HOME, quotes and * arrive
  // unexpanded.
  command_result r = run_command({"printf", "%s|", "a b", "$HOME", "'q'", "*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "a b|$HOME|'q'|*|");
}

TEST(RunCommand, LargeOutputOnBothStreamsDoesNotBlock) {
  // A million bytes on each stream is more than a pipe holds. Reading only one pipe at a time
  // would leave the child blocked on the other.
  command_result r = run_command({"sh", "-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 1000000u);
  EXPECT_EQ(r.err.size(), 1000000u);
}

TEST(RunCommand, MissingProgramAndSignals) {
  command_result missing = run_command({"quillon-no-such-program"});
  EXPECT_EQ(missing.exit_code, 127);
  EXPECT_NE(missing.err, "");
  EXPECT_EQ(run_command({}).exit_code, 127);
  // The shell kills itself with SIGKILL, so 128 + 9.
  EXPECT_EQ(run_command({"sh", "-c", "kill -9 $$"}).exit_code, 128 + 9);
  EXPECT_EQ(run_command({"cat"}).out, "");  // stdin is empty, never the test's own
}

TEST(TestOutputPath, UnderTheOutputFolderWithFoldersCreated) {
  namespace fs = std::filesystem;
  const char* old = std::getenv("QUILLON_TEST_OUTPUT");
  std::string saved = old ? old : "";
  // The pid in the folder name keeps parallel runs of this test apart.
  fs::path base = fs::temp_directory_path() / ("quillon-out-" + std::to_string(::getpid()));
  setenv("QUILLON_TEST_OUTPUT", base.c_str(), 1);
  std::string p = quillon::test_output_path("a/b/c.pdf");
  EXPECT_EQ(p, (base / "a/b/c.pdf").string());
  EXPECT_TRUE(fs::is_directory(base / "a/b"));
  // An absolute name loses its root and lands under the base.
  EXPECT_EQ(quillon::test_output_path("/etc/x.pdf"), (base / "etc/x.pdf").string());
  fs::remove_all(base);
  // Puts back the caller's setting, or removes it when there was none.
  if (old) setenv("QUILLON_TEST_OUTPUT", saved.c_str(), 1); else unsetenv("QUILLON_TEST_OUTPUT");
}

TEST(ExpectValidPdf, AcceptsAWellFormedFile) {
  std::string one = write("one.pdf", make_pdf(1));
  std::string three = write("three.pdf", make_pdf(3));
  EXPECT_EQ(quillon::pdf_problems(one, 1), std::vector<std::string>{});
  quillon::expect_valid_pdf(three, 3);
  quillon::expect_valid_pdf(three);
  EXPECT_EQ(quillon::pdf_page_count(three), 3);
}

TEST(ExpectValidPdf, FailsOnBrokenFiles) {
  std::string good = make_pdf(2);
  std::string bad_offset = good;
  // Ten characters past "startxref\n" is the offset's first digit, so the offset no longer matches
  // the xref table.
  bad_offset[bad_offset.rfind("startxref\n") + 10] = '9';  // startxref points elsewhere
  std::string no_eol_header = good;
  // Index 8 is the newline after "%PDF-1.4", so every later byte and recorded offset shift by one.
  no_eol_header.erase(8, 1);  // "%PDF-1.41 0 obj": the first object on the header line

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated.pdf", good.substr(0, good.size() / 2)},
      {"bad-startxref.pdf", bad_offset},
      {"header-line.pdf", no_eol_header},
      {"bad-operator.pdf", make_pdf(1, "0 0 1 rg 10 10 100 100 re f\nbogus\n")},
      {"garbage.pdf", "this is not a PDF at all\n"},
  };
  for (const auto& c : cases) {
    std::string path = write(c.name, c.bytes);
    EXPECT_FALSE(quillon::pdf_problems(path).empty()) << c.name;
  }
  // The same bytes as bad-operator.pdf. "complains" is the wording of the pdffonts, pdftotext and
  // mutool messages, not qpdf's "rejects".
  std::string path = write("bad-operator2.pdf", cases[3].bytes);
  EXPECT_NONFATAL_FAILURE(quillon::expect_valid_pdf(path), "complains");
}

TEST(ExpectValidPdf, FailsOnAWrongPageCountOrAMissingFile) {
  std::string three = write("three-count.pdf", make_pdf(3));
  EXPECT_NONFATAL_FAILURE(quillon::expect_valid_pdf(three, 2), "counts 3 pages, expected 2");
  // The file is never written, so pdf_problems stops at its first check.
  EXPECT_NONFATAL_FAILURE(quillon::expect_valid_pdf(quillon::test_output_path("pdf_check/none.pdf"), 1),
                          "no PDF file");
}

TEST(ExpectValidPdf, PassesThePasswordToEveryTool) {
  std::string plain = write("plain.pdf", make_pdf(2));
  std::string locked = quillon::test_output_path("pdf_check/locked.pdf");
  // qpdf's arguments are the user password, the owner password and a key length of 256 bits; the
  // spaces in the passwords test that each reaches the tools as one argument.
  command_result r = run_command({"qpdf", "--encrypt", "user pw", "owner pw", "256", "--", plain, locked});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  quillon::expect_valid_pdf(locked, 2, "user pw");
  quillon::expect_valid_pdf(locked, 2, "owner pw");
  // Without a password, or with a wrong one, the tools cannot open the encrypted file.
  EXPECT_FALSE(quillon::pdf_problems(locked, 2).empty());
  EXPECT_FALSE(quillon::pdf_problems(locked, 2, "wrong").empty());
}

TEST(PdfText, ExtractsTextAndReadFileKeepsBytes) {
  // With one page, the first extra object is number 3 + 2 * 1 = 5, which is what /F1 5 0 R refers
  // to.
  std::string path = write("text.pdf", make_pdf(1, "BT /F1 12 Tf 20 100 Td (Hello Quillon) Tj ET\n",
                                                "/Resources<</Font<</F1 5 0 R>>>>",
                                                {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"}));
  quillon::expect_valid_pdf(path, 1);
  EXPECT_NE(quillon::pdf_text(path).find("Hello Quillon"), std::string::npos);

  // The length is given, so the NUL stays in the string; CR LF and 0xFF check that bytes are not
  // translated.
  std::string bytes("a\0b\r\n\xff", 6);
  EXPECT_EQ(quillon::read_file(write("bytes.bin", bytes)), bytes);
  EXPECT_NONFATAL_FAILURE(quillon::read_file(quillon::test_output_path("pdf_check/missing.bin")), "cannot read");
}

}  // namespace
