#include "downloader/download_client.h"

#include "platform/core/gbk_text.h"

#include <QFile>
#include <QFileInfo>

namespace tarvo::flashor {
namespace panel = wire::panel;

namespace {

constexpr Text kSearching{" 正在查找终端 。。。", " Searching terminal..."};
constexpr Text kStartCommand{" 开始命令 。。。", " Start command ..."};
constexpr Text kReady{" 就绪", " Ready "};
constexpr Text kNoTerminal{"没有找到终端，请关闭后重试 ！", "No terminal found, please close and try again!"};
constexpr Text kPortNotConfigured{" 本端口未配置，自动参数配置中...", " Port not configured, automatic configuration... "};
constexpr Text kUploadFailed{" 上载失败，请稍后重试 ！", "Upload failed, Try later!"};
constexpr Text kUpdateSuccess{" 更新成功 ！", " Update success!"};
constexpr Text kUpdateFailed{" 更新失败，请稍后重试 ！", " Update failed, please try again later! "};
constexpr Text kLowVersionQuestion{"HMI内部Kestor版本低于 V5.02 建议U盘升级后再下载！\n\n或者直接选择【 是 】强制下载程序 ？",
                                   "HMI earlier than V5.02 U disk to download upgrade!\n\nOr the direct selection [Yes] "
                                   "mandatory download program?"};
constexpr Text kLowVersionNo{"Kestor版本低于 V5.02 请U盘升级后再试！", "HMI earlier than V5.02 U disk to download upgrade!"};
constexpr Text kRuntimeSuccess{" Kestor更新成功 ！", " Kestor update success!"};
constexpr Text kRuntimeBoxCaption{"升级", "update"};
constexpr Text kRuntimeBoxText{"Kestor更新成功 ！\n请等候HMI重启后再次下载工程！",
                               "Kestor update success! \nPlease wait for HMI to download the project again after reboot!"};
constexpr Text kNoRuntimeImage{" 没有可用的Kestor.BIN ！", " No usable Kestor.BIN!"};
constexpr int kRuntimeHeaderDelayMs = 1000;
constexpr int kCloseDelayMs = 2000;
// What is taken from the socket at a time, and all Qt may hold unread for it: a panel that sends faster than its
// words are handled waits in TCP's flow control, not in our memory.
constexpr qint64 kReadChunkBytes = 64 * 1024;

} // namespace

DownloadClient::DownloadClient(std::unique_ptr<PanelConnector> connector, QObject* parent)
    : QObject(parent), connector_(std::move(connector))
{
    runtimeHeader_.setSingleShot(true);
    runtimeHeader_.setInterval(kRuntimeHeaderDelayMs);
    connect(&runtimeHeader_, &QTimer::timeout, this, [this] {
        if (Connected())
            SendHeader();
    });
    connectLimit_.setSingleShot(true);
    connectLimit_.setInterval(kConnectTimeLimitMs);
    connect(&connectLimit_, &QTimer::timeout, this, [this] {
        if (socket_ && socket_->state() != QAbstractSocket::ConnectedState) {
            socket_->abort();
            ConnectFailed();
        }
    });
}

DownloadClient::~DownloadClient() = default;

void DownloadClient::ReadLater()
{
    const quint64 attempt = attempt_;
    QMetaObject::invokeMethod(
        this,
        [this, attempt] {
            if (attempt == attempt_)
                OnReadyRead();
        },
        Qt::QueuedConnection);
}

template <typename Run>
auto DownloadClient::WithReadingHeld(Run run)
{
    // A box runs an event loop of its own: without the hold, the panel's next words would open the next box
    // inside this one, and so on without end.
    const bool held = boxOpen_;
    boxOpen_ = true;
    struct Release {
        DownloadClient& client;
        bool held;
        ~Release()
        {
            client.boxOpen_ = held;
            if (!held && client.socket_)
                client.ReadLater();
        }
    } release{*this, held};
    return run();
}

void DownloadClient::SetButton(bool enabled)
{
    buttonEnabled_ = enabled;
    emit buttonEnabledChanged(enabled);
}

QTcpSocket* DownloadClient::NewSocket()
{
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    auto* socket = new QTcpSocket(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 65536);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 65536);
    socket->setReadBufferSize(kReadChunkBytes);
    connect(socket, &QTcpSocket::connected, this, &DownloadClient::OnConnected);
    connect(socket, &QTcpSocket::readyRead, this, &DownloadClient::OnReadyRead);
    // Words left unread while too much was unsent are read once the panel has taken enough.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == socket_ && heldByUnsent_ && socket->bytesToWrite() <= kMaxUnsentBytes) {
            heldByUnsent_ = false;
            ReadLater();
        }
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // A broken connection after the connect only ends the reading; the watchdog reports the failure.
        if (socket == socket_ && connectLimit_.isActive()) {
            connectLimit_.stop();
            ConnectFailed();
        }
    });
    socket_ = socket;
    decoder_.Reset();
    readingPaused_ = false;
    heldByUnsent_ = false;
    versionTaken_ = false;
    runtimeHeader_.stop();
    return socket;
}

void DownloadClient::Start(const QString& host, quint16 port, QByteArray project, const QString& projectName,
                           std::uint16_t initialise)
{
    ++attempt_;
    project_ = std::move(project);
    projectName_ = projectName;
    initialise_ = initialise;
    sending_ = false;
    sentFlag_ = true;
    projectSent_ = false;
    total_ = 0;
    emit progress(0, project_.size());
    Status(Say(kSearching));
    SetButton(false);
    watchdog_ = kWatchdogConnecting;
    QTcpSocket* socket = NewSocket();
    connectLimit_.start();
    if (!connector_->Connect(*socket, host, port)) {
        connectLimit_.stop();
        ConnectFailed();
    }
}

void DownloadClient::ConnectFailed()
{
    SetButton(true);
    ++failedConnects_;
    if (failedConnects_ > 2) {
        Status(Say(kReady));
        if (showBox)
            WithReadingHeld([&] { showBox(QStringLiteral("Updating"), Say(kNoTerminal), true); });
        return;
    }
    Status(Say(kPortNotConfigured));
    if (!connectedOnce_)
        emit adapterSearchWanted();
}

void DownloadClient::OnConnected()
{
    connectLimit_.stop();
    watchdog_ = kWatchdogConnected;
    connectedOnce_ = true;
    emit connected();
    Send(panel::BuildPanelQuery());
    Status(Say(kStartCommand));
}

void DownloadClient::Send(const wire::Bytes& bytes)
{
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

void DownloadClient::OnReadyRead()
{
    QPointer<QTcpSocket> socket = socket_;
    const quint64 attempt = attempt_;
    while (socket && socket == socket_ && attempt == attempt_ && !readingPaused_ && !boxOpen_) {
        if (socket->bytesToWrite() > kMaxUnsentBytes) {
            heldByUnsent_ = true;
            break;
        }
        if (auto message = decoder_.Next()) {
            OnMessage(*message);
            continue;
        }
        if (socket->bytesAvailable() <= 0)
            break;
        const QByteArray data = socket->read(kReadChunkBytes);
        decoder_.Feed(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
    }
}

void DownloadClient::OnMessage(const panel::FromPanel& message)
{
    // Chunk requests and progress re-arm the watchdog only when they carry the download forward.
    if (const auto* m = std::get_if<panel::PanelChunkRequest>(&message)) {
        OnChunkRequest(m->length);
        return;
    }
    if (const auto* m = std::get_if<panel::DownloadProgress>(&message)) {
        OnProgress(m->percent);
        return;
    }
    watchdog_ = kWatchdogConnected;
    if (const auto* m = std::get_if<panel::PanelVersion>(&message))
        OnVersion(m->version);
    else if (const auto* m = std::get_if<panel::DownloadAccept>(&message))
        OnAccept(m->confirmed);
    // A message with a bad check is ignored.
}

bool DownloadClient::ChooseRuntimeImage()
{
    // The operator may take longer than the watchdog's 20 s to find the image: the watchdog waits for the dialog.
    const quint64 attempt = attempt_;
    watchdogHeld_ = true;
    const std::optional<QString> path =
        WithReadingHeld([&] { return chooseRuntimeImage ? chooseRuntimeImage() : std::nullopt; });
    watchdogHeld_ = false;
    if (attempt != attempt_)
        return false;
    watchdog_ = kWatchdogConnected;
    // A panel that went away meanwhile leaves the attempt to the watchdog, as any broken connection does.
    if (!Connected())
        return false;
    // The runtime image is one the operator chose, and a plausible size, or nothing is sent.
    QFile file(path.value_or(QString()));
    const qint64 size = path ? QFileInfo(file).size() : 0;
    if (path && size > 0 && size <= kMaxRuntimeImageBytes && file.open(QIODevice::ReadOnly)) {
        image_ = file.readAll();
        if (image_.size() == size)
            return true;
    }
    Abort(Say(kNoRuntimeImage));
    return false;
}

void DownloadClient::OnVersion(std::uint16_t version)
{
    // One version an attempt: the panel's answer to the one query. A repeat would ask the operator again, or
    // send the download start again, for as long as the panel likes.
    if (versionTaken_)
        return;
    versionTaken_ = true;
    switch (panel::ActionForVersion(version)) {
    case panel::VersionAction::Project:
        runtimeMode_ = false;
        break;
    case panel::VersionAction::RuntimeUpdate: {
        runtimeMode_ = true;
        Status(Say({" Kestor版本过低: V", " Kestor Low version: V"}) + QString::number(version) +
               Say({" 现在升级！", " Now upgrade!"}));
        if (!ChooseRuntimeImage())
            return;
        break;
    }
    case panel::VersionAction::Ask:
        if (!updateIgnore_) {
            watchdog_ = kWatchdogQuestion;
            const quint64 attempt = attempt_;
            const bool yes = WithReadingHeld(
                [&] { return askLowVersion && askLowVersion(QStringLiteral("Flashor"), Say(kLowVersionQuestion)); });
            // The watchdog may have closed the connection while the question was open.
            if (attempt != attempt_ || !Connected())
                return;
            watchdog_ = kWatchdogConnected;
            if (!yes) {
                Status(Say(kLowVersionNo));
                SetButton(true);
                return;
            }
            updateIgnore_ = true;
        }
        runtimeMode_ = false;
        break;
    }
    Send(panel::BuildDownloadStart(initialise_));
}

void DownloadClient::OnAccept(bool confirmed)
{
    sentFlag_ = false;
    projectSent_ = false;
    if (!confirmed)
        return;
    if (runtimeMode_) {
        imageName_ = QString::fromLatin1(kRuntimeImageName);
        if (!runtimeHeader_.isActive())
            runtimeHeader_.start();
        return;
    }
    image_ = project_;
    imageName_ = projectName_;
    SendHeader();
}

void DownloadClient::SendHeader()
{
    total_ = 0;
    sending_ = true;
    // The panel reads the name as 8-bit text of the system's code page.
    Send(panel::BuildHeaderLine(image_.size(), platform::ToGbk(imageName_).toStdString()));
    emit progress(0, image_.size());
    Status(QStringLiteral(" Send: %1").arg(image_.size()));
    if (image_.isEmpty())
        EndSending();
}

void DownloadClient::OnChunkRequest(std::uint16_t length)
{
    if (!sending_)
        return;
    if (length == 0) {
        // Bytes are missing and the panel asks for none: no progress. Its next words wait for the next watchdog
        // second, so a flood of such requests neither holds the attempt open nor keeps this program busy.
        readingPaused_ = true;
        return;
    }
    watchdog_ = kWatchdogConnected;
    // A panel that asks for more than is missing has lost count: the download ends as failed.
    if (length > image_.size() - total_) {
        Abort(Say(kUploadFailed));
        return;
    }
    socket_->write(image_.constData() + total_, length);
    total_ += length;
    emit progress(total_, image_.size());
    if (total_ == image_.size())
        EndSending();
}

void DownloadClient::EndSending()
{
    sending_ = false;
    emit progress(0, 100);
    total_ = 0;
    sentFlag_ = true;
    if (!runtimeMode_) {
        projectSent_ = true;
        return;
    }
    // Success only once every byte has left: the socket's buffer must drain while the connection holds.
    if (socket_->bytesToWrite() == 0) {
        RuntimeSent();
        return;
    }
    const quint64 attempt = attempt_;
    QTcpSocket* socket = socket_;
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, attempt, waiting](qint64) {
        if (attempt != attempt_ || socket != socket_) {
            disconnect(*waiting);
            return;
        }
        if (socket->bytesToWrite() == 0) {
            disconnect(*waiting);
            RuntimeSent();
        }
    });
}

void DownloadClient::RuntimeSent()
{
    SetButton(true);
    Status(Say(kRuntimeSuccess));
    if (showBox)
        WithReadingHeld([&] { showBox(Say(kRuntimeBoxCaption), Say(kRuntimeBoxText), false); });
}

void DownloadClient::OnProgress(std::uint16_t percent)
{
    if (percent == 0) {
        Status(Say(kUpdateFailed));
        SetButton(true);
        return;
    }
    // The panel reports the update of a project it received whole; any other progress is not this download's.
    if (!projectSent_)
        return;
    watchdog_ = kWatchdogConnected;
    emit progress(std::min<int>(percent, 100), 100);
    Status(QStringLiteral(" Update: %1%").arg(percent));
    if (percent < 100)
        return;
    projectSent_ = false;
    Status(Say(kUpdateSuccess));
    SetButton(true);
    emit progress(0, 100);
    if (autoDownload && autoDownload())
        QTimer::singleShot(kCloseDelayMs, this, &DownloadClient::closeWanted);
}

void DownloadClient::Abort(const QString& status)
{
    sending_ = false;
    sentFlag_ = true;
    projectSent_ = false;
    total_ = 0;
    emit progress(0, 100);
    Status(status);
    SetButton(true);
    decoder_.Reset();
    if (socket_)
        socket_->abort();
}

void DownloadClient::Tick()
{
    if (readingPaused_) {
        // One more word of a panel that asked for nothing, from the event loop (Tick may run inside a dialog).
        readingPaused_ = false;
        ReadLater();
    }
    if (buttonEnabled_ || watchdogHeld_)
        return;
    if (watchdog_ <= 0) {
        SetButton(true);
        connectLimit_.stop();
        if (socket_)
            socket_->abort();
        decoder_.Reset();
        sending_ = false;
        projectSent_ = false;
        Status(Say(kUploadFailed));
        return;
    }
    --watchdog_;
}

} // namespace tarvo::flashor
