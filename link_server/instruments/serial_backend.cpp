#include "link_server/instruments/serial_backend.h"

#include <QSerialPort>

namespace tarvo::meridan::instruments {
namespace {

class QtSerialBackend final : public SerialBackend {
public:
    bool Open(const QString& device) override
    {
        port_.setPortName(device);
        return port_.open(QIODevice::ReadWrite);
    }

    bool Apply(const SerialLineSettings& s) override
    {
        const auto parity = s.parity == 'O'   ? QSerialPort::OddParity
                            : s.parity == 'E' ? QSerialPort::EvenParity
                            : s.parity == 'M' ? QSerialPort::MarkParity
                            : s.parity == 'S' ? QSerialPort::SpaceParity
                                              : QSerialPort::NoParity;
        const auto flow = s.rtsCts    ? QSerialPort::HardwareControl
                          : s.xonXoff ? QSerialPort::SoftwareControl
                                      : QSerialPort::NoFlowControl;
        const bool ok = port_.setBaudRate(s.baud) && port_.setDataBits(QSerialPort::DataBits(s.dataBits)) &&
                        port_.setParity(parity) &&
                        port_.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                        port_.setFlowControl(flow);
        if (!ok)
            return false;
        // A line without modem control (a pseudo-terminal, some adapters) refuses DTR; the line still works.
        port_.setDataTerminalReady(s.dtr);
        port_.clear(QSerialPort::AllDirections);
        port_.setReadBufferSize(s.inQueue);
        return true;
    }

    void Close() override { port_.close(); }

    qint64 Read(char* data, qint64 max) override
    {
        // Takes up what the device holds now, not only what the event loop has gathered so far.
        if (port_.bytesAvailable() == 0)
            port_.waitForReadyRead(0);
        return port_.read(data, max);
    }

    qint64 Write(const char* data, qint64 count) override
    {
        const qint64 written = port_.write(data, count);
        port_.flush();
        return written;
    }

    qint64 BytesToWrite() const override { return port_.bytesToWrite(); }
    void WaitForBytesWritten(int ms) override { port_.waitForBytesWritten(ms); }

    void Purge(bool receive, bool transmit) override
    {
        if (receive && transmit)
            port_.clear(QSerialPort::AllDirections);
        else if (receive)
            port_.clear(QSerialPort::Input);
        else if (transmit)
            port_.clear(QSerialPort::Output);
    }

private:
    QSerialPort port_;
};

} // namespace

std::unique_ptr<SerialBackend> CreateQtSerialBackend() { return std::make_unique<QtSerialBackend>(); }

} // namespace tarvo::meridan::instruments
