/*
 * Accepts TCP connections through its own bounded accept loop and keeps the connections, the
 * client records and the unsent data within limits. AcceptPending takes descriptors straight from
 * the listening socket, applies the per-address share and then the total cap, letting the
 * longest-idle connection that may give way make room, sets keepalive and hands the socket to
 * make_, whose connection it then wires to the wait timeout and to the misbehaved and lost
 * signals. WriteTo checks the peer's own backlog, then MakeRoom drops the heaviest holders of
 * unsent data until the total fits. Log lines of one kind that come in a burst are folded into one
 * summary by a Coalesced timer.
 */
#include "platform/net/server_core.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::platform {
namespace {

// Connections taken in one turn of the event loop; the rest wait in the kernel for the next turn.
constexpr int kAcceptsPerTurn = 64;
// Addresses remembered as logged at their cap; past it the memory starts again (a line more per address).
constexpr qsizetype kLoggedAddressesAtCap = 1024;

} // namespace

// Splits the time a dead peer may hold its place into idle time plus three probes: for 60 s the
// interval is 10, the idle time 30 and the user timeout 60000 ms; max(1, …) keeps each at least
// one second.
KeepAliveTimes KeepAliveFor(int seconds)
{
    seconds = std::clamp(seconds, kMinKeepAliveSeconds, kMaxKeepAliveSeconds);
    KeepAliveTimes t;
    t.count = 3;
    t.interval = std::max(1, seconds / 6);
    t.idle = std::max(1, seconds - t.count * t.interval);
    t.userTimeoutMs = unsigned(t.idle + t.count * t.interval) * 1000u;
    return t;
}

// Stops at the first option the kernel refuses; TCP_USER_TIMEOUT also bounds how long sent data
// may stay unacknowledged before the connection fails.
bool SetKeepAlive(int fd, int seconds)
{
    const KeepAliveTimes t = KeepAliveFor(seconds);
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &t.idle, sizeof t.idle) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &t.interval, sizeof t.interval) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &t.count, sizeof t.count) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &t.userTimeoutMs, sizeof t.userTimeoutMs) == 0;
}

ServerCore::ServerCore(QObject* parent, MakeConnection make, LogLine log)
    : QObject(parent), make_(std::move(make)), log_(std::move(log))
{
    acceptRetry_.setSingleShot(true);
    acceptRetry_.setInterval(kAcceptRetryMs);
    // Re-enables the notifier that a failing accept disabled; the check covers a Close that
    // deleted it meanwhile.
    connect(&acceptRetry_, &QTimer::timeout, this, [this] {
        if (acceptNotifier_)
            acceptNotifier_->setEnabled(true);
    });
    const std::pair<Coalesced*, QString> kinds[] = {
        {&gaveWayAtShare_, QStringLiteral("< %1 more connections gave their places to new ones of their address >")},
        {&gaveWayAtCap_, QStringLiteral("< %1 more connections gave their places to new ones at the connection cap >")},
        {&noise_, QStringLiteral("< %1 more connections sent what is no message: disconnected >")},
    };
    for (const auto& [kind, summary] : kinds) {
        kind->timer.setSingleShot(true);
        kind->timer.setInterval(kCoalescedLogMs);
        // When a window ends, one line tells how many lines of its kind were held back in it, and
        // the count starts over.
        connect(&kind->timer, &QTimer::timeout, this, [this, kind = kind, summary = summary] {
            if (kind->count > 0)
                log_(summary.arg(kind->count));
            kind->count = 0;
        });
    }
}

// The first line of a kind is logged and opens a kCoalescedLogMs window that further lines do not
// extend; lines inside it are only counted. Three give-ways in one window: the first is logged,
// then "< 2 more … >".
void ServerCore::LogCoalesced(Coalesced& kind, const QString& line)
{
    if (kind.timer.isActive()) {
        ++kind.count;
        return;
    }
    log_(line);
    kind.count = 0;
    kind.timer.start();
}

ServerCore::~ServerCore() = default;

bool ServerCore::Listen(const QHostAddress& address, quint16 port)
{
    // The QTcpServer is made once and reused by a later Listen.
    if (!server_)
        server_ = new QTcpServer(this);
    if (!server_->listen(address, port))
        return false;
    // The server only holds the listening socket; connections are taken by our own notifier. Qt's own accept
    // takes running out of descriptors for a passing error and tries again at once, for ever, at full speed.
    server_->pauseAccepting();
    // Deleting the notifier of an earlier Listen leaves a single one watching the listening
    // socket.
    delete acceptNotifier_;
    acceptNotifier_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &ServerCore::AcceptPending);
    return true;
}

quint16 ServerCore::Port() const { return server_ ? server_->serverPort() : 0; }

void ServerCore::Close()
{
    // Stopped first, so a pending retry does not act once accepting has ended; accepted
    // connections stay open (AbortAll ends them).
    acceptRetry_.stop();
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    if (server_)
        server_->close();
}

void ServerCore::AbortAll()
{
    // Abort leads each connection to Gone; the list only shrinks through Remove, and entries whose
    // object is already deleted are skipped.
    for (const auto& c : connections_)
        if (c)
            c->Socket()->abort();
}

int ServerCore::ConnectionsFrom(const QString& share) const
{
    int n = 0;
    // Leaving connections hold no place, so they count against neither the share nor the cap.
    for (const auto& c : connections_)
        n += c && !c->Leaving() && c->Share() == share ? 1 : 0;
    return n;
}

int ServerCore::ConnectionCount() const
{
    int n = 0;
    for (const auto& c : connections_)
        n += c && !c->Leaving() ? 1 : 0;
    return n;
}

ServerConnection* ServerCore::LongestIdle(const QString& share) const
{
    ServerConnection* idlest = nullptr;
    for (const auto& c : connections_) {
        // An empty share means any address.
        if (!c || c->Leaving() || !c->MayGiveWay() || (!share.isEmpty() && c->Share() != share))
            continue;
        if (!idlest || c->IdleMs() > idlest->IdleMs())
            idlest = c;
    }
    return idlest;
}

void ServerCore::GiveWay(ServerConnection& idle, const QTcpSocket& newcomer, Coalesced& kind, const QString& full)
{
    // Logged before the Drop, while the idle connection's name and idle time can still be read.
    LogCoalesced(kind, QStringLiteral("< %1: %2 (%3), quiet for %4 s, gives its place to %5:%6 >")
                               .arg(full, NameOf(idle), idle.Peer())
                               .arg(idle.IdleMs() / 1000)
                               .arg(PeerAddress(newcomer))
                               .arg(newcomer.peerPort()));
    // Drop sets Leaving at once, so the idle connection stops counting against the caps before the
    // newcomer is counted.
    idle.Drop();
}

void ServerCore::Expire(ServerConnection& peer, const QString& what, int shownMs)
{
    log_(QStringLiteral("< %1 %2 within %3 ms: disconnected >").arg(peer.Peer(), what).arg(shownMs));
    // Close, not Drop: the peer still gets kCloseGraceMs to take what was written to it.
    peer.Close();
}

// Takes the waiting connections, a bounded number a turn. Out of file descriptors (or kernel memory) the
// connection stays queued in the kernel and every try would fail at once: accepting pauses, is logged once and
// is tried again on a timer.
void ServerCore::AcceptPending()
{
    const int listening = int(server_->socketDescriptor());
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
        // Non-blocking use of the listening socket; SOCK_CLOEXEC keeps the descriptor out of
        // programs this process starts.
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // An interrupted call is tried again, within the turn's budget.
            if (err == EINTR)
                continue;
            // Queue empty, or a peer gave up before being taken: the turn ends, and the notifier
            // fires again while connections wait.
            if (err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED)
                return;
            // Any other error would repeat at once for the same queued connection, so the notifier
            // stays off until acceptRetry_ fires.
            acceptNotifier_->setEnabled(false);
            if (!acceptFailing_)
                log_(QStringLiteral("< New connections cannot be accepted (%1): tried again every %2 ms >")
                         .arg(QString::fromLocal8Bit(std::strerror(err)))
                         .arg(kAcceptRetryMs));
            acceptFailing_ = true;
            acceptRetry_.start();
            return;
        }
        // The first success after a failure logs, once, that accepting works again.
        if (acceptFailing_) {
            acceptFailing_ = false;
            log_(QStringLiteral("< New connections are accepted again >"));
        }
        auto* socket = new QTcpSocket(this);
        // Qt did not take the descriptor, so it is closed here.
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        // A new connection first takes the place of its own address's longest-idle one when that address has its
        // share, then of anyone's when every place is taken; with none that may give way it is closed at once,
        // so the refused peer knows and nothing piles up.
        const QString share = AddressShare(socket->peerAddress());
        if (ConnectionsFrom(share) >= limits.addressCap) {
            if (ServerConnection* idle = LongestIdle(share)) {
                GiveWay(*idle, *socket, gaveWayAtShare_,
                        QStringLiteral("%1 already holds %2 connections").arg(share).arg(limits.addressCap));
            } else {
                // One address cannot take every place: the others' runtimes still get theirs.
                if (!atAddressCap_.contains(share)) {
                    // Past the cap the set starts afresh, so an address already logged may be
                    // logged again.
                    if (atAddressCap_.size() >= kLoggedAddressesAtCap)
                        atAddressCap_.clear();
                    atAddressCap_.insert(share);
                    log_(QStringLiteral("< %1 already holds %2 connections: %3:%4 refused >")
                             .arg(share)
                             .arg(limits.addressCap)
                             .arg(PeerAddress(*socket))
                             .arg(socket->peerPort()));
                }
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        // This address got a place, so its next refusal is logged again.
        atAddressCap_.remove(share);
        if (ConnectionCount() >= limits.connectionCap) {
            if (ServerConnection* idle = LongestIdle(QString())) {
                GiveWay(*idle, *socket, gaveWayAtCap_,
                        QStringLiteral("Connection cap %1 reached").arg(limits.connectionCap));
            } else {
                // Only the first refusal of a run at the cap is logged; atCap_ clears once a
                // connection is taken below the cap.
                if (!atCap_)
                    log_(QStringLiteral("< Connection cap %1 reached: %2:%3 refused >")
                             .arg(limits.connectionCap)
                             .arg(PeerAddress(*socket))
                             .arg(socket->peerPort()));
                atCap_ = true;
                socket->abort();
                socket->deleteLater();
                continue;
            }
        } else {
            atCap_ = false;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Logged once for the server's lifetime; the connection is kept without keepalive.
        if (!SetKeepAlive(fd, limits.keepAliveSeconds) && !keepAliveRefused_) {
            keepAliveRefused_ = true;
            log_(QStringLiteral("< Keepalive cannot be set on accepted connections (%1): a peer that vanishes "
                                "holds its place until it is written to >")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        ServerConnection* connection = make_(socket);
        connections_.emplace_back(connection);
        // Tied to the connection as context, so the handler goes with it; the wait's own reason
        // and shown time name the line.
        connect(&connection->RequestWait(), &QTimer::timeout, connection, [this, connection] {
            Expire(*connection, connection->WatchReason(), connection->WatchShownMs());
        });
        connect(connection, &ServerConnection::misbehaved, this, [this, connection](const QString& what) {
            LogCoalesced(noise_, QStringLiteral("< %1 %2: disconnected >").arg(connection->Peer(), what));
            connection->Drop();
        });
        connect(connection, &ServerConnection::lost, this, [this, connection](const QString& reason) {
            log_(QStringLiteral("< %1 lost: %2 >").arg(connection->Peer(), reason));
        });
        // The request wait runs from the accept; no message renews it.
        connection->StartRequestWait(limits.requestWaitMs);
    }
}

int ServerCore::FindRecord(const ServerConnection* peer) const
{
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i].peer == peer)
            return int(i);
    return -1;
}

bool ServerCore::AddRecord(ServerConnection& peer, const QString& namePrefix)
{
    if (FindRecord(&peer) >= 0)
        return false;
    QTcpSocket* socket = peer.Socket();
    // The name is the prefix plus the number of records held at the time: with three records, the
    // prefix followed by 3.
    records_.push_back(ClientRecord{namePrefix + QString::number(records_.size()), PeerAddress(*socket),
                                    socket->peerPort(), QDateTime::currentDateTime(), &peer});
    return true;
}

std::optional<ClientRecord> ServerCore::Remove(ServerConnection* peer)
{
    // Also sweeps out entries whose object is already deleted; the connection itself is deleted on
    // a later turn.
    std::erase_if(connections_, [peer](const QPointer<ServerConnection>& c) { return !c || c == peer; });
    peer->deleteLater();
    const int index = FindRecord(peer);
    if (index < 0)
        return std::nullopt;
    ClientRecord gone = records_[std::size_t(index)];
    // The last record fills the gap, so records_ keeps no order.
    records_[std::size_t(index)] = records_.back();
    records_.pop_back();
    return gone;
}

QString ServerCore::NameOf(const ServerConnection& peer) const
{
    const int index = FindRecord(&peer);
    // A connection without a record is named by its peer address.
    return index >= 0 ? records_[std::size_t(index)].name : PeerAddress(*peer.Socket());
}

qint64 ServerCore::HeldBytes() const
{
    qint64 held = 0;
    for (const auto& c : connections_)
        if (c)
            held += c->Socket()->bytesToWrite();
    return held;
}

// Disconnects the clients holding the most unsent bytes until size more bytes fit under the total. Those are the
// ones that read slowest or not at all. False when the writer itself had to go.
bool ServerCore::MakeRoom(ServerConnection& writer, qint64 size)
{
    // With totalBacklog 1000, 900 held and 200 to write, dropping a holder of 400 leaves 500, and
    // 700 fits. The dropped connection's abort discards its unsent data, so it is not picked
    // again.
    qint64 held = HeldBytes();
    while (held + size > limits.totalBacklog) {
        ServerConnection* heaviest = nullptr;
        qint64 most = 0;
        for (const auto& c : connections_) {
            if (!c)
                continue;
            const qint64 waiting = c->Socket()->bytesToWrite();
            if (waiting > most) {
                most = waiting;
                heaviest = c;
            }
        }
        if (!heaviest)
            return true; // nothing is held: a message larger than the total still goes
        log_(QStringLiteral("< Client %1 holds the most unsent data (%2 bytes) while all clients hold over %3: "
                            "disconnected >")
                 .arg(NameOf(*heaviest))
                 .arg(most)
                 .arg(limits.totalBacklog));
        heaviest->Drop();
        held -= most;
        // The writer itself was dropped, so its write must not go ahead.
        if (heaviest == &writer)
            return false;
    }
    return true;
}

bool ServerCore::WriteTo(ServerConnection& peer, const QByteArray& bytes)
{
    QTcpSocket* socket = peer.Socket();
    // A closing or closed socket takes nothing; nothing is written.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // The peer's own backlog is checked before the total, so a single slow reader goes before any
    // other is touched.
    if (socket->bytesToWrite() + bytes.size() > limits.clientBacklog) {
        log_(QStringLiteral("< Client %1 does not read: disconnected >").arg(NameOf(peer)));
        peer.Drop();
        return false;
    }
    if (!MakeRoom(peer, bytes.size()))
        return false;
    // True only when Qt took every byte into its write buffer.
    return socket->write(bytes) == bytes.size();
}

} // namespace tarvo::platform
