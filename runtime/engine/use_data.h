// UseData.mdb (program directory + "RunDat/UseData.mdb") as SQLite: the tables UserT, PassUN and Server.
// The file is created with its tables on first use, as an installer would ship it: password management off,
// no account. Every operation opens its own connection and binds every value.
// SQLite has no file password: the setting DatabasePassword is not used here, the file is protected by its mode
// (0600, set when the file is created). User names compare exactly (SQLite's BINARY collation).
// A statement waits for another program's lock on the file only a moment. The users' and the switch's writes and
// the host added after a load are then kept and written in order once the lock is free (platform::SqlWriteQueue):
// they count as stored. The run-options window's row edits fail at once instead and stay in its editing.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarvo {

class UseDataDb {
public:
    // The default file under the program directory.
    static QString DefaultPath();
    explicit UseDataDb(QString path = DefaultPath());

    QString path() const { return path_; }
    // Creates the file and any missing table; false when the database cannot be opened.
    bool ensureCreated() const;

    // Table Server.
    QStringList serverNames() const;
    // The IP of the row whose Name equals name, if any.
    std::optional<QString> serverIpForName(const QString& name) const;
    // Appends a row (IP = Name = text) unless some row already has that text as IP or Name. True when added (or
    // kept to be added, when the table said it has no such row).
    bool addServerIfUnknown(const QString& text) const;
    // The rows with their hidden integer key (rowid), in table order: an edit or delete by that key touches exactly
    // one row, even where two rows carry the same name. Nothing when the database cannot be read.
    struct ServerRow {
        qint64 id = 0;
        QString ip;
        QString name;
    };
    std::optional<std::vector<ServerRow>> serverRows() const;
    // The new row's key; nothing (and the reason in *error) when the statement failed.
    std::optional<qint64> insertServer(const QString& ip, const QString& name, QString* error = nullptr) const;
    // The number of rows changed (0 when the row is gone), -1 (and *error) when the statement failed.
    int updateServer(qint64 id, const QString& ip, const QString& name, QString* error = nullptr) const;
    int deleteServer(qint64 id, QString* error = nullptr) const;

    // Table PassUN: Fun of the first row (password management switch); nothing when unreadable.
    std::optional<int> passwordManagement() const;
    // Fun of the row whose FunID is "1"; false when the statement fails.
    bool setPasswordManagement(int value) const;

    // Table UserT. A row's id is its hidden rowid, so an update touches exactly the row that was read.
    struct UserRow {
        qint64 id = 0;
        QString name;
        QString password; // stored form: a hash, or the plain password of an older entry
        int level = 0;
    };
    // Every user name in table order; nothing when the database cannot be read.
    std::optional<QStringList> userNames() const;
    // The rows carrying this name, in table order; nothing when the database cannot be read.
    std::optional<std::vector<UserRow>> usersNamed(const QString& name) const;
    // Inserts the user unless a row carries the name already.
    bool insertUser(const QString& name, const QString& storedPassword, int level) const;
    // Deletes every row with this name; false when the statement fails.
    bool deleteUsersNamed(const QString& name) const;
    // Replaces the stored password of row id while it still holds oldStored. The number of rows changed (1 when
    // the change is kept for the lock), -1 when the statement fails.
    int replaceUserPassword(qint64 id, const QString& oldStored, const QString& newStored) const;

private:
    QString path_;
};

} // namespace tarvo
