// Test support for programs with windows, run on a display of the test's own (quillon::watched_program
// starts them): their windows found by name and worked with keys through the X server (xdotool),
// and their end waited for.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/xvfb_testing.h"
#include "platform/process_launch.h"

namespace quillon::window_testing {

// Waits up to `limit` for a watched program to end; its exit status, -1 when it still runs.
inline int wait_for(quillon::watched_program& program, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!program.ended() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return program.ended() ? program.status() : -1;
}

// The first line a command prints ("" when it prints nothing). Only fixed command texts.
inline std::string first_line(const std::string& command) {
    std::string line;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buffer[256];
        if (fgets(buffer, sizeof buffer, f))
            line = buffer;
        pclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

inline bool run(const std::vector<std::string>& argv) { return quillon::launch_program(argv, "", true) == 0; }

// Keys pressed in the window (the X server sends them to it as to any focused window).
inline bool keys(const std::string& window, const std::string& key) {
    return run({"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", key});
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `check` holds within `limit`, asked every tenth of a second.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The window's pixels once two pictures in a row are the same (it is drawn); "" when they do not
// settle within half a minute. Needs ImageMagick's import.
inline std::string settled_picture(const std::string& window, const std::string& scratch_file) {
    std::string last;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        if (!run({"import", "-window", window, "-depth", "8", "rgb:" + scratch_file}))
            return "";
        std::string picture = read_bytes(scratch_file);
        if (!picture.empty() && picture == last)
            return picture;
        last = picture;
    }
    return "";
}

// The window's settled pixels once they differ from `before` (a key changed what it shows); ""
// when they do not within half a minute.
inline std::string changed_picture(const std::string& window, const std::string& before, const std::string& scratch_file) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        std::string picture = settled_picture(window, scratch_file);
        if (picture != before)
            return picture;
    }
    return "";
}

// Starts a display of the test's own when `tools` are installed: "" then, else why not (a display
// that would not start is a failure).
inline std::string start_display(quillon::ui::xvfb_display& display, std::initializer_list<const char*> tools) {
    alarm(120);  // whatever goes wrong with the display, the test ends
    for (const char* tool : tools)
        if (quillon::find_program(tool).empty())
            return std::string(tool) + " is not installed";
    std::string why;
    if (!display.start(why))
        ADD_FAILURE() << why;
    return why;
}

}  // namespace quillon::window_testing
