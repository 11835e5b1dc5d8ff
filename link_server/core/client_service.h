// Meridan's TCP service for the runtimes of run mode 1, on the server core it shares with Relmont: one
// non-blocking connection per client with its own incremental decoder and its own transfer, the ClientRecord list, pushes of word and bit blocks to every listed
// client in list order, and DelayTerminate once the last client has left. Runs on the main thread's event loop.
#pragma once

#include "platform/net/server_core.h"
#include "platform/net/server_log.h"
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

class QTcpSocket;

namespace tarvo::meridan {

class MeridanCore;
class ClientConnection;

// A record's name is "Client-" + its index in the list when it was added; its peer is a ClientConnection.
using platform::ClientRecord;
using platform::kMaxClientBacklog;

// Limits of a message body as Meridan reads it; longer ones are read whole and discarded with a log line.
inline constexpr int kMaxClientBlockWords = 127; // data words of a message 3 or 4
inline constexpr int kMaxPushWords = 255;        // data words of one push; longer pushes are split

class ClientService : public QObject {
    Q_OBJECT
public:
    explicit ClientService(MeridanCore& core);
    ~ClientService() override;

    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const { return server_.Port(); }
    void Close() { server_.Close(); }

    // Taking connections, their limits (the cap from the registry), the records and the capped write.
    platform::ServerCore& Server() { return server_; }
    const std::vector<ClientRecord>& ClientList() const { return server_.Records(); }
    // Connections accepted so far that have not gone (listed or not).
    int ConnectionCount() const { return server_.ConnectionCount(); }

    // Pushes of image blocks to every listed client whose transfer is not running, in list order.
    void PushWords(int area, int start, int count);
    void PushBits(int area, int start, int count);
    // How long a new connection may wait before asking for the files (10 s unless changed).
    void SetTransferRequestWait(int ms) { server_.limits.requestWaitMs = ms; }
    // A message to every listed client (the port error of a link).
    void SendToAll(const QByteArray& bytes);

    // The one-shot 1,000 ms timer armed when the last client leaves; once armed it is never disarmed.
    QTimer& DelayTerminate() { return delayTerminate_; }
    void DelayTerminateTimer();

    // Called by a connection.
    void HandleMessage(ClientConnection& peer, const wire::ServerBound& message);
    void ClientGone(ClientConnection* peer);
    void Log(const QString& line);
    // A line a client's message makes Meridan log: within the client's share of the log and its total.
    void PeerLog(ClientConnection& peer, const QString& line);
    // Writes to one client within the backlog limits. False when not written.
    bool WriteTo(ClientConnection& peer, const QByteArray& bytes);

private:
    void OnTransferRequest(ClientConnection& peer);
    void OnMemoText(ClientConnection& peer, const wire::MemoText& memo);
    void OnReadScheme(ClientConnection& peer, const wire::ReadScheme& scheme);
    void OnExtendSettings(ClientConnection& peer, const wire::ExtendSettings& settings);
    void OnWordBlock(const wire::WordBlock& block);
    void OnBitBlock(const wire::BitBlock& block);
    void OnDropped(ClientConnection& peer, const wire::Dropped& dropped);
    void PushToClients(const QByteArray& bytes);

    MeridanCore& core_;
    platform::ServerCore server_;
    QTimer delayTerminate_;
};

// One accepted connection: its socket, its decoder and its transfer.
class ClientConnection : public platform::ServerConnection {
    Q_OBJECT
public:
    ClientConnection(ClientService& service, QTcpSocket* socket);
    wire::FileDistributor& Transfer() { return transfer_; }
    // Logs, once per connection, that a message from a connection that never asked for the files was dropped.
    bool FirstRefusal() { return !refused_ && (refused_ = true); }
    // What this client has taken of the log this second.
    platform::LogShare logShare;

private:
    void Received(const wire::ServerBound& message) override;
    void Ended() override;
    ClientService& service_;
    wire::FileDistributor transfer_;
    bool refused_ = false;
};

} // namespace tarvo::meridan
