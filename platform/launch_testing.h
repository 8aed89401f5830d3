// Test support for the shell and mail stand-ins: fake host programs that write down the
// arguments they were started with.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace quillon {

// Writes an executable script at `path` that stores its arguments, each ended by a NUL, into the
// file named by $QUILLON_FAKE_OUT (written whole: through a temporary file and a rename), then
// exits with `exit_code`.
inline void write_fake_program(const std::string& path, int exit_code = 0)
{
    std::ofstream script(path);
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$QUILLON_FAKE_OUT.tmp\"\n"
              "/bin/mv \"$QUILLON_FAKE_OUT.tmp\" \"$QUILLON_FAKE_OUT\"\n"
              "exit " << exit_code << "\n";
    script.close();
    chmod(path.c_str(), 0755);
}

// The arguments a fake program stored in `out_file`, waiting up to five seconds for them (a
// program the shell started is not waited for).
inline std::vector<std::string> fake_program_arguments(const std::string& out_file)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(out_file, std::ios::binary);
        if (in) {
            std::string all(std::istreambuf_iterator<char>(in), {});
            std::vector<std::string> args;
            size_t start = 0;
            for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
                args.push_back(all.substr(start, end - start));
            return args;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {"<the fake program never ran>"};
}

}  // namespace quillon
