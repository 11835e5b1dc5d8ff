#include "platform/net/server_log.h"

#include <QString>
#include <algorithm>

namespace tarvo::platform {
namespace {

// The end of the line that starts at start: the index of its CR, LF or CR LF, or the entry's size for the last
// line. Lines are walked rather than split, since an entry may hold thousands of line ends of which a connection's
// share takes a few.
qsizetype LineEnd(const QString& entry, qsizetype start)
{
    const qsizetype n = entry.size();
    while (start < n && entry[start] != u'\n' && entry[start] != u'\r')
        ++start;
    return start;
}

// Where the line after the one that ends at end starts (CR LF ends one line, as CR and LF each do).
qsizetype NextLine(const QString& entry, qsizetype end)
{
    return end + (entry[end] == u'\r' && end + 1 < entry.size() && entry[end + 1] == u'\n' ? 2 : 1);
}

// The line's bytes in UTF-8 and its line end, counted without building them.
qint64 LineBytes(QStringView line)
{
    qint64 bytes = 1;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

} // namespace

ServerLog::ServerLog(QObject* parent, Write write) : QObject(parent), write_(std::move(write))
{
    endOfSecond_.setSingleShot(true);
    // The count closes its second: what comes after it starts a new one, however early or late the timer fires.
    connect(&endOfSecond_, &QTimer::timeout, this, [this] {
        TellLeftOut();
        clock_.invalidate();
    });
}

void ServerLog::NewSecond()
{
    if (clock_.isValid() && clock_.elapsed() < 1000)
        return;
    TellLeftOut();
    clock_.start();
    ++second_;
    lines_ = 0;
    bytes_ = 0;
}

LogRate ServerLog::Limit(const LogShare* connection) const
{
    if (!connection)
        return total;
    return {std::max(1, total.lines / 4 * 3), std::max<qint64>(1, total.bytes / 4 * 3)};
}

namespace {

void Renew(LogShare* connection, quint64 second)
{
    if (connection && connection->second != second)
        *connection = LogShare{second, 0, 0, 0};
}

} // namespace

std::optional<QString> ServerLog::Fit(const QString& entry, LogShare* connection, const QString& peer)
{
    NewSecond();
    Renew(connection, second_);
    const LogRate limit = Limit(connection);
    // The lines that fit, then a count of the others.
    QString fitted;
    qsizetype taken = 0;
    qsizetype start = 0;
    qsizetype end = LineEnd(entry, start);
    for (;;) {
        const QStringView line = QStringView(entry).sliced(start, end - start);
        const qint64 bytes = LineBytes(line);
        if (lines_ >= limit.lines || bytes_ + bytes > limit.bytes)
            break;
        if (connection && (connection->lines >= share.lines || connection->bytes + bytes > share.bytes))
            break;
        ++lines_;
        bytes_ += bytes;
        if (connection) {
            ++connection->lines;
            connection->bytes += bytes;
        }
        if (end == entry.size())
            return entry;   // every line fits
        if (taken++ > 0)
            fitted += QStringLiteral("\r\n");
        fitted += line;
        start = NextLine(entry, end);
        end = LineEnd(entry, start);
    }
    qint64 left = 1;
    for (; end < entry.size(); end = LineEnd(entry, start)) {
        start = NextLine(entry, end);
        ++left;
    }
    LeaveOut(left, connection, peer);
    if (taken == 0)
        return std::nullopt;
    return fitted;
}

void ServerLog::Add(const QString& entry, LogShare* connection, const QString& peer)
{
    if (auto fitted = Fit(entry, connection, peer))
        write_(*fitted);
}

int ServerLog::LinesLeft(LogShare* connection)
{
    NewSecond();
    Renew(connection, second_);
    const LogRate limit = Limit(connection);
    if (bytes_ >= limit.bytes)
        return 0;
    int left = limit.lines - lines_;
    if (connection)
        left = connection->bytes >= share.bytes ? 0 : std::min(left, share.lines - connection->lines);
    return std::max(0, left);
}

void ServerLog::LeaveOut(qint64 lines, LogShare* connection, const QString& peer)
{
    if (lines <= 0)
        return;
    NewSecond();
    Renew(connection, second_);
    if (leftOut_ == 0)
        endOfSecond_.start(int(std::max<qint64>(1, 1000 - clock_.elapsed())));
    leftOut_ += lines;
    if (connection) {
        connection->leftOut += lines;
        if (connection->leftOut > mostLeftOut_) {
            mostLeftOut_ = connection->leftOut;
            mostPeer_ = peer;
        }
    }
}

void ServerLog::TellLeftOut()
{
    endOfSecond_.stop();
    if (leftOut_ == 0)
        return;
    QString line = QStringLiteral("< %1 more lines in a second, not shown").arg(leftOut_);
    if (!mostPeer_.isEmpty())
        line += QStringLiteral("; %1 of them from %2").arg(mostLeftOut_).arg(mostPeer_);
    line += QStringLiteral(" >");
    leftOut_ = 0;
    mostLeftOut_ = 0;
    mostPeer_.clear();
    write_(line);
}

} // namespace tarvo::platform
