#include "platform/media/sql_database.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QVariant>

namespace tarvo::platform {
namespace {
QAtomicInt counter;
}

SqlConnection::SqlConnection(const QString& file)
    : name_(QStringLiteral("tarvo-sql-%1").arg(counter.fetchAndAddRelaxed(1)))
{
    if (!QFileInfo::exists(file))
        QDir().mkpath(QFileInfo(file).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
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

bool SqlConnection::exec(const QString& sql, const QVariantList& values)
{
    if (!open_)
        return false;
    QSqlQuery q(database());
    if (!q.prepare(sql)) {
        error_ = q.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        error_ = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace tarvo::platform
