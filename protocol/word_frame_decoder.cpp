#include "protocol/word_frame_decoder.h"

#include <algorithm>
#include <cstring>

namespace tarvo::wire {

namespace detail {

void ByteQueue::append(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    // Reclaim the consumed front once it outweighs what is left, so a long-lived connection keeps a small buffer.
    if (head_ > 0 && head_ >= bytes_.size() - head_) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), data, data + size);
}

std::uint16_t ByteQueue::word(std::size_t wordIndex) const
{
    const std::uint8_t* p = data() + 2 * wordIndex;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void ByteQueue::consume(std::size_t n)
{
    head_ += std::min(n, size());
    if (head_ == bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    }
}

void ByteQueue::clear()
{
    bytes_.clear();
    head_ = 0;
}

} // namespace detail

namespace {

using detail::ByteQueue;

// XOR of the words [first, last) of the buffered bytes.
std::uint16_t XorWords(const ByteQueue& q, std::size_t first, std::size_t last)
{
    std::uint16_t x = 0;
    for (std::size_t i = first; i < last; ++i)
        x ^= q.word(i);
    return x;
}

// Result of one attempt to read a message at the front of the queue.
template <class Message>
struct Attempt {
    enum class State { NeedMore, Done, Skipped } state = State::NeedMore;
    std::optional<Message> message;

    static Attempt needMore() { return {}; }
    static Attempt done(Message m) { return {State::Done, std::move(m)}; }
};

// Word or bit block: command, area, n, address, n data words, check. Read whole before anything is tested.
template <class Message>
Attempt<Message> ReadBlock(ByteQueue& q, const BlockLimits& limits, DecoderStats& stats)
{
    if (q.size() < 8)
        return Attempt<Message>::needMore();
    const std::uint16_t command = q.word(0);
    const std::uint16_t area = q.word(1);
    const std::uint16_t n = q.word(2);
    const std::uint16_t address = q.word(3);
    const std::size_t totalWords = 4u + n + 1u;
    if (q.size() < 2 * totalWords)
        return Attempt<Message>::needMore();

    const int areaSize = command == Cmd::WordBlock ? limits.wordAreaSize : limits.bitAreaSize;
    Dropped dropped{Dropped::Reason::BadCheck, command, area, n, address};
    const bool inLimits = area < limits.areas && n <= limits.maxWords && address + n <= areaSize;
    if (!inLimits) {
        dropped.reason = Dropped::Reason::OutOfLimits;
    } else if (XorWords(q, 0, totalWords - 1) == q.word(totalWords - 1)) {
        std::vector<std::uint16_t> words(n);
        for (std::size_t i = 0; i < n; ++i)
            words[i] = q.word(4 + i);
        q.consume(2 * totalWords);
        if (command == Cmd::WordBlock)
            return Attempt<Message>::done(Message{WordBlock{area, address, std::move(words)}});
        return Attempt<Message>::done(Message{BitBlock{area, address, std::move(words)}});
    }
    q.consume(2 * totalWords);
    ++stats.dropped;
    return Attempt<Message>::done(dropped);
}

// command, value, value XOR command.
template <class Message, class Value>
Attempt<Message> ReadValueAndCheck(ByteQueue& q, DecoderStats& stats)
{
    if (q.size() < 6)
        return Attempt<Message>::needMore();
    const std::uint16_t command = q.word(0);
    const std::uint16_t value = q.word(1);
    const std::uint16_t check = q.word(2);
    q.consume(6);
    if (check != static_cast<std::uint16_t>(command ^ value)) {
        ++stats.dropped;
        return Attempt<Message>::done(Dropped{Dropped::Reason::BadCheck, command});
    }
    return Attempt<Message>::done(Value{value});
}

// A command word that is sent twice. A different second word drops both.
template <class Message, class Value>
Attempt<Message> ReadPaired(ByteQueue& q, DecoderStats& stats)
{
    if (q.size() < 4)
        return Attempt<Message>::needMore();
    const std::uint16_t command = q.word(0);
    const bool paired = q.word(1) == command;
    q.consume(4);
    if (!paired) {
        ++stats.dropped;
        return Attempt<Message>::done(Dropped{Dropped::Reason::Unpaired, command});
    }
    return Attempt<Message>::done(Value{});
}

// A message of a fixed number of words behind its command word, ending with the check over all of them. The
// words between command and check are handed to `make` once the check holds.
template <class Make>
Attempt<ServerBound> ReadFixed(ByteQueue& q, std::size_t bodyWords, DecoderStats& stats, Make make)
{
    const std::size_t total = 1 + bodyWords + 1;
    if (q.size() < 2 * total)
        return Attempt<ServerBound>::needMore();
    const std::uint16_t command = q.word(0);
    if (XorWords(q, 0, total - 1) != q.word(total - 1)) {
        q.consume(2 * total);
        ++stats.dropped;
        return Attempt<ServerBound>::done(Dropped{Dropped::Reason::BadCheck, command});
    }
    ServerBound message = make(q);
    q.consume(2 * total);
    return Attempt<ServerBound>::done(std::move(message));
}

template <std::size_t N>
std::array<std::uint8_t, N> BodyBytes(const ByteQueue& q)
{
    std::array<std::uint8_t, N> body{};
    std::memcpy(body.data(), q.data() + 2, N);
    return body;
}

// A text line that starts `offset` bytes into the queue and ends with LF (a CR before it is dropped). How far it
// was searched is kept in `scanned`, so a line that trickles in byte by byte is not searched again from its start.
// A line longer than kMaxFileHeaderLine is dropped and the rest of it up to its LF skipped (`skipping`).
struct LineRead {
    enum class State { NeedMore, Line, TooLong } state = State::NeedMore;
    std::string line;
};

LineRead TakeLine(ByteQueue& q, std::size_t offset, std::size_t& scanned, bool& skipping)
{
    const std::size_t from = offset + scanned;
    const std::uint8_t* base = q.data();
    const void* lf = from < q.size() ? std::memchr(base + from, '\n', q.size() - from) : nullptr;
    if (!lf) {
        scanned = q.size() - offset;
        if (scanned > static_cast<std::size_t>(kMaxFileHeaderLine)) {
            q.consume(q.size());
            scanned = 0;
            skipping = true;
            return {LineRead::State::TooLong, {}};
        }
        return {};
    }
    const std::size_t lfAt = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - base);
    std::size_t end = lfAt;
    if (end > offset && base[end - 1] == '\r')
        --end;
    std::string line(reinterpret_cast<const char*>(base) + offset, end - offset);
    q.consume(lfAt + 1);
    scanned = 0;
    if (line.size() > static_cast<std::size_t>(kMaxFileHeaderLine))
        return {LineRead::State::TooLong, {}};
    return {LineRead::State::Line, std::move(line)};
}

// Eats the rest of an over-long line; true once its LF has gone.
bool SkipRestOfLine(ByteQueue& q, bool& skipping)
{
    const std::uint8_t* lf = static_cast<const std::uint8_t*>(std::memchr(q.data(), '\n', q.size()));
    if (!lf) {
        q.consume(q.size());
        return false;
    }
    q.consume(static_cast<std::size_t>(lf - q.data()) + 1);
    skipping = false;
    return true;
}

} // namespace

// ---- Client-bound ----------------------------------------------------------------------------------------------

void ClientBoundDecoder::Reset()
{
    queue_.clear();
    rawExpected_.reset();
    skippingLine_ = false;
    lineScanned_ = 0;
}

std::optional<ClientBound> ClientBoundDecoder::Next()
{
    using A = Attempt<ClientBound>;
    for (;;) {
        if (rawExpected_) {
            if (queue_.size() < *rawExpected_)
                return std::nullopt;
            FileChunk chunk{Bytes(queue_.data(), queue_.data() + *rawExpected_)};
            queue_.consume(*rawExpected_);
            rawExpected_.reset();
            return chunk;
        }
        if (skippingLine_ && !SkipRestOfLine(queue_, skippingLine_))
            return std::nullopt;
        if (queue_.size() < 2)
            return std::nullopt;

        A attempt;
        switch (queue_.word(0)) {
        case Cmd::FileHeader: {
            const LineRead read = TakeLine(queue_, 2, lineScanned_, skippingLine_);
            if (read.state == LineRead::State::NeedMore)
                return std::nullopt;
            if (read.state == LineRead::State::TooLong) {
                ++stats_.dropped;
                return Dropped{Dropped::Reason::Malformed, Cmd::FileHeader};
            }
            return FileHeader{read.line};
        }
        case Cmd::WordBlock:
        case Cmd::BitBlock:
            attempt = ReadBlock<ClientBound>(queue_, limits_, stats_);
            break;
        case Cmd::TransferEnd:
            attempt = ReadPaired<ClientBound, TransferEnd>(queue_, stats_);
            break;
        case Cmd::PageChange:
            attempt = ReadValueAndCheck<ClientBound, PageChange>(queue_, stats_);
            break;
        case Cmd::PortError:
            attempt = ReadValueAndCheck<ClientBound, PortError>(queue_, stats_);
            break;
        default:
            queue_.consume(2);
            ++stats_.unknownWords;
            continue;
        }
        if (attempt.state == A::State::NeedMore)
            return std::nullopt;
        return std::move(attempt.message);
    }
}

// ---- Server-bound ----------------------------------------------------------------------------------------------

void ServerBoundDecoder::Reset()
{
    queue_.clear();
    expect_ = Expect::Messages;
    rawExpected_ = 0;
    skippingLine_ = false;
    lineScanned_ = 0;
}

void ServerBoundDecoder::ExpectLine()
{
    expect_ = Expect::Line;
    lineScanned_ = 0;
}

void ServerBoundDecoder::ExpectRaw(std::size_t length)
{
    expect_ = Expect::Raw;
    rawExpected_ = length;
}

std::optional<ServerBound> ServerBoundDecoder::Next()
{
    using A = Attempt<ServerBound>;
    for (;;) {
        if (expect_ == Expect::Raw) {
            if (queue_.size() < rawExpected_)
                return std::nullopt;
            PanelFileBytes raw{Bytes(queue_.data(), queue_.data() + rawExpected_)};
            queue_.consume(rawExpected_);
            expect_ = Expect::Messages;
            return raw;
        }
        if (skippingLine_ && !SkipRestOfLine(queue_, skippingLine_))
            return std::nullopt;
        if (expect_ == Expect::Line) {
            const LineRead read = TakeLine(queue_, 0, lineScanned_, skippingLine_);
            if (read.state == LineRead::State::NeedMore)
                return std::nullopt;
            expect_ = Expect::Messages;
            if (read.state == LineRead::State::TooLong) {
                ++stats_.dropped;
                return Dropped{Dropped::Reason::Malformed, 0};
            }
            return PanelHeaderLine{read.line};
        }
        if (queue_.size() < 2)
            return std::nullopt;
        A attempt;
        switch (queue_.word(0)) {
        case Cmd::TransferRequest:
            attempt = ReadPaired<ServerBound, TransferRequest>(queue_, stats_);
            break;
        case Cmd::TransferAck:
            attempt = ReadPaired<ServerBound, TransferAck>(queue_, stats_);
            break;
        case Cmd::PanelQuery:
            attempt = ReadPaired<ServerBound, PanelQuery>(queue_, stats_);
            break;
        case Cmd::DownloadStart:
            attempt = ReadValueAndCheck<ServerBound, DownloadStart>(queue_, stats_);
            break;
        case Cmd::CurveRequest:
            attempt = ReadFixed(queue_, 8, stats_, [](const ByteQueue& q) {
                CurveRequest request;
                for (std::size_t i = 0; i < 8; ++i)
                    request.words[i] = q.word(1 + i);
                return request;
            });
            break;
        case Cmd::ChunkRequest:
            if (queue_.size() < 4)
                return std::nullopt;
            attempt = A::done(ChunkRequest{queue_.word(1)});
            queue_.consume(4);
            break;
        case Cmd::PageNotice:
            attempt = ReadFixed(queue_, 1, stats_, [](const ByteQueue& q) { return PageNotice{q.word(1)}; });
            break;
        case Cmd::InformationId:
            attempt = ReadFixed(queue_, 2, stats_, [](const ByteQueue& q) {
                return InformationId{q.word(1), static_cast<std::int16_t>(q.word(2))};
            });
            break;
        case Cmd::TimePulse:
            attempt = ReadFixed(queue_, 3, stats_,
                                [](const ByteQueue& q) { return TimePulse{q.word(1), q.word(2), q.word(3)}; });
            break;
        case Cmd::WordBlock:
        case Cmd::BitBlock:
            attempt = ReadBlock<ServerBound>(queue_, limits_, stats_);
            break;
        case Cmd::MemoText: {
            // The check covers the header only; the text is read only behind a good header, so a bad header leaves
            // the text to be read as command words.
            if (queue_.size() < 8)
                return std::nullopt;
            const std::uint16_t id = queue_.word(1);
            const std::uint16_t length = queue_.word(2);
            if (XorWords(queue_, 0, 3) != queue_.word(3)) {
                queue_.consume(8);
                ++stats_.dropped;
                return Dropped{Dropped::Reason::BadCheck, Cmd::MemoText};
            }
            if (queue_.size() < 8u + length)
                return std::nullopt;
            if (length > kMaxMemoBytes) {
                queue_.consume(8u + length);
                ++stats_.dropped;
                return Dropped{Dropped::Reason::OutOfLimits, Cmd::MemoText, 0, length, 0};
            }
            MemoText memo{id, Bytes(queue_.data() + 8, queue_.data() + 8 + length)};
            queue_.consume(8u + length);
            return memo;
        }
        case Cmd::ExtendSettings:
            attempt = ReadFixed(queue_, kExtendSettingsBytes / 2, stats_, [](const ByteQueue& q) {
                return ExtendSettings{BodyBytes<kExtendSettingsBytes>(q)};
            });
            break;
        case Cmd::LinkConfig:
            attempt = ReadFixed(queue_, kLinkConfigBytes / 2, stats_,
                                [](const ByteQueue& q) { return LinkConfig{BodyBytes<kLinkConfigBytes>(q)}; });
            break;
        case Cmd::ReadScheme: {
            if (queue_.size() < 8)
                return std::nullopt;
            const std::size_t w1 = queue_.word(2);
            const std::size_t w2 = queue_.word(3);
            const std::size_t total = 4 + w1 + w2 + 1;
            if (queue_.size() < 2 * total)
                return std::nullopt;
            // The spare second word is always 0 and stays out of the check, as the link server reads it.
            const std::uint16_t check = static_cast<std::uint16_t>(XorWords(queue_, 0, total - 1) ^ queue_.word(1));
            Dropped dropped{Dropped::Reason::BadCheck, Cmd::ReadScheme};
            if (w1 + w2 > static_cast<std::size_t>(kMaxReadSchemeWords))
                dropped.reason = Dropped::Reason::OutOfLimits;
            else if (check != queue_.word(total - 1))
                dropped.reason = Dropped::Reason::BadCheck;
            else if (w1 % 4 != 0 || w2 % 4 != 0)
                dropped.reason = Dropped::Reason::Malformed;
            else {
                ReadScheme scheme;
                auto entries = [&](std::size_t first, std::size_t words, std::vector<ReadSchemeEntry>& out) {
                    for (std::size_t i = first; i < first + words; i += 4)
                        out.push_back({queue_.word(i), queue_.word(i + 1), queue_.word(i + 2), queue_.word(i + 3)});
                };
                entries(4, w1, scheme.link1);
                entries(4 + w1, w2, scheme.link2);
                queue_.consume(2 * total);
                return scheme;
            }
            queue_.consume(2 * total);
            ++stats_.dropped;
            return dropped;
        }
        default:
            queue_.consume(2);
            ++stats_.unknownWords;
            continue;
        }
        if (attempt.state == A::State::NeedMore)
            return std::nullopt;
        return std::move(attempt.message);
    }
}

} // namespace tarvo::wire
