// The channel's serial worker: commands go out in order on the worker, what the instrument answers waits for the
// channel's own look (no event of the channel's thread is needed or made), bytes read before a command are no part
// of its reply, and closing ends a write that waits for a full output queue.
#include "link_server/instruments/serial_worker.h"
#include "platform/core/registry.h"
#include "tests/link_server/meridan_test_support.h"
#include "tools/kit/pseudo_terminal.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::meridan::instruments;
using tarvo::meridan::testing::WaitUntil;

namespace {

class SerialWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(fixtures::OpenPseudoTerminal(pty, &error)) << error;
        platform::RegistryKey ports(platform::Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
        ASSERT_TRUE(ports.create());
        ASSERT_TRUE(ports.writeString("COM5", QString::fromStdString(pty.path)));
        ASSERT_TRUE(ports.writeString("COM6", "/nonexistent/tty"));
    }
    void TearDown() override
    {
        worker.Close();
        ::close(pty.master);
        ::close(pty.slave);
    }
    // What the instrument side has received, once `count` bytes are there (or 3 s have passed).
    std::string ReadMaster(std::size_t count)
    {
        std::string got;
        QElapsedTimer elapsed;
        elapsed.start();
        while (got.size() < count && elapsed.elapsed() < 3000) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buffer[256];
                const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, std::size_t(n));
            }
        }
        return got;
    }
    void WriteMaster(const std::string& bytes)
    {
        ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Takes what arrives until it holds `expected` (or 3 s have passed).
    std::string ReceiveUntil(const std::string& expected)
    {
        std::string got;
        WaitUntil(
            [&] {
                got += worker.TakeReceived();
                return got.size() >= expected.size();
            },
            3000);
        return got;
    }

    meridan::testing::TempLocations loc;
    fixtures::PseudoTerminal pty;
    SerialWorker worker{CreateQtSerialBackend()};
};

TEST_F(SerialWorkerTest, CommandsGoOutInOrderAndTheAnswerWaitsForTheOwnersLook)
{
    EXPECT_FALSE(worker.Open(TComPortNumber::pnCOM6, TComPortBaudRate::br9600));
    ASSERT_TRUE(worker.Open(TComPortNumber::pnCOM5, TComPortBaudRate::br9600));
    worker.Send("COMP:MODE?\n");
    worker.Send("FETC?\n");
    EXPECT_EQ(ReadMaster(17), "COMP:MODE?\nFETC?\n");

    WriteMaster("FETC?\n1.0,2.0\n");
    // The worker has read the answer by now; the owner takes it on its look, its event loop never having run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(worker.TakeReceived(), "FETC?\n1.0,2.0\n");
    EXPECT_EQ(worker.TakeReceived(), "") << "taken away";

    // Closed and opened again, the line works as before.
    worker.Close();
    ASSERT_TRUE(worker.Open(TComPortNumber::pnCOM5, TComPortBaudRate::br19200));
    worker.Send("APER?\n");
    EXPECT_EQ(ReadMaster(6), "APER?\n");
}

TEST_F(SerialWorkerTest, BytesReadBeforeACommandAreNoPartOfItsReply)
{
    ASSERT_TRUE(worker.Open(TComPortNumber::pnCOM5, TComPortBaudRate::br9600));
    // A late answer to an earlier command: the worker reads it, and the owner has not looked yet
    // when the next command is handed over.
    WriteMaster("FREQ?\n120\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    worker.Send("FETC?\n");
    EXPECT_EQ(ReadMaster(6), "FETC?\n");
    WriteMaster("FETC?\n4.7E-9,0.0031\n");
    EXPECT_EQ(ReceiveUntil("FETC?\n4.7E-9,0.0031\n"), "FETC?\n4.7E-9,0.0031\n");
}

// An output queue that never drains.
class StuckOutput final : public SerialBackend {
public:
    bool Open(const QString&) override { return true; }
    bool Apply(const SerialLineSettings&) override { return true; }
    void Close() override { closed = true; }
    qint64 Read(char*, qint64) override { return 0; }
    qint64 Write(const char*, qint64) override { return 0; }
    qint64 BytesToWrite() const override { return 512; }
    void WaitForBytesWritten(int ms) override
    {
        ++waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    std::atomic<int> waits = 0;
    std::atomic<bool> closed = false;
};

TEST(SerialWorkerStuck, ClosingEndsAWriteThatWaitsForAFullOutputQueue)
{
    meridan::testing::TempLocations loc;
    auto backend = std::make_unique<StuckOutput>();
    StuckOutput& device = *backend;
    SerialWorker worker(std::move(backend));
    ASSERT_TRUE(worker.Open(TComPortNumber::pnCOM1, TComPortBaudRate::br9600));
    worker.Send("FETC?\n"); // handed over; the worker waits for the queue, the owner does not
    ASSERT_TRUE(WaitUntil([&] { return device.waits > 0; }));
    const int before = device.waits;
    worker.Close();
    EXPECT_TRUE(device.closed);
    // The write ended at its next look at the queue, not after the 4 s output time-out.
    EXPECT_LE(device.waits - before, 2);
}

} // namespace
