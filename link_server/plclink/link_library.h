// The operations a PLC link scheduler uses to talk to one serial link. The scheduler calls them on its own
// thread only; a read starts a request and returns at once, and a retake reports whether its reply is there.
// The library wakes the scheduler when something has arrived, so the scheduler asks for it only then.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tarvo::plclink {

class LinkLibrary {
public:
    virtual ~LinkLibrary() = default;

    // Opens the port and readies the protocol; true on success. The codes are those of the link settings:
    // protocol index, baud code (position in the rate list 110..921600), port code (0 = COM1), parity code
    // (0 none, 1 odd, 2 even), data-bits code (1 = 6 bits .. 3 = 8 bits), stop-bits code (0 one, 2 two).
    virtual bool LinkInitialize(int protocol, int baudCode, int portCode, int parityCode, int dataBitsCode,
                                int stopBitsCode) = 0;
    // Station for the requests that follow.
    virtual void SetDeviceID(int station) = 0;
    virtual void LinkClose() = 0;

    // Start a read and return at once. A new read supersedes a reply that was never taken.
    virtual void Read_W_register(int start, int count, int typeCode) = 0;
    virtual void Read_B_relay(int start, int count, int typeCode) = 0;
    // True once the words (bits, one byte each, 0 or 1) of the last read, or a received frame of the frame
    // protocols, are there; they are copied into dest (at most dest.size() values) and taken.
    virtual bool Retake_W_data(std::span<std::uint16_t> dest) = 0;
    virtual bool Retake_B_data(std::span<std::uint8_t> dest) = 0;

    // Queue a write; its result is not reported. Type code 170 answers the last received controller request
    // of the slave protocol, with `address` holding the request code.
    virtual void Write_W_register(std::span<const std::uint16_t> words, int address, int typeCode) = 0;
    virtual void Write_B_relay(std::uint16_t value, int address, int typeCode) = 0;

    // Why the last LinkInitialize failed, in English for the link log.
    virtual std::string LastError() const = 0;

    // True once the open port has failed (device gone, I/O error): nothing more goes through it until it is
    // closed and opened again. A station that does not answer is not a port failure.
    virtual bool LineLost() const { return false; }

    // Called on the scheduler's thread, through its event loop, after a reply, a frame, a log line or a port
    // failure has arrived; several arrivals may share one call.
    virtual void SetArrivalHandler(std::function<void()> handler) = 0;
};

} // namespace tarvo::plclink
