/*
 * Starts a private Xvfb and gives it the write end of a pipe, so that it reports the display
 * number it picked. The constructor reads that number into the display name. The destructor
 * terminates the server and reaps it. When the pipe, the spawn or the read fails, name_ stays
 * empty, and pid_ is nonzero only after a successful spawn.
 */
#include "tests/support/x11/virtual_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace support {

VirtualServer::VirtualServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // The write end's descriptor number is what -displayfd receives; the child inherits that
    // descriptor across the spawn.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),   "-nolisten", "tcp",
                          "-screen", "0",          "640x480x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child closes the read end. The parent closes the write end below, so if the server
    // exits without writing, read returns 0 and the loop stops.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        pid_ = 0;
        close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts clients. A
    // generous ceiling only keeps a broken server from hanging the test.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A one-second poll timeout lets the loop recheck the deadline; timeouts and interrupted
        // polls just retry.
        if (poll(&p, 1, 1000) <= 0) {
            continue;
        }
        char c = 0;
        // Bytes are read one at a time up to the newline that ends the number; for example, "7\n"
        // gives the name ":7".
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

VirtualServer::~VirtualServer() {
    if (pid_ > 0) {
        // SIGTERM is followed by a blocking waitpid, so the server is reaped before the object is
        // gone.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace support
