// The channel's side of its serial line: the channel opens and closes it, hands it one command at a time and
// takes on its tick what the instrument has sent since. The real line (SerialWorker) keeps the serial-port
// component on a thread of its own, so none of these calls waits for the device, except Open for the opening
// itself.
#pragma once

#include "link_server/instruments/vrn_comm_driver.h"

#include <functional>
#include <memory>
#include <string>

namespace tarvo::meridan::instruments {

class InstrumentLine {
public:
    virtual ~InstrumentLine() = default;
    // Opens the port at the speed with the channels' line setting (no parity, 8 data bits, 1 stop bit); false
    // when it does not open.
    virtual bool Open(TComPortNumber port, TComPortBaudRate speed) = 0;
    virtual void Close() = 0;
    // Writes the command; what had arrived before it is forgotten.
    virtual void Send(std::string command) = 0;
    // What has arrived since the command was written, or since the last take; taken away.
    virtual std::string TakeReceived() = 0;
};

using InstrumentLineFactory = std::function<std::unique_ptr<InstrumentLine>()>;

// Gives a closed component the channel's port and line setting, with nothing gathered.
void SetChannelLine(TVRNCommDriver& driver, TComPortNumber port, TComPortBaudRate speed);

// The line of the real channels: a serial worker over QSerialPort.
std::unique_ptr<InstrumentLine> CreateSerialLine();

} // namespace tarvo::meridan::instruments
