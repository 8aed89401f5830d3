// Test support: the test-output folder, running the PDF checking tools, and the shared
// validity check every written PDF goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// Path for a file a test writes: `name` (may hold sub-folders) under $QUILLON_TEST_OUTPUT,
// or under build/test-output of the source tree when that is unset. Creates the folders.
std::string test_output_path(const std::string& name);

struct command_result {
  int exit_code;    // the program's exit status; 128 + signal when killed; 127 when it could not start
  std::string out;  // everything it wrote to stdout
  std::string err;  // everything it wrote to stderr
};

// Runs argv[0] (searched in PATH) with the given arguments, no shell involved, stdin from
// /dev/null, and captures both output streams.
command_result run_command(const std::vector<std::string>& argv);

// Every complaint the checking tools make about the PDF at `path` (empty when it is clean):
// qpdf --check (exit 0, no warning or error), pdfinfo (exit 0, silent stderr, page count when
// expected_pages >= 0), pdffonts, pdftotext and mutool info/draw (exit 0, silent stderr).
// `password` (user or owner) is handed to each tool when not empty.
std::vector<std::string> pdf_problems(const std::string& path, int expected_pages = -1,
                                      const std::string& password = "");

// GoogleTest check: one non-fatal failure per problem pdf_problems finds.
void expect_valid_pdf(const std::string& path, int expected_pages = -1,
                      const std::string& password = "");

// The page count pdfinfo reports, or -1 when it cannot read the file.
int pdf_page_count(const std::string& path, const std::string& password = "");

// The text of the document as `pdftotext -layout` extracts it (a test failure when it cannot).
std::string pdf_text(const std::string& path, const std::string& password = "");

// The whole file, bytes as they are (a test failure and "" when it cannot be read).
std::string read_file(const std::string& path);

// `n` bytes as upper-case hexadecimal digits, two a byte.
std::string hex(const uint8_t* bytes, size_t n);

}  // namespace quillon
