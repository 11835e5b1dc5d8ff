// Meridan's window: the tabs "Link Configure", "Link Log" and "Assistant Fun", the pop-up menu shared with the
// notification-area icon, and the close rules. It only shows and edits what the core holds.
#pragma once

#include "link_server/core/meridan_core.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTabWidget;

namespace tarvo::meridan {

// A round state lamp: grey when closed, lime when open, toggled on each reply.
class LampWidget : public QWidget {
    Q_OBJECT
public:
    explicit LampWidget(QWidget* parent = nullptr);
    void SetColour(LampColour colour);
    LampColour Colour() const { return colour_; }
    static QColor ColourOf(LampColour colour);
    QSize sizeHint() const override { return {16, 16}; }

signals:
    void contextRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LampColour colour_ = LampColour::Grey;
};

// A read-only log, white on black, emptied whole once it holds more than 600 lines.
class LogMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 600;
    explicit LogMemo(QWidget* parent = nullptr);
    void AddLine(const QString& line);
    QStringList Lines() const;
};

// What the window shows of the lamps and red labels, brought to the screen at most every kRefreshMs. A channel
// answers up to 20 times a second and a link up to 100: drawing each state as it comes cost more of the main
// thread than the polling itself. A lamp that changed since the last refresh changes on screen at the refresh,
// also when it went back to the colour shown, so every reply still blinks; the refresh after shows the colour the
// core holds. A label shows the last text set.
class PanelRefresh {
public:
    static constexpr int kRefreshMs = 80;
    PanelRefresh();
    void AddLamp(LampWidget* lamp);
    void AddLabel(QLabel* label);
    // Lamp or label n in the order they were added.
    void SetLamp(std::size_t n, LampColour colour);
    void SetLabel(std::size_t n, const QString& text);
    // Brings what changed to the screen (the timer's work; tests call it).
    void Apply();
    bool Pending() const { return timer_.isActive(); }

private:
    struct Lamp {
        LampWidget* widget = nullptr;
        LampColour colour = LampColour::Grey; // the core's
        bool changed = false;                 // since the last refresh
    };
    struct Label {
        QLabel* widget = nullptr;
        QString text;
        bool changed = false;
    };
    void Schedule();

    std::vector<Lamp> lamps_;
    std::vector<Label> labels_;
    QTimer timer_;
};

// What the desktop offers Meridan's window, and who started the program; asked once, when the window is made.
struct WindowPlace {
    bool tray = false;             // a notification area takes the icon
    bool windowManager = true;     // a window manager answers requests to iconify
    bool startedByRuntime = false; // a runtime started this program (it names itself in the environment)
    static WindowPlace OfThisDesktop();
};

// Meridan lives in the notification area. Without one (a desktop that has none, a bare X server) its window keeps
// out of the way of the runtime that started it: iconified where a window manager runs, and below every other
// window where none does, never taking the focus; started by hand it shows on the screen. Without a notification
// area the window is the only way to the tabs and the menu, so closing it while it must stay leaves it where it is
// (a window hidden or iconified there may have nothing that brings it back). The pop-up menu is also at the end of
// the tab bar.
class MeridanWindow : public QWidget {
    Q_OBJECT
public:
    explicit MeridanWindow(MeridanCore& core, const WindowPlace& place = WindowPlace::OfThisDesktop(),
                           QWidget* parent = nullptr);
    ~MeridanWindow() override;

    QMenu* PopupMenu() const { return popup_; }
    QTabWidget* Tabs() const { return tabs_; }
    LogMemo* Memo1() const { return memo1_; }
    LogMemo* Memo2() const { return memo2_; }
    LampWidget* LinkLamp(int link) const { return linkLamps_[std::size_t(link - 1)]; }
    LampWidget* AuxLamp(int channel) const { return auxLamps_[std::size_t(channel - 1)]; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    // Lamps and red labels follow the core at the next refresh.
    PanelRefresh& Refresh() { return refresh_; }

    // Shows the window on one of its tabs (menu items "连接配置", "日志查看", "辅助设备").
    void ShowOnTab(int tab);
    // "Save Log": asks for a file, then SaveLogTo.
    void Button1Click();
    // Writes the lines of Memo1 to the file, one a line. False when the file cannot be written.
    bool SaveLogTo(const QString& file) const;
    // "Clear Log".
    void BitBtn2Click();
    // "退出": ends the program unless a link or one of AUX1..AUX4 is open, in which case it only hides.
    void ExitMenuitemClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildLinkPanel(int link);
    QWidget* BuildAuxBox(int channel);
    void ShowLinkSettings(int link);
    void ReadLinkSettings(int link);
    void AddTrayIcon();
    // The start-up hide: into the notification area, or where WindowPlace says when there is none.
    void HideToTray();

    MeridanCore& core_;
    const WindowPlace place_;
    QTabWidget* tabs_ = nullptr;
    LogMemo* memo1_ = nullptr;
    LogMemo* memo2_ = nullptr;
    QMenu* popup_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool updating_ = false;
    PanelRefresh refresh_;

    struct LinkControls {
        QComboBox* protocol = nullptr;
        QComboBox* com = nullptr;
        QSpinBox* id = nullptr;
        QComboBox* baud = nullptr;
        QComboBox* parity = nullptr;
        QComboBox* dataBits = nullptr;
        QComboBox* stopBits = nullptr;
        QSpinBox* fId = nullptr;
        QSpinBox* fLength = nullptr;
        QLabel* counter = nullptr;
    };
    std::array<LinkControls, 2> links_{};
    std::array<LampWidget*, 2> linkLamps_{};
    std::array<LampWidget*, kAuxChannels> auxLamps_{};
    std::array<QLabel*, kAuxChannels> auxCounters_{};
    std::array<QComboBox*, kAuxChannels> auxCom_{};
    std::array<QComboBox*, kAuxChannels> auxBaud_{};
};

} // namespace tarvo::meridan
