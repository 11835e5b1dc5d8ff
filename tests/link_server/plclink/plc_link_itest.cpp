// The PLC link library on real pseudo-terminals: Modbus RTU master against the controller simulator, Modbus
// RTU slave against a test master, and the frame protocols against raw bytes.
#include "link_server/plclink/plc_link.h"
#include "platform/core/registry.h"
#include "tools/kit/plc_simulator.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tarvo::plclink {
namespace {

using namespace std::chrono_literals;
using Table = fixtures::PlcSimulator::Table;

constexpr int kBaud9600 = 6;
constexpr int kEightBits = 3;

// Every location override points into one temporary folder; COMn is mapped through the registry.
class LinkEnvironment {
public:
    // Points every location override at one temporary folder, so the registry keys MapPort writes
    // live there and go when dir_ is removed. Fixtures declare this member first so the overrides
    // are set before any simulator, pseudo-terminal or link is built.
    LinkEnvironment()
    {
        for (const char* name : {"TARVO_REGISTRY_DIR", "TARVO_SYSTEM_DIR", "TARVO_PROGRAM_DIR", "TARVO_DRIVE_C",
                                 "TARVO_DOCUMENTS"})
            qputenv(name, dir_.path().toUtf8());
    }
    // Names the device behind COM<number> in the registry. The tests open port code 0 through COM1
    // and port code 1 through COM2, so the code a link is given is one less than the COM number
    // mapped here.
    void MapPort(int number, const std::string& path)
    {
        platform::RegistryKey key(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
        ASSERT_TRUE(key.create());
        ASSERT_TRUE(key.writeString(QStringLiteral("COM%1").arg(number), QString::fromStdString(path)));
    }

private:
    QTemporaryDir dir_;
};

// A pseudo-terminal whose slave path a link opens; the test talks on the master side.
struct PtyPair {
    // Both descriptors stay -1 and path stays empty when openpty fails; the fixtures check path
    // before use.
    int master = -1;
    int slave = -1;
    std::string path;
    PtyPair()
    {
        char name[128];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = name;
        // Raw mode on the slave side stops the terminal line discipline from echoing or rewriting
        // bytes, so a '\n' sent or written arrives as the single byte 0x0A.
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ~PtyPair()
    {
        ::close(master);
        ::close(slave);
    }
    // One write must carry every byte; a short write fails the test rather than being retried.
    void Send(const std::vector<std::uint8_t>& bytes) const
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Polls in 50 ms slices for at most 2 s and returns whatever has arrived by then, so a missing
    // reply shows as a short vector instead of a hang; one read can bring more than count bytes.
    std::vector<std::uint8_t> Receive(std::size_t count) const
    {
        std::vector<std::uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                std::uint8_t buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }
};

// Calls pred every 2 ms until it returns true or timeout has passed; only sleeps, so no Qt events
// are processed while it waits.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

class ModbusMasterLink : public ::testing::Test {
protected:
    // The simulator must be running before its device path is mapped to COM1, and the link opens
    // only after that mapping exists. Device ID 100 matches the station the simulator was built
    // with.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        env.MapPort(1, sim.DevicePath());
        ASSERT_TRUE(link.LinkInitialize(14, kBaud9600, 0, 0, kEightBits, 0)) << link.LastError();
        link.SetDeviceID(100);
    }
    // Fills the buffer with 0xEEEE first, so any word the reply leaves untouched stands out in the
    // comparison.
    std::vector<std::uint16_t> ReadWords(int start, int count, int type)
    {
        link.Read_W_register(start, count, type);
        std::vector<std::uint16_t> words(static_cast<std::size_t>(count), 0xEEEE);
        EXPECT_TRUE(WaitFor([&] { return link.Retake_W_data(words); })) << "no reply to type " << type;
        return words;
    }
    // The same as ReadWords for bit reads, with 0xEE marking untouched entries.
    std::vector<std::uint8_t> ReadBits(int start, int count, int type)
    {
        link.Read_B_relay(start, count, type);
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(count), 0xEE);
        EXPECT_TRUE(WaitFor([&] { return link.Retake_B_data(bits); })) << "no reply to type " << type;
        return bits;
    }

    LinkEnvironment env;
    fixtures::PlcSimulator sim{100};
    std::vector<std::string> log;
    // Collects each line the link reports; the write test expects exactly the two refusals here.
    PlcLink link{1, [this](const std::string& line) { log.push_back(line); }};
};

TEST_F(ModbusMasterLink, ReadsWordsAndBitsOfEachTypeCodeFromItsTable)
{
    struct Case {
        int type;
        Table table;
        int offset;
        bool bits;
    };
    // Each type code reads its table at a fixed base: for example, 101 reads holding registers
    // from 49152 and 105, 106 and 107 read coils from 16384, 32768 and 49152. The reads below
    // always ask for address 20, so the link itself must add the base.
    const Case cases[] = {
        {3, Table::HoldingRegisters, 0, false},  {4, Table::InputRegisters, 0, false},
        {101, Table::HoldingRegisters, 49152, false}, {1, Table::Coils, 0, true},
        {2, Table::DiscreteInputs, 0, true},     {105, Table::Coils, 16384, true},
        {106, Table::Coils, 32768, true},        {107, Table::Coils, 49152, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Word values wrap at 16 bits: type 101 stores uint16_t(101000) = 35464, then 35465 and
        // 35466 at 49172 to 49174, and the expected t wraps the same way. Bit cases store 1, 0, 1.
        for (int i = 0; i < 3; ++i)
            sim.Set(c.table, c.offset + 20 + i, c.bits ? (i != 1) : std::uint16_t(1000 * c.type + i));
        if (c.bits) {
            EXPECT_EQ(ReadBits(20, 3, c.type), (std::vector<std::uint8_t>{1, 0, 1}));
        } else {
            const auto t = std::uint16_t(1000 * c.type);
            EXPECT_EQ(ReadWords(20, 3, c.type), (std::vector<std::uint16_t>{t, std::uint16_t(t + 1), std::uint16_t(t + 2)}));
        }
    }
}

// The worker rings the owner's bell through the owner's event loop once the reply is in; the owner takes it
// then without asking again.
TEST_F(ModbusMasterLink, TheWorkerWakesTheOwnerWhenTheReplyIsIn)
{
    int wakes = 0;
    bool onOwnersThread = true;
    const auto owner = std::this_thread::get_id();
    // Counts each wake and clears onOwnersThread if any call comes from a thread other than the
    // test's own.
    link.SetArrivalHandler([&] {
        ++wakes;
        onOwnersThread = onOwnersThread && std::this_thread::get_id() == owner;
    });
    sim.Set(Table::HoldingRegisters, 30, 4711);
    link.Read_W_register(30, 1, 3);
    // qWaitFor runs the Qt event loop while it waits, and that loop is what delivers the wake to
    // this thread; WaitFor only sleeps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wakes > 0; }, 3000));
    EXPECT_TRUE(onOwnersThread);
    std::vector<std::uint16_t> words(1);
    // No polling here: the reply is already in when the handler has run.
    EXPECT_TRUE(link.Retake_W_data(words));
    EXPECT_EQ(words[0], 4711);
}

TEST_F(ModbusMasterLink, WritesWordsAndBitsByTypeCodeAndRefusesReadOnlyTables)
{
    const std::vector<std::uint16_t> words{7, 8, 9};
    link.Write_W_register(words, 40, 16);
    link.Write_W_register(words, 40, 103);
    link.Write_W_register(words, 40, 102); // input registers cannot be written
    // Types 5, 109 and 110 together set coil 5 at the bases 0, 16384 and 32768, and type 111 sets
    // it at 49152.
    link.Write_B_relay(1, 5, 5);
    link.Write_B_relay(1, 5, 109);
    link.Write_B_relay(1, 5, 110);
    // A value of 0xFFFF still stores 1 in the coil.
    link.Write_B_relay(0xFFFF, 5, 111);
    link.Write_B_relay(1, 5, 108); // discrete inputs cannot be written
    // Waits only for the last write queued; the checks below assume the earlier writes were done
    // by the time it landed.
    ASSERT_TRUE(WaitFor([&] { return sim.Get(Table::Coils, 49152 + 5) == 1; }));

    // Type 16 wrote 7, 8, 9 to registers 40 to 42, so 42 holds the last word.
    EXPECT_EQ(sim.Get(Table::HoldingRegisters, 42), 9);
    EXPECT_EQ(sim.Get(Table::HoldingRegisters, 49152 + 40), 7);
    EXPECT_EQ(sim.Get(Table::InputRegisters, 40), 0);
    for (int offset : {0, 16384, 32768})
        EXPECT_EQ(sim.Get(Table::Coils, offset + 5), 1) << offset;
    EXPECT_EQ(sim.Get(Table::DiscreteInputs, 5), 0);
    // Only the two refused writes report a line; the accepted ones log nothing.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("read-only input registers"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("read-only discrete inputs"), std::string::npos) << log[1];

    link.Write_B_relay(0, 5, 5);
    EXPECT_TRUE(WaitFor([&] { return sim.Get(Table::Coils, 5) == 0; }));
}

TEST_F(ModbusMasterLink, ReadsBeyondOneModbusRequestInPieces)
{
    // 300 registers are more than one Modbus read request may ask for, so the link must split the
    // read; the last value is 299 * 3 = 897.
    for (int i = 0; i < 300; ++i)
        sim.Set(Table::HoldingRegisters, 1000 + i, std::uint16_t(i * 3));
    const auto words = ReadWords(1000, 300, 3);
    ASSERT_EQ(words.size(), 300u);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[299], 897);
}

TEST_F(ModbusMasterLink, AReadAfterAGivenUpOneIsAnswered)
{
    sim.Set(Table::HoldingRegisters, 1, 11);
    sim.Set(Table::HoldingRegisters, 2, 22);
    // With the simulator silent the first read gets no answer and is given up when the next read
    // starts.
    sim.SetSilent(true);
    link.Read_W_register(1, 1, 3);
    std::vector<std::uint16_t> word(1);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(link.Retake_W_data(word));
    sim.SetSilent(false);
    // The newer read must return register 2's 22, never the stale 11 from the given-up read.
    EXPECT_EQ(ReadWords(2, 1, 3), std::vector<std::uint16_t>{22});
    EXPECT_FALSE(link.Retake_W_data(word)) << "a reply is taken once";
}

TEST_F(ModbusMasterLink, RequestsToAnotherStationGetNoReply)
{
    // The simulator answers only station 100, so this read must stay unanswered for the whole 600
    // ms.
    link.SetDeviceID(5);
    link.Read_W_register(0, 1, 3);
    std::vector<std::uint16_t> word(1);
    EXPECT_FALSE(WaitFor([&] { return link.Retake_W_data(word); }, 600ms));
    link.SetDeviceID(100);
    sim.Set(Table::HoldingRegisters, 0, 5);
    EXPECT_EQ(ReadWords(0, 1, 3), std::vector<std::uint16_t>{5});
}

TEST(PlcLinkOpen, FailsWithAReasonForSettingsThisSystemCannotDrive)
{
    LinkEnvironment env;
    fixtures::PlcSimulator sim;
    ASSERT_TRUE(sim.Start());
    env.MapPort(1, sim.DevicePath());
    env.MapPort(2, "/nonexistent/tty");
    // Fields are the link number, protocol, baud code, port code and stop-bit code; each case must
    // fail, leave LastError containing reason and leave the link closed.
    struct Case {
        int link, protocol, baud, port, stop;
        const char* reason;
    };
    const Case cases[] = {
        {1, 9, kBaud9600, 0, 0, "Protocol 9 \"Omron C Series\" is not supported on this system"},
        {1, 22, kBaud9600, 0, 0, "not supported"}, // eight-word frames belong to link 2
        {2, 13, kBaud9600, 0, 0, "not supported"}, // controller requests belong to link 1
        {1, 14, 13, 0, 0, "Baud rate 187500 is not supported"},
        {1, 14, kBaud9600, 0, 1, "1.5 stop bits"},
        {1, 14, kBaud9600, 1, 0, "/nonexistent/tty"},
        {1, 14, kBaud9600, 8, 0, "Port code 8"},
    };
    for (const Case& c : cases) {
        PlcLink link(c.link);
        EXPECT_FALSE(link.LinkInitialize(c.protocol, c.baud, c.port, 0, kEightBits, c.stop));
        EXPECT_NE(link.LastError().find(c.reason), std::string::npos) << link.LastError();
        EXPECT_FALSE(link.IsOpen());
    }
    // Stop code 2 is accepted here, while code 1 above is refused as 1.5 stop bits.
    PlcLink link(1);
    EXPECT_TRUE(link.LinkInitialize(14, kBaud9600, 0, 2, kEightBits, 2)) << link.LastError();
    link.LinkClose();
    EXPECT_FALSE(link.IsOpen());
    // The same object opens again after LinkClose, this time with other codes.
    EXPECT_TRUE(link.LinkInitialize(20, 12, 0, 1, 2, 0)) << "reopens after a close: " << link.LastError();
}

// Protocol 13: the controller is the Modbus master and this side answers through the scheduler's frames.
class ModbusSlaveLink : public ::testing::Test {
protected:
    // The slave side opens on the pseudo-terminal's slave path, and the device ID is set before
    // LinkInitialize. The libmodbus master is never connected by path: modbus_set_socket hands it
    // the pseudo-terminal's master descriptor.
    void SetUp() override
    {
        ASSERT_FALSE(pty.path.empty());
        env.MapPort(1, pty.path);
        link.SetDeviceID(7);
        ASSERT_TRUE(link.LinkInitialize(13, kBaud9600, 0, 0, kEightBits, 0)) << link.LastError();
        master = modbus_new_rtu(pty.path.c_str(), 9600, 'N', 8, 1);
        ASSERT_NE(master, nullptr);
        modbus_set_socket(master, pty.master);
        modbus_set_slave(master, 7);
        modbus_set_response_timeout(master, 2, 0);
    }
    // Closes the link before freeing the master; master is still null when SetUp stopped before
    // modbus_new_rtu.
    void TearDown() override
    {
        link.LinkClose();
        if (master)
            modbus_free(master);
    }
    std::vector<std::uint16_t> TakeFrame()
    {
        // 120 words is enough for any frame these tests expect.
        std::vector<std::uint16_t> frame(120, 0);
        EXPECT_TRUE(WaitFor([&] { return link.Retake_W_data(frame); }));
        return frame;
    }

    LinkEnvironment env;
    PtyPair pty;
    PlcLink link{1};
    modbus_t* master = nullptr;
};

TEST_F(ModbusSlaveLink, ControllerWritesBecomeFramesAndAreAcknowledged)
{
    const std::uint16_t values[] = {10, 20, 30};
    ASSERT_EQ(modbus_write_registers(master, 500, 3, values), 3) << modbus_strerror(errno);
    auto frame = TakeFrame();
    // A register write becomes a frame of kind 1, then the count, the start address and the
    // values.
    EXPECT_EQ(std::vector<std::uint16_t>(frame.begin(), frame.begin() + 6),
              (std::vector<std::uint16_t>{1, 3, 500, 10, 20, 30}));

    ASSERT_EQ(modbus_write_bit(master, 9, 1), 1);
    frame = TakeFrame();
    EXPECT_EQ(std::vector<std::uint16_t>(frame.begin(), frame.begin() + 4), (std::vector<std::uint16_t>{2, 1, 9, 1}));

    const std::uint8_t coils[] = {1, 0};
    // A write of two coils becomes one frame per coil: coil 3 set to 1, then coil 4 set to 0.
    ASSERT_EQ(modbus_write_bits(master, 3, 2, coils), 2);
    EXPECT_EQ(TakeFrame()[3], 1);
    frame = TakeFrame();
    EXPECT_EQ(std::vector<std::uint16_t>(frame.begin(), frame.begin() + 4), (std::vector<std::uint16_t>{2, 1, 4, 0}));
}

TEST_F(ModbusSlaveLink, ControllerReadsAreAnsweredWithTheSchedulersValues)
{
    std::uint16_t got[4] = {};
    int rc = 0;
    // The read blocks in its own thread until the scheduler answers, so the test thread is free to
    // take the frame and reply.
    std::thread controller([&] { rc = modbus_read_registers(master, 100, 4, got); });
    const auto frame = TakeFrame();
    EXPECT_EQ(std::vector<std::uint16_t>(frame.begin(), frame.begin() + 3), (std::vector<std::uint16_t>{3, 4, 100}));
    const std::uint16_t reply[] = {5, 6, 7, 8};
    // Type 170 sends the reply to the controller; the second argument repeats the first word of
    // the request's frame, 3 here and 6 for the bit read.
    link.Write_W_register(reply, 3, 170);
    controller.join();
    ASSERT_EQ(rc, 4) << modbus_strerror(errno);
    EXPECT_EQ(std::vector<std::uint16_t>(got, got + 4), (std::vector<std::uint16_t>{5, 6, 7, 8}));

    std::uint8_t bits[2] = {};
    std::thread bitReader([&] { rc = modbus_read_input_bits(master, 0, 2, bits); });
    EXPECT_EQ(TakeFrame()[0], 6);
    const std::uint16_t bitReply[] = {0, 1};
    link.Write_W_register(bitReply, 6, 170);
    bitReader.join();
    ASSERT_EQ(rc, 2);
    EXPECT_EQ(bits[1], 1);

    // More than a reply can carry: refused without bothering the scheduler.
    std::uint16_t many[60];
    // 60 registers is more than the link answers, so the master gets a Modbus illegal-value
    // exception and no frame is produced.
    EXPECT_EQ(modbus_read_registers(master, 0, 60, many), -1);
    EXPECT_EQ(errno, EMBXILVAL);
    std::vector<std::uint16_t> none(120);
    EXPECT_FALSE(link.Retake_W_data(none));
}

class FrameLink : public ::testing::Test {
protected:
    void Open(int linkNumber, int protocol)
    {
        ASSERT_FALSE(pty.path.empty());
        env.MapPort(1, pty.path);
        link = std::make_unique<PlcLink>(linkNumber);
        ASSERT_TRUE(link->LinkInitialize(protocol, kBaud9600, 0, 0, kEightBits, 0)) << link->LastError();
    }
    std::vector<std::uint16_t> TakeFrame(std::size_t words)
    {
        // 0xEEEE marks words the frame does not fill.
        std::vector<std::uint16_t> frame(words, 0xEEEE);
        EXPECT_TRUE(WaitFor([&] { return link->Retake_W_data(frame); }));
        return frame;
    }
    LinkEnvironment env;
    PtyPair pty;
    std::unique_ptr<PlcLink> link;
};

TEST_F(FrameLink, FreeProtocolFramesCarryTheirLengthInTheFirstWordAndWritesGoOutRaw)
{
    Open(1, 8);
    pty.Send({'A', 'B', 'C'});
    const auto frame = TakeFrame(4);
    // The first word holds the length 3 in both bytes; data bytes are packed low byte first, so
    // 'A' and 'B' give 0x4241, 'C' gives 0x0043 and the fourth word stays untouched.
    EXPECT_EQ(frame, (std::vector<std::uint16_t>{0x0303, 0x4241, 0x0043, 0xEEEE}));

    const std::uint16_t words[] = {0x3231, 0x0A33};
    // Words go out as bytes, low byte first: 0x3231 sends '1' then '2', and 0x0A33 sends '3' then
    // '\n'.
    link->Write_W_register(words, 0, 16);
    EXPECT_EQ(pty.Receive(4), (std::vector<std::uint8_t>{'1', '2', '3', '\n'}));
}

TEST_F(FrameLink, PassiveReadFramesEndAtAPause)
{
    Open(2, 20);
    // Byte pairs form words low byte first, so 1, 0, 2, 0 gives the words 1 and 2.
    pty.Send({1, 0, 2, 0});
    EXPECT_EQ(TakeFrame(2), (std::vector<std::uint16_t>{1, 2}));
    std::this_thread::sleep_for(30ms);
    pty.Send({3, 0});
    // The 30 ms pause ends the first frame, so the lone word 3 arrives as a frame of its own and
    // the second word stays 0xEEEE.
    EXPECT_EQ(TakeFrame(2), (std::vector<std::uint16_t>{3, 0xEEEE}));
}

TEST_F(FrameLink, EightWordFramesDropAPartialFrameAtAPause)
{
    Open(2, 22);
    pty.Send({9, 9, 9, 9, 9}); // cut short
    // Well past the pause that ends a frame, even when a loaded machine is slow to run the reader.
    std::this_thread::sleep_for(300ms);
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t i = 0; i < 16; ++i)
        bytes.push_back(i);
    pty.Send(bytes);
    // The 16 bytes 0 to 15 make exactly eight words, low byte first; a leftover of the five
    // dropped bytes would have shifted every word.
    EXPECT_EQ(TakeFrame(8), (std::vector<std::uint16_t>{0x0100, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A, 0x0D0C, 0x0F0E}));
    std::vector<std::uint16_t> more(8);
    // No second frame: the partial five bytes were not kept to start another.
    EXPECT_FALSE(link->Retake_W_data(more));
}

} // namespace
} // namespace tarvo::plclink
