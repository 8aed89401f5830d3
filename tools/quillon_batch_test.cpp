// quillon-batch run as a program, printing through the fake print program that plays the
// rendering plug-in's side of the handshake.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panel_testing.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "settings_store.h"

namespace {

using quillon::run_command;
using namespace quillon::panel::test_support;

class QuillonBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = output_folder_of_test();
        std::filesystem::create_directories(base_ + "/in");
        home_.environment().set("QUILLON_PRINT_PROGRAM", QUILLON_FAKE_PRINT_PROGRAM);
    }
    void document(const std::string& name) { std::ofstream(base_ + "/in/" + name) << "Text of " << name << "\n"; }

    quillon::scoped_test_home home_;
    std::string base_;
};

TEST_F(QuillonBatch, EveryFileOfTheFolderBecomesAPdfInTheOutputFolder)
{
    for (const char* name : {"b-notes.txt", "a-letter.txt", "c-readme"}) document(name);
    std::filesystem::create_directories(base_ + "/in/sub");  // sub-folders are not documents
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string in = base_ + "/in/", out = base_ + "/out/";
    EXPECT_EQ(r.out, in + "a-letter.txt -> " + out + "a-letter.pdf\n" + in + "b-notes.txt -> " + out + "b-notes.pdf\n" +
                         in + "c-readme -> " + out + "c-readme.pdf\n" + "quillon-batch: 3 of 3 documents converted into " +
                         base_ + "/out\n");
    for (const char* pdf : {"a-letter.pdf", "b-notes.pdf", "c-readme.pdf"}) {
        quillon::expect_valid_pdf(out + pdf, 1);
    }
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

TEST_F(QuillonBatch, ADocumentThatIsNotConvertedIsSaidAndFailsTheRun)
{
    document("good.txt");
    document("never-prints.txt");
    home_.environment().set("QUILLON_BATCH_TIMEOUT", "0.3");
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("never-prints.txt: not converted (timed out)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 2 documents converted"), std::string::npos) << r.out;
    quillon::expect_valid_pdf(base_ + "/out/good.pdf", 1);
}

TEST_F(QuillonBatch, UsageErrors)
{
    EXPECT_EQ(run_command({QUILLON_BATCH_PROGRAM}).exit_code, 2);
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/missing", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos);
    r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 1) << "an empty folder converts nothing";
    EXPECT_NE(r.err.find("holds no files"), std::string::npos);
}

// A registry that cannot be read is reported with its place before any document is printed,
// and left as it was.
TEST_F(QuillonBatch, SettingsThatCannotBeReadAreReported)
{
    document("letter.txt");
    PrinterSettings settings;
    ASSERT_TRUE(LoadSettings(settings));
    ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::junk_page));
    const std::string path = quillon::registry_database_path();
    const std::string before = quillon::registry_file_bytes(path);
    auto r = run_command({QUILLON_BATCH_PROGRAM, base_ + "/in", base_ + "/out"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quillon-batch: the settings could not be read from " + path + ": database disk image is malformed\n");
    EXPECT_FALSE(std::filesystem::exists(base_ + "/out/letter.pdf"));
    EXPECT_EQ(quillon::registry_file_bytes(path), before);
}

}  // namespace
