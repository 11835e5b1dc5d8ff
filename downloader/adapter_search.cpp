/*
 * Finds the operator panel's USB network adapter and gives it a fixed address in the panel's
 * network. StartSearch arms Timer5; Timer5Timer lists the adapters from the AdapterSource, shows
 * them, and picks one that matches by description before one that matches only by driver. It then
 * either reports the panel ready, picks a free host number and arms Timer4, reports a missing
 * cable, or searches again. Timer4Timer builds the command with AddressCommand, hands it to the
 * AddressRunner and starts PollTimer. The runner's callback reads the address back and calls
 * Finish, which reports the result and may schedule the next search. The callback, AddressPoll and
 * Finish all check setting_ and settingRun_, so only the current setting's result counts.
 */
#include "downloader/adapter_search.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace tarvo::flashor {
namespace {

constexpr Text kGetInfo{" 开始获取网卡信息 。。。", " Get network card information..."};
constexpr Text kPanelOk{"HMI连接OK！", "HMI connection OK!"};
constexpr Text kDistribution{"分配在: ", "Distribution in: "};
constexpr Text kIpNotSet{"IP未设置,现在进行自动设置。。。", "IP not set, now automatically set..."};
constexpr Text kPanelReady{"HMI连接OK，IP设置OK，等待下载命令!", "HMI OK, waiting download command!"};
constexpr Text kNoCable{"HMI不存在，请检查数据线是否接好！", "Please check data line is connected!"};
constexpr Text kNoInfo{"获取信息失败，请关闭重新启动尝试！", "Failed to get information, please close the restart attempt! "};
constexpr Text kSettingIp{"自动设置IP中，请稍候......", "Auto set IP, please wait..."};
constexpr Text kSetOk{"设置IP成功！", "Set IP to succeed!"};
constexpr Text kSetDone{"设置IP完毕！", "Set IP to complete!"};
constexpr Text kSetFailed{"设置IP失败！", "Set IP failed!"};

// Reads at most the file's first line (readLine(256) stops after 255 bytes) and trims it. A file
// that cannot be opened gives an empty string, so callers treat a missing sysfs entry like an
// empty one.
QString ReadLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

// A plain text prefix test on each address string, so one address in the panel's network is
// enough.
bool InPanelNetwork(const QStringList& addresses)
{
    return std::any_of(addresses.begin(), addresses.end(),
                       [](const QString& a) { return a.startsWith(QLatin1String(kPanelNetwork)); });
}

} // namespace

// Built once on first use; the reference stays valid for the whole program.
const QStringList& PanelDescriptions()
{
    static const QStringList d{QStringLiteral("Bexor USB Remote Network"), QStringLiteral("DraventHMI"),
                               QStringLiteral("Remote NDIS"), QStringLiteral("HMI RNDIS")};
    return d;
}

const QStringList& PanelDrivers()
{
    static const QStringList d{QStringLiteral("rndis_host"), QStringLiteral("cdc_ether"), QStringLiteral("cdc_ncm")};
    return d;
}

PanelMatch MatchPanel(const AdapterInfo& adapter)
{
    const QStringList& descriptions = PanelDescriptions();
    if (std::any_of(descriptions.begin(), descriptions.end(),
                    [&](const QString& d) { return adapter.description.contains(d, Qt::CaseInsensitive); }))
        return PanelMatch::Description;
    const bool otherNetwork = std::any_of(adapter.ipv4.begin(), adapter.ipv4.end(), [](const QString& a) {
        return !a.startsWith(QLatin1String(kPanelNetwork));
    });
    return PanelDrivers().contains(adapter.driver) && !otherNetwork ? PanelMatch::Driver : PanelMatch::None;
}

SystemAdapterSource::SystemAdapterSource(QString sysNetRoot) : root_(std::move(sysNetRoot)) {}

std::vector<AdapterInfo> SystemAdapterSource::Adapters()
{
    // Interfaces whose type file reads this value are skipped; an unreadable type reads as empty
    // and the interface is kept.
    constexpr char kLoopbackType[] = "772";
    std::vector<AdapterInfo> out;
    const QDir root(root_);
    // Listed by name, so the adapter order, and with it the first match, is the same on every
    // search.
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = root.filePath(name);
        if (ReadLine(dir + QStringLiteral("/type")) == QLatin1String(kLoopbackType))
            continue;
        AdapterInfo info;
        info.name = name;
        // A USB adapter's device is one interface of the USB device: its own string, then the device's product.
        const QString device = QFileInfo(dir + QStringLiteral("/device")).canonicalFilePath();
        if (!device.isEmpty()) {
            QStringList parts;
            for (const QString& file :
                 {device + QStringLiteral("/interface"), QFileInfo(device).path() + QStringLiteral("/product")}) {
                const QString text = ReadLine(file);
                if (!text.isEmpty())
                    parts << text;
            }
            info.description = parts.join(QStringLiteral(", "));
            const QFileInfo driver(device + QStringLiteral("/driver"));
            // The driver is the last path component of the symlink's target, e.g. "rndis_host".
            // Without a device link, description and driver stay empty, which MatchPanel rates
            // None.
            if (driver.isSymLink())
                info.driver = QFileInfo(driver.symLinkTarget()).fileName();
        }
        for (const QNetworkAddressEntry& entry : QNetworkInterface::interfaceFromName(name).addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                info.ipv4 << entry.ip().toString();
        out.push_back(std::move(info));
    }
    return out;
}

// Under test, done(-1) runs before Run returns. Otherwise the process has no parent and deletes
// itself after it finishes or fails to start. The kill timer is parented to the process and goes
// with it. It fires after 1,000 × 100 ms = 100 s, when AddressPoll gives up. A crash or kill ends
// as a CrashExit, which is reported as -1.
void ProcessAddressRunner::Run(const QString& program, const QStringList& arguments, std::function<void(int)> done)
{
    if (UnderTest()) {
        qWarning().noquote() << "under test: not run:" << program << arguments.join(QLatin1Char(' '));
        done(-1);
        return;
    }
    auto* process = new QProcess;
    // A command that hangs is ended once the search has given up on it.
    QTimer::singleShot(kAddressPolls * kAddressPollMs, process, [process] { process->kill(); });
    process->setProgram(program);
    process->setArguments(arguments);
    // The command's output goes to this program's own stdout and stderr.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit ? code : -1);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            done(-1);
            process->deleteLater();
        }
    });
    process->start();
}

std::optional<std::pair<QString, QStringList>> AddressCommand(const QString& adapter, int n, const QString& nmcliPath,
                                                              const QString& ipPath)
{
    // The first character cannot be '-', so the name is never read as an option; names are 1 to 15
    // characters. Host numbers outside 1..254 give nothing.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.:@-]{0,14}$"));
    if (!plainName.match(adapter).hasMatch() || n < 1 || n > 254)
        return std::nullopt;
    const QString address = QStringLiteral("%1%2/24").arg(QLatin1String(kPanelNetwork)).arg(n);
    if (!nmcliPath.isEmpty())
        return std::pair{nmcliPath, QStringList{QStringLiteral("device"), QStringLiteral("modify"), adapter,
                                                QStringLiteral("ipv4.method"), QStringLiteral("manual"),
                                                QStringLiteral("ipv4.addresses"), address}};
    if (!ipPath.isEmpty())
        return std::pair{ipPath, QStringList{QStringLiteral("address"), QStringLiteral("add"), address,
                                             QStringLiteral("dev"), adapter}};
    return std::nullopt;
}

AdapterSearch::AdapterSearch(DownloadClient& client, std::unique_ptr<AdapterSource> source,
                             std::unique_ptr<AddressRunner> runner, QObject* parent)
    : QObject(parent), client_(client), source_(std::move(source)), runner_(std::move(runner))
{
    // Empty when the program is not on PATH, which makes AddressCommand return nothing.
    nmcliPath = QStandardPaths::findExecutable(QStringLiteral("nmcli"));
    ipPath = QStandardPaths::findExecutable(QStringLiteral("ip"));
    Timer5.setInterval(kSearchMs);
    Timer5.setSingleShot(true);
    Timer4.setInterval(100);
    Timer4.setSingleShot(true);
    PollTimer.setInterval(kAddressPollMs);
    connect(&Timer5, &QTimer::timeout, this, &AdapterSearch::Timer5Timer);
    connect(&Timer4, &QTimer::timeout, this, &AdapterSearch::Timer4Timer);
    connect(&PollTimer, &QTimer::timeout, this, &AdapterSearch::AddressPoll);
}

AdapterSearch::~AdapterSearch() = default;

// Sends the text, in the client's language, plus the tail to both the memo and the status line.
void AdapterSearch::Line(Text text, const QString& tail)
{
    const QString line = client_.Say(text) + tail;
    emit memoLine(line);
    emit statusText(line);
}

void AdapterSearch::Timer5Timer()
{
    Timer5.stop();
    emit statusText(client_.Say(kGetInfo));
    const std::vector<AdapterInfo> adapters = source_->Adapters();
    // Nothing restarts the search from this branch.
    if (adapters.empty()) {
        Line(kNoInfo);
        return;
    }
    QStringList listing;
    for (const AdapterInfo& a : adapters)
        listing << QStringLiteral("%1: %2 [%3]  %4").arg(a.name, a.description, a.driver,
                                                         a.ipv4.join(QStringLiteral(", ")));
    emit memoText(listing.join(QLatin1Char('\n')));

    // An adapter named by its USB strings comes before one that only has the driver of such adapters.
    auto panel = std::find_if(adapters.begin(), adapters.end(),
                              [](const AdapterInfo& a) { return MatchPanel(a) == PanelMatch::Description; });
    if (panel == adapters.end())
        panel = std::find_if(adapters.begin(), adapters.end(),
                             [](const AdapterInfo& a) { return MatchPanel(a) == PanelMatch::Driver; });
    const QString dashes(60, QLatin1Char('-'));
    if (panel != adapters.end()) {
        emit memoLine(QString());
        emit memoLine(dashes);
        Line(kPanelOk);
        // Stays true, so a later search that misses the adapter reports the cable instead of
        // searching again.
        panelSeen_ = true;
        panelAdapter_ = panel->name;
        Line(kDistribution, panel->name);
        if (!InPanelNetwork(panel->ipv4)) {
            // The first host number of the panel's network that no adapter of this machine holds yet.
            number_ = 10;
            for (int n = 2; n <= 9 && number_ == 10; ++n) {
                const QString address = QLatin1String(kPanelNetwork) + QString::number(n);
                if (std::none_of(adapters.begin(), adapters.end(),
                                 [&](const AdapterInfo& a) { return a.ipv4.contains(address); }))
                    number_ = n;
            }
            Line(kIpNotSet);
            // No search is scheduled here; Finish schedules the next one after the setting.
            Timer4.start();
            return;
        }
        // With an address already in the network, the search stops and the download may begin.
        Line(kPanelReady);
        emit panelReady();
        return;
    }
    if (panelSeen_) {
        emit memoLine(QString());
        emit memoLine(dashes);
        Line(kNoCable);
        return;
    }
    // The search repeats only until the client has connected once.
    if (!client_.ConnectedOnce())
        StartSearch();
}

void AdapterSearch::Timer4Timer()
{
    Timer4.stop();
    // A command is still running, so a second trigger is ignored.
    if (setting_)
        return;
    emit memoLine(QString());
    emit memoLine(QString(60, QLatin1Char('-')));
    emit memoLine(client_.Say(kSettingIp));
    emit statusText(QLatin1Char(' ') + client_.Say(kSettingIp));
    const auto command = AddressCommand(panelAdapter_, number_, nmcliPath, ipPath);
    // A rejected name, an out-of-range number or no tool at all fails at once, without starting
    // the poll.
    if (!command) {
        Finish(false);
        return;
    }
    setting_ = true;
    polls_ = 0;
    // The callback captures this run's number. It drops its result if the object is gone, if a
    // newer run started, or if Finish already ran, e.g. after the poll limit.
    const quint64 run = ++settingRun_;
    emit progress(0, kAddressBar);
    PollTimer.start();
    const QString adapter = panelAdapter_;
    const QString address = QLatin1String(kPanelNetwork) + QString::number(number_);
    QPointer<AdapterSearch> self(this);
    runner_->Run(command->first, command->second, [self, run, adapter, address](int code) {
        if (!self || run != self->settingRun_ || !self->setting_)
            return;
        // Success needs exit code 0 and the adapter listing the address (without "/24") when read
        // back.
        bool held = false;
        if (code == 0)
            for (const AdapterInfo& a : self->source_->Adapters())
                held = held || (a.name == adapter && a.ipv4.contains(address));
        self->Finish(held);
    });
}

// Runs every 100 ms while setting. After more than 1,000 polls (about 100 s) the setting fails.
// The bar shows polls modulo 500: poll 501 shows 1, so it fills twice.
void AdapterSearch::AddressPoll()
{
    if (!setting_) {
        PollTimer.stop();
        return;
    }
    ++polls_;
    if (polls_ > kAddressPolls) {
        Finish(false);
        return;
    }
    emit progress(polls_ % kAddressBar, kAddressBar);
}

void AdapterSearch::Finish(bool ok)
{
    // Cleared first, so a late runner callback or poll tick does nothing.
    setting_ = false;
    PollTimer.stop();
    if (ok) {
        emit memoLine(client_.Say(kSetOk));
        emit statusText(QLatin1Char(' ') + client_.Say(kSetOk));
        emit memoLine(client_.Say(kSetDone));
        emit statusText(QLatin1Char(' ') + client_.Say(kSetDone));
    } else {
        emit memoLine(client_.Say(kSetFailed));
        emit statusText(QLatin1Char(' ') + client_.Say(kSetFailed));
    }
    emit progress(0, kAddressBar);
    // The next search finds the address and may start the download; after a failure it would try the same
    // setting again, so it waits a few seconds first.
    if (!client_.ConnectedOnce())
        StartSearch(ok ? kSearchMs : kSearchAfterFailedSettingMs);
}

} // namespace tarvo::flashor
