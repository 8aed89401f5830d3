// Test support: what pikepdf reads back of a PDF as text: its information entries, the titles of
// its outline and its web links, in UTF-8 as a reader shows them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_check.h"

namespace quillon {

// A web link as pikepdf reads it.
struct readback_link {
    int page = 0;                   // from 1
    std::string uri;                // the /URI bytes
    double rect[4] = {0, 0, 0, 0};  // /Rect as written: left, lower, right, upper
};

struct pdf_readback {
    std::map<std::string, std::string> info;  // text entries of the information, by key without "/"
    std::vector<std::string> outline;         // every outline title, depth first
    std::vector<readback_link> links;         // web links, page by page in /Annots order
};

namespace detail {

// pikepdf prints each text as hexadecimal UTF-8 (or bytes), one item a line.
constexpr char READBACK_SCRIPT[] = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
out = []
for key, value in pdf.docinfo.items():
    if isinstance(value, pikepdf.String):
        out.append('info %s %s' % (str(key)[1:], str(value).encode('utf-8').hex()))
with pdf.open_outline() as outline:
    def walk(items):
        for item in items:
            out.append('outline %s' % item.title.encode('utf-8').hex())
            walk(item.children)
    walk(outline.root)
for number, page in enumerate(pdf.pages, 1):
    for annot in page.obj.get('/Annots', []):
        action = annot.get('/A')
        if annot.get('/Subtype') == '/Link' and action is not None and action.get('/S') == '/URI':
            rect = ' '.join(repr(float(v)) for v in annot.Rect)
            out.append('link %d %s %s' % (number, bytes(action.URI).hex(), rect))
print('\n'.join(out))
)";

inline std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace detail

// What pikepdf reads of the file (a test failure when it cannot open it).
inline pdf_readback read_back(const std::string& pdf, const std::string& password = "")
{
    const command_result r = run_command({"/usr/bin/python3", "-c", detail::READBACK_SCRIPT, pdf, password});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    pdf_readback back;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "info") {
            std::string key, value;
            fields >> key >> value;
            back.info[key] = detail::from_hex(value);
        } else if (kind == "outline") {
            std::string title;
            fields >> title;
            back.outline.push_back(detail::from_hex(title));
        } else if (kind == "link") {
            readback_link link;
            std::string uri;
            fields >> link.page >> uri >> link.rect[0] >> link.rect[1] >> link.rect[2] >> link.rect[3];
            link.uri = detail::from_hex(uri);
            back.links.push_back(link);
        }
    }
    return back;
}

}  // namespace quillon
