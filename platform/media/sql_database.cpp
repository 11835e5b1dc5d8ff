#include "platform/media/sql_database.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <deque>
#include <map>
#include <mutex>

namespace tarvo::platform {
namespace {
QAtomicInt counter;

// The files on which a statement found another program's lock all the while it waited, and since when.
struct LockedFiles {
    std::mutex mutex;
    std::map<QString, QElapsedTimer> since;

    int WaitMs(const QString& file)
    {
        const std::lock_guard lock(mutex);
        const auto found = since.find(file);
        if (found == since.end())
            return kSqlLockWaitMs;
        if (found->second.elapsed() < kSqlLockRetryMs)
            return 0;
        since.erase(found);
        return kSqlLockWaitMs;
    }
    void Locked(const QString& file)
    {
        const std::lock_guard lock(mutex);
        since[file].start();
    }
    void Free(const QString& file)
    {
        const std::lock_guard lock(mutex);
        since.erase(file);
    }
};

LockedFiles& Locks()
{
    static LockedFiles locks;
    return locks;
}

QString Shown(const QString& file) { return QFileInfo(file).fileName(); }

} // namespace

bool IsLockedError(const QSqlError& error)
{
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6), with or without their extended codes in the bits above.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xFF) == 5 || (code & 0xFF) == 6);
}

SqlConnection::SqlConnection(const QString& file)
    : file_(file), name_(QStringLiteral("tarvo-sql-%1").arg(counter.fetchAndAddRelaxed(1)))
{
    if (!QFileInfo::exists(file))
        QDir().mkpath(QFileInfo(file).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Locks().WaitMs(file)));
    open_ = db.open();
    if (!open_) {
        error_ = db.lastError().text();
        return;
    }
    // Whenever it is opened, not only when it is created: a database copied in by hand or left by an older
    // version may be readable by everyone, and it holds the users' passwords.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

SqlConnection::~SqlConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase SqlConnection::database() const { return QSqlDatabase::database(name_, false); }

QSqlQuery SqlConnection::query() const { return QSqlQuery(database()); }

void SqlConnection::note(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    locked_ = IsLockedError(error);
    if (locked_)
        Locks().Locked(file_);
    else if (!error.isValid())
        Locks().Free(file_);
}

bool SqlConnection::exec(const QString& sql, const QVariantList& values)
{
    locked_ = false;
    if (!open_)
        return false;
    QSqlQuery q(database());
    if (!q.prepare(sql)) {
        error_ = q.lastError().text();
        note(q);
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    const bool ran = q.exec();
    note(q);
    if (!ran)
        error_ = q.lastError().text();
    return ran;
}

// ---- writes kept for a lock ----------------------------------------------------------------------------

namespace {

struct KeptStatement {
    QString sql;
    QVariantList values;
};

struct KeptWrites {
    std::map<QString, std::deque<KeptStatement>> files;
    QPointer<QTimer> timer;
    bool endHooked = false;
};

KeptWrites& KeptStore()
{
    static KeptWrites kept;
    return kept;
}

SqlWriteQueue::Result Run(const QString& file, const KeptStatement& statement, bool kept)
{
    SqlWriteQueue::Result result;
    // A kept write never makes its database anew: a file gone meanwhile (its folder emptied) takes it no more.
    if (kept && !QFileInfo::exists(file)) {
        result.error = QStringLiteral("the database file is gone");
        return result;
    }
    SqlConnection db(file);
    if (!db.isOpen()) {
        result.error = db.errorText();
        return result;
    }
    QSqlQuery q = db.query();
    bool ran = q.prepare(statement.sql);
    if (ran) {
        for (const QVariant& v : statement.values)
            q.addBindValue(v);
        ran = q.exec();
    }
    db.note(q);
    if (ran) {
        result.outcome = SqlWriteQueue::Outcome::Written;
        result.rowsAffected = q.numRowsAffected();
        result.insertId = q.lastInsertId();
    } else if (db.locked()) {
        result.outcome = SqlWriteQueue::Outcome::Kept;
    } else {
        result.error = q.lastError().text();
    }
    return result;
}

// Writes the file's kept statements in order until one finds the database locked. The result of the last one
// tried.
SqlWriteQueue::Result Drain(const QString& file, std::deque<KeptStatement>& statements)
{
    SqlWriteQueue::Result last;
    while (!statements.empty()) {
        last = Run(file, statements.front(), true);
        if (last.outcome == SqlWriteQueue::Outcome::Kept)
            return last;
        if (last.outcome == SqlWriteQueue::Outcome::Failed)
            qWarning().noquote() << Shown(file) + QStringLiteral(": a change kept for the database's lock cannot be "
                                                                 "written:")
                                 << last.error;
        statements.pop_front();
    }
    qInfo().noquote() << Shown(file) + QStringLiteral(": the lock on the database is free; the changes kept for it "
                                                      "are written");
    return last;
}

// Runs the kept statements every second while there are any, and once more when the program ends.
void StartRetries()
{
    KeptWrites& kept = KeptStore();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;   // without an event loop, RetryKept (or the next write) writes them
    if (!kept.endHooked) {
        kept.endHooked = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            SqlWriteQueue::RetryKept();
            for (const auto& [file, statements] : KeptStore().files)
                if (!statements.empty())
                    qWarning().noquote() << Shown(file) + QLatin1Char(':') << statements.size()
                                         << "changes kept for the database's lock are lost: another program still "
                                            "holds it at the end";
        });
    }
    if (!kept.timer) {
        kept.timer = new QTimer(app);
        kept.timer->setInterval(1000);
        QObject::connect(kept.timer, &QTimer::timeout, kept.timer, [] {
            if (SqlWriteQueue::RetryKept() == 0)
                KeptStore().timer->stop();
        });
    }
    if (!kept.timer->isActive())
        kept.timer->start();
}

} // namespace

SqlWriteQueue::Result SqlWriteQueue::Write(const QString& file, const QString& sql, const QVariantList& values)
{
    std::deque<KeptStatement>& statements = KeptStore().files[file];
    const KeptStatement statement{sql, values};
    if (statements.empty()) {
        Result result = Run(file, statement, false);
        if (result.outcome != Outcome::Kept)
            return result;
        qWarning().noquote() << Shown(file) + QStringLiteral(": another program holds a lock on the database; "
                                                             "changes are kept and written in order once it is free");
        statements.push_back(statement);
        StartRetries();
        return result;
    }
    statements.push_back(statement);
    Result result = Drain(file, statements);
    // In order: the statement itself, the last one, ran only when nothing is kept any more.
    if (!statements.empty())
        return Result{Outcome::Kept, -1, {}, {}};
    return result;
}

int SqlWriteQueue::Kept(const QString& file)
{
    const auto found = KeptStore().files.find(file);
    return found == KeptStore().files.end() ? 0 : static_cast<int>(found->second.size());
}

int SqlWriteQueue::RetryKept()
{
    int left = 0;
    for (auto& [file, statements] : KeptStore().files) {
        if (!statements.empty())
            Drain(file, statements);
        left += static_cast<int>(statements.size());
    }
    return left;
}

} // namespace tarvo::platform
