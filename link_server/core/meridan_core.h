// Meridan's core, without widgets: the register image, the register data files and the DownloadList, the
// registry values, the work the client service hands over (links, schedules, writes, instruments), and the client
// service. The window and the headless program both run on it; everything runs on the main thread.
#pragma once

#include <functional>

#include "link_server/seams/instrument_channels.h"
#include "link_server/seams/link_scheduler.h"
#include "link_server/core/link_write_queue.h"
#include "platform/net/server_core.h"
#include "platform/net/server_log.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace tarvo::meridan {

class ClientService;

inline constexpr int kServerBitAreaBits = kServerRelayAreaBits;
inline constexpr char kMeridanHint[] = "Meridan\r\nVersion: 1.8.531.0";
// Registry value capping the connections served at once (runtimes and connections that have not yet asked for
// the files); kDefaultConnectionCap when missing or outside 1..kMaxConnectionCap.
inline constexpr char kConnectionCapValue[] = "MaxClientConnections";
// Registry value: seconds within which a client that answers nothing any more is found and disconnected (TCP
// keepalive on every accepted socket); platform::kDefaultKeepAliveSeconds when missing or outside its range.
inline constexpr char kKeepAliveValue[] = "ClientKeepAliveSeconds";
using platform::kDefaultConnectionCap;
using platform::kMaxConnectionCap;
// Registry values bounding Meridan's whole log (both memos, or standard error when headless), all clients and its
// own lines together: lines a second (1..1000000, 512) and KB a second (1..1048576, 32). One client has a share of
// 256 lines and 16 KB of them. The lines past a bound are counted, and the count logged in one line once the
// second is over.
inline constexpr char kLogLinesValue[] = "LinkServerLogLinesPerSecond";
inline constexpr char kLogKBValue[] = "LinkServerLogKBPerSecond";

class MeridanCore : public QObject, public LinkHost, public InstrumentHost {
    Q_OBJECT
public:
    explicit MeridanCore(QObject* parent = nullptr);
    ~MeridanCore() override;

    // Creation: empty state, schedulers and channels, the archive entry of the DownloadList, the registry.
    void FormCreate();
    // First show: opens the client service on the port (the registry's LinkServerPort, 36502 by default; 0 picks a
    // free one), logs the start lines and loads the register data files. False when the port could not be opened.
    bool FormShow(quint16 port);
    // The text of the box shown when the port cannot be opened.
    static QString PortErrorText(quint16 port);

    // Registry (HKLM "Software\OPNVXr").
    void ReadRegistry();
    void SaveRegistry();
    QString DatPath() const { return datPath_; }
    void SetAuxSettings(int channel, AuxPortSettings settings);
    QHostAddress ListenAddress() const { return listenAddress_; }
    int ConnectionCap() const { return connectionCap_; }

    // Register data files, base area 0 (Link1.Dat) or 8 (Link2.Dat).
    bool LoadRegisterDat(int base, const QString& file);
    // The save's line goes to log where one is given (a client's transfer request charges it to that client's
    // share of the log), else to the link log.
    bool SaveRegisterDat(int base, const QString& file, const std::function<void(const QString&)>& log = {});
    const QStringList& DownloadList() const { return downloadList_; }

    // The work handed over by the client service (and the window's start-up hide).
    void HideWindow();
    // Logs the newest ClientRecord.
    void LogNewClient();
    // Link 1 or 2: open its port, close it, prepare its poll list from the read scheme.
    void OpenLink(int link);
    void CloseLink(int link);
    void PrepareScheme(int link);
    // A client's word write: to its area's link unless the area is local (1, 9), then to the instrument side.
    void WordWrite(const ClientWrite& write);
    // A client's bit write: to its area's link.
    void BitWrite(const ClientWrite& write);
    // Information ids -6..-3: start the instrument channels (AUX5 and AUX6 when word 6,680 of area 1 is 1) and
    // queue their settings; close them; clear their statistics; load the register data files again.
    void StartMeters();
    void StopMeters();
    void ClearMeterStatistics();
    void ReloadRegisterDat();

    // Message 21: takes the block and sets the link controls; bad indexes keep the old values.
    void AcceptLinkConfig(const std::array<std::uint8_t, 130>& block);
    void SetReadScheme(std::vector<PollEntry> list1, std::vector<PollEntry> list2);
    void SetFastPolls(const FastPollTable& table);
    void SetSettings(int link, const LinkSettings& settings);

    ClientService& Service() { return *service_; }
    // The log's bounds; LinkLog and AuxLog write within them.
    platform::ServerLog& Logger() { return log_; }
    void SetScheduler(int link, std::unique_ptr<LinkScheduler> scheduler);
    LinkScheduler* Scheduler(int link) const { return link == 1 ? link1_.get() : link2_.get(); }
    // The scheduler of a register area's link: areas 0..7 link 1, 8..15 link 2; none outside them.
    LinkScheduler* AreaLink(int area) const { return area >= 0 && area < 16 ? Scheduler(area < 8 ? 1 : 2) : nullptr; }
    void SetInstruments(std::unique_ptr<InstrumentChannels> instruments);
    InstrumentChannels& Instruments() { return *instruments_; }

    // Closing the window only hides it while one of these holds.
    bool HideOnClose() const { return hideOnClose_; }
    void SetHideOnClose(bool on) { hideOnClose_ = on; }
    bool WindowMustStay() const;

    // LinkHost
    WordImage& RegisterImage() override { return words_; }
    BitImage& RelayImage() override { return bits_; }
    const LinkSettings& Settings(int link) const override { return link == 2 ? settings2_ : settings1_; }
    const std::vector<PollEntry>& PollList(int link) const override { return link == 2 ? poll2_ : poll1_; }
    const FastPollTable& FastPolls() const override { return fastPolls_; }
    const LinkConfig& Config() const override { return config_; }
    bool LinkOpen(int link) const override { return link == 2 ? link2Open_ : link1Open_; }
    void SetLinkOpen(int link, bool open) override;
    void Single_W_Register(int area, int start, int count) override;
    void Single_B_Register(int area, int start, int count) override;
    void SendPortError(int port) override;
    void LinkLog(const QString& line) override;
    void SetLinkLamp(int link, LampColour colour) override;
    void ToggleLinkLamp(int link) override;
    void SetLinkCounter(int link, const QString& text) override;

    // InstrumentHost
    AuxPortSettings AuxSettings(int channel) const override;
    void AuxLog(const QString& line) override;
    void SetAuxLamp(int channel, LampColour colour) override;
    void ToggleAuxLamp(int channel) override;
    void SetAuxCounter(int channel, const QString& text) override;
    bool MetersStarted() const override { return metersStarted_; }

signals:
    void linkLogLine(const QString& line); // Memo1
    void auxLogLine(const QString& line);  // Memo2
    void hideRequested();                  // the start-up hide
    void linkSettingsChanged(int link);
    void linkLampChanged(int link, tarvo::meridan::LampColour colour);
    void linkCounterChanged(int link, const QString& text);
    void auxSettingsChanged(int channel);
    void auxLampChanged(int channel, tarvo::meridan::LampColour colour);
    void auxCounterChanged(int channel, const QString& text);
    // DelayTerminate fired: the registry is saved, the program ends.
    void terminateRequested();

private:
    void AddToDownloadList(const QString& file);
    void LoadBothRegisterDat();
    void LogLastClient();

    WordImage words_;
    BitImage bits_;
    QString datPath_;
    QStringList downloadList_;
    QHostAddress listenAddress_{QHostAddress::LocalHost};
    int connectionCap_ = kDefaultConnectionCap;
    std::array<AuxPortSettings, kAuxChannels> aux_{};
    LinkSettings settings1_;
    LinkSettings settings2_;
    LinkConfig config_;
    std::vector<PollEntry> poll1_;
    std::vector<PollEntry> poll2_;
    FastPollTable fastPolls_;
    bool hideOnClose_ = false;
    bool link1Open_ = false;
    bool link2Open_ = false;
    bool metersStarted_ = false;
    std::array<LampColour, 3> linkLamps_{};
    std::array<LampColour, kAuxChannels + 1> auxLamps_{};
    // Both links' client writes, handed to both schedulers.
    std::shared_ptr<LinkWriteQueues> writeQueues_ = std::make_shared<LinkWriteQueues>();
    std::unique_ptr<LinkScheduler> link1_;
    std::unique_ptr<LinkScheduler> link2_;
    std::unique_ptr<InstrumentChannels> instruments_;
    platform::ServerLog log_;
    std::unique_ptr<ClientService> service_;
};

} // namespace tarvo::meridan
