// quillon-pdf as a person uses it: help, append, split and merge, and clear failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/commands/pdf_fixtures.h"
#include "pdf_check.h"

namespace {

// Puts the program's path in front of the arguments, so `args` holds only what a user would type
// after `quillon-pdf`; the result carries the exit status and what was written to stdout and
// stderr.
quillon::command_result run(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLON_PDF_PROGRAM);
    return quillon::run_command(args);
}

// Gives each test a folder of its own that starts out empty, so the directory counts taken later
// see only what that test and the program put there.
std::string folder_for(const std::string& name) {
    std::string folder = quillon::test_output_path("quillon-pdf/" + name + "/x");
    // Cuts the two characters "/x" off the end again, leaving the folder's own path.
    folder.resize(folder.size() - 2);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

// A usage error always exits with 2 and names its reason on stderr, while `--help` exits with 0
// and prints the usage on stdout.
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
    // Each message only has to appear somewhere in stderr, since the usage text may follow it.
    for (const row& r : rows) {
        quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, 2) << r.message;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    }
}

// One file goes through all three commands, so each step works on what the step before it wrote: 3
// pages, plus 2 appended, gives 5.
TEST(QuillonPdf, AppendsSplitsAndMerges) {
    std::string folder = folder_for("work");
    std::string file = quillon::write_test_file("quillon-pdf/work/book.pdf", quillon::build_pdf(quillon::text_page_bodies(3)));
    std::string original = quillon::read_file(file);

    quillon::command_result r = run({"append", file, "--pages", "2", "--text", "Added by hand"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": 2 pages added, 5 pages in all\n");
    // Appending keeps every byte of the original file as the start of the new one; the new pages
    // come after it.
    EXPECT_EQ(quillon::read_file(file).compare(0, original.size(), original), 0);
    quillon::expect_valid_pdf(file, 5);
    EXPECT_NE(quillon::pdf_text(file).find("Added by hand"), std::string::npos);

    // ";" separates pieces and "-" spans pages: "1-2;5" gives part1.pdf with pages 1 and 2, and
    // part2.pdf with page 5 alone, which is one of the appended pages.
    r = run({"split", file, "--ranges", "1-2;5", "--prefix", folder + "/part"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": 2 files written\n");
    quillon::expect_valid_pdf(folder + "/part1.pdf", 2);
    quillon::expect_valid_pdf(folder + "/part2.pdf", 1);

    std::string merged = folder + "/merged.pdf";
    // `--ranges` applies to the input just before it, so part2.pdf gives its one page, and then
    // `file` gives its pages 3 and 1, in that order: 1 + 2 = 3 pages.
    r = run({"merge", merged, folder + "/part2.pdf", file, "--ranges", "3,1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    quillon::expect_valid_pdf(merged, 3);
    std::string text = quillon::pdf_text(merged);
    // The appended text comes first and "Page 1" comes last, so the merge keeps both the order of
    // the inputs and the order given in "3,1".
    EXPECT_LT(text.find("Added by hand"), text.find("Page 3"));
    EXPECT_LT(text.find("Page 3"), text.find("Page 1"));
}

// Failures with a readable or refused file exit with 1, unlike the usage errors, which exit with
// 2.
TEST(QuillonPdf, FailuresSayWhyAndLeaveFilesAsTheyWere) {
    std::string folder = folder_for("failures");
    std::string junk = quillon::write_test_file("quillon-pdf/failures/junk.pdf", "not a PDF file at all");
    std::string locked = quillon::write_test_file(
        "quillon-pdf/failures/locked.pdf",
        quillon::build_pdf(quillon::text_page_bodies(1), [] {
            // The trailer names an /Encrypt entry, which is enough for the program to report the
            // file as encrypted.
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
    // A failed append leaves the file's bytes as they were.
    EXPECT_EQ(quillon::read_file(junk), "not a PDF file at all");
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.pdf"));
    // Ranges that are not pages, on an input after a good one: the merge writes nothing.
    std::string good = quillon::write_test_file("quillon-pdf/failures/good.pdf", quillon::build_pdf(quillon::text_page_bodies(2)));
    // The first `good` has no ranges and is fine; only the second input's "1,x" is bad. The whole
    // merge is still refused with 2, and no output is made.
    quillon::command_result ranges = run({"merge", folder + "/out.pdf", good, good, "--ranges", "1,x"});
    EXPECT_EQ(ranges.exit_code, 2);
    EXPECT_NE(ranges.err.find("are not pages"), std::string::npos) << ranges.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.pdf"));
    // The three entries are junk.pdf, locked.pdf and good.pdf, so no partly written output or
    // other file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3)
        << "no file left beside the output";
    // Exit 1 rather than 2 shows that the encrypted file is refused before "1,a" is parsed.
    quillon::command_result bad = run({"split", locked, "--ranges", "1,a"});
    EXPECT_EQ(bad.exit_code, 1);  // the file is refused before its ranges are looked at
}

// With no `--ranges`, a split makes one file per page: five pieces, part1.pdf to part5.pdf.
TEST(QuillonPdf, ASplitStopsAtThePieceThatCannotBeWrittenAndNamesThoseWritten) {
    std::string folder = folder_for("stops");
    std::string file = quillon::write_test_file("quillon-pdf/stops/five.pdf", quillon::build_pdf(quillon::text_page_bodies(5)));
    // The second piece's name is taken by a folder that holds a file.
    std::filesystem::create_directories(folder + "/part2.pdf");
    // The folder is not empty, so writing part2.pdf over it fails with "Is a directory".
    quillon::write_test_file("quillon-pdf/stops/part2.pdf/kept", "kept");
    quillon::command_result r = run({"split", file, "--prefix", folder + "/part"});
    EXPECT_EQ(r.exit_code, 1);
    // The whole of stderr is compared: it names the piece that failed, the system's reason, and
    // the one file written before it.
    EXPECT_EQ(r.err, "quillon-pdf: cannot split " + file + ": " + folder + "/part2.pdf could not be written (Is a directory); written before it: " +
                         folder + "/part1.pdf\n");
    quillon::expect_valid_pdf(folder + "/part1.pdf", 1);
    // The split stops at the failed piece, so no later piece is written.
    for (const char* name : {"/part3.pdf", "/part4.pdf", "/part5.pdf"})
        EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;

    // The first piece fails: none written.
    std::filesystem::create_directories(folder + "/first1.pdf/x");
    // When the first piece fails, the message ends with "no file written" instead of a list.
    r = run({"split", file, "--ranges", "1-2;3", "--prefix", folder + "/first"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(folder + "/first1.pdf could not be written (Is a directory); no file written"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/first2.pdf"));

    // Many written: the first and the last.
    std::filesystem::create_directories(folder + "/late5.pdf/x");
    // With more than one file written before the failure, the message gives their count and names
    // only the first and the last: 4 files, late1.pdf to late4.pdf.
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
    // Only the clearing matters here, since each row's file is written by `write_test_file` under
    // the same folder.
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
    // The counter gives each row a fresh one-page file, so every append starts from 1 page and
    // ends with 2.
    int n = 0;
    for (const row& r : rows) {
        const std::string file = quillon::write_test_file("quillon-pdf/text/book" + std::to_string(++n) + ".pdf",
                                                          quillon::build_pdf(quillon::text_page_bodies(1)));
        const quillon::command_result result = run({"append", file, "--text", r.given});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The "cannot show" warning appears exactly when a character had to become "?", and the
        // append still succeeds.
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
    // A one-page fixture whose second body, which the expected message calls object 2, is an array
    // instead of a dictionary.
    std::vector<std::string> not_dictionary = quillon::text_page_bodies(1);
    not_dictionary[1] = "[3 0 R]";
    const std::string odd_root =
        quillon::write_test_file("quillon-pdf/reasons/odd-root.pdf", quillon::build_pdf(not_dictionary));
    std::vector<std::string> looping = quillon::text_page_bodies(2);
    // The Pages node lists itself (2 0 R) among its own kids, so walking the tree comes back to
    // object 2.
    looping[1] = "<</Type /Pages /Kids [3 0 R 2 0 R 5 0 R] /Count 1>>";
    const std::string loop = quillon::write_test_file("quillon-pdf/reasons/loop.pdf", quillon::build_pdf(looping));
    const std::string missing = folder + "/missing.pdf";
    const std::string empty = quillon::write_test_file("quillon-pdf/reasons/empty.pdf", "");
    const std::string old_version = quillon::write_test_file(
        "quillon-pdf/reasons/old.pdf", "%PDF-1.1\n" + quillon::build_pdf(quillon::text_page_bodies(1)).substr(9));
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
        {{"merge", folder + "/out.pdf", empty}, "cannot merge " + empty + ": the file is empty; no file written"},
        {{"append", old_version}, "cannot append to " + old_version + ": not a PDF file of version 1.2 to 2.0"},
        {{"split", old_version}, "cannot split " + old_version + ": not a PDF file of version 1.2 to 2.0"},
        {{"merge", folder + "/out.pdf", old_version},
         "cannot merge " + old_version + ": not a PDF file of version 1.2 to 2.0; no file written"},
    };
    for (const row& r : rows) {
        const quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, 1) << r.message;
        // Exact equality shows that the reason appears once and is not empty, and that merge
        // failures end with "; no file written".
        EXPECT_EQ(result.err, "quillon-pdf: " + r.message + "\n");
    }
    // The refused empty file stays at 0 bytes.
    EXPECT_EQ(std::filesystem::file_size(empty), 0u) << "the empty file was written";
}

// Counts are in the singular where they are one.
TEST(QuillonPdf, CountsInTheSingularWhereOne) {
    // "1 page" and "1 file" are singular; every other count in these rows, 2 or 3, is plural.
    const std::string folder = folder_for("counts");
    struct row {
        std::vector<std::string> args;  // "FILE": a fresh file of `pages` pages
        int pages;
        std::string said;               // what follows the file's name
    } rows[] = {
        {{"append", "FILE"}, 1, ": 1 page added, 2 pages in all\n"},
        {{"append", "FILE", "--pages", "2"}, 1, ": 2 pages added, 3 pages in all\n"},
        {{"split", "FILE", "--prefix", folder + "/one"}, 1, ": 1 file written\n"},
        {{"split", "FILE", "--ranges", "1;2", "--prefix", folder + "/two"}, 2, ": 2 files written\n"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string file = quillon::write_test_file("quillon-pdf/counts/f" + std::to_string(++n) + ".pdf",
                                                          quillon::build_pdf(quillon::text_page_bodies(r.pages)));
        // "FILE" stands in each row for its fresh file, so the expected output can be built before
        // the file exists.
        std::vector<std::string> args = r.args;
        for (std::string& a : args)
            if (a == "FILE") a = file;
        const quillon::command_result result = run(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, file + r.said);
    }
}

// Pages named that the file does not have, and range texts that name no page, are refused before
// anything is written, saying which pages of which file.
TEST(QuillonPdf, PagesThatDoNotExistAreRefusedBeforeAnythingIsWritten) {
    // Every refusal here must leave the folder holding three.pdf alone, whatever the command was.
    const std::string folder = folder_for("missing-pages");
    const std::string three = quillon::write_test_file("quillon-pdf/missing-pages/three.pdf",
                                                       quillon::build_pdf(quillon::text_page_bodies(3)));
    const std::string out = folder + "/m.pdf", prefix = folder + "/piece";
    struct row {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    } rows[] = {
        {{"split", three, "--ranges", "1-2;7", "--prefix", prefix}, 1,
         "cannot split " + three + ": page 7 does not exist (" + three + " has 3 pages); no file written"},
        {{"split", three, "--ranges", "4-5", "--prefix", prefix}, 1,
         "cannot split " + three + ": pages 4-5 do not exist (" + three + " has 3 pages); no file written"},
        {{"merge", out, three, "--ranges", "2-9"}, 1,
         "cannot merge " + three + ": pages 4-9 do not exist (" + three + " has 3 pages); no file written"},
        {{"merge", out, three, three, "--ranges", "1,5;7"}, 1,
         "cannot merge " + three + ": pages 5, 7 do not exist (" + three + " has 3 pages); no file written"},
        {{"merge", out, three, "--ranges", ";;;;"}, 2, "the ranges \";;;;\" name no page (" + three + ")"},
        {{"merge", out, three, "--ranges", ","}, 2, "the ranges \",\" name no page (" + three + ")"},
        {{"merge", out, three, "--ranges", "\t"}, 2, "the ranges \"\t\" name no page (" + three + ")"},
        {{"split", three, "--ranges", ";;;;", "--prefix", prefix}, 2, "the ranges \";;;;\" name no page"},
    };
    for (const row& r : rows) {
        const quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, r.exit_code) << r.message;
        // Only stderr's first line is compared, up to and including its newline, since a usage
        // error may add more text after it.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "quillon-pdf: " + r.message + "\n");
        // One entry, three.pdf: neither a piece nor m.pdf was made, not even for "1-2;7", whose
        // first piece is valid.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
            << "only three.pdf: " << r.message;
    }
}

// A split piece or a merge output that is one of the command's inputs is refused before anything
// is written, saying why; the input stays as it was.
TEST(QuillonPdf, AnOutputThatIsItsOwnInputIsRefused) {
    // book1.pdf is both the input and the name that the prefix "book" gives the first piece.
    const std::string folder = folder_for("self");
    const std::string bytes = quillon::build_pdf(quillon::text_page_bodies(4));
    const std::string book = quillon::write_test_file("quillon-pdf/self/book1.pdf", bytes);
    const std::string other = quillon::write_test_file("quillon-pdf/self/other.pdf", bytes);
    struct row {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"split", book, "--prefix", folder + "/book"},
         "cannot split " + book + ": " + folder + "/book1.pdf could not be written (it is the file being split); no file written"},
        {{"split", folder + "/./book1.pdf", "--prefix", folder + "/book"},
         "cannot split " + folder + "/./book1.pdf: " + folder +
             "/book1.pdf could not be written (it is the file being split); no file written"},
        {{"merge", folder + "/./book1.pdf", other, book},
         "cannot merge into " + folder + "/./book1.pdf: it is one of the inputs (" + book + "); no file written"},
    };
    for (const row& r : rows) {
        const quillon::command_result result = run(r.args);
        EXPECT_EQ(result.exit_code, 1) << r.message;
        EXPECT_EQ(result.err, "quillon-pdf: " + r.message + "\n");
        // Every refusal leaves the input's bytes as they were.
        EXPECT_EQ(quillon::read_file(book), bytes);
        // Two entries, book1.pdf and other.pdf, so nothing was written beside them.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2)
            << r.message;
    }
}

namespace {

// Runs quillon-pdf with `args` and calls `meanwhile` once the merge has begun and before it opens
// its second input: its standard output is a pipe with room for the first progress line only,
// so the second waits until the pipe is read, which happens after `meanwhile`.
quillon::command_result run_merge_interrupted(const std::vector<std::string>& args, const std::string& first_line,
                                              const std::function<void()>& meanwhile) {
    // An exit status of -1 marks a run that could not be made or observed.
    quillon::command_result result{-1, "", ""};
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    // The stdout pipe is made exactly 4096 bytes, so how full it is can show how far the child has
    // got.
    EXPECT_EQ(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
    // The filler leaves room for exactly the first progress line: with "merging 1 of 3: a\n" in
    // the pipe, it is full, and the child's next write to stdout blocks.
    const std::string filler(4096 - first_line.size(), '#');
    EXPECT_EQ(write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    pid_t child = fork();
    // The child sends its stdout and stderr to the two pipes, closes the original ends, and runs
    // the program; `_exit(127)` ends it if `execv` fails, without running the test process's exit
    // handlers.
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv{const_cast<char*>(QUILLON_PDF_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write ends, so reading sees end of file once the child is gone.
    close(out[1]);
    close(err[1]);
    // The pipe is full once the first progress line is in: the merge has begun (a minute at most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int queued = 0;
        // `FIONREAD` gives the number of unread bytes; 4096 means that the filler and the first
        // line are both in the pipe.
        ioctl(out[0], FIONREAD, &queued);
        if (queued >= 4096) break;
        int status = 0;
        // `WNOHANG` checks without waiting, so a child that ended early is noticed instead of
        // waited on for a minute.
        bool ended = waitpid(child, &status, WNOHANG) == child;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "quillon-pdf " << (ended ? "ended" : "wrote nothing for a minute") << " before its first progress line";
            if (!ended) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            close(out[0]);
            close(err[0]);
            return result;
        }
        usleep(1000);
    }
    // The child is now blocked before its second progress line, so `meanwhile` acts before the
    // second input is read.
    meanwhile();
    char buffer[4096];
    // Reading unblocks the child; stdout is drained to end of file, then stderr.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gets 128 plus the signal number, so it never looks like a normal
    // exit.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The filler was written by this process, not the program, so it is cut from the front of the
    // output.
    result.out.erase(0, filler.size());
    return result;
}

}  // namespace

// An input that is removed, or becomes unreadable, after the merge looked at it and before it is
// read is said on stderr with its reason; the others are merged and the status says the output
// is incomplete.
TEST(QuillonPdf, AMergeInputLostHalfWayIsToldAndTheStatusSaysSo) {
    // Exit status 3 means the output was written but is missing an input.
    const std::string folder = folder_for("lost-input");
    struct row {
        const char* name;
        std::function<void(const std::string&)> lose;
        std::string reason;
    } rows[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); },
         "the file cannot be read: No such file or directory"},
        {"replaced by text", [](const std::string& path) { quillon::write_test_file("quillon-pdf/lost-input/b.pdf", "text"); (void)path; },
         "not a PDF file of version 1.2 to 2.0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string a = quillon::write_test_file("quillon-pdf/lost-input/a.pdf", quillon::build_pdf(quillon::text_page_bodies(2)));
        const std::string b = quillon::write_test_file("quillon-pdf/lost-input/b.pdf", quillon::build_pdf(quillon::text_page_bodies(3)));
        const std::string c = quillon::write_test_file("quillon-pdf/lost-input/c.pdf", quillon::build_pdf(quillon::text_page_bodies(1)));
        const std::string out = folder + "/out.pdf";
        std::filesystem::remove(out);
        const quillon::command_result result =
            run_merge_interrupted({"merge", out, a, b, c}, "merging 1 of 3: " + a + "\n", [&] { r.lose(b); });
        EXPECT_EQ(result.exit_code, 3) << result.err;
        EXPECT_EQ(result.err, "quillon-pdf: " + b + " was not merged: " + r.reason + "\n");
        // The program still announces b as "2 of 3" before reading it, then goes on to c and says
        // the output was written.
        EXPECT_EQ(result.out, "merging 1 of 3: " + a + "\nmerging 2 of 3: " + b + "\nmerging 3 of 3: " + c + "\n" + out +
                                  " written\n");
        // a's 2 pages plus c's 1 make 3; b's three pages are all missing.
        quillon::expect_valid_pdf(out, 3);
        // Only b has a third page, so no "Page 3" shows that none of b's pages got in.
        EXPECT_EQ(quillon::pdf_text(out).find("Page 3"), std::string::npos);
    }
}
