#include "batch_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/test_home.h"

namespace quillon::panel {
namespace {

TEST(BatchPaths, TheExtensionOfTheFileNameBecomesPdf) {
    struct {
        const char* path;
        const char* pdf;
    } cases[] = {
        {"C:\\a\\report.doc", "C:\\a\\report.pdf"},
        {"C:\\docs\\a.b.doc", "C:\\docs\\a.b.pdf"},
        {"C:\\a\\R.PDF", "C:\\a\\R.pdf"},
        {"C:\\a\\report.pdf", "C:\\a\\report.pdf"},
        {"C:\\a\\readme", "C:\\a\\readme.pdf"},           // no extension at all
        {"C:\\my.docs\\readme", "C:\\my.docs\\readme.pdf"},  // the dot is a folder's
        {"/home/u/my.docs/readme", "/home/u/my.docs/readme.pdf"},
        {"C:\\a\\.profile", "C:\\a\\.profile.pdf"},     // a leading dot starts no extension
        {"C:\\a\\name.", "C:\\a\\name.pdf"},
        {"readme", "readme.pdf"},
        {"", ".pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_path_of(c.path), c.pdf) << c.path;
}

TEST(BatchPaths, OutputsFollowTheModeOfTheBatchSettings) {
    struct {
        int mode;
        const char* folder;
        const char* document;
        const char* output;
    } cases[] = {
        {SAVE_MODE_BESIDE, "D:\\out", "C:\\docs\\a.b.doc", "C:\\docs\\a.b.doc"},
        {SAVE_MODE_FOLDER, "D:\\out", "C:\\x\\one.txt", "D:\\out\\one.txt"},
        {SAVE_MODE_FOLDER, "D:\\out", "C:\\y\\two.rtf", "D:\\out\\two.rtf"},
        {SAVE_MODE_FOLDER, "D:\\out\\", "C:\\y\\two.rtf", "D:\\out\\two.rtf"},
        {SAVE_MODE_FOLDER, "/srv/pdf", "/home/u/two.rtf", "/srv/pdf/two.rtf"},
        {SAVE_MODE_FOLDER, "", "C:\\y\\two.rtf", "\\two.rtf"},  // an empty folder: the drive's root
        {7, "D:\\out", "C:\\docs\\a.doc", "C:\\docs\\a.doc"},   // any other mode counts as 2
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_for(c.mode, c.folder, c.document), c.output) << c.mode << " " << c.document;

    // A document whose name the code page cannot hold has only its host form: into a Windows-form
    // folder its name goes in the code page, each character it lacks as '_' (as the printer names a
    // printed document's PDF), never as UTF-8 bytes read as the code page.
    {
        quillon::scoped_environment code_page;
        code_page.set("QUILLON_CODEPAGE", "1252");
        EXPECT_EQ(output_for(SAVE_MODE_FOLDER, "D:\\out", "/home/u/k\xC5\xAF\xC5\x88 r\xC3\xA9sum\xC3\xA9.txt"),
                  "D:\\out\\k__ r\xE9sum\xE9.txt");
        EXPECT_EQ(output_for(SAVE_MODE_FOLDER, "/srv/pdf", "/home/u/k\xC5\xAF\xC5\x88.txt"),
                  "/srv/pdf/k\xC5\xAF\xC5\x88.txt");
    }

    // A chosen folder: "E:\" gives E:\ and the name, "E:\pdf" gives E:\pdf\ and the name.
    EXPECT_EQ(join_folder("E:\\", "a.doc"), "E:\\a.doc");
    EXPECT_EQ(join_folder("E:\\pdf", "a.doc"), "E:\\pdf\\a.doc");
    EXPECT_EQ(file_name_of("C:\\x\\one.txt"), "one.txt");
    EXPECT_EQ(file_name_of("/home/u/one.txt"), "one.txt");
    EXPECT_EQ(file_name_of("one.txt"), "one.txt");
}

TEST(BatchPaths, OnlyAppendingOrNumberingInAFolderKeepsThePrinterFromOverwriting) {
    EXPECT_EQ(printer_naming_of(SAVE_MODE_ASK, SAVE_EXIST_NUMBER), printer_naming::overwrites);
    EXPECT_EQ(printer_naming_of(SAVE_MODE_BESIDE, SAVE_EXIST_APPEND), printer_naming::overwrites);
    EXPECT_EQ(printer_naming_of(SAVE_MODE_FOLDER, SAVE_EXIST_OVERWRITE), printer_naming::overwrites);
    EXPECT_EQ(printer_naming_of(SAVE_MODE_FOLDER, SAVE_EXIST_NUMBER), printer_naming::numbers);
    EXPECT_EQ(printer_naming_of(SAVE_MODE_FOLDER, SAVE_EXIST_APPEND), printer_naming::appends);
    EXPECT_EQ(printer_naming_of(SAVE_MODE_FOLDER, 7), printer_naming::overwrites);
}

// A host name holding a backslash would name another file once in Windows form: such a document
// is refused, with the reason, and keeps the path it was given.
TEST(BatchPaths, ADocumentWhoseHostNameHoldsABackslashIsRefused) {
    scoped_test_home home;
    home.environment().set("QUILLON_DRIVE_Z", "/");
    struct backslash_case {
        const char* chosen;
        const char* document;  // as the job holds it
        bool refused;
    };
    const backslash_case cases[] = {
        {"/srv/in/old\\rep.txt", "/srv/in/old\\rep.txt", true},
        {"/srv/in/..\\secret.txt", "/srv/in/..\\secret.txt", true},
        {"/srv/my\\docs/a.txt", "/srv/my\\docs/a.txt", true},
        {"/srv/in/plain.txt", "Z:\\srv\\in\\plain.txt", false},
        {"C:\\docs\\a.txt", "C:\\docs\\a.txt", false},  // a Windows-form path is what it says
    };
    for (const backslash_case& c : cases) {
        SCOPED_TRACE(c.chosen);
        batch_job job = chosen_document(c.chosen);
        EXPECT_EQ(job.document, c.document);
        EXPECT_EQ(job.output, "");
        EXPECT_EQ(job.refusal, c.refused ? BACKSLASH_REFUSAL : "");
    }
}

// Files of the batch on drive C: of a home of the test's own.
class BatchOutputs : public ::testing::Test {
protected:
    void make(const std::string& windows_path) {
        std::ofstream(*quillon::host_path(windows_path)) << "x";
    }
    void SetUp() override { std::filesystem::create_directories(quillon::drive_root('C') + "/docs"); }
    scoped_test_home home;
};

TEST_F(BatchOutputs, APdfDocumentIsNeverPrintedOverItself) {
    make("C:\\docs\\a.pdf");
    make("C:\\docs\\a000.pdf");  // taken: the next number is used
    std::vector<batch_job> jobs{{"C:\\docs\\a.pdf", "C:\\docs\\a.pdf"}, {"C:\\docs\\b.doc", "C:\\docs\\b.doc"}};
    keep_outputs_apart(jobs, printer_naming::overwrites);
    EXPECT_EQ(jobs, (std::vector<batch_job>{{"C:\\docs\\a001.pdf", "C:\\docs\\a.pdf"},
                                            {"C:\\docs\\b.pdf", "C:\\docs\\b.doc"}}));

    // The same file however it is named: a host path of the document counts too.
    std::string host = *quillon::host_path("C:\\docs\\a.pdf");
    std::vector<batch_job> named_twice{{host, "C:\\docs\\a.pdf"}};
    keep_outputs_apart(named_twice, printer_naming::appends);
    EXPECT_EQ(named_twice[0].output, host.substr(0, host.size() - 4) + "001.pdf");
}

TEST_F(BatchOutputs, NoDocumentOfTheBatchIsOverwrittenByAnotherOnesPdf) {
    // a.doc would print to a.pdf, which is itself a document of the batch, printed after it.
    make("C:\\docs\\a.pdf");
    make("C:\\docs\\a.doc");
    std::vector<batch_job> jobs{{"C:\\docs\\a.doc", "C:\\docs\\a.doc"}, {"C:\\docs\\a.pdf", "C:\\docs\\a.pdf"}};
    keep_outputs_apart(jobs, printer_naming::overwrites);
    EXPECT_EQ(jobs[0].output, "C:\\docs\\a000.pdf");
    EXPECT_EQ(jobs[1].output, "C:\\docs\\a001.pdf");
}

TEST_F(BatchOutputs, TwoDocumentsOfOneNameGetTwoPdfsWhereThePrinterOverwrites) {
    std::vector<batch_job> jobs{{"C:\\out\\one.txt", "C:\\x\\one.txt"}, {"C:\\out\\one.rtf", "C:\\y\\one.rtf"}};
    for (printer_naming naming : {printer_naming::overwrites, printer_naming::appends, printer_naming::numbers}) {
        SCOPED_TRACE(int(naming));
        std::vector<batch_job> kept = jobs;
        keep_outputs_apart(kept, naming);
        EXPECT_EQ(kept[0].output, "C:\\out\\one.pdf");
        // The printer numbers or appends by itself: the batch leaves the names as they are.
        EXPECT_EQ(kept[1].output, naming == printer_naming::overwrites ? "C:\\out\\one000.pdf" : "C:\\out\\one.pdf");
    }
}

TEST_F(BatchOutputs, WithEveryNumberTakenTheDocumentGetsNoOutput) {
    make("C:\\docs\\a.pdf");
    for (int i = 0; i < 1024; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C:\\docs\\a%03d.pdf", i);
        make(name);
    }
    std::vector<batch_job> jobs{{"C:\\docs\\a.pdf", "C:\\docs\\a.pdf"}};
    keep_outputs_apart(jobs, printer_naming::overwrites);
    EXPECT_EQ(jobs[0].output, "");
}

}  // namespace
}  // namespace quillon::panel
