// The texts of a printed file as readers show them, set and printed as a user does it
// (quillon-config, then quillon-print): the document information and the page bookmarks under
// several code pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_readback.h"
#include "plugin_testing.h"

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

}  // namespace
