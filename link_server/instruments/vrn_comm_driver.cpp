/*
 * Drives one serial line through a SerialBackend. The setters store the line setting; while the
 * port is open, each one applies it again at once. OpenPort turns the COM number into a device
 * path, opens it and applies the stored setting. SendBytes writes in pieces no larger than the
 * free output space and waits in 10 ms steps until the output time-out or AbortSend. PollReceive
 * reads once, gathers the bytes with AppendReceived and hands the same piece to OnReceiveData.
 */
#include "link_server/instruments/vrn_comm_driver.h"

#include "platform/core/serial_ports.h"

#include <QElapsedTimer>
#include <algorithm>
#include <array>

namespace tarvo::meridan::instruments {
namespace {

// The table is indexed by TComPortBaudRate, so its order must follow the 17 codes: br9600, the
// seventh, gives 9600.
constexpr std::array<int, 17> kBitRates{110,   300,   600,    1200,   2400,   4800,   9600,   14400, 19200,
                                        38400, 56000, 57600, 115200, 187500, 230400, 460800, 921600};

// Rates that a Linux line cannot be set to; such a port does not open.
bool LinuxRate(TComPortBaudRate rate)
{
    return rate != TComPortBaudRate::br14400 && rate != TComPortBaudRate::br56000 &&
           rate != TComPortBaudRate::br187500;
}

} // namespace

int BitRate(TComPortBaudRate rate) { return kBitRates[std::size_t(rate)]; }

void AppendReceived(std::string& gathered, const char* data, int count)
{
    if (count <= 0)
        return;
    // Example: with 1,000 bytes gathered, 30 more would make 1,030, which is past 1,023. The 1,000
    // are dropped and only the 30 kept.
    if (gathered.size() + std::size_t(count) > TVRNCommDriver::kReceivedSize - 1)
        gathered.clear();
    gathered.append(data, std::size_t(std::min(count, TVRNCommDriver::kReceivedSize)));
}

TVRNCommDriver::TVRNCommDriver(std::unique_ptr<SerialBackend> backend)
    : backend_(std::move(backend)), readBuffer_(std::make_unique<char[]>(inBufSize_))
{
    received_.reserve(kReceivedSize);
}

TVRNCommDriver::~TVRNCommDriver() { ClosePort(); }

void TVRNCommDriver::SetComPort(TComPortNumber port)
{
    if (!open_)
        port_ = port;
}

void TVRNCommDriver::SetComPortSpeed(TComPortBaudRate speed)
{
    speed_ = speed;
    ApplyPortSettings();
}

void TVRNCommDriver::SetComPortDataBits(TComPortDataBits bits)
{
    dataBits_ = bits;
    ApplyPortSettings();
}

void TVRNCommDriver::SetComPortStopBits(TComPortStopBits bits)
{
    stopBits_ = bits;
    ApplyPortSettings();
}

void TVRNCommDriver::SetComPortParity(TComPortParity parity)
{
    parity_ = parity;
    ApplyPortSettings();
}

void TVRNCommDriver::SetComPortInBufSize(std::uint16_t size)
{
    if (open_)
        return;
    // Example: 0 becomes 1 and 4,096 becomes 1,024.
    inBufSize_ = std::clamp<std::uint16_t>(size, 1, kReceivedSize);
    readBuffer_ = std::make_unique<char[]>(inBufSize_);
}

QString TVRNCommDriver::PortName() const { return QStringLiteral("COM%1").arg(int(port_) + 1); }

SerialLineSettings TVRNCommDriver::LineSettings() const
{
    static constexpr char kParities[] = {'N', 'O', 'E', 'M', 'S'};
    SerialLineSettings s;
    s.baud = BitRate(speed_);
    // The enums are read by position: db8BITS is 3, giving 8 bits, and the parity codes follow the
    // order of kParities.
    s.dataBits = 5 + int(dataBits_);
    s.parity = kParities[int(parity_)];
    s.stopBits = stopBits_ == TComPortStopBits::sb2BITS ? 2 : 1;
    s.dtr = dtrOnOpen_;
    s.inQueue = inBufSize_;
    s.outQueue = outBufSize_;
    return s;
}

bool TVRNCommDriver::ApplyPortSettings()
{
    if (!open_)
        return false;
    // 1.5 stop bits and three of the rates have no setting on a Linux line.
    if (!LinuxRate(speed_) || stopBits_ == TComPortStopBits::sb1HALFBITS || !backend_->Apply(LineSettings())) {
        // A refused setting closes the port, so the port is not left open under a setting it
        // refused.
        backend_->Close();
        open_ = false;
        return false;
    }
    return true;
}

bool TVRNCommDriver::OpenPort()
{
    if (open_)
        return true;
    const QString device = platform::SerialDevicePath(int(port_) + 1);
    if (device.isEmpty() || !backend_->Open(device))
        return false;
    // open_ is set before applying, because ApplyPortSettings does nothing on a closed port.
    open_ = true;
    abortSend_ = false;
    return ApplyPortSettings();
}

void TVRNCommDriver::ClosePort()
{
    if (!open_)
        return;
    backend_->Close();
    open_ = false;
}

int TVRNCommDriver::OutputFreeSpace() const
{
    if (!open_)
        return -1;
    // Example: 600 bytes queued against 512 give 0, not a negative count.
    return int(std::max<qint64>(0, outBufSize_ - backend_->BytesToWrite()));
}

int TVRNCommDriver::SendBytes(const char* data, int count)
{
    if (!open_ || count <= 0)
        return 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int written = 0;
    while (written < count) {
        const int free = OutputFreeSpace();
        if (free > 0) {
            const qint64 n = backend_->Write(data + written, std::min(free, count - written));
            // A device that takes nothing has failed: the caller learns how much went out.
            if (n <= 0)
                return -written;
            written += int(n);
            sinceProgress.restart();
            continue;
        }
        // The time-out counts from the last progress, so a slow line does not time out while it
        // keeps moving.
        if (sinceProgress.elapsed() > outputTimeout_ || abortSend_)
            return -written;
        backend_->WaitForBytesWritten(10);
    }
    return written;
}

int TVRNCommDriver::SendText(std::string_view text) { return SendBytes(text.data(), int(text.size())); }

void TVRNCommDriver::PollReceive()
{
    if (!open_)
        return;
    // inBufSize_ is at most 1,024, so one read fits in what AppendReceived keeps.
    const qint64 n = backend_->Read(readBuffer_.get(), inBufSize_);
    if (n <= 0)
        return;
    AppendReceived(received_, readBuffer_.get(), int(n));
    if (OnReceiveData)
        OnReceiveData(*this, readBuffer_.get(), int(n));
}

} // namespace tarvo::meridan::instruments
