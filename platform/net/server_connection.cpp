/*
 * Reads one accepted client's input in bounded turns and tracks how the connection ends. Bytes go
 * from the socket into the decoder in reads of at most 4096 bytes, and each whole message goes to
 * Received; Work stops after kMessagesPerTurn messages or kBytesPerTurn bytes and queues itself
 * again, while workQueued_ keeps readyRead from starting a second pass before the queued one runs.
 * Drop, Close, a disconnect and a socket error that leaves the socket unconnected all lead to
 * Gone, which calls Ended once, guarded by gone_; leaving_ marks a connection the server is
 * ending, so its errors are not reported as lost.
 */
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

QString AddressShare(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    // An address that is neither IPv4 nor IPv6 (a null address, for one) is its own share, as it
    // stands.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    // Bytes 8 to 15 are the interface half; zeroing them leaves the network, so
    // 2001:db8:1:2:a:b:c:d becomes "2001:db8:1:2::/64".
    Q_IPV6ADDR network = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        network[i] = 0;
    return QHostAddress(network).toString() + QStringLiteral("/64");
}

ServerConnection::ServerConnection(QObject* parent, QTcpSocket* socket, const wire::BlockLimits& limits)
    : QObject(parent), socket_(socket), peer_(QStringLiteral("%1:%2").arg(PeerAddress(*socket)).arg(socket->peerPort())),
      share_(AddressShare(socket->peerAddress())), decoder_(limits)
{
    // Single-shot: the wait fires once, and Watch arms it again with each new reason.
    requestWait_.setSingleShot(true);
    // Idle time counts from the accept until the first read restarts it.
    heard_.start();
    socket_->setParent(this);
    socket_->setReadBufferSize(kClientReadBuffer);
    connect(socket_, &QTcpSocket::readyRead, this, &ServerConnection::OnReadyRead);
    // Queued, so the server's list of clients never changes under a message being handled.
    connect(socket_, &QTcpSocket::disconnected, this, &ServerConnection::Gone, Qt::QueuedConnection);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ServerConnection::OnError, Qt::QueuedConnection);
}

void ServerConnection::Watch(int ms, const QString& what, int shownMs)
{
    watchReason_ = what;
    // A negative shownMs means the log line names the whole wait ms.
    watchShownMs_ = shownMs >= 0 ? shownMs : ms;
    requestWait_.start(ms);
}

void ServerConnection::StartRequestWait(int ms)
{
    // The deadline is kept apart from the timer, so RequestWaitLeftMs still tells what is left of
    // this wait after Watch has set the timer for another reason.
    requestDeadline_.setRemainingTime(ms);
    Watch(ms, RequestWaitReason());
}

void ServerConnection::Drop()
{
    requestWait_.stop();
    // leaving_ is set before the abort, so the error the abort may raise is not reported as lost;
    // Gone is queued, so Ended never runs inside the caller.
    leaving_ = true;
    socket_->abort();
    QMetaObject::invokeMethod(this, &ServerConnection::Gone, Qt::QueuedConnection);
}

void ServerConnection::Close()
{
    // A second Close, or a Close after Drop, does nothing.
    if (leaving_)
        return;
    requestWait_.stop();
    leaving_ = true;
    socket_->disconnectFromHost();
    // Already unconnected: nothing is left to go out, so Gone is queued at once.
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        QMetaObject::invokeMethod(this, &ServerConnection::Gone, Qt::QueuedConnection);
        return;
    }
    // A peer that does not take what is left is cut off.
    QTimer::singleShot(kCloseGraceMs, this, [this] {
        socket_->abort();
        Gone();
    });
}

void ServerConnection::Gone()
{
    if (gone_)
        return;
    gone_ = true;
    leaving_ = true;
    requestWait_.stop();
    Ended();
}

// A connection that fails under the peer (the keepalive found no peer, the peer reset it) is reported once, unless
// the server is ending it anyway or the peer simply closed it.
void ServerConnection::OnError()
{
    const auto error = socket_->error();
    if (!leaving_ && !gone_ && error != QAbstractSocket::RemoteHostClosedError)
        emit lost(socket_->errorString());
    // Only an error that left the socket unconnected ends the connection; Gone's guard makes a
    // repeat harmless.
    if (socket_->state() != QAbstractSocket::ConnectedState)
        Gone();
}

void ServerConnection::OnReadyRead()
{
    if (!workQueued_)
        Work();
}

void ServerConnection::Requeue()
{
    // Set before queuing, so readyRead arriving meanwhile leaves the input to the queued Work.
    workQueued_ = true;
    QMetaObject::invokeMethod(this, &ServerConnection::Work, Qt::QueuedConnection);
}

// Handles at most kMessagesPerTurn messages and decodes at most about kBytesPerTurn bytes, then lets the event
// loop run before the rest.
void ServerConnection::Work()
{
    workQueued_ = false;
    int handled = 0;
    qint64 fed = 0;
    while (!leaving_ && !gone_ && socket_->state() == QAbstractSocket::ConnectedState) {
        auto message = decoder_.Next();
        // Twice the decoder's count of unknown words, less the mark taken at the last real
        // message, is the run of noise since then: from a mark of 0, 8192 words give 16384 and
        // pass, 8193 give 16386 and end the connection.
        const std::uint64_t noise = 2 * decoder_.Stats().unknownWords - noiseMark_;
        if (noise > std::uint64_t(kMaxNoiseBytes)) {
            emit misbehaved(QStringLiteral("sent %1 bytes in a row that are no message").arg(noise));
            return;
        }
        if (!message) {
            // Nothing decoded and nothing buffered: the next readyRead resumes.
            if (socket_->bytesAvailable() <= 0)
                return;
            // The budget is checked before a read, so a turn may decode up to kBytesPerTurn plus
            // 4095 bytes.
            if (fed >= kBytesPerTurn) {
                Requeue();
                return;
            }
            const QByteArray chunk = socket_->read(4096);
            fed += chunk.size();
            heard_.restart();
            decoder_.Feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()));
            continue;
        }
        // A Dropped message does not end a run of noise; any other message starts the count again
        // from here.
        if (!std::holds_alternative<wire::Dropped>(*message))
            noiseMark_ = 2 * decoder_.Stats().unknownWords;
        Received(*message);
        if (++handled == kMessagesPerTurn) {
            Requeue();
            return;
        }
    }
}

} // namespace tarvo::platform
