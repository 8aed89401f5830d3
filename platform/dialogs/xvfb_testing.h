// Test support for real windows: an Xvfb display server of the test program's own, on a display
// number it finds free and in use only once it answers, with GTK's settings, caches and session
// services kept inside a folder of the test. Programs the test starts afterwards inherit the
// display.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "process_launch.h"

namespace quillon::ui {

// Whether the X server of display `number` on this machine takes a client: it accepts the
// connection and answers the protocol's opening (no authorisation) with success. The client leaves
// at once.
inline bool display_answers(const std::string& number) {
    const std::string name = "/tmp/.X11-unix/X" + number;
    // The abstract socket first, then the file, as X clients try them.
    for (const bool abstract : {true, false}) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
        bool answered = false;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            // Little-endian byte order, protocol 11.0, no authorisation name or data.
            const unsigned char opening[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            pollfd p{fd, POLLIN, 0};
            unsigned char status = 0;
            answered = send(fd, opening, sizeof opening, MSG_NOSIGNAL) == ssize_t(sizeof opening) && poll(&p, 1, 5000) == 1 &&
                       read(fd, &status, 1) == 1 && status == 1;
        }
        close(fd);
        if (answered)
            return true;
    }
    return false;
}

class xvfb_display {
public:
    xvfb_display() = default;
    xvfb_display(const xvfb_display&) = delete;
    xvfb_display& operator=(const xvfb_display&) = delete;
    ~xvfb_display() { stop(); }

    // Starts the server and points DISPLAY at it; false with the reason in `why`.
    bool start(std::string& why) {
        std::string xvfb = quillon::find_program("Xvfb");
        if (xvfb.empty()) {
            why = "Xvfb is not installed";
            return false;
        }
        char folder[] = "/tmp/quillon-gtk-XXXXXX";
        if (mkdtemp(folder))
            home_ = folder;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            std::string path = home_ + "/" + name;
            std::filesystem::create_directories(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            setenv(name, path.c_str(), 1);
        }
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GIO_USE_VFS", "local", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");

        // A server that does not answer is given up for another: under load one may not come up.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string number;
            if (launch(xvfb, number, why) && wait_for_answer(number, why)) {
                setenv("DISPLAY", (":" + number).c_str(), 1);
                return true;
            }
            stop_server();
        }
        return false;
    }

    void stop() {
        stop_server();
        std::error_code ignored;
        if (!home_.empty())
            std::filesystem::remove_all(home_, ignored);
        home_.clear();
    }

private:
    // Starts Xvfb on a display number it finds free (its lock file and sockets) and reads that
    // number; false with the reason in `why`. The server never resets: by default it resets when
    // its last client leaves, and a client that connects meanwhile is refused.
    bool launch(const std::string& xvfb, std::string& number, std::string& why) {
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe for Xvfb";
            return false;
        }
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(126);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[16];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why = "Xvfb did not start";
            return false;
        }
        number.resize(number.find('\n'));
        return true;
    }

    // Waits until the server on display `number` answers a client (at most 15 s): false with the
    // reason in `why` when it ended or never did.
    bool wait_for_answer(const std::string& number, std::string& why) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (display_answers(number))
                return true;
            if (server_ > 0 && waitpid(server_, nullptr, WNOHANG) == server_) {
                server_ = -1;
                why = "Xvfb on :" + number + " ended before it answered";
                return false;
            }
            usleep(50000);
        }
        why = "Xvfb on :" + number + " did not answer";
        return false;
    }

    void stop_server() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }

    pid_t server_ = -1;
    std::string home_;
};

}  // namespace quillon::ui
