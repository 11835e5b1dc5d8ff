// RunMemo.mdb (program directory + "RunDat/RunMemo.mdb") as SQLite: the operators' log book, table BWL with the
// entry's date and time texts, its recorder and its content. Rows are kept in the order they were added (SQLite's
// rowid is the key that lets an update or delete touch exactly one entry).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarvo {

struct MemoEntry {
    qint64 id = 0;
    QString date;
    QString time;
    QString recorder;
    QString content;
};

class RunMemoDb {
public:
    static QString DefaultPath();
    explicit RunMemoDb(QString path = DefaultPath());

    const QString& path() const { return path_; }
    // Creates the file (mode 0600) and table BWL when missing; false when the file cannot be used.
    bool ensureCreated() const;
    // The table's columns in table order, as the export writes them.
    static QStringList Columns();

    QList<qint64> ids() const;
    std::optional<MemoEntry> entry(qint64 id) const;
    // Every entry in table order; nothing when the table cannot be read.
    std::optional<QList<MemoEntry>> all() const;
    // A new entry with its date and time texts and empty recorder and content; its id.
    std::optional<qint64> append(const QString& date, const QString& time, const QString& recorder = {},
                                 const QString& content = {}) const;
    bool update(qint64 id, const QString& recorder, const QString& content) const;
    bool remove(qint64 id) const;

private:
    QString path_;
};

} // namespace tarvo
