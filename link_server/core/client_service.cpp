/*
 * Serves the runtimes connected to Meridan: each accepted socket becomes a ClientConnection, whose
 * decoded messages come to HandleMessage and whose end comes to ClientGone. A connection becomes a
 * listed client only when it asks for the files; until then its other messages are dropped. Listed
 * clients' messages become calls on MeridanCore or log lines charged to the sender's share.
 * PushWords and PushBits cut image runs into messages for every listed client not in a transfer;
 * when the last listed client leaves, the open links close and a one-shot timer ends the program a
 * second later.
 */
#include "link_server/core/client_service.h"

#include "link_server/core/meridan_core.h"
#include "platform/core/gbk_text.h"
#include "protocol/project_settings.h"

#include <QFile>
#include <QTcpSocket>

namespace tarvo::meridan {
namespace {

QByteArray ToBytes(const wire::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Memo text is the client's UTF-8; control characters are shown escaped so a memo cannot forge log lines.
QString EscapedText(const wire::Bytes& bytes)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled first, so an escape can never be mistaken for memo text: a real
        // line end shows as \n, while a typed backslash followed by n shows as \\n. Other
        // controls, DEL, the C1 range and the two Unicode line and paragraph separators show as \x
        // with at least two hex digits, so 0x1B gives \x1b and 0x2028 gives \x2028.
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The hex is padded to four digits and upper-cased, then the prefix is turned back to lower case:
// 0x1a becomes "001a", then "0X001A", then "0x001A".
QString CommandName(std::uint16_t command)
{
    return QStringLiteral("0x%1").arg(command, 4, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
}

} // namespace

// ---- ClientConnection ------------------------------------------------------------------------------------------

ClientConnection::ClientConnection(ClientService& service, QTcpSocket* socket)
    : ServerConnection(&service, socket,
                       wire::BlockLimits{kRegisterAreas, kRegisterAreaWords, kServerRelayAreaBits, kMaxClientBlockWords}),
      service_(service)
{
    transfer_.wireName = platform::GbkFileName;
}

// Every decoded message goes to the service, which decides whether this connection may send it.
void ClientConnection::Received(const wire::ServerBound& message) { service_.HandleMessage(*this, message); }

void ClientConnection::Ended() { service_.ClientGone(this); }

// ---- ClientService ---------------------------------------------------------------------------------------------

ClientService::ClientService(MeridanCore& core)
    : QObject(&core), core_(core),
      server_(
          this, [this](QTcpSocket* socket) -> platform::ServerConnection* { return new ClientConnection(*this, socket); },
          [this](const QString& line) { core_.LinkLog(line); })
{
    delayTerminate_.setSingleShot(true);
    delayTerminate_.setInterval(1000);
    connect(&delayTerminate_, &QTimer::timeout, this, &ClientService::DelayTerminateTimer);
}

void ClientService::Log(const QString& line) { core_.LinkLog(line); }

// Each line is charged to the peer's own logShare and tagged with its address, so one client's
// lines use up its own share and no other's.
void ClientService::PeerLog(ClientConnection& peer, const QString& line)
{
    core_.Logger().Add(line, &peer.logShare, peer.Peer());
}

ClientService::~ClientService() = default;

bool ClientService::Listen(const QHostAddress& address, quint16 port) { return server_.Listen(address, port); }

bool ClientService::WriteTo(ClientConnection& peer, const QByteArray& bytes) { return server_.WriteTo(peer, bytes); }

void ClientService::HandleMessage(ClientConnection& peer, const wire::ServerBound& message)
{
    // Only a runtime that has asked for the files is a client: anything else from a connection that has not is
    // dropped, so a bare connection can neither write a controller register nor set up a link.
    if (!std::holds_alternative<wire::TransferRequest>(message) && server_.FindRecord(&peer) < 0) {
        if (!std::holds_alternative<wire::Dropped>(message) && peer.FirstRefusal())
            PeerLog(peer, QStringLiteral("< %1 has not asked for the files: its messages are dropped >").arg(peer.Peer()));
        return;
    }
    // The static_assert in the last branch stops the build when a message type gets no branch of
    // its own here.
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, wire::TransferRequest>) {
                OnTransferRequest(peer);
            } else if constexpr (std::is_same_v<T, wire::ChunkRequest>) {
                // The transfer answers a chunk request with at most the asked length; an empty
                // answer writes nothing.
                const QByteArray out = ToBytes(peer.Transfer().Chunk(m.length));
                if (!out.isEmpty())
                    WriteTo(peer, out);
            } else if constexpr (std::is_same_v<T, wire::TransferAck>) {
                // Only Relmont's clients need it acknowledged; nothing to do here.
            } else if constexpr (std::is_same_v<T, wire::PageNotice>) {
                PeerLog(peer, QString());
                PeerLog(peer, QStringLiteral("Page:%1").arg(m.page));
            } else if constexpr (std::is_same_v<T, wire::InformationId>) {
                PeerLog(peer, QString());
                PeerLog(peer, QStringLiteral("Page:%1 Information ID:%2").arg(m.page).arg(m.id));
                // The ids -6 to -3 each start one core action; any other id is only logged.
                switch (m.id) {
                case -6: core_.StartMeters(); break;
                case -5: core_.StopMeters(); break;
                case -4: core_.ClearMeterStatistics(); break;
                case -3: core_.ReloadRegisterDat(); break;
                default: break;
                }
            } else if constexpr (std::is_same_v<T, wire::TimePulse>) {
                PeerLog(peer, QString());
                // pageAndId packs the page above the low byte: 515 logs page 2, item 3.
                PeerLog(peer, QStringLiteral("时间脉冲:%1页 第%2个=%3:%4")
                                  .arg(m.pageAndId / 256)
                                  .arg(m.pageAndId % 256)
                                  .arg(m.hour)
                                  .arg(m.minute));
            } else if constexpr (std::is_same_v<T, wire::WordBlock>) {
                OnWordBlock(m);
            } else if constexpr (std::is_same_v<T, wire::BitBlock>) {
                OnBitBlock(m);
            } else if constexpr (std::is_same_v<T, wire::MemoText>) {
                OnMemoText(peer, m);
            } else if constexpr (std::is_same_v<T, wire::ExtendSettings>) {
                OnExtendSettings(peer, m);
            } else if constexpr (std::is_same_v<T, wire::ReadScheme>) {
                OnReadScheme(peer, m);
            } else if constexpr (std::is_same_v<T, wire::LinkConfig>) {
                // Only a runtime alone with Meridan may set up the links.
                if (ClientList().size() == 1 && ClientList().front().peer == &peer)
                    core_.AcceptLinkConfig(m.block);
            } else if constexpr (std::is_same_v<T, wire::Dropped>) {
                OnDropped(peer, m);
            } else if constexpr (std::is_same_v<T, wire::PanelQuery> || std::is_same_v<T, wire::DownloadStart> ||
                                 std::is_same_v<T, wire::CurveRequest> || std::is_same_v<T, wire::PanelHeaderLine> ||
                                 std::is_same_v<T, wire::PanelFileBytes>) {
                // A panel downloader's or a panel runtime's messages are Relmont's: read whole and ignored.
            } else {
                static_assert(wire::kUnhandledMessage<T>, "each message a client may send needs its handling here");
            }
        },
        message);
}

void ClientService::OnTransferRequest(ClientConnection& peer)
{
    // A repeated request while the files are still going out changes nothing for the runtime; serving it would
    // only restart the transfer and rewrite the register data files.
    if (peer.Transfer().Running())
        return;
    // The connection has asked, so its wait timer is stopped and it is no longer closed for
    // idling.
    peer.RequestWait().stop();
    // A later client gets the word values the links hold now; its bits start at zero.
    if (!ClientList().empty() && !core_.DatPath().isEmpty()) {
        // Whoever asks for the transfer pays for the lines its saves log.
        const auto log = [this, &peer](const QString& line) { PeerLog(peer, line); };
        core_.SaveRegisterDat(0, core_.DatPath() + QStringLiteral("Link1.Dat"), log);
        core_.SaveRegisterDat(8, core_.DatPath() + QStringLiteral("Link2.Dat"), log);
    }
    std::vector<std::string> files;
    for (const QString& path : core_.DownloadList())
        files.push_back(QFile::encodeName(path).toStdString());
    // Every file of the download list that cannot be read is logged against the asking peer, and
    // the transfer goes on.
    peer.Transfer().onUnreadable = [this, &peer](const std::string& path, const std::string& reason) {
        PeerLog(peer, QStringLiteral("< File %1 cannot be sent: %2 >")
                          .arg(QFile::decodeName(QByteArray::fromStdString(path)), QString::fromStdString(reason)));
    };
    const QByteArray first = ToBytes(peer.Transfer().Start(std::move(files)));
    // PushToClients skips a peer whose transfer is running, so listing it before the first bytes
    // go out does not mix pushes into the file stream.
    if (server_.AddRecord(peer, QStringLiteral("Client-")))
        core_.LogNewClient();
    WriteTo(peer, first);
}

void ClientService::OnWordBlock(const wire::WordBlock& block)
{
    // Blocks that reach here passed the BlockLimits each connection was built with; blocks outside
    // them arrive as Dropped instead.
    core_.WordWrite(ClientWrite{block.area, block.address, block.words});
}

void ClientService::OnBitBlock(const wire::BitBlock& block)
{
    core_.BitWrite(ClientWrite{block.area, block.address, block.words});
}

void ClientService::OnMemoText(ClientConnection& peer, const wire::MemoText& memo)
{
    // A client past its share has the text counted, not escaped.
    if (core_.Logger().LinesLeft(&peer.logShare) < 4) {
        core_.Logger().LeaveOut(4, &peer.logShare, peer.Peer());
        return;
    }
    // A memo always takes four lines (blank, header, escaped text, closing brace), the 4 checked
    // above, so it is logged whole or counted whole.
    PeerLog(peer, QString());
    // The length is the memo's size in UTF-8 bytes, not in characters.
    PeerLog(peer, QStringLiteral("MemoID:%1Length:%2 ={").arg(memo.memoId).arg(memo.text.size()));
    PeerLog(peer, EscapedText(memo.text));
    PeerLog(peer, QStringLiteral("}"));
}

void ClientService::OnExtendSettings(ClientConnection& peer, const wire::ExtendSettings& settings)
{
    const project::ExtendSettings decoded = project::ExtendSettings::Decode(settings.body);
    FastPollTable table;
    table.count = decoded.fastPollCount;
    // More entries than kFastPollEntries are announced: only the first kFastPollEntries are kept.
    if (table.count > kFastPollEntries) {
        PeerLog(peer, QStringLiteral("Fast poll: %1 entries announced, %2 kept").arg(table.count).arg(kFastPollEntries));
        table.count = kFastPollEntries;
    }
    table.entries = decoded.fastPoll;
    for (int i = 0; i < table.count; ++i) {
        FastPollEntry& e = table.entries[std::size_t(i)];
        // An entry running past the end of an area is kept with a count of 0: destination
        // kRegisterAreaWords - 2 with count 5 polls nothing.
        if (e.destination + e.count > kRegisterAreaWords) {
            PeerLog(peer, QStringLiteral("Fast poll: entry %1 (%2 words at %3) outside the image, not polled")
                              .arg(i + 1).arg(e.count).arg(e.destination));
            e.count = 0;
        }
    }
    core_.SetFastPolls(table);
}

void ClientService::OnReadScheme(ClientConnection& peer, const wire::ReadScheme& scheme)
{
    auto convert = [this, &peer](const std::vector<wire::ReadSchemeEntry>& in, int link) {
        std::vector<PollEntry> out;
        out.reserve(in.size());
        for (const auto& e : in) {
            // Kind and area keep only their low byte, so a kind of 0x100 reads as 0 and is checked
            // as a word entry.
            const PollEntry entry{std::uint8_t(e.kind & 0xFF), std::uint8_t(e.area & 0xFF), e.address, e.count};
            const int limit = entry.kind == 0 ? kRegisterAreaWords : kServerRelayAreaBits;
            // Word entries are checked against kRegisterAreaWords, bit entries against
            // kServerRelayAreaBits; a kind above 1 or an area above 7 is dropped whatever its
            // range.
            if (entry.kind > 1 || entry.area > 7 || entry.start + entry.count > limit) {
                PeerLog(peer, QStringLiteral("Link%1.Scheme: entry %2 %3 %4 %5 outside the image, dropped")
                                  .arg(link).arg(entry.kind).arg(entry.area).arg(entry.start).arg(entry.count));
                continue;
            }
            out.push_back(entry);
        }
        return out;
    };
    core_.SetReadScheme(convert(scheme.link1, 1), convert(scheme.link2, 2));
    // Link 1's scheme is always prepared; link 2's only when the low four bits of configuration
    // byte 58 are not all zero.
    core_.PrepareScheme(1);
    if (core_.Config().byte(58) & 0x0F)
        core_.PrepareScheme(2);
}

void ClientService::OnDropped(ClientConnection& peer, const wire::Dropped& dropped)
{
    // A bad check or an unpaired transfer word is dropped silently, as the runtime expects.
    if (dropped.reason == wire::Dropped::Reason::BadCheck || dropped.reason == wire::Dropped::Reason::Unpaired)
        return;
    // Block messages log their area, address and count; any other command logs only its number in
    // hex.
    if (dropped.command == wire::Cmd::WordBlock || dropped.command == wire::Cmd::BitBlock)
        PeerLog(peer, QStringLiteral("Drop: message %1 area %2 address %3 count %4 outside the limits")
                          .arg(dropped.command).arg(dropped.area).arg(dropped.address).arg(dropped.count));
    else
        PeerLog(peer, QStringLiteral("Drop: message %1 outside the limits").arg(CommandName(dropped.command)));
}

void ClientService::PushToClients(const QByteArray& bytes)
{
    // Walk a copy of the peers, so a client that goes meanwhile cannot change what is walked.
    std::vector<QPointer<ClientConnection>> peers;
    peers.reserve(ClientList().size());
    for (const auto& record : ClientList())
        peers.emplace_back(static_cast<ClientConnection*>(record.peer));
    for (const auto& peer : peers) {
        // A running transfer to this client must see nothing but its chunks.
        if (!peer || peer->Transfer().Running())
            continue;
        WriteTo(*peer, bytes);
    }
}

namespace {

// The pushes of a run of image elements, at most kMaxPushWords a message.
template <typename Image, typename Build>
std::vector<wire::Bytes> PushMessages(const Image& image, int area, int start, int count, int perArea, Build build)
{
    // A bad area or start, or a count of 0 or less, gives no messages.
    std::vector<wire::Bytes> messages;
    if (!image.valid(area, start) || count <= 0)
        return messages;
    // The run is clipped at the end of the area and cut into messages of kMaxPushWords: start 100,
    // count 600 and 512 per area give count 412, then messages at 100 with 255 elements and at 355
    // with 157.
    count = std::min(count, perArea - start);
    std::vector<std::uint16_t> words;
    for (int from = start; from < start + count; from += kMaxPushWords) {
        const int n = std::min(kMaxPushWords, start + count - from);
        words.resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
            words[std::size_t(i)] = image.get(area, from + i);
        messages.push_back(build(std::uint16_t(area), std::uint16_t(from), words));
    }
    return messages;
}

} // namespace

void ClientService::PushWords(int area, int start, int count)
{
    const WordImage& image = core_.RegisterImage();
    for (const auto& m : PushMessages(image, area, start, count, image.wordsPerArea(), &wire::BuildWordBlock))
        PushToClients(ToBytes(m));
}

void ClientService::PushBits(int area, int start, int count)
{
    const BitImage& image = core_.RelayImage();
    for (const auto& m : PushMessages(image, area, start, count, image.bitsPerArea(), &wire::BuildBitBlock))
        PushToClients(ToBytes(m));
}

void ClientService::SendToAll(const QByteArray& bytes) { PushToClients(bytes); }

void ClientService::ClientGone(ClientConnection* peer)
{
    // Remove hands back the record of a listed peer and nothing for an unlisted one.
    const auto gone = server_.Remove(peer);
    // A connection that never asked for the files was never listed and holds nothing.
    if (!gone)
        return;
    core_.LinkLog(QString());
    core_.LinkLog(QStringLiteral("< Disconnection a Client >"));
    core_.LinkLog(QStringLiteral("User: ") + gone->name);
    if (!ClientList().empty())
        return;
    // With no listed client left, each link still open is marked closed and closed.
    if (core_.LinkOpen(1)) {
        core_.SetLinkOpen(1, false);
        core_.CloseLink(1);
    }
    if (core_.LinkOpen(2)) {
        core_.SetLinkOpen(2, false);
        core_.CloseLink(2);
    }
    if (core_.Config().byte(2) == 12)
        core_.StopMeters();
    // Once armed it runs out: a client that arrives within the second does not stop it.
    if (!delayTerminate_.isActive())
        delayTerminate_.start();
}

void ClientService::DelayTerminateTimer()
{
    // Runs once, a second after the last listed client left: the registry is saved before
    // termination is requested.
    core_.SaveRegistry();
    emit core_.terminateRequested();
}

} // namespace tarvo::meridan
