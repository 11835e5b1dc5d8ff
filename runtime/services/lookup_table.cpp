/*
 * Keeps one SQLite connection to the lookup database, opened on demand by every call that needs
 * it, which also creates the bexor table and its two indexes. Lookups, grid reads and edits each
 * run one short query that ends before the call returns. An import drops the indexes, empties the
 * table, streams each converted workbook row through a raw prepared insert on the connection's
 * native handle, rebuilds the indexes and commits, all in one transaction that any failure or stop
 * rolls back. The native handle sits under a mutex so Interrupt can reach it from another thread.
 */
#include "runtime/services/lookup_table.h"

#include "platform/core/locations.h"
#include "runtime/services/workbook_reader.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <array>
#include <cmath>

namespace tarvo {
namespace {

// The N1 range covers both signed and unsigned 32-bit values, so 4294967295 and -2147483648 pass
// while 4294967296 is refused.
constexpr qint64 kN1Lowest = -2147483648LL;
constexpr qint64 kN1Highest = 4294967295LL;
// The lookups find rows by N0 and by N1.
constexpr const char* kIndexes[] = {"CREATE INDEX IF NOT EXISTS bexor_n0 ON bexor (N0)",
                                    "CREATE INDEX IF NOT EXISTS bexor_n1 ON bexor (N1)"};
// A waiting write looks again this often.
constexpr int kLockPollMs = 10;
// The log is cut back to this size once it has been copied into the database; an import of a million rows leaves
// some 100 MB in it otherwise.
constexpr const char* kLogLimit = "PRAGMA journal_size_limit = 8388608";

// One text for every stop, so a failure caused by an interrupt reads the same whichever statement
// it hit.
QString Stopped() { return QStringLiteral("the import was stopped"); }

// The prepared insert of a row into bexor, on a connection's SQLite handle.
class RowInsert {
public:
    // When preparing fails the statement is finalized and left null, which Ready reports;
    // ErrorText then gives SQLite's message for the handle.
    explicit RowInsert(sqlite3* handle) : handle_(handle)
    {
        if (sqlite3_prepare_v2(handle, "INSERT INTO bexor (ID, N0, N1) VALUES (?, ?, ?)", -1, &statement_, nullptr) !=
            SQLITE_OK)
            Finish();
    }
    ~RowInsert() { Finish(); }
    RowInsert(const RowInsert&) = delete;
    RowInsert& operator=(const RowInsert&) = delete;

    bool Ready() const { return statement_ != nullptr; }
    QString ErrorText() const { return QString::fromUtf8(sqlite3_errmsg(handle_)); }
    bool Store(const LookupRow& row)
    {
        // All three columns are bound again for each row, so no value carries over from the row
        // before; binding stops at the first failure, and the reset lets the next row reuse the
        // statement either way.
        const bool bound = Bind(1, row.id) && Bind(2, row.n0) && Bind(3, row.n1);
        const bool stored = bound && sqlite3_step(statement_) == SQLITE_DONE;
        sqlite3_reset(statement_);
        return stored;
    }
    // May be called twice: finalizing a null statement does nothing, and the pointer is cleared
    // after.
    void Finish()
    {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }

private:
    // A null variant is NULL, a whole number an integer, anything else its text.
    bool Bind(int column, const QVariant& value)
    {
        if (value.isNull())
            return sqlite3_bind_null(statement_, column) == SQLITE_OK;
        // Only Int and LongLong count as whole numbers here; any other type, such as a double, is
        // stored as its text.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return sqlite3_bind_int64(statement_, column, value.toLongLong()) == SQLITE_OK;
        default: {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since text is destroyed at the end of
            // this block.
            const QByteArray text = value.toString().toUtf8();
            return sqlite3_bind_text(statement_, column, text.constData(), int(text.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK;
        }
        }
    }

    sqlite3* handle_;
    sqlite3_stmt* statement_ = nullptr;
};

QString NumberText(double value)
{
    // Whole values below 9.2e18 in size print as integers, so 12.0 gives "12"; larger whole values
    // print in fixed notation with no decimals instead of overflowing the cast; other values print
    // in the shortest form that reads back the same, so 0.1 gives "0.1".
    if (std::isfinite(value) && value == std::trunc(value)) {
        if (std::fabs(value) < 9.2e18)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'f', 0);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString CellText(const WorkbookCell& cell)
{
    return cell.kind == WorkbookCell::Kind::Number ? NumberText(cell.number) : cell.text;
}

// A whole number from a cell: numbers must have no fraction; texts must read as one (surrounding blanks allowed).
std::optional<qint64> WholeNumber(const WorkbookCell& cell)
{
    // A text is first tried as a 64-bit integer, so " 42 " gives 42 exactly; only when that fails
    // is it read as a double, so "1e3" gives 1000 and "2.5" is refused.
    double value = cell.number;
    if (cell.kind == WorkbookCell::Kind::Text) {
        const QString text = cell.text.trimmed();
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        value = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    // The 9.2e18 bound keeps the cast within qint64, whose largest value is about 9.22e18.
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(value);
}

const WorkbookCell& CellAt(const WorkbookRow& row, int column)
{
    // A column past the end of a short row reads as a default-constructed cell.
    static const WorkbookCell empty;
    return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : empty;
}

} // namespace

QString LookupDatabasePath() { return platform::ProgramDirectory() + QStringLiteral("XlsSQL.mdb"); }

bool ReadLookupWorkbook(const QString& path, const LookupColumns& columns, const LookupRowSink& sink, QString* error,
                        const std::atomic<bool>* stop)
{
    // Only the three columns are read past row 1, and only their texts are held to what a row takes.
    WorkbookColumnChoice choice;
    // The header's column index for ID, N0 and N1, in that order; -1 until found.
    std::array<int, 3> at{-1, -1, -1};
    bool header = true;
    QString failure;
    const std::array<QString, 3> wanted{columns.id, columns.n0, columns.n1};

    // The first row handed to the sink is taken as the header, whatever its row number; each later
    // row becomes one table row.
    const auto rowSink = [&](int rowNumber, const WorkbookRow& cells) -> bool {
        if (header) {
            header = false;
            // For each wanted name the leftmost non-empty header cell that matches wins, so a
            // repeated heading further right is ignored; the first name not found ends the
            // reading.
            for (std::size_t k = 0; k < wanted.size(); ++k) {
                for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
                    if (CellText(cells[static_cast<std::size_t>(c)]).compare(wanted[k], Qt::CaseInsensitive) == 0 &&
                        cells[static_cast<std::size_t>(c)].kind != WorkbookCell::Kind::Empty) {
                        at[k] = c;
                        break;
                    }
                }
                if (at[k] < 0) {
                    failure = QStringLiteral("column \"%1\" is not in row 1 of the first sheet").arg(wanted[k]);
                    return false;
                }
            }
            // Set only once all three positions are known, in the order ID, N0, N1 that at[0..2]
            // are read in below.
            choice.columns.assign(at.begin(), at.end());
            choice.maxTextChars = kLookupTextChars;
            return true;
        }
        LookupRow row;
        const WorkbookCell& id = CellAt(cells, at[0]);
        // A whole-number ID is stored as an integer, any other Number or Text cell as its text
        // (7.5 as "7.5"); any other kind leaves ID NULL.
        if (id.kind == WorkbookCell::Kind::Number || id.kind == WorkbookCell::Kind::Text) {
            const auto whole = WholeNumber(id);
            row.id = whole ? QVariant(*whole) : QVariant(CellText(id));
        }
        const WorkbookCell& n0 = CellAt(cells, at[1]);
        // N0 is always text, so a numeric cell 123 is stored as "123".
        if (n0.kind != WorkbookCell::Kind::Empty)
            row.n0 = CellText(n0);
        const WorkbookCell& n1 = CellAt(cells, at[2]);
        if (n1.kind != WorkbookCell::Kind::Empty) {
            const auto whole = WholeNumber(n1);
            // A value such as 4294967296 or 3.5 stops the whole reading, naming the row and the
            // column; an empty N1 stays NULL.
            if (!whole || *whole < kN1Lowest || *whole > kN1Highest) {
                failure = QStringLiteral("row %1: \"%2\" in column \"%3\" is not a whole number within 32 bits")
                              .arg(rowNumber)
                              .arg(CellText(n1), columns.n1);
                return false;
            }
            row.n1 = *whole;
        }
        // A false from the sink, with its own failure text, ends the reading just as a conversion
        // failure does.
        return sink(rowNumber, row, &failure);
    };

    // A text longer than a lookup row takes fails the reading at its cell, before it reaches the table.
    WorkbookLimits limits;
    limits.stop = stop;
    if (!ReadFirstSheet(path, rowSink, &failure, limits, &choice)) {
        *error = failure;
        return false;
    }
    // header still set means the sink was never called: the sheet had no rows, so no column could
    // be found.
    if (header) {
        *error = QStringLiteral("column \"%1\" is not in row 1 of the first sheet, which is empty").arg(columns.id);
        return false;
    }
    return true;
}

LookupTable::LookupTable(QString file) : file_(std::move(file)) {}

LookupTable::~LookupTable() { Close(); }

// The handle is cleared under the mutex before the connection goes, so Interrupt never reaches a
// connection that is being closed.
void LookupTable::Close()
{
    {
        const std::lock_guard<std::mutex> lock(handleMutex_);
        handle_ = nullptr;
    }
    connection_.reset();
}

void LookupTable::Interrupt()
{
    const std::lock_guard<std::mutex> lock(handleMutex_);
    // The flag is set even while no handle is open, so a stop that comes before Open still makes
    // BusyWait give up at once.
    interrupted_ = true;
    if (handle_)
        sqlite3_interrupt(static_cast<sqlite3*>(handle_));
}

// SQLite's busy handler: runs on the thread whose statement waits for the lock.
int LookupTable::BusyWait(void* table, int count)
{
    const auto* self = static_cast<const LookupTable*>(table);
    // count is the number of calls already made for this wait: with lockWaitMs_ 10000 and 10 ms
    // sleeps it gives up after about 1000 tries; with the default 0 it gives up at once and the
    // statement fails busy.
    if (self->interrupted_ || count * kLockPollMs >= self->lockWaitMs_)
        return 0;
    sqlite3_sleep(kLockPollMs);
    return 1;
}

bool LookupTable::IsOpen() const { return connection_ && connection_->isOpen() && connection_->database().isOpen(); }

QSqlDatabase LookupTable::Database() const { return connection_ ? connection_->database() : QSqlDatabase(); }

bool LookupTable::Open()
{
    if (IsOpen())
        return true;
    connection_ = std::make_unique<platform::SqlConnection>(file_);
    if (!connection_->isOpen()) {
        error_ = connection_->errorText();
        connection_.reset();
        return false;
    }
    const QVariant handle = connection_->database().driver()->handle();
    // The busy handler and Interrupt work only when the driver hands out a raw sqlite3 pointer;
    // otherwise handle_ stays null and ImportWorkbook refuses to run.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* db = *static_cast<sqlite3* const*>(handle.data());
        // In place of the driver's own wait of several seconds.
        sqlite3_busy_handler(db, &LookupTable::BusyWait, this);
        const std::lock_guard<std::mutex> lock(handleMutex_);
        handle_ = db;
    }
    // The log mode stays with the file; a file another program holds open keeps its mode, and works as before.
    connection_->exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection_->exec(QString::fromLatin1(kLogLimit));
    const char* const table = "CREATE TABLE IF NOT EXISTS bexor (ID INTEGER, N0 TEXT, N1 INTEGER)";
    // Any failure here closes the connection, so the next call tries Open afresh.
    for (const char* sql : {table, kIndexes[0], kIndexes[1]}) {
        if (!connection_->exec(QString::fromLatin1(sql))) {
            error_ = connection_->errorText();
            Close();
            return false;
        }
    }
    error_.clear();
    return true;
}

bool LookupTable::ImportWorkbook(const QString& path, const LookupColumns& columns, const std::atomic<bool>* stop,
                                 const std::function<void(int rows)>& stored)
{
    // A null stop never stops; the flag is checked between steps, while Interrupt ends a statement
    // already running.
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (stopped()) {
        error_ = Stopped();
        return false;
    }
    if (!Open())
        return false;
    QSqlDatabase db = connection_->database();
    if (!db.transaction()) {
        // A transaction that fails because of a stop reports the stop, not SQLite's own message.
        error_ = stopped() ? Stopped() : db.lastError().text();
        return false;
    }
    // Every failure after the transaction begins goes through here, so the delete and any rows
    // already inserted are undone and the old rows stay.
    const auto rollBack = [&](const QString& text) {
        error_ = stopped() ? Stopped() : text;
        db.rollback();
        return false;
    };
    {
        QSqlQuery q(db);
        // The indexes are made anew once the rows stand: quicker than keeping them up row by row.
        for (const char* sql : {"DROP INDEX IF EXISTS bexor_n0", "DROP INDEX IF EXISTS bexor_n1", "DELETE FROM bexor"})
            if (!q.exec(QString::fromLatin1(sql)))
                return rollBack(q.lastError().text());
        // The rows go in through SQLite's own statement on the connection's handle, inside the transaction begun
        // above: the SQL layer's binding by name and by variant costs more than the insert itself.
        sqlite3* handle = nullptr;
        {
            const std::lock_guard<std::mutex> lock(handleMutex_);
            // Copied under the mutex because Interrupt reads handle_ from another thread.
            handle = static_cast<sqlite3*>(handle_);
        }
        if (!handle)
            return rollBack(QStringLiteral("the table's connection is not an SQLite one"));
        RowInsert insert(handle);
        if (!insert.Ready())
            return rollBack(insert.ErrorText());
        QString failure;
        const bool read = ReadLookupWorkbook(
            path, columns,
            [&insert, &stored, rows = 0](int rowNumber, const LookupRow& row, QString* error) mutable {
                if (insert.Store(row)) {
                    if (stored)
                        stored(++rows);
                    return true;
                }
                *error = QStringLiteral("row %1 cannot be stored: %2").arg(rowNumber).arg(insert.ErrorText());
                return false;
            },
            &failure, stop);
        if (!read)
            return rollBack(failure);
        // Finalized before the indexes are built and the commit, so no prepared statement stays
        // open on the connection.
        insert.Finish();
        // A stop between index builds rolls back, and rollBack then reports the stop rather than
        // q's error.
        for (const char* sql : kIndexes)
            if (stopped() || !q.exec(QString::fromLatin1(sql)))
                return rollBack(q.lastError().text());
    }
    if (stopped() || !db.commit())
        return rollBack(db.lastError().text());
    error_.clear();
    return true;
}

std::optional<QVariant> LookupTable::FirstValue(const QString& sql, const QVariant& key)
{
    error_.clear();
    if (!Open())
        return std::nullopt;
    QSqlQuery q(connection_->database());
    if (!q.prepare(sql)) {
        error_ = q.lastError().text();
        return std::nullopt;
    }
    q.addBindValue(key);
    if (!q.exec()) {
        error_ = q.lastError().text();
        return std::nullopt;
    }
    // No row and a NULL value both give nullopt with error_ empty, which tells no match apart from
    // a failed read.
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0);
}

std::optional<qint64> LookupTable::FindNumber(const QString& text)
{
    // ORDER BY rowid takes the earliest stored match when N0 repeats.
    const auto value = FirstValue(QStringLiteral("SELECT N1 FROM bexor WHERE N0 = ? ORDER BY rowid LIMIT 1"), text);
    return value ? std::optional<qint64>(value->toLongLong()) : std::nullopt;
}

std::optional<QString> LookupTable::FindText(qint64 number)
{
    // number is bound as a qint64 so it is compared numerically with the INTEGER column.
    const auto value = FirstValue(QStringLiteral("SELECT N0 FROM bexor WHERE N1 = ? ORDER BY rowid LIMIT 1"), number);
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

std::optional<std::vector<StoredLookupRow>> LookupTable::ReadRows(qint64 after, int limit)
{
    error_.clear();
    if (!Open())
        return std::nullopt;
    QSqlQuery q(connection_->database());
    // Forward-only lets the driver drop each row once passed; q goes out of scope on return, which
    // ends the read.
    q.setForwardOnly(true);
    // Pages by rowid: with after 0 and limit 100 it returns the first 100 rows; the caller passes
    // the last rowid it got to fetch the next page.
    if (!q.prepare(QStringLiteral("SELECT rowid, ID, N0, N1 FROM bexor WHERE rowid > ? ORDER BY rowid LIMIT ?"))) {
        error_ = q.lastError().text();
        return std::nullopt;
    }
    q.addBindValue(after);
    q.addBindValue(limit);
    if (!q.exec()) {
        error_ = q.lastError().text();
        return std::nullopt;
    }
    std::vector<StoredLookupRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), {q.value(1), q.value(2), q.value(3)}});
    // An error while stepping shows only once next() returns false, so it is checked after the
    // loop.
    if (q.lastError().isValid()) {
        error_ = q.lastError().text();
        return std::nullopt;
    }
    return rows;
}

bool LookupTable::UpdateField(qint64 rowid, int column, const QVariant& value)
{
    // One fixed statement per column, so the column name never comes from the caller's input;
    // column only picks the index.
    static const char* const kUpdates[] = {"UPDATE bexor SET ID = ? WHERE rowid = ?",
                                           "UPDATE bexor SET N0 = ? WHERE rowid = ?",
                                           "UPDATE bexor SET N1 = ? WHERE rowid = ?"};
    error_.clear();
    if (column < 0 || column > 2) {
        error_ = QStringLiteral("the table has no column %1").arg(column);
        return false;
    }
    if (!Open())
        return false;
    QSqlQuery q(connection_->database());
    if (!q.prepare(QString::fromLatin1(kUpdates[column]))) {
        error_ = q.lastError().text();
        return false;
    }
    // Bound in the statement's order, value for SET and then rowid for WHERE; a rowid that matches
    // no row still succeeds.
    q.addBindValue(value);
    q.addBindValue(rowid);
    if (!q.exec()) {
        error_ = q.lastError().text();
        return false;
    }
    return true;
}

int LookupTable::RowCount()
{
    // -1 stands for a failure either to open or to count.
    if (!Open())
        return -1;
    QSqlQuery q(connection_->database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM bexor")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace tarvo
