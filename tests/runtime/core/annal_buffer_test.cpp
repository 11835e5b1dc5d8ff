// The record buffers and the alarm history as the runtime keeps them: the record timer, the files it names,
// the counts it publishes to the page's lists, the readers and the record buffer window.
#include "protocol/record_buffer_files.h"
#include "runtime/engine/annal_buffer.h"
#include "runtime/core/annal_buffer_form.h"
#include "runtime/core/main_form.h"
#include "runtime/engine/page_lists.h"
#include "runtime/engine/project_header.h"
#include "runtime/engine/project_language_texts.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/tcp_thread.h"
#include "protocol/screen_object.h"
#include "tests/fixtures/fake_platform.h"
#include "tests/fixtures/fifo_watch.h"
#include "tests/fixtures/held_locks.h"
#include "tests/fixtures/recording_record_buffers.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <bit>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tarvo;
using records::RecordBufferDef;

namespace {

struct Posted {
    MainMessage message;
    qintptr wParam;
    qintptr lParam;
    bool operator==(const Posted&) const = default;
};

class AnnalBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_.state.RunDirectory = locations_.path(QStringLiteral("run"));
        runtime_.state.DataDirectory = locations_.path(QStringLiteral("data")) + '/';
        runtime_.state.UserLevel = -1;
        QDir().mkpath(runtime_.state.RunDirectory);
        QDir().mkpath(runtime_.state.DataDirectory);
        SetClockWords(2024, 1, 5);
        buffers_.now = [this] { return now_; };
        buffers_.post = [this](MainMessage m, qintptr w, qintptr l) { posted_.push_back({m, w, l}); };
    }
    void SetClockWords(int year, int month, int day)
    {
        runtime_.registers.set(SystemArea::Area, SystemArea::Clock + 3, std::uint16_t(year));
        runtime_.registers.set(SystemArea::Area, SystemArea::Clock + 4, std::uint16_t(month));
        runtime_.registers.set(SystemArea::Area, SystemArea::Clock + 5, std::uint16_t(day));
    }
    static RecordBufferDef Periodic(int period, int maxRecords = 100, int start = 10)
    {
        RecordBufferDef d;
        d.enabled = true;
        d.start = std::uint16_t(start);
        d.period = period;
        d.maxRecords = maxRecords;
        return d;
    }
    void Define(int buffer, const RecordBufferDef& def)
    {
        auto defs = buffers_.Definitions();
        defs[std::size_t(buffer - 1)] = def;
        buffers_.SetDefinitions(defs, true);
    }
    static qint64 Size(const QString& path) { return QFileInfo(path).size(); }
    QString Data(const QString& name) const { return runtime_.state.DataDirectory + name; }
    // A record buffer list of the page showing buffer n, its count published at SystemArea word address.
    void AddBufferList(int list, int buffer, int address)
    {
        ScreenObject& o = runtime_.pageModel.Objects[std::size_t(kFirstListSlot + list)];
        o.Kind = skBufferList;
        o.AreaFormat = std::uint8_t(buffer - 1);
        o.Address = std::uint16_t(address);
        runtime_.pageLists.AddBufferList(list);
    }

    RuntimeContext runtime_;
    fixtures::TemporaryLocations locations_;
    fixtures::ScriptedNotifier notifier_;
    AnnalBuffer buffers_{runtime_};
    QDateTime now_{QDate(2024, 1, 5), QTime(23, 59, 58)};
    std::vector<Posted> posted_;
};

TEST_F(AnnalBufferTest, PeriodAndTriggerTakeRecords)
{
    Define(1, Periodic(5));
    Define(2, Periodic(0));
    RecordBufferDef triggered = Periodic(0);
    triggered.onTrigger = true;
    triggered.triggerBit = 17;   // the high word's bit 1
    Define(3, triggered);
    std::array<std::uint8_t, ProjectHeader::Size> header{};
    header[HeaderOffset::TriggerWordAddress] = 200;
    runtime_.header = ProjectHeader(header);

    for (int tick = 0; tick < 10; ++tick)
        buffers_.Timer1Timer();
    EXPECT_EQ(Size(Data("Buffer1.db")), 32 * 3);    // every fifth tick
    EXPECT_EQ(Size(Data("Buffer2.db")), 32 * 11);   // every tick
    EXPECT_FALSE(QFileInfo::exists(Data("Buffer3.db")));

    // The bit rises: one record; it stays: none; it falls and rises again: one more.
    runtime_.registers.set(0, 201, 0x0002);
    buffers_.Timer1Timer();
    buffers_.Timer1Timer();
    EXPECT_EQ(Size(Data("Buffer3.db")), 32 * 2);
    runtime_.registers.set(0, 201, 0x0001);
    buffers_.Timer1Timer();
    runtime_.registers.set(0, 201, 0x0003);
    buffers_.Timer1Timer();
    EXPECT_EQ(Size(Data("Buffer3.db")), 32 * 3);

    // A trigger word at the end of the area has no second word: the buffer is not triggered at all.
    header[HeaderOffset::TriggerWordAddress] = 0x4C;
    header[HeaderOffset::TriggerWordAddress + 1] = 0xFE;   // 65100
    runtime_.header = ProjectHeader(header);
    runtime_.registers.set(0, 201, 0);
    buffers_.Timer1Timer();
    EXPECT_EQ(Size(Data("Buffer3.db")), 32 * 3);
}

TEST_F(AnnalBufferTest, RecordsHoldTheWordsAndTheClock)
{
    Define(1, Periodic(0, 100, 300));
    for (int i = 0; i < 10; ++i)
        runtime_.registers.set(0, 300 + i, std::uint16_t(1000 + i));
    buffers_.AnnalsBuffer_Append(1);
    ASSERT_TRUE(buffers_.Buffer_GetDispInfo(1, 0));
    EXPECT_EQ(buffers_.BufferDisp().date, "2024-01-05");
    EXPECT_EQ(buffers_.BufferDisp().time, "23:59:58");
    EXPECT_EQ(buffers_.BufferDisp().words[9], 1009);

    // A record that would run past the area is not taken.
    Define(2, Periodic(0, 100, 65095));
    buffers_.AnnalsBuffer_Append(2);
    EXPECT_EQ(Size(Data("Buffer2.db")), 32);
}

// A daily buffer's file follows the clock words; the record's own time is the PC clock's.
TEST_F(AnnalBufferTest, DailyBufferStartsANewFileWithTheClockWords)
{
    Define(3, Periodic(0, 0));
    buffers_.AnnalsBuffer_Append(3);
    now_ = QDateTime(QDate(2024, 1, 6), QTime(0, 0, 1));
    buffers_.AnnalsBuffer_Append(3);   // the clock words still say the 5th
    SetClockWords(2024, 1, 6);
    buffers_.AnnalsBuffer_Append(3);
    EXPECT_EQ(Size(Data("Buffer3_20240105.db")), 32 * 3);
    EXPECT_EQ(Size(Data("Buffer3_20240106.db")), 32 * 2);
    ASSERT_TRUE(buffers_.Buffer_GetDispInfo(3, 0));
    EXPECT_EQ(buffers_.BufferDisp().date, "2024-01-06");
    EXPECT_EQ(buffers_.BufferFilePath(3), Data("Buffer3_20240106.db"));
}

TEST_F(AnnalBufferTest, CountsReachThePagesListsAndClearingStartsAgain)
{
    Define(2, Periodic(0, 3));
    Define(5, Periodic(0, 3));
    AddBufferList(1, 2, 500);   // list 1 shows buffer 2
    AddBufferList(4, 5, 600);   // list 4 shows another buffer
    for (int i = 0; i < 4; ++i)
        buffers_.AnnalsBuffer_Append(2);
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 500), 3);
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 501), 0);
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 600), 0);
    EXPECT_EQ(posted_.size(), 4u);
    EXPECT_EQ(posted_.back(), (Posted{MainMessage::BufferRecords, 3, 1}));

    // Stop when full: no record and nothing published.
    RecordBufferDef stop = Periodic(0, 3);
    stop.stopWhenFull = true;
    Define(2, stop);
    posted_.clear();
    buffers_.AnnalsBuffer_Append(2);
    EXPECT_TRUE(posted_.empty());

    buffers_.AnnalsBuffer_Append(2 + 0x80);
    EXPECT_EQ(Size(Data("Buffer2.db")), 32);
    EXPECT_EQ(posted_, (std::vector<Posted>{{MainMessage::BufferRecords, 0, 1}}));
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 500), 0);

    // Count only: the file comes into being with its header alone.
    buffers_.AnnalsBuffer_Append(5 + 0x20);
    EXPECT_EQ(Size(Data("Buffer5.db")), 32);
    EXPECT_EQ(posted_.back(), (Posted{MainMessage::BufferRecords, 0, 4}));

    // Buffer numbers outside 1..12 touch nothing.
    posted_.clear();
    buffers_.AnnalsBuffer_Append(13);
    buffers_.AnnalsBuffer_Append(0 + 0x80);
    EXPECT_TRUE(posted_.empty());
}

TEST_F(AnnalBufferTest, ClearThatCannotDeleteSaysSoAndGoesOn)
{
    Define(1, Periodic(0));
    // A folder where the file should be cannot be deleted as a file.
    QDir().mkpath(Data("Buffer1.db"));
    buffers_.AnnalsBuffer_Append(1 + 0x80);
    ASSERT_EQ(notifier_.shown.size(), 1);
    EXPECT_EQ(notifier_.shown[0].caption, "TARVO");
    EXPECT_EQ(notifier_.shown[0].text, Data("Buffer1.db") + " 数据清除失败!");
    EXPECT_EQ(notifier_.shown[0].icon, platform::BoxIcon::Warning);
}

TEST_F(AnnalBufferTest, AlarmsTakeTheirTextsAndTheHistoryStaysBounded)
{
    QStringList lines;
    for (int i = 0; i < 22; ++i)
        lines << QStringLiteral("报警%1").arg(i);
    runtime_.texts.setAlarmLines(lines, 0);
    ASSERT_EQ(runtime_.texts.alarmBlockLength(), 11);
    fixtures::FixedAlarmTextLanguage language(11);   // the page was built in project language 1
    buffers_.SetAlarmTextLanguage(&language);

    buffers_.Alarm_Append(12);   // stored as 0
    buffers_.Alarm_Append(13);   // stored as 1
    ASSERT_TRUE(buffers_.Alarm_GetDispInfo(0));
    EXPECT_EQ(buffers_.AlarmDisp().number, "0");
    EXPECT_EQ(buffers_.AlarmDisp().text, "报警11");
    EXPECT_EQ(buffers_.AlarmDisp().time, "2024-01-05/23:59:58");
    ASSERT_TRUE(buffers_.Alarm_GetDispInfo(5));
    EXPECT_EQ(buffers_.AlarmDisp().number, "1");
    EXPECT_EQ(buffers_.AlarmDisp().text, "报警12");
    EXPECT_TRUE(posted_.empty());   // no alarm history list on the page

    // An alarm whose line does not exist writes nothing; the count is still published.
    ScreenObject& list = runtime_.pageModel.Objects[std::size_t(kFirstListSlot + 3)];
    list.Kind = skAlarmHistoryList;
    list.Address = 700;
    list.Word3 = 55;
    runtime_.pageLists.alarmHistory = 3;
    language.offset = 30;
    buffers_.Alarm_Append(5);
    EXPECT_EQ(Size(buffers_.AlarmFilePath()), 112 * 3);
    EXPECT_EQ(posted_, (std::vector<Posted>{{MainMessage::AlarmRecords, 2, 14}}));
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 700), 2);
    EXPECT_EQ(AlarmHistoryAcknowledgeKey(runtime_.pageLists, runtime_.pageModel), 55);

    // With the list on the page, a history of 20,000 records is started afresh.
    QFile file(buffers_.AlarmFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(112 * 20001));
    file.close();
    posted_.clear();
    buffers_.Alarm_Append(0);
    EXPECT_FALSE(QFileInfo::exists(buffers_.AlarmFilePath()));
    EXPECT_EQ(posted_, (std::vector<Posted>{{MainMessage::AlarmRecords, 0, 14}}));

    buffers_.Alarm_Append(1);
    buffers_.Alarm_Clear();
    EXPECT_EQ(Size(buffers_.AlarmFilePath()), 112);
    EXPECT_EQ(posted_.back(), (Posted{MainMessage::AlarmRecords, 0, 14}));
}

TEST_F(AnnalBufferTest, AnAlarmTheDiskRefusesStillPublishesTheCount)
{
    runtime_.texts.setAlarmLines({QStringLiteral("报警0"), QStringLiteral("报警1")}, 0);
    ScreenObject& list = runtime_.pageModel.Objects[std::size_t(kFirstListSlot + 2)];
    list.Kind = skAlarmHistoryList;
    list.Address = 710;
    runtime_.pageLists.alarmHistory = 2;
    buffers_.Alarm_Append(1);
    buffers_.Alarm_Append(1);
    ASSERT_EQ(Size(buffers_.AlarmFilePath()), 112 * 3);
    posted_.clear();
    runtime_.registers.set(SystemArea::Area, 710, 0);

    // The file may grow no further, as on a full disk: the write fails with EFBIG instead of a signal.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = before;
    capped.rlim_cur = 112 * 3;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    buffers_.Alarm_Append(1);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(Size(buffers_.AlarmFilePath()), 112 * 3);
    EXPECT_EQ(posted_, (std::vector<Posted>{{MainMessage::AlarmRecords, 2, 14}}));
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 710), 2);
}

TEST_F(AnnalBufferTest, ReadersOfAnEmptyOrMissingFile)
{
    Define(1, Periodic(0));
    EXPECT_FALSE(buffers_.Buffer_GetDispInfo(1, 0));
    buffers_.AnnalsBuffer_Append(1 + 0x20);
    ASSERT_TRUE(buffers_.Buffer_GetDispInfo(1, 4));
    EXPECT_EQ(buffers_.BufferDisp().date, "2015-08-01");
    EXPECT_EQ(buffers_.BufferDisp().time, "21:30:50");
    // A failed read keeps the texts.
    QFile::remove(Data("Buffer1.db"));
    EXPECT_FALSE(buffers_.Buffer_GetDispInfo(1, 0));
    EXPECT_EQ(buffers_.BufferDisp().date, "2015-08-01");
    EXPECT_FALSE(buffers_.Buffer_GetDispInfo(13, 0));

    EXPECT_TRUE(FileWriteTime(Data("nothing")).isNull());
    EXPECT_FALSE(FileWriteTime(runtime_.state.RunDirectory).isNull());
}

// The log lines of the test, collected while it runs.
class WarningLog {
public:
    WarningLog()
    {
        Lines().clear();
        previous_ = qInstallMessageHandler(&Handler);
    }
    ~WarningLog() { qInstallMessageHandler(previous_); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static qsizetype Count(const QString& part)
    {
        return std::count_if(Lines().begin(), Lines().end(), [&](const QString& l) { return l.contains(part); });
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message) { Lines() << message; }
    QtMessageHandler previous_;
};

// A file of zeros under a buffer's name and a FIFO under the alarm file's are never read as records nor waited
// on: the lists and trends find nothing, with one log line for however many reads, and the next record or alarm
// moves the file aside and begins a real one.
TEST_F(AnnalBufferTest, AFileThatIsNoRecordFileIsRefusedOnceAndMovedAsideByTheNextRecord)
{
    const WarningLog log;
    Define(7, Periodic(0, 100));
    const QByteArray zeros(64 * 1024, 0);
    {
        QFile f(Data("Buffer7.db"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zeros);
    }
    const QString fifo = buffers_.AlarmFilePath();
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    ASSERT_TRUE(fixtures::EndsWithoutWaitingOn(QFile::encodeName(fifo).toStdString(), [&] {
        for (int row = 0; row < 3; ++row) {
            EXPECT_FALSE(buffers_.Buffer_GetDispInfo(7, row));
            EXPECT_FALSE(buffers_.Alarm_GetDispInfo(row));
        }
        buffers_.ReadTrendChannels(1, 7, {0, -1, -1, -1, -1}, 1, 10, 0, 0, 0);
    }));
    EXPECT_EQ(buffers_.TrendData(1)[6], 0) << "no record count read from zeros";
    EXPECT_EQ(WarningLog::Count(QStringLiteral("Buffer7.db: it does not begin with a record file's header")), 1)
        << WarningLog::Lines().join('\n').toStdString();
    EXPECT_EQ(WarningLog::Count(QStringLiteral("Alarm.db: not a plain file but a FIFO")), 1)
        << WarningLog::Lines().join('\n').toStdString();

    runtime_.texts.setAlarmLines({QStringLiteral("报警0"), QStringLiteral("报警1")}, 0);
    AddBufferList(0, 7, 700);
    buffers_.AnnalsBuffer_Append(7);
    buffers_.Alarm_Append(1);
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 700), 1);
    EXPECT_EQ(Size(Data("Buffer7.db")), 64);
    EXPECT_EQ(Size(fifo), 224);
    QFile aside(Data("Buffer7.db.bad"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), zeros);
    EXPECT_TRUE(QFileInfo(fifo + ".bad").exists());
    EXPECT_EQ(WarningLog::Count(QStringLiteral("moved aside to Buffer7.db.bad")), 1);
    EXPECT_EQ(WarningLog::Count(QStringLiteral("moved aside to Alarm.db.bad")), 1);
    ASSERT_TRUE(buffers_.Alarm_GetDispInfo(0));
    EXPECT_EQ(buffers_.AlarmDisp().text, QStringLiteral("报警1"));
}

// Records and alarms taken while another program holds the data folder's lock are kept with the words and time
// of the moment they were taken, and written in the order taken once the lock is free, before the next record;
// one log line says they are kept, one that they are written. Beyond the bound the oldest kept give way.
TEST_F(AnnalBufferTest, RecordsTheFolderLockKeepsOutAreWrittenInOrderOnceItIsFree)
{
    const WarningLog log;
    Define(1, Periodic(0, 100, 0));
    runtime_.texts.setAlarmLines({QStringLiteral("无"), QStringLiteral("报警1")}, 0);
    AddBufferList(0, 1, 700);
    int keptCalls = 0;
    buffers_.recordsKept = [&] { ++keptCalls; };
    fixtures::FolderLockHolder other(runtime_.state.DataDirectory);
    ASSERT_TRUE(other.Held());

    for (int tick = 1; tick <= 3; ++tick) {
        now_ = QDateTime(QDate(2024, 1, 5), QTime(8, 0, tick));
        runtime_.registers.set(0, 0, std::uint16_t(10 * tick));
        buffers_.Timer1Timer();
        if (tick == 2)
            buffers_.Alarm_Append(1);
    }
    EXPECT_EQ(buffers_.KeptRecords(), 4u);
    EXPECT_EQ(keptCalls, 1);
    EXPECT_TRUE(posted_.empty());
    EXPECT_FALSE(QFileInfo::exists(Data("Buffer1.db")));
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(buffers_.Buffer_GetDispInfo(1, row));
    EXPECT_EQ(WarningLog::Count(QStringLiteral("another program holds the lock on the data folder")), 1)
        << WarningLog::Lines().join('\n').toStdString();
    EXPECT_EQ(WarningLog::Count(QStringLiteral("another program holds the lock on the folder")), 1)
        << WarningLog::Lines().join('\n').toStdString();
    EXPECT_EQ(buffers_.RetryKept(), 4u);

    other.Release();
    now_ = QDateTime(QDate(2024, 1, 5), QTime(8, 0, 4));
    runtime_.registers.set(0, 0, 40);
    buffers_.Timer1Timer();
    EXPECT_EQ(buffers_.KeptRecords(), 0u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(buffers_.Buffer_GetDispInfo(1, i));
        EXPECT_EQ(buffers_.BufferDisp().words[0], 10 * (i + 1));
        EXPECT_EQ(buffers_.BufferDisp().time, QStringLiteral("08:00:0%1").arg(i + 1));
    }
    EXPECT_EQ(Size(Data("Buffer1.db")), 5 * 32);
    ASSERT_TRUE(buffers_.Alarm_GetDispInfo(0));
    EXPECT_EQ(buffers_.AlarmDisp().time, QStringLiteral("2024-01-05/08:00:02"));
    EXPECT_EQ(buffers_.AlarmDisp().text, QStringLiteral("报警1"));
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.back(), (Posted{MainMessage::BufferRecords, 4, 0}));
    EXPECT_EQ(runtime_.registers.get(SystemArea::Area, 700), 4);
    EXPECT_EQ(WarningLog::Count(QStringLiteral("the kept records are written")), 1)
        << WarningLog::Lines().join('\n').toStdString();

    // A lock held for long: the newest records stay, the oldest give way, with one line.
    buffers_.maxKeptRecords = 5;
    fixtures::FolderLockHolder again(runtime_.state.DataDirectory);
    for (int tick = 1; tick <= 8; ++tick) {
        runtime_.registers.set(0, 0, std::uint16_t(100 + tick));
        buffers_.AnnalsBuffer_Append(1);
    }
    EXPECT_EQ(buffers_.KeptRecords(), 5u);
    EXPECT_EQ(WarningLog::Count(QStringLiteral("the oldest kept records give way")), 1);
    again.Release();
    EXPECT_EQ(buffers_.RetryKept(), 0u);
    ASSERT_TRUE(buffers_.Buffer_GetDispInfo(1, 4));
    EXPECT_EQ(buffers_.BufferDisp().words[0], 104);
    ASSERT_TRUE(buffers_.Buffer_GetDispInfo(1, 8));
    EXPECT_EQ(buffers_.BufferDisp().words[0], 108);
    EXPECT_EQ(Size(Data("Buffer1.db")), 10 * 32);
}

// In run mode 2 the data folder is the run directory, which holds what the servers send within a bound: a file of
// other bytes pushed under a buffer's name again and again leaves one copy set aside, counted in that bound in
// place of the file it was, and the buffer records on.
TEST_F(AnnalBufferTest, FilesOfOtherBytesPushedAgainAndAgainLeaveOneCopyCountedInTheRunDirectory)
{
    const WarningLog log;
    runtime_.state.DataDirectory = runtime_.state.RunDirectory + '/';
    ReceivedFiles received;
    buffers_.SetReceivedFiles(&received);
    Define(1, Periodic(0, 100, 0));
    const QString pushed = Data("Buffer1.db");
    for (int push = 1; push <= 30; ++push) {
        SCOPED_TRACE(push);
        const QByteArray junk(1000 + push, 'j');
        {
            QFile f(pushed);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(junk);
        }
        received.Record(pushed, junk.size());   // as the receive thread counts it
        runtime_.registers.set(0, 0, std::uint16_t(push));
        buffers_.AnnalsBuffer_Append(1);
        ASSERT_TRUE(buffers_.Buffer_GetDispInfo(1, 0));
        EXPECT_EQ(buffers_.BufferDisp().words[0], push) << "the buffer stopped recording";
        EXPECT_EQ(QFileInfo(pushed + ".bad").size(), junk.size());
        EXPECT_EQ(received.Files(), 1);
        EXPECT_EQ(received.Bytes(), junk.size());
    }
    EXPECT_EQ(QDir(runtime_.state.RunDirectory).entryList(QDir::Files), (QStringList{"Buffer1.db", "Buffer1.db.bad"}));
    EXPECT_EQ(WarningLog::Count(QStringLiteral("moved aside to Buffer1.db.bad")), 1)
        << WarningLog::Lines().join('\n').toStdString();
}

TEST_F(AnnalBufferTest, TrendPagesReadTheChannels)
{
    Define(4, Periodic(0, 100, 0));
    const float half = 2.5f;
    for (int i = 0; i < 10; ++i) {
        runtime_.registers.set(0, 0, std::uint16_t(-i));                       // word 0: signed 16-bit
        runtime_.registers.set(0, 1, std::uint16_t(i));                        // words 1, 2: 32-bit
        runtime_.registers.set(0, 2, 1);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(half + float(i));
        runtime_.registers.set(0, 3, std::uint16_t(bits));                     // words 3, 4: float
        runtime_.registers.set(0, 4, std::uint16_t(bits >> 16));
        buffers_.AnnalsBuffer_Append(4);
    }
    const std::array<std::int8_t, 5> fields{0, 1, -1, 3, 9};
    TrendRecord& t = buffers_.TrendData(7);
    t.fill(-77);

    // Records 2..5 (the page does not reach the end): signed 16-bit.
    t.fill(-77);
    buffers_.ReadTrendChannels(7, 4, fields, 2, 4, 0, 0, 1);
    EXPECT_EQ(t[6], 10);
    EXPECT_EQ(t[15 + 0 * 4 + 0], -2);
    EXPECT_EQ(t[15 + 0 * 4 + 3], -5);
    EXPECT_EQ(t[15 + 2 * 4 + 0], -77);   // channel 2 is unused
    EXPECT_EQ(t[10], -3);                // the cursor record's values
    EXPECT_EQ(t[0], 2024);
    EXPECT_EQ(t[5], 58);

    // The last page starts one record earlier; 32-bit values; a field of 9 has no second word.
    t.fill(-77);
    buffers_.ReadTrendChannels(7, 4, fields, 8, 3, 0, 1, 0);
    EXPECT_EQ(t[15 + 1 * 3 + 0], 65536 + 7);
    EXPECT_EQ(t[15 + 1 * 3 + 2], 65536 + 9);
    EXPECT_EQ(t[15 + 4 * 3 + 0], -77);

    // Floats: rounded halves to even, or scaled by the decimals.
    buffers_.ReadTrendChannels(7, 4, fields, 1, 2, 0, 2, 9);
    EXPECT_EQ(t[15 + 3 * 2 + 0], 4);     // 3.5 -> 4
    EXPECT_EQ(t[15 + 3 * 2 + 1], 4);     // 4.5 -> 4
    buffers_.ReadTrendChannels(7, 4, fields, 1, 2, 2, 2, 9);
    EXPECT_EQ(t[15 + 3 * 2 + 0], 350);

    // Trend 28 is record 28 mod 21; a missing file clears the head only.
    t.fill(5);
    buffers_.ReadTrendChannels(28, 9, fields, 1, 2, 0, 0, 0);
    EXPECT_EQ(t[14], 0);
    EXPECT_EQ(t[15], 5);
}

// A buffer file whose last record a power cut tore off during an append: the trend and the lists read the whole
// records before it, with one log line for however many reads; the next record cuts the torn bytes off and takes
// their place.
TEST_F(AnnalBufferTest, ATornLastRecordIsLeftOutByTheReadersAndCutOffByTheNextRecord)
{
    const WarningLog log;
    Define(2, Periodic(0, 100, 0));
    for (int i = 1; i <= 3; ++i) {
        runtime_.registers.set(0, 0, std::uint16_t(100 * i));
        buffers_.AnnalsBuffer_Append(2);
    }
    {
        QFile f(Data("Buffer2.db"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(20, '\x7F'));
    }
    TrendRecord& t = buffers_.TrendData(3);
    for (int page = 0; page < 3; ++page) {
        t.fill(-1);
        buffers_.ReadTrendChannels(3, 2, {0, -1, -1, -1, -1}, 1, 3, 0, 0, 2);
        EXPECT_EQ(t[6], 3);
        // The last page starts one record earlier: records 0..2.
        EXPECT_EQ(t[15], 100);
        EXPECT_EQ(t[17], 300);
        EXPECT_EQ(t[10], 300);
        ASSERT_TRUE(buffers_.Buffer_GetDispInfo(2, 99));
        EXPECT_EQ(buffers_.BufferDisp().words[0], 300);
    }
    EXPECT_EQ(Size(Data("Buffer2.db")), 4 * 32 + 20) << "a reader changed the file";
    EXPECT_EQ(WarningLog::Count(QStringLiteral("Buffer2.db: a torn record of 20 bytes at its end is left out")), 1)
        << WarningLog::Lines().join('\n').toStdString();

    runtime_.registers.set(0, 0, 400);
    buffers_.AnnalsBuffer_Append(2);
    EXPECT_EQ(Size(Data("Buffer2.db")), 5 * 32);
    ASSERT_TRUE(buffers_.Buffer_GetDispInfo(2, 3));
    EXPECT_EQ(buffers_.BufferDisp().words[0], 400);
}

TEST_F(AnnalBufferTest, ExtendBinStartsTheTimer)
{
    QByteArray bytes(records::kDefinitionsSize, '\0');
    const records::Bytes def = Periodic(7, 9).Encode();
    bytes.replace(16 * 4, 16, QByteArray(reinterpret_cast<const char*>(def.data()), 16));
    const QString path = runtime_.state.RunDirectory + "/Extend.bin";
    const auto write = [&](const QByteArray& b) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    write(bytes + QByteArray(300, '\x01'));
    buffers_.LoadExtendDat();
    EXPECT_TRUE(buffers_.TimerEnabled());
    EXPECT_EQ(buffers_.Definitions()[4].period, 7);

    // A short file replaces the definitions it holds whole; the timer stays off.
    write(QByteArray(40, '\0'));
    buffers_.LoadExtendDat();
    EXPECT_FALSE(buffers_.TimerEnabled());
    EXPECT_EQ(buffers_.Definitions()[0], RecordBufferDef{});
    EXPECT_EQ(buffers_.Definitions()[4].period, 7);

    // Without the file the definitions stay; the timer stays off.
    write(bytes);
    buffers_.LoadExtendDat();
    QFile::remove(path);
    buffers_.LoadExtendDat();
    EXPECT_FALSE(buffers_.TimerEnabled());
    EXPECT_TRUE(buffers_.Definitions()[4].enabled);
}

TEST_F(AnnalBufferTest, WindowListsAndClearsTheChosenBuffer)
{
    TAnnalBufferFrm form(runtime_);
    AnnalBuffer& buffers = form.Buffers();
    buffers.post = [](MainMessage, qintptr, qintptr) {};
    buffers.now = [this] { return now_; };
    auto defs = buffers.Definitions();
    defs[1] = Periodic(0, 0, 20);   // a daily buffer: the window lists its daily file
    buffers.SetDefinitions(defs, true);
    for (int i = 0; i < 5; ++i) {
        runtime_.registers.set(0, 20, std::uint16_t(100 + i));
        buffers.AnnalsBuffer_Append(2);
    }
    form.show();
    form.ComboBox1->setCurrentIndex(1);
    form.T_ListViewRefreshTimer();
    EXPECT_EQ(form.ListRows(), 5);
    EXPECT_EQ(form.StatusText(2), "Rec2:5");
    EXPECT_EQ(form.windowTitle(), "记录缓冲区 - [db]");
    // Newest first after the window opens.
    EXPECT_EQ(form.TntListView1Data(0).mid(0, 4), (QStringList{"4", "2024-01-05", "23:59:58", "104"}));
    form.TntComboBox1->setCurrentIndex(0);
    form.T_ListViewRefreshTimer();
    EXPECT_EQ(form.TntListView1Data(0).at(3), "100");

    // Clearing wants a login, then a Yes.
    form.BitBtn2Click();
    EXPECT_TRUE(notifier_.sawText("管理员未成功登录,不能操作 ！"));
    runtime_.state.UserLevel = 0;
    notifier_.answerNext(false);
    form.BitBtn2Click();
    EXPECT_EQ(Size(Data("Buffer2_20240105.db")), 32 * 6);
    form.BitBtn2Click();
    EXPECT_EQ(Size(Data("Buffer2_20240105.db")), 32);
    form.T_ListViewRefreshTimer();
    EXPECT_EQ(form.ListRows(), 0);

    RecordBufferExport handed;
    fixtures::RecordingRecordBufferHost host(handed);
    form.SetHost(&host);
    form.BitBtn1Click(1);
    EXPECT_EQ(handed.mode, 'P');
    EXPECT_EQ(handed.title, "记录缓冲区[记录2]");
    EXPECT_EQ(handed.filePath, Data("Buffer2_20240105.db"));
    form.close();
}

} // namespace
