// Relmont's service without its window: the DownloadList, the TCP service for runtimes in run mode 2 (one
// non-blocking connection per client, each with its own decoder and its own transfer), the ClientRecord list,
// and the received-messages log. It runs on the main thread's event loop; the window, or standard error when
// there is no display, shows what it reports through its signals. It reads the DownloadList's files and writes
// only what a panel downloader sends it (PanelReceiver).
#pragma once

#include "file_server/panel_emulation.h"
#include "platform/server_connection.h"
#include "protocol/file_distribution.h"
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tarvo::relmont {

class RelmontConnection;
class PanelReceiver;

inline constexpr char kCaption[] = "NVX Server V1.20";
inline constexpr char kTrayTip[] = "NVX Server";

// The items of the single-transfer tabs' combos, by which the received block log names a link and a kind.
const QStringList& LinkItems();
const QStringList& WordKindItems();
const QStringList& BitKindItems();

struct ClientRecord {
    QString name;      // "客户" + its position in the list when it was added
    QString address;   // the peer's IPv4 address
    quint16 port = 0;
    QDateTime registered;
    RelmontConnection* peer = nullptr;   // the key: one record per connection
};

// Unsent bytes a client may have waiting before it is disconnected: a client that does not read cannot make
// Relmont's memory grow.
inline constexpr qint64 kMaxClientBacklog = 8 * 1024 * 1024;

class RelmontCore : public QObject {
    Q_OBJECT
public:
    RelmontCore();
    ~RelmontCore() override;

    // The five default entries: the designer's archive on drive "C:\", then the program directory's record
    // files (RunDat/Alarm.db, RunDat/Buffer1..3.db).
    void FormCreate();
    // Listens on the port at the registry's ListenAddress (every address when there is none). False when the
    // port cannot be opened.
    bool Listen(quint16 port);
    quint16 Port() const;
    QHostAddress ListenAddress() const { return listenAddress_; }
    void Close();

    const QStringList& DownloadList() const { return downloadList_; }
    void AddFiles(const QStringList& files);
    void ClearFiles();

    const std::vector<ClientRecord>& ClientList() const { return clients_; }
    int ConnectionCount() const;

    // The panel emulation and its 100 ms sender (`Timer1`, started by FormCreate): what a tick builds goes to
    // every client of the client list.
    PanelEmulation& Emulation() { return emulation_; }
    void Timer1Timer();
    QTimer Timer1;

    // The panel update permission of the combo "不可更新" (0) / "允许更新" (1): the version Relmont reports as a
    // panel, and whether it takes a download.
    int PanelUpdateIndex() const { return panelUpdateIndex_; }
    void SetPanelUpdateIndex(int index) { panelUpdateIndex_ = index == 0 ? 0 : 1; }

    // Called by a connection.
    void HandleMessage(RelmontConnection& peer, const wire::ServerBound& message);
    void ClientGone(RelmontConnection* peer);
    bool WriteTo(RelmontConnection& peer, const wire::Bytes& bytes);
    void Log(const QString& line) { emit logLine(line); }
    void ShowStatus(const QString& text) { emit statusText(text); }
    void ShowProgress(qint64 value, qint64 maximum) { emit progress(value, maximum); }

signals:
    // A line of the received-messages list (empty lines included).
    void logLine(const QString& line);
    // The status bar text and the progress bar (value of maximum).
    void statusText(const QString& text);
    void progress(qint64 value, qint64 maximum);
    // The client list changed (a record added or removed).
    void clientsChanged();
    void downloadListChanged();
    // A transfer request came: the window brings the tab "总传" to the front.
    void transferRequested();
    // The emulation's values changed under the window (a tick, a curve request).
    void emulationChanged();
    // A type-1 file could not be built.
    void emulationError(const QString& message);

private:
    void OnNewConnection();
    void OnTransferRequest(RelmontConnection& peer);
    void OnChunkRequest(RelmontConnection& peer, int length);
    void LogBlock(std::uint16_t command, int linkAndKind, int start, const std::vector<std::uint16_t>* words);
    void Register(RelmontConnection& peer);
    int FindRecord(const RelmontConnection* peer) const;
    void ReadRegistry();

    QTcpServer* server_ = nullptr;
    QHostAddress listenAddress_{QHostAddress::Any};
    QStringList downloadList_;
    std::vector<ClientRecord> clients_;
    std::vector<QPointer<RelmontConnection>> connections_;
    int panelUpdateIndex_ = 1;
    PanelEmulation emulation_;
};

// One accepted connection: its socket, its decoder and its transfer.
class RelmontConnection : public platform::ServerConnection {
    Q_OBJECT
public:
    RelmontConnection(RelmontCore& core, QTcpSocket* socket);
    wire::FileDistributor& Transfer() { return transfer_; }
    PanelReceiver& Panel() { return *panel_; }
    void ExpectLine() { Decoder().ExpectLine(); }
    void ExpectRaw(std::size_t length) { Decoder().ExpectRaw(length); }

private:
    void Received(const wire::ServerBound& message) override;
    void Ended() override;
    RelmontCore& core_;
    wire::FileDistributor transfer_;
    PanelReceiver* panel_;
};

} // namespace tarvo::relmont
