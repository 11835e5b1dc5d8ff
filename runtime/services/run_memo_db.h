// RunMemo.mdb (program directory + "RunDat/RunMemo.mdb") as SQLite: the operators' log book, table BWL with the
// entry's date and time texts, its recorder and its content. Rows are kept in the order they were added (SQLite's
// rowid is the key that lets an update or delete touch exactly one entry). A statement waits for another program's
// lock on the file only a moment; the changes are then kept and written in order once the lock is free
// (platform::SqlWriteQueue), and count as stored.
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

    // The entries' ids in table order (empty when the table cannot be read; readIds tells that apart).
    QList<qint64> ids() const;
    std::optional<QList<qint64>> readIds() const;
    std::optional<MemoEntry> entry(qint64 id) const;
    // Every entry in table order; nothing when the table cannot be read.
    std::optional<QList<MemoEntry>> all() const;
    // A new entry with its date and time texts, recorder and content; its id. With keep, an entry that another
    // program's lock keeps out is kept to be written later (*kept is then set, and there is no id yet); without,
    // nothing is written then, and *kept says why.
    std::optional<qint64> append(const QString& date, const QString& time, const QString& recorder = {},
                                 const QString& content = {}, bool keep = true, bool* kept = nullptr) const;
    // True when the change is stored or kept to be stored.
    bool update(qint64 id, const QString& recorder, const QString& content) const;
    bool remove(qint64 id) const;
    // Changes are kept for the file, waiting for another program's lock.
    bool keeping() const;

private:
    QString path_;
};

} // namespace tarvo
