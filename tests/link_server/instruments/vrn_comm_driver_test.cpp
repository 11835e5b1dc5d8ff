// The serial-port component: port names through the serial-port map, line settings, the accumulation buffer,
// sending with its output time-out; and the real device backend on a pseudo-terminal.
#include "instrument_test_support.h"
#include "link_server/instruments/vrn_comm_driver.h"
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::meridan::instruments;
using namespace tarvo::meridan::instruments::testing;

namespace {

// Writes "COM<number>" → device into the serial-port map the driver reads on opening; a failed
// ASSERT here returns from this helper only, not from the calling test.
void MapPort(int number, const QString& device)
{
    platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
    ASSERT_TRUE(ports.create());
    ASSERT_TRUE(ports.writeString(QStringLiteral("COM%1").arg(number), device));
}

// Each test drives the driver through a FakeSerialBackend sharing `line`, so the test sets what
// the device does and reads back what the driver asked of it; loc is declared first, so its
// location overrides exist before line and driver are built.
class DriverTest : public ::testing::Test {
protected:
    meridan::testing::TempLocations loc;
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    TVRNCommDriver driver{std::make_unique<FakeSerialBackend>(line)};
};

TEST_F(DriverTest, OpensTheMappedDeviceWithTheLineSettings)
{
    MapPort(8, "/dev/ttyUSB3");
    driver.SetComPort(TComPortNumber::pnCOM8);
    driver.SetComPortSpeed(TComPortBaudRate::br19200);
    EXPECT_TRUE(line->applied.empty()); // closed: nothing applied yet
    ASSERT_TRUE(driver.OpenPort());
    EXPECT_EQ(driver.PortName(), "COM8");
    EXPECT_EQ(line->device, "/dev/ttyUSB3");
    ASSERT_EQ(line->applied.size(), 1u);
    // Exactly one apply happens on open; its 512 is also the free output space reported below
    // while nothing is queued.
    EXPECT_EQ(line->applied[0], (SerialLineSettings{19200, 8, 'N', 1, false, 1024, 512}));
    EXPECT_TRUE(driver.PortOpen());
    EXPECT_EQ(driver.OutputFreeSpace(), 512);

    // The port is not changed while open; a line setting is applied at once.
    driver.SetComPort(TComPortNumber::pnCOM1);
    EXPECT_EQ(driver.ComPort(), TComPortNumber::pnCOM8);
    // Counting purges first shows that changing the speed while open also purges the line, besides
    // applying the new settings.
    const int purges = line->purges;
    driver.SetComPortSpeed(TComPortBaudRate::br115200);
    ASSERT_EQ(line->applied.size(), 2u);
    EXPECT_EQ(line->applied[1].baud, 115200);
    EXPECT_GT(line->purges, purges);

    driver.ClosePort();
    EXPECT_FALSE(driver.PortOpen());
    // A closed port reports -1, apart from a full queue, which reports 0.
    EXPECT_EQ(driver.OutputFreeSpace(), -1);
    EXPECT_EQ(driver.SendText("X\n"), 0);
}

TEST_F(DriverTest, UnmappedPortsUseTheDefaultDeviceAndLineSettingsLinuxLacksDoNotOpen)
{
    // COM3 has no entry in the map, so it falls back to /dev/ttyS2, one below its number.
    driver.SetComPort(TComPortNumber::pnCOM3);
    ASSERT_TRUE(driver.OpenPort());
    EXPECT_EQ(line->device, "/dev/ttyS2");
    driver.ClosePort();

    // Rates that have no Linux equivalent make OpenPort fail and leave the port closed; 1.5 stop
    // bits, a device that will not open and refused settings fail the same way.
    for (const auto rate : {TComPortBaudRate::br14400, TComPortBaudRate::br56000, TComPortBaudRate::br187500}) {
        driver.SetComPortSpeed(rate);
        EXPECT_FALSE(driver.OpenPort()) << BitRate(rate);
        EXPECT_FALSE(driver.PortOpen());
    }
    driver.SetComPortSpeed(TComPortBaudRate::br9600);
    driver.SetComPortStopBits(TComPortStopBits::sb1HALFBITS);
    EXPECT_FALSE(driver.OpenPort());
    driver.SetComPortStopBits(TComPortStopBits::sb1BITS);
    line->openOk = false;
    EXPECT_FALSE(driver.OpenPort());
    line->openOk = true;
    line->applyOk = false;
    EXPECT_FALSE(driver.OpenPort());
    EXPECT_FALSE(line->open); // a refused setting closes the device again
}

TEST_F(DriverTest, InputPastTheBufferDropsWhatWasGatheredBefore)
{
    ASSERT_TRUE(driver.OpenPort());
    int events = 0;
    driver.OnReceiveData = [&](TVRNCommDriver&, const char*, int count) { events += count; };
    // 1000 + 23 = 1023 bytes fit; one more makes 1024, past what is kept, so the 1023 are dropped
    // and only "c" stays, while the handler still counts every byte: 1000 + 23 + 1 = 1024.
    line->incoming = std::string(1000, 'a');
    driver.PollReceive();
    line->incoming = std::string(23, 'b');
    driver.PollReceive();
    EXPECT_EQ(driver.ReceivedLength(), 1023);
    line->incoming = "c";
    driver.PollReceive();
    EXPECT_EQ(driver.TakeReceivedText(), "c");
    EXPECT_EQ(events, 1024);
    // TakeReceivedText returns "c" again here, so taking leaves the buffer as it was, and an empty
    // poll adds nothing.
    driver.PollReceive(); // nothing arrived: nothing changes
    EXPECT_EQ(driver.TakeReceivedText(), "c");

    // One read never passes the input size.
    driver.ClosePort();
    // The input size is capped at 1024, as 4000 reads back as 1024; set to 16, one poll of 40
    // waiting bytes takes only 16.
    driver.SetComPortInBufSize(4000);
    EXPECT_EQ(driver.ComPortInBufSize(), 1024);
    driver.SetComPortInBufSize(16);
    ASSERT_TRUE(driver.OpenPort());
    driver.ClearReceived();
    line->incoming = std::string(40, 'x');
    driver.PollReceive();
    EXPECT_EQ(driver.ReceivedLength(), 16);
}

TEST_F(DriverTest, SendingWaitsForAFullQueueOnlyUpToTheOutputTimeout)
{
    ASSERT_TRUE(driver.OpenPort());
    EXPECT_EQ(driver.SendText("FETC?\n"), 6);
    EXPECT_EQ(line->LastLine(), "FETC?");
    EXPECT_EQ(driver.SendText(""), 0);

    // 500 of 512 bytes still queued: 12 go out, then the queue stays full.
    line->pendingOutput = 500;
    // The 28 bytes that do not fit wait until the 50 ms timeout, and the negative sign of -12
    // marks a write cut short after 12 bytes.
    line->holdOutput = true;
    driver.SetOutputTimeout(50);
    EXPECT_EQ(driver.SendText(std::string(40, 'x')), -12);
    line->pendingOutput = 512;
    // A queue already full lets nothing out, giving 0.
    EXPECT_EQ(driver.SendText("x"), 0);

    // A device that takes nothing ends the write at once with what went out.
    line->pendingOutput = 0;
    line->holdOutput = false;
    line->takesNothing = true;
    EXPECT_EQ(driver.SendText("FETC?\n"), 0);
}

// The real backend on a pseudo-terminal: raw bytes both ways, CR and LF untouched.
TEST(DriverOnPseudoTerminal, SendsAndReceivesRawBytes)
{
    meridan::testing::TempLocations loc;
    // The slave path of a fresh pseudo-terminal is mapped as COM5, so the default-constructed
    // driver opens it through its real backend.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    MapPort(5, QString::fromLatin1(name));

    TVRNCommDriver driver;
    driver.SetComPort(TComPortNumber::pnCOM5);
    ASSERT_TRUE(driver.OpenPort());
    EXPECT_EQ(driver.SendText("VOLT 1.5\r\n"), 10);
    std::string got;
    QElapsedTimer elapsed;
    elapsed.start();
    // Reads the master side for up to 3 s; poll waits 50 ms per turn so the loop does not spin.
    while (got.size() < 10 && elapsed.elapsed() < 3000) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[64];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, std::size_t(n));
        }
    }
    EXPECT_EQ(got, "VOLT 1.5\r\n");

    // CR, LF and the XON/XOFF bytes 0x11 and 0x13 must arrive unchanged, which holds only on a raw
    // line without software flow control or newline translation.
    ASSERT_EQ(::write(master, "1.0\r\n\x11\x13", 7), 7);
    EXPECT_TRUE(meridan::testing::WaitUntil(
        [&] {
            // Bytes reach the buffer only when PollReceive runs, so WaitUntil calls it on every
            // wake.
            driver.PollReceive();
            return driver.ReceivedLength() >= 7;
        },
        3000));
    EXPECT_EQ(driver.TakeReceivedText(), "1.0\r\n\x11\x13");
    driver.ClosePort();
    ::close(master);
}

} // namespace
