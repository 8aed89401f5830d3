// The batch worker against a fake print program that plays the rendering plug-in's side of the
// handshake in a process of its own, as the shell's "print" verb starts it.
#include "batch_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel_testing.h"
#include "platform/drive_map.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "settings/batch_handshake.h"

namespace quillon::panel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

// Documents on drive C: of a home of the test's own; the PDFs go to drive D:, a folder of the
// test output.
class BatchWorker : public ::testing::Test {
protected:
    // Maps drive D: to this test's output folder and points the print verb at the test's print
    // program. That program logs each document it prints to printed.log in the home. The 2 s
    // time-out keeps a hung document from holding a test for the default five minutes.
    void SetUp() override
    {
        out_ = output_folder_of_test();
        home_.environment().set("QUILLON_DRIVE_D", out_.c_str());
        home_.environment().set("QUILLON_PRINT_PROGRAM", QUILLON_FAKE_PRINT_PROGRAM);
        log_ = home_.path() + "/printed.log";
        home_.environment().set("QUILLON_FAKE_PRINT_LOG", log_.c_str());
        std::filesystem::create_directories(drive_root('C') + "/docs");
        // A 20 ms poll lets each handshake end soon after the program finishes.
        worker_.set_wait({20ms, 2s});
    }

    // A text document C:\docs\<name> whose first line is `line`; its Windows-form path.
    std::string document(const std::string& name, const std::string& line = "Hello")
    {
        // The first line is the text the PDF checks look for; the second line makes the document
        // more than one line long.
        std::ofstream(drive_root('C') + "/docs/" + name) << line << "\nsecond line\n";
        return "C:\\docs\\" + name;
    }

    // The documents the fake program printed, with the output and Batch_flag it saw.
    std::vector<std::string> printed()
    {
        // Each log line holds the document path, the output path and the Batch_flag the program
        // saw, separated by tabs; a missing log gives an empty list.
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::vector<batch_outcome> outcomes()
    {
        std::vector<batch_outcome> v;
        for (const batch_result& r : worker_.results()) v.push_back(r.outcome);
        return v;
    }

    // Starts the batch and joins it. converting must be false afterwards because run clears it as
    // its last step.
    void run(const std::vector<batch_job>& jobs)
    {
        ASSERT_TRUE(worker_.start(jobs));
        worker_.wait();
        EXPECT_FALSE(worker_.converting());
    }

    // Whatever the outcomes, both handshake numbers must be back at 0 after every batch.
    void expect_handshake_clean()
    {
        EXPECT_EQ(stored("Batch_flag"), 0);
        EXPECT_EQ(stored("Batch_PrintStart"), 0);
    }

    scoped_test_home home_;
    std::string out_, log_;
    batch_worker worker_;
};

TEST_F(BatchWorker, ABatchBecomesOnePdfPerDocumentInOrder)
{
    std::vector<batch_job> jobs;
    for (const std::string& d : {document("one.txt", "First"), document("two.rtf", "Second"), document("three", "Third")})
        jobs.push_back({output_for(SAVE_MODE_FOLDER, "D:\\", d), d});
    keep_outputs_apart(jobs, printer_naming::overwrites);
    run(jobs);
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>(3, batch_outcome::printed));
    // The trailing 1 shows Batch_flag was set while each program ran, and the log order matches
    // the order of the jobs.
    EXPECT_EQ(printed(), (std::vector<std::string>{"C:\\docs\\one.txt\tD:\\one.pdf\t1",
                                                   "C:\\docs\\two.rtf\tD:\\two.pdf\t1",
                                                   "C:\\docs\\three\tD:\\three.pdf\t1"}));
    struct {
        const char* pdf;
        const char* text;
    } expected[] = {{"one.pdf", "First"}, {"two.pdf", "Second"}, {"three.pdf", "Third"}};
    for (const auto& e : expected) {
        std::string pdf = out_ + "/" + e.pdf;
        expect_valid_pdf(pdf, 1);
        EXPECT_NE(pdf_text(pdf).find(e.text), std::string::npos) << e.pdf;
    }
    expect_handshake_clean();
    // Batch_SaveFile is not cleared after a document, so it keeps the last output handed over.
    EXPECT_EQ(stored_text("Batch_SaveFile"), "D:\\three.pdf");
}

TEST_F(BatchWorker, ADocumentThatNeverPrintsIsSkippedAfterTheTimeOutAndTheRestPrint)
{
    // The 500 ms time-out bounds the one document the program never finishes.
    worker_.set_wait({20ms, 500ms});
    std::vector<batch_job> jobs;
    for (const std::string& d : {document("a.txt"), document("never-prints.txt"), document("c.txt")})
        jobs.push_back({output_for(SAVE_MODE_FOLDER, "D:\\", d), d});
    auto start = std::chrono::steady_clock::now();
    run(jobs);
    // The whole time-out was waited for the hung document before it was given up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(outcomes(), (std::vector<batch_outcome>{batch_outcome::printed, batch_outcome::timed_out,
                                                      batch_outcome::printed}));
    // The hung document leaves neither a log line nor a PDF.
    EXPECT_EQ(printed().size(), 2u);
    expect_valid_pdf(out_ + "/a.pdf", 1);
    expect_valid_pdf(out_ + "/c.pdf", 1);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/never-prints.pdf"));
    expect_handshake_clean();
}

TEST_F(BatchWorker, DocumentsThatCannotBeHandedOverOrStartedAreSkipped)
{
    std::string good = document("good.txt");
    // The first four jobs fail at different stages. An empty output and an over-long output are
    // refused before any handshake. A missing file makes the print verb fail to start. A file
    // whose name holds a backslash has no Windows-form path, so chosen_document refuses it with
    // BACKSLASH_REFUSAL. The fifth job shows that the batch goes on.
    std::vector<batch_job> jobs{
        {"", document("no-output.txt")},                                   // no safe output was found
        {"D:\\" + std::string(260, 'x') + ".pdf", document("long.txt")},   // too long for the plug-in
        {"D:\\missing.pdf", "C:\\docs\\missing.txt"},                      // the shell finds no file
        chosen_document(drive_root('C') + "/docs/old\\good.txt"),         // no Windows-form path names it
        {"D:\\good.pdf", good},
    };
    run(jobs);
    EXPECT_EQ(outcomes(), (std::vector<batch_outcome>{batch_outcome::refused, batch_outcome::refused,
                                                      batch_outcome::not_started, batch_outcome::refused,
                                                      batch_outcome::printed}));
    EXPECT_EQ(worker_.results()[3].reason, BACKSLASH_REFUSAL);
    expect_valid_pdf(out_ + "/good.pdf", 1);
    // Only good.txt reached the print program.
    EXPECT_EQ(printed().size(), 1u);
    expect_handshake_clean();

    // No print program at all: nothing starts, nothing is left waiting.
    home_.environment().set("QUILLON_PRINT_PROGRAM", (home_.path() + "/no-such-program").c_str());
    // The program path names nothing, so the start fails, the outcome is not_started and
    // Batch_PrintStart is cleared again.
    run({{"D:\\good2.pdf", good}});
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::not_started});
    expect_handshake_clean();
}

TEST_F(BatchWorker, AStoppedBatchEndsAfterTheDocumentItPrints)
{
    worker_.set_wait({20ms, 600ms});
    std::vector<batch_job> jobs{{"D:\\never.pdf", document("never-prints.txt")},
                                {"D:\\b.pdf", document("b.txt")},
                                {"D:\\c.pdf", document("c.txt")}};
    ASSERT_TRUE(worker_.start(jobs));
    // 100 ms in, the first document is still printing; the stop only takes effect once that
    // document reaches its 600 ms time-out.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(worker_.converting());
    worker_.request_stop();
    worker_.wait();
    // The current document is still given up at its time-out; the other two are recorded as
    // stopped without being printed.
    EXPECT_EQ(outcomes(), (std::vector<batch_outcome>{batch_outcome::timed_out, batch_outcome::stopped,
                                                      batch_outcome::stopped}));
    EXPECT_TRUE(printed().empty());
    expect_handshake_clean();
}

TEST_F(BatchWorker, OneBatchAtATime)
{
    worker_.set_wait({20ms, 400ms});
    ASSERT_TRUE(worker_.start({{"D:\\never.pdf", document("never-prints.txt")}}));
    // start sets converting before the thread runs, so a second start straight after is refused.
    EXPECT_TRUE(worker_.converting()) << "converting from the start on, not from when the thread runs";
    EXPECT_FALSE(worker_.start({{"D:\\b.pdf", document("b.txt")}}));
    worker_.wait();
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::timed_out});
    // Once the first batch has ended, the same worker takes a new batch. start cleared the
    // results, so only the new outcome is listed.
    run({{"D:\\b.pdf", document("b.txt")}});
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::printed});
    expect_valid_pdf(out_ + "/b.pdf", 1);
}

TEST_F(BatchWorker, ADocumentThePrintProgramRefusesIsGivenUpAtOnceWithItsMessage)
{
    // The 10 s bound below shows this 30 s time-out is never reached: the program's failure ends
    // the document.
    worker_.set_wait({20ms, 30s});
    std::vector<batch_job> jobs{{"D:\\refused.pdf", document("refused.txt")}, {"D:\\b.pdf", document("b.txt")}};
    auto start = std::chrono::steady_clock::now();
    run(jobs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "no waiting for the time-out";
    std::vector<batch_result> results = worker_.results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, batch_outcome::failed);
    // The reason is the last line the print program wrote, as message_of takes it from its output.
    EXPECT_EQ(results[0].reason,
              "fake_print_program: " + drive_root('C') + "/docs/refused.txt is not a document it prints");
    EXPECT_EQ(results[1].outcome, batch_outcome::printed);
    EXPECT_EQ(results[1].output, "D:\\b.pdf");
    expect_valid_pdf(out_ + "/b.pdf", 1);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/refused.pdf"));
    expect_handshake_clean();
}

// Two batches of one home (here two workers; a panel and quillon-batch alike): the second waits
// until the first has ended, and may be stopped while it waits.
TEST_F(BatchWorker, ASecondBatchWaitsForTheFirstToEnd)
{
    worker_.set_wait({20ms, 700ms});
    ASSERT_TRUE(worker_.start({{"D:\\never.pdf", document("never-prints.txt")}}));
    ASSERT_TRUE(printing());

    // Two more workers, each with its own thread, contend for the same batch lock; each busy
    // notice counts one wait.
    batch_worker second, stopped;
    std::atomic<int> waits{0};
    for (batch_worker* w : {&second, &stopped}) {
        w->set_wait({20ms, 2s});
        w->set_busy_notice([&waits] { ++waits; });
    }
    ASSERT_TRUE(second.start({{"D:\\b.pdf", document("b.txt", "Second batch")}}));
    ASSERT_TRUE(stopped.start({{"D:\\c.pdf", document("c.txt")}}));
    std::this_thread::sleep_for(300ms);
    // Within 300 ms both had to wait for the lock, and neither printed anything.
    EXPECT_EQ(waits.load(), 2);
    EXPECT_TRUE(second.results().empty()) << "nothing printed while the first batch runs";
    EXPECT_TRUE(printed().empty());
    // A batch stopped while it waits for the lock gives up the wait; its only document is recorded
    // as stopped.
    stopped.request_stop();
    stopped.wait();
    EXPECT_EQ(stopped.results().size(), 1u);
    EXPECT_EQ(stopped.results()[0].outcome, batch_outcome::stopped);

    worker_.wait();
    second.wait();
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::timed_out});
    ASSERT_EQ(second.results().size(), 1u);
    EXPECT_EQ(second.results()[0].outcome, batch_outcome::printed);
    // The second batch printed only after the first batch's hung document timed out and the lock
    // was released.
    EXPECT_EQ(printed(), std::vector<std::string>{"C:\\docs\\b.txt\tD:\\b.pdf\t1"});
    expect_valid_pdf(out_ + "/b.pdf", 1);
    EXPECT_NE(pdf_text(out_ + "/b.pdf").find("Second batch"), std::string::npos);
    // The stopped batch never printed, so there is no c.pdf.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/c.pdf"));
    expect_handshake_clean();
}

// From start to end the batch holds the batch lock; each document's token is stored only while its
// program runs, and this process, which carries none, prints as the user's.
TEST_F(BatchWorker, TheBatchHoldsTheBatchLockWhileItRuns)
{
    worker_.set_wait({20ms, 500ms});
    ASSERT_TRUE(worker_.start({{"D:\\never.pdf", document("never-prints.txt")}}));
    ASSERT_TRUE(printing());
    quillon::batch_lock probe;
    // While the batch runs, another attempt to take the lock finds it busy.
    EXPECT_EQ(probe.try_take(), quillon::batch_lock::result::busy);
    EXPECT_EQ(stored_text("Batch_Token").size(), 32u);
    // This process carries no token in its environment, so a job it sends counts as the user's.
    EXPECT_EQ(quillon::OwnerOfJob(), quillon::job_owner::user);
    worker_.wait();
    EXPECT_EQ(stored_text("Batch_Token"), "");
    // After the batch the token has been emptied and the lock can be taken again.
    EXPECT_EQ(probe.try_take(), quillon::batch_lock::result::taken);
}

// A print program given up at the time-out is asked to end (SIGTERM), so that its own handler
// removes what it was writing; one that does not end is killed once the grace period is over.
TEST_F(BatchWorker, AProgramGivenUpIsTerminatedFirstAndKilledOnlyAfterTheGrace)
{
    const std::string program = home_.path() + "/slow-print", marks = home_.path() + "/marks";
    // A shell script that creates the .part file, marks "started", then loops. On SIGTERM it
    // removes the part, marks "terminated" and exits, unless QUILLON_TEST_IGNORE is 1, in which
    // case it ignores SIGTERM.
    std::ofstream(program) << "#!/bin/sh\n"
                              "part=\"$QUILLON_TEST_PART\"\n"
                              "if [ \"$QUILLON_TEST_IGNORE\" = 1 ]; then trap '' TERM;\n"
                              "else trap 'rm -f \"$part\"; echo terminated >> \"$QUILLON_TEST_MARKS\"; exit 143' TERM; fi\n"
                              ": > \"$part\"\n"
                              "echo started >> \"$QUILLON_TEST_MARKS\"\n"
                              "while :; do sleep 0.05; done\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    home_.environment().set("QUILLON_PRINT_PROGRAM", program.c_str());
    home_.environment().set("QUILLON_TEST_MARKS", marks.c_str());
    const std::string part = out_ + "/slow.pdf.part";
    home_.environment().set("QUILLON_TEST_PART", part.c_str());
    for (bool ignores : {false, true}) {
        SCOPED_TRACE(ignores ? "ignores SIGTERM" : "ends on SIGTERM");
        home_.environment().set("QUILLON_TEST_IGNORE", ignores ? "1" : "0");
        std::filesystem::remove(marks);
        // A 20 ms poll, a 300 ms time-out and a 1500 ms grace.
        worker_.set_wait({20ms, 300ms, 1500ms});
        auto start = std::chrono::steady_clock::now();
        run({{"D:\\slow.pdf", document("slow.txt")}});
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::timed_out});
        std::ifstream in(marks);
        std::string said((std::istreambuf_iterator<char>(in)), {});
        if (ignores) {
            EXPECT_EQ(said, "started\n");
            // Ignoring SIGTERM, the program lives through the whole grace: 300 ms of time-out plus
            // 1500 ms of grace is at least 1800 ms before the kill.
            EXPECT_GE(took, 1800ms) << "killed before the grace was over";
            EXPECT_LT(took, 20s);
        } else {
            EXPECT_EQ(said, "started\nterminated\n");
            // The handler's rm ran before the program ended, so the .part file is gone.
            EXPECT_FALSE(std::filesystem::exists(part)) << "its handler had no time to clean up";
            EXPECT_LT(took, 1500ms + 300ms + 1s) << "no waiting for the grace once it ended";
        }
        expect_handshake_clean();
    }
}

// With the registry held by another writer, the document is not printed and its reason names the
// registry, the cause and how long it was waited for; the next document, with the registry free,
// prints.
TEST_F(BatchWorker, ABusyRegistryIsNamedWithTheCauseAndTheWait)
{
    // Bounds how long a write waits for the locked registry. The reason checked below needs an
    // "after waiting" part, which waited_text adds only for a wait of a second or more.
    home_.environment().set("QUILLON_REGISTRY_WAIT", "1");
    std::string first = document("d1.txt"), second = document("d2.txt");
    // Saving the settings first makes the key exist before the other writer holds the registry.
    ASSERT_TRUE(SaveSettings(PrinterSettings{}));
    registry_lock_holder other(60);
    ASSERT_TRUE(other.held());
    // The first recorded result releases the other writer, so the second document finds the
    // registry free.
    worker_.set_result_notice([&other](const batch_result&) { other.end(); });
    run({{"D:\\d1.pdf", first}, {"D:\\d2.pdf", second}});
    std::vector<batch_result> results = worker_.results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, batch_outcome::handshake_failed);
    const std::string said = "not printed: its output could not be handed to the printer: the registry " +
                             registry_database_path() + ": database is locked (after waiting ";
    // Only the prefix is compared, because the number of seconds waited that follows it varies.
    EXPECT_EQ(results[0].reason.substr(0, said.size()), said) << results[0].reason;
    EXPECT_FALSE(std::filesystem::exists(out_ + "/d1.pdf"));
    EXPECT_EQ(results[1].outcome, batch_outcome::printed);
    expect_valid_pdf(out_ + "/d2.pdf", 1);
    expect_handshake_clean();
}

}  // namespace
}  // namespace quillon::panel
