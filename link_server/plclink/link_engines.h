// The loops that run on a link's worker thread, one per kind of protocol. Each owns its port while it runs
// and returns when the channel is told to stop.
#pragma once

#include "link_server/plclink/link_channel.h"
#include "link_server/plclink/serial_line.h"

#include <modbus/modbus.h>

namespace tarvo::plclink {

// Protocol 14: this side is the Modbus RTU master and polls the controller, one queued job at a time.
void RunModbusMaster(modbus_t* ctx, LinkChannel& channel);

// Protocol 13: this side is a Modbus RTU slave with the given station. Every request of the controller becomes
// a frame (request code, count, address, data) for the scheduler; a read is answered with the values of the
// scheduler's reply (type code 170).
void RunModbusSlave(modbus_t* ctx, int station, LinkChannel& channel);

// Protocols 8, 20 and 22: received bytes become frames (see FrameReceiver in link_engines.cpp).
void RunFrameReceiver(SerialLine& line, const LineSettings& settings, int protocol, LinkChannel& channel);

// The slave protocol's request codes as the scheduler serves them.
enum SlaveRequest : std::uint16_t {
    kRequestWriteWords = 1,
    kRequestWriteBit = 2,
    kRequestReadWords = 3,
    kRequestReadInputWords = 4,
    kRequestReadBits = 5,
    kRequestReadInputBits = 6,
};
inline constexpr int kSlaveMaxReadValues = 52;
inline constexpr int kSlaveMaxWriteWords = 117; // frame of 120 words: code, count, address, data
inline constexpr int kFrameWords = 120;

} // namespace tarvo::plclink
