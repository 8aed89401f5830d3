// Test support for programs with windows, run as children on a display of the test's own: started
// with the test's environment and their output kept in a file, their windows found by name and
// worked with keys through the X server (xdotool), and waited for.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

namespace quillon::window_testing {

// A program started with the test's environment, its standard output and error into `log`; its
// exit status, or -1 while it runs. Killed when the test lets it go running.
class child {
public:
    child(std::vector<std::string> argv, const std::string& log) {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~child() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits up to `limit` for the program to end; its exit status, -1 when it still runs.
    int wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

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
