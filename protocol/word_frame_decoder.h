// Incremental decoder of the word-frame server link protocol: fed bytes as they arrive, it yields whole messages.
// It serves the runtime's blocking receive thread (client-bound messages) and the servers' non-blocking
// connections (server-bound messages) with the same rules: an unknown command word is dropped one word at a time,
// a message is read whole before its check is tested, and a block outside the limits is read whole and dropped,
// so word alignment survives whatever the peer sends.
#pragma once

#include "protocol/word_frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvo::wire {

// What a received block may touch. The defaults are the runtime's images; Meridan passes its own bit area size.
struct BlockLimits {
    int areas = 16;
    int wordAreaSize = 65101;   // address + n must not pass it
    int bitAreaSize = 15001;
    int maxWords = kMaxBlockWords;
};

// Counters of what was thrown away, for a log line now and then.
struct DecoderStats {
    std::uint64_t unknownWords = 0;
    std::uint64_t dropped = 0;
};

namespace detail {

// Byte buffer with a read position, shared by both decoders.
class ByteQueue {
public:
    void append(const std::uint8_t* data, std::size_t size);
    std::size_t size() const { return bytes_.size() - head_; }
    const std::uint8_t* data() const { return bytes_.data() + head_; }
    std::uint16_t word(std::size_t wordIndex) const; // little-endian word at byte offset 2 * wordIndex
    void consume(std::size_t n);
    void clear();

private:
    Bytes bytes_;
    std::size_t head_ = 0;
};

} // namespace detail

// Messages towards the runtime. The file header's text line is read up to its LF; the chunk bytes that follow a
// chunk request are announced by the receiver with ExpectRaw, since only it knows how many it asked for.
class ClientBoundDecoder {
public:
    explicit ClientBoundDecoder(BlockLimits limits = {}) : limits_(limits) {}

    void Feed(const std::uint8_t* data, std::size_t size) { queue_.append(data, size); }
    // The next `length` bytes are a file chunk: Next yields them as one FileChunk (an empty one for 0).
    void ExpectRaw(std::size_t length) { rawExpected_ = length; }
    // The next whole message, or nothing until more bytes are fed.
    std::optional<ClientBound> Next();

    // True while bytes of an unfinished message are buffered or raw bytes are expected.
    bool InsideMessage() const { return queue_.size() > 0 || rawExpected_.has_value() || skippingLine_; }
    std::size_t Buffered() const { return queue_.size(); }
    const DecoderStats& Stats() const { return stats_; }
    void Reset();

private:
    BlockLimits limits_;
    detail::ByteQueue queue_;
    std::optional<std::size_t> rawExpected_;
    bool skippingLine_ = false;       // eating the rest of an over-long header line up to its LF
    std::size_t lineScanned_ = 0;     // header line bytes already searched for the LF
    DecoderStats stats_;
};

// Messages towards a server. During a panel download the server says what comes next: ExpectLine makes the next
// item the header line (PanelHeaderLine, read up to its LF), ExpectRaw(n) the next n file bytes (PanelFileBytes,
// an empty one for 0); after that item the decoder reads messages again.
class ServerBoundDecoder {
public:
    explicit ServerBoundDecoder(BlockLimits limits = {}) : limits_(limits) {}

    void Feed(const std::uint8_t* data, std::size_t size) { queue_.append(data, size); }
    void ExpectLine();
    void ExpectRaw(std::size_t length);
    std::optional<ServerBound> Next();

    bool InsideMessage() const { return queue_.size() > 0 || expect_ != Expect::Messages || skippingLine_; }
    std::size_t Buffered() const { return queue_.size(); }
    const DecoderStats& Stats() const { return stats_; }
    void Reset();

private:
    enum class Expect { Messages, Line, Raw };
    BlockLimits limits_;
    detail::ByteQueue queue_;
    Expect expect_ = Expect::Messages;
    std::size_t rawExpected_ = 0;
    bool skippingLine_ = false;
    std::size_t lineScanned_ = 0;
    DecoderStats stats_;
};

} // namespace tarvo::wire
