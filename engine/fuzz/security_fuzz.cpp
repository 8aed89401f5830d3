// Fuzz target: bookmarks, document information and encryption in any order with any values,
// on in-memory output. Each input byte picks a call; the bytes after it give its arguments.
// Whatever the order or values, nothing may crash or overrun, and the file must close.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "info.h"
#include "outlines.h"
#include "pages.h"
#include "pdf_document.h"
#include "security.h"

namespace {

class input_reader : public quillon::fuzz_input {
 public:
  using fuzz_input::fuzz_input;
  int integer() { return static_cast<int>(static_cast<std::uint32_t>(bits(4))); }
  // Up to 255 bytes, NULs included; closed by four NULs as any text string would be.
  std::string text() { return fuzz_input::text(byte()); }
  // Up to 255 bytes, NULs included, handed over with their length (`size`) or (when `plain`)
  // without one, which the four NULs that close them end as 8-bit or UTF-16 text.
  std::string bytes(size_t& size) {
    std::string s = fuzz_input::bytes(byte());
    size = s.size();
    return s.append(4, '\0');
  }
  bool plain() { return byte() % 2 == 0; }
};

const char* const keys[] = {"Title", "Subject", "Author", "Keywords", "Creator", "Producer",
                            "CreationDate", "ModDate", "Trapped", "Company"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(data, size);
  pdf_document* doc = new_document();
  if (!doc) return 0;
  int pages = 0;
  for (int step = 0; step < 2000 && !in.done(); ++step) {
    switch (in.byte() % 12) {
      case 0:
        open_output_file(doc, nullptr);
        break;
      case 1:
        if (pages < 100 && begin_page(doc, 200, 200)) ++pages;
        break;
      case 2:
        end_page(doc);
        break;
      case 3: {
        size_t n = 0;
        std::string text = in.bytes(n);
        int parent = static_cast<int8_t>(in.byte());
        const char* given = in.byte() % 8 ? text.c_str() : nullptr;
        int open = in.byte() % 2;
        if (in.plain())
          add_bookmark(doc, given, parent, open);
        else
          add_bookmark_len(doc, given, n, parent, open);
        break;
      }
      case 4: {
        size_t n = 0;
        std::string value = in.bytes(n);
        const char* key = keys[in.byte() % 10];
        if (in.plain())
          set_info_entry(doc, key, value.c_str());
        else
          set_info_entry_len(doc, key, value.data(), n);
        break;
      }
      case 5: {
        size_t n = 0;
        std::string key = in.text(), value = in.bytes(n);
        if (in.plain())
          set_info_entry(doc, key.c_str(), value.c_str());
        else
          set_info_entry_len(doc, key.c_str(), value.data(), n);
        break;
      }
      case 6: {
        int enable = in.byte() % 4 != 0;
        int permissions = in.integer();
        int key_length = in.byte() % 3 == 0 ? in.integer() : (in.byte() % 2 ? 16 : 5);
        std::string owner = in.text(), user = in.text();
        set_security(doc, enable, permissions, key_length, in.byte() % 8 ? owner.c_str() : nullptr,
                     in.byte() % 8 ? user.c_str() : nullptr);
        break;
      }
      case 7: {
        size_t n = 0;
        std::string text = in.bytes(n);
        if (in.plain())
          set_info_producer(doc, text.c_str());
        else
          set_info_producer_len(doc, text.data(), n);
        break;
      }
      case 8: {
        size_t n = 0;
        std::string text = in.bytes(n);
        if (in.plain())
          set_info_creation_date(doc, text.c_str());
        else
          set_info_creation_date_len(doc, text.data(), n);
        break;
      }
      case 9:
        if (document_ok(doc)) doc->bookmark_destination = in.byte() % 7;
        break;
      case 10:
        if (document_ok(doc)) doc->compression_level = in.byte() % 10;
        break;
      case 11:
        close_document(doc);
        {
          std::size_t length = 0;
          get_output_buffer(doc, &length);
        }
        break;
    }
  }
  close_document(doc);
  std::size_t length = 0;
  get_output_buffer(doc, &length);
  delete_document(doc);
  return 0;
}
