/*
 * Implements the link library on top of a worker thread. LinkInitialize checks the setting codes,
 * opens either a libmodbus RTU context or a raw SerialLine, and starts the engine loop for the
 * protocol; the loop and this object share a LinkChannel. Reads and writes become LinkJobs posted
 * to that channel, and the retakes pull finished results or received frames back out of it. Every
 * operation first forwards the worker's queued log lines, so the log function runs on the owner's
 * thread. LinkClose stops and joins the worker before the port and the channel are freed, and each
 * LinkInitialize starts by calling it.
 */
#include "link_server/plclink/plc_link.h"

#include "link_server/plclink/link_channel.h"
#include "link_server/plclink/link_codes.h"
#include "link_server/plclink/link_engines.h"
#include "platform/core/serial_ports.h"

#include <cerrno>
#include <modbus/modbus.h>

namespace tarvo::plclink {

namespace {

// Shorter than the scheduler's give-up (50 ticks of 10 ms), so a silent station never holds a newer request.
constexpr std::uint32_t kResponseTimeoutUs = 400'000;

} // namespace

PlcLink::PlcLink(int link, LogFunction log) : link_(link), log_(std::move(log)) {}

// Closing here joins the worker before line_ and the channel are destroyed, since the worker still
// refers to both while it runs.
PlcLink::~PlcLink() { LinkClose(); }

// Stores the reason for LastError and returns false, so each failing check in LinkInitialize is a
// single return statement.
bool PlcLink::Fail(std::string error)
{
    lastError_ = std::move(error);
    return false;
}

void PlcLink::Log(const std::string& line)
{
    if (log_)
        log_(line);
}

// Worker log lines wait in the channel until some operation runs. Each line gets the link number
// as a prefix, e.g. "ComLink2: " for link 2.
void PlcLink::FlushWorkerLog()
{
    if (!channel_)
        return;
    for (const std::string& line : channel_->TakeMessages())
        Log("ComLink" + std::to_string(link_) + ": " + line);
}

// These are the protocols whose incoming data arrives as frames in the channel rather than as
// replies to reads. The slave role is among them, because each controller request becomes a frame.
bool PlcLink::FrameProtocol() const
{
    return protocol_ == kProtocolFree || protocol_ == kProtocolModbusMaster || protocol_ == kProtocolPassive ||
        protocol_ == kProtocolEightWord;
}

bool PlcLink::LinkInitialize(int protocol, int baudCode, int portCode, int parityCode, int dataBitsCode,
                             int stopBitsCode)
{
    // A repeated initialize first stops any running worker and frees the old port. If a check
    // below then fails, the link stays closed.
    LinkClose();
    lastError_.clear();
    if (!ProtocolSupported(protocol, link_)) {
        const std::string_view name = ProtocolName(protocol);
        return Fail("Protocol " + std::to_string(protocol) + (name.empty() ? "" : " \"" + std::string(name) + "\"") +
                    " is not supported on this system");
    }
    // A code with no rate yields nothing and fails here.
    const auto rate = BaudRate(baudCode);
    if (!rate)
        return Fail("Baud code " + std::to_string(baudCode) + " is not valid");
    // These rates pass the code check, but SerialLine's speed table has no termios constant for
    // any of them either.
    if (*rate == 14400 || *rate == 56000 || *rate == 187500)
        return Fail("Baud rate " + std::to_string(*rate) + " is not supported on this system");
    if (parityCode < 0 || parityCode > 2)
        return Fail("Parity code " + std::to_string(parityCode) + " is not valid");
    if (dataBitsCode < 0 || dataBitsCode > 3)
        return Fail("Data-bits code " + std::to_string(dataBitsCode) + " is not valid");
    // Code 1 (1.5 stop bits) is a valid setting but is refused here; only 0 and 2, meaning one or
    // two stop bits, go on.
    if (stopBitsCode == 1)
        return Fail("1.5 stop bits are not supported on this system");
    if (stopBitsCode != 0 && stopBitsCode != 2)
        return Fail("Stop-bits code " + std::to_string(stopBitsCode) + " is not valid");
    // Port codes are 0-based, from 0 up to the platform's port count minus one.
    if (portCode < 0 || portCode >= platform::kSerialPortCount)
        return Fail("Port code " + std::to_string(portCode) + " is not valid");

    // The settings are derived from the codes. For example, parity 2, data bits 3 and stop bits 2
    // give 'E', 8 bits and 2 stop bits, and port code 0 opens the device of port 1.
    LineSettings settings;
    settings.device = platform::SerialDevicePath(portCode + 1).toStdString();
    settings.baud = *rate;
    settings.parity = "NOE"[parityCode];
    settings.dataBits = dataBitsCode + 5;
    settings.stopBits = stopBitsCode == 2 ? 2 : 1;

    // The channel rings the wake from the worker's thread. The arrival handler itself runs later
    // on the owner's thread.
    auto channel = std::make_unique<LinkChannel>([this] { wake_.Ring(); });
    // Both Modbus roles go through libmodbus; every other protocol uses the raw line.
    if (protocol == kProtocolModbusSlave || protocol == kProtocolModbusMaster) {
        modbus_t* ctx = modbus_new_rtu(settings.device.c_str(), settings.baud, settings.parity, settings.dataBits,
                                       settings.stopBits);
        if (!ctx)
            return Fail("Cannot use " + settings.device + ": " + modbus_strerror(errno));
        if (modbus_connect(ctx) != 0) {
            // errno is saved before modbus_free, because that call may overwrite it.
            const int err = errno;
            modbus_free(ctx);
            return Fail("Cannot open " + settings.device + ": " + modbus_strerror(err));
        }
        // Set only after the connect succeeds; it applies to every request the master loop sends.
        modbus_set_response_timeout(ctx, 0, kResponseTimeoutUs);
        // ctx_ is set only on success, so every failure path above leaves it null.
        ctx_ = ctx;
    } else {
        std::string error;
        if (!line_.Open(settings, error))
            return Fail(error);
    }

    // State is committed only after the port is open. A failed initialize therefore leaves
    // protocol_ at the -1 that LinkClose set.
    protocol_ = protocol;
    settings_ = settings;
    channel_ = std::move(channel);
    lastFrameId_ = 0;
    // The worker keeps this reference. channel_ keeps the object alive until LinkClose has joined
    // the thread.
    LinkChannel& ch = *channel_;
    switch (protocol) {
    case kProtocolModbusSlave:
        // In kProtocolModbusSlave this side polls the controller, so it runs the master loop; the
        // constant is named after the protocol list, not after this side's role.
        worker_ = std::thread([ctx = ctx_, &ch] { RunModbusMaster(ctx, ch); });
        break;
    case kProtocolModbusMaster:
        // The station is copied when the thread starts. Later changes reach the loop through the
        // Station job that SetDeviceID posts.
        worker_ = std::thread([ctx = ctx_, station = station_, &ch] { RunModbusSlave(ctx, station, ch); });
        break;
    default:
        // The loop gets its own copy of the settings and reaches line_ through this.
        worker_ = std::thread([this, &ch, settings, protocol] { RunFrameReceiver(line_, settings, protocol, ch); });
        break;
    }
    return true;
}

bool PlcLink::LineLost() const { return channel_ && channel_->LineLost(); }

void PlcLink::SetDeviceID(int station)
{
    station_ = station;
    // Only the slave-role loop, which answers as a fixed station, needs to be told. In the polling
    // role each read and write job takes station_ when it is built.
    if (IsOpen() && protocol_ == kProtocolModbusMaster) {
        LinkJob job;
        job.kind = LinkJob::Kind::Station;
        job.station = station;
        channel_->Post(std::move(job));
    }
}

void PlcLink::LinkClose()
{
    // The stop request must come before join, or join would wait for a loop that never returns.
    // Only after the join are ctx_, line_ and the channel free of the worker.
    if (worker_.joinable()) {
        channel_->RequestStop();
        worker_.join();
    }
    // Lines the worker logged while stopping are flushed before the channel is destroyed.
    FlushWorkerLog();
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
    line_.Close();
    channel_.reset();
    protocol_ = -1;
}

void PlcLink::Read_W_register(int start, int count, int typeCode)
{
    FlushWorkerLog();
    if (!IsOpen() || protocol_ != kProtocolModbusSlave)
        return; // the frame protocols request nothing: their device sends on its own
    // The target gives a table and an address offset. For example, start 10 with offset 100 reads
    // address 110 of that table.
    const auto target = WordReadTarget(typeCode);
    if (!target) {
        channel_->StartRead({}); // the previous reply is no longer wanted either
        Log("ComLink" + std::to_string(link_) + ": type code " + std::to_string(typeCode) +
            " does not read words; the read of " + std::to_string(start) + " is dropped");
        return;
    }
    LinkJob job;
    job.kind = LinkJob::Kind::ReadWords;
    job.station = station_;
    job.address = start + target->offset;
    job.count = count;
    job.table = target->table;
    // StartRead replaces any earlier read whose reply was not taken.
    channel_->StartRead(std::move(job));
}

void PlcLink::Read_B_relay(int start, int count, int typeCode)
{
    FlushWorkerLog();
    if (!IsOpen() || protocol_ != kProtocolModbusSlave)
        return;
    const auto target = BitReadTarget(typeCode);
    if (!target) {
        channel_->StartRead({});
        Log("ComLink" + std::to_string(link_) + ": type code " + std::to_string(typeCode) +
            " does not read bits; the read of " + std::to_string(start) + " is dropped");
        return;
    }
    LinkJob job;
    job.kind = LinkJob::Kind::ReadBits;
    job.station = station_;
    job.address = start + target->offset;
    job.count = count;
    job.table = target->table;
    channel_->StartRead(std::move(job));
}

bool PlcLink::Retake_W_data(std::span<std::uint16_t> dest)
{
    FlushWorkerLog();
    if (!IsOpen())
        return false;
    // For the frame protocols a word retake takes the next received frame instead of a read
    // result.
    if (FrameProtocol()) {
        auto frame = channel_->TakeFrame();
        if (!frame)
            return false;
        // The frame's id is kept, so the next slave-reply write is tagged as answering this
        // request.
        lastFrameId_ = frame->id;
        // At most dest.size() words are copied. A 120-word frame into a 52-word span fills all 52
        // and drops the rest. A shorter frame leaves the tail of dest unchanged.
        std::copy_n(frame->words.begin(), std::min(frame->words.size(), dest.size()), dest.begin());
        return true;
    }
    // false asks for the word result; Retake_B_data passes true for bits.
    auto result = channel_->TakeResult(false);
    if (!result)
        return false;
    std::copy_n(result->words.begin(), std::min(result->words.size(), dest.size()), dest.begin());
    return true;
}

bool PlcLink::Retake_B_data(std::span<std::uint8_t> dest)
{
    FlushWorkerLog();
    // Frames carry words only, so a bit retake never succeeds on the frame protocols.
    if (!IsOpen() || FrameProtocol())
        return false;
    auto result = channel_->TakeResult(true);
    if (!result)
        return false;
    std::copy_n(result->bitValues.begin(), std::min(result->bitValues.size(), dest.size()), dest.begin());
    return true;
}

void PlcLink::Write_W_register(std::span<const std::uint16_t> words, int address, int typeCode)
{
    FlushWorkerLog();
    // An empty write posts nothing on any protocol.
    if (!IsOpen() || words.empty())
        return;
    LinkJob job;
    job.station = station_;
    job.words.assign(words.begin(), words.end());
    switch (protocol_) {
    case kProtocolModbusMaster:
        if (typeCode != kTypeSlaveReply)
            return; // as a slave this side only answers
        job.kind = LinkJob::Kind::SlaveReply;
        // The tag links the reply to the frame last taken by Retake_W_data.
        job.tag = lastFrameId_;
        channel_->Post(std::move(job));
        return;
    case kProtocolFree:
        job.kind = LinkJob::Kind::RawWrite; // the words go out as bytes, low byte first
        channel_->Post(std::move(job));
        return;
    case kProtocolModbusSlave: {
        const auto target = WordWriteTarget(typeCode);
        // A type code with no target and one whose target is read-only are both dropped. The log
        // line says which of the two it was.
        if (!target || !target->writable) {
            Log("ComLink" + std::to_string(link_) + ": type code " + std::to_string(typeCode) +
                (target ? " addresses read-only input registers" : " does not write words") + "; the write to " +
                std::to_string(address) + " is dropped");
            return;
        }
        job.kind = LinkJob::Kind::WriteWords;
        // The caller's address is shifted by the target's offset, the same way reads are.
        job.address = address + target->offset;
        job.table = target->table;
        channel_->Post(std::move(job));
        return;
    }
    default: return; // the passive protocols send nothing
    }
}

void PlcLink::Write_B_relay(std::uint16_t value, int address, int typeCode)
{
    FlushWorkerLog();
    // Bits are written only in the polling role.
    if (!IsOpen() || protocol_ != kProtocolModbusSlave)
        return;
    const auto target = BitWriteTarget(typeCode);
    if (!target || !target->writable) {
        Log("ComLink" + std::to_string(link_) + ": type code " + std::to_string(typeCode) +
            (target ? " addresses read-only discrete inputs" : " does not write bits") + "; the write to " +
            std::to_string(address) + " is dropped");
        return;
    }
    LinkJob job;
    job.kind = LinkJob::Kind::WriteBit;
    job.station = station_;
    job.address = address + target->offset;
    job.table = target->table;
    // The bit value travels as the job's single word.
    job.words = {value};
    channel_->Post(std::move(job));
}

} // namespace tarvo::plclink
