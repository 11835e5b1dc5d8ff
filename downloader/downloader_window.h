// Flashor's main window TMainForm "Flashor V5.61": the panel address and link mode, the initialise choice, the
// automatic download, the download button, the hidden project-file row, the progress and status bars, the pop-up
// menu with the adapter tools, the language and the low-version switch; its timers (clock and watchdog, automatic
// download, close, adapter search and address setting) are plain methods so tests drive them.
#pragma once

#include "downloader/adapter_search.h"
#include "downloader/download_client.h"
#include "downloader/flashor_settings.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace tarvo::flashor {

class TTCP_set;
class TWin10DrHELP;

inline constexpr int kVersionMajor = 5;
inline constexpr int kVersionMinor = 61;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The seams to the network: how the panel is connected, where adapters are listed, what sets an address.
    explicit TMainForm(std::unique_ptr<PanelConnector> connector = std::make_unique<SocketConnector>(),
                       std::unique_ptr<AdapterSource> adapters = std::make_unique<SystemAdapterSource>(),
                       std::unique_ptr<AddressRunner> runner = std::make_unique<ProcessAddressRunner>(),
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // The open dialogs (tests set their own); message boxes go through the platform's notifier.
    std::function<QString()> chooseProjectFile;
    std::function<std::optional<QString>()> chooseRuntimeImage;

    void FormCreate();
    void FormShow();
    void BitBtn1Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void LinkModeChange();
    void C1Click();
    void EnglishE1Click();
    void N7Click();
    void CheckBox1Click();
    void BitBtn2Click();
    bool SettingsSaved() const { return keyUsable_; }

    DownloadClient& Client() { return client_; }
    AdapterSearch& Search() { return *search_; }
    TTCP_set& AdapterWindow() { return *adapterWindow_; }
    TWin10DrHELP& DriverHelp() { return *driverHelp_; }
    const FlashorSettings& Settings() const { return settings_; }

    QComboBox* ComboBox1 = nullptr;
    QLineEdit* TCPPort0 = nullptr;
    QComboBox* LinkMode = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* TCPPort1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Panel4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N3 = nullptr;
    QAction* IP1 = nullptr;
    QAction* N5 = nullptr;
    QAction* WIN101 = nullptr;
    QAction* N7 = nullptr;
    QMenu* L1 = nullptr;
    QAction* C1 = nullptr;
    QAction* EnglishE1 = nullptr;
    QTimer Timer1;   // 1 s: clock and watchdog
    QTimer Timer2;   // 500 ms once: automatic download
    QTimer Timer3;   // 500 ms once: close after an automatic download

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyLanguage();
    void SetStatus(const QString& text);
    void SetProgress(qint64 value, qint64 maximum);
    void ShowAdapterWindow();

    FlashorSettings settings_;
    bool keyUsable_ = false;
    bool shownOnce_ = false;
    DownloadClient client_;
    std::unique_ptr<AdapterSearch> search_;
    TTCP_set* adapterWindow_ = nullptr;
    TWin10DrHELP* driverHelp_ = nullptr;
};

} // namespace tarvo::flashor
