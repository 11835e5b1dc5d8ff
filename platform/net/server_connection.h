// One accepted connection of a server (a Meridan client, a runtime at Relmont): it owns its socket and reads the
// client's messages whole through its own decoder. It handles a few messages a turn of the event loop, so a
// connection that floods cannot hold up the timers or the other connections, and it holds at most a little
// unread input, so a client that sends faster than it is served waits in its own send buffer, not in our
// memory. What a message means, and what the end of the connection means, is the server's.
#pragma once

#include "protocol/word_frame_decoder.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace tarvo::platform {

// Messages one connection may have handled before the event loop serves the others; the rest of its input
// waits for the next turn.
inline constexpr int kMessagesPerTurn = 8;
// Unread input a connection may hold in its socket buffer; beyond it the peer waits in its own send buffer.
inline constexpr qint64 kClientReadBuffer = 64 * 1024;

// The peer's address as the servers show it: an IPv4 address without its IPv6 mapping.
QString PeerAddress(const QTcpSocket& socket);

class ServerConnection : public QObject {
    Q_OBJECT
public:
    // Takes socket as its child.
    ServerConnection(QObject* parent, QTcpSocket* socket, const wire::BlockLimits& limits);
    QTcpSocket* Socket() const { return socket_; }
    // "address:port" of the peer, for log lines.
    QString Peer() const;
    // Ends the connection; Ended() follows on the next turn of the event loop, never under a caller.
    virtual void Drop();
    // Runs from the accept until the peer has asked to be served (ServerCore::AddRecord stops it); on its
    // timeout the server closes the connection, which held a place under the cap for nothing.
    QTimer& RequestWait() { return requestWait_; }
    // The same timer as a watchdog the server sets as the connection goes on: the peer must do what `what` says
    // ("asked for no chunk") within ms, or the server closes the connection with a log line saying so.
    void Watch(int ms, const QString& what);
    void Unwatch() { requestWait_.stop(); }
    const QString& WatchReason() const { return watchReason_; }
    // What the wait from the accept waits for, for its log line.
    virtual QString RequestWaitReason() const { return QStringLiteral("asked for no files"); }

protected:
    wire::ServerBoundDecoder& Decoder() { return decoder_; }
    // A whole message from the client.
    virtual void Received(const wire::ServerBound& message) = 0;
    // Once, after the client went or the connection was dropped.
    virtual void Ended() = 0;

private:
    void Gone();
    void OnReadyRead();
    void Work();
    QTcpSocket* socket_;
    wire::ServerBoundDecoder decoder_;
    QTimer requestWait_;
    QString watchReason_;
    bool gone_ = false;
    bool workQueued_ = false;
};

} // namespace tarvo::platform
