// One accepted connection of a server (a Meridan client, a runtime at Relmont): it owns its socket and reads the
// client's messages whole through its own decoder. It handles a few messages and a few kilobytes a turn of the
// event loop, so a connection that floods cannot hold up the timers or the other connections, and it holds at most
// a little unread input, so a client that sends faster than it is served waits in its own send buffer, not in our
// memory. A connection that sends a run of bytes that are no message is not parsed at leisure: past a bound it is
// closed. What a message means, and what the end of the connection means, is the server's.
#pragma once

#include "protocol/word_frame_decoder.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace tarvo::platform {

// Messages one connection may have handled before the event loop serves the others; the rest of its input
// waits for the next turn.
inline constexpr int kMessagesPerTurn = 8;
// Input one connection may have decoded before the event loop serves the others.
inline constexpr qint64 kBytesPerTurn = 16 * 1024;
// Unread input a connection may hold in its socket buffer; beyond it the peer waits in its own send buffer.
inline constexpr qint64 kClientReadBuffer = 64 * 1024;
// Bytes that are no message (command words no message begins with) a connection may send in a row; past them it
// is closed. Above the longest body a client may send whose bytes are then taken as commands: a memo text of
// 10,004 bytes whose header check failed.
inline constexpr qint64 kMaxNoiseBytes = 16 * 1024;
// Time a connection closed by the server has to take what was written to it before it is cut off.
inline constexpr int kCloseGraceMs = 1000;

// The peer's address as the servers show it: an IPv4 address without its IPv6 mapping.
QString PeerAddress(const QTcpSocket& socket);
// The address the servers count places by: an IPv4 address as it stands, an IPv6 address by its /64 network, which
// one machine or one site holds whole.
QString AddressShare(const QHostAddress& address);

class ServerConnection : public QObject {
    Q_OBJECT
public:
    // Takes socket as its child.
    ServerConnection(QObject* parent, QTcpSocket* socket, const wire::BlockLimits& limits);
    QTcpSocket* Socket() const { return socket_; }
    // "address:port" of the peer, for log lines (also once the socket is closed).
    const QString& Peer() const { return peer_; }
    // The peer's share of the places (AddressShare).
    const QString& Share() const { return share_; }
    // Ends the connection at once; Ended() follows on the next turn of the event loop, never under a caller.
    virtual void Drop();
    // Ends the connection once what was written to it has gone out (at most kCloseGraceMs), so a last answer
    // reaches the peer; Ended() follows as after Drop.
    void Close();
    // True once the server dropped or closed the connection: it holds no place any more.
    bool Leaving() const { return leaving_; }

    // The connection's wait: the server sets it as the connection goes on; the peer must do what `what` says
    // ("asked for no chunk") within ms, or the server closes the connection with a log line saying so. shownMs is
    // the wait the line names when ms is only what is left of it.
    QTimer& RequestWait() { return requestWait_; }
    void Watch(int ms, const QString& what, int shownMs = -1);
    void Unwatch() { requestWait_.stop(); }
    const QString& WatchReason() const { return watchReason_; }
    int WatchShownMs() const { return watchShownMs_; }
    // The wait from the accept until the peer has asked to be served (the server stops it then). It runs
    // from the accept and no message renews it; the server may start it again after serving the peer.
    void StartRequestWait(int ms);
    // Moves the end of the request wait to ms from now without setting the wait (the server sets it).
    void SetRequestDeadline(int ms) { requestDeadline_.setRemainingTime(ms); }
    qint64 RequestWaitLeftMs() const { return requestDeadline_.remainingTime(); }
    // What the wait from the accept waits for, for its log line.
    virtual QString RequestWaitReason() const { return QStringLiteral("asked for no files"); }

    // Milliseconds since the peer last sent anything.
    qint64 IdleMs() const { return heard_.elapsed(); }
    // True when the connection may give its place to a new one while every place is taken: a peer that has been
    // served and now only waits (a runtime that has its files). None by default.
    virtual bool MayGiveWay() const { return false; }

signals:
    // The peer did what ends its connection (what it did, for the log line); the server closes it.
    void misbehaved(const QString& what);
    // The connection failed under the peer (no answer within the keepalive time, reset), with the reason.
    void lost(const QString& reason);

protected:
    wire::ServerBoundDecoder& Decoder() { return decoder_; }
    // A whole message from the client.
    virtual void Received(const wire::ServerBound& message) = 0;
    // Once, after the client went or the connection was dropped.
    virtual void Ended() = 0;

private:
    void Gone();
    void OnReadyRead();
    void OnError();
    void Work();
    void Requeue();
    QTcpSocket* socket_;
    QString peer_;
    QString share_;
    wire::ServerBoundDecoder decoder_;
    QTimer requestWait_;
    QDeadlineTimer requestDeadline_;
    QString watchReason_;
    int watchShownMs_ = 0;
    QElapsedTimer heard_;
    // The decoder's count of bytes that were no message when the peer last sent one.
    std::uint64_t noiseMark_ = 0;
    bool gone_ = false;
    bool leaving_ = false;
    bool workQueued_ = false;
};

} // namespace tarvo::platform
