// Test support for the engine's tests: documents opened in memory or under the test-output
// folder, the bytes they wrote, and the reports they kept. Header only: the programs that use it
// link the engine themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "objects.h"
#include "output_stream.h"
#include "pages.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace quillon {

struct doc_deleter {
    void operator()(pdf_document* doc) const { delete_document(doc); }
};
using doc_ptr = std::unique_ptr<pdf_document, doc_deleter>;

// A document opened on `path` (none: in memory), uncompressed, with a fixed identifier.
inline doc_ptr open_doc(const char* path = nullptr, int level = 14) {
    doc_ptr doc(new_document());
    doc->compression_level = 0;
    doc->compatibility_level = level;
    doc->fixed_identifier_set = true;
    EXPECT_EQ(open_output_file(doc.get(), path), 1);
    return doc;
}

// The in-memory output, taken ("" when there is none).
inline std::string memory_output(pdf_document* doc) {
    size_t length = 0;
    const uint8_t* bytes = get_output_buffer(doc, &length);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

// Whether a report with `code` was kept whose text holds `part`.
inline bool has_report(const pdf_document* doc, int code, const std::string& part = "") {
    for (const error_report& r : doc->reports)
        if (r.code == code && r.text.find(part) != std::string::npos) return true;
    return false;
}

inline int count_reports(const pdf_document* doc, int code) {
    int n = 0;
    for (const error_report& r : doc->reports) n += (r.code == code);
    return n;
}

// A document written to the test-output folder under `name`.
struct test_document {
    explicit test_document(const std::string& name) : path(test_output_path(name)), doc(new_document()) {
        EXPECT_EQ(open_output_file(doc, path.c_str()), 1);
    }
    ~test_document() { delete_document(doc); }
    test_document(const test_document&) = delete;
    test_document& operator=(const test_document&) = delete;

    // Begins a US Letter page whose content starts with `operators`.
    void begin(const char* operators = "0 0 m 100 100 l S ") {
        begin_page(doc, 612, 792);
        begin_content_stream(doc);
        write_string(doc, operators);
    }
    // A whole page holding one line.
    void page() {
        begin();
        end_page(doc);
    }
    // Closes the document and gives the file back.
    std::string close() {
        close_document(doc);
        return read_file(path);
    }

    std::string path;
    pdf_document* doc;
};

// A document whose tables and buffer stand, without a file header: the output holds only what a
// test writes. Output stays in memory unless a test sets a write procedure.
class memory_document_test : public ::testing::Test {
protected:
    void SetUp() override {
        doc = new_document();
        ASSERT_NE(doc, nullptr);
        init_document_tables(doc);
    }
    void TearDown() override {
        get_output_buffer(doc, nullptr);
        delete_document(doc);
    }
    std::string output() { return memory_output(doc); }
    pdf_document* doc = nullptr;
};

}  // namespace quillon
