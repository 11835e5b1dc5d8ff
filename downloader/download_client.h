// Flashor's side of the panel download: connect (with a time limit), ask the panel's version, decide by it what
// to send (the project archive, the panel runtime image, or first the operator's answer), send the header line
// and the chunks the panel asks for, and follow its progress. It runs on the main thread, driven by its socket's
// signals; the window's one-second timer calls Tick, which is the watchdog. Every text and box comes in Chinese
// or English as the window's language says.
#pragma once

#include "downloader/network_guard.h"
#include "protocol/panel_download.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::flashor {

// The panel runtime image: the name it is sent under, and the sizes it may have.
inline constexpr char kRuntimeImageName[] = "Kestor.BIN";
inline constexpr qint64 kMaxRuntimeImageBytes = 64 * 1024 * 1024;
// A project archive larger than this is not read into memory.
inline constexpr qint64 kMaxProjectBytes = 256 * 1024 * 1024;
inline constexpr int kConnectTimeLimitMs = 5000;
// Bytes Flashor may have written that the panel has not yet taken; past them the panel's further words wait unread
// until it takes them, so a panel that asks and never reads holds a bounded amount, not a copy of the file.
inline constexpr qint64 kMaxUnsentBytes = 256 * 1024;
// Watchdog counter values (seconds without a word from the panel).
inline constexpr int kWatchdogConnecting = 10;
inline constexpr int kWatchdogConnected = 20;
inline constexpr int kWatchdogQuestion = 50;

// A text of both languages.
struct Text {
    const char* zh;
    const char* en;
};

class DownloadClient : public QObject {
    Q_OBJECT
public:
    explicit DownloadClient(std::unique_ptr<PanelConnector> connector = std::make_unique<SocketConnector>(),
                            QObject* parent = nullptr);
    ~DownloadClient() override;

    // What the window supplies. The low-version question (true: download anyway), the runtime image the operator
    // chooses (nothing: none chosen), and a message box (warning or information).
    std::function<bool(const QString& caption, const QString& text)> askLowVersion;
    std::function<std::optional<QString>()> chooseRuntimeImage;
    std::function<void(const QString& caption, const QString& text, bool warning)> showBox;
    // The automatic download check box: after a project download it closes the program.
    std::function<bool()> autoDownload;

    void SetEnglish(bool english) { english_ = english; }
    bool English() const { return english_; }
    QString Say(Text text) const { return QString::fromUtf8(english_ ? text.en : text.zh); }

    bool UpdateIgnore() const { return updateIgnore_; }
    void SetUpdateIgnore(bool on) { updateIgnore_ = on; }

    // The download press once the file is read and the port computed.
    void Start(const QString& host, quint16 port, QByteArray project, const QString& projectName,
               std::uint16_t initialise);
    // Once a second: the watchdog.
    void Tick();

    bool ButtonEnabled() const { return buttonEnabled_; }
    int Watchdog() const { return watchdog_; }
    // The watchdog stands still while the operator chooses the runtime image.
    bool WatchdogHeld() const { return watchdogHeld_; }
    int FailedConnects() const { return failedConnects_; }
    bool ConnectedOnce() const { return connectedOnce_; }
    bool Connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
    bool RuntimeMode() const { return runtimeMode_; }
    // Bytes written to the panel that it has not yet taken.
    qint64 UnsentBytes() const { return socket_ ? socket_->bytesToWrite() : 0; }

signals:
    void statusText(const QString& text);
    void progress(qint64 value, qint64 maximum);
    void buttonEnabledChanged(bool enabled);
    // The first connect of this press succeeded: the adapter search stops.
    void connected();
    // A connect failed before any ever succeeded: the adapter search should run.
    void adapterSearchWanted();
    // A project download finished with progress 100 while automatic download is on (2 s after it).
    void closeWanted();

private:
    void SetButton(bool enabled);
    void Status(const QString& text) { emit statusText(text); }
    void ConnectFailed();
    void OnConnected();
    void OnReadyRead();
    void OnMessage(const wire::panel::FromPanel& message);
    bool ChooseRuntimeImage();
    void OnVersion(std::uint16_t version);
    void OnAccept(bool confirmed);
    void SendHeader();
    void OnChunkRequest(std::uint16_t length);
    void EndSending();
    void OnProgress(std::uint16_t percent);
    void RuntimeSent();
    void Abort(const QString& status);
    void Send(const wire::Bytes& bytes);
    QTcpSocket* NewSocket();
    // Reads the panel's words on the next turn of the event loop (they are read only while no box or dialog of
    // this client is open and little is unsent).
    void ReadLater();
    // Runs a box or dialog with the panel's words left unread meanwhile; reading goes on once it is closed.
    template <typename Run>
    auto WithReadingHeld(Run run);

    std::unique_ptr<PanelConnector> connector_;
    QPointer<QTcpSocket> socket_;
    wire::panel::PanelDecoder decoder_;
    QTimer connectLimit_;
    bool english_ = false;
    bool updateIgnore_ = false;
    bool buttonEnabled_ = true;
    int watchdog_ = 0;
    bool watchdogHeld_ = false;
    // A panel that asks for nothing while bytes are missing makes no progress: its words are left unread until
    // the next watchdog second, so a flood of such requests costs one request a second, not a core.
    bool readingPaused_ = false;
    bool boxOpen_ = false;
    bool heldByUnsent_ = false;
    // The panel's version was taken in this attempt: a further one is out of sequence and ignored.
    bool versionTaken_ = false;
    // The runtime image's header waits a second after the accept; accepts meanwhile change nothing.
    QTimer runtimeHeader_;
    quint8 failedConnects_ = 0;
    bool connectedOnce_ = false;
    quint64 attempt_ = 0;

    QByteArray project_;
    QString projectName_;
    std::uint16_t initialise_ = 0;
    bool runtimeMode_ = false;
    QByteArray image_;       // what is being sent: the project or the runtime image
    QString imageName_;
    bool sending_ = false;
    bool sentFlag_ = true;
    // Every byte of the project went out in this attempt: only then does progress 100 mean success.
    bool projectSent_ = false;
    qint64 total_ = 0;
};

} // namespace tarvo::flashor
