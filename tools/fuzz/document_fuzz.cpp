// Fuzz target: drives the engine's public calls in any order with any values, on in-memory
// output. Each input byte picks a call; the bytes after it give the call's arguments.
// Whatever the order or values, the engine must neither crash nor overrun, and every close leaves
// either no output or a file that is structurally complete (its trailer, startxref and %%EOF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fonts/font_table.h"
#include "fuzz_input.h"
#include "parameters.h"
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

// Closes the document; a close of an open document must leave no output at all, or a whole file.
void close_and_check(pdf_document* doc) {
  const bool open = document_ok(doc) && current_scope(doc) != SCOPE_OBJECT;
  const int whole = close_document(doc);
  std::size_t length = 0;
  const std::uint8_t* bytes = get_output_buffer(doc, &length);
  if (!open) return;
  const std::string_view file(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
  if (!whole) {
    if (!file.empty()) std::abort();  // a file that is not whole is left behind
    return;
  }
  constexpr std::string_view end = "%%EOF\r\n";
  if (file.size() < end.size() || file.substr(file.size() - end.size()) != end) std::abort();
  const std::size_t trailer = file.rfind("trailer");
  if (trailer == std::string_view::npos || file.find("startxref", trailer) == std::string_view::npos) std::abort();
}

const char* const KEYWORDS[] = {"pagewidth", "pageheight", "CropBox.llx", "CropBox.ury", "TrimBox.urx", "ArtBox.lly",
                                "compress", "textrise", "charspacing"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(data, size);
  pdf_document* doc = new_document();
  if (!doc) return 0;
  int pages = 0;
  for (int step = 0; step < 4000 && !in.done(); ++step) {
    switch (in.byte() % 32) {
      case 0:
        open_output_file(doc, nullptr);
        if (in.byte() % 4 == 0) find_font(doc, "Helvetica", "winansi", 0);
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
        close_and_check(doc);
        break;
      case 14:
        write_char(doc, in.byte());
        write_string(doc, as_text_string(in.bytes()).c_str());
        break;
      case 15:
        flush_output(doc);
        output_position(doc);
        break;
      case 16: {
        double w = in.number(), h = in.number(), x = in.number(), y = in.number();
        begin_pattern(doc, w, h, x, y, 1 + in.byte() % 2);
        break;
      }
      case 17:
        end_pattern(doc);
        break;
      case 18: {
        double x = in.number(), y = in.number();
        if (in.byte() % 2)
          move_to(doc, x, y);
        else
          line_to(doc, x, y);
        break;
      }
      case 19:
        switch (in.byte() % 4) {
          case 0: stroke_path(doc); break;
          case 1: fill_path(doc); break;
          case 2: save_graphics_state(doc); break;
          default: restore_graphics_state(doc); break;
        }
        break;
      case 20: {
        double x = in.number(), y = in.number();
        set_text_position(doc, x, y);
        int font = in.byte() % 3 - 1;
        set_font(doc, font, in.number());
        break;
      }
      case 21: {
        std::string s = in.bytes();
        if (in.byte() % 2)
          show_text(doc, s.c_str());
        else
          continue_text(doc, s.c_str());
        break;
      }
      case 22: {
        // Outside text with its length, or without one (then closed as a text string is).
        static const char* const keys[] = {"Title", "Subject", "Trapped", "Company"};
        std::string s = in.bytes();
        const char* key = keys[in.byte() % 4];
        if (in.byte() % 2)
          set_info_entry(doc, key, as_text_string(s).c_str());
        else
          set_info_entry_len(doc, key, s.data(), s.size());
        break;
      }
      case 23: {
        std::string s = in.bytes();
        int parent = in.byte() % 4;
        if (in.byte() % 2)
          add_bookmark(doc, as_text_string(s).c_str(), parent, 1);
        else
          add_bookmark_len(doc, s.data(), s.size(), parent, 0);
        break;
      }
      case 24: {
        double a = in.number(), b = in.number(), c = in.number(), d = in.number();
        std::string s = in.bytes();
        if (in.byte() % 2)
          add_web_link(doc, a, b, c, d, as_text_string(s).c_str());
        else
          add_web_link_len(doc, a, b, c, d, s.data(), s.size());
        break;
      }
      case 25: {
        // A link to a page that may never be written.
        annotation link;
        link.kind = ANNOT_PAGE_LINK;
        link.urx = link.ury = 10;
        link.page = in.byte() % 8;
        link.fit = in.byte() % 6;
        if (current_scope(doc) == SCOPE_PAGE) append_annotation(doc, link);
        break;
      }
      case 26: {
        const char* keyword = KEYWORDS[in.byte() % 9];
        set_value(doc, keyword, in.number());
        break;
      }
      case 27: {
        std::string s = in.bytes();
        set_parameter_len(doc, "base", s.data(), s.size());
        break;
      }
      case 28: {
        std::string s = in.bytes();
        if (add_colorspace_len(doc, CS_SEPARATION, s.data(), s.size()) >= 0) set_color(doc, "fill", "spot", 0, 1, 0, 0);
        break;
      }
      case 29:
        // The error scope, entered from anywhere; a template's scope, begun where a pattern is.
        if (in.byte() % 2) {
          if (current_scope(doc) != SCOPE_OBJECT) set_parameter(doc, "inerror", "yes");
        } else if (current_scope(doc) == SCOPE_DOCUMENT) {
          set_scope(doc, SCOPE_TEMPLATE);
        }
        break;
      case 30: {
        int key_length = in.byte() % 2 ? 5 : 16;
        set_security(doc, 1, -4, key_length, "owner", "");
        break;
      }
      case 31:
        if (document_ok(doc)) doc->compression_level = in.byte() % 10;
        break;
    }
  }
  close_and_check(doc);
  delete_document(doc);
  return 0;
}
