// A worker's wake-up call: rings from another thread become one call on the owner's thread, and a call still
// pending when the wake goes away is dropped. The queue of calls built on it runs them in order, one a turn, never
// one inside another, and holds a bounded number.
#include "platform/core/owner_wake.h"

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using tarvo::platform::OwnerQueue;
using tarvo::platform::OwnerWake;

namespace {

TEST(OwnerWake, RingsFromAWorkerShareOneCallOnTheOwnersThread)
{
    int calls = 0;
    std::thread::id answeredOn;
    OwnerWake wake([&] {
        ++calls;
        answeredOn = std::this_thread::get_id();
    });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            wake.Ring();
    });
    worker.join();
    EXPECT_EQ(calls, 0) << "nothing runs before the owner's event loop does";
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());

    wake.Ring(); // answered: the next ring calls again
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST(OwnerWake, APendingCallEndsWithTheWake)
{
    bool called = false;
    auto wake = std::make_unique<OwnerWake>([&] { called = true; });
    std::thread([&] { wake->Ring(); }).join();
    wake.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(OwnerQueue, CallsFromAWorkerRunInOrderOneAnEventLoopTurn)
{
    OwnerQueue queue;
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            queue.Post([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, std::vector<int>{0});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(OwnerQueue, ACallThatEndsTheQueuesOwnerEndsTheCallsAfterIt)
{
    auto queue = std::make_unique<OwnerQueue>();
    bool later = false;
    queue->Post([&] { queue.reset(); });
    queue->Post([&] { later = true; });
    QTest::qWait(20);
    EXPECT_EQ(queue, nullptr);
    EXPECT_FALSE(later);
}

// A call that turns the event loop inside itself, as one that opens a box does: the calls after it wait until it
// has returned instead of running (and stacking) inside it.
TEST(OwnerQueue, ACallThatTurnsTheEventLoopRunsTheNextOnlyAfterItReturned)
{
    OwnerQueue queue;
    int depth = 0;
    int deepest = 0;
    std::vector<int> ran;
    auto call = [&](int i) {
        return [&, i] {
            deepest = std::max(deepest, ++depth);
            ran.push_back(i);
            if (i == 0)
                QTest::qWait(100); // the box's own event loop
            --depth;
        };
    };
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            queue.Post(call(i));
    }).join();
    QTest::qWait(50);
    EXPECT_EQ(ran, std::vector<int>{0}) << "a call ran inside the first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(deepest, 1);
}

TEST(OwnerQueue, AFullQueueDropsWhatIsPostedUntilItHasRoom)
{
    OwnerQueue queue(3);
    std::vector<int> ran;
    std::vector<bool> taken;
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            taken.push_back(queue.Post([&ran, i] { ran.push_back(i); }));
    }).join();
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(queue.Dropped(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 5000));
    EXPECT_TRUE(queue.Post([&ran] { ran.push_back(9); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 4; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 9}));
}

} // namespace
