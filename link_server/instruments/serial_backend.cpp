#include "link_server/instruments/serial_backend.h"

#include <QSerialPort>
#include <optional>

namespace tarvo::meridan::instruments {
namespace {

// The port object is made by Open and ended by Close, on the thread that uses the device: its worker's.
class QtSerialBackend final : public SerialBackend {
public:
    bool Open(const QString& device) override
    {
        port_.emplace();
        port_->setPortName(device);
        if (port_->open(QIODevice::ReadWrite))
            return true;
        port_.reset();
        return false;
    }

    bool Apply(const SerialLineSettings& s) override
    {
        if (!port_)
            return false;
        const auto parity = s.parity == 'O'   ? QSerialPort::OddParity
                            : s.parity == 'E' ? QSerialPort::EvenParity
                            : s.parity == 'M' ? QSerialPort::MarkParity
                            : s.parity == 'S' ? QSerialPort::SpaceParity
                                              : QSerialPort::NoParity;
        const bool ok = port_->setBaudRate(s.baud) && port_->setDataBits(QSerialPort::DataBits(s.dataBits)) &&
                        port_->setParity(parity) &&
                        port_->setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                        port_->setFlowControl(QSerialPort::NoFlowControl);
        if (!ok)
            return false;
        // A line without modem control (a pseudo-terminal, some adapters) refuses DTR; the line still works.
        port_->setDataTerminalReady(s.dtr);
        port_->clear(QSerialPort::AllDirections);
        port_->setReadBufferSize(s.inQueue);
        return true;
    }

    void Close() override { port_.reset(); }

    qint64 Read(char* data, qint64 max) override
    {
        if (!port_)
            return -1;
        // The worker runs no event loop: take up what the device holds now.
        if (port_->bytesAvailable() == 0)
            port_->waitForReadyRead(0);
        return port_->read(data, max);
    }

    qint64 Write(const char* data, qint64 count) override
    {
        if (!port_)
            return -1;
        const qint64 written = port_->write(data, count);
        port_->flush();
        return written;
    }

    qint64 BytesToWrite() const override { return port_ ? port_->bytesToWrite() : 0; }
    // Only ever called on the channel's serial worker.
    void WaitForBytesWritten(int ms) override
    {
        if (port_)
            port_->waitForBytesWritten(ms);
    }

private:
    std::optional<QSerialPort> port_;
};

} // namespace

std::unique_ptr<SerialBackend> CreateQtSerialBackend() { return std::make_unique<QtSerialBackend>(); }

} // namespace tarvo::meridan::instruments
