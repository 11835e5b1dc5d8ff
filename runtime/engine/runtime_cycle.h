// The runtime cycle of a loaded project: page switching, the action of a button press, the 100 ms timer (recipes,
// Clock macro, page-change register, alarm scan and sound, remote exit) and the 1 s clock. Main thread only; the
// timers are plain methods, so tests drive them tick by tick. The images, the project's header, recipe settings
// and alarm texts and the page model are those of the runtime's context.
#pragma once

#include "protocol/word_frame.h"
#include "runtime/engine/alarm_scan.h"
#include "runtime/engine/record_buffer_sides.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvo {

class CycleWindow;
class LinkSendPath;
class PageForm;
class PageHost;
class RecordFiles;
class RuntimeContext;
struct ScreenObject;

class RuntimeCycle final : public AlarmTextLanguage, public AlarmScan {
public:
    static constexpr int kAlarmLatchSize = 101;
    static constexpr int kRecipeChunkWords = 20;
    static constexpr int kRecipeReadGiveUpTicks = 150;
    // Ticks from the start of a recipe write to the clearing of its request bit: one chunk a tick, then 100 ms
    // after the last chunk and 1,000 ms more.
    static constexpr int kRecipeWriteTailTicks = 11;

    // page: the screen engine's host (null: no page is shown until one is set).
    RuntimeCycle(RuntimeContext& context, CycleWindow& window, PageHost* page, LinkSendPath* link,
                 RecordFiles* records);

    // Unit seams set once the units exist (a null one is skipped).
    void SetPageHost(PageHost* page) { page_ = page; }
    void SetLink(LinkSendPath* link) { link_ = link; }
    void SetRecordFiles(RecordFiles* records) { records_ = records; }
    // The clock the alarm scan and the 1 s timer read (the PC clock unless a test sets another).
    void SetClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // Back to the state of a fresh load: no standing alarm, no recipe transfer.
    void ResetForProject();
    // The recipe tables were read again: the next tick copies the current record and name anew.
    void RecipeTablesReloaded() { lastRecipeShown_ = -1; }
    // After a project has loaded: the cycle starts afresh and shows the first page.
    void ShowFirstPage(int page);

    // Shows the state's CurrentPage; callers set it (and PreviousPage when they mean a move) first.
    void PageRefresh();
    // Window message 0xDADA: the window-page host shows the page decoded last.
    void ShowWindowPageAgain();
    // The operator closed the window page by its title bar: the full-screen page under it, whose number its form
    // holds, is shown again (and refreshes again).
    void WindowPageClosed();
    // The full-screen page form, if one exists; freeing it leaves none.
    PageForm* FullScreenForm() const { return pageForm_; }
    // The full-screen page is the one in use: no window page is shown over it.
    bool FullScreenPageInUse() const { return fullScreenInUse_; }
    void FreePageForm();
    // The action of the button CurrentObject for the key number of window message 0x405.
    void FunKeyManage(int key);
    // The same for an explicit button record.
    void FunKeyManage(int key, const ScreenObject& button);
    // Speaks a text at the speech volume of the settings when speech is available.
    void Out_Speak(const QString& text);

    void Timer100msTimer();
    void Timer1sec();
    void Timer1sec(const QDateTime& now);

    int PreviousPage() const { return previousPage_; }
    void SetPreviousPage(int page) { previousPage_ = page; }
    // AlarmTextLanguage: fixed when a page is shown.
    int AlarmTextOffset() const override { return alarmTextOffset_; }
    int CurrentAlarmNumber() const override { return currentAlarm_; }
    const std::vector<ActiveAlarm>& ActiveAlarmList() const override { return activeAlarms_; }
    bool RecipeReadRunning() const { return readRunning_; }
    bool RecipeWriteRunning() const { return writeRunning_; }

private:
    // A word or bit a button writes: register area and address, or relay area and bit index.
    struct Target {
        bool word = true;
        int area = 0;
        int address = 0;
    };

    // The page panel is enabled while the full-screen page is in use.
    void ShowFullScreenPageInUse(bool inUse);
    void SystemFunction(int number, int key, const ScreenObject& button, const QString& caption);
    void Info(const QString& text);
    void ChangeVolume(int step);
    void NextLanguage();
    void StartCalculator();
    void SaveRecipe();
    void StepRecipe(int step);

    void RecipeView();
    void RecipeWrite();
    void RecipeRead();
    void PageChangeRegister();
    // True when a new alarm arrived in this tick.
    bool AlarmScan();
    void AlarmSound();
    void RemoteExit();

    // Copies count words between register areas; nothing when either range leaves its area.
    bool CopyWords(int fromArea, int from, int toArea, int to, int count);
    std::uint16_t SystemWord(int address) const;
    void SetSystemWord(int address, int value);
    bool Connected() const;
    void Send(const wire::Bytes& message);
    void SendWord(int area, int address, std::uint16_t value);
    QDateTime Now() const { return now_ ? now_() : QDateTime::currentDateTime(); }

    RuntimeContext& context_;
    CycleWindow& window_;
    PageHost* page_;
    PageForm* pageForm_ = nullptr;
    bool fullScreenInUse_ = true;
    LinkSendPath* link_;
    RecordFiles* records_;
    std::function<QDateTime()> now_;

    int alarmTextOffset_ = 0;
    int previousPage_ = 0;

    int lastRecipeShown_ = -1;
    // Recipe write: the chunks taken when the request was seen, and the ticks since.
    bool writeRunning_ = false;
    int writeTick_ = 0;
    std::vector<wire::Bytes> writeChunks_;
    // Recipe read.
    bool readRunning_ = false;
    int readTicks_ = 0;
    std::uint16_t lastChunkStart_ = 0;
    std::uint16_t lastChunkCount_ = 0;

    int currentAlarm_ = 0;
    int soundTicks_ = 0;
    int lastShownStanding_ = -1;
    std::array<std::uint8_t, kAlarmLatchSize> alarmLatch_{};
    std::vector<ActiveAlarm> activeAlarms_;
};

} // namespace tarvo
