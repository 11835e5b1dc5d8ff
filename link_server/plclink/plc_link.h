// The PLC link library of this system: one serial link to a controller. Requests go to the link's own worker
// thread, which does the blocking port I/O (libmodbus for the Modbus protocols, a raw line for the frame
// protocols) with a copy of the settings taken when the link opened, and wakes the owner's thread (the thread
// that made the link) with a queued call when something has arrived.
//
// Protocols: 14 "Modbus RTU Slave" (this side polls the controller), 13 "ModBus RTU Master" (the controller
// polls this side; link 1), 8 "Free Protocol" (received frames; link 1), 20 "MS7120/LV-909" (passive read)
// and 22 "Fatek FB Series" (eight-word frames; link 2). Every other protocol fails to open.
#pragma once

#include "link_server/plclink/link_library.h"
#include "link_server/plclink/serial_line.h"
#include "platform/core/owner_wake.h"

#include <functional>
#include <memory>
#include <thread>

typedef struct _modbus modbus_t;

namespace tarvo::plclink {

class LinkChannel;

class PlcLink final : public LinkLibrary {
public:
    // Log lines (English) for the link log; always called on the owner's thread, from within an operation.
    using LogFunction = std::function<void(const std::string&)>;

    explicit PlcLink(int link, LogFunction log = {});
    ~PlcLink() override;
    PlcLink(const PlcLink&) = delete;
    PlcLink& operator=(const PlcLink&) = delete;

    bool LinkInitialize(int protocol, int baudCode, int portCode, int parityCode, int dataBitsCode,
                        int stopBitsCode) override;
    void SetDeviceID(int station) override;
    void LinkClose() override;
    void Read_W_register(int start, int count, int typeCode) override;
    void Read_B_relay(int start, int count, int typeCode) override;
    bool Retake_W_data(std::span<std::uint16_t> dest) override;
    bool Retake_B_data(std::span<std::uint8_t> dest) override;
    void Write_W_register(std::span<const std::uint16_t> words, int address, int typeCode) override;
    void Write_B_relay(std::uint16_t value, int address, int typeCode) override;
    std::string LastError() const override { return lastError_; }
    bool LineLost() const override;
    void SetArrivalHandler(std::function<void()> handler) override { wake_.SetHandler(std::move(handler)); }

    bool IsOpen() const { return worker_.joinable(); }

private:
    bool Fail(std::string error);
    void Log(const std::string& line);
    void FlushWorkerLog();
    bool FrameProtocol() const;

    int link_;
    LogFunction log_;
    platform::OwnerWake wake_; // rung by the worker through its mailbox
    std::string lastError_;
    int protocol_ = -1;
    int station_ = 0;
    std::uint64_t lastFrameId_ = 0;
    LineSettings settings_;
    std::unique_ptr<LinkChannel> channel_;
    modbus_t* ctx_ = nullptr;
    SerialLine line_;
    std::thread worker_;
};

} // namespace tarvo::plclink
