/*
 * Keeps the program's user data file as SQLite tables. Every public method first calls
 * ensureCreated, which opens a connection on path_, creates any missing table and seeds PassUN
 * with the row (FunID "1", Fun 0) when the table is empty. The method then opens a fresh
 * connection of its own for its query. Values reach SQL only as bound parameters.
 */
#include "runtime/core/use_data.h"

#include "platform/locations.h"
#include "platform/sql_database.h"

#include <QSqlQuery>
#include <QVariant>

namespace tarvo {

QString UseDataDb::DefaultPath() { return platform::ProgramDirectory() + "RunDat/UseData.mdb"; }

UseDataDb::UseDataDb(QString path) : path_(std::move(path)) {}

bool UseDataDb::ensureCreated() const
{
    platform::SqlConnection db(path_);
    if (!db.isOpen())
        return false;
    // SQLite's hidden rowid is the integer key that lets an update or delete touch exactly one row.
    bool ok = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS UserT (用户名 TEXT, 密码 TEXT, 级别 INTEGER)"));
    ok = ok && db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS PassUN (FunID TEXT, Fun INTEGER)"));
    ok = ok && db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Server (IP TEXT, Name TEXT)"));
    if (!ok)
        return false;
    QSqlQuery q = db.query();
    // The seed row goes in only when the count reads 0; if the count query itself fails, ok stays
    // true and nothing is seeded.
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM PassUN")) && q.next() && q.value(0).toInt() == 0)
        ok = db.exec(QStringLiteral("INSERT INTO PassUN (FunID, Fun) VALUES (?, ?)"), {QStringLiteral("1"), 0});
    return ok;
}

QStringList UseDataDb::serverNames() const
{
    QStringList names;
    if (!ensureCreated())
        return names;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    // Ordering by rowid gives the names in the order the rows were inserted.
    if (q.exec(QStringLiteral("SELECT Name FROM Server ORDER BY rowid")))
        while (q.next())
            names << q.value(0).toString();
    return names;
}

std::optional<QString> UseDataDb::serverIpForName(const QString& name) const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    // When several rows share a name, the oldest row's IP is returned.
    q.prepare(QStringLiteral("SELECT IP FROM Server WHERE Name = ? ORDER BY rowid LIMIT 1"));
    q.addBindValue(name);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return std::nullopt;
}

bool UseDataDb::addServerIfUnknown(const QString& text) const
{
    if (!ensureCreated())
        return false;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    // The text is matched against both columns, so a known IP and a known name both count as
    // already present.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM Server WHERE IP = ? OR Name = ?"));
    q.addBindValue(text);
    q.addBindValue(text);
    // A failed count query returns false just as a match does, so nothing is inserted when the
    // check cannot be made.
    if (!q.exec() || !q.next() || q.value(0).toInt() != 0)
        return false;
    return db.exec(QStringLiteral("INSERT INTO Server (IP, Name) VALUES (?, ?)"), {text, text});
}

std::optional<int> UseDataDb::passwordManagement() const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    // An empty PassUN table, like an unreadable one, gives nullopt.
    if (q.exec(QStringLiteral("SELECT Fun FROM PassUN ORDER BY rowid LIMIT 1")) && q.next())
        return q.value(0).toInt();
    return std::nullopt;
}

} // namespace tarvo
