// The texts of a printed file as readers show them, set and printed as a user does it
// (quillon-config, then quillon-print): the document information and the page bookmarks under
// several code pages, and the targets and places of the links found in the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_readback.h"
#include "plugin_testing.h"
#include "platform/codepage.h"
#include "text_testing.h"

namespace {

using quillon::plugin_home;

// Runs quillon-config with `settings` (each NAME=VALUE, UTF-8): it takes them all.
void configure(const std::vector<std::string>& settings)
{
    std::vector<std::string> argv = {QUILLON_CONFIG_PROGRAM};
    argv.insert(argv.end(), settings.begin(), settings.end());
    const quillon::command_result r = quillon::run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Prints the text file `name` (UTF-8 name) of drive T:, holding `text`, with quillon-print: the
// PDF it says it wrote, which is valid.
std::string print(plugin_home& home, const std::string& name, const std::string& text, const std::string& password = "")
{
    std::ofstream(home.host(name), std::ios::binary) << text;
    const quillon::command_result r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, home.host(name)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string prefix = "quillon-print: PDF written to ";
    if (r.out.rfind(prefix, 0) != 0) {
        ADD_FAILURE() << r.out << r.err;
        return "";
    }
    const std::string pdf = r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
    quillon::expect_valid_pdf(pdf, -1, password);
    return pdf;
}

// Information and bookmark titles come back as the characters the user typed, under the code page
// that holds them: in PDFDocEncoding or UTF-16 as the characters need, never as code-page bytes
// a reader takes for other characters, and a title beginning with "þÿ" as those two letters.
TEST(PrintedTexts, InformationAndBookmarksReadBackAsTyped)
{
    const struct {
        const char* name;
        const char* code_page;
        const char* title;
        const char* subject;
        const char* author;
        const char* keywords;
        const char* creator;
        const char* document;  // the printed file's name, which the bookmark names
        const char* password;  // "" for no encryption
    } cases[] = {
        {"western", "1252", "Report \u2013 2024 \u20AC", "Caf\u00E9 cr\u00E8me", "Zo\u00EB \u00D8rsted",
         "na\u00EFve, fa\u00E7ade", "\u0152uvre\u2122 \u2026", "caf\u00E9 \u2013 menu.txt", ""},
        {"cyrillic", "1251", "\u041E\u0442\u0447\u0451\u0442 \u0437\u0430 \u0433\u043E\u0434", "\u0418\u0442\u043E\u0433\u0438",
         "\u041F\u0451\u0442\u0440 \u0418\u0432\u0430\u043D\u043E\u0432", "\u0433\u043E\u0434, \u043E\u0442\u0447\u0451\u0442",
         "\u0420\u0435\u0434\u0430\u043A\u0442\u043E\u0440 \u00AB\u042B\u00BB", "\u041E\u0442\u0447\u0451\u0442.txt", ""},
        {"chinese", "936", "\u5E74\u5EA6\u62A5\u544A", "\u8D22\u52A1", "\u738B\u5C0F\u660E", "\u62A5\u544A\uFF0C\u5E74\u5EA6",
         "\u7F16\u8F91\u5668 \u20AC", "\u5E74\u5EA6\u62A5\u544A.txt", ""},
        // Texts whose first letters are the bytes of a byte-order mark.
        {"marks", "1252", "\u00FE\u00FFabc", "\u00FF\u00FEx", "\u00EF\u00BB\u00BFy", "\u00FE\u00FF", "abc\u00FE\u00FF",
         "\u00FE\u00FF.txt", ""},
        // Encrypted, and a file name whose first character's second byte is a '\' under 932.
        {"japanese", "932", "\u8868\u793A\u306E\u30C6\u30B9\u30C8", "\u5831\u544A", "\u5C71\u7530",
         "\u8868, \u30BD", "\u30A8\u30C7\u30A3\u30BF", "\u8868\u793A.txt", "pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_home home(std::string("printed_info_") + c.name);
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        std::vector<std::string> settings = {
            std::string("InfoTitle=") + c.title, std::string("InfoSubject=") + c.subject,
            std::string("InfoAuthor=") + c.author, std::string("InfoKeywords=") + c.keywords,
            std::string("InfoCreator=") + c.creator, "BookMark=1", "BookMarkSel=2", "OutputAutoSave=2",
            "OutPutView=0", "OutputSavePath=T:\\"};
        if (*c.password) settings.insert(settings.end(), {"SecurityUsePDF=1", std::string("SecurityUserPassword=") + c.password});
        configure(settings);
        const std::string pdf = print(home, c.document, "page one\n\fpage two\n", c.password);
        if (pdf.empty()) continue;
        const quillon::pdf_readback back = quillon::read_back(pdf, c.password);
        EXPECT_EQ(back.info.at("Title"), c.title);
        EXPECT_EQ(back.info.at("Subject"), c.subject);
        EXPECT_EQ(back.info.at("Author"), c.author);
        EXPECT_EQ(back.info.at("Keywords"), c.keywords);
        EXPECT_EQ(back.info.at("Creator"), c.creator);
        const std::string name = std::string(c.document).substr(0, std::string(c.document).size() - 4) + ".pdf";
        EXPECT_EQ(std::filesystem::path(pdf).filename().string(), name);
        EXPECT_EQ(back.outline, (std::vector<std::string>{name + " (page 1)", name + " (page 2)"}));
    }
}

// Characters of a UTF-8 text.
size_t characters(const std::string& utf8) { return quillon::utf16_from_utf8(utf8).size(); }

// A link expected over part of a word pdftotext reads: `count` characters from character `first`.
struct expected_link {
    std::string uri;
    std::string word;
    size_t first;
    size_t count;
};

// The link goes to the target and covers the characters of the word it should (the words are set
// in a monospace face, so each character takes the same width).
void expect_link(const quillon::readback_link& link, const std::vector<quillon::read_word>& words, const expected_link& e)
{
    SCOPED_TRACE(e.uri + " over " + e.word);
    EXPECT_EQ(link.uri, e.uri);
    const quillon::read_word w = quillon::find_word(words, e.word);
    const double advance = (w.right - w.left) / double(characters(e.word));
    EXPECT_NEAR(link.rect[0], w.left + advance * double(e.first), 0.5);
    EXPECT_NEAR(link.rect[2], w.left + advance * double(e.first + e.count), 0.5);
    EXPECT_LE(link.rect[1], w.lower + 0.5);
    EXPECT_GE(link.rect[3], w.upper - 0.5);
    EXPECT_LT(link.rect[3] - link.rect[1], 2 * (w.upper - w.lower));
}

// Links over addresses of printed text files: their targets leave out the punctuation around them,
// whatever bytes the code page gives it, carry their characters outside ASCII percent-encoded from
// UTF-8, and no link is made over an address the code page cannot hold.
TEST(PrintedTexts, LinkTargetsAreTheAddressesPrinted)
{
    const struct {
        const char* name;
        const char* code_page;
        std::string text;
        std::vector<expected_link> links;
    } cases[] = {
        {"markdown", "1252", "See [the docs](http://www.example.com/docs) now\n",
         {{"http://www.example.com/docs", "docs](http://www.example.com/docs)", 6, 27}}},
        {"brackets_kept", "1252", "(http://www.example.com/Name_(bar))\n",
         {{"http://www.example.com/Name_(bar)", "(http://www.example.com/Name_(bar))", 1, 33}}},
        {"guillemets", "1252", "Lire \u00ABhttp://www.example.com/fr\u00BB ici\n",
         {{"http://www.example.com/fr", "\u00ABhttp://www.example.com/fr\u00BB", 1, 25}}},
        {"curly_quotes", "1252", "Read \u201Chttp://www.example.com/q\u201D or write to \u2018ann@example.org\u2019 today\n",
         {{"http://www.example.com/q", "\u201Chttp://www.example.com/q\u201D", 1, 24},
          {"mailto:ann@example.org", "\u2018ann@example.org\u2019", 1, 15}}},
        {"ellipsis", "1252", "Visit www.example.com\u2026 or not\n",
         {{"http://www.example.com", "www.example.com\u2026", 0, 15}}},
        {"cyrillic_quotes", "1251", "\u0421\u043C. \u00ABhttp://www.example.com/\u043F\u0443\u0442\u044C\u00BB\n",
         {{"http://www.example.com/%D0%BF%D1%83%D1%82%D1%8C", "\u00ABhttp://www.example.com/\u043F\u0443\u0442\u044C\u00BB", 1,
           27}}},
        {"utf8", "1252", "Menu: http://www.example.com/caf\u00E9?plat=cr\u00E8me\n",
         {{"http://www.example.com/caf%C3%A9?plat=cr%C3%A8me", "http://www.example.com/caf\u00E9?plat=cr\u00E8me", 0, 38}}},
        // The code page lacks the characters: the printed address is no link; the next one is.
        {"substituted", "1252", "Visit www.\u4F8B\u5B50.com or http://\u4F8B.example.org/a today\nthen www.example.com\n",
         {{"http://www.example.com", "www.example.com", 0, 15}}},
        // A line the file ends is not joined to the next.
        {"file_lines", "1252", "see www.example.com\n/docs here\n", {{"http://www.example.com", "www.example.com", 0, 15}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_home home(std::string("printed_links_") + c.name);
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        configure({"LinksAuto=1", "OutputAutoSave=2", "OutPutView=0", "OutputSavePath=T:\\"});
        const std::string pdf = print(home, std::string(c.name) + ".txt", c.text);
        if (pdf.empty()) continue;
        const std::vector<quillon::readback_link> links = quillon::read_back(pdf).links;
        ASSERT_EQ(links.size(), c.links.size());
        const std::vector<quillon::read_word> words = quillon::pdf_words(pdf);
        for (size_t i = 0; i < links.size(); ++i) expect_link(links[i], words, c.links[i]);
    }
}

// An address the printer wrapped onto the next line is one link: an annotation over its part on
// each line, both to the whole address.
TEST(PrintedTexts, AWrappedAddressIsOneLink)
{
    plugin_home home("printed_links_wrapped");
    configure({"LinksAuto=1", "OutputAutoSave=2", "OutPutView=0", "OutputSavePath=T:\\"});
    const std::string url = "http://www.example.com/reports/2024/annual/summary-of-the-whole-year.html";
    const std::string pdf = print(home, "wrapped.txt", "The full report of the year is found at " + url + " for all.\n");
    ASSERT_FALSE(pdf.empty());
    const std::vector<quillon::read_word> words = quillon::pdf_words(pdf);
    // The line was wrapped inside the address: its first part ends the first line, the rest
    // begins the second.
    size_t at = 0;
    while (at < words.size() && words[at].text.rfind("http://", 0) != 0) ++at;
    ASSERT_LT(at + 1, words.size());
    const quillon::read_word& first = words[at];
    const quillon::read_word& second = words[at + 1];
    ASSERT_EQ(first.text + second.text, url);
    ASSERT_LT(second.upper, first.lower) << "the second part is on the next line";

    const std::vector<quillon::readback_link> links = quillon::read_back(pdf).links;
    ASSERT_EQ(links.size(), 2u);
    expect_link(links[0], words, {url, first.text, 0, first.text.size()});
    expect_link(links[1], words, {url, second.text, 0, second.text.size()});
}

}  // namespace
