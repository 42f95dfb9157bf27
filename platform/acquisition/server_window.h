#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "platform/acquisition/server.h"

namespace acqserver {

/// Runs the server with its small window: the live status line and Stop,
/// Restart and Quit. `start` makes the server (or says why it cannot);
/// `quit` set by a signal handler ends it like Quit. Returns the exit status.
int runWindow(int argc, char** argv,
              const std::function<std::unique_ptr<Server>(std::string& error)>& start,
              volatile std::sig_atomic_t& quit);

}  // namespace acqserver
