// Test support for the font tests: documents in memory or on file, a page of text written
// straight into the content stream, and temporary font files.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "document_testing.h"
#include "objects.h"
#include "pages.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace font_testing {

using quillon::doc_deleter;
using quillon::doc_ptr;
using quillon::open_doc;

// What has been written so far (in-memory output; does not take it).
inline std::string written(pdf_document* doc)
{
    return std::string(reinterpret_cast<const char*>(doc->output.buffer), doc->output.used);
}

inline std::string testdata(const std::string& name) { return std::string(FONTS_TESTDATA) + "/" + name; }

// Writes `text` into a file under the test-output folder and returns its path.
inline std::string make_file(const std::string& name, const std::string& text)
{
    std::string path = quillon::test_output_path("fonts/" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

inline std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace font_testing
