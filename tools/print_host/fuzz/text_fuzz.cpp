// Fuzz target: reads any bytes as a text file under a code page the first byte picks, whole and
// a few bytes at a time, and lays what it reads out on pages. The two readings must give the same
// characters (or both refuse the bytes with the same reason); neither may crash, overrun or run away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text_job.h"

using namespace quillon::print_host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The installed fonts the tests see (the system's configuration is not the target's business).
  setenv("QUILLON_FONTS_CONF", QUILLON_PROJECT_FONTS_CONF, 0);
  if (size == 0) return 0;
  static const char* const code_pages[] = {"1252", "932", "936", "949", "950", "1255", "1256", "1258"};
  setenv("QUILLON_CODEPAGE", code_pages[data[0] % (sizeof code_pages / sizeof *code_pages)], 1);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::u16string whole, pieces;
  std::string whole_error, pieces_error;
  const bool read = decode_text_file(bytes, whole, whole_error);
  const size_t piece_bytes = 1 + data[0] / 8 % 7;
  if (decode_text_file(bytes, pieces, pieces_error, piece_bytes) != read || pieces != whole ||
      pieces_error != whole_error)
    __builtin_trap();
  if (!read) return 0;
  page_geometry page;
  page.dpi_x = page.dpi_y = 72;
  page.width = 72 + 120;
  page.height = 72 + 60;
  job j;
  std::string error;
  if (!make_text_job(whole, page, j, error) || !check_job_structure(j, error)) __builtin_trap();
  return 0;
}
