#include <gtest/gtest.h>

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

}  // namespace
