// Fuzz target: drives the engine's public calls in any order with any values, on in-memory
// output. Each input byte picks a call; the bytes after it give the call's arguments.
// Whatever the order or values, the engine must neither crash nor overrun.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "pdf_document.h"
#include "text_strings.h"

namespace {

// Reads the arguments of the calls from the input; zeros once it runs out.
class input_reader : public quillon::fuzz_input {
 public:
  using fuzz_input::fuzz_input;
  double number() {
    // Mostly ordinary page-sized numbers, sometimes any double at all (NaN, infinities, huge).
    std::uint8_t kind = byte();
    if (kind < 200) return (static_cast<int>(byte()) << 8 | byte()) / 8.0 - 1000.0;
    return any_double();
  }
  // Any long, the extremes included.
  long integer() {
    const std::uint64_t b = bits(8);
    long v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }
  // A byte string of up to 255 bytes; any bytes, NULs included.
  std::string bytes() { return fuzz_input::bytes(byte()); }
};

// A text string as callers hand it over: NUL-terminated, and closed by two NULs when it is
// UTF-16 (after FE FF) whatever the pairing.
std::string as_text_string(std::string s) {
  s.append(4, '\0');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(data, size);
  pdf_document* doc = new_document();
  if (!doc) return 0;
  int pages = 0;
  for (int step = 0; step < 4000 && !in.done(); ++step) {
    switch (in.byte() % 16) {
      case 0:
        open_output_file(doc, nullptr);
        break;
      case 1:
        if (pages < 300) {
          double w = in.number(), h = in.number();
          if (begin_page(doc, w, h)) ++pages;
        }
        break;
      case 2:
        end_page(doc);
        break;
      case 3: {
        double a = in.number(), b = in.number(), c = in.number(), d = in.number();
        write_formatted(doc, "%f %f m %f %f l S\n", a, b, c, d);
        break;
      }
      case 4: {
        double x = in.number(), y = in.number(), w = in.number(), h = in.number();
        write_formatted(doc, "q %f 0 0 rg %f %f %f %f re f Q\n", x / 1000, x, y, w, h);
        break;
      }
      case 5: {
        std::string s = in.bytes();
        write_bytes(doc, s.data(), s.size());
        break;
      }
      case 6: {
        std::string s = in.bytes();
        int n = in.byte();
        long l = in.integer();
        write_formatted(doc, "%s %d %ld %X %05d %c%%\n", s.c_str(), n - 128, l, static_cast<unsigned>(n) * 977u, n,
                        'A' + n % 26);
        break;
      }
      case 7: {
        char out[64];
        format_real(doc, out, in.number());
        break;
      }
      case 8: {
        char out[80];
        int width = in.byte() % 40;
        int radix = (in.byte() % 2) ? 16 : 10;
        format_integer(out, in.integer(), width, '0', radix);
        break;
      }
      case 9: {
        std::string s = in.bytes();
        write_literal_string(doc, s.data(), s.size());
        break;
      }
      case 10: {
        std::string s = as_text_string(in.bytes());
        write_text_string(doc, s.c_str());
        break;
      }
      case 11: {
        std::string s = in.bytes();
        write_name_escaped(doc, s.data(), s.size());
        break;
      }
      case 12: {
        // The length counts only when encrypting; the text is terminated like any other.
        std::string s = in.bytes();
        std::size_t length = s.size();
        s = as_text_string(s);
        write_text_string_len(doc, s.data(), length);
        break;
      }
      case 13:
        close_document(doc);
        {
          std::size_t length = 0;
          get_output_buffer(doc, &length);
        }
        break;
      case 14:
        write_char(doc, in.byte());
        write_string(doc, as_text_string(in.bytes()).c_str());
        break;
      case 15:
        flush_output(doc);
        output_position(doc);
        break;
    }
  }
  close_document(doc);
  std::size_t length = 0;
  get_output_buffer(doc, &length);
  delete_document(doc);
  return 0;
}
