// The log of a server (Meridan, Relmont) under two bounds a second: what one connection may add (its share), and
// what all the server's lines together may take (the total), connections, churn and the server's own lines alike.
// Lines past a bound are counted, never built by a caller that asks first, and once the second is over one line
// says how many were left out and which connection left out the most. The connections together use at most three
// quarters of the total, so the server's own lines (a link lost, a port refused) still find room in a flood.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace tarvo::platform {

// Lines and bytes (UTF-8, a line end counted as one) a second.
struct LogRate {
    int lines = 0;
    qint64 bytes = 0;
};

// One connection's share of a second.
inline constexpr LogRate kConnectionLogShare{256, 16 * 1024};
// All lines of a server together, unless its registry values say otherwise.
inline constexpr LogRate kDefaultLogTotal{512, 32 * 1024};
inline constexpr int kMaxLogLinesPerSecond = 1000000;
inline constexpr int kMaxLogKBPerSecond = 1024 * 1024;

// What a connection has taken of the current second. A connection holds one; the log keeps the second.
struct LogShare {
    quint64 second = 0;
    int lines = 0;
    qint64 bytes = 0;
    qint64 leftOut = 0;
};

class ServerLog : public QObject {
    Q_OBJECT
public:
    // write takes every line the log lets through, and the count of those left out.
    using Write = std::function<void(const QString& entry)>;
    ServerLog(QObject* parent, Write write);

    LogRate total = kDefaultLogTotal;
    LogRate share = kConnectionLogShare;

    // The part of entry (lines ended by CR LF, CR or LF) that fits this second, whole lines from its start; lines
    // of a connection (share and its peer name given) fit its share too. Nothing when no line fits; the lines left
    // out are counted.
    std::optional<QString> Fit(const QString& entry, LogShare* connection = nullptr, const QString& peer = {});
    // Writes what fits of entry.
    void Add(const QString& entry, LogShare* connection = nullptr, const QString& peer = {});
    // Lines that still fit this second (a caller with many lines builds only these, and counts the rest).
    int LinesLeft(LogShare* connection = nullptr);
    void LeaveOut(qint64 lines, LogShare* connection = nullptr, const QString& peer = {});
    // Writes the count of lines left out now, if any (a connection that ends has its count told at once).
    void TellLeftOut();

private:
    void NewSecond();
    LogRate Limit(const LogShare* connection) const;
    Write write_;
    QElapsedTimer clock_;
    quint64 second_ = 1;
    int lines_ = 0;
    qint64 bytes_ = 0;
    qint64 leftOut_ = 0;
    qint64 mostLeftOut_ = 0;
    QString mostPeer_;
    QTimer endOfSecond_;
};

} // namespace tarvo::platform
