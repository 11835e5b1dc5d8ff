// A termination signal reaches the program as a Qt signal on the main thread, once; the next one of the same
// kind is left to its default action, and the handlers go away with the object.
#include "platform/core/termination_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace tarvo::platform {
namespace {

bool HandlerIsDefault(int signalNumber)
{
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

std::vector<int> ProcessEventsFor(TerminationSignals& watcher, int count)
{
    std::vector<int> seen;
    QObject::connect(&watcher, &TerminationSignals::requested, [&](int n) { seen.push_back(n); });
    QElapsedTimer clock;
    clock.start();
    while (static_cast<int>(seen.size()) < count && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
}

TEST(TerminationSignals, EachSignalArrivesOnceThenFallsBackToItsDefault)
{
    TerminationSignals watcher;
    ASSERT_TRUE(watcher.installed());
    for (int s : {SIGTERM, SIGHUP, SIGINT})
        EXPECT_FALSE(HandlerIsDefault(s)) << s;

    ::raise(SIGTERM);
    ::raise(SIGHUP);
    EXPECT_EQ(ProcessEventsFor(watcher, 2), (std::vector<int>{SIGTERM, SIGHUP}));
    // A second SIGTERM would now end the process: the close that the first one began may have hung.
    EXPECT_TRUE(HandlerIsDefault(SIGTERM));
    EXPECT_TRUE(HandlerIsDefault(SIGHUP));
    EXPECT_FALSE(HandlerIsDefault(SIGINT));
}

TEST(TerminationSignals, TheHandlersGoWithTheObjectAndASecondWatcherCanFollow)
{
    {
        TerminationSignals first;
        ASSERT_TRUE(first.installed());
        TerminationSignals second; // only one watches at a time
        EXPECT_FALSE(second.installed());
    }
    EXPECT_TRUE(HandlerIsDefault(SIGINT));
    TerminationSignals again;
    ASSERT_TRUE(again.installed());
    ::raise(SIGINT);
    EXPECT_EQ(ProcessEventsFor(again, 1), (std::vector<int>{SIGINT}));
}

} // namespace
} // namespace tarvo::platform
