// What Meridan's and Relmont's TCP services share: taking connections (a bounded number a turn; paused, logged
// once and tried again on a timer while the process is out of descriptors; refused beyond the cap, and beyond the
// cap of one peer address), closing a connection that has not asked to be served in time (or whose watchdog the
// server set ran out), the records of the connections that have, and the capped
// write, which bounds the unsent bytes of each client and of all clients together. What a message means is the
// server's; everything runs on the main thread's event loop.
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

struct ServerLimits {
    int connectionCap = kDefaultConnectionCap;
    // Connections from one peer address; beyond it a further one from that address is closed at once.
    int addressCap = kMaxConnectionCap;
    qint64 clientBacklog = kMaxClientBacklog;
    qint64 totalBacklog = kDefaultTotalBacklog;
    int requestWaitMs = kRequestWaitMs;
};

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
    // Connections taken from one peer address that have not gone.
    int ConnectionsFrom(const QString& address) const;
    const std::vector<ClientRecord>& Records() const { return records_; }
    int FindRecord(const ServerConnection* peer) const;
    // Gives the peer a record named prefix + its position unless it has one, and stops its request wait. True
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

private:
    void AcceptPending();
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
    QSet<QString> atAddressCap_; // addresses logged at their cap, until one of their connections is taken again
};

} // namespace tarvo::platform
