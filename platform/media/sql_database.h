// One SQLite connection for one database operation: opened on construction under a name of its own, closed and
// removed on destruction. Database files are created with mode 0600: SQLite has no file password, so the file's
// mode is what protects it. Every value goes into a statement as a bound parameter.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace tarvo::platform {

class SqlConnection {
public:
    explicit SqlConnection(const QString& file);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    bool isOpen() const { return open_; }
    QString errorText() const { return error_; }
    QSqlDatabase database() const;
    // A query on this connection; prepare it and bind every value.
    QSqlQuery query() const;
    // Runs one statement with positional bound values; false (and errorText) on failure.
    bool exec(const QString& sql, const QVariantList& values = {});

private:
    QString name_;
    QString error_;
    bool open_ = false;
};

} // namespace tarvo::platform
