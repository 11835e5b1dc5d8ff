#include "file_server/core/relmont_core.h"

#include "file_server/core/panel_receiver.h"

#include "platform/core/gbk_text.h"
#include "platform/core/locations.h"
#include "platform/core/registry.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace tarvo::relmont {
namespace {

// Relmont reads what a client sends in whole messages of at most 5,000 data words; a block is not bound to the
// runtime's images (its first word is a link and a kind), only to its count.
constexpr wire::BlockLimits kBlockLimits{16, 0x10000 + wire::kMaxBlockWords, 0x10000 + wire::kMaxBlockWords,
                                         wire::kMaxBlockWords};

std::vector<std::string> NativePaths(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(std::size_t(paths.size()));
    for (const QString& p : paths)
        out.push_back(QFile::encodeName(p).toStdString());
    return out;
}

} // namespace

const QStringList& LinkItems()
{
    static const QStringList items{QStringLiteral("Link 1"), QStringLiteral("Link 2")};
    return items;
}

const QStringList& WordKindItems()
{
    static const QStringList items{QStringLiteral("D"), QStringLiteral("$W"), QStringLiteral("T"), QStringLiteral("C")};
    return items;
}

const QStringList& BitKindItems()
{
    static const QStringList items{QStringLiteral("M"), QStringLiteral("X"), QStringLiteral("Y"),
                                   QStringLiteral("T"), QStringLiteral("C"), QStringLiteral("$B")};
    return items;
}

// ---- RelmontConnection -----------------------------------------------------------------------------------------

RelmontConnection::RelmontConnection(RelmontCore& core, QTcpSocket* socket)
    : ServerConnection(&core, socket, kBlockLimits), core_(core),
      transfer_(wire::FileDistributor::Unreadable::Skip), panel_(new PanelReceiver(core, *this))
{
    transfer_.wireName = platform::GbkFileName;
    rateWindow.setInterval(kRateWindowMs);
    connect(&rateWindow, &QTimer::timeout, this, [this] { core_.CheckRate(*this); });
}

bool RelmontConnection::MayGiveWay() const
{
    return askedForFiles && !transfer_.Running() && !panel_->Busy();
}

void RelmontConnection::Received(const wire::ServerBound& message) { core_.HandleMessage(*this, message); }

// A peer that floods must not flood the received list, standard error or the window: each connection has its
// share of the server's log a second, and the log a total.
void RelmontConnection::Log(const QString& entry) { core_.Logger().Add(entry, &logShare_, Peer()); }

void RelmontConnection::Warn(const QString& line)
{
    if (auto fitted = core_.Logger().Fit(line, &logShare_, Peer()))
        qWarning().noquote() << *fitted;
}

int RelmontConnection::LinesLeft() { return core_.Logger().LinesLeft(&logShare_); }

void RelmontConnection::LeaveOut(qint64 lines) { core_.Logger().LeaveOut(lines, &logShare_, Peer()); }

void RelmontConnection::Ended() { core_.ClientGone(this); }

// ---- RelmontCore -----------------------------------------------------------------------------------------------

RelmontCore::RelmontCore()
    : server_(
          this, [this](QTcpSocket* socket) -> platform::ServerConnection* { return new RelmontConnection(*this, socket); },
          [this](const QString& line) { Log(line); }),
      log_(this, [this](const QString& line) { emit logLine(line); })
{
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &RelmontCore::Timer1Timer);
    emulation_.onError = [this](const QString& message) { emit emulationError(message); };
}

RelmontCore::~RelmontCore()
{
    // The connections call back into the core while they go (a download under way gives back its share of the
    // quota); end them while the core is whole.
    qDeleteAll(findChildren<RelmontConnection*>(Qt::FindDirectChildrenOnly));
}

void RelmontCore::FormCreate()
{
    const QString data = platform::ProgramDirectory() + QStringLiteral("RunDat/");
    downloadList_ = {platform::DriveC() + QStringLiteral("Scenbox.qz6"), data + QStringLiteral("Alarm.db"),
                     data + QStringLiteral("Buffer1.db"), data + QStringLiteral("Buffer2.db"),
                     data + QStringLiteral("Buffer3.db")};
    ReadRegistry();
    received_.List(platform::DriveC());
    emulation_.fileFolder = platform::ProgramDirectory();
    emit downloadListChanged();
    Timer1.start();
}

void RelmontCore::Timer1Timer()
{
    const auto out = emulation_.Tick();
    emit emulationChanged();
    if (!out)
        return;
    // A client dropped by a write leaves the list on a later turn, never while it is walked here.
    if (out->file.isEmpty()) {
        for (const ClientRecord& c : ClientList())
            WriteTo(*static_cast<RelmontConnection*>(c.peer), out->words);
        return;
    }
    // A type-1 file goes to each client as a single transfer, read through the handle its header opened, so the
    // file can go once every client has its header.
    for (const ClientRecord& c : ClientList()) {
        auto* peer = static_cast<RelmontConnection*>(c.peer);
        wire::FileDistributor& transfer = peer->Transfer();
        const wire::Bytes header = transfer.Start(NativePaths({out->file}), false);
        if (transfer.Running()) {
            emit progress(0, transfer.FileSize());
            emit statusText(QStringLiteral("准备传输..."));
            Expect(*peer, Wait::Chunk);
        }
        WriteTo(*peer, header);
    }
    QFile::remove(out->file);
}

namespace {

// A whole number of the registry in min..max, or the default with a warning when it is outside.
qint64 Bounded(const platform::RegistryKey& key, const char* name, qint64 min, qint64 max, qint64 fallback)
{
    const auto value = key.readInt(QString::fromLatin1(name));
    if (!value)
        return fallback;
    if (*value >= min && *value <= max)
        return *value;
    qWarning().noquote() << name << *value << "is outside" << min << ".." << max << ":" << fallback << "is used";
    return fallback;
}

} // namespace

void RelmontCore::ReadRegistry()
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    server_.limits.connectionCap = int(Bounded(key, kConnectionCapValue, 1, platform::kMaxConnectionCap,
                                               platform::kDefaultConnectionCap));
    server_.limits.addressCap = int(Bounded(key, kAddressCapValue, 1, platform::kMaxConnectionCap, kDefaultAddressCap));
    server_.limits.requestWaitMs =
        int(Bounded(key, kRequestWaitValue, 1, kMaxWaitSeconds, kDefaultRequestWaitSeconds)) * 1000;
    watchdogMs_ = int(Bounded(key, kWatchdogValue, 1, kMaxWaitSeconds, kDefaultWatchdogSeconds)) * 1000;
    panelAnswerMs_ = int(Bounded(key, kPanelAnswerValue, 1, kMaxWaitSeconds, kDefaultPanelAnswerSeconds)) * 1000;
    server_.limits.totalBacklog =
        Bounded(key, kUnsentLimitValue, 1, kMaxUnsentLimitMB, kDefaultUnsentLimitMB) * 1024 * 1024;
    receiveQuota_ = Bounded(key, kReceiveQuotaValue, 1, kMaxReceiveQuotaMB, kDefaultReceiveQuotaMB) * 1024 * 1024;
    server_.limits.keepAliveSeconds = int(Bounded(key, kKeepAliveValue, platform::kMinKeepAliveSeconds,
                                                  platform::kMaxKeepAliveSeconds, platform::kDefaultKeepAliveSeconds));
    minRateKB_ = Bounded(key, kMinRateValue, 1, kMaxMinRateKB, kDefaultMinRateKB);
    receiveMaxFiles_ =
        int(Bounded(key, kReceiveMaxFilesValue, 1, kMaxReceiveMaxFiles, kDefaultReceiveMaxFiles));
    log_.total.lines = int(Bounded(key, kLogLinesValue, 1, platform::kMaxLogLinesPerSecond,
                                   platform::kDefaultLogTotal.lines));
    log_.total.bytes = Bounded(key, kLogKBValue, 1, platform::kMaxLogKBPerSecond,
                               platform::kDefaultLogTotal.bytes / 1024) * 1024;
    const auto address = key.readString(QString::fromLatin1(platform::kListenAddressValue));
    if (!address)
        return;
    QHostAddress parsed;
    if (parsed.setAddress(address->trimmed()))
        listenAddress_ = parsed;
    else
        qWarning().noquote() << "ListenAddress" << *address << "is not an address: every address is used";
}

bool RelmontCore::Listen(quint16 port) { return server_.Listen(listenAddress_, port); }

quint16 RelmontCore::Port() const { return server_.Port(); }

void RelmontCore::Close()
{
    server_.Close();
    server_.AbortAll();
}

void RelmontCore::AddFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    downloadList_ << files;
    emit downloadListChanged();
}

void RelmontCore::ClearFiles()
{
    downloadList_.clear();
    emit downloadListChanged();
}

bool RelmontCore::WriteTo(RelmontConnection& peer, const wire::Bytes& bytes)
{
    return server_.WriteTo(peer, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void RelmontCore::Register(RelmontConnection& peer)
{
    if (server_.AddRecord(peer, QStringLiteral("客户")))
        emit clientsChanged();
}

void RelmontCore::Expect(RelmontConnection& peer, Wait wait)
{
    peer.wait = wait;
    // Bytes are under way while a chunk request or a chunk is awaited: they must keep the least rate.
    if (wait == Wait::Chunk || wait == Wait::FileBytes) {
        if (!peer.rateWindow.isActive()) {
            peer.moved = 0;
            peer.rateWindow.start();
        }
    } else {
        peer.rateWindow.stop();
    }
    switch (wait) {
    case Wait::Nothing:
        peer.Unwatch();
        return;
    case Wait::Request: {
        // What is left of the wait from the accept: nothing the peer sends meanwhile renews it.
        const qint64 left = peer.RequestWaitLeftMs();
        if (left <= 0) {
            server_.Expire(peer, peer.RequestWaitReason(), server_.limits.requestWaitMs);
            return;
        }
        peer.Watch(int(left), peer.RequestWaitReason(), server_.limits.requestWaitMs);
        return;
    }
    case Wait::Chunk:
        peer.Watch(watchdogMs_, QStringLiteral("asked for no chunk of its transfer"));
        return;
    case Wait::PanelAnswer: {
        // Runs from the first panel query; what is left of it whatever comes meanwhile.
        const QString reason = QStringLiteral("sent no download start after the panel version");
        const qint64 left = peer.RequestWaitLeftMs();
        if (left <= 0) {
            server_.Expire(peer, reason, panelAnswerMs_);
            return;
        }
        peer.Watch(int(left), reason, panelAnswerMs_);
        return;
    }
    case Wait::HeaderLine:
        peer.Watch(watchdogMs_, QStringLiteral("sent no whole header line"));
        return;
    case Wait::FileBytes:
        peer.Watch(watchdogMs_, QStringLiteral("sent not the whole chunk asked for"));
        return;
    }
}

void RelmontCore::Settle(RelmontConnection& peer)
{
    if (peer.Transfer().Running() || peer.Panel().Busy())
        return;
    Expect(peer, peer.askedForFiles ? Wait::Nothing : peer.queried ? Wait::PanelAnswer : Wait::Request);
}

void RelmontCore::Served(RelmontConnection& peer)
{
    peer.queried = false;
    peer.StartRequestWait(server_.limits.requestWaitMs);
    Settle(peer);
}

void RelmontCore::CheckRate(RelmontConnection& peer)
{
    const qint64 moved = peer.moved;
    peer.moved = 0;
    if (!peer.Transfer().Running() && !peer.Panel().Receiving()) {
        peer.rateWindow.stop();
        return;
    }
    const qint64 least = MinRateBytesPerWindow();
    if (moved >= least)
        return;
    Log(QStringLiteral("< %1 moved %2 bytes in %3 s, less than %4 KB a second: disconnected >")
            .arg(peer.Peer())
            .arg(moved)
            .arg(kRateWindowMs / 1000)
            .arg(minRateKB_));
    peer.Drop();
}

// Only what moves a connection on sets its wait again: the start of a transfer or of a panel download, a chunk
// request that moves the transfer, the first panel query. A repeat of a question (the panel query, also after a
// refused download, a transfer request while the transfer runs, a chunk request for nothing) renews nothing, and
// other messages are served without touching the wait; a panel download sets its own waits as it goes.
void RelmontCore::AfterMessage(RelmontConnection& peer, const wire::ServerBound& message, bool wasRunning, bool moved)
{
    if (peer.Leaving())
        return;
    if (std::holds_alternative<wire::TransferRequest>(message)) {
        if (!peer.Transfer().Running())
            Settle(peer);
        else if (!wasRunning)
            Expect(peer, Wait::Chunk);
        return;
    }
    if (std::holds_alternative<wire::ChunkRequest>(message)) {
        if (!peer.Transfer().Running())
            Settle(peer);
        else if (moved)
            Expect(peer, Wait::Chunk);
        return;
    }
    if (peer.Transfer().Running() || peer.Panel().Busy())
        return;
    if (std::holds_alternative<wire::PanelQuery>(message)) {
        if (peer.askedForFiles)
            return;
        // The downloader may ask its operator first: its wait is the longer one, from its first query on.
        if (!peer.queried && peer.RequestWaitLeftMs() < panelAnswerMs_)
            peer.SetRequestDeadline(panelAnswerMs_);
        peer.queried = true;
        if (peer.wait != Wait::PanelAnswer)
            Expect(peer, Wait::PanelAnswer);
        return;
    }
    // A panel download refused at its start or its header line is over: the peer is back to its wait.
    if (std::holds_alternative<wire::DownloadStart>(message) || std::holds_alternative<wire::PanelHeaderLine>(message) ||
        std::holds_alternative<wire::PanelFileBytes>(message))
        Settle(peer);
}

void RelmontCore::HandleMessage(RelmontConnection& peer, const wire::ServerBound& message)
{
    const bool wasRunning = peer.Transfer().Running();
    bool moved = false;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, wire::TransferRequest>) {
                OnTransferRequest(peer);
            } else if constexpr (std::is_same_v<T, wire::ChunkRequest>) {
                moved = OnChunkRequest(peer, m.length);
            } else if constexpr (std::is_same_v<T, wire::TransferAck>) {
                peer.Log(QStringLiteral("总转完毕！"));
            } else if constexpr (std::is_same_v<T, wire::PageNotice>) {
                peer.Log(QString());
                peer.Log(QStringLiteral("页面号:%1").arg(m.page));
            } else if constexpr (std::is_same_v<T, wire::InformationId>) {
                peer.Log(QString());
                peer.Log(QStringLiteral("所在页号:%1 发送消息ID:%2").arg(m.page).arg(std::uint16_t(m.id)));
            } else if constexpr (std::is_same_v<T, wire::TimePulse>) {
                peer.Log(QString());
                peer.Log(QStringLiteral("时间脉冲:%1页 第%2个=%3:%4")
                        .arg(m.pageAndId / 256)
                        .arg(m.pageAndId % 256)
                        .arg(m.hour)
                        .arg(m.minute));
            } else if constexpr (std::is_same_v<T, wire::WordBlock>) {
                LogBlock(peer, wire::Cmd::WordBlock, m.area, m.address, &m.words);
            } else if constexpr (std::is_same_v<T, wire::BitBlock>) {
                LogBlock(peer, wire::Cmd::BitBlock, m.area, m.address, &m.words);
            } else if constexpr (std::is_same_v<T, wire::MemoText>) {
                peer.Log(QString());
                peer.Log(QStringLiteral("备忘录ID:%1长度:%2 ={").arg(m.memoId).arg(m.text.size()));
                peer.Log(QString::fromUtf8(reinterpret_cast<const char*>(m.text.data()), qsizetype(m.text.size())));
                peer.Log(QStringLiteral("}"));
            } else if constexpr (std::is_same_v<T, wire::CurveRequest>) {
                WriteTo(peer, emulation_.CurveReply(m.words, QDateTime::currentDateTime(),
                                                    [] { return int(QRandomGenerator::global()->bounded(1000)); }));
                emit emulationChanged();
            } else if constexpr (std::is_same_v<T, wire::PanelQuery>) {
                emit transferRequested();
                peer.Panel().OnQuery();
                Register(peer);
            } else if constexpr (std::is_same_v<T, wire::DownloadStart>) {
                peer.Panel().OnStart(m.initialise);
            } else if constexpr (std::is_same_v<T, wire::PanelHeaderLine>) {
                peer.Panel().OnHeaderLine(m.line);
            } else if constexpr (std::is_same_v<T, wire::PanelFileBytes>) {
                peer.moved += qint64(m.data.size());
                peer.Panel().OnFileBytes(m.data);
            } else if constexpr (std::is_same_v<T, wire::Dropped>) {
                // A block with a bad check shows its header and nothing more; other bad messages are dropped
                // without a word, as a client expects.
                if (m.reason == wire::Dropped::Reason::BadCheck &&
                    (m.command == wire::Cmd::WordBlock || m.command == wire::Cmd::BitBlock))
                    LogBlock(peer, m.command, m.area, m.address, nullptr);
                else if (m.reason == wire::Dropped::Reason::OutOfLimits)
                    peer.Warn(QStringLiteral("message %1 from a client at %2 dropped: outside the limits "
                                             "(area %3, address %4, count %5)")
                                  .arg(m.command)
                                  .arg(peer.Peer())
                                  .arg(m.area)
                                  .arg(m.address)
                                  .arg(m.count));
            } else if constexpr (std::is_same_v<T, wire::ExtendSettings> || std::is_same_v<T, wire::ReadScheme> ||
                                 std::is_same_v<T, wire::LinkConfig>) {
                // Runtime settings (messages 18, 20, 21) are for Meridan: read whole and ignored.
            } else {
                static_assert(wire::kUnhandledMessage<T>, "each message a client may send needs its handling here");
            }
        },
        message);
    AfterMessage(peer, message, wasRunning, moved);
}

void RelmontCore::OnTransferRequest(RelmontConnection& peer)
{
    emit transferRequested();
    Register(peer);
    peer.askedForFiles = true;
    wire::FileDistributor& transfer = peer.Transfer();
    transfer.onUnreadable = [&peer](const std::string& path, const std::string& reason) {
        peer.Log(QStringLiteral("File not sent: %1 (%2)")
                .arg(QFile::decodeName(QByteArray::fromStdString(path)), QString::fromStdString(reason)));
    };
    const wire::Bytes first = transfer.Start(NativePaths(downloadList_));
    if (transfer.Running()) {
        emit progress(0, transfer.FileSize());
        emit statusText(QStringLiteral("准备传输..."));
    }
    WriteTo(peer, first);
}

bool RelmontCore::OnChunkRequest(RelmontConnection& peer, int length)
{
    wire::FileDistributor& transfer = peer.Transfer();
    if (!transfer.Running())
        return false;
    const int file = transfer.FileIndex();
    const qint64 size = transfer.FileSize();
    const qint64 sentBefore = transfer.Sent();
    const wire::Bytes out = transfer.Chunk(length);
    const qint64 sent = transfer.FileIndex() == file && transfer.Running() ? transfer.Sent() : size;
    emit statusText(QStringLiteral("当前传输位置%1/大小%2").arg(sent).arg(size));
    emit progress(sent, size);
    if (transfer.Running() && transfer.FileIndex() != file) {
        emit progress(0, transfer.FileSize());
        emit statusText(QStringLiteral("准备传输..."));
    }
    const qint64 bytes = std::clamp<qint64>(length, 0, std::max<qint64>(0, size - sentBefore));
    peer.moved += bytes;
    WriteTo(peer, out);
    return bytes > 0 || transfer.FileIndex() != file || !transfer.Running();
}

void RelmontCore::LogBlock(RelmontConnection& peer, std::uint16_t command, int linkAndKind, int start,
                           const std::vector<std::uint16_t>* words)
{
    const bool wordBlock = command == wire::Cmd::WordBlock;
    const QStringList& kinds = wordBlock ? WordKindItems() : BitKindItems();
    peer.Log(QString());
    peer.Log(wordBlock ? QStringLiteral("收到单传->类型3：字(W) 寄存器数据 ************")
                       : QStringLiteral("收到单传->类型4：位(B) 寄存器数据 ************"));
    const int link = linkAndKind / 8;
    const int kind = linkAndKind % 8;
    if (link >= LinkItems().size() || kind >= kinds.size()) {
        peer.Warn(QStringLiteral("block from a client at %1 names link %2 kind %3, which the single-transfer tabs "
                                 "do not have")
                      .arg(peer.Peer())
                      .arg(link)
                      .arg(kind));
        return;
    }
    peer.Log(QStringLiteral("　　●通道连接 = ") + LinkItems().at(link) + QStringLiteral("\r\n") +
             QStringLiteral("　　●元件种类 = ") + kinds.at(kind) + QStringLiteral("\r\n") +
             QStringLiteral("　　●起始ID号 = ") + QString::number(start));
    if (!words || words->empty())
        return;
    // One line per data word, as many as the connection's share holds: the lines past it are only counted, never
    // built.
    const std::size_t shown = std::min(words->size(), std::size_t(std::max(0, peer.LinesLeft())));
    QStringList lines;
    lines.reserve(qsizetype(shown));
    for (std::size_t k = 0; k < shown; ++k)
        lines << QStringLiteral("　　●数据%1    = %2").arg(k + 1).arg((*words)[k]);
    if (!lines.isEmpty())
        peer.Log(lines.join(QStringLiteral("\r\n")));
    peer.LeaveOut(qint64(words->size() - shown));
}

void RelmontCore::ClientGone(RelmontConnection* peer)
{
    // A download cut off gives back its share of the quota now, not when the connection is deleted.
    peer->Panel().Abandon();
    const bool listed = server_.Remove(peer).has_value();
    emit progress(0, 0);
    if (listed)
        emit clientsChanged();
}

} // namespace tarvo::relmont
