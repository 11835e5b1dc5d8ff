/*
 * Runs page switching, button presses and timed work over the controller images held in the
 * RuntimeContext. It reports through the CycleWindow and sends through the link, page host and
 * record files, each of which may be null. PageRefresh decodes the page in CurrentPage, falls back
 * to previousPage_ on failure, and shows the page as a full-screen form or a window page before
 * telling the controller its number. Timer100msTimer drives the recipe view, the tick-by-tick
 * recipe write and read, the clock macro, the page-change register, alarms, sound and remote exit.
 * Timer1sec writes the clock and random words. ShowFirstPage clears the per-project state before a
 * project's first page.
 */
#include "runtime/engine/runtime_cycle.h"

#include "platform/media/program_starter.h"
#include "platform/media/sound.h"
#include "platform/media/speech.h"
#include "runtime/engine/cycle_report.h"
#include "runtime/engine/cycle_window.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/engine/login_state.h"
#include "runtime/engine/macro_engine.h"
#include "runtime/engine/main_message.h"
#include "runtime/engine/page_lists.h"
#include "runtime/engine/project_text.h"
#include "runtime/engine/record_files.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/shared_routines.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <chrono>
#include <exception>

namespace tarvo {

namespace {

constexpr int kRecipeTableWords = project::RecipeFile::TableWords;   // area 7 words 0..59,999
constexpr int kRecipeNameWords = 31;                                 // words 8002..8032 per recipe
// Only recipes 0..999 have name slots: 1,000 slots of 31 words each.
constexpr int kRecipeNameRecipes = 1000;
constexpr int kFirstKeepPage = 240;   // page-change values from here on keep the current page

// The 20-word entries that cover count words from address on (the last one holds the rest), cut where they
// would leave the word area.
std::vector<wire::ReadSchemeEntry> Chunks(int address, int count)
{
    std::vector<wire::ReadSchemeEntry> chunks;
    // For example, count 45 gives chunks of 20, 20 and 5 words at address, address + 20 and
    // address + 40. Kind and area are 0 in every entry.
    for (int k = 0; k * RuntimeCycle::kRecipeChunkWords < count; ++k) {
        const int start = address + k * RuntimeCycle::kRecipeChunkWords;
        const int n = std::min(RuntimeCycle::kRecipeChunkWords, count - k * RuntimeCycle::kRecipeChunkWords);
        // The first chunk that would pass the end of the word area, and every chunk after it, is
        // dropped. The covered range can therefore end short of count.
        if (start + n > kRegisterAreaWords)
            break;
        chunks.push_back({0, 0, static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(n)});
    }
    return chunks;
}

} // namespace

bool RuntimeCycle::CopyWords(int fromArea, int from, int toArea, int to, int count)
{
    WordImage& image = context_.registers;
    // Both whole ranges are checked before any word is copied, so false means no word changed.
    if (!image.validRange(fromArea, from, count) || !image.validRange(toArea, to, count))
        return false;
    for (int i = 0; i < count; ++i)
        image.set(toArea, to + i, image.get(fromArea, from + i));
    return true;
}

std::uint16_t RuntimeCycle::SystemWord(int address) const { return context_.registers.get(SystemArea::Area, address); }

// The value is cut to 16 bits, so callers must keep it within 0..65,535 to store what they mean.
void RuntimeCycle::SetSystemWord(int address, int value)
{
    context_.registers.set(SystemArea::Area, address, static_cast<std::uint16_t>(value));
}

// page, link and records may be null, and every use of them in this file checks first.
RuntimeCycle::RuntimeCycle(RuntimeContext& context, CycleWindow& window, PageHost* page, LinkSendPath* link,
                           RecordFiles* records)
    : context_(context), window_(window), page_(page), link_(link), records_(records)
{
}

void RuntimeCycle::ShowFirstPage(int page)
{
    ResetForProject();
    context_.state.CurrentPage = page;
    // previousPage_ is set to the same page, so a page that fails to decode falls back onto it.
    previousPage_ = page;
    PageRefresh();
}

void RuntimeCycle::ResetForProject()
{
    // A value of -1 makes RecipeView copy on the next tick and makes the next bit-mode alarm scan
    // push its row count.
    lastRecipeShown_ = -1;
    writeRunning_ = false;
    writeChunks_.clear();
    readRunning_ = false;
    readTicks_ = 0;
    currentAlarm_ = 0;
    soundTicks_ = 0;
    lastShownStanding_ = -1;
    alarmLatch_.fill(0);
    activeAlarms_.clear();
}

void RuntimeCycle::FreePageForm()
{
    if (pageForm_)
        pageForm_->Release();
    pageForm_ = nullptr;
}

void RuntimeCycle::ShowFullScreenPageInUse(bool inUse)
{
    // The flag also decides whether PageRefresh calls FocusOrganEnter on the full-screen form.
    fullScreenInUse_ = inUse;
    window_.SetPagePanelEnabled(inUse);
}

void RuntimeCycle::ShowWindowPageAgain()
{
    if (PageHost* host = page_)
        host->ShowWindowPage();
}

void RuntimeCycle::WindowPageClosed()
{
    if (!pageForm_)
        return;
    // The tag holds the page number the full-screen form was created for, and that page becomes
    // current again.
    context_.state.CurrentPage = pageForm_->Tag();
    PageRefresh();
}

bool RuntimeCycle::Connected() const { return link_ && link_->Connected(); }

void RuntimeCycle::Send(const wire::Bytes& message)
{
    if (link_)
        link_->SendLinkMessage(message);
}

void RuntimeCycle::SendWord(int area, int address, std::uint16_t value)
{
    const std::uint16_t words[1] = {value};
    Send(wire::BuildWordBlock(static_cast<std::uint16_t>(area), static_cast<std::uint16_t>(address), words));
}

// --- page switch -------------------------------------------------------------------------------------------------

void RuntimeCycle::PageRefresh()
{
    try {
        RuntimeState& rt = context_.state;
        PageHost* host = page_;
        // Before the new page is decoded, FocusOrganEnter runs on the full-screen form while it is
        // in use, and on an open window page's form.
        if (pageForm_ && fullScreenInUse_)
            pageForm_->FocusOrganEnter();
        if (host && host->WindowPageOpen())
            if (PageForm* windowForm = host->WindowPageForm())
                windowForm->FocusOrganEnter();
        // The offset is block length times the raw word 8200, not CurrentLanguage's 0..3 value.
        // For example, block 200 and language 2 give 400.
        alarmTextOffset_ = context_.texts.alarmBlockLength() * SystemWord(SystemArea::Language);

        // If the page does not decode, CurrentPage reverts and nothing else changes apart from the
        // focus calls above.
        if (!window_.DecodePage(rt.CurrentPage)) {
            rt.CurrentPage = previousPage_;
            return;
        }
        // Any WindowFlag other than "Y" means a full-screen page. The open window page is closed,
        // the old form is released, and a new form is created and tagged for WindowPageClosed.
        if (!(context_.pageModel.Header.WindowFlag == "Y")) {
            ShowFullScreenPageInUse(true);
            if (host && host->WindowPageOpen())
                host->CloseWindowPage();
            FreePageForm();
            if (host) {
                pageForm_ = host->CreatePageForm();
                if (pageForm_) {
                    pageForm_->Show();
                    pageForm_->SetTag(rt.CurrentPage);
                }
            }
        } else {
            // Only one page form refreshes at a time: the full-screen one rests under a window page.
            if (pageForm_)
                pageForm_->SetRefreshEnabled(false);
            // An open window page is closed, and its reopening is left to the main window's queue.
            // Otherwise the window page is shown at once.
            if (host && host->WindowPageOpen()) {
                host->CloseWindowPage();
                context_.mainMessages.Post(MainMessage::ShowWindowPage);
            } else if (host) {
                host->ShowWindowPage();
            }
            ShowFullScreenPageInUse(false);
        }

        // The page-number word in area 0 is updated locally even while the link is down. Only the
        // notices to the controller wait on Connected.
        const std::uint16_t page = static_cast<std::uint16_t>(rt.CurrentPage);
        if (Connected())
            Send(wire::BuildPageNotice(page));
        const ProjectHeader& header = context_.header;
        if (header.pageNumberRegisterOn()) {
            const int address = header.pageNumberAddress();
            context_.registers.set(0, address, page);
            if (Connected())
                SendWord(0, address, page);
        }
    } catch (const std::exception&) {
        // The handler's name is reported, and whatever state the earlier steps reached is kept.
        window_.Report().HandlerFailed(QStringLiteral("PageRefresh"));
    }
}

// --- buttons -----------------------------------------------------------------------------------------------------

void RuntimeCycle::Out_Speak(const QString& text)
{
    if (context_.state.SpeechAvailable && !text.isEmpty())
        platform::Speech().speak(text, context_.settings.Volume * 10);
}

void RuntimeCycle::FunKeyManage(int key)
{
    const PageModel& model = context_.pageModel;
    // If no valid object is current, the key does nothing.
    if (model.CurrentObject < 0 || model.CurrentObject >= kScreenObjectSlots)
        return;
    FunKeyManage(key, model.Objects[static_cast<std::size_t>(model.CurrentObject)]);
}

void RuntimeCycle::FunKeyManage(int key, const ScreenObject& button)
{
    try {
        RuntimeState& rt = context_.state;
        const QString caption =
            ProjectTextToUnicode(button.Text1.View(), context_.header.utf8Texts(0));
        Out_Speak(caption);

        // The value and page words of Param2 are signed and split toward zero: 0xFFFDFFFF is -2 and -1. The
        // address is unsigned, the same rule the read scheme polls it by.
        const int areaCode = AreaOf(button);
        const int address = ButtonAddress(button);
        // Division and remainder truncate toward zero. For example, Param2 0x0003000A gives value
        // 3 and page 10.
        const int value = button.Param2 / 65536;
        const int page = button.Param2 % 65536;
        Target target;
        // Codes whose low three bits are 0 or 1 name word areas and keep their number. Any other
        // code is a bit area numbered two lower, so code 3 is relay area 1, and its address
        // becomes a bit index for the PLC type.
        target.word = (areaCode & 7) == 0 || (areaCode & 7) == 1;
        target.area = target.word ? areaCode : areaCode - 2;
        target.address = target.word ? address : BitIndexForPlcType(context_.plcTypes, target.area, address, 0);
        const bool targetValid = target.word ? context_.registers.valid(target.area, target.address)
                                             : context_.relays.valid(target.area, target.address);

        // Rights are checked only when RunMode is not 0 and Word3 has bit 0x02. The required level
        // is the low nibble of Word2.
        if (rt.RunMode != 0 && (button.Word3 & 0x02)) {
            const int level = button.Word2 & 0x0F;
            if (level == 6) {
                // The controller permits the press through the word or bit right after the written one.
                const int next = target.word ? context_.registers.get(target.area, target.address + 1)
                                             : context_.relays.get(target.area, target.address + 1);
                if (next == 0) {
                    window_.Report().PressRefused(QStringLiteral("控制器状态不允许,不能操作 ！"));
                    return;
                }
            } else if (rt.UserLevel < level) {
                window_.Report().PressRefused(QStringLiteral("操作权限不够,不能操作 ！"));
                return;
            }
        }

        if (button.Word3 & 0x04) {
            // Nothing is written while the link is down or when FunKeyWorksOnBlock refuses the
            // button. The logout and page change below still follow.
            if (FunKeyWorksOnBlock(button) && Connected()) {
                if (!targetValid) {
                    qWarning("function key: target %d/%d outside the images, nothing written", areaCode, address);
                } else if (target.word) {
                    // The local image takes the value before it is sent, so the page shows the
                    // write before the controller answers.
                    context_.registers.set(target.area, target.address, static_cast<std::uint16_t>(value));
                    SendWord(target.area, target.address, static_cast<std::uint16_t>(value));
                } else {
                    bool bit = context_.relays.get(target.area, target.address) != 0;
                    // Value 0 sets the bit, 1 clears it and 2 toggles it. Any other value resends
                    // the bit unchanged.
                    switch (value) {
                    case 0: bit = true; break;
                    case 1: bit = false; break;
                    case 2: bit = !bit; break;
                    default: break;
                    }
                    context_.relays.set(target.area, target.address, bit);
                    const std::uint16_t words[1] = {static_cast<std::uint16_t>(bit ? 1 : 0)};
                    Send(wire::BuildBitBlock(static_cast<std::uint16_t>(target.area),
                                             static_cast<std::uint16_t>(target.address), words));
                }
            }
            if (button.Word3 & 0x20)
                LogOut(context_.state, window_.LoginView());
            // A page of zero or less stays on the current page. previousPage_ keeps the page left,
            // for key 65530.
            if (page > 0) {
                previousPage_ = rt.CurrentPage;
                rt.CurrentPage = page;
                PageRefresh();
            }
        } else if ((button.Word3 & 0x08) && button.Word4 <= 37) {
            SystemFunction(button.Word4, key, button, caption);
        }
    } catch (const std::exception&) {
        window_.Report().HandlerFailed(QStringLiteral("FunKeyManage"));
    }
}

void RuntimeCycle::Info(const QString& text)
{
    window_.Report().Notice(text);
}

// Numbers 1..11 show a fixed text, and 18..29 clear record buffers 1..12 after a confirm. Any
// number without a case or range does nothing.
void RuntimeCycle::SystemFunction(int number, int key, const ScreenObject&, const QString& caption)
{
    static const char* const kInfoTexts[] = {
        nullptr, "在PC机上不用此操作", "在PC机上不用此操作", "在PC机上不用此操作", "在PC机上不用此操作",
        "普通密码登录", "管理密码登录", "系统密码登录", "中级密码登录", "高级密码登录", "超级密码登录", "注销登录",
    };
    RuntimeState& rt = context_.state;
    switch (number) {
    case 0: {
        // Key 65530 returns to the previous page and 65531..65535 are ignored. Every other key
        // asks for a confirm, then sends its information id.
        if (key == 65530) {
            rt.CurrentPage = previousPage_;
            PageRefresh();
            return;
        }
        if (key >= 65531 && key <= 65535)
            return;
        const QString question = QStringLiteral("发送消息 ID:") + QString::number(key) + "\r" +
                                 QStringLiteral("系统会执行 <") + caption + QStringLiteral("> 操作！") + "\r" +
                                 QStringLiteral("您确定吗 ？");
        // The message names the page shown and may acknowledge its alarm list: a yes that comes after that page
        // went away does nothing.
        const ShownPageWatch watch(context_.pageSerial);
        if (!window_.Report().Confirm(question) || watch.PageGone())
            return;
        // A key equal to the page's alarm-history acknowledge key also clears Alarm.db, whether or
        // not the link is up.
        if (AlarmHistoryAcknowledgeKey(context_.pageLists, context_.pageModel) == key && records_)
            records_->Alarm_Clear();
        if (Connected())
            Send(wire::BuildInformationId(static_cast<std::uint16_t>(rt.CurrentPage), static_cast<std::int16_t>(key)));
        return;
    }
    case 12: ChangeVolume(+1); return;
    case 13: ChangeVolume(-1); return;
    case 14: NextLanguage(); return;
    case 15: Info(QStringLiteral("输入法转换")); return;
    case 16: Info(QStringLiteral("按键音开/关")); return;
    case 17: StartCalculator(); return;
    case 30:
        if (window_.Report().Confirm(QStringLiteral("关机\r您确定吗 ？")))
            window_.CloseMainWindow();
        return;
    case 31:
        if (context_.recipeSettings.enabled && context_.recipeSettings.writeAllowed)
            SetSystemWord(SystemArea::RequestFlags, SystemWord(SystemArea::RequestFlags) | 0x01);
        return;
    case 32:
        if (context_.recipeSettings.enabled && context_.recipeSettings.readAllowed)
            SetSystemWord(SystemArea::RequestFlags, SystemWord(SystemArea::RequestFlags) | 0x02);
        return;
    case 33: SaveRecipe(); return;
    case 34: StepRecipe(-1); return;
    case 35: StepRecipe(+1); return;
    case 36:
    case 37: Info(QStringLiteral("在PC机上不用此操作")); return;
    default: break;
    }
    if (number >= 1 && number <= 11) {
        Info(QString::fromUtf8(kInfoTexts[number]));
    } else if (number >= 18 && number <= 29) {
        // Number 18 is buffer 1 and 29 is buffer 12. buffer + 128 (129..140) is the clear command.
        const int buffer = number - 17;
        const QString question = QStringLiteral("记录缓冲区#") + QString::number(buffer) + QStringLiteral("清除") +
                                 "\r" + QStringLiteral("删除的内容不能被恢复,您确定吗 ？");
        if (window_.Report().Confirm(question) && records_)
            records_->AnnalsBuffer_Append(buffer + 128);
    }
}

void RuntimeCycle::ChangeVolume(int step)
{
    // The position stays within 0..10, so 10 + 1 stays 10. Word 8260 gets the percentage 0..100.
    const int position = std::clamp(context_.settings.Volume + step, 0, 10);
    context_.settings.Volume = position;
    window_.SetVolumePosition(position);
    SetSystemWord(SystemArea::Volume, position * 10);
    const QString hint = QStringLiteral("设置为 ") + QString::number(position * 10) + "%";
    window_.SetVolumeHint(hint);
    Out_Speak(hint);
}

void RuntimeCycle::NextLanguage()
{
    int language = SystemWord(SystemArea::Language) + 1;
    // The language cycles through 0..extraLanguages() + 1 and back to 0. With one extra language
    // that is 0, 1, 2, 0. PageRefresh then redraws the page in the new language.
    if (language > context_.header.extraLanguages() + 1)
        language = 0;
    SetSystemWord(SystemArea::Language, language);
    window_.UpdateLanguageMenu();
    PageRefresh();
}

void RuntimeCycle::StartCalculator()
{
    // The desktop's calculator stands for calc.exe; a machine without one says so in the events list.
    for (const char* name : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) {
            if (!platform::Starter().start(path))
                context_.events.Add_OccurrenceItems(QStringLiteral("calc.exe: ") + path +
                                                    QStringLiteral(" could not be started"));
            return;
        }
    }
    context_.events.Add_OccurrenceItems(QStringLiteral("calc.exe: no calculator program is installed on this system"));
}

void RuntimeCycle::SaveRecipe()
{
    if (!context_.recipeSettings.enabled)
        return;
    const int n = context_.recipeSettings.recordWords();
    const int number = SystemWord(SystemArea::RecipeNumber);
    // For example, 100-word records and recipe 5 go to table words 500..599. The record is skipped
    // if it would pass word 59,999.
    const int offset = n * number;
    if (offset <= kRecipeTableWords - n)
        CopyWords(SystemArea::Area, SystemArea::RecipeRecord, project::RecipeFile::TableArea, offset, n);
    if (number < kRecipeNameRecipes) {
        // The stamp is written first because words 8027..8032 are the tail of the 31 name words
        // copied next.
        CopyWords(SystemArea::Area, SystemArea::Clock, SystemArea::Area, SystemArea::RecipeStamp, 6);
        CopyWords(SystemArea::Area, SystemArea::RecipeName, project::RecipeFile::NameArea,
                  number * kRecipeNameWords, kRecipeNameWords);
    }
    // The recipe file is saved even when neither copy ran.
    window_.SaveRecipeFile();
}

void RuntimeCycle::StepRecipe(int step)
{
    if (!context_.recipeSettings.enabled)
        return;
    const int number = SystemWord(SystemArea::RecipeNumber);
    // The number stays within 0..recordCount - 1.
    if (step < 0 && number > 0)
        SetSystemWord(SystemArea::RecipeNumber, number - 1);
    else if (step > 0 && number < context_.recipeSettings.recordCount - 1)
        SetSystemWord(SystemArea::RecipeNumber, number + 1);
}

// --- 100 ms timer ------------------------------------------------------------------------------------------------

void RuntimeCycle::Timer100msTimer()
{
    context_.state.TickNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (context_.recipeSettings.enabled)
        RecipeView();
    const bool runMode1 = context_.state.RunMode == 1;
    const std::uint16_t flags = SystemWord(SystemArea::RequestFlags);
    // A write that has started keeps running each tick even after run mode leaves 1. A new write
    // starts only from bit 0x01 in run mode 1.
    if (writeRunning_ || ((flags & 0x01) && runMode1))
        RecipeWrite();
    if ((flags & 0x02) && runMode1)
        RecipeRead();
    context_.macros.RunClockMacro();
    if (context_.header.pageChangeRegisterOn())
        PageChangeRegister();
    // AlarmScan runs only when alarmMode is not 0, and it returns true only for an alarm that
    // arrived this tick.
    const bool newAlarm = context_.header.alarmMode() != 0 && AlarmScan();
    // A new alarm sounds from the next tick on.
    if (!newAlarm)
        AlarmSound();
    RemoteExit();
}

void RuntimeCycle::RecipeView()
{
    const int number = SystemWord(SystemArea::RecipeNumber);
    // The copy runs only when the recipe number changes, so edits to words 8001.. stay until
    // another recipe is chosen.
    if (number == lastRecipeShown_)
        return;
    lastRecipeShown_ = number;
    const int n = context_.recipeSettings.recordWords();
    const int offset = n * number;
    if (offset <= kRecipeTableWords - n)
        CopyWords(project::RecipeFile::TableArea, offset, SystemArea::Area, SystemArea::RecipeRecord, n);
    if (number < kRecipeNameRecipes)
        CopyWords(project::RecipeFile::NameArea, number * kRecipeNameWords, SystemArea::Area, SystemArea::RecipeName,
                  kRecipeNameWords);
}

// The write sends one 20-word chunk a tick, so chunks leave 100 ms apart; the request bit is cleared 1,100 ms
// after the last chunk. The main thread never sleeps.
void RuntimeCycle::RecipeWrite()
{
    // On the first tick the chunks are built once from the record's current words. Later ticks
    // only send.
    if (!writeRunning_) {
        writeRunning_ = true;
        writeTick_ = 0;
        writeChunks_.clear();
        const int n = context_.recipeSettings.recordWords();
        if (!context_.registers.validRange(SystemArea::Area, SystemArea::RecipeRecord, n))
            qWarning("recipe write: a record of %d words does not fit the system area, nothing sent", n);
        else
            for (const wire::ReadSchemeEntry& chunk : Chunks(context_.recipeSettings.writeAddress, n)) {
                std::vector<std::uint16_t> words(chunk.count);
                // Each chunk reads at the same offset from word 8001 as its address has from
                // writeAddress. For example, writeAddress 100 and a chunk at 120 read from 8021.
                const int from = SystemArea::RecipeRecord + (chunk.address - context_.recipeSettings.writeAddress);
                for (int i = 0; i < chunk.count; ++i)
                    words[static_cast<std::size_t>(i)] = SystemWord(from + i);
                writeChunks_.push_back(wire::BuildWordBlock(0, chunk.address, words));
            }
    }
    const int chunks = static_cast<int>(writeChunks_.size());
    if (writeTick_ < chunks)
        Send(writeChunks_[static_cast<std::size_t>(writeTick_)]);
    // The request bit clears kRecipeWriteTailTicks ticks after the tick that sent the last chunk.
    // With no chunks, only the wait runs.
    if (writeTick_ >= chunks + kRecipeWriteTailTicks - 1) {
        SetSystemWord(SystemArea::RequestFlags, SystemWord(SystemArea::RequestFlags) & ~0x01);
        writeRunning_ = false;
        writeChunks_.clear();
        return;
    }
    ++writeTick_;
}

void RuntimeCycle::RecipeRead()
{
    const int n = context_.recipeSettings.recordWords();
    // The first call only sets up the request and returns. Later calls wait for the header of the
    // last chunk's answer.
    if (!readRunning_) {
        readRunning_ = true;
        readTicks_ = 0;
        const std::vector<wire::ReadSchemeEntry> chunks = Chunks(context_.recipeSettings.readAddress, n);
        if (chunks.empty()) {
            // With no chunks, the expected header has count 0.
            lastChunkStart_ = context_.recipeSettings.readAddress;
            lastChunkCount_ = 0;
        } else {
            lastChunkStart_ = chunks.back().address;
            lastChunkCount_ = chunks.back().count;
        }
        // The header is set to something no block can carry, so only the answer to this request matches.
        if (link_)
            link_->SetLastReceivedBlock({static_cast<std::uint16_t>(~lastChunkStart_),
                                         static_cast<std::uint16_t>(~lastChunkCount_)});
        // The page form's read scheme is replaced by the recipe chunks and sent. SetSchemeWanted
        // is called on the form once the read ends.
        if (pageForm_) {
            pageForm_->ClearReadSchemeList1();
            for (const wire::ReadSchemeEntry& chunk : chunks)
                pageForm_->ReadTabScheme(chunk.kind, chunk.area, chunk.address, chunk.count);
            pageForm_->SenderReadScheme();
        }
        return;
    }
    ++readTicks_;
    const bool answered =
        link_ && link_->LastReceivedBlock() == BlockHeader{lastChunkStart_, lastChunkCount_};
    // Without an answer, the request waits until readTicks_ passes kRecipeReadGiveUpTicks.
    if (!answered && readTicks_ <= kRecipeReadGiveUpTicks)
        return;
    // Words are copied from area 0 into 8001.. only when the answer came before tick
    // kRecipeReadGiveUpTicks. Otherwise the request ends without a copy.
    if (readTicks_ < kRecipeReadGiveUpTicks)
        CopyWords(0, context_.recipeSettings.readAddress, SystemArea::Area, SystemArea::RecipeRecord, n);
    SetSystemWord(SystemArea::RequestFlags, SystemWord(SystemArea::RequestFlags) & ~0x02);
    readRunning_ = false;
    if (pageForm_)
        pageForm_->SetSchemeWanted();
}

void RuntimeCycle::PageChangeRegister()
{
    RuntimeState& rt = context_.state;
    const int address = context_.header.pageChangeAddress();
    // Only the low byte counts, so word 0x0105 means page 5. Zero or the current page does
    // nothing.
    int v = context_.registers.get(0, address) & 0xFF;
    if (v == 0 || v == rt.CurrentPage)
        return;
    previousPage_ = rt.CurrentPage;
    // Values 240..255 keep the current page, yet the word is still zeroed and sent, and the page
    // is refreshed.
    if (v >= kFirstKeepPage)
        v = previousPage_;
    rt.CurrentPage = v;
    context_.registers.set(0, address, 0);
    if (Connected())
        SendWord(0, address, 0);
    PageRefresh();
}

bool RuntimeCycle::AlarmScan()
{
    const ProjectHeader& header = context_.header;
    const int address = header.alarmAddress();
    // Word mode: the area 0 word holds the alarm number. A change restarts the sound counter, and
    // only non-zero numbers are recorded.
    if (header.alarmBitMode() == 0) {
        const int v = context_.registers.get(0, address);
        if (v == currentAlarm_)
            return false;
        currentAlarm_ = v;
        // Setting 3000 makes the next AlarmSound call play at once for any sound period up to 300.
        soundTicks_ = 3000;
        if (v > 0 && records_)
            records_->Alarm_Append(v);
        return v > 0;
    }

    // Bit mode: at most as many alarms as the latch holds, and only bits inside relay area 0.
    const int first = BitIndexForPlcType(context_.plcTypes, 0, address, 0);
    int count = std::min<int>(header.alarmCount(), kAlarmLatchSize);
    // For example, 1,000 bits per area, a first index of 990 and 50 alarms leave 10 bits.
    count = std::clamp(context_.relays.bitsPerArea() - first, 0, count);
    int standing = 0;
    bool arrived = false;
    // The loop breaks on the first new bit. Later bits, both arrivals and releases, wait for the
    // next tick, and standing counts only the bits before the break.
    for (int i = 0; i < count; ++i) {
        const bool on = context_.relays.get(0, first + i) != 0;
        std::uint8_t& latch = alarmLatch_[static_cast<std::size_t>(i)];
        if (on) {
            ++standing;
            if (latch == 0) {
                latch = 1;
                currentAlarm_ = i + 1;
                soundTicks_ = 3000;
                if (records_)
                    records_->Alarm_Append(i + 1);
                const QTime now = Now().time();
                activeAlarms_.push_back({static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(now.hour()),
                                         static_cast<std::uint8_t>(now.minute()),
                                         static_cast<std::uint8_t>(now.second())});
                arrived = true;
                break;
            }
        } else if (latch != 0) {
            latch = 0;
            for (std::size_t k = 0; k < activeAlarms_.size(); ++k)
                if (activeAlarms_[k].number == i + 1) {
                    // The released entry is swapped with the last one, so activeAlarms_ does not
                    // keep arrival order.
                    activeAlarms_[k] = activeAlarms_.back();
                    activeAlarms_.pop_back();
                    break;
                }
        }
    }
    // With no bit standing, currentAlarm_ 0 stops AlarmSound.
    if (standing == 0)
        currentAlarm_ = 0;
    // Rows are pushed only when the page has a standing alarm list and the count changed.
    if (context_.pageLists.standingAlarm >= 0 && standing != lastShownStanding_) {
        lastShownStanding_ = standing;
        window_.SetListRows(context_.pageLists.standingAlarm, standing);
    }
    return arrived;
}

void RuntimeCycle::AlarmSound()
{
    const ProjectHeader& header = context_.header;
    // Only alarm mode 2 sounds.
    if (header.alarmMode() != 2 || currentAlarm_ <= 0)
        return;
    // Period 5 counts ticks 0..49 and plays on the tick after, so the sound repeats every 51 ticks
    // that call AlarmSound.
    if (header.soundPeriod() * 10 > soundTicks_) {
        ++soundTicks_;
        return;
    }
    soundTicks_ = 0;
    // For example, alarm 205 with block length 200 plays A4.wav from the run directory.
    const int file = currentAlarm_ % (context_.texts.alarmBlockLength() + 1);
    platform::Sound().play(context_.state.RunDirectory + QStringLiteral("/A") + QString::number(file) +
                           QStringLiteral(".wav"));
}

// Any peer that can write word 8255 can end the runtime: the link has no login, so the switch stays off unless
// the site wants it.
void RuntimeCycle::RemoteExit()
{
    const TarvoSettings& settings = context_.settings;
    if (settings.InjStop != 1 || SystemWord(SystemArea::RemoteExit) != settings.InjStopDV)
        return;
    // The word is zeroed before the post, so later ticks do not post again.
    SetSystemWord(SystemArea::RemoteExit, 0);
    context_.mainMessages.Post(MainMessage::RemoteExit);
}

// --- 1 s timer ---------------------------------------------------------------------------------------------------

void RuntimeCycle::Timer1sec() { Timer1sec(Now()); }

void RuntimeCycle::Timer1sec(const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    // Qt numbers weekdays from Monday as 1, so the word runs from Sunday as 1 to Saturday as 7.
    const int words[] = {time.hour(), time.minute(), time.second(), date.year(), date.month(), date.day(),
                         date.dayOfWeek() % 7 + 1};
    for (int i = 0; i < 7; ++i)
        SetSystemWord(SystemArea::Clock + i, words[i]);
    // Each random word lies in 0..9,999.
    SetSystemWord(SystemArea::Random, QRandomGenerator::global()->bounded(10000));
    SetSystemWord(SystemArea::Random + 1, QRandomGenerator::global()->bounded(10000));
    const int mode = context_.state.RunMode;
    // Run modes 1 and 2 show the toolbar clock, mode 0 blinks the lamps and runs the marquee, and
    // any other mode shows nothing.
    if (mode == 1 || mode == 2) {
        window_.ShowToolbarClock(now);
    } else if (mode == 0) {
        window_.BlinkPanelLamps();
        window_.ShowMarquee(QStringLiteral("TARVO For NET V5.60  今天:") +
                           now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
}

} // namespace tarvo
