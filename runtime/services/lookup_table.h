// The two-way lookup table `bexor` (ID, N0 text, N1 number) in XlsSQL.mdb beside the program, and the reading of a
// workbook into its rows. One connection is kept for the whole run; a replacement from a workbook streams the rows
// into the table inside one transaction, so a failed import keeps the rows that were there.
#pragma once

#include "platform/sql_database.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

// A row as stored: a null QVariant is a NULL field.
struct LookupRow {
    QVariant id;
    QVariant n0;   // text
    QVariant n1;   // integer
};

// The workbook's column names for ID, N0 and N1 (matched without case against row 1).
struct LookupColumns {
    QString id;
    QString n0;
    QString n1;
};

// The longest text a lookup row takes (a text field of the table; a lookup compares at most 20 characters of
// registers): a workbook with a longer cell text is refused.
constexpr int kLookupTextChars = 255;

// Called with each converted row in sheet order; returning false (with *error set) stops the reading.
using LookupRowSink = std::function<bool(int rowNumber, const LookupRow& row, QString* error)>;

// Reads the first sheet of a workbook into table rows, handing each to sink as it is read. Row 1 names the
// columns; every later row gives one table row. N0 takes a number as its decimal text (a whole number without
// exponent or fraction); N1 must be a whole number that fits in 32 bits (-2147483648 .. 4294967295). False, with
// *error saying which column, row or cell failed, unless the whole sheet converts.
bool ReadLookupWorkbook(const QString& path, const LookupColumns& columns, const LookupRowSink& sink,
                        QString* error);

// Program directory + "XlsSQL.mdb".
QString LookupDatabasePath();

class LookupTable {
public:
    explicit LookupTable(QString file = LookupDatabasePath());

    // Opens the connection when it is closed; the table is created on first use. False (and errorText) on failure.
    bool Open();
    bool IsOpen() const;
    QString ErrorText() const { return error_; }
    // The connection's name, for a model over the table.
    QSqlDatabase Database() const;

    // Replaces every row by the rows of a workbook (ReadLookupWorkbook), stored as they are read, all in one
    // transaction: on any failure (of the workbook or of the table) the old rows stay and ErrorText says why.
    bool ImportWorkbook(const QString& path, const LookupColumns& columns);

    // The first row (in the order stored) whose N0 equals text exactly / whose N1 equals number.
    // nullopt with an empty ErrorText when nothing matches, with ErrorText set when the table cannot be read.
    std::optional<qint64> FindNumber(const QString& text);
    std::optional<QString> FindText(qint64 number);

    int RowCount();

private:
    // The first column of the first row the query finds for key (a NULL counts as none).
    std::optional<QVariant> FirstValue(const QString& sql, const QVariant& key);

    QString file_;
    QString error_;
    std::unique_ptr<platform::SqlConnection> connection_;
};

} // namespace tarvo
