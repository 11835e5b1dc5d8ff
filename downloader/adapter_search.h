// The search for an operator panel's USB network adapter and the setting of its fixed address in the panel's
// network 222.222.222.x. The adapters come from the network interfaces and sysfs (AdapterSource); each is
// matched by its own description; the address is set by NetworkManager (nmcli) or, without it, by `ip`, started
// with argument lists on the matched interface only (AddressRunner). The result is decided by the exit code and by
// reading the address back. Under tests the real runner refuses to run.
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
    QString description;   // USB product and interface strings and the driver, as sysfs gives them
    QStringList ipv4;      // its IPv4 addresses
};

class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    virtual std::vector<AdapterInfo> Adapters() = 0;
};

// The machine's interfaces (loopback left out).
class SystemAdapterSource : public AdapterSource {
public:
    std::vector<AdapterInfo> Adapters() override;
};

class AddressRunner {
public:
    virtual ~AddressRunner() = default;
    // Starts the program with its arguments; `done` gets the exit code (-1: not run).
    virtual void Run(const QString& program, const QStringList& arguments, std::function<void(int)> done) = 0;
};

// Runs nmcli or ip; refuses (exit code -1, a warning) while TARVO_UNDER_TEST is set.
class ProcessAddressRunner : public AddressRunner {
public:
    void Run(const QString& program, const QStringList& arguments, std::function<void(int)> done) override;
};

// The descriptions any one of which marks an adapter as the panel's (matched without regard to case).
const QStringList& PanelDescriptions();
inline constexpr char kPanelNetwork[] = "222.222.222.";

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

    // One search (`Timer5`) and one address setting (`Timer4`).
    void Timer5Timer();
    void Timer4Timer();
    QTimer Timer5;   // 500 ms once; running at start
    QTimer Timer4;   // 100 ms once

    const QString& PanelAdapter() const { return panelAdapter_; }
    int AddressNumber() const { return number_; }

signals:
    // The adapter listing of a search replaces the memo; the findings are added to it.
    void memoText(const QString& text);
    void memoLine(const QString& line);
    void statusText(const QString& text);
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
};

} // namespace tarvo::flashor
