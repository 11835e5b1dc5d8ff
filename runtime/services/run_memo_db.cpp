#include "runtime/services/run_memo_db.h"

#include "platform/core/locations.h"
#include "platform/media/sql_database.h"

#include <QSqlQuery>
#include <QVariant>

namespace tarvo {
namespace {

MemoEntry FromQuery(const QSqlQuery& q)
{
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toString()};
}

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

QList<qint64> RunMemoDb::ids() const
{
    QList<qint64> ids;
    if (!ensureCreated())
        return ids;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    if (q.exec(QStringLiteral("SELECT rowid FROM BWL ORDER BY rowid")))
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
                                        const QString& content) const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    q.prepare(QStringLiteral("INSERT INTO BWL (\"date\", \"time\", 记录员, 内容) VALUES (?, ?, ?, ?)"));
    for (const QString& value : {date, time, recorder, content})
        q.addBindValue(value);
    if (!q.exec())
        return std::nullopt;
    return q.lastInsertId().toLongLong();
}

bool RunMemoDb::update(qint64 id, const QString& recorder, const QString& content) const
{
    if (!ensureCreated())
        return false;
    platform::SqlConnection db(path_);
    return db.exec(QStringLiteral("UPDATE BWL SET 记录员 = ?, 内容 = ? WHERE rowid = ?"), {recorder, content, id});
}

bool RunMemoDb::remove(qint64 id) const
{
    if (!ensureCreated())
        return false;
    platform::SqlConnection db(path_);
    return db.exec(QStringLiteral("DELETE FROM BWL WHERE rowid = ?"), {id});
}

} // namespace tarvo
