// The display server tests with real windows start for themselves.
#include "xvfb_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "process_launch.h"

namespace {

// Displays started one after the other each get a number of their own, and each answers every
// client, also one that comes while another leaves (a server that resets when its last client
// leaves refuses some of those: a test's program then cannot open its display).
TEST(XvfbDisplay, EachDisplayIsItsOwnAndAnswersEveryClient)
{
    if (quillon::find_program("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    quillon::ui::xvfb_display first, second;
    std::string why;
    ASSERT_TRUE(first.start(why)) << why;
    const std::string one = std::getenv("DISPLAY");
    ASSERT_TRUE(second.start(why)) << why;
    const std::string two = std::getenv("DISPLAY");
    EXPECT_NE(one, two);
    for (const std::string& display : {one, two}) {
        SCOPED_TRACE(display);
        ASSERT_EQ(display[0], ':');
        const std::string number = display.substr(1);
        std::atomic<int> refused{0};
        for (int round = 0; round < 200; ++round) {
            std::thread other([&] {
                if (!quillon::ui::display_answers(number)) ++refused;
            });
            if (!quillon::ui::display_answers(number)) ++refused;
            other.join();
        }
        EXPECT_EQ(refused.load(), 0);
    }
}

}  // namespace
