/*
 * Ties the server together: it owns the word and bit images, the client service, both link
 * schedulers, the instrument channels and the shared write queues. It is also the host those parts
 * call back into for logging, lamps, counters and pushes to clients. FormCreate builds the
 * schedulers and reads the registry, and FormShow starts listening and then loads the register
 * data files. AcceptLinkConfig turns a 130-byte block into both links' settings and opens the
 * links. Client writes go to the link AreaLink picks, and word writes also go to the instruments.
 */
#include "link_server/core/meridan_core.h"

#include "link_server/core/client_service.h"
#include "platform/core/locations.h"
#include "platform/core/registry.h"
#include "protocol/register_data_file.h"
#include "protocol/word_frame.h"

#include <QDateTime>
#include <QFileInfo>

namespace tarvo::meridan {
namespace {

// ExR_Unit by message 21 byte 71.
constexpr std::array<int, 16> kExRUnits{100,  200,  300,  400,   500,   600,   700,   800,
                                        900,  1000, 2000, 4000,  8000,  10000, 20000, 30000};

QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

std::filesystem::path FsPath(const QString& file) { return std::filesystem::path(file.toStdString()); }

} // namespace

// The core passes itself as both link host and instrument host; instrument channels are created
// here and again in FormCreate.
MeridanCore::MeridanCore(QObject* parent)
    : QObject(parent), bits_(kRelayAreas, kServerRelayAreaBits),
      log_(this, [this](const QString& line) { emit linkLogLine(line); }),
      service_(std::make_unique<ClientService>(*this))
{
    for (int i = 0; i < kAuxChannels; ++i)
        aux_[std::size_t(i)] = AuxPortSettings{2 + i, 3}; // COM3..COM8, 9600
    settings2_.com = 1; // link 2 defaults to COM2
    instruments_ = CreateInstrumentChannels(*this, *this);
}

MeridanCore::~MeridanCore()
{
    // The service's connections call back into the core while they go; end them first.
    service_.reset();
}

QString MeridanCore::PortErrorText(quint16 port)
{
    return QStringLiteral("TCP%1 PortAlreadyEngross, OrTaboo, AffirmAfterTry 。").arg(port);
}

void MeridanCore::FormCreate()
{
    datPath_.clear();
    link1Open_ = link2Open_ = false;
    // Schedulers are rebuilt on every FormCreate, replacing earlier ones; the open flags were
    // cleared just above.
    link1_ = CreateLinkScheduler(1, *this, writeQueues_);
    link2_ = CreateLinkScheduler(2, *this, writeQueues_);
    instruments_ = CreateInstrumentChannels(*this, *this);
    hideOnClose_ = true;
    fastPolls_ = FastPollTable{};
    downloadList_.clear();
    // The download list starts with one project file: the copy on drive C when it exists,
    // otherwise the one beside the program.
    const QString designerOutput = platform::DriveC() + QStringLiteral("Scenbox.qz6");
    downloadList_ << (QFileInfo::exists(designerOutput) ? designerOutput
                                                        : platform::ProgramDirectory() + QStringLiteral("Scenbox.qz6"));
    // Reading the registry last lets its ApplicationPath replace the cleared datPath_.
    ReadRegistry();
}

bool MeridanCore::FormShow(quint16 port)
{
    // When listening fails nothing is logged or loaded, and the caller gets false.
    if (!service_->Listen(listenAddress_, port))
        return false;
    HideWindow();
    // The hint text is split at CRLF into separate log lines.
    for (const QString& line : QString::fromLatin1(kMeridanHint).split(QStringLiteral("\r\n")))
        LinkLog(line);
    LinkLog(QString());
    LinkLog(QStringLiteral("Open TCP%1 PortSucceed : ").arg(service_->Port()) + Now());
    LinkLog(QStringLiteral("DatPath:") + datPath_);
    LinkLog(QString());
    // Register files load only after listening succeeds and only when a data path was read.
    if (!datPath_.isEmpty())
        LoadBothRegisterDat();
    return true;
}

// ---- Registry --------------------------------------------------------------------------------------------------

void MeridanCore::ReadRegistry()
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    // A missing key is created, and every setting keeps its default.
    if (!key.exists()) {
        key.create();
        return;
    }
    if (const auto address = key.readString(QString::fromLatin1(platform::kListenAddressValue))) {
        QHostAddress parsed;
        // An address that does not parse leaves listenAddress_ unchanged and is logged.
        if (parsed.setAddress(address->trimmed()))
            listenAddress_ = parsed;
        else
            LinkLog(QStringLiteral("ListenAddress \"%1\" is not an address: 127.0.0.1 is used").arg(*address));
    }
    // A whole number in min..max, or the default with a log line when it is outside.
    auto bounded = [&](const char* name, qint64 min, qint64 max, qint64 fallback) {
        const auto value = key.readInt(QString::fromLatin1(name));
        if (!value)
            return fallback;
        // Example with range 1..100 and fallback 10: a stored 0 logs a line and yields 10; a
        // missing value yields 10 with no line.
        if (*value >= min && *value <= max)
            return *value;
        LinkLog(QStringLiteral("%1 %2 is outside %3..%4: %5 is used")
                    .arg(QString::fromLatin1(name)).arg(*value).arg(min).arg(max).arg(fallback));
        return fallback;
    };
    connectionCap_ = int(bounded(kConnectionCapValue, 1, kMaxConnectionCap, kDefaultConnectionCap));
    log_.total.lines =
        int(bounded(kLogLinesValue, 1, platform::kMaxLogLinesPerSecond, platform::kDefaultLogTotal.lines));
    // The KB value is bounded in KB and then stored in bytes, so 64 becomes 65536.
    log_.total.bytes =
        bounded(kLogKBValue, 1, platform::kMaxLogKBPerSecond, platform::kDefaultLogTotal.bytes / 1024) * 1024;
    // The service's limits take the bounded values at once.
    service_->Server().limits.connectionCap = connectionCap_;
    int keepAlive = platform::kDefaultKeepAliveSeconds;
    // Keep-alive follows the same in-range-or-default rule as bounded, checked inline.
    if (const auto seconds = key.readInt(QString::fromLatin1(kKeepAliveValue))) {
        if (*seconds >= platform::kMinKeepAliveSeconds && *seconds <= platform::kMaxKeepAliveSeconds)
            keepAlive = int(*seconds);
        else
            LinkLog(QStringLiteral("%1 %2 is outside %3..%4: %5 is used")
                        .arg(QString::fromLatin1(kKeepAliveValue)).arg(*seconds).arg(platform::kMinKeepAliveSeconds)
                        .arg(platform::kMaxKeepAliveSeconds).arg(platform::kDefaultKeepAliveSeconds));
    }
    service_->Server().limits.keepAliveSeconds = keepAlive;
    // The first value that cannot be read ends the reading; the later ones keep their defaults.
    for (int i = 0; i < kAuxChannels; ++i) {
        AuxPortSettings& s = aux_[std::size_t(i)];
        const auto com = key.readInt(QStringLiteral("A%1_COM").arg(i + 1));
        // This return also skips the ApplicationPath read below, so datPath_ stays as FormCreate
        // cleared it.
        if (!com)
            return;
        // An out-of-range index is ignored with no log line, and reading goes on.
        if (*com >= 0 && *com < kAuxComItems)
            s.com = int(*com);
        const auto baud = key.readInt(QStringLiteral("A%1_Baud").arg(i + 1));
        if (!baud)
            return;
        if (*baud >= 0 && *baud < kAuxBaudItems)
            s.baud = int(*baud);
    }
    if (const auto path = key.readString(QStringLiteral("ApplicationPath")))
        datPath_ = *path;
}

void MeridanCore::SaveRegistry()
{
    const platform::RegistryKey key = platform::OpnvxrKey();
    // Saving needs an existing key, and only the aux COM and baud indexes are written.
    if (!key.exists())
        return;
    for (int i = 0; i < kAuxChannels; ++i) {
        key.writeInt(QStringLiteral("A%1_COM").arg(i + 1), aux_[std::size_t(i)].com);
        key.writeInt(QStringLiteral("A%1_Baud").arg(i + 1), aux_[std::size_t(i)].baud);
    }
}

void MeridanCore::SetAuxSettings(int channel, AuxPortSettings settings)
{
    if (channel < 1 || channel > kAuxChannels)
        return;
    // Out-of-range indexes are clamped rather than refused: baud -1 becomes 0.
    settings.com = std::clamp(settings.com, 0, kAuxComItems - 1);
    settings.baud = std::clamp(settings.baud, 0, kAuxBaudItems - 1);
    // An unchanged setting emits no signal.
    if (aux_[std::size_t(channel - 1)] == settings)
        return;
    aux_[std::size_t(channel - 1)] = settings;
    emit auxSettingsChanged(channel);
}

AuxPortSettings MeridanCore::AuxSettings(int channel) const
{
    // An out-of-range channel gets default settings.
    return channel >= 1 && channel <= kAuxChannels ? aux_[std::size_t(channel - 1)] : AuxPortSettings{};
}

// ---- Register data files ---------------------------------------------------------------------------------------

void MeridanCore::AddToDownloadList(const QString& file)
{
    // A reload must not list a file twice: every later client would receive it once more.
    if (!downloadList_.contains(file))
        downloadList_ << file;
}

bool MeridanCore::LoadRegisterDat(int base, const QString& file)
{
    // A missing file is logged and not added to the download list.
    if (!QFileInfo::exists(file)) {
        LinkLog(file + QStringLiteral(" not FileExists！"));
        return false;
    }
    // The file is listed before loading, so it stays listed even when loading fails.
    AddToDownloadList(file);
    // base picks where the file's data goes in words_: 0 for Link1.Dat, 8 for Link2.Dat, matching
    // the two queues' area ranges.
    const auto result = project::LoadRegisterDataFile(FsPath(file), words_, base);
    if (result.status != project::RegisterDataStatus::Loaded) {
        // The detail line appears only when the loader reported a problem text.
        if (!result.problem.empty())
            LinkLog(QStringLiteral("< %1 cannot be read: %2 >").arg(file, QString::fromStdString(result.problem)));
        LinkLog(QStringLiteral("Load: < ") + file + QStringLiteral(" > Fail "));
        return false;
    }
    LinkLog(QStringLiteral("Load: < ") + file + QStringLiteral(" > Succeed"));
    return true;
}

bool MeridanCore::SaveRegisterDat(int base, const QString& file, const std::function<void(const QString&)>& log)
{
    const bool saved = project::SaveRegisterDataFile(FsPath(file), words_, base);
    const QString line =
        QStringLiteral("Save: < ") + file + (saved ? QStringLiteral(" > Succeed") : QStringLiteral(" > Fail "));
    // A caller-supplied sink takes the line instead of the link log.
    if (log)
        log(line);
    else
        LinkLog(line);
    return saved;
}

void MeridanCore::LoadBothRegisterDat()
{
    // No separator is added between datPath_ and the file name.
    LoadRegisterDat(0, datPath_ + QStringLiteral("Link1.Dat"));
    LoadRegisterDat(8, datPath_ + QStringLiteral("Link2.Dat"));
}

// ---- Commands --------------------------------------------------------------------------------------------------

void MeridanCore::HideWindow() { emit hideRequested(); }

void MeridanCore::LogNewClient() { LogLastClient(); }

void MeridanCore::OpenLink(int link)
{
    if (LinkScheduler* scheduler = Scheduler(link))
        scheduler->LinkInitialize();
}

void MeridanCore::CloseLink(int link)
{
    if (LinkScheduler* scheduler = Scheduler(link))
        scheduler->ComLinkClose();
}

void MeridanCore::PrepareScheme(int link)
{
    if (LinkScheduler* scheduler = Scheduler(link))
        scheduler->CommunicationsScheme();
}

void MeridanCore::WordWrite(const ClientWrite& write)
{
    // Word areas 1 and 9 are local: their writes never go to a controller.
    if (LinkScheduler* link = AreaLink(write.area); link && write.area % 8 != 1)
        link->SenderWRegister(write);
    // Every word write also goes to the instruments, local area or not.
    instruments_->BuildMeterCommand(true, write.area, write.start, write.data);
}

void MeridanCore::BitWrite(const ClientWrite& write)
{
    // A bit write without a data word has no value to set.
    if (LinkScheduler* link = AreaLink(write.area); link && !write.data.empty())
        link->SenderBRegister(write);
}

void MeridanCore::StartMeters()
{
    metersStarted_ = true;
    // StartChannels gets true only when word 6680 of area 1 equals 1.
    instruments_->StartChannels(words_.get(1, 6680) == 1);
}

void MeridanCore::StopMeters()
{
    metersStarted_ = false;
    instruments_->CloseChannels();
}

void MeridanCore::ClearMeterStatistics() { instruments_->ClearMeterStatistics(); }

void MeridanCore::ReloadRegisterDat()
{
    // Without a data path nothing reloads; AddToDownloadList keeps a reload from listing a file
    // twice.
    if (!datPath_.isEmpty())
        LoadBothRegisterDat();
}

void MeridanCore::LogLastClient()
{
    const auto& clients = service_->ClientList();
    if (clients.empty())
        return;
    // Only the newest client in the list is logged.
    const ClientRecord& c = clients.back();
    LinkLog(QString());
    LinkLog(QStringLiteral("< Connect a New Client >"));
    LinkLog(QStringLiteral("User: ") + c.name);
    LinkLog(QStringLiteral("IP Address: ") + c.address);
    LinkLog(QStringLiteral("Online Time: ") + c.connectTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    LinkLog(QStringLiteral("Port: %1").arg(c.port));
}

void MeridanCore::AcceptLinkConfig(const std::array<std::uint8_t, 130>& block)
{
    // The raw block is kept whole before any field is checked.
    config_.block = block;
    // Every index taken from the block is checked; a bad one keeps the control's old value.
    auto take = [this](int& field, int value, int limit, int byte) {
        if (value >= 0 && value <= limit)
            field = value;
        else
            LinkLog(QStringLiteral("LinkConfig: byte %1 = %2 out of range, kept %3").arg(byte).arg(value).arg(field));
    };
    auto b = [&block](int i) { return int(block[std::size_t(i)]); };

    LinkSettings s1 = settings1_;
    take(s1.protocol, b(10), kLinkProtocols - 1, 10);
    take(s1.com, b(126), 7, 126);
    // Station ids take the byte as is, 0..255, with no range check.
    s1.id = b(4);
    take(s1.baud, b(5), kLinkBaudItems - 1, 5);
    take(s1.parity, b(7), 2, 7);
    take(s1.dataBits, b(8), 2, 8);
    take(s1.stopBits, b(9), 1, 9);
    // fId spans two bytes, low byte first: 0x10 and 0x01 give 16 + 256 = 272, kept only when at
    // most kLinkMaxFId.
    take(s1.fId, b(62) + 256 * b(63), kLinkMaxFId, 62);
    take(s1.fLength, b(64), kLinkMaxFLength, 64);
    // SetSettings emits linkSettingsChanged only when something differs.
    SetSettings(1, s1);

    LinkSettings s2 = settings2_;
    take(s2.protocol, b(57), kLinkProtocols - 1, 57);
    take(s2.com, b(128), 7, 128);
    s2.id = b(52);
    take(s2.baud, b(53), kLinkBaudItems - 1, 53);
    // Byte 55 packs parity in its low nibble and data bits in its high nibble: 0x12 gives parity 2
    // and data bits 1.
    take(s2.parity, b(55) & 0x0F, 2, 55);
    take(s2.dataBits, b(55) >> 4, 2, 55);
    take(s2.stopBits, b(56) & 0x0F, 1, 56);
    take(s2.fId, b(66) + 256 * b(67), kLinkMaxFId, 66);
    take(s2.fLength, b(68), kLinkMaxFLength, 68);
    SetSettings(2, s2);

    // idMode and exStaId are taken unchecked; the schedulers treat idMode 1 as Extend mode.
    config_.idMode = b(69);
    config_.exStaId = b(70);
    // Byte 71 indexes the 16-entry unit table: 11 selects 4000, and 16 or more keeps the old unit.
    if (b(71) < int(kExRUnits.size()))
        config_.exRUnit = kExRUnits[std::size_t(b(71))];
    else
        LinkLog(QStringLiteral("LinkConfig: byte 71 = %1 out of range, kept %2").arg(b(71)).arg(config_.exRUnit));

    // Settings are applied before opening. Link 1 always opens; link 2 opens only when the low
    // nibble of byte 58 is nonzero.
    OpenLink(1);
    if (b(58) & 0x0F)
        OpenLink(2);
    if (config_.idMode == 1) {
        LinkLog(QString());
        LinkLog(QStringLiteral("IDMode:Extend"));
        LinkLog(QStringLiteral("      >ExSta_ID = %1").arg(config_.exStaId));
        LinkLog(QStringLiteral("      >ExR_Unit = %1").arg(config_.exRUnit));
    }
}

void MeridanCore::SetReadScheme(std::vector<PollEntry> list1, std::vector<PollEntry> list2)
{
    poll1_ = std::move(list1);
    poll2_ = std::move(list2);
}

void MeridanCore::SetFastPolls(const FastPollTable& table) { fastPolls_ = table; }

void MeridanCore::SetSettings(int link, const LinkSettings& settings)
{
    LinkSettings& s = link == 2 ? settings2_ : settings1_;
    if (s == settings)
        return;
    s = settings;
    emit linkSettingsChanged(link);
}

void MeridanCore::SetScheduler(int link, std::unique_ptr<LinkScheduler> scheduler)
{
    (link == 2 ? link2_ : link1_) = std::move(scheduler);
}

void MeridanCore::SetInstruments(std::unique_ptr<InstrumentChannels> instruments)
{
    instruments_ = std::move(instruments);
}

bool MeridanCore::WindowMustStay() const
{
    // hideOnClose_ alone keeps the window; otherwise an open link or any of AUX1..AUX4 does.
    if (hideOnClose_ || link1Open_ || link2Open_)
        return true;
    // AUX5 and AUX6 do not hold the window.
    for (int channel = 1; channel <= 4; ++channel)
        if (instruments_->ChannelOpen(channel))
            return true;
    return false;
}

// ---- LinkHost / InstrumentHost ---------------------------------------------------------------------------------

void MeridanCore::SetLinkOpen(int link, bool open) { (link == 2 ? link2Open_ : link1Open_) = open; }

void MeridanCore::Single_W_Register(int area, int start, int count) { service_->PushWords(area, start, count); }

void MeridanCore::Single_B_Register(int area, int start, int count) { service_->PushBits(area, start, count); }

void MeridanCore::SendPortError(int port)
{
    const wire::Bytes bytes = wire::BuildPortError(std::uint16_t(port));
    service_->SendToAll(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void MeridanCore::LinkLog(const QString& line) { log_.Add(line); }

void MeridanCore::SetLinkLamp(int link, LampColour colour)
{
    if (link < 1 || link > 2)
        return;
    // Lamp arrays are indexed directly by the 1-based link or channel number.
    linkLamps_[std::size_t(link)] = colour;
    emit linkLampChanged(link, colour);
}

void MeridanCore::ToggleLinkLamp(int link)
{
    if (link < 1 || link > 2)
        return;
    // Toggling flips Inverted to Lime; any other colour goes to Inverted.
    SetLinkLamp(link, linkLamps_[std::size_t(link)] == LampColour::Inverted ? LampColour::Lime : LampColour::Inverted);
}

void MeridanCore::SetLinkCounter(int link, const QString& text)
{
    if (link >= 1 && link <= 2)
        emit linkCounterChanged(link, text);
}

void MeridanCore::AuxLog(const QString& line)
{
    // Aux lines are emitted only when the log's Fit returns one; unlike LinkLog they do not go
    // through Add.
    if (auto fitted = log_.Fit(line))
        emit auxLogLine(*fitted);
}

void MeridanCore::SetAuxLamp(int channel, LampColour colour)
{
    if (channel < 1 || channel > kAuxChannels)
        return;
    auxLamps_[std::size_t(channel)] = colour;
    emit auxLampChanged(channel, colour);
}

void MeridanCore::ToggleAuxLamp(int channel)
{
    if (channel < 1 || channel > kAuxChannels)
        return;
    SetAuxLamp(channel,
               auxLamps_[std::size_t(channel)] == LampColour::Inverted ? LampColour::Lime : LampColour::Inverted);
}

void MeridanCore::SetAuxCounter(int channel, const QString& text)
{
    if (channel >= 1 && channel <= kAuxChannels)
        emit auxCounterChanged(channel, text);
}

} // namespace tarvo::meridan
