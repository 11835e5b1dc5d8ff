// Database statements against another program's lock: a statement waits only a moment (not the driver's 5 s),
// a write the lock keeps out is kept and written in order once the lock is free, by the queue's own timer or
// before the next write, and a kept write that then fails for another reason is dropped with a log line.
#include "platform/media/sql_database.h"
#include "tests/fixtures/held_locks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlError>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::platform {
namespace {

class SqlWriteQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SqlConnection db(file_);
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE T (n INTEGER)")));
    }
    QList<int> Rows() const
    {
        QList<int> rows;
        SqlConnection db(file_);
        QSqlQuery q = db.query();
        if (q.exec(QStringLiteral("SELECT n FROM T ORDER BY rowid")))
            while (q.next())
                rows << q.value(0).toInt();
        return rows;
    }
    SqlWriteQueue::Result Insert(int n) const
    {
        return SqlWriteQueue::Write(file_, QStringLiteral("INSERT INTO T (n) VALUES (?)"), {n});
    }

    QTemporaryDir dir_;
    const QString file_ = dir_.filePath(QStringLiteral("RunDat/Kept.mdb"));
};

TEST_F(SqlWriteQueueTest, WritesTheLockKeepsOutAreKeptAndWrittenInOrderOnceItIsFree)
{
    EXPECT_EQ(Insert(1).outcome, SqlWriteQueue::Outcome::Written);
    fixtures::DatabaseLockHolder other(file_, fixtures::DatabaseLockHolder::Mode::Exclusive);
    ASSERT_TRUE(other.Held());

    // Every statement gives up soon: each one waiting the driver's 5 s would take half a minute here.
    QElapsedTimer clock;
    clock.start();
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(Insert(n).outcome, SqlWriteQueue::Outcome::Kept);
    SqlConnection reader(file_);
    QSqlQuery q = reader.query();
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT COUNT(*) FROM T")));
    EXPECT_TRUE(IsLockedError(q.lastError())) << q.lastError().text().toStdString();
    EXPECT_FALSE(reader.exec(QStringLiteral("UPDATE T SET n = 0")));
    EXPECT_TRUE(reader.locked());
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(SqlWriteQueue::RetryKept(), 3);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(SqlWriteQueue::Kept(file_), 3);

    // Free again: the queue's timer writes them in the order they were made, without any further write.
    other.Release();
    const QDeadlineTimer deadline(10000);
    while (SqlWriteQueue::Kept(file_) > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(SqlWriteQueue::Kept(file_), 0);
    EXPECT_EQ(Rows(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(SqlWriteQueueTest, AWriteBehindKeptOnesWaitsItsTurnAndAFailingOneIsDropped)
{
    {
        fixtures::DatabaseLockHolder other(file_);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(Insert(1).outcome, SqlWriteQueue::Outcome::Kept);
        EXPECT_EQ(SqlWriteQueue::Write(file_, QStringLiteral("INSERT INTO Missing (n) VALUES (?)"), {9}).outcome,
                  SqlWriteQueue::Outcome::Kept);
    }
    // The lock is free: the next write goes after the kept ones, at once.
    const SqlWriteQueue::Result result = Insert(2);
    EXPECT_EQ(result.outcome, SqlWriteQueue::Outcome::Written);
    EXPECT_EQ(result.rowsAffected, 1);
    EXPECT_EQ(SqlWriteQueue::Kept(file_), 0);
    EXPECT_EQ(Rows(), (QList<int>{1, 2}));

    const SqlWriteQueue::Result failed =
        SqlWriteQueue::Write(file_, QStringLiteral("INSERT INTO Missing (n) VALUES (?)"), {9});
    EXPECT_EQ(failed.outcome, SqlWriteQueue::Outcome::Failed);
    EXPECT_FALSE(failed.error.isEmpty());
}

} // namespace
} // namespace tarvo::platform
