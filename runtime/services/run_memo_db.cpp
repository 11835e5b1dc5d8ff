/*
 * Opens the SQLite memo file with a fresh SqlConnection in every call, and creates table BWL first
 * through ensureCreated. Reads return an optional, so a failed read can be told apart from an
 * empty table. Rows are addressed by SQLite's rowid. update and remove always go through
 * platform::SqlWriteQueue and count a queued change as success. append either does the same or
 * inserts directly. A direct insert is refused while changes for the file are still queued, so
 * entries are not written out of order.
 */
#include "runtime/services/run_memo_db.h"

#include "platform/core/locations.h"
#include "platform/media/sql_database.h"

#include <QSqlQuery>
#include <QVariant>

namespace tarvo {
namespace {

// Reads by column position, so it depends on kSelect's order: rowid, date, time, recorder,
// content.
MemoEntry FromQuery(const QSqlQuery& q)
{
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toString()};
}

// date and time are quoted so SQLite reads them as column names rather than as its date and time
// functions.
const QString kSelect = QStringLiteral("SELECT rowid, \"date\", \"time\", 记录员, 内容 FROM BWL");

} // namespace

QString RunMemoDb::DefaultPath() { return platform::ProgramDirectory() + QStringLiteral("RunDat/RunMemo.mdb"); }

RunMemoDb::RunMemoDb(QString path) : path_(std::move(path)) {}

QStringList RunMemoDb::Columns()
{
    return {QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("记录员"), QStringLiteral("内容")};
}

bool RunMemoDb::ensureCreated() const
{
    platform::SqlConnection db(path_);
    return db.isOpen() &&
           db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS BWL (\"date\" TEXT, \"time\" TEXT, 记录员 TEXT, 内容 TEXT)"));
}

// Returns an empty list both for an empty table and for a failed read.
QList<qint64> RunMemoDb::ids() const { return readIds().value_or(QList<qint64>()); }

std::optional<QList<qint64>> RunMemoDb::readIds() const
{
    // Each read creates the file and table when missing, so a first read on a new file gives an
    // empty list, not nothing.
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    if (!q.exec(QStringLiteral("SELECT rowid FROM BWL ORDER BY rowid")))
        return std::nullopt;
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

std::optional<MemoEntry> RunMemoDb::entry(qint64 id) const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    q.prepare(kSelect + QStringLiteral(" WHERE rowid = ?"));
    q.addBindValue(id);
    // A missing rowid and a failed query both give nothing.
    if (q.exec() && q.next())
        return FromQuery(q);
    return std::nullopt;
}

std::optional<QList<MemoEntry>> RunMemoDb::all() const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    if (!q.exec(kSelect + QStringLiteral(" ORDER BY rowid")))
        return std::nullopt;
    QList<MemoEntry> entries;
    while (q.next())
        entries << FromQuery(q);
    return entries;
}

std::optional<qint64> RunMemoDb::append(const QString& date, const QString& time, const QString& recorder,
                                        const QString& content, bool keep, bool* kept) const
{
    // Cleared first, so every return below leaves *kept defined.
    if (kept)
        *kept = false;
    const QString sql = QStringLiteral("INSERT INTO BWL (\"date\", \"time\", 记录员, 内容) VALUES (?, ?, ?, ?)");
    const QVariantList values{date, time, recorder, content};
    if (!keep) {
        // Written now or not at all; behind changes kept for the file it would come out of order.
        if (keeping()) {
            // Here *kept set to true tells the caller the refusal came from queued changes, not
            // from an error.
            if (kept)
                *kept = true;
            return std::nullopt;
        }
        if (!ensureCreated())
            return std::nullopt;
        platform::SqlConnection db(path_);
        QSqlQuery q = db.query();
        q.prepare(sql);
        for (const QVariant& value : values)
            q.addBindValue(value);
        const bool ran = q.exec();
        db.note(q);
        if (!ran) {
            // On a failed insert, *kept reports whether the file was locked, so the caller can
            // tell a lock from another failure.
            if (kept)
                *kept = db.locked();
            return std::nullopt;
        }
        // For SQLite, lastInsertId is the new row's rowid, the entry's id.
        return q.lastInsertId().toLongLong();
    }
    ensureCreated();
    const auto result = platform::SqlWriteQueue::Write(path_, sql, values);
    // A queued insert sets *kept but has no id yet, so it returns nothing like a failure; *kept
    // tells the two apart.
    if (result.outcome == platform::SqlWriteQueue::Outcome::Kept && kept)
        *kept = true;
    if (result.outcome != platform::SqlWriteQueue::Outcome::Written)
        return std::nullopt;
    return result.insertId.toLongLong();
}

bool RunMemoDb::update(qint64 id, const QString& recorder, const QString& content) const
{
    ensureCreated();
    // Both Written and Kept count as true; only Failed gives false.
    return platform::SqlWriteQueue::Write(path_, QStringLiteral("UPDATE BWL SET 记录员 = ?, 内容 = ? WHERE rowid = ?"),
                                          {recorder, content, id})
               .outcome != platform::SqlWriteQueue::Outcome::Failed;
}

bool RunMemoDb::remove(qint64 id) const
{
    ensureCreated();
    return platform::SqlWriteQueue::Write(path_, QStringLiteral("DELETE FROM BWL WHERE rowid = ?"), {id}).outcome !=
           platform::SqlWriteQueue::Outcome::Failed;
}

// True while the queue holds at least one waiting change for this file.
bool RunMemoDb::keeping() const { return platform::SqlWriteQueue::Kept(path_) > 0; }

} // namespace tarvo
