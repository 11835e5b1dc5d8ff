#include "runtime/services/lookup_table.h"

#include "platform/locations.h"
#include "runtime/services/workbook_reader.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <cmath>

namespace tarvo {
namespace {

constexpr qint64 kN1Lowest = -2147483648LL;
constexpr qint64 kN1Highest = 4294967295LL;
// The lookups find rows by N0 and by N1.
constexpr const char* kIndexes[] = {"CREATE INDEX IF NOT EXISTS bexor_n0 ON bexor (N0)",
                                    "CREATE INDEX IF NOT EXISTS bexor_n1 ON bexor (N1)"};

QString NumberText(double value)
{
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
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(value);
}

const WorkbookCell& CellAt(const WorkbookRow& row, int column)
{
    static const WorkbookCell empty;
    return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : empty;
}

} // namespace

QString LookupDatabasePath() { return platform::ProgramDirectory() + QStringLiteral("XlsSQL.mdb"); }

bool ReadLookupWorkbook(const QString& path, const LookupColumns& columns, const LookupRowSink& sink, QString* error)
{
    std::array<int, 3> at{-1, -1, -1};
    bool header = true;
    QString failure;
    const std::array<QString, 3> wanted{columns.id, columns.n0, columns.n1};

    const auto rowSink = [&](int rowNumber, const WorkbookRow& cells) -> bool {
        if (header) {
            header = false;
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
            return true;
        }
        LookupRow row;
        const WorkbookCell& id = CellAt(cells, at[0]);
        if (id.kind == WorkbookCell::Kind::Number || id.kind == WorkbookCell::Kind::Text) {
            const auto whole = WholeNumber(id);
            row.id = whole ? QVariant(*whole) : QVariant(CellText(id));
        }
        const WorkbookCell& n0 = CellAt(cells, at[1]);
        if (n0.kind != WorkbookCell::Kind::Empty)
            row.n0 = CellText(n0);
        const WorkbookCell& n1 = CellAt(cells, at[2]);
        if (n1.kind != WorkbookCell::Kind::Empty) {
            const auto whole = WholeNumber(n1);
            if (!whole || *whole < kN1Lowest || *whole > kN1Highest) {
                failure = QStringLiteral("row %1: \"%2\" in column \"%3\" is not a whole number within 32 bits")
                              .arg(rowNumber)
                              .arg(CellText(n1), columns.n1);
                return false;
            }
            row.n1 = *whole;
        }
        return sink(rowNumber, row, &failure);
    };

    // A text longer than a lookup row takes fails the reading at its cell, before it reaches the table.
    WorkbookLimits limits;
    limits.maxTextChars = kLookupTextChars;
    if (!ReadFirstSheet(path, rowSink, &failure, limits)) {
        *error = failure;
        return false;
    }
    if (header) {
        *error = QStringLiteral("column \"%1\" is not in row 1 of the first sheet, which is empty").arg(columns.id);
        return false;
    }
    return true;
}

LookupTable::LookupTable(QString file) : file_(std::move(file)) {}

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
    const char* const table = "CREATE TABLE IF NOT EXISTS bexor (ID INTEGER, N0 TEXT, N1 INTEGER)";
    for (const char* sql : {table, kIndexes[0], kIndexes[1]}) {
        if (!connection_->exec(QString::fromLatin1(sql))) {
            error_ = connection_->errorText();
            connection_.reset();
            return false;
        }
    }
    error_.clear();
    return true;
}

bool LookupTable::ImportWorkbook(const QString& path, const LookupColumns& columns)
{
    if (!Open())
        return false;
    QSqlDatabase db = connection_->database();
    if (!db.transaction()) {
        error_ = db.lastError().text();
        return false;
    }
    const auto rollBack = [&](const QString& text) {
        error_ = text;
        db.rollback();
        return false;
    };
    {
        QSqlQuery q(db);
        // The indexes are made anew once the rows stand: quicker than keeping them up row by row.
        for (const char* sql : {"DROP INDEX IF EXISTS bexor_n0", "DROP INDEX IF EXISTS bexor_n1", "DELETE FROM bexor"})
            if (!q.exec(QString::fromLatin1(sql)))
                return rollBack(q.lastError().text());
        if (!q.prepare(QStringLiteral("INSERT INTO bexor (ID, N0, N1) VALUES (?, ?, ?)")))
            return rollBack(q.lastError().text());
        QString failure;
        const bool read = ReadLookupWorkbook(
            path, columns,
            [&q](int rowNumber, const LookupRow& row, QString* error) {
                q.bindValue(0, row.id);
                q.bindValue(1, row.n0);
                q.bindValue(2, row.n1);
                if (q.exec())
                    return true;
                *error = QStringLiteral("row %1 cannot be stored: %2").arg(rowNumber).arg(q.lastError().text());
                return false;
            },
            &failure);
        if (!read)
            return rollBack(failure);
        q.finish();
        for (const char* sql : kIndexes)
            if (!q.exec(QString::fromLatin1(sql)))
                return rollBack(q.lastError().text());
    }
    if (!db.commit())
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
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0);
}

std::optional<qint64> LookupTable::FindNumber(const QString& text)
{
    const auto value = FirstValue(QStringLiteral("SELECT N1 FROM bexor WHERE N0 = ? ORDER BY rowid LIMIT 1"), text);
    return value ? std::optional<qint64>(value->toLongLong()) : std::nullopt;
}

std::optional<QString> LookupTable::FindText(qint64 number)
{
    const auto value = FirstValue(QStringLiteral("SELECT N0 FROM bexor WHERE N1 = ? ORDER BY rowid LIMIT 1"), number);
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

int LookupTable::RowCount()
{
    if (!Open())
        return -1;
    QSqlQuery q(connection_->database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM bexor")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace tarvo
