// One SQLite connection for one database operation: opened on construction under a name of its own, closed and
// removed on destruction. Database files are created with mode 0600: SQLite has no file password, so the file's
// mode is what protects it. Every value goes into a statement as a bound parameter.
//
// Another program (another runtime, a backup, an editor) may hold a lock on the database. A statement waits for it
// only a moment, so the window that runs it never stands still; a write that the lock keeps out goes to the
// SqlWriteQueue, which writes it once the lock is free.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

class QSqlError;

namespace tarvo::platform {

// How long a statement waits for another program's lock on its database (the driver's own wait is 5 s): enough for
// another runtime's write to end. After a statement found the database locked all that time, statements on it
// do not wait at all for kSqlLockRetryMs, unless one gets through first.
inline constexpr int kSqlLockWaitMs = 100;
inline constexpr int kSqlLockRetryMs = 5000;

// Whether the error says that another connection holds a lock on the database.
bool IsLockedError(const QSqlError& error);

class SqlConnection {
public:
    explicit SqlConnection(const QString& file);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    bool isOpen() const { return open_; }
    QString errorText() const { return error_; }
    // The last exec failed because another program holds a lock on the database.
    bool locked() const { return locked_; }
    QSqlDatabase database() const;
    // A query on this connection; prepare it and bind every value.
    QSqlQuery query() const;
    // Runs one statement with positional bound values; false (and errorText, and locked) on failure.
    bool exec(const QString& sql, const QVariantList& values = {});
    // Tells the connection how a statement of its own ended (a query run through query()): a lock found keeps
    // the next statements on the file from waiting for it.
    void note(const QSqlQuery& query);

private:
    QString file_;
    QString name_;
    QString error_;
    bool open_ = false;
    bool locked_ = false;
};

// The writes that another program's lock on their database kept out: kept per database file in the order they
// were made and written once the lock is free, before any later write to that file, by a 1 s timer of the thread
// that runs the program's event loop (the main thread, the only one that writes through it), and once more when
// the program ends. One log line when a file's writes begin to be kept, one when they are written.
class SqlWriteQueue {
public:
    enum class Outcome {
        Written,   // the statement ran
        Kept,      // kept for the lock; it runs later
        Failed,    // the statement failed for another reason (error says why)
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        int rowsAffected = -1;   // Written only
        QVariant insertId;       // Written only
        QString error;           // Failed only
    };

    // Runs the statement with positional bound values at once, unless writes are kept for the file: then it is
    // kept behind them, and they are tried in order at once. A statement that finds the database locked is kept.
    static Result Write(const QString& file, const QString& sql, const QVariantList& values = {});
    // Statements kept for the file.
    static int Kept(const QString& file);
    // Tries the kept statements, in order for each file, until a file's next one finds its database still
    // locked. The number still kept in all.
    static int RetryKept();
};

} // namespace tarvo::platform
