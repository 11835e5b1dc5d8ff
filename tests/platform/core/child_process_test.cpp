// Helper programs run without holding the event loop: their outcomes by kind, the answer that always comes
// through the event loop, the time-out that kills, and a context that goes away first.
#include "platform/core/child_process.h"

#include <QObject>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace tarvo::platform;

namespace {

QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Runs a program and waits (running the event loop) for its outcome.
std::optional<ChildOutcome> Outcome(const QString& program, const QStringList& arguments, int timeoutMs = 5000)
{
    QObject context;
    std::optional<ChildOutcome> outcome;
    RunChild(program, arguments, timeoutMs, &context, [&](const ChildOutcome& o) { outcome = o; });
    EXPECT_FALSE(outcome.has_value()) << "answered before RunChild returned";
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    return outcome;
}

TEST(ChildProcess, OutcomesByKind)
{
    const auto printed = Outcome(Tool("printf"), {"%s", "hello"});
    ASSERT_TRUE(printed);
    EXPECT_TRUE(printed->ok());
    EXPECT_EQ(printed->out, "hello");

    const auto refused = Outcome(Tool("sh"), {"-c", "echo no right >&2; exit 3"});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok());
    EXPECT_TRUE(refused->started);
    EXPECT_EQ(refused->exitCode, 3);
    EXPECT_EQ(refused->err, "no right\n");

    const auto missing = Outcome("/nonexistent/program", {});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->started);
    EXPECT_FALSE(missing->ok());
}

TEST(ChildProcess, AProgramThatOutrunsItsTimeIsKilledWhileTheEventLoopRuns)
{
    QObject context;
    std::optional<ChildOutcome> outcome;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    RunChild(Tool("sleep"), {"30"}, 200, &context, [&](const ChildOutcome& o) { outcome = o; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_TRUE(outcome->timedOut);
    EXPECT_FALSE(outcome->ok());
    EXPECT_GT(ticks, 5) << "the event loop ran while the program did";
}

TEST(ChildProcess, NothingIsAnsweredOnceTheContextHasGone)
{
    bool answered = false;
    auto context = std::make_unique<QObject>();
    RunChild(Tool("sleep"), {"30"}, 5000, context.get(), [&](const ChildOutcome&) { answered = true; });
    context.reset(); // ends the program with it
    QTest::qWait(100);
    EXPECT_FALSE(answered);

    // Also when the outcome was already on its way.
    context = std::make_unique<QObject>();
    RunChild("/nonexistent/program", {}, 5000, context.get(), [&](const ChildOutcome&) { answered = true; });
    context.reset();
    QTest::qWait(50);
    EXPECT_FALSE(answered);
}

} // namespace
