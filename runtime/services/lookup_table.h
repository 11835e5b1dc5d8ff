// The two-way lookup table `bexor` (ID, N0 text, N1 number) in XlsSQL.mdb beside the program, and the reading of a
// workbook into its rows. One connection is kept for the whole run; a replacement from a workbook streams the rows
// into the table inside one transaction, so a failed import keeps the rows that were there. The database is kept in
// write-ahead-log mode: an import on a connection of its own never keeps the lookups from reading the old rows, and
// commits without waiting for them. No statement stays open on a connection once its call has returned: an open
// read would hold the connection to the table as it stood then, so its lookups would go on finding the rows another
// connection has since replaced, and the log could not be copied back into the database and would only grow.
#pragma once

#include "platform/media/sql_database.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvo {

// A row as stored: a null QVariant is a NULL field.
struct LookupRow {
    QVariant id;
    QVariant n0;   // text
    QVariant n1;   // integer
};

// The workbook's column names for ID, N0 and N1 (matched without case against row 1).
// A stored row with its place in the table, as the lookup window's grid pages through them.
struct StoredLookupRow {
    qint64 rowid = 0;
    LookupRow row;
};

struct LookupColumns {
    QString id;
    QString n0;
    QString n1;
};

// The longest text a lookup row takes (a text field of the table; a lookup compares at most 20 characters of
// registers): a workbook with a longer text in one of the three columns is refused. Other columns are not read.
constexpr int kLookupTextChars = 255;

// Called with each converted row in sheet order; returning false (with *error set) stops the reading.
using LookupRowSink = std::function<bool(int rowNumber, const LookupRow& row, QString* error)>;

// Reads the first sheet of a workbook into table rows, handing each to sink as it is read. Row 1 names the
// columns; every later row gives one table row. N0 takes a number as its decimal text (a whole number without
// exponent or fraction); N1 must be a whole number that fits in 32 bits (-2147483648 .. 4294967295). False, with
// *error saying which column, row or cell failed, unless the whole sheet converts; stop, once set, ends it.
bool ReadLookupWorkbook(const QString& path, const LookupColumns& columns, const LookupRowSink& sink,
                        QString* error, const std::atomic<bool>* stop = nullptr);

// Program directory + "XlsSQL.mdb".
QString LookupDatabasePath();

class LookupTable {
public:
    explicit LookupTable(QString file = LookupDatabasePath());
    ~LookupTable();
    LookupTable(const LookupTable&) = delete;
    LookupTable& operator=(const LookupTable&) = delete;

    QString File() const { return file_; }

    // Opens the connection when it is closed; the table is created on first use. False (and errorText) on failure.
    bool Open();
    bool IsOpen() const;
    QString ErrorText() const { return error_; }
    // The connection itself (its statements must end before the caller returns).
    QSqlDatabase Database() const;

    // Closes the connection (on the thread that opened it).
    void Close();

    // Replaces every row by the rows of a workbook (ReadLookupWorkbook), stored as they are read, all in one
    // transaction: on any failure (of the workbook or of the table) the old rows stay and ErrorText says why. Once
    // stop is set (from any thread, with Interrupt) it ends as a failure at its next row or statement. stored, when
    // given, is told the count of rows stored after each row.
    bool ImportWorkbook(const QString& path, const LookupColumns& columns, const std::atomic<bool>* stop = nullptr,
                        const std::function<void(int rows)>& stored = {});
    // Safe from any thread: ends the statement the connection runs now, and a wait for another writer's lock.
    void Interrupt();
    // How long a write waits for another connection's write to end before it fails; only for a connection off
    // the main thread (a window's connection never waits: its edits fail at once while an import writes).
    void SetLockWaitMs(int ms) { lockWaitMs_ = ms; }

    // The first row (in the order stored) whose N0 equals text exactly / whose N1 equals number.
    // nullopt with an empty ErrorText when nothing matches, with ErrorText set when the table cannot be read.
    std::optional<qint64> FindNumber(const QString& text);
    std::optional<QString> FindText(qint64 number);

    int RowCount();

    // Up to limit rows stored after the row `after` (0: from the first), in stored order, in one read that ends
    // before the call returns. nullopt with ErrorText set when the table cannot be read.
    std::optional<std::vector<StoredLookupRow>> ReadRows(qint64 after, int limit);
    // Stores value as field column (0 ID, 1 N0, 2 N1) of the row; false with ErrorText set when refused.
    bool UpdateField(qint64 rowid, int column, const QVariant& value);

private:
    // The first column of the first row the query finds for key (a NULL counts as none).
    std::optional<QVariant> FirstValue(const QString& sql, const QVariant& key);

    static int BusyWait(void* table, int count);

    QString file_;
    QString error_;
    std::unique_ptr<platform::SqlConnection> connection_;
    int lockWaitMs_ = 0;
    // The open connection's handle, for Interrupt from another thread; set and cleared under the mutex.
    std::mutex handleMutex_;
    void* handle_ = nullptr;
    std::atomic<bool> interrupted_{false};
};

} // namespace tarvo
