// TVRNCommDriver: the serial-port component each instrument channel owns. It opens "COM1".."COM8" through the
// serial-port map of the registry, reads without waiting into an accumulation buffer of 1,024 bytes, and writes
// with an output time-out. It belongs to one thread at a time: the channel's serial worker (serial_worker.h)
// polls it every ComPortPollingDelay ms and writes through it while the port is open, so a full output queue is
// waited out there and never on the main thread.
#pragma once

#include "link_server/instruments/serial_backend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvo::meridan::instruments {

enum class TComPortNumber { pnCOM1, pnCOM2, pnCOM3, pnCOM4, pnCOM5, pnCOM6, pnCOM7, pnCOM8 };
enum class TComPortBaudRate {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600, br115200,
    br187500, br230400, br460800, br921600
};
enum class TComPortDataBits { db5BITS, db6BITS, db7BITS, db8BITS };
enum class TComPortStopBits { sb1BITS, sb1HALFBITS, sb2BITS };
enum class TComPortParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };

// The bit rate of a baud code.
int BitRate(TComPortBaudRate rate);

// Appends input to what was gathered: input that would bring it past 1,023 bytes drops what was gathered before.
void AppendReceived(std::string& gathered, const char* data, int count);

class TVRNCommDriver {
public:
    static constexpr int kReceivedSize = 1024;
    using TComPortReceiveDataEvent = std::function<void(TVRNCommDriver& sender, const char* data, int count)>;

    explicit TVRNCommDriver(std::unique_ptr<SerialBackend> backend = CreateQtSerialBackend());
    ~TVRNCommDriver();
    TVRNCommDriver(const TVRNCommDriver&) = delete;
    TVRNCommDriver& operator=(const TVRNCommDriver&) = delete;

    // Properties. The port and the input size change only while the port is closed; a line setting changed
    // while open is applied at once (both queues purged).
    TComPortNumber ComPort() const { return port_; }
    void SetComPort(TComPortNumber port);
    void SetComPortSpeed(TComPortBaudRate speed);
    void SetComPortDataBits(TComPortDataBits bits);
    void SetComPortStopBits(TComPortStopBits bits);
    void SetComPortParity(TComPortParity parity);
    std::uint16_t ComPortInBufSize() const { return inBufSize_; }
    // At most 1,024, so that one read always fits the accumulation buffer.
    void SetComPortInBufSize(std::uint16_t size);
    // Takes effect at the next ApplyPortSettings.
    // The period of the receive poll; its worker reads it before each wait.
    std::uint16_t ComPortPollingDelay() const { return pollingDelay_; }
    void SetOutputTimeout(std::uint16_t ms) { outputTimeout_ = ms; }
    TComPortReceiveDataEvent OnReceiveData;

    // "COM" + (ComPort + 1), the name the port is known by.
    QString PortName() const;
    bool OpenPort();
    void ClosePort();
    bool PortOpen() const { return open_; }
    // Free bytes of the output queue; -1 when closed.
    int OutputFreeSpace() const;
    // The bytes written; minus the bytes written when the queue stayed full past OutputTimeout or the device
    // took nothing (0 when nothing went out). Nothing to write, or a closed port, gives 0.
    int SendBytes(const char* data, int count);
    int SendText(std::string_view text);
    // Ends a SendBytes that waits for a full output queue, with what went out so far; the next OpenPort clears
    // it. The one call that may come from another thread.
    void AbortSend() { abortSend_ = true; }
    // The accumulated input, one character a byte; it stays until ClearReceived.
    std::string TakeReceivedText() const { return received_; }
    int ReceivedLength() const { return int(received_.size()); }
    void ClearReceived() { received_.clear(); }

    // One poll: reads what has arrived and appends it (AppendReceived).
    void PollReceive();

private:
    bool ApplyPortSettings();
    SerialLineSettings LineSettings() const;

    std::unique_ptr<SerialBackend> backend_;
    bool open_ = false;
    TComPortNumber port_ = TComPortNumber::pnCOM1;
    TComPortBaudRate speed_ = TComPortBaudRate::br9600;
    TComPortDataBits dataBits_ = TComPortDataBits::db8BITS;
    TComPortStopBits stopBits_ = TComPortStopBits::sb1BITS;
    TComPortParity parity_ = TComPortParity::ptNONE;
    std::uint16_t inBufSize_ = 1024;
    std::uint16_t outBufSize_ = 512;
    std::uint16_t pollingDelay_ = 5;
    bool dtrOnOpen_ = false;
    std::uint16_t outputTimeout_ = 4000;
    std::atomic<bool> abortSend_ = false;
    std::unique_ptr<char[]> readBuffer_;
    std::string received_;
};

} // namespace tarvo::meridan::instruments
