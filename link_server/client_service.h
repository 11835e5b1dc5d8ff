// Meridan's TCP service for the runtimes of run mode 1: one non-blocking connection per client with its own
// incremental decoder and its own transfer, the ClientRecord list, pushes of word and bit blocks to every listed
// client in list order, and DelayTerminate once the last client has left. Runs on the main thread's event loop.
#pragma once

#include "platform/server_connection.h"
#include "protocol/file_distribution.h"
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <QDateTime>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace tarvo::meridan {

class MeridanCore;
class ClientConnection;

struct ClientRecord {
    QString name;     // "Client-" + index in the list when it was added
    QString address;  // the peer's IPv4 address
    quint16 port = 0; // the peer's port
    QDateTime connectTime;
    ClientConnection* peer = nullptr;
};

// Limits of a message body as Meridan reads it; longer ones are read whole and discarded with a log line.
inline constexpr int kMaxClientBlockWords = 127; // data words of a message 3 or 4
inline constexpr int kMaxPushWords = 255;        // data words of one push; longer pushes are split
// Unsent bytes a client may have waiting. A client that does not read falls behind by whole pushes only; once
// this much is waiting it is disconnected, so a stalled reader cannot make the server's memory grow.
inline constexpr qint64 kMaxClientBacklog = 8 * 1024 * 1024;
// A connection that has not asked for the files within this time is closed: it holds a place under the cap.
inline constexpr int kTransferRequestWaitMs = 10000;
// After a failed accept (no file descriptors left) new connections wait this long before the next try.
inline constexpr int kAcceptRetryMs = 1000;

class ClientService : public QObject {
    Q_OBJECT
public:
    explicit ClientService(MeridanCore& core);
    ~ClientService() override;

    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    void Close();

    const std::vector<ClientRecord>& ClientList() const { return clients_; }
    // Connections accepted so far that have not gone (listed or not).
    int ConnectionCount() const;

    // Pushes of image blocks to every listed client whose transfer is not running, in list order.
    void PushWords(int area, int start, int count);
    void PushBits(int area, int start, int count);
    // How long a new connection may wait before asking for the files (kTransferRequestWaitMs).
    void SetTransferRequestWait(int ms) { transferRequestWaitMs_ = ms; }
    int TransferRequestWait() const { return transferRequestWaitMs_; }
    // A message to every listed client (the port error of a link).
    void SendToAll(const QByteArray& bytes);

    // The one-shot 1,000 ms timer armed when the last client leaves; once armed it is never disarmed.
    QTimer& DelayTerminate() { return delayTerminate_; }
    void DelayTerminateTimer();

    // Called by a connection.
    void HandleMessage(ClientConnection& peer, const wire::ServerBound& message);
    void ClientGone(ClientConnection* peer);
    void Log(const QString& line);
    // Writes to one client, disconnecting it when its backlog is over the limit. False when not written.
    bool WriteTo(ClientConnection& peer, const QByteArray& bytes);

private:
    void AcceptPending();
    void OnTransferRequest(ClientConnection& peer);
    void OnMemoText(const wire::MemoText& memo);
    void OnReadScheme(const wire::ReadScheme& scheme);
    void OnExtendSettings(const wire::ExtendSettings& settings);
    void OnWordBlock(const wire::WordBlock& block);
    void OnBitBlock(const wire::BitBlock& block);
    void OnDropped(const wire::Dropped& dropped);
    void PushToClients(const QByteArray& bytes);
    int FindRecord(const ClientConnection* peer) const;

    MeridanCore& core_;
    QTcpServer* server_ = nullptr;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::vector<ClientRecord> clients_;
    std::vector<QPointer<ClientConnection>> connections_;
    QTimer delayTerminate_;
    QTimer acceptRetry_;
    bool acceptFailing_ = false; // logged once until an accept succeeds again
    bool atCap_ = false;         // logged once until a place is free again
    int transferRequestWaitMs_ = kTransferRequestWaitMs;
};

// One accepted connection: its socket, its decoder and its transfer.
class ClientConnection : public platform::ServerConnection {
    Q_OBJECT
public:
    ClientConnection(ClientService& service, QTcpSocket* socket);
    wire::FileDistributor& Transfer() { return transfer_; }
    // Ends the connection; the service drops it on the next turn of the event loop, never under a caller.
    void Drop() override;
    // The connection asked for the files: it may stay.
    void TransferAsked() { transferWait_.stop(); }
    // Logs, once per connection, that a message from a connection that never asked for the files was dropped.
    bool FirstRefusal() { return !refused_ && (refused_ = true); }
    QString Peer() const;

private:
    void Received(const wire::ServerBound& message) override;
    void Ended() override;
    ClientService& service_;
    wire::FileDistributor transfer_;
    QTimer transferWait_;
    bool refused_ = false;
};

} // namespace tarvo::meridan
