// Fuzz target: object texts as the existing-file reader hands them over (any bytes). Reads
// entries out of them and rewrites them as an update's catalog and page-tree root; nothing may
// crash, loop or read or write outside the text and the output buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "object_text.h"
#include "pages.h"
#include "pdf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text in a buffer of exactly its size plus the terminator.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  std::string_view view(text.data(), size);

  pdf_document* doc = new_document();
  if (!doc) return 0;
  doc->fixed_identifier_set = true;
  open_output_file(doc, nullptr);

  static const char* const keys[] = {"/Resources", "/Font", "/Kids", "/Count", "/MediaBox", "/Contents", "/Type", "/"};
  for (const char* key : keys) {
    for (std::size_t out_size : {1u, 16u, 4096u}) {
      std::vector<char> out(out_size);
      get_dictionary_entry(doc, text.data(), out.data(), out.size(), key);
    }
  }
  for (std::size_t i = 0; i < size && i < 64; ++i) pdf_value_end(view, i);
  int number = 0, generation = 0;
  bool has_header = parse_object_header(view, number, generation);
  std::string copy(view);
  set_dictionary_entry(copy, "/PageMode", "/PageMode /UseNone ");

  // The same text as the catalog and the page-tree root of an update.
  reset_output_buffer(doc);
  doc->output.flushed = 1000;
  doc->write_mode = WRITE_MODE_UPDATE;
  doc->objects.object_number_base = 50;
  doc->existing.root_id = has_header ? number : 1;
  doc->existing.root_text = std::string(view);
  doc->existing.pages_id = has_header ? number : 2;
  doc->existing.pages_text = std::string(view);
  doc->existing.existing_page_count = 1;
  doc->existing.existing_page_ids = {3};
  doc->existing.startxref_offset = 900;
  doc->existing.file_id_1 = std::string(view.substr(0, 62));
  doc->existing.file_id_1_literal = size % 2 == 0;
  doc->open_action = 2;
  doc->open_page = 2;
  doc->page_mode = 3;
  doc->viewer_flags = 0x8000;
  if (begin_page(doc, 200, 300)) end_page(doc);
  close_document(doc);
  std::size_t length = 0;
  get_output_buffer(doc, &length);
  delete_document(doc);
  return 0;
}
