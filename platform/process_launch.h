// Starting host programs with an argument vector, never through a shell, so that no text given
// as an argument can run anything. The shell and mail stand-ins start their programs here;
// a recording seam lets tests see exactly what would run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillon {

// One program start: the argument vector (argv[0] is the program) and the working folder.
struct launch_record {
    std::vector<std::string> argv;
    std::string directory;  // empty: the caller's working folder

    bool operator==(const launch_record&) const = default;
};

// The full path of an executable file `name` in a folder of $PATH; "" when there is none. A name
// holding '/' is returned as it is when it is executable.
std::string find_program(const std::string& name);

// Starts argv[0] (looked up in $PATH when it holds no '/') with the arguments and the process's
// environment, in `directory` when it is not empty. With `wait` it waits and returns the
// program's exit status (128 + the signal number when a signal ended it); otherwise it returns 0
// once the program runs (it is reaped later, never left behind as a zombie for long). -1 with
// errno set when it cannot be started.
int launch_program(const std::vector<std::string>& argv, const std::string& directory, bool wait);

// A program started without waiting whose end the caller watches, with its standard output and
// error kept (in memory, not shown) for the caller to read. Destroying a program that still runs
// stops it (see stop).
class watched_program {
 public:
    watched_program() = default;
    ~watched_program();
    watched_program(const watched_program&) = delete;
    watched_program& operator=(const watched_program&) = delete;

    // Starts argv as launch_program does, with the process's environment changed by
    // `environment`: "NAME=value" sets a variable, a bare "NAME" takes it out. False with errno set
    // when it cannot be started. Under the recording seam the start is recorded and the program
    // counts as ended with status 0.
    bool start(const std::vector<std::string>& argv, const std::string& directory,
               const std::vector<std::string>& environment = {});
    // Whether it has ended (it is then reaped); never waits.
    bool ended();
    // Its exit status once ended (128 + the signal number when a signal ended it); -1 before.
    int status() const { return status_; }
    // Ends a program that still runs: SIGTERM, then SIGKILL when it has not ended after `grace`.
    void stop(std::chrono::milliseconds grace);
    // What it wrote to its standard output and error so far (its last 64 KiB).
    std::string output() const;

 private:
    pid_t pid_ = -1;   // the running program; -1 when none runs
    int output_ = -1;  // the file its output goes to
    int status_ = -1;
};

// Test seam: from now on launch_program records each start and starts nothing (returning 0).
void record_launches();
// What was recorded since record_launches.
std::vector<launch_record> recorded_launches();
// Test reset: starts programs again and forgets the record.
void reset_launches();

}  // namespace quillon
