// UseData.mdb (program directory + "RunDat/UseData.mdb") as SQLite: the tables UserT, PassUN and Server.
// The file is created with its tables on first use, as an installer would ship it: password management off,
// no account. Every operation opens its own connection and binds every value.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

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
    // Appends a row (IP = Name = text) unless some row already has that text as IP or Name. True when added.
    bool addServerIfUnknown(const QString& text) const;

    // Table PassUN: Fun of the first row (password management switch); nothing when unreadable.
    std::optional<int> passwordManagement() const;

private:
    QString path_;
};

} // namespace tarvo
