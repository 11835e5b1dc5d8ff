// The device under the serial-port component: open a device path, apply a line setting, read what has arrived
// without waiting, write, and report the bytes still queued for output. The real one runs over QSerialPort;
// tests put a scripted one in its place.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace tarvo::meridan::instruments {

struct SerialLineSettings {
    int baud = 9600;
    int dataBits = 8;  // 5..8
    char parity = 'N'; // 'N', 'O', 'E', 'M', 'S'
    int stopBits = 1;  // 1 or 2
    bool dtr = false;
    int inQueue = 1024;
    int outQueue = 512;
    friend bool operator==(const SerialLineSettings&, const SerialLineSettings&) = default;
};

class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    virtual bool Open(const QString& device) = 0;
    // Applies the line setting to the open device; false when the device refuses it.
    virtual bool Apply(const SerialLineSettings& settings) = 0;
    virtual void Close() = 0;
    // What has arrived, up to max bytes, at once; 0 when nothing, -1 on a failed read.
    virtual qint64 Read(char* data, qint64 max) = 0;
    // Bytes taken for output; -1 on failure.
    virtual qint64 Write(const char* data, qint64 count) = 0;
    virtual qint64 BytesToWrite() const = 0;
    // Waits up to ms for output progress.
    virtual void WaitForBytesWritten(int ms) = 0;
};

using SerialBackendFactory = std::function<std::unique_ptr<SerialBackend>()>;

// The backend over QSerialPort (raw line: no echo, no character translation).
std::unique_ptr<SerialBackend> CreateQtSerialBackend();

} // namespace tarvo::meridan::instruments
