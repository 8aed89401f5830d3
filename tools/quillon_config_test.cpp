#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
            bool number = names[i] == "PageScale" || names[i] == "TextSize" || names[i] == "Batch_SaveMode";
            values.push_back(number ? std::to_string(round * 10 + int(i) + 1) : "C:\\r" + std::to_string(round) + "v" + std::to_string(i));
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
