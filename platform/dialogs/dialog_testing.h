// Test support for code with dialogs: a fresh dialog model with a headless face for one test,
// whose faults (unanswered dialogs, impossible clicks, rules never used) are test failures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_face.h"
#include "window_model.h"

namespace quillon::ui {

class headless_dialogs {
public:
    headless_dialogs() {
        reset_model();
        previous_ = set_failure_handler([this](const std::string& m) {
            if (capture_)
                failures.push_back(m);
            else
                ADD_FAILURE() << m;
        });
        set_face(&face);
    }
    ~headless_dialogs() {
        for (const auto& r : face.unused_rules())
            ADD_FAILURE() << "scripted " << r << " was never shown";
        set_face(nullptr);
        reset_model();
        set_failure_handler(previous_);
    }
    headless_dialogs(const headless_dialogs&) = delete;
    headless_dialogs& operator=(const headless_dialogs&) = delete;

    // From now on failures are collected in `failures` instead of failing the test.
    void capture_failures() { capture_ = true; }

    headless_face face;
    std::vector<std::string> failures;

private:
    failure_handler previous_;
    bool capture_ = false;
};

}  // namespace quillon::ui
