// What Meridan's and Relmont's TCP services share: taking connections (a bounded number a turn; paused, logged
// once and tried again on a timer while the process is out of descriptors; beyond the cap, and beyond the share of
// one address, the longest-idle connection that may give way makes room, else the new one is refused), TCP
// keepalive on every accepted socket so a peer that vanished without a word is found, closing a connection that
// has not asked to be served in time (or whose watchdog the server set ran out, or that sends what is no message),
// the records of the connections that have, and the capped write, which bounds the unsent bytes of each client and
// of all clients together. What a message means is the server's; everything runs on the main thread's event loop.
#pragma once

#include "platform/net/server_connection.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace tarvo::platform {

// One connection that has asked to be served, in order of arrival.
struct ClientRecord {
    QString name;     // the server's prefix + the record's position in the list when it was added
    QString address;  // the peer's IPv4 address
    quint16 port = 0; // the peer's port
    QDateTime connectTime;
    ServerConnection* peer = nullptr; // the key: one record per connection
};

inline constexpr int kDefaultConnectionCap = 32;
inline constexpr int kMaxConnectionCap = 4096;
// Unsent bytes one client may have waiting before it is disconnected.
inline constexpr qint64 kMaxClientBacklog = 8 * 1024 * 1024;
// Unsent bytes all clients together may have waiting; beyond it the client holding the most goes first.
inline constexpr qint64 kDefaultTotalBacklog = 64 * 1024 * 1024;
// A connection that has not asked to be served within this time is closed.
inline constexpr int kRequestWaitMs = 10000;
// After a failed accept (no file descriptors left) new connections wait this long before the next try.
inline constexpr int kAcceptRetryMs = 1000;
// A peer that answers nothing (its machine lost power, its cable was pulled) is found and its connection closed
// within this time: keepalive probes start once a connection has been quiet for most of it, and a peer that
// acknowledges neither them nor what was sent to it for the whole time is gone.
inline constexpr int kDefaultKeepAliveSeconds = 30;
inline constexpr int kMinKeepAliveSeconds = 4;
inline constexpr int kMaxKeepAliveSeconds = 7200;
// Lines of one kind (connections that gave way, or sent what is no message) within this time after the first are
// counted, and the count logged in one line when it is over.
inline constexpr int kCoalescedLogMs = 10000;

struct ServerLimits {
    int connectionCap = kDefaultConnectionCap;
    // Connections from one peer address (an IPv6 address by its /64); beyond it a further one from that address
    // takes the place of that address's longest-idle connection that may give way, or is closed at once.
    int addressCap = kMaxConnectionCap;
    qint64 clientBacklog = kMaxClientBacklog;
    qint64 totalBacklog = kDefaultTotalBacklog;
    int requestWaitMs = kRequestWaitMs;
    int keepAliveSeconds = kDefaultKeepAliveSeconds;
};

// The keepalive times of a socket for a keepalive time T: idle before the first probe, probe interval, probes, and
// the user timeout (the whole time, in ms) after which data or probes not acknowledged end the connection.
struct KeepAliveTimes {
    int idle = 0;
    int interval = 0;
    int count = 0;
    unsigned userTimeoutMs = 0;
};
KeepAliveTimes KeepAliveFor(int seconds);
// Sets them on a connected TCP socket; false when the system refuses one.
bool SetKeepAlive(int fd, int seconds);

class ServerCore : public QObject {
    Q_OBJECT
public:
    // make wraps an accepted socket into the server's connection; log writes one line to the server's log.
    using MakeConnection = std::function<ServerConnection*(QTcpSocket* socket)>;
    using LogLine = std::function<void(const QString& line)>;
    ServerCore(QObject* parent, MakeConnection make, LogLine log);
    ~ServerCore() override;

    // Read when a connection comes or a write is made, so a change holds from then on.
    ServerLimits limits;

    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    // Stops taking connections; the ones taken stay.
    void Close();
    // Ends every connection.
    void AbortAll();

    // Connections taken that have not gone (with a record or not).
    int ConnectionCount() const;
    // Connections taken from one share of the places (AddressShare) that have not gone.
    int ConnectionsFrom(const QString& share) const;
    const std::vector<ClientRecord>& Records() const { return records_; }
    int FindRecord(const ServerConnection* peer) const;
    // Gives the peer a record named prefix + its position unless it has one (its wait is the server's to set). True
    // when the record is new.
    bool AddRecord(ServerConnection& peer, const QString& namePrefix);
    // The connection went: it is forgotten and deleted on a later turn; its record, when it had one, is removed
    // (the last record takes its place) and returned.
    std::optional<ClientRecord> Remove(ServerConnection* peer);

    // Writes to one client. A client over its own backlog is disconnected; when all clients together would hold
    // more than the total, the ones holding the most are disconnected first. False when not written.
    bool WriteTo(ServerConnection& peer, const QByteArray& bytes);
    // Unsent bytes of all connections.
    qint64 HeldBytes() const;

    // Ends a connection whose wait ran out, with its log line (what it did not do within shownMs); what was
    // written to it still goes out.
    void Expire(ServerConnection& peer, const QString& what, int shownMs);

private:
    void AcceptPending();
    // The connection (of the share, or of any share when it is empty) that may give way and has been quiet the
    // longest; nothing when none may.
    ServerConnection* LongestIdle(const QString& share) const;
    // Logs a line of a kind at once when it is the first within kCoalescedLogMs, else counts it; the count is
    // logged in one line when the time is over.
    struct Coalesced {
        QTimer timer;
        int count = 0;
    };
    // Drops idle for newcomer, with a line saying which bound was full.
    void GiveWay(ServerConnection& idle, const QTcpSocket& newcomer, Coalesced& kind, const QString& full);
    void LogCoalesced(Coalesced& kind, const QString& line);
    bool MakeRoom(ServerConnection& writer, qint64 size);
    QString NameOf(const ServerConnection& peer) const;

    MakeConnection make_;
    LogLine log_;
    QTcpServer* server_ = nullptr;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::vector<ClientRecord> records_;
    std::vector<QPointer<ServerConnection>> connections_;
    QTimer acceptRetry_;
    bool acceptFailing_ = false; // logged once until an accept succeeds again
    bool atCap_ = false;         // logged once until a place is free again
    bool keepAliveRefused_ = false; // logged once
    QSet<QString> atAddressCap_; // addresses logged at their cap, until one of their connections is taken again
    Coalesced gaveWayAtShare_;
    Coalesced gaveWayAtCap_;
    Coalesced noise_;
};

} // namespace tarvo::platform
