// quillon-pdf as a person uses it: help, append, split and merge, and clear failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/commands/pdf_fixtures.h"
#include "pdf_check.h"

namespace {

quillon::command_result run(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLON_PDF_PROGRAM);
    return quillon::run_command(args);
}

std::string folder_for(const std::string& name) {
    std::string folder = quillon::test_output_path("quillon-pdf/" + name + "/x");
    folder.resize(folder.size() - 2);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

TEST(QuillonPdf, HelpAndWrongArguments) {
    quillon::command_result help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("quillon-pdf append FILE"), std::string::npos);
    struct row {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{}, "a command is needed"},
        {{"shuffle"}, "unknown command shuffle"},
        {{"append"}, "append needs a FILE"},
        {{"append", "a.pdf", "--pages", "0"}, "--pages takes a number from 1 to 100000"},
        {{"append", "a.pdf", "--size", "5x5"}, "--size takes WIDTHxHEIGHT"},
        {{"append", "a.pdf", "--size", "612.5x792"}, "--size takes WIDTHxHEIGHT in whole points"},
        {{"append", "a.pdf", "--size", "612x"}, "--size takes WIDTHxHEIGHT"},
        {{"merge", "out.pdf"}, "merge needs an OUTPUT and at least one INPUT"},
        {{"merge", "out.pdf", "--ranges", "1"}, "--ranges follows the input it applies to"},
    };
    for (const row& r : rows) {
        quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, 2) << r.message;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    }
}

TEST(QuillonPdf, AppendsSplitsAndMerges) {
    std::string folder = folder_for("work");
    std::string file = quillon::write_test_file("quillon-pdf/work/book.pdf", quillon::build_pdf(quillon::text_page_bodies(3)));
    std::string original = quillon::read_file(file);

    quillon::command_result r = run({"append", file, "--pages", "2", "--text", "Added by hand"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": 2 pages added, 5 pages in all\n");
    EXPECT_EQ(quillon::read_file(file).compare(0, original.size(), original), 0);
    quillon::expect_valid_pdf(file, 5);
    EXPECT_NE(quillon::pdf_text(file).find("Added by hand"), std::string::npos);

    r = run({"split", file, "--ranges", "1-2;5", "--prefix", folder + "/part"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": 2 files written\n");
    quillon::expect_valid_pdf(folder + "/part1.pdf", 2);
    quillon::expect_valid_pdf(folder + "/part2.pdf", 1);

    std::string merged = folder + "/merged.pdf";
    r = run({"merge", merged, folder + "/part2.pdf", file, "--ranges", "3,1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    quillon::expect_valid_pdf(merged, 3);
    std::string text = quillon::pdf_text(merged);
    EXPECT_LT(text.find("Added by hand"), text.find("Page 3"));
    EXPECT_LT(text.find("Page 3"), text.find("Page 1"));
}

TEST(QuillonPdf, FailuresSayWhyAndLeaveFilesAsTheyWere) {
    std::string folder = folder_for("failures");
    std::string junk = quillon::write_test_file("quillon-pdf/failures/junk.pdf", "not a PDF file at all");
    std::string locked = quillon::write_test_file(
        "quillon-pdf/failures/locked.pdf",
        quillon::build_pdf(quillon::text_page_bodies(1), [] {
            quillon::fixture_options o;
            o.trailer = "/Encrypt 9 0 R";
            return o;
        }()));
    struct row {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"append", junk}, "not a PDF file of version 1.2 to 2.0"},
        {{"append", locked}, "the file is encrypted"},
        {{"append", folder + "/missing.pdf"}, "the file cannot be read"},
        {{"split", junk}, "not a PDF file"},
        {{"merge", folder + "/out.pdf", locked, junk}, "cannot merge"},
    };
    for (const row& r : rows) {
        quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, 1) << r.message;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(quillon::read_file(junk), "not a PDF file at all");
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.pdf"));
    // Ranges that are not pages, on an input after a good one: the merge writes nothing.
    std::string good = quillon::write_test_file("quillon-pdf/failures/good.pdf", quillon::build_pdf(quillon::text_page_bodies(2)));
    quillon::command_result ranges = run({"merge", folder + "/out.pdf", good, good, "--ranges", "1,x"});
    EXPECT_EQ(ranges.exit_code, 2);
    EXPECT_NE(ranges.err.find("are not pages"), std::string::npos) << ranges.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.pdf"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3)
        << "no file left beside the output";
    quillon::command_result bad = run({"split", locked, "--ranges", "1,a"});
    EXPECT_EQ(bad.exit_code, 1);  // the file is refused before its ranges are looked at
}

TEST(QuillonPdf, ASplitStopsAtThePieceThatCannotBeWrittenAndNamesThoseWritten) {
    std::string folder = folder_for("stops");
    std::string file = quillon::write_test_file("quillon-pdf/stops/five.pdf", quillon::build_pdf(quillon::text_page_bodies(5)));
    // The second piece's name is taken by a folder that holds a file.
    std::filesystem::create_directories(folder + "/part2.pdf");
    quillon::write_test_file("quillon-pdf/stops/part2.pdf/kept", "kept");
    quillon::command_result r = run({"split", file, "--prefix", folder + "/part"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "quillon-pdf: cannot split " + file + ": " + folder + "/part2.pdf could not be written (Is a directory); written before it: " +
                         folder + "/part1.pdf\n");
    quillon::expect_valid_pdf(folder + "/part1.pdf", 1);
    for (const char* name : {"/part3.pdf", "/part4.pdf", "/part5.pdf"})
        EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;

    // The first piece fails: none written.
    std::filesystem::create_directories(folder + "/first1.pdf/x");
    r = run({"split", file, "--ranges", "1-2;3", "--prefix", folder + "/first"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(folder + "/first1.pdf could not be written (Is a directory); no file written"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/first2.pdf"));

    // Many written: the first and the last.
    std::filesystem::create_directories(folder + "/late5.pdf/x");
    r = run({"split", file, "--ranges", "1;2;3;4;5", "--prefix", folder + "/late"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("late5.pdf could not be written (Is a directory); written before it: 4 files, " + folder + "/late1.pdf to " +
                         folder + "/late4.pdf\n"),
              std::string::npos)
        << r.err;
}

// Text from the terminal is UTF-8: it is drawn as the characters it names, and one that Helvetica
// cannot show becomes "?", with a word about it.
TEST(QuillonPdf, AppendDrawsTheTerminalsText) {
    folder_for("text");
    struct row {
        const char* given;
        const char* drawn;
        bool warned;
    } rows[] = {
        {"Grüße €", "Grüße €", false},
        {"Œuvre – “quoted” …", "Œuvre – “quoted” …", false},
        {"第一 Grüße", "?? Grüße", true},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string file = quillon::write_test_file("quillon-pdf/text/book" + std::to_string(++n) + ".pdf",
                                                          quillon::build_pdf(quillon::text_page_bodies(1)));
        const quillon::command_result result = run({"append", file, "--text", r.given});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err.find("cannot show") != std::string::npos, r.warned) << result.err;
        quillon::expect_valid_pdf(file, 2);
        EXPECT_NE(quillon::pdf_text(file).find(r.drawn), std::string::npos) << r.given << "\n" << quillon::pdf_text(file);
    }
}

// Each failure gives its reason once, never an empty one.
TEST(QuillonPdf, EveryFailureGivesOneReason) {
    const std::string folder = folder_for("reasons");
    const std::string locked = quillon::write_test_file(
        "quillon-pdf/reasons/locked.pdf", quillon::build_pdf(quillon::text_page_bodies(1), [] {
            quillon::fixture_options o;
            o.trailer = "/Encrypt 9 0 R";
            return o;
        }()));
    std::vector<std::string> not_dictionary = quillon::text_page_bodies(1);
    not_dictionary[1] = "[3 0 R]";
    const std::string odd_root =
        quillon::write_test_file("quillon-pdf/reasons/odd-root.pdf", quillon::build_pdf(not_dictionary));
    std::vector<std::string> looping = quillon::text_page_bodies(2);
    looping[1] = "<</Type /Pages /Kids [3 0 R 2 0 R 5 0 R] /Count 1>>";
    const std::string loop = quillon::write_test_file("quillon-pdf/reasons/loop.pdf", quillon::build_pdf(looping));
    const std::string missing = folder + "/missing.pdf";
    const std::string empty = quillon::write_test_file("quillon-pdf/reasons/empty.pdf", "");
    struct row {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"append", locked}, "cannot append to " + locked + ": the file is encrypted"},
        {{"split", locked}, "cannot split " + locked + ": the file is encrypted"},
        {{"merge", folder + "/out.pdf", locked}, "cannot merge " + locked + ": the file is encrypted; no file written"},
        {{"append", odd_root}, "cannot append to " + odd_root + ": the page-tree root cannot be read: object 2 is not a dictionary"},
        {{"append", loop}, "cannot append to " + loop + ": the page tree loops through object 2"},
        {{"append", missing}, "cannot append to " + missing + ": the file cannot be read: No such file or directory"},
        {{"append", empty}, "cannot append to " + empty + ": the file is empty"},
        {{"split", empty}, "cannot split " + empty + ": the file is empty"},
    };
    for (const row& r : rows) {
        const quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, 1) << r.message;
        EXPECT_EQ(result.err, "quillon-pdf: " + r.message + "\n");
    }
    EXPECT_EQ(std::filesystem::file_size(empty), 0u) << "the empty file was written";
}
