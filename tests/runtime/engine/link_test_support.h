// Shared set-up of the link client tests: temporary locations and a recording main-window stand-in.
#pragma once

#include "runtime/engine/link_host.h"
#include "runtime/engine/runtime_context.h"
#include "tests/fixtures/fake_platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <mutex>

namespace tarvo::testing {

// Records what the link client shows; a test may add what the window does with a message.
class RecordingLinkHost : public LinkHost {
public:
    void SetStatusText(const QString& text) override
    {
        status = text;
        statuses.push_back(text);
    }
    void SetConnectEnabled(bool enabled) override { connectEnabled = enabled; }
    void SetConnectHint(const QString& text) override { hint = text; }
    void SetHostBoxText(const QString& text) override { hostBox = text; }
    void AddHostToList(const QString& text) override { hostList.push_back(text); }
    void FocusForwardingPort() override { ++focusCount; }
    void ForcedExitCaptionTick() override { ++forcedExitTicks; }
    void ShowEventCounter(const QString& label, bool red) override
    {
        counterLabel = label;
        counterRed = red;
    }
    void ToggleLinkIcon() override { linkIconVisible = !linkIconVisible; }
    void PostedMessage(MainMessage message, int wParam) override
    {
        posted.push_back({message, wParam});
        if (whenPosted)
            whenPosted(message, wParam);
    }


    QString status = QStringLiteral("  就绪");
    QStringList statuses;
    bool connectEnabled = true;
    QString hint;
    QString hostBox;
    QStringList hostList;
    int focusCount = 0;
    int forcedExitTicks = 0;
    QString counterLabel;
    bool counterRed = false;
    bool linkIconVisible = true;
    QList<QPair<MainMessage, int>> posted;
    // What the window does with a message besides recording it (a box, say).
    std::function<void(MainMessage, int)> whenPosted;
};

// The link connects to the host the tests' servers listen on.
inline void UseLocalHost(RuntimeContext& runtime) { runtime.settings.LinkHost = QStringLiteral("127.0.0.1"); }

// Connects to a test port on that host: the router forwarding rule adds the start port to the forwarding port.
inline void UsePort(RuntimeContext& runtime, int port)
{
    UseLocalHost(runtime);
    runtime.settings.RunModel = 1;
    runtime.settings.TCPPort = QStringLiteral("0");
    runtime.settings.TCPStartPort = port;
}

// Every location in a temporary folder, and a run directory of its own (the runtime's, when one is given).
class TempLocations {
public:
    explicit TempLocations(RuntimeContext* runtime = nullptr)
    {
        runDirectory = locations.path(QStringLiteral("system/OPNVXr/Run1"));
        QDir().mkpath(runDirectory);
        if (runtime)
            runtime->state.RunDirectory = runDirectory;
    }
    QString useDataPath() const { return locations.path(QStringLiteral("UseData.mdb")); }

    fixtures::TemporaryLocations locations;
    QString runDirectory;
};

// Processes the main thread's events until the condition holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QStringList EventTexts(const RecentEvents& events)
{
    QStringList texts;
    for (const auto& item : events.Items())
        texts.push_back(item.text);
    return texts;
}

// Collects the link's log lines (from any thread) while it lives; one collector at a time.
class LinkLogLines {
public:
    LinkLogLines()
    {
        {
            std::lock_guard lock(mutex_);
            lines_.clear();
        }
        previous_ = qInstallMessageHandler(&LinkLogLines::Handle);
    }
    ~LinkLogLines() { qInstallMessageHandler(previous_); }
    LinkLogLines(const LinkLogLines&) = delete;
    LinkLogLines& operator=(const LinkLogLines&) = delete;

    QStringList All() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    QStringList Refusals() const { return All().filter(QStringLiteral(" refused: ")); }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard lock(mutex_);
        if (text.startsWith(QLatin1String("server link:")))
            lines_ << text;
    }
    static inline std::mutex mutex_;
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace tarvo::testing
