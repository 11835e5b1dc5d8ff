#include "platform/net/server_connection.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace tarvo::platform {

QString PeerAddress(const QTcpSocket& socket)
{
    const QHostAddress address = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

ServerConnection::ServerConnection(QObject* parent, QTcpSocket* socket, const wire::BlockLimits& limits)
    : QObject(parent), socket_(socket), decoder_(limits)
{
    requestWait_.setSingleShot(true);
    socket_->setParent(this);
    socket_->setReadBufferSize(kClientReadBuffer);
    connect(socket_, &QTcpSocket::readyRead, this, &ServerConnection::OnReadyRead);
    // Queued, so the server's list of clients never changes under a message being handled.
    connect(socket_, &QTcpSocket::disconnected, this, &ServerConnection::Gone, Qt::QueuedConnection);
}

QString ServerConnection::Peer() const
{
    return QStringLiteral("%1:%2").arg(PeerAddress(*socket_)).arg(socket_->peerPort());
}

void ServerConnection::Watch(int ms, const QString& what)
{
    watchReason_ = what;
    requestWait_.start(ms);
}

void ServerConnection::Drop()
{
    requestWait_.stop();
    socket_->abort();
    QMetaObject::invokeMethod(this, &ServerConnection::Gone, Qt::QueuedConnection);
}

void ServerConnection::Gone()
{
    if (gone_)
        return;
    gone_ = true;
    Ended();
}

void ServerConnection::OnReadyRead()
{
    if (!workQueued_)
        Work();
}

// Handles at most kMessagesPerTurn messages, then lets the event loop run before the next ones.
void ServerConnection::Work()
{
    workQueued_ = false;
    int handled = 0;
    while (!gone_ && socket_->state() == QAbstractSocket::ConnectedState) {
        auto message = decoder_.Next();
        if (!message) {
            if (socket_->bytesAvailable() <= 0)
                return;
            const QByteArray chunk = socket_->read(4096);
            decoder_.Feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()));
            continue;
        }
        Received(*message);
        if (++handled == kMessagesPerTurn) {
            workQueued_ = true;
            QMetaObject::invokeMethod(this, &ServerConnection::Work, Qt::QueuedConnection);
            return;
        }
    }
}

} // namespace tarvo::platform
