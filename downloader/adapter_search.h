// The search for an operator panel's USB network adapter and the setting of its fixed address in the panel's
// network 222.222.222.x. The adapters come from sysfs and the network interfaces (AdapterSource); each is matched
// by its own USB strings or, failing that, by its USB network driver; the address is set by NetworkManager (nmcli)
// or, without it, by `ip`, started with argument lists on the matched interface only (AddressRunner). The result
// is decided by the exit code and by reading the address back. Under tests the real runner refuses to run.
#pragma once

#include "downloader/download_client.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace tarvo::flashor {

struct AdapterInfo {
    QString name;          // the interface name
    QString description;   // USB interface and product strings, as sysfs gives them
    QString driver;        // the kernel driver of the interface ("rndis_host", ...)
    QStringList ipv4;      // its IPv4 addresses
};

class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    virtual std::vector<AdapterInfo> Adapters() = 0;
};

// The machine's interfaces as the sysfs network class lists them (loopback left out), with their addresses.
class SystemAdapterSource : public AdapterSource {
public:
    explicit SystemAdapterSource(QString sysNetRoot = QStringLiteral("/sys/class/net"));
    std::vector<AdapterInfo> Adapters() override;

private:
    QString root_;
};

class AddressRunner {
public:
    virtual ~AddressRunner() = default;
    // Starts the program with its arguments; `done` gets the exit code (-1: not run).
    virtual void Run(const QString& program, const QStringList& arguments, std::function<void(int)> done) = 0;
};

// Runs nmcli or ip, killed after kAddressPolls polls' time; refuses (exit code -1, a warning) while
// TARVO_UNDER_TEST is set.
class ProcessAddressRunner : public AddressRunner {
public:
    void Run(const QString& program, const QStringList& arguments, std::function<void(int)> done) override;
};

// The descriptions any one of which marks an adapter as the panel's (matched without regard to case).
const QStringList& PanelDescriptions();
// The Linux drivers of USB network adapters as a panel shows up by them.
const QStringList& PanelDrivers();
inline constexpr char kPanelNetwork[] = "222.222.222.";

// How an adapter looks like the panel's: by its USB strings, or only by its driver. A driver alone also fits a
// docking station's network port, so it counts only for an adapter with no address outside the panel's network.
enum class PanelMatch { None, Driver, Description };
PanelMatch MatchPanel(const AdapterInfo& adapter);

// Search and address setting times: a search 500 ms after the last; after a failed setting the next search waits
// a few seconds; the setting is polled every 100 ms, at most 1,000 times, the bar counting polls modulo 500.
inline constexpr int kSearchMs = 500;
inline constexpr int kSearchAfterFailedSettingMs = 5000;
inline constexpr int kAddressPollMs = 100;
inline constexpr int kAddressPolls = 1000;
inline constexpr int kAddressBar = 500;

// The program and arguments that give `adapter` the address 222.222.222.n/24: nmcli when NetworkManager's client
// is installed (`nmcliPath` not empty), else ip. Nothing for an interface name that could pass for an option.
std::optional<std::pair<QString, QStringList>> AddressCommand(const QString& adapter, int n, const QString& nmcliPath,
                                                              const QString& ipPath);

class AdapterSearch : public QObject {
    Q_OBJECT
public:
    AdapterSearch(DownloadClient& client, std::unique_ptr<AdapterSource> source = std::make_unique<SystemAdapterSource>(),
                  std::unique_ptr<AddressRunner> runner = std::make_unique<ProcessAddressRunner>(),
                  QObject* parent = nullptr);
    ~AdapterSearch() override;

    // Where nmcli and ip are (found on PATH unless a test sets them).
    QString nmcliPath;
    QString ipPath;

    // One search (`Timer5`) and one address setting (`Timer4`), whose command is watched by AddressPoll.
    void Timer5Timer();
    void Timer4Timer();
    void AddressPoll();
    // Starts the next search after `delayMs`.
    void StartSearch(int delayMs = kSearchMs) { Timer5.start(delayMs); }
    QTimer Timer5;   // once; running at start
    QTimer Timer4;   // 100 ms once
    QTimer PollTimer;   // 100 ms while an address is being set

    const QString& PanelAdapter() const { return panelAdapter_; }
    int AddressNumber() const { return number_; }

signals:
    // The adapter listing of a search replaces the memo; the findings are added to it.
    void memoText(const QString& text);
    void memoLine(const QString& line);
    void statusText(const QString& text);
    // The address setting's progress bar.
    void progress(qint64 value, qint64 maximum);
    // The panel's adapter holds an address of the panel's network: the download may start.
    void panelReady();

private:
    void Line(Text text, const QString& tail = QString());
    void Finish(bool ok);

    DownloadClient& client_;
    std::unique_ptr<AdapterSource> source_;
    std::unique_ptr<AddressRunner> runner_;
    QString panelAdapter_;     // the panel's adapter found last
    bool panelSeen_ = false;
    int number_ = 10;
    bool setting_ = false;
    int polls_ = 0;
    quint64 settingRun_ = 0;   // a command's result counts only for the run that started it
};

} // namespace tarvo::flashor
