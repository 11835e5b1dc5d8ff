/*
 * Implements UseDataDb on SQLite through platform::SqlConnection. Each public method first calls
 * ensureCreated, which opens its own connection, creates any missing table and seeds PassUN with
 * one row. The method then opens a second connection for its own statement. Reads return nothing,
 * or an empty list, when the database cannot be opened or queried. Writes take one of two paths:
 * the users' writes, the switch and addServerIfUnknown go through Keep into
 * platform::SqlWriteQueue, where a kept write counts as stored. The Server row edits run through
 * ExecCounted at once and report a row count, or -1 with the reason.
 */
#include "runtime/engine/use_data.h"

#include "platform/core/locations.h"
#include "platform/media/sql_database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarvo {

// The relative part is appended to ProgramDirectory's result by plain concatenation, with no
// separator added.
QString UseDataDb::DefaultPath() { return platform::ProgramDirectory() + "RunDat/UseData.mdb"; }

UseDataDb::UseDataDb(QString path) : path_(std::move(path)) {}

namespace {

// Writes one statement, or keeps it while another program holds the database's lock (SqlWriteQueue).
platform::SqlWriteQueue::Result Keep(const QString& path, const QString& sql, const QVariantList& values)
{
    return platform::SqlWriteQueue::Write(path, sql, values);
}

// Whether a write is stored or kept to be stored; with oneRow, a written statement must have changed a row.
bool Stored(const platform::SqlWriteQueue::Result& result, bool oneRow = false)
{
    // A kept write counts as stored even when oneRow is set, because no row count is checked for
    // it. Under oneRow, a Written outcome that changed 0 rows gives false, and so does Failed.
    if (result.outcome == platform::SqlWriteQueue::Outcome::Kept)
        return true;
    return result.outcome == platform::SqlWriteQueue::Outcome::Written && (!oneRow || result.rowsAffected == 1);
}

// Runs one statement with bound values; the rows it changed, or -1 with the reason.
int ExecCounted(const QString& path, const QString& sql, const QVariantList& values, QString* error,
                qint64* insertedId = nullptr)
{
    platform::SqlConnection db(path);
    // A connection that cannot be opened gives -1, the same as a failed statement, with the
    // connection's error text as the reason.
    if (!db.isOpen()) {
        if (error)
            *error = db.errorText();
        return -1;
    }
    QSqlQuery q = db.query();
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return -1;
    }
    // The insert id is read only when asked for. For the Server insert it is the new row's rowid,
    // which insertServer returns as the key for later updates and deletes.
    if (insertedId)
        *insertedId = q.lastInsertId().toLongLong();
    // For an UPDATE or DELETE by rowid this is 0 or 1, and 0 tells the caller the row was already
    // gone.
    return q.numRowsAffected();
}

} // namespace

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
    // Only an empty PassUN is seeded, with FunID "1" and Fun 0, so the switch starts off and
    // setPasswordManagement has a row to change. If the COUNT query fails, ok stays true and no
    // row is added.
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM PassUN")) && q.next() && q.value(0).toInt() == 0)
        ok = db.exec(QStringLiteral("INSERT INTO PassUN (FunID, Fun) VALUES (?, ?)"), {QStringLiteral("1"), 0});
    return ok;
}

QStringList UseDataDb::serverNames() const
{
    QStringList names;
    // A database that cannot be created gives an empty list, the same result as an empty table.
    if (!ensureCreated())
        return names;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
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
    q.prepare(QStringLiteral("SELECT IP FROM Server WHERE Name = ? ORDER BY rowid LIMIT 1"));
    q.addBindValue(name);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return std::nullopt;
}

bool UseDataDb::addServerIfUnknown(const QString& text) const
{
    // The table is asked first, but the insert holds its own condition: a write kept for another program's lock
    // runs later, when a row may have come meanwhile.
    const bool created = ensureCreated();
    std::optional<bool> known;
    if (created) {
        platform::SqlConnection db(path_);
        QSqlQuery q = db.query();
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM Server WHERE IP = ? OR Name = ?"));
        q.addBindValue(text);
        q.addBindValue(text);
        if (q.exec() && q.next())
            known = q.value(0).toInt() != 0;
    }
    // When the count could not be read, known stays empty and the insert is tried as if no row
    // matched.
    if (known.value_or(false))
        return false;
    const auto result = Keep(path_,
                             QStringLiteral("INSERT INTO Server (IP, Name) SELECT ?, ? WHERE NOT EXISTS "
                                            "(SELECT 1 FROM Server WHERE IP = ? OR Name = ?)"),
                             {text, text, text, text});
    // A kept insert reports true only when the count was read and found no match. With an
    // unreadable table, a kept insert returns false, even though the queue may still add the row
    // later.
    if (result.outcome == platform::SqlWriteQueue::Outcome::Kept)
        return known.has_value();
    // Written with 0 rows means the NOT EXISTS guard found a matching row that appeared between
    // the count and the insert.
    return result.outcome == platform::SqlWriteQueue::Outcome::Written && result.rowsAffected == 1;
}

std::optional<std::vector<UseDataDb::ServerRow>> UseDataDb::serverRows() const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    // A failed SELECT gives nothing, while a readable empty table gives an empty vector.
    if (!q.exec(QStringLiteral("SELECT rowid, IP, Name FROM Server ORDER BY rowid")))
        return std::nullopt;
    std::vector<ServerRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    return rows;
}


std::optional<qint64> UseDataDb::insertServer(const QString& ip, const QString& name, QString* error) const
{
    if (!ensureCreated()) {
        if (error)
            *error = QStringLiteral("UseData.mdb");
        return std::nullopt;
    }
    qint64 id = 0;
    if (ExecCounted(path_, QStringLiteral("INSERT INTO Server (IP, Name) VALUES (?, ?)"), {ip, name}, error, &id) < 0)
        return std::nullopt;
    return id;
}

int UseDataDb::updateServer(qint64 id, const QString& ip, const QString& name, QString* error) const
{
    // Unlike insertServer, a database that cannot be created here leaves *error untouched.
    if (!ensureCreated())
        return -1;
    return ExecCounted(path_, QStringLiteral("UPDATE Server SET IP = ?, Name = ? WHERE rowid = ?"), {ip, name, id},
                       error);
}

int UseDataDb::deleteServer(qint64 id, QString* error) const
{
    if (!ensureCreated())
        return -1;
    return ExecCounted(path_, QStringLiteral("DELETE FROM Server WHERE rowid = ?"), {id}, error);
}

std::optional<int> UseDataDb::passwordManagement() const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    // This reads the first row by rowid whatever its FunID, while setPasswordManagement writes the
    // row whose FunID is "1". The seeded row is both.
    if (q.exec(QStringLiteral("SELECT Fun FROM PassUN ORDER BY rowid LIMIT 1")) && q.next())
        return q.value(0).toInt();
    return std::nullopt;
}

bool UseDataDb::setPasswordManagement(int value) const
{
    // The result of ensureCreated is not checked; the queue's outcome alone decides the return
    // value.
    ensureCreated();
    // oneRow is not set, so an UPDATE that matches no row still counts as stored.
    return Stored(
        Keep(path_, QStringLiteral("UPDATE PassUN SET Fun = ? WHERE FunID = ?"), {value, QStringLiteral("1")}));
}

std::optional<QStringList> UseDataDb::userNames() const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    if (!q.exec(QStringLiteral("SELECT \"用户名\" FROM UserT ORDER BY rowid")))
        return std::nullopt;
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

std::optional<std::vector<UseDataDb::UserRow>> UseDataDb::usersNamed(const QString& name) const
{
    if (!ensureCreated())
        return std::nullopt;
    platform::SqlConnection db(path_);
    QSqlQuery q = db.query();
    q.prepare(QStringLiteral(
        "SELECT rowid, \"用户名\", \"密码\", \"级别\" FROM UserT WHERE \"用户名\" = ? ORDER BY rowid"));
    q.addBindValue(name);
    if (!q.exec())
        return std::nullopt;
    std::vector<UserRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()});
    return rows;
}

bool UseDataDb::insertUser(const QString& name, const QString& storedPassword, int level) const
{
    ensureCreated();
    // Only while no row carries the name: two adds of one name, the second kept behind the first for another
    // program's lock, would otherwise leave a name that can no longer log in.
    return Stored(Keep(path_,
                       QStringLiteral("INSERT INTO UserT (\"用户名\", \"密码\", \"级别\") SELECT ?, ?, ? WHERE NOT "
                                      "EXISTS (SELECT 1 FROM UserT WHERE \"用户名\" = ?)"),
                       {name, storedPassword, level, name}),
                  true);
}

bool UseDataDb::deleteUsersNamed(const QString& name) const
{
    ensureCreated();
    // No row count is required, so deleting a name that no row carries still returns true.
    return Stored(Keep(path_, QStringLiteral("DELETE FROM UserT WHERE \"用户名\" = ?"), {name}));
}

int UseDataDb::replaceUserPassword(qint64 id, const QString& oldStored, const QString& newStored) const
{
    ensureCreated();
    const auto result = Keep(path_, QStringLiteral("UPDATE UserT SET \"密码\" = ? WHERE rowid = ? AND \"密码\" = ?"),
                             {newStored, id, oldStored});
    // Written gives 0 when the row is gone or its stored password no longer equals oldStored. Kept
    // reports 1 before that comparison has run.
    switch (result.outcome) {
    case platform::SqlWriteQueue::Outcome::Written:
        return result.rowsAffected;
    case platform::SqlWriteQueue::Outcome::Kept:
        return 1;
    case platform::SqlWriteQueue::Outcome::Failed:
        break;
    }
    return -1;
}

} // namespace tarvo
