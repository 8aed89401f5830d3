#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "pdf_check.h"
#include "platform/registry_testing.h"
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
    auto set = config({"outputsavepath=C:\\out\\a.pdf", "SecurityUsePDF=1", "TextColor=0xFF00", "PageMarginL=5"});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "OutputSavePath=C:\\out\\a.pdf (" + home.path() + "/C/out/a.pdf)\n") << "a path is shown where it is";
    auto shown = config({"OutputSavePath", "securityusepdf"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "OutputSavePath=C:\\out\\a.pdf\nSecurityUsePDF=1\n");

    PrinterSettings s;
    LoadSettings(s);
    EXPECT_STREQ(s.OutputSavePath, "C:\\out\\a.pdf");
    EXPECT_EQ(s.TextColor, 0xFF00);
    EXPECT_EQ(s.PageMarginL, 5);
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
// folders made; a host folder anywhere, in the Windows form of its drive (the root's, Z:, when no
// other holds it).
TEST(QuillonConfig, OutputSavePathIsAWindowsFormPathWhoseFoldersAreMade)
{
    quillon::scoped_test_home home;
    const std::string c = home.path() + "/C";
    const std::string home_on_z = quillon::on_root_drive(home.path());
    const struct {
        std::string given;
        std::string stored;  // empty: refused
        std::string folder;  // made on the host
    } cases[] = {
        {"C:\\out", "C:\\out", c + "/out"},
        {"C:\\reports\\june\\r.pdf", "C:\\reports\\june\\r.pdf", c + "/reports/june"},
        {c + "/mapped/pdf", "C:\\mapped\\pdf", c + "/mapped/pdf"},
        {"C:\\R\xC3\xA9sum\xC3\xA9", "C:\\R\xE9sum\xE9", c + "/R\xC3\xA9sum\xC3\xA9"},
        {home.path() + "/PDF out", home_on_z + "\\PDF out", home.path() + "/PDF out"},  // outside C:
        {"PDF", "", ""},
        {"", "", ""},
        {"C:\\a|b", "", ""},
        {"Q:\\out", "", ""},  // a drive that is not mapped
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.given);
        auto r = config({"OutputSavePath=" + t.given});
        PrinterSettings s;
        LoadSettings(s);
        if (t.stored.empty()) {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.err, "");
            EXPECT_STRNE(s.OutputSavePath, t.given.c_str());
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(s.OutputSavePath, t.stored);
        EXPECT_TRUE(std::filesystem::is_directory(t.folder));
    }
}

// Every number setting refuses what its page would not store, saying what it takes, and a
// refused value leaves every setting as it was.
TEST(QuillonConfig, EveryNumberOutsideWhatItsPageTakesIsRefusedAndNothingIsWritten)
{
    quillon::scoped_test_home home;
    ASSERT_EQ(config({"InfoTitle=Kept"}).exit_code, 0);
    const std::string before = config({}).out;
    const struct {
        const char* name;
        std::vector<const char*> refused;
    } cases[] = {
        {"LinksAuto", {"2", "-1"}},          {"LinksBorder", {"3", "-1"}},       {"LinksColor", {"0x1000000", "-1"}},
        {"LinksLineStyle", {"3", "-1"}},     {"LinksLineWidth", {"3", "-1"}},    {"BookMark", {"2", "-1"}},
        {"BookMarkSel", {"0", "4"}},         {"InfoCompatible", {"3", "-1"}},    {"ViewerView", {"0", "5"}},
        {"ViewerZoomTo", {"0", "3"}},        {"ViewerHToolBar", {"2", "-1"}},    {"ViewerHWindowUI", {"2", "-1"}},
        {"ViewerHMenuBar", {"2", "-1"}},     {"SecurityUsePDF", {"2", "-1"}},    {"SecurityKeyLength", {"5", "0"}},
        {"SecurityPerPrinting", {"2", "-1"}}, {"SecurityPerContent", {"2", "-1"}}, {"SecurityPerChanging", {"2", "-1"}},
        {"OutputAutoSave", {"-1", "0", "3"}}, {"OutPutSaveExist", {"9", "0"}},    {"OutPutView", {"2", "-1"}},
        {"OutPutSend", {"2", "-1"}},         {"OutPutExeC", {"2", "-1"}},        {"TextWaterMark", {"2", "-1"}},
        {"ImageWaterMark", {"2", "-1"}},     {"TextSize", {"0", "201", "999"}},  {"TextColor", {"0x1000000", "-1"}},
        {"TextRotation", {"-45", "361", "720"}}, {"TextOutLine", {"2", "-1"}},  {"TextLink", {"2", "-1"}},
        {"TextHorizontal", {"3", "-1"}},     {"TextHOffset", {"32768", "-32768"}}, {"TextVertical", {"3", "-1"}},
        {"TextVOffset", {"32768", "-32768"}}, {"TextZOrder", {"2", "-1"}},      {"ImageSize", {"9", "201"}},
        {"ImageHorizontal", {"3", "-1"}},    {"ImageHOffset", {"32768", "-32768"}}, {"ImageVertical", {"3", "-1"}},
        {"ImageVOffset", {"32768", "-32768"}}, {"ImageZOrder", {"2", "-1"}},    {"PageUnit", {"3", "-1"}},
        {"PageResolution", {"13", "96", "0"}}, {"PageScale", {"20", "1000", "49", "201"}},
        {"PageOrientation", {"0", "3"}},     {"PageMarginL", {"1000", "-5"}},    {"PageMarginT", {"1000", "-5"}},
        {"PageMarginB", {"842", "-1"}},      {"PageMarginR", {"595", "-1"}},     {"PagePaperIndex", {"999", "0", "2"}},
        {"Batch_flag", {"2", "-1"}},         {"Batch_SaveMode", {"0", "4"}},     {"Batch_SaveExist", {"0", "4"}},
    };
    std::set<std::string> covered;
    for (const auto& t : cases) {
        covered.insert(t.name);
        for (const char* value : t.refused) {
            const std::string arg = std::string(t.name) + "=" + value;
            SCOPED_TRACE(arg);
            auto r = config({"InfoTitle=Changed", arg});
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("quillon-config: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(std::string(value)), std::string::npos) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
        }
    }
    EXPECT_EQ(config({}).out, before) << "a refused value changed something";
    for (const SettingsValue& v : SettingsValueTable())
        if (v.kind == SETTING_DWORD) {
            EXPECT_TRUE(covered.count(v.name)) << v.name << " has no refused value here";
        }

    // What the message says the setting takes.
    const struct {
        const char* arg;
        const char* said;
    } messages[] = {
        {"OutputAutoSave=-1",
         "OutputAutoSave takes 1 (ask with a save dialog) or 2 (save without asking into OutputSavePath), not -1"},
        {"OutPutSaveExist=9", "OutPutSaveExist takes 1 (overwrite it), 2 (number the name) or 3 (append to it), not 9"},
        {"PageScale=1000", "PageScale takes 50 to 200, not 1000"},
        {"PageResolution=13", "PageResolution takes 72, 100, 150, 200, 300, 600, 1200 or 2400, not 13"},
        {"SecurityKeyLength=5", "SecurityKeyLength takes 1 (40 bits) or 2 (128 bits), not 5"},
        {"PagePaperIndex=999", "PagePaperIndex takes the number of a paper form the printer lists: 1 (Letter), "},
        {"PageMarginL=1000",
         "the margins (left 1000, right 0, top 0, bottom 0 points) leave nothing of the paper A4 (portrait) to print on"},
    };
    for (const auto& m : messages) {
        auto r = config({m.arg});
        EXPECT_NE(r.err.find(m.said), std::string::npos) << m.arg << ": " << r.err;
    }
}

// Values at the ends of what the pages take are taken; margins and paper are judged together,
// whichever of them the command line sets.
TEST(QuillonConfig, TheEndsOfEveryRangeAreTakenAndMarginsMustLeaveRoomOnThePaper)
{
    quillon::scoped_test_home home;
    auto r = config({"PageScale=50", "TextRotation=360", "TextHOffset=-32767", "ImageVOffset=32767", "ImageSize=200",
                     "TextSize=1", "PageResolution=2400", "TextColor=0xFFFFFF", "PagePaperIndex=1", "PageMarginL=297",
                     "PageMarginR=297"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(config({"PageScale", "PagePaperIndex", "PageMarginL"}).out, "PageScale=50\nPagePaperIndex=1\nPageMarginL=297\n");

    // Letter (609 points across) holds 594 points of margins; A4 (595) holds them too, A5 not.
    EXPECT_EQ(config({"PagePaperIndex=9"}).exit_code, 0);
    r = config({"PagePaperIndex=11"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("leave nothing of the paper A5 (portrait)"), std::string::npos) << r.err;
    // Turned, the page is as wide as A4 is long, and as high as it is wide.
    EXPECT_EQ(config({"PageOrientation=2", "PageMarginT=298", "PageMarginB=298"}).exit_code, 2);
    EXPECT_EQ(config({"PageOrientation=2", "PageMarginL=420", "PageMarginR=420"}).exit_code, 0);
    EXPECT_EQ(config({"PagePaperIndex", "PageOrientation", "PageMarginT"}).out,
              "PagePaperIndex=9\nPageOrientation=2\nPageMarginT=0\n");
}

// A refused value anywhere on the command line: nothing of it is written, no folder is made.
TEST(QuillonConfig, ACommandLineWithARefusedValueChangesNothing)
{
    quillon::scoped_test_home home;
    const std::string folder = home.path() + "/new/pdf";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"InfoTitle=New", "OutputSavePath=" + folder, "PageScale=1000"},
          {"OutputSavePath=" + folder, "PageScale=150", "PageMarginL=300", "PageMarginR=300"},
          {"Batch_path=" + folder, "InfoTitle=New", "NoSuchSetting=1"},
          {"OutputSavePath=" + folder, "InfoTitle=\xE4\xB8\xAD"}}) {
        auto r = config(args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(config({"InfoTitle", "PageScale", "PageMarginL", "OutputSavePath", "Batch_path"}).out,
                  "InfoTitle=\nPageScale=100\nPageMarginL=0\nOutputSavePath=C:\\\nBatch_path=C:\\\n");
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/new")) << args.back();
    }
}

// --help (or --list) says for every setting what it is, what it takes and its default.
TEST(QuillonConfig, HelpListsEverySettingWithItsMeaningValuesAndDefault)
{
    quillon::scoped_test_home home;
    auto help = config({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(config({"--list"}).out, help.out);
    for (const SettingsValue& v : SettingsValueTable()) {
        if (v.kind != SETTING_DWORD && v.kind != SETTING_TEXT) continue;
        EXPECT_NE(help.out.find("\n  " + std::string(v.name) + " "), std::string::npos) << v.name;
    }
    // The text of a setting and what it takes, its lines joined.
    std::string joined;
    for (char c : help.out) {
        if (c == '\n') c = ' ';
        if (c != ' ' || joined.empty() || joined.back() != ' ') joined += c;
    }
    for (const char* said :
         {"OutputAutoSave where a printed PDF goes 1 (ask with a save dialog) or 2 (save without asking into "
          "OutputSavePath); default 1",
          "OutPutSaveExist when the file saved without asking exists 1 (overwrite it), 2 (number the name) or 3 "
          "(append to it); default 1",
          "PageScale page scale, percent 50 to 200; default 100",
          "TextColor watermark colour, 0x00BBGGRR 0x000000 to 0xFFFFFF; default 0x0000FF",
          "PagePaperIndex paper form, by its number in the printer's forms the number of a form the printer lists: 1 "
          "(Letter),",
          "9 (A4),", "OutputSavePath folder (or file) the PDF is saved in without asking a folder or file",
          "default \"C:\\\"", "The host's root / is drive Z:, so /home/u/pdf is Z:\\home\\u\\pdf."})
        EXPECT_NE(joined.find(said), std::string::npos) << said;
}

// Paths take host paths and keep the Windows form of their drive, shown with the host path they
// stand for; a host path that has no Windows form is refused with its reason.
TEST(QuillonConfig, PathsTakeHostPathsInTheWindowsFormOfTheirDrive)
{
    quillon::scoped_test_home home;
    home.environment().set("QUILLON_CODEPAGE", "1252");
    const std::string host = home.path() + "/host";
    const std::string z = quillon::on_root_drive(host);
    const struct {
        std::string arg;
        std::string shown;  // what it says back
    } taken[] = {
        {"Batch_path=" + host + "/batch out", "Batch_path=" + z + "\\batch out (" + host + "/batch out)"},
        {"ImagePath=" + host + "/logo.png", "ImagePath=" + z + "\\logo.png (" + host + "/logo.png)"},
        {"OutPutExeCPath=/usr/bin/true", "OutPutExeCPath=Z:\\usr\\bin\\true (/usr/bin/true)"},
        {"OutPutExeCPath=evince", "OutPutExeCPath=evince"},
        {"Batch_SaveFile=C:\\b\\x.pdf", "Batch_SaveFile=C:\\b\\x.pdf (" + home.path() + "/C/b/x.pdf)"},
        {"OutputSavePath=" + host + "/R\xC3\xA9sum\xC3\xA9",
         "OutputSavePath=" + z + "\\R\xC3\xA9sum\xC3\xA9 (" + host + "/R\xC3\xA9sum\xC3\xA9)"},
    };
    for (const auto& t : taken) {
        auto r = config({t.arg});
        EXPECT_EQ(r.exit_code, 0) << t.arg << ": " << r.err;
        EXPECT_EQ(r.out, t.shown + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_directory(host + "/batch out"));
    EXPECT_TRUE(std::filesystem::is_directory(host + "/R\xC3\xA9sum\xC3\xA9"));
    PrinterSettings s;
    LoadSettings(s);
    EXPECT_EQ(std::string(s.OutputSavePath), z + "\\R\xE9sum\xE9") << "kept in the code page";

    const struct {
        std::string arg;
        std::string said;
    } refused[] = {
        {"OutputSavePath=" + host + "/\xE6\x97\xA5\xE6\x9C\xAC",
         host + "/\xE6\x97\xA5\xE6\x9C\xAC holds \"\xE6\x97\xA5\", which code page 1252 cannot hold"},
        {"ImagePath=" + host + "/a\\b.png", "holds a backslash"},
        {"ImagePath=Q:\\a.png", "ImagePath: Q: is no drive (QUILLON_DRIVE_Q=FOLDER maps one)"},
        {"OutputSavePath=C:\\a|b", "OutputSavePath takes a folder or file such as C:\\out or /home/u/pdf"},
    };
    for (const auto& t : refused) {
        auto r = config({t.arg});
        EXPECT_EQ(r.exit_code, 2) << t.arg;
        EXPECT_NE(r.err.find(t.said), std::string::npos) << t.arg << ": " << r.err;
    }

    // Another folder on Z: puts the root on Y:; with every letter taken a host folder has no drive.
    home.environment().set("QUILLON_DRIVE_Z", (home.path() + "/z").c_str());
    EXPECT_EQ(config({"OutPutExeCPath=/usr/bin/true"}).out, "OutPutExeCPath=Y:\\usr\\bin\\true (/usr/bin/true)\n");
    for (char letter = 'D'; letter <= 'Y'; ++letter)
        home.environment().set(std::string("QUILLON_DRIVE_") + letter, (home.path() + "/" + letter).c_str());
    auto r = config({"OutputSavePath=/opt/pdf"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("/opt/pdf lies in no drive, and every letter from D: to Z: maps a folder of its own"),
              std::string::npos)
        << r.err;
}

// From a plain environment, a host folder set here is where the printer, another program, writes:
// the root's drive is the same in both. Another folder on Z: leaves the root on Y:.
TEST(QuillonConfig, AHostFolderSetHereIsWhereThePrinterWrites)
{
    for (bool z_taken : {false, true}) {
        SCOPED_TRACE(z_taken ? "Z: maps another folder" : "no drive variable");
        quillon::scoped_test_home home;
        if (z_taken) home.environment().set("QUILLON_DRIVE_Z", (home.path() + "/other").c_str());
        const std::string out = home.path() + "/x/pdf out";
        std::string windows = quillon::on_root_drive(out);
        if (z_taken) windows[0] = 'Y';
        auto set = config({"OutputAutoSave=2", "OutPutView=0", "OutputSavePath=" + out});
        ASSERT_EQ(set.exit_code, 0) << set.err;
        EXPECT_EQ(set.out, "OutputSavePath=" + windows + " (" + out + ")\n");

        const std::string letter = home.path() + "/letter.txt";
        std::ofstream(letter) << "Dear reader,\nthis letter was printed into a host folder.\n";
        auto printed = quillon::run_command({QUILLON_PRINT_TOOL, letter});
        EXPECT_EQ(printed.exit_code, 0) << printed.err;
        quillon::expect_valid_pdf(out + "/letter.pdf", 1);
        EXPECT_NE(quillon::pdf_text(out + "/letter.pdf").find("printed into a host folder"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/other/letter.pdf"));
    }
}

}  // namespace

namespace {

// Starts quillon-config with `args`, its output thrown away; its process id.
pid_t start_config(const std::vector<std::string>& args)
{
    std::vector<std::string> all{QUILLON_CONFIG_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return quillon::start_program(all, true);
}

// Settings a user made, stored through the tool: what a failure must leave as it was.
void store_user_settings()
{
    auto set = config({"InfoTitle=Quarterly report", "SecurityUsePDF=1", "SecurityUserPassword=s3cret",
                       "OutputAutoSave=2", "OutputSavePath=C:\\reports"});
    ASSERT_EQ(set.exit_code, 0) << set.err;
}

void expect_user_settings()
{
    auto shown = config({"InfoTitle", "SecurityUsePDF", "SecurityUserPassword", "OutputAutoSave", "OutputSavePath"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out,
              "InfoTitle=Quarterly report\nSecurityUsePDF=1\nSecurityUserPassword=s3cret\nOutputAutoSave=2\n"
              "OutputSavePath=C:\\reports\n");
}

}  // namespace

// Eight tools setting one value each at once, into a registry that has no settings yet: every
// value set is there afterwards, and none of the others was reset.
TEST(QuillonConfig, WritersAtOnceLoseNothing)
{
    const std::vector<std::string> names = {"InfoTitle", "InfoAuthor", "PageScale", "TextSize",
                                            "Batch_path", "Batch_SaveMode", "EmailTo", "OutputSavePath"};
    for (int round = 0; round < 3; ++round) {
        quillon::scoped_test_home home;
        std::vector<pid_t> writers;
        std::vector<std::string> values;
        for (size_t i = 0; i < names.size(); ++i) {
            // Numbers each setting takes: a scale of 50 to 200, a size of 1 to 200, a mode of 1 to 3.
            const int number = names[i] == "PageScale" ? 60 + round * 10 + int(i)
                               : names[i] == "TextSize" ? round * 10 + int(i) + 1
                               : names[i] == "Batch_SaveMode" ? 1 + round
                                                              : 0;
            values.push_back(number ? std::to_string(number) : "C:\\r" + std::to_string(round) + "v" + std::to_string(i));
            writers.push_back(start_config({names[i] + "=" + values[i]}));
        }
        for (pid_t pid : writers) EXPECT_EQ(quillon::program_exit_code(pid), 0);
        std::string expected;
        for (size_t i = 0; i < names.size(); ++i) expected += names[i] + "=" + values[i] + "\n";
        std::vector<std::string> query = names;
        query.push_back("TextFont");
        auto shown = config(query);
        EXPECT_EQ(shown.out, expected + "TextFont=Arial\n") << "round " << round;
    }
}

// Another process holds the registry's write lock for longer than the wait: showing values does
// not wait for it, setting one fails after the wait and says so, and nothing is reset.
TEST(QuillonConfig, ALockedRegistryIsReadAndAWriteFailsAfterTheWait)
{
    quillon::scoped_test_home home;
    home.environment().set("QUILLON_REGISTRY_WAIT", "1");
    store_user_settings();
    quillon::registry_lock_holder holder(2.5);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    auto shown = config({"InfoTitle", "SecurityUsePDF"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "InfoTitle=Quarterly report\nSecurityUsePDF=1\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "reading waited";

    auto set = config({"PageScale=150"});
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_EQ(set.err, "quillon-config: the settings could not be saved in " + quillon::registry_database_path() +
                           ": database is locked\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << "it waited too long";
    holder.release();
    expect_user_settings();
    EXPECT_EQ(config({"PageScale"}).out, "PageScale=100\n");
}

// The e-mail body file the settings keep beside the registry, on drive C:.
std::string email_body_file(const quillon::scoped_test_home& home)
{
    return home.path() + "/C/Windows/System32/vl_EmailMessage.ini";
}

// A damaged or unreadable registry (an empty file too) is reported with its place, and left as it
// was: the tool neither shows defaults nor writes them, and the e-mail body stays.
TEST(QuillonConfig, ADamagedRegistryIsReportedAndLeftAsItWas)
{
    for (quillon::registry_damage damage :
         {quillon::registry_damage::truncated, quillon::registry_damage::junk_page, quillon::registry_damage::emptied,
          quillon::registry_damage::folder_in_place, quillon::registry_damage::read_only_folder}) {
        quillon::scoped_test_home home;
        store_user_settings();
        PrinterSettings s;
        ASSERT_TRUE(LoadSettings(s));
        std::snprintf(s.EmailMessage, sizeof s.EmailMessage, "Dear reader,\nthe report.");
        ASSERT_TRUE(SaveSettings(s));
        if (!quillon::damage_registry(damage)) continue;
        const std::string path = quillon::registry_database_path();
        const std::string before = quillon::registry_file_bytes(path);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"InfoTitle"}, {}, {"PageScale=150"}}) {
            auto r = config(args);
            EXPECT_EQ(r.exit_code, 1) << quillon::damage_name(damage) << ": " << r.out;
            EXPECT_EQ(r.out, "") << quillon::damage_name(damage);
            EXPECT_EQ(r.err.rfind("quillon-config: the settings could not be read from " + path + ": ", 0), 0u)
                << quillon::damage_name(damage) << ": " << r.err;
        }
        if (damage == quillon::registry_damage::emptied) {
            EXPECT_EQ(config({"InfoTitle"}).err,
                      "quillon-config: the settings could not be read from " + path + ": damaged: the file is empty\n");
        }
        EXPECT_EQ(quillon::registry_file_bytes(path), before) << quillon::damage_name(damage);
        EXPECT_EQ(quillon::read_file(email_body_file(home)), "Dear reader,\nthe report.") << quillon::damage_name(damage);
        quillon::repair_registry_folder();
    }
}

// While another process holds the registry's opening turn (a program stopped while it opened
// the registry), showing and setting values each give up after the wait, say that the registry
// is busy and which lock holds it, and change nothing.
TEST(QuillonConfig, ARegistryHeldOpenIsReportedBusyAfterTheWait)
{
    quillon::scoped_test_home home;
    home.environment().set("QUILLON_REGISTRY_WAIT", "1");
    store_user_settings();
    quillon::registry_reset();
    const std::string path = quillon::registry_database_path();
    const std::string before = quillon::registry_file_bytes(path);
    quillon::registry_lock_holder holder(20, quillon::registry_hold::opening_turn);
    ASSERT_TRUE(holder.held());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"InfoTitle"}, {"PageScale=150"}}) {
        SCOPED_TRACE(args[0]);
        const auto start = std::chrono::steady_clock::now();
        auto r = config(args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quillon-config: the settings could not be read from " + path +
                             ": the registry is busy: another process has held " + home.path() +
                             "/.registry/opening.lock longer than the wait of 1 s (QUILLON_REGISTRY_WAIT)\n");
        EXPECT_GE(took, std::chrono::milliseconds(900)) << "it did not wait";
        EXPECT_LT(took, std::chrono::seconds(10)) << "it waited beyond the wait";
    }
    EXPECT_EQ(quillon::registry_file_bytes(path), before);
    holder.end();
    expect_user_settings();
}

// Runs the tool as the unprivileged user "nobody" when the test runs as root (a file's
// read-only mode binds no root); as it is otherwise.
quillon::command_result config_as_user(std::vector<std::string> args)
{
    args.insert(args.begin(), QUILLON_CONFIG_PROGRAM);
    if (geteuid() == 0)
        args.insert(args.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return quillon::run_command(args);
}

// A registry file its user may not write (mode 0444): values are shown, a setting is refused
// with SQLite's reason (a rollback once left only "not an error"), and the file is unchanged.
TEST(QuillonConfig, AReadOnlyRegistryIsShownAndAWriteSaysWhy)
{
    quillon::scoped_test_home home;
    store_user_settings();
    quillon::registry_reset();
    const std::string path = quillon::registry_database_path();
    if (geteuid() == 0) {
        struct passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(lchown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
    }
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string before = quillon::registry_file_bytes(path);

    auto set = config_as_user({"PageScale=150"});
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_EQ(set.err, "quillon-config: the settings could not be saved in " + path +
                           ": attempt to write a readonly database\n");
    auto shown = config_as_user({"InfoTitle", "PageScale"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "InfoTitle=Quarterly report\nPageScale=100\n");
    EXPECT_EQ(quillon::registry_file_bytes(path), before);
}
