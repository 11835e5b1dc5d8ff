/*
 * Runs the worker side of a serial link in three forms, each a loop that runs until the channel is
 * stopping. RunModbusMaster hands each queued job to a MasterSession, which polls a controller
 * through libmodbus. RunModbusSlave answers a controller's requests: writes become frames, and
 * reads become frames whose values the scheduler posts back as slave replies. RunFrameReceiver
 * cuts a raw byte stream into frames by pauses and length, and sends queued raw writes.
 */
#include "link_server/plclink/link_engines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace tarvo::plclink {

using namespace std::chrono_literals;

namespace {

// Modbus addresses are 16 bits wide. Start 65530 with count 6 fits; count 7 does not.
constexpr int kModbusAddressSpace = 65536;

// --- master ---------------------------------------------------------------------------------------------------

class MasterSession {
public:
    MasterSession(modbus_t* ctx, LinkChannel& channel) : ctx_(ctx), channel_(channel) {}

    void Run(const LinkJob& job)
    {
        // A station that libmodbus rejects makes the job be skipped after its one log line, so a
        // read skipped this way never yields a result.
        if (!SelectStation(job.station))
            return;
        // A reply that arrived after its request was given up must not be read as the next one.
        modbus_flush(ctx_);
        switch (job.kind) {
        case LinkJob::Kind::ReadWords: ReadWords(job); break;
        case LinkJob::Kind::ReadBits: ReadBits(job); break;
        case LinkJob::Kind::WriteWords: WriteWords(job); break;
        case LinkJob::Kind::WriteBit:
            // A missing value or a first word of 0 clears the coil; any other value sets it.
            if (modbus_write_bit(ctx_, job.address, job.words.empty() || job.words[0] == 0 ? 0 : 1) < 0)
                IoError();
            break;
        default: break;
        }
    }

private:
    bool SelectStation(int station)
    {
        // The station is set only when it changes. station_ starts at -1, so the first job always
        // sets it.
        if (station == station_)
            return true;
        if (modbus_set_slave(ctx_, station) != 0) {
            // insert().second is true only on the first insert, so each bad station is reported
            // once per session.
            if (badStations_.insert(station).second)
                channel_.Message("Station " + std::to_string(station) + " is outside the Modbus range 0..247");
            return false;
        }
        station_ = station;
        return true;
    }

    // Rejects empty or negative counts and any range that runs past the address space.
    static bool InRange(const LinkJob& job) { return job.count > 0 && job.address + job.count <= kModbusAddressSpace; }

    void ReadWords(const LinkJob& job)
    {
        if (!InRange(job))
            return;
        ReadResult result;
        result.words.resize(static_cast<std::size_t>(job.count));
        for (int done = 0; done < job.count;) {
            // Checked before each block: a newer read or a stop abandons this one without a
            // result, so the owner only sees the newest complete reply.
            if (!channel_.ReadWanted(job.tag) || channel_.Stopping())
                return;
            // Large reads go in blocks of the library's limit. With a limit of 125, 300 registers
            // go as 125, 125 and 50.
            const int n = std::min(job.count - done, MODBUS_MAX_READ_REGISTERS);
            const int rc = job.table == ModbusTable::InputRegisters
                ? modbus_read_input_registers(ctx_, job.address + done, n, result.words.data() + done)
                : modbus_read_registers(ctx_, job.address + done, n, result.words.data() + done);
            // A short or failed block ends the read with no result, and the values read so far are
            // discarded.
            if (rc != n)
                return IoError();
            done += n;
        }
        channel_.PutResult(job.tag, std::move(result));
    }

    void ReadBits(const LinkJob& job)
    {
        if (!InRange(job))
            return;
        ReadResult result;
        result.bits = true;
        result.bitValues.resize(static_cast<std::size_t>(job.count));
        for (int done = 0; done < job.count;) {
            if (!channel_.ReadWanted(job.tag) || channel_.Stopping())
                return;
            // Bits are split the same way, under the bit limit.
            const int n = std::min(job.count - done, MODBUS_MAX_READ_BITS);
            const int rc = job.table == ModbusTable::DiscreteInputs
                ? modbus_read_input_bits(ctx_, job.address + done, n, result.bitValues.data() + done)
                : modbus_read_bits(ctx_, job.address + done, n, result.bitValues.data() + done);
            if (rc != n)
                return IoError();
            done += n;
        }
        channel_.PutResult(job.tag, std::move(result));
    }

    void WriteWords(const LinkJob& job)
    {
        const int count = static_cast<int>(job.words.size());
        // The count comes from the data, not from job.count. An empty write, or one that runs past
        // 65535, is dropped.
        if (count == 0 || job.address + count > kModbusAddressSpace)
            return;
        // A stop between blocks leaves the earlier blocks already written.
        for (int done = 0; done < count && !channel_.Stopping();) {
            const int n = std::min(count - done, MODBUS_MAX_WRITE_REGISTERS);
            if (modbus_write_registers(ctx_, job.address + done, n, job.words.data() + done) != n)
                return IoError();
            done += n;
        }
    }

    // A silent station is normal on a field bus (the scheduler gives up and goes on); only a failing port is
    // worth a line, once, and the owner reopens it.
    void IoError()
    {
        // errno is copied first, because the calls below may change it.
        const int err = errno;
        // Timeouts and Modbus protocol errors (codes from MODBUS_ENOBASE up) leave the line open;
        // only system errors of the port mark it lost.
        if (err == ETIMEDOUT || err >= MODBUS_ENOBASE)
            return;
        channel_.MarkLineLost(modbus_strerror(err));
        // The pause keeps a failing port from being retried in a tight loop.
        std::this_thread::sleep_for(50ms);
    }

    modbus_t* ctx_;
    LinkChannel& channel_;
    int station_ = -1;
    std::set<int> badStations_;
};

// --- slave ----------------------------------------------------------------------------------------------------

class SlaveSession {
public:
    SlaveSession(modbus_t* ctx, LinkChannel& channel) : ctx_(ctx), channel_(channel) {}

    void Handle(const std::uint8_t* req, int length)
    {
        // Six bytes are the least that hold station, function, address and value or count; a
        // shorter request is ignored.
        if (length < 6)
            return;
        // Station 0 is the Modbus broadcast: a write is still passed on, but nothing is answered.
        const bool broadcast = req[0] == 0;
        const int function = req[1];
        const int address = (req[2] << 8) | req[3];
        const int value = (req[4] << 8) | req[5];
        switch (function) {
        case MODBUS_FC_READ_COILS: return Read(req, length, kRequestReadBits, address, value, broadcast);
        case MODBUS_FC_READ_DISCRETE_INPUTS:
            return Read(req, length, kRequestReadInputBits, address, value, broadcast);
        case MODBUS_FC_READ_HOLDING_REGISTERS: return Read(req, length, kRequestReadWords, address, value, broadcast);
        case MODBUS_FC_READ_INPUT_REGISTERS:
            return Read(req, length, kRequestReadInputWords, address, value, broadcast);
        case MODBUS_FC_WRITE_SINGLE_COIL:
            // A single coil write accepts only 0xFF00 (on) or 0 (off).
            if (value != 0xFF00 && value != 0)
                return Exception(req, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE, broadcast);
            Acknowledge(req, length, broadcast, address, 1, true);
            PutFrame({kRequestWriteBit, 1, std::uint16_t(address), std::uint16_t(value ? 1 : 0)});
            return;
        case MODBUS_FC_WRITE_MULTIPLE_COILS: {
            const int count = value;
            // The payload holds one bit per coil from byte 7 on, so 10 coils need 7 + 2 = 9 bytes.
            if (count < 1 || count > MODBUS_MAX_WRITE_BITS || length < 7 + (count + 7) / 8 ||
                address + count > kModbusAddressSpace)
                return Exception(req, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE, broadcast);
            Acknowledge(req, length, broadcast, address, count, true);
            // The scheduler sets one bit a frame.
            for (int i = 0; i < count; ++i) {
                // Bit i lies in byte 7 + i/8 at position i%8, least significant first. Coil 9 is
                // bit 1 of byte 8.
                const bool on = (req[7 + i / 8] >> (i % 8)) & 1;
                PutFrame({kRequestWriteBit, 1, std::uint16_t(address + i), std::uint16_t(on ? 1 : 0)});
            }
            return;
        }
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
            Acknowledge(req, length, broadcast, address, 1, false);
            // A single register write gives the same frame as a multiple write of one word: code,
            // count 1, address, value.
            PutFrame({kRequestWriteWords, 1, std::uint16_t(address), std::uint16_t(value)});
            return;
        case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
            const int count = value;
            // Each register takes two bytes from byte 7 on, so 3 registers need at least 7 + 6 =
            // 13 bytes.
            if (count < 1 || count > kSlaveMaxWriteWords || length < 7 + 2 * count ||
                address + count > kModbusAddressSpace)
                return Exception(req, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE, broadcast);
            Acknowledge(req, length, broadcast, address, count, false);
            // Frame layout: request code, count, start address, then the values, high byte first
            // as they came on the wire.
            std::vector<std::uint16_t> frame{kRequestWriteWords, std::uint16_t(count), std::uint16_t(address)};
            for (int i = 0; i < count; ++i)
                frame.push_back(std::uint16_t((req[7 + 2 * i] << 8) | req[8 + 2 * i]));
            PutFrame(std::move(frame));
            return;
        }
        default: return Exception(req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION, broadcast);
        }
    }

private:
    // A read goes to the scheduler, which answers with the image values (at most 52 a reply).
    void Read(const std::uint8_t* req, int length, SlaveRequest code, int address, int count, bool broadcast)
    {
        if (broadcast)
            return; // nobody answers a broadcast read
        if (count < 1 || count > kSlaveMaxReadValues || address + count > kModbusAddressSpace)
            return Exception(req, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE, false);
        // The frame id is what the scheduler's reply carries as its tag, and WaitSlaveReply
        // matches on it.
        const std::uint64_t id = PutFrame({code, std::uint16_t(count), std::uint16_t(address)});
        std::vector<std::uint16_t> values;
        // If no reply comes within a second, the controller gets a server-failure exception.
        if (!channel_.WaitSlaveReply(id, values, 1000ms))
            return Exception(req, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE, false);
        // A short reply is padded with zeros, and a long one is cut to the requested count.
        values.resize(static_cast<std::size_t>(count), 0);

        const unsigned a = static_cast<unsigned>(address);
        const unsigned n = static_cast<unsigned>(count);
        // A mapping is built for this reply alone. It holds only the requested table, at the
        // requested start address, so that modbus_reply finds the range; the other tables are
        // empty.
        modbus_mapping_t* map = modbus_mapping_new_start_address(
            code == kRequestReadBits ? a : 0, code == kRequestReadBits ? n : 0,
            code == kRequestReadInputBits ? a : 0, code == kRequestReadInputBits ? n : 0,
            code == kRequestReadWords ? a : 0, code == kRequestReadWords ? n : 0,
            code == kRequestReadInputWords ? a : 0, code == kRequestReadInputWords ? n : 0);
        if (!map)
            return;
        for (unsigned i = 0; i < n; ++i) {
            if (code == kRequestReadBits)
                map->tab_bits[i] = values[i] ? 1 : 0;
            else if (code == kRequestReadInputBits)
                map->tab_input_bits[i] = values[i] ? 1 : 0;
            else if (code == kRequestReadWords)
                map->tab_registers[i] = values[i];
            else
                map->tab_input_registers[i] = values[i];
        }
        modbus_reply(ctx_, req, length, map);
        modbus_mapping_free(map);
    }

    // Writes are acknowledged at once; the values reach the scheduler as frames.
    void Acknowledge(const std::uint8_t* req, int length, bool broadcast, int address, int count, bool bits)
    {
        if (broadcast)
            return;
        const unsigned a = static_cast<unsigned>(address);
        const unsigned n = static_cast<unsigned>(count);
        // A temporary mapping that covers just the written range lets modbus_reply accept and echo
        // the write. What it stores there is freed with it.
        modbus_mapping_t* map =
            modbus_mapping_new_start_address(bits ? a : 0, bits ? n : 0, 0, 0, bits ? 0 : a, bits ? 0 : n, 0, 0);
        if (!map)
            return;
        modbus_reply(ctx_, req, length, map);
        modbus_mapping_free(map);
    }

    void Exception(const std::uint8_t* req, unsigned code, bool broadcast)
    {
        if (!broadcast)
            modbus_reply_exception(ctx_, req, code);
    }

    std::uint64_t PutFrame(std::vector<std::uint16_t> words)
    {
        // Frame ids start at 1 and rise by one per frame, so a slave reply with a lower tag
        // belongs to an older frame.
        channel_.PutFrame({std::move(words), ++frameId_});
        return frameId_;
    }

    modbus_t* ctx_;
    LinkChannel& channel_;
    std::uint64_t frameId_ = 0;
};

// --- frames ---------------------------------------------------------------------------------------------------

// Frame protocols. A frame ends at a pause in the byte stream of at least 3.5 characters (10 ms at least):
// - protocol 8: word 0 holds the frame's word count (word 0 included) in its low byte and its byte count in
//   the high byte; the bytes follow two a word, low byte first. A frame carries at most 238 bytes.
// - protocol 20: the bytes two a word, low byte first, at most 240 bytes.
// - protocol 22: every 16 bytes are one frame of 8 words, low byte first; a pause drops a partial frame.
class FrameReceiver {
public:
    FrameReceiver(const LineSettings& settings, int protocol, LinkChannel& channel)
        : protocol_(protocol), channel_(channel)
    {
        // Bits per character are start, data, optional parity and stop; 8N1 gives 10.
        const int charBits = 1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
        // At 9600 baud a 10-bit character takes 1041 microseconds. A baud of 0 is treated as 1, so
        // the division never divides by zero.
        const auto charTime = std::chrono::microseconds(1'000'000LL * charBits / std::max(settings.baud, 1));
        // At 9600 baud, 3.5 characters are 3643 microseconds, so the 10 ms floor applies. Only
        // below about 3500 baud is the computed gap longer.
        gap_ = std::max<std::chrono::microseconds>(10ms, charTime * 7 / 2);
        limit_ = protocol == kProtocolEightWord ? 16 : protocol == kProtocolFree ? 238 : 240;
    }

    void Bytes(const std::uint8_t* data, std::size_t size)
    {
        pending_.insert(pending_.end(), data, data + size);
        last_ = std::chrono::steady_clock::now();
        // Full frames are cut off as soon as the buffer reaches the limit, without waiting for a
        // pause. Under protocol 20, 500 bytes give two 240-byte frames and leave 20 bytes.
        while (pending_.size() >= limit_)
            Emit(limit_);
    }

    void Idle()
    {
        // Called when a read brought nothing. A remainder is flushed only once the gap has passed
        // since the last byte.
        if (pending_.empty() || std::chrono::steady_clock::now() - last_ < gap_)
            return;
        if (protocol_ == kProtocolEightWord)
            pending_.clear();
        else
            Emit(pending_.size());
    }

private:
    void Emit(std::size_t bytes)
    {
        LinkFrame frame;
        if (protocol_ == kProtocolFree)
            frame.words.push_back(std::uint16_t((1 + (bytes + 1) / 2) | (bytes << 8)));
        for (std::size_t i = 0; i < bytes; i += 2)
            frame.words.push_back(std::uint16_t(pending_[i] | (i + 1 < bytes ? pending_[i + 1] << 8 : 0)));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes));
        frame.id = ++frameId_;
        channel_.PutFrame(std::move(frame));
    }

    int protocol_;
    LinkChannel& channel_;
    std::chrono::microseconds gap_{};
    std::size_t limit_ = 0;
    std::vector<std::uint8_t> pending_;
    std::chrono::steady_clock::time_point last_{};
    std::uint64_t frameId_ = 0;
};

} // namespace

void RunModbusMaster(modbus_t* ctx, LinkChannel& channel)
{
    MasterSession session(ctx, channel);
    while (!channel.Stopping()) {
        if (auto job = channel.WaitJob(200ms))
            session.Run(*job);
    }
}

void RunModbusSlave(modbus_t* ctx, int station, LinkChannel& channel)
{
    // A bad station is logged, and the loop runs anyway.
    if (modbus_set_slave(ctx, station) != 0)
        channel.Message("Station " + std::to_string(station) + " is outside the Modbus range 0..247");
    // The receive wait is short so that a stop request is seen quickly.
    modbus_set_indication_timeout(ctx, 0, 50'000);
    SlaveSession session(ctx, channel);
    std::uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!channel.Stopping()) {
        // Only Station jobs act here. Every other queued job is drained and dropped, including a
        // slave reply that arrived after its wait gave up.
        while (auto job = channel.TryJob()) {
            if (job->kind == LinkJob::Kind::Station && modbus_set_slave(ctx, job->station) != 0)
                channel.Message("Station " + std::to_string(job->station) + " is outside the Modbus range 0..247");
        }
        // Blocks for at most the 50 ms set above. A timeout returns -1 with ETIMEDOUT, and the
        // loop simply goes round again.
        const int rc = modbus_receive(ctx, req);
        if (rc > 0) {
            session.Handle(req, rc);
        } else if (rc < 0 && errno != ETIMEDOUT && errno < MODBUS_ENOBASE) {
            channel.MarkLineLost(modbus_strerror(errno));
            std::this_thread::sleep_for(50ms);
        }
    }
}

void RunFrameReceiver(SerialLine& line, const LineSettings& settings, int protocol, LinkChannel& channel)
{
    FrameReceiver receiver(settings, protocol, channel);
    std::uint8_t buffer[256];
    while (!channel.Stopping()) {
        while (auto job = channel.TryJob()) {
            if (job->kind != LinkJob::Kind::RawWrite)
                continue;
            std::vector<std::uint8_t> bytes;
            // Each word is sent as two bytes, low byte first, the same packing the receiver uses.
            for (std::uint16_t w : job->words) {
                bytes.push_back(std::uint8_t(w & 0xFF));
                bytes.push_back(std::uint8_t(w >> 8));
            }
            if (!line.Write(bytes.data(), bytes.size()))
                channel.MarkLineLost(std::strerror(errno));
        }
        // A result of 0 means the wait ended with no bytes, which lets the receiver close a frame
        // after a pause.
        const long n = line.Read(buffer, sizeof buffer, 5);
        if (n > 0) {
            receiver.Bytes(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            receiver.Idle();
        } else {
            channel.MarkLineLost(std::strerror(errno));
            std::this_thread::sleep_for(50ms);
        }
    }
}

} // namespace tarvo::plclink
