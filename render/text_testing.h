// Test support: what real readers find of a PDF's text and links (pdftotext -bbox, qpdf --json),
// in page points with y upwards, and a text file that holds every kind of character to print.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pdf_check.h"

namespace quillon {

// A word as pdftotext places it.
// A text file of every kind of character the text path writes: ASCII, Latin-1, the WinAnsi
// characters of 0x80..0x9F, characters outside it, escapes, a tab, a link and a second page.
inline const char SAMPLE_TEXT_FILE[] =
    "Plain ASCII: the quick brown fox (jumps) over \\ the lazy dog.\n"
    "Latin-1: caf\xC3\xA9 na\xC3\xAFve \xC3\x9F \xC3\xBF \xC2\xA0 \xC2\xAD \xC2\xB5\n"
    "WinAnsi: \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x9C"
    "double\xE2\x80\x9D \xE2\x80\xA2 \xE2\x80\xA6 \xC5\x92 \xC5\xA0 \xC5\xBD \xE2\x84\xA2\n"
    "Greek and Cyrillic: \xCE\xB1\xCE\xB2 \xD0\x96\n"
    "\tSee www.example.com/page or write to ann@example.com today\n"
    "\fpage two\n";

struct read_word {
    int page = 0;  // from 1
    std::string text;
    double left = 0, lower = 0, right = 0, upper = 0;
};

// A web link as qpdf reads it.
struct read_link {
    std::string uri;
    double rect[4] = {0, 0, 0, 0};  // as written: left, lower, right, upper
    std::string object;             // the annotation's JSON text without blanks, for its border entries
};

namespace detail {

// The value of attribute `name` in an XML tag.
inline double attribute(const std::string& tag, const char* name)
{
    const std::string key = std::string(" ") + name + "=\"";
    size_t at = tag.find(key);
    return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + key.size());
}

}  // namespace detail

// Every word of the file, page by page.
inline std::vector<read_word> pdf_words(const std::string& pdf, const std::string& password = "")
{
    std::vector<std::string> argv = {"pdftotext", "-bbox"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {pdf, "-"});
    const command_result r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<read_word> words;
    int page = 0;
    double height = 0;
    for (size_t at = 0; (at = r.out.find('<', at)) != std::string::npos;) {
        const size_t end = r.out.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = r.out.substr(at, end - at);
        if (tag.rfind("<page ", 0) == 0) {
            ++page;
            height = detail::attribute(tag, "height");
        } else if (tag.rfind("<word ", 0) == 0) {
            const size_t close = r.out.find("</word>", end);
            read_word w;
            w.page = page;
            w.text = r.out.substr(end + 1, close - end - 1);
            w.left = detail::attribute(tag, "xMin");
            w.right = detail::attribute(tag, "xMax");
            w.upper = height - detail::attribute(tag, "yMin");
            w.lower = height - detail::attribute(tag, "yMax");
            words.push_back(w);
        }
        at = end;
    }
    return words;
}

// The first word with this text, or a word with empty text (and a failure) when there is none.
inline read_word find_word(const std::vector<read_word>& words, const std::string& text)
{
    for (const read_word& w : words)
        if (w.text == text) return w;
    ADD_FAILURE() << "no word \"" << text << "\"";
    return read_word{};
}

// Every web link of the file, in the order of its objects.
inline std::vector<read_link> pdf_links(const std::string& pdf)
{
    const command_result r = run_command({"qpdf", "--json", "--json-key=qpdf", pdf});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<read_link> links;
    const std::string& json = r.out;
    const std::string uri_key = "\"/URI\": \"u:";
    for (size_t at = 0; (at = json.find(uri_key, at)) != std::string::npos; ++at) {
        read_link link;
        const size_t start = at + uri_key.size();
        link.uri = json.substr(start, json.find('"', start) - start);
        size_t object = json.rfind("\"obj:", at);
        size_t next = json.find("\"obj:", at);
        if (object == std::string::npos) object = 0;
        for (char c : json.substr(object, next == std::string::npos ? std::string::npos : next - object))
            if (c != ' ' && c != '\n') link.object.push_back(c);
        size_t rect = link.object.find("\"/Rect\":[");
        if (rect != std::string::npos) {
            const char* p = link.object.c_str() + rect + 9;
            for (double& v : link.rect) {
                char* end = nullptr;
                v = std::strtod(p, &end);
                p = *end == ',' ? end + 1 : end;
            }
        }
        links.push_back(link);
    }
    return links;
}

// The link's rectangle lies around the word's box: no more than `slack` points past it across,
// and no more than 40 % of the word's height past it up and down (a reader's word box is lower
// than the font's ascent and descent, which the printed text box holds).
inline void expect_link_over(const read_link& link, const read_word& word, double slack = 2.5)
{
    SCOPED_TRACE(link.uri + " over " + word.text);
    const double slack_y = 0.4 * (word.upper - word.lower);
    EXPECT_LE(link.rect[0], word.left + 0.5);
    EXPECT_GE(link.rect[0], word.left - slack);
    EXPECT_GE(link.rect[2], word.right - 0.5);
    EXPECT_LE(link.rect[2], word.right + slack);
    EXPECT_LE(link.rect[1], word.lower + 0.5);
    EXPECT_GE(link.rect[1], word.lower - slack_y);
    EXPECT_GE(link.rect[3], word.upper - 0.5);
    EXPECT_LE(link.rect[3], word.upper + slack_y);
}

}  // namespace quillon
