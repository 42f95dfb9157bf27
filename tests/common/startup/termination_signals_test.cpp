// The termination signals reach a handler on the event loop, never inside
// the signal handler; a second signal while the first is pending ends the
// program at once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "common/startup/termination_signals.h"

namespace startup {
namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "startup_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);  // never torn down among the statics
    return *app;
}

/// Runs the event loop's pending work until `done` or a generous ceiling of
/// rounds (against a hang, not a timing check).
template <typename Done>
void processUntil(Done done) {
    for (int round = 0; round < 200 && !done(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

TEST(TerminationSignalsTest, EachSignalReachesTheHandlerOnTheEventLoopAndTheOldActionComesBack) {
    application();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::vector<int> seen;
        {
            TerminationSignals watch([&seen](int s) { seen.push_back(s); });
            ASSERT_TRUE(watch.watching());
            ASSERT_EQ(std::raise(signal), 0);
            EXPECT_TRUE(seen.empty()) << "called inside the signal handler";
            processUntil([&] { return !seen.empty(); });
            EXPECT_EQ(seen, std::vector<int>{signal});
        }
        struct sigaction now {};
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

TEST(TerminationSignalsDeathTest, ASecondSignalBeforeTheFirstIsHandledEndsAtOnce) {
    application();
    EXPECT_EXIT(
        {
            TerminationSignals watch([](int) {});
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace startup
