// Test support: small PDF files made by hand, with a cross-reference table, a cross-reference
// stream (Flate with a PNG predictor), objects inside an object stream, or a hybrid of table
// and stream, so that the reader's cases stay small and exact. Header only.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf_check.h"

namespace quillon {

enum class xref_kind { table, stream, hybrid };

struct fixture_options {
    xref_kind kind = xref_kind::table;
    bool object_streams = false;  // objects that are not streams go into object streams
    int objects_per_stream = 0;   // with object_streams: objects in each (0: all in one)
    std::string header = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::string trailer;          // more trailer entries, e.g. "/Info 5 0 R"
};

inline std::string deflate_bytes(const std::string& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
             static_cast<uLong>(in.size()));
    out.resize(size);
    return out;
}

// Rows of 1 + 4 + 2 bytes under the PNG "Up" predictor, deflated.
inline std::string xref_stream_data(const std::vector<std::array<long, 3>>& rows) {
    std::string raw;
    std::string previous(7, '\0');
    for (const auto& r : rows) {
        std::string row;
        row += static_cast<char>(r[0]);
        for (int b = 3; b >= 0; --b) row += static_cast<char>((r[1] >> (8 * b)) & 0xFF);
        row += static_cast<char>((r[2] >> 8) & 0xFF);
        row += static_cast<char>(r[2] & 0xFF);
        raw += '\x02';
        for (size_t i = 0; i < 7; ++i) raw += static_cast<char>(row[i] - previous[i]);
        previous = row;
    }
    return deflate_bytes(raw);
}

// A file whose objects 1..n are `bodies` (the text between "obj" and "endobj"); object 1 must
// be the catalog. Streams in `bodies` are written as they are.
inline std::string build_pdf(const std::vector<std::string>& bodies, const fixture_options& options = {}) {
    std::string file = options.header;
    int n = static_cast<int>(bodies.size());
    std::vector<std::array<long, 3>> rows(static_cast<size_t>(n) + 1, {0, 0, 65535});
    std::vector<bool> packed(static_cast<size_t>(n) + 1, false);
    if (options.object_streams) {
        // Objects that are not streams, in order, packed into object streams n + 1, n + 2, ...
        std::vector<int> members;
        for (int i = 1; i <= n; ++i)
            if (bodies[static_cast<size_t>(i - 1)].find("stream") == std::string::npos) members.push_back(i);
        size_t per = options.objects_per_stream > 0 ? static_cast<size_t>(options.objects_per_stream) : members.size();
        std::vector<std::string> texts;
        for (size_t start = 0; start < members.size(); start += per) {
            int objstm = n + 1 + static_cast<int>(texts.size());
            std::string head, body;
            int count = 0;
            for (size_t k = start; k < members.size() && k < start + per; ++k) {
                int i = members[k];
                head += std::to_string(i) + " " + std::to_string(body.size()) + " ";
                body += bodies[static_cast<size_t>(i - 1)] + "\n";
                rows[static_cast<size_t>(i)] = {2, objstm, count++};
                packed[static_cast<size_t>(i)] = true;
            }
            std::string data = deflate_bytes(head + body);
            rows.push_back({1, static_cast<long>(0), 0});
            texts.push_back("<</Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(head.size()) +
                            " /Filter /FlateDecode /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
                            "\nendstream");
        }
        // Written after the plain objects below.
        for (int i = 1; i <= n; ++i) {
            if (packed[static_cast<size_t>(i)]) continue;
            rows[static_cast<size_t>(i)] = {1, static_cast<long>(file.size()), 0};
            file += std::to_string(i) + " 0 obj\n" + bodies[static_cast<size_t>(i - 1)] + "\nendobj\n";
        }
        for (size_t k = 0; k < texts.size(); ++k) {
            int objstm = n + 1 + static_cast<int>(k);
            rows[static_cast<size_t>(objstm)] = {1, static_cast<long>(file.size()), 0};
            file += std::to_string(objstm) + " 0 obj\n" + texts[k] + "\nendobj\n";
        }
    } else {
        for (int i = 1; i <= n; ++i) {
            rows[static_cast<size_t>(i)] = {1, static_cast<long>(file.size()), 0};
            file += std::to_string(i) + " 0 obj\n" + bodies[static_cast<size_t>(i - 1)] + "\nendobj\n";
        }
    }
    int last = static_cast<int>(rows.size()) - 1;
    std::string trailer = "/Root 1 0 R " + options.trailer;
    if (options.kind == xref_kind::table || options.kind == xref_kind::hybrid) {
        long stream_at = 0;
        if (options.kind == xref_kind::hybrid) {
            // The stream names every object; the table names only those outside object streams.
            int xs = last + 1;
            std::vector<std::array<long, 3>> all = rows;
            all.push_back({1, static_cast<long>(file.size()), 0});
            std::string data = xref_stream_data(all);
            stream_at = static_cast<long>(file.size());
            file += std::to_string(xs) + " 0 obj\n<</Type /XRef /Size " + std::to_string(xs + 1) +
                    " /W [1 4 2] /Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 7>> /Length " +
                    std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n";
            rows.push_back({1, stream_at, 0});
            ++last;
        }
        long xref = static_cast<long>(file.size());
        file += "xref\n";
        // Subsections of the objects the table names: object 0 and those at an offset (a
        // hybrid table leaves out the objects inside object streams).
        char entry[32];
        for (int i = 0; i <= last;) {
            auto listed = [&](int k) { return k == 0 || rows[static_cast<size_t>(k)][0] == 1; };
            if (!listed(i)) {
                ++i;
                continue;
            }
            int j = i;
            while (j <= last && listed(j)) ++j;
            file += std::to_string(i) + " " + std::to_string(j - i) + "\n";
            for (int k = i; k < j; ++k) {
                const auto& r = rows[static_cast<size_t>(k)];
                std::snprintf(entry, sizeof entry, "%010ld %05ld %c \n", k == 0 ? 0L : r[1], k == 0 ? 65535L : r[2],
                              k == 0 ? 'f' : 'n');
                file += entry;
            }
            i = j;
        }
        file += "trailer\n<</Size " + std::to_string(last + 1) + " " + trailer;
        if (stream_at) file += " /XRefStm " + std::to_string(stream_at);
        file += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return file;
    }
    int xs = last + 1;
    long xref = static_cast<long>(file.size());
    rows.push_back({1, xref, 0});
    std::string data = xref_stream_data(rows);
    file += std::to_string(xs) + " 0 obj\n<</Type /XRef /Size " + std::to_string(xs + 1) + " " + trailer +
            " /W [1 4 2] /Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 7>> /Length " +
            std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// Bodies of a catalog (1), a page-tree root (2) and `pages` pages (3..), each page with a
// content stream that shows "Page N" in Helvetica (font object last).
inline std::vector<std::string> text_page_bodies(int pages) {
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>", ""};
    std::string kids;
    int font = 3 + 2 * pages;
    for (int p = 0; p < pages; ++p) {
        int page = 3 + 2 * p;
        kids += std::to_string(page) + " 0 R ";
        bodies.push_back("<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources <</Font <</F1 " +
                         std::to_string(font) + " 0 R>>>> /Contents " + std::to_string(page + 1) + " 0 R>>");
        std::string content = "BT /F1 18 Tf 20 100 Td (Page " + std::to_string(p + 1) + ") Tj ET";
        bodies.push_back("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
    }
    bodies[1] = "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + ">>";
    bodies.push_back("<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    return bodies;
}

// Bodies of a file laid out as typesetting programs lay out theirs: `pages` pages under page-tree
// nodes of 10, each page with two links to named destinations, one to itself (a /GoTo action)
// and one to the next page (a /Dest), and the names in a /Dests name tree of leaves of 32
// names, each leading to a destination object. Page p's content shows "Page p"; the names are
// "page.p". Object numbers: catalog 1, page-tree root 2, names 3, name-tree root 4, font 5,
// resources 6, then per page its page, content, two links and destination, then the tree nodes.
inline std::vector<std::string> linked_page_bodies(int pages) {
    const int first_page = 7, per_page = 5;
    auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
    auto page_object = [&](int p) { return first_page + per_page * (p - 1); };  // p from 1
    std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R /Names 3 0 R /PageMode /UseNone>>", "",
                                       "<</Dests 4 0 R>>", "",
                                       "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>",
                                       "<</Font <</F1 5 0 R>> /ProcSet [/PDF /Text]>>"};
    int nodes_at = first_page + per_page * pages;
    int node_count = (pages + 9) / 10;
    for (int p = 1; p <= pages; ++p) {
        int page = page_object(p);
        int next = p % pages + 1;
        bodies.push_back("<</Type /Page /Parent " + ref(nodes_at + (p - 1) / 10) + " /MediaBox [0 0 300 200]" +
                         " /Resources 6 0 R /Contents " + ref(page + 1) + " /Annots [" + ref(page + 2) + " " +
                         ref(page + 3) + "]>>");
        std::string content = "BT /F1 18 Tf 20 100 Td (Page " + std::to_string(p) + ") Tj ET";
        bodies.push_back("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
        bodies.push_back("<</Type /Annot /Subtype /Link /Border [0 0 0] /Rect [10 10 100 40] /A <</S /GoTo /D (page." +
                         std::to_string(p) + ")>>>>");
        bodies.push_back("<</Type /Annot /Subtype /Link /Border [0 0 0] /Rect [10 50 100 80] /Dest (page." +
                         std::to_string(next) + ")>>");
        bodies.push_back(std::string("[").append(ref(page)).append(" /XYZ 0 200 null]"));
    }
    std::string node_refs;
    for (int k = 0; k < node_count; ++k) {
        std::string kids;
        int last = std::min(pages, 10 * (k + 1));
        for (int p = 10 * k + 1; p <= last; ++p) kids += ref(page_object(p)) + " ";
        bodies.push_back("<</Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(last - 10 * k) + ">>");
        node_refs += ref(nodes_at + k) + " ";
    }
    bodies[1] = "<</Type /Pages /Kids [" + node_refs + "] /Count " + std::to_string(pages) + ">>";
    // Names in the order of their bytes, as a name tree keeps them.
    std::vector<std::pair<std::string, int>> names;
    for (int p = 1; p <= pages; ++p) names.emplace_back("page." + std::to_string(p), page_object(p) + 4);
    std::sort(names.begin(), names.end());
    std::string leaves;
    for (size_t start = 0; start < names.size(); start += 32) {
        size_t end = std::min(names.size(), start + 32);
        std::string pairs;
        for (size_t k = start; k < end; ++k) pairs += "(" + names[k].first + ") " + ref(names[k].second) + " ";
        leaves += ref(static_cast<int>(bodies.size()) + 1) + " ";
        bodies.push_back("<</Limits [(" + names[start].first + ") (" + names[end - 1].first + ")] /Names [" + pairs + "]>>");
    }
    bodies[3] = "<</Kids [" + leaves + "]>>";
    return bodies;
}

// A file of build_pdf with a cross-reference table whose entry for object `number` (of
// generation `generation`) gives an offset `delta` bytes away from where the object stands.
inline std::string misplace_object(std::string bytes, int number, long delta, int generation = 0) {
    const std::string head = "\n" + std::to_string(number) + " " + std::to_string(generation) + " obj";
    const long at = static_cast<long>(bytes.find(head)) + 1;
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%010ld %05d n", at, generation);
    std::snprintf(to, sizeof to, "%010ld %05d n", at + delta, generation);
    const size_t entry = bytes.find(from, bytes.rfind("\nxref\n"));
    if (entry != std::string::npos) bytes.replace(entry, std::string(from).size(), to);
    return bytes;
}

// Writes `bytes` under the test-output folder as `name`; gives the path.
inline std::string write_test_file(const std::string& name, const std::string& bytes) {
    std::string path = test_output_path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace quillon
