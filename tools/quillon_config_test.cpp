#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pdf_check.h"
#include "platform/test_home.h"
#include "settings_store.h"

namespace {

quillon::command_result config(std::vector<std::string> args)
{
    args.insert(args.begin(), QUILLON_CONFIG_PROGRAM);
    return quillon::run_command(args);
}

TEST(QuillonConfig, SetsAndShowsSettingsByName)
{
    quillon::scoped_test_home home;
    auto set = config({"outputsavepath=C:\\out\\a.pdf", "SecurityUsePDF=1", "TextColor=0xFF00", "PageMarginL=-5"});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "");
    auto shown = config({"OutputSavePath", "securityusepdf"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "OutputSavePath=C:\\out\\a.pdf\nSecurityUsePDF=1\n");

    PrinterSettings s;
    LoadSettings(s);
    EXPECT_STREQ(s.OutputSavePath, "C:\\out\\a.pdf");
    EXPECT_EQ(s.TextColor, 0xFF00);
    EXPECT_EQ(s.PageMarginL, -5);
    EXPECT_EQ(s.OutPutView, 1) << "the rest keeps its value";

    auto all = config({});
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_NE(all.out.find("\nInfoTitle=\n"), std::string::npos);
    EXPECT_NE(all.out.find("\nBatch_SaveFile=\n"), std::string::npos);
}

TEST(QuillonConfig, RefusesWhatDoesNotFit)
{
    quillon::scoped_test_home home;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"NoSuchSetting=1"}, {"PageScale=big"}, {"PageScale="}, {"PageScale=99999999999"},
          {"SecurityUserPassword=" + std::string(32, 'p')}}) {
        auto r = config(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_NE(r.err, "") << args[0];
    }
    PrinterSettings s;
    LoadSettings(s);
    EXPECT_EQ(s.PageScale, 100) << "nothing was written";
}

// Texts are typed in UTF-8 and kept in the ANSI code page, as the settings pages keep them, and
// shown back in UTF-8.
TEST(QuillonConfig, TextsAreConvertedBetweenUtf8AndTheCodePage)
{
    quillon::scoped_test_home home;
    home.environment().set("QUILLON_CODEPAGE", "1252");
    auto set = config({"InfoTitle=Caf\xC3\xA9", "SecurityUserPassword=p\xC3\xA4ssw\xC3\xB6rt"});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    PrinterSettings s;
    LoadSettings(s);
    EXPECT_STREQ(s.InfoTitle, "Caf\xE9");
    EXPECT_STREQ(s.SecurityUserPassword, "p\xE4ssw\xF6rt");

    // A value a settings page stored is shown in UTF-8.
    std::snprintf(s.InfoAuthor, sizeof s.InfoAuthor, "Ren\xE9 \x80");
    ASSERT_TRUE(SaveSettings(s));
    EXPECT_EQ(config({"InfoTitle", "InfoAuthor"}).out, "InfoTitle=Caf\xC3\xA9\nInfoAuthor=Ren\xC3\xA9 \xE2\x82\xAC\n");

    // What the code page cannot hold, and what is no UTF-8, is refused and stores nothing.
    for (const char* arg : {"InfoTitle=\xE4\xB8\xAD", "InfoTitle=Caf\xE9"}) {
        auto r = config({arg});
        EXPECT_EQ(r.exit_code, 2) << arg;
        EXPECT_NE(r.err, "") << arg;
    }
    LoadSettings(s);
    EXPECT_STREQ(s.InfoTitle, "Caf\xE9");

    home.environment().set("QUILLON_CODEPAGE", "1251");
    EXPECT_EQ(config({"InfoSubject=\xD0\x96"}).exit_code, 0);
    LoadSettings(s);
    EXPECT_STREQ(s.InfoSubject, "\xC6");
}

// The automatic output path is taken as the Output page takes it: a Windows-form path, its
// folders made; a host path only inside a mapped drive.
TEST(QuillonConfig, OutputSavePathIsAWindowsFormPathWhoseFoldersAreMade)
{
    quillon::scoped_test_home home;
    const std::string c = home.path() + "/C";
    const struct {
        std::string given;
        const char* stored;  // nullptr: refused
        std::string folder;  // made on the host
    } cases[] = {
        {"C:\\out", "C:\\out", c + "/out"},
        {"C:\\reports\\june\\r.pdf", "C:\\reports\\june\\r.pdf", c + "/reports/june"},
        {c + "/mapped/pdf", "C:\\mapped\\pdf", c + "/mapped/pdf"},
        {"C:\\R\xC3\xA9sum\xC3\xA9", "C:\\R\xE9sum\xE9", c + "/R\xC3\xA9sum\xC3\xA9"},
        {home.path() + "/PDF", nullptr, ""},  // a host folder in no drive
        {"PDF", nullptr, ""},
        {"", nullptr, ""},
        {"C:\\a|b", nullptr, ""},
        {"Q:\\out", nullptr, ""},  // a drive that is not mapped
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.given);
        auto r = config({"OutputSavePath=" + t.given});
        PrinterSettings s;
        LoadSettings(s);
        if (!t.stored) {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.err, "");
            EXPECT_STRNE(s.OutputSavePath, t.given.c_str());
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_STREQ(s.OutputSavePath, t.stored);
        EXPECT_TRUE(std::filesystem::is_directory(t.folder));
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/PDF"));
}

}  // namespace
