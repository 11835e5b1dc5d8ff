// The two-way lookup table `bexor` (ID, N0 text, N1 number) in XlsSQL.mdb beside the program, and the reading of a
// workbook into its rows. One connection is kept for the whole run; a replacement from a workbook happens in one
// transaction, so a failed import keeps the rows that were there.
#pragma once

#include "platform/sql_database.h"

#include <QString>
#include <QVariant>
#include <memory>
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
struct LookupColumns {
    QString id;
    QString n0;
    QString n1;
};

// Reads the first sheet of a workbook into table rows. Row 1 names the columns; every later row gives one table
// row. N0 takes a number as its decimal text (a whole number without exponent or fraction); N1 must be a whole
// number that fits in 32 bits (-2147483648 .. 4294967295). Nothing is returned unless the whole sheet converts; the
// error then says which column or cell failed.
std::optional<std::vector<LookupRow>> ReadLookupWorkbook(const QString& path, const LookupColumns& columns,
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

    // Deletes every row and stores rows, all in one transaction; on failure the old rows stay.
    bool ReplaceAll(const std::vector<LookupRow>& rows);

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
