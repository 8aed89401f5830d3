// Starting host programs with an argument vector, never through a shell, so that no text given
// as an argument can run anything. The shell and mail stand-ins start their programs here;
// a recording seam lets tests see exactly what would run.
#pragma once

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

// Test seam: from now on launch_program records each start and starts nothing (returning 0).
void record_launches();
// What was recorded since record_launches.
std::vector<launch_record> recorded_launches();
// Test reset: starts programs again and forgets the record.
void reset_launches();

}  // namespace quillon
