#include "common/startup/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace startup {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// What the signal handler may touch: plain values, set before the actions
// are installed and cleared after they are restored.
int writeEnd = -1;
volatile std::sig_atomic_t received = 0;

int readEnd = -1;
std::array<struct sigaction, kSignals.size()> previous{};

extern "C" void onSignal(int signal) {
    if (received != 0) {
        // The first one is still on its way: end now, as without a handler.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = signal;
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> handler)
    : handler_(std::move(handler)) {
    if (writeEnd >= 0) {
        return;  // another object watches already
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    received = 0;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &previous[i]);
    }
    watching_ = true;
}

TerminationSignals::~TerminationSignals() {
    if (!watching_) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    notifier_.reset();
    close(readEnd);
    close(writeEnd);
    readEnd = -1;
    writeEnd = -1;
    received = 0;
}

void TerminationSignals::readPipe() {
    unsigned char byte = 0;
    int signal = 0;
    while (read(readEnd, &byte, 1) == 1) {
        signal = byte;
    }
    if (signal != 0 && handler_) {
        handler_(signal);
    }
}

}  // namespace startup
