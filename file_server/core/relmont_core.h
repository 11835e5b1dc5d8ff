// Relmont's service without its window: the DownloadList, the TCP service for runtimes in run mode 2 (one
// non-blocking connection per client, each with its own decoder and its own transfer, on the server core it
// shares with Meridan, under limits of its own), the ClientRecord list, and the received-messages log. It runs on the main thread's event loop; the window, or standard error when
// there is no display, shows what it reports through its signals. It reads the DownloadList's files and writes
// only what a panel downloader sends it (PanelReceiver).
#pragma once

#include "file_server/core/panel_emulation.h"
#include "file_server/core/received_files.h"
#include "platform/net/server_core.h"
#include "platform/net/server_log.h"
#include "protocol/file_distribution.h"
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <vector>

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

// A record's name is "客户" + its position in the list when it was added; its peer is a RelmontConnection.
using platform::ClientRecord;

// Relmont's limits, values of HKLM "Software\OPNVXr" beside FileServerPort; a missing value, or one outside its
// range, gives the default.
// Connections served at once (clients and connections that have not yet asked for anything): 1..4096, 32.
inline constexpr char kConnectionCapValue[] = "FileServerMaxConnections";
// Unsent data held for all clients together, in MB: 1..4096, 64. Beyond it the client holding the most goes.
inline constexpr char kUnsentLimitValue[] = "FileServerMaxUnsentMB";
inline constexpr int kDefaultUnsentLimitMB = 64;
inline constexpr int kMaxUnsentLimitMB = 4096;
// Total size of the files panel downloaders may leave in drive "C:\" ("收到" + name), in MB: 1..1048576, 512.
// A download that would pass it is answered as failed.
inline constexpr char kReceiveQuotaValue[] = "FileServerReceiveQuotaMB";
inline constexpr int kDefaultReceiveQuotaMB = 512;
inline constexpr int kMaxReceiveQuotaMB = 1024 * 1024;
// How many such files there may be, downloads under way included (a file that replaces one of its name counts
// once): 1..65536, 256. A download that would pass it is answered as failed.
inline constexpr char kReceiveMaxFilesValue[] = "FileServerReceiveMaxFiles";
inline constexpr int kDefaultReceiveMaxFiles = 256;
inline constexpr int kMaxReceiveMaxFiles = 65536;
// Connections from one peer address, an IPv6 address counted by its /64: 1..4096, 10 (the eight runtimes a station
// may run, a panel downloader and a reconnect). At the share a new connection from the address takes the place of
// its longest-idle connection that has its files, so a panel that lost power gets its place back at once.
inline constexpr char kAddressCapValue[] = "FileServerMaxConnectionsPerAddress";
inline constexpr int kDefaultAddressCap = 10;
// Seconds a connection may stay from its accept without asking for the files or querying the panel (no other
// message renews the wait), and after a panel download it has been served: 1..3600, 10.
inline constexpr char kRequestWaitValue[] = "FileServerRequestWaitSeconds";
inline constexpr int kDefaultRequestWaitSeconds = 10;
// Seconds a transfer may go without a chunk request that moves it on, and a panel download without its whole header
// line or the whole chunk it was asked for: 1..3600, 30 (the runtime's own watchdog time).
inline constexpr char kWatchdogValue[] = "FileServerWatchdogSeconds";
inline constexpr int kDefaultWatchdogSeconds = 30;
// Seconds a panel downloader may take from its first panel query to its download start (it may ask its operator
// meanwhile, and gives up itself after 50); a repeated query does not renew it: 1..3600, 50.
inline constexpr char kPanelAnswerValue[] = "FileServerPanelAnswerSeconds";
inline constexpr int kDefaultPanelAnswerSeconds = 50;
inline constexpr int kMaxWaitSeconds = 3600;
// Seconds within which a peer that answers nothing any more is found and its connection closed (TCP keepalive and
// user timeout on every accepted socket): 4..7200, 30.
inline constexpr char kKeepAliveValue[] = "FileServerKeepAliveSeconds";
// The least a transfer or a panel download under way must move, in KB a second over each kRateWindowMs; one that
// moves less is closed (a download's share of the quota is given back): 1..1048576, 4.
inline constexpr char kMinRateValue[] = "FileServerMinKBPerSecond";
inline constexpr int kDefaultMinRateKB = 4;
inline constexpr int kMaxMinRateKB = 1024 * 1024;
inline constexpr int kRateWindowMs = 10000;

// Lines and KB a second that Relmont's whole log (the received list and the warnings on standard error) may take,
// all connections and Relmont's own lines together: 1..1000000 lines, 512, and 1..1048576 KB, 32. One connection
// has a share of 256 lines and 16 KB of them. The lines past a bound are counted, and the count logged in one line
// once the second is over.
inline constexpr char kLogLinesValue[] = "FileServerLogLinesPerSecond";
inline constexpr char kLogKBValue[] = "FileServerLogKBPerSecond";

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

    const std::vector<ClientRecord>& ClientList() const { return server_.Records(); }
    int ConnectionCount() const { return server_.ConnectionCount(); }
    const platform::ServerLimits& Limits() const { return server_.limits; }
    // The files panel downloaders may leave in drive "C:\", in bytes and in number, the files there now, and
    // the bytes and new names of downloads under way.
    qint64 ReceiveQuota() const { return receiveQuota_; }
    int ReceiveMaxFiles() const { return receiveMaxFiles_; }
    ReceivedFiles& Received() { return received_; }
    qint64 ReceivingBytes() const { return receivingBytes_; }
    int ReceivingFiles() const { return receivingFiles_; }
    void AddReceiving(qint64 bytes, int files)
    {
        receivingBytes_ += bytes;
        receivingFiles_ += files;
    }

    // The panel emulation and its 100 ms sender (`Timer1`, started by FormCreate): what a tick builds goes to
    // every client of the client list.
    PanelEmulation& Emulation() { return emulation_; }
    void Timer1Timer();
    QTimer Timer1;

    // The panel update permission of the combo "不可更新" (0) / "允许更新" (1): the version Relmont reports as a
    // panel, and whether it takes a download.
    int PanelUpdateIndex() const { return panelUpdateIndex_; }
    void SetPanelUpdateIndex(int index) { panelUpdateIndex_ = index == 0 ? 0 : 1; }

    // What a connection waits for from its peer, each with its time (the registry's): nothing (a runtime that has
    // its files may stay idle), a request for the files or a panel query (what is left of the wait from the accept),
    // the next chunk request of a transfer, the download start after the panel version, the whole header line, the
    // whole chunk asked for. Expect starts the wait anew: callers call it when the peer moved on, never for a
    // repeat of what it asked already.
    enum class Wait { Nothing, Request, Chunk, PanelAnswer, HeaderLine, FileBytes };
    void Expect(RelmontConnection& peer, Wait wait);
    // The wait of a connection between requests: the chunk watchdog while its transfer runs, nothing while its
    // panel download goes on, else nothing for a runtime that asked for the files, the rest of the wait for the
    // download start for a panel downloader that queried, the rest of the request wait for others.
    void Settle(RelmontConnection& peer);
    // A panel download was served whole: the peer has the request wait anew, as after its accept, and a later panel
    // query starts the wait for the download start anew.
    void Served(RelmontConnection& peer);
    int WatchdogMs() const { return watchdogMs_; }
    qint64 MinRateBytesPerWindow() const { return minRateKB_ * 1024 * (kRateWindowMs / 1000); }

    // Called by a connection.
    // Every kRateWindowMs while a transfer or panel download is under way: one that moved too little is closed.
    void CheckRate(RelmontConnection& peer);
    void HandleMessage(RelmontConnection& peer, const wire::ServerBound& message);
    void ClientGone(RelmontConnection* peer);
    // Writes to one client within the backlog limits. False when not written.
    bool WriteTo(RelmontConnection& peer, const wire::Bytes& bytes);
    // A line of Relmont's own, within the log's total.
    void Log(const QString& line) { log_.Add(line); }
    platform::ServerLog& Logger() { return log_; }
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
    void OnTransferRequest(RelmontConnection& peer);
    // True when the request moved the transfer on (bytes, or the end of a file).
    bool OnChunkRequest(RelmontConnection& peer, int length);
    void LogBlock(RelmontConnection& peer, std::uint16_t command, int linkAndKind, int start,
                  const std::vector<std::uint16_t>* words);
    void Register(RelmontConnection& peer);
    void ReadRegistry();
    // Sets the waits after a message: wasRunning tells whether a transfer ran before it, moved whether it moved the
    // transfer on.
    void AfterMessage(RelmontConnection& peer, const wire::ServerBound& message, bool wasRunning, bool moved);

    platform::ServerCore server_;
    QHostAddress listenAddress_{QHostAddress::Any};
    QStringList downloadList_;
    qint64 receiveQuota_ = qint64(kDefaultReceiveQuotaMB) * 1024 * 1024;
    int receiveMaxFiles_ = kDefaultReceiveMaxFiles;
    ReceivedFiles received_;
    qint64 receivingBytes_ = 0;
    int receivingFiles_ = 0;
    int panelUpdateIndex_ = 1;
    int watchdogMs_ = kDefaultWatchdogSeconds * 1000;
    int panelAnswerMs_ = kDefaultPanelAnswerSeconds * 1000;
    qint64 minRateKB_ = kDefaultMinRateKB;
    PanelEmulation emulation_;
    platform::ServerLog log_;
};

// One accepted connection: its socket, its decoder, its transfer, its panel side and its share of the received
// list.
class RelmontConnection : public platform::ServerConnection {
    Q_OBJECT
public:
    RelmontConnection(RelmontCore& core, QTcpSocket* socket);
    wire::FileDistributor& Transfer() { return transfer_; }
    PanelReceiver& Panel() { return *panel_; }
    void ExpectLine() { Decoder().ExpectLine(); }
    void ExpectRaw(std::size_t length) { Decoder().ExpectRaw(length); }
    // Adds an entry (lines joined by line ends) to the received list, as much of it as this connection's share of
    // the second and the log's total still hold; the lines left out are counted.
    void Log(const QString& entry);
    // A warning about this connection to standard error, within the same share.
    void Warn(const QString& line);
    // Lines the share still holds this second; a caller that would log more counts them with LeaveOut instead of
    // building them.
    int LinesLeft();
    void LeaveOut(qint64 lines);
    // Set once the peer asked for the files: a runtime, which may stay idle once it has them.
    bool askedForFiles = false;
    QString RequestWaitReason() const override { return QStringLiteral("asked for nothing"); }
    // A runtime that has its files and only waits may give its place to a new connection.
    bool MayGiveWay() const override;
    // The wait set last (RelmontCore::Expect).
    RelmontCore::Wait wait = RelmontCore::Wait::Request;
    // Set by the first panel query since the accept or since a panel download served whole: the wait for the
    // download start then runs to its end whatever the peer sends.
    bool queried = false;
    // The bytes a transfer or panel download under way moved in the current window, and its timer.
    qint64 moved = 0;
    QTimer rateWindow;

private:
    void Received(const wire::ServerBound& message) override;
    void Ended() override;
    RelmontCore& core_;
    wire::FileDistributor transfer_;
    PanelReceiver* panel_;
    platform::LogShare logShare_;
};

} // namespace tarvo::relmont
