/*
 * Checks the batch settings inside a scoped test home. It covers the defaults when no key exists,
 * the clamp on the save mode, the length limits on Batch_path and on the PDF path handed over, the
 * parsing of QUILLON_BATCH_TIMEOUT, and both ways WaitForPrintDone can end. stored and stored_text
 * read values back directly, and stored gives -1 for a missing number, so a test can see what was
 * written and what was not.
 */
#include "batch_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "panel_testing.h"
#include "platform/test_home.h"

namespace {

using namespace std::chrono_literals;
using namespace quillon::panel::test_support;

TEST(BatchSettings, TheOutputRuleIsReadWithItsDefaults) {
    quillon::scoped_test_home home;
    EXPECT_EQ(ReadBatchSaveMode(), 2);  // no key at all
    EXPECT_EQ(ReadBatchSaveExist(), 1);
    EXPECT_EQ(ReadBatchPath(), "");
    EXPECT_EQ(stored("Batch_SaveMode"), -1) << "reading creates nothing";
    // Each pair is a stored value and the mode read back: 1, 2 and 3 stay as they are; 7, 0 and -1
    // become 2.
    for (auto [value, mode] : {std::pair{1, 1}, {2, 2}, {3, 3}, {7, 2}, {0, 2}, {-1, 2}}) {
        store("Batch_SaveMode", value);
        EXPECT_EQ(ReadBatchSaveMode(), mode) << value;
    }
    store_text("Batch_path", "D:\\out");
    EXPECT_EQ(ReadBatchPath(), "D:\\out");
    // 300 bytes do not fit the 256-byte buffer, so the read fails and the empty default is
    // returned.
    store_text("Batch_path", std::string(300, 'x'));  // longer than its 256 bytes: unreadable
    EXPECT_EQ(ReadBatchPath(), "");
}

TEST(BatchSettings, HandshakeValuesAreWrittenEvenBeforeTheKeyExists) {
    quillon::scoped_test_home home;
    EXPECT_TRUE(SetBatchFlag(1));
    EXPECT_EQ(stored("Batch_flag"), 1);
    // 5 is not 1, so Batch_flag is written as 0, not 5.
    EXPECT_TRUE(SetBatchFlag(5));
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(ReadBatchPrintStart(), 0);  // missing counts as 0
    EXPECT_TRUE(SetBatchPrintStart());
    EXPECT_EQ(ReadBatchPrintStart(), 1);
    EXPECT_TRUE(SetBatchSaveFileAsPdf("C:\\a\\report.doc"));
    EXPECT_EQ(stored_text("Batch_SaveFile"), "C:\\a\\report.pdf");
}

TEST(BatchSettings, AnOutputPathThePlugInCannotReadIsNotHandedOver) {
    quillon::scoped_test_home home;
    // 3 + 248 + 4 = 255 bytes, the longest path that is still handed over.
    std::string longest = "C:\\" + std::string(248, 'a') + ".pdf";
    ASSERT_EQ(longest.size(), 255u);
    EXPECT_TRUE(SetBatchSaveFileAsPdf(longest));
    EXPECT_EQ(stored_text("Batch_SaveFile"), longest);
    // "C:\aaa..." without an extension grows by ".pdf" past the limit.
    std::string grows = "C:\\" + std::string(250, 'b');
    // 3 + 250 = 253 bytes become 257 once ".pdf" is added, more than the 255 that passed, so
    // nothing is written.
    EXPECT_FALSE(SetBatchSaveFileAsPdf(grows));
    EXPECT_EQ(stored_text("Batch_SaveFile"), longest) << "the last path stays as it was";
}

TEST(BatchSettings, TheTimeOutComesFromTheEnvironment) {
    quillon::scoped_environment env;
    struct {
        const char* text;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {nullptr, DEFAULT_BATCH_TIMEOUT}, {"", DEFAULT_BATCH_TIMEOUT},   {"30", 30s},
        {"0.25", 250ms},                  {"0", DEFAULT_BATCH_TIMEOUT},  {"-5", DEFAULT_BATCH_TIMEOUT},
        {"ten", DEFAULT_BATCH_TIMEOUT},   {"10s", DEFAULT_BATCH_TIMEOUT}, {"1e300", DEFAULT_BATCH_TIMEOUT},
        {"nan", DEFAULT_BATCH_TIMEOUT},
    };
    // "0" and "-5" fail the positive check, "1e300" is over the one-week cap, "nan" is not finite,
    // and "ten" and "10s" leave text unparsed; all of them give the default.
    for (const auto& c : cases) {
        env.set("QUILLON_BATCH_TIMEOUT", c.text);
        EXPECT_EQ(BatchTimeoutFromEnvironment(), c.timeout) << (c.text ? c.text : "(unset)");
    }
    EXPECT_GE(DEFAULT_BATCH_TIMEOUT, 120s) << "generous: a big document takes its time";
}

TEST(BatchSettings, TheWaitEndsWhenThePlugInClearsTheValueOrWhenTimeIsUp) {
    quillon::scoped_test_home home;
    SetBatchPrintStart();
    // Plays the plug-in's part: it clears Batch_PrintStart from another thread after 150 ms.
    std::thread plugin([] {
        std::this_thread::sleep_for(150ms);
        ClearBatchPrintStart();
    });
    auto start = std::chrono::steady_clock::now();
    // Polls every 20 ms with a 10 s time-out; the 5 s bound shows the wait ended on the clear, not
    // at the time-out.
    EXPECT_TRUE(WaitForPrintDone({20ms, 10s}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    plugin.join();

    SetBatchPrintStart();
    start = std::chrono::steady_clock::now();
    // Nothing clears the value this time, so the wait runs the full 200 ms and reports false.
    EXPECT_FALSE(WaitForPrintDone({20ms, 200ms}));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(ReadBatchPrintStart(), 1) << "the wait itself changes nothing";
}

}  // namespace
