#include "protocol/word_frame_decoder.h"

#include "protocol/word_frame_messages.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <utility>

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

// How far an unfinished text line has been searched for its LF, so a line that trickles in byte by byte is not
// searched again from its start, and whether the rest of an over-long line is being eaten.
struct LineScan {
    std::size_t& scanned;
    bool& skipping;
};

// Reads one message at the front of the queue by walking its description (word_frame_messages.h). Nothing is
// consumed until the message is whole; then Consumed says how many bytes it took and Result what it was.
class FrameReader {
public:
    enum class State {
        Reading,
        NotMine,    // the command word is another message's
        NeedMore,   // the message is not whole yet
        Ended,      // the message ended before its description did (unpaired word, failed header check, long line)
    };

    FrameReader(const ByteQueue& q, const BlockLimits& limits, LineScan line, std::size_t rawLength)
        : q_(q), limits_(limits), line_(line), rawLength_(rawLength)
    {
    }

    void Command(std::uint16_t command)
    {
        std::uint16_t w = 0;
        if (!Peek(w))
            return;
        if (w != command) {
            state_ = State::NotMine;
            return;
        }
        Take(w);
        command_ = command;
        report_.command = command;
    }
    void Twice()
    {
        std::uint16_t w = 0;
        if (Take(w) && w != command_)
            End(Dropped::Reason::Unpaired);
    }
    void Word(std::uint16_t& field) { Take(field); }
    void Word(std::int16_t& field)
    {
        std::uint16_t w = 0;
        if (Take(w))
            field = static_cast<std::int16_t>(w);
    }
    void Spare()
    {
        std::uint16_t w = 0;
        Take(w, false);
    }
    void Area(std::uint16_t& field)
    {
        if (!Take(field))
            return;
        report_.area = field;
        if (field >= limits_.areas)
            Note(Dropped::Reason::OutOfLimits);
    }
    void Address(std::uint16_t& field, int BlockLimits::*areaSize)
    {
        if (!Take(field))
            return;
        report_.address = field;
        if (field + lastCount_ > static_cast<std::size_t>(limits_.*areaSize))
            Note(Dropped::Reason::OutOfLimits);
    }
    template <class T>
    void Count(std::vector<T>&, int most)
    {
        std::uint16_t n = 0;
        if (!Take(n))
            return;
        Counted(n);
        report_.count = n;
        if (n > most)
            Note(Dropped::Reason::OutOfLimits);
    }
    template <class T>
    void Count(std::vector<T>& part, int BlockLimits::*most)
    {
        Count(part, limits_.*most);
    }
    void ListWords(std::vector<ReadSchemeEntry>&, int most)
    {
        std::uint16_t n = 0;
        if (!Take(n))
            return;
        Counted(n);
        listWords_ += n;
        if (listWords_ > static_cast<std::size_t>(most))
            Note(Dropped::Reason::OutOfLimits);
        if (n % 4 != 0)
            Note(Dropped::Reason::Malformed);
    }

    // A variable part is read whole even when the message is already known to be dropped; it is kept only when
    // it is not.
    void Run(std::vector<std::uint16_t>& words)
    {
        const std::size_t n = NextCount();
        if (!Need(2 * n))
            return;
        if (!reason_)
            words.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t w = WordAt(pos_ + 2 * i);
            check_ ^= w;
            if (!reason_)
                words[i] = w;
        }
        pos_ += 2 * n;
    }
    void Run(std::vector<ReadSchemeEntry>& entries)
    {
        const std::size_t n = NextCount();
        if (!Need(2 * n))
            return;
        for (std::size_t i = 0; i < n; ++i)
            check_ ^= WordAt(pos_ + 2 * i);
        if (!reason_) {
            entries.reserve(n / 4);
            for (std::size_t i = 0; i + 4 <= n; i += 4)
                entries.push_back({WordAt(pos_ + 2 * i), WordAt(pos_ + 2 * i + 2), WordAt(pos_ + 2 * i + 4),
                                   WordAt(pos_ + 2 * i + 6)});
        }
        pos_ += 2 * n;
    }
    void Run(Bytes& bytes)
    {
        const std::size_t n = NextCount();
        if (!Need(n))
            return;
        if (!reason_)
            bytes.assign(q_.data() + pos_, q_.data() + pos_ + n);
        pos_ += n;
    }
    template <std::size_t N>
    void Body(std::array<std::uint8_t, N>& body)
    {
        if (!Need(N))
            return;
        for (std::size_t i = 0; i < N; i += 2)
            check_ ^= WordAt(pos_ + i);
        std::memcpy(body.data(), q_.data() + pos_, N);
        pos_ += N;
    }
    template <std::size_t N>
    void Words(std::array<std::uint16_t, N>& words)
    {
        if (!Need(2 * N))
            return;
        for (auto& w : words)
            Take(w);
    }
    // Blocks outside the limits are dropped without their check being tested.
    void Check()
    {
        std::uint16_t w = 0;
        if (Take(w, false) && reason_ != Dropped::Reason::OutOfLimits && w != check_)
            Note(Dropped::Reason::BadCheck);
    }
    // A failed header check ends the message behind the header: the counts it covers cannot be trusted, so
    // nothing more is read and nothing of the header reported.
    void HeaderCheck()
    {
        std::uint16_t w = 0;
        if (Take(w, false) && w != check_) {
            report_ = Dropped{Dropped::Reason::BadCheck, command_};
            reason_.reset();
            End(Dropped::Reason::BadCheck);
        }
    }
    // A line longer than kMaxFileHeaderLine is dropped, and the rest of it up to its LF skipped.
    void Line(std::string& line)
    {
        if (!Live())
            return;
        const std::size_t from = pos_ + line_.scanned;
        const std::uint8_t* base = q_.data();
        const void* lf = from < q_.size() ? std::memchr(base + from, '\n', q_.size() - from) : nullptr;
        if (!lf) {
            line_.scanned = q_.size() - pos_;
            if (line_.scanned > static_cast<std::size_t>(kMaxFileHeaderLine)) {
                line_.scanned = 0;
                line_.skipping = true;
                pos_ = q_.size();
                End(Dropped::Reason::Malformed);
            } else {
                state_ = State::NeedMore;
            }
            return;
        }
        const std::size_t lfAt = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - base);
        std::size_t end = lfAt;
        if (end > pos_ && base[end - 1] == '\r')
            --end;
        line_.scanned = 0;
        if (end - pos_ > static_cast<std::size_t>(kMaxFileHeaderLine))
            Note(Dropped::Reason::Malformed);
        else
            line.assign(reinterpret_cast<const char*>(base) + pos_, end - pos_);
        pos_ = lfAt + 1;
    }
    void Raw(Bytes& bytes)
    {
        if (!Need(rawLength_))
            return;
        bytes.assign(q_.data() + pos_, q_.data() + pos_ + rawLength_);
        pos_ += rawLength_;
    }

    State state() const { return state_; }
    std::size_t Consumed() const { return pos_; }
    // The message read, or what is reported of it when it was dropped.
    template <class Variant, class Message>
    Variant Result(Message&& message) const
    {
        if (reason_) {
            Dropped dropped = report_;
            dropped.reason = *reason_;
            return dropped;
        }
        return Variant(std::forward<Message>(message));
    }

private:
    bool Live() const { return state_ == State::Reading; }
    bool Need(std::size_t bytes)
    {
        if (!Live())
            return false;
        if (q_.size() - pos_ < bytes) {
            state_ = State::NeedMore;
            return false;
        }
        return true;
    }
    std::uint16_t WordAt(std::size_t at) const
    {
        const std::uint8_t* p = q_.data() + at;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    bool Peek(std::uint16_t& w)
    {
        if (!Need(2))
            return false;
        w = WordAt(pos_);
        return true;
    }
    bool Take(std::uint16_t& w, bool checked = true)
    {
        if (!Peek(w))
            return false;
        pos_ += 2;
        if (checked)
            check_ ^= w;
        return true;
    }
    void Counted(std::size_t n)
    {
        counts_[countsIn_++] = n;
        lastCount_ = n;
    }
    std::size_t NextCount() { return counts_[countsOut_++]; }
    // Keeps the reason that decides: outside the limits before a bad check before a malformed list.
    void Note(Dropped::Reason reason)
    {
        if (!reason_ || Rank(reason) > Rank(*reason_))
            reason_ = reason;
    }
    static int Rank(Dropped::Reason reason)
    {
        switch (reason) {
        case Dropped::Reason::OutOfLimits: return 3;
        case Dropped::Reason::BadCheck: return 2;
        case Dropped::Reason::Unpaired: return 1;
        case Dropped::Reason::Malformed: return 0;
        }
        return 0;
    }
    void End(Dropped::Reason reason)
    {
        Note(reason);
        state_ = State::Ended;
    }

    const ByteQueue& q_;
    const BlockLimits& limits_;
    LineScan line_;
    std::size_t rawLength_;
    State state_ = State::Reading;
    std::size_t pos_ = 0;
    std::uint16_t command_ = 0;
    std::uint16_t check_ = 0;
    std::array<std::size_t, 2> counts_{};   // the variable parts' counts, in the order the description names them
    std::size_t countsIn_ = 0;
    std::size_t countsOut_ = 0;
    std::size_t lastCount_ = 0;
    std::size_t listWords_ = 0;
    std::optional<Dropped::Reason> reason_;
    Dropped report_;
};

// Everything a decoder lends the reader of one message.
struct ReadContext {
    ByteQueue& queue;
    const BlockLimits& limits;
    LineScan line;
    DecoderStats& stats;
    std::size_t rawLength = 0;
};

template <class Variant>
struct Outcome {
    FrameReader::State state = FrameReader::State::NotMine;
    std::optional<Variant> message;
};

// Reads message type Message at the front of the queue; consumes it once it is whole.
template <class Variant, class Message>
Outcome<Variant> Read(ReadContext& c)
{
    Message message{};
    FrameReader reader(c.queue, c.limits, c.line, c.rawLength);
    frames::Describe(reader, message);
    Outcome<Variant> out{reader.state(), std::nullopt};
    if (out.state == FrameReader::State::NotMine || out.state == FrameReader::State::NeedMore)
        return out;
    out.message = reader.Result<Variant>(std::move(message));
    if (std::holds_alternative<Dropped>(*out.message))
        ++c.stats.dropped;
    c.queue.consume(reader.Consumed());
    return out;
}

// The message of the list whose command word stands at the front of the queue.
template <class Variant, class... Messages>
Outcome<Variant> ReadByCommand(ReadContext& c, frames::FrameList<Messages...>)
{
    Outcome<Variant> out;
    const auto mine = [&](Outcome<Variant> tried) {
        out = std::move(tried);
        return out.state != FrameReader::State::NotMine;
    };
    static_cast<void>((mine(Read<Variant, Messages>(c)) || ...));
    return out;
}

// Walks a description for its command word alone.
struct CommandProbe {
    std::uint16_t command = 0;
    bool seen = false;
    void Command(std::uint16_t c)
    {
        if (!seen)
            command = c;
        seen = true;
    }
    template <class... A> void Twice(A&&...) {}
    template <class... A> void Word(A&&...) {}
    template <class... A> void Spare(A&&...) {}
    template <class... A> void Area(A&&...) {}
    template <class... A> void Address(A&&...) {}
    template <class... A> void Count(A&&...) {}
    template <class... A> void ListWords(A&&...) {}
    template <class... A> void Run(A&&...) {}
    template <class... A> void Body(A&&...) {}
    template <class... A> void Words(A&&...) {}
    template <class... A> void Check(A&&...) {}
    template <class... A> void HeaderCheck(A&&...) {}
    template <class... A> void Line(A&&...) {}
    template <class... A> void Raw(A&&...) {}
};

// The command words the messages of a list begin with, so a word that begins none is passed over at once, without
// trying each message on it.
template <class... Messages>
std::bitset<0x10000> CommandWords(frames::FrameList<Messages...>)
{
    std::bitset<0x10000> words;
    const auto add = [&words](auto message) {
        CommandProbe probe;
        frames::Describe(probe, message);
        words.set(probe.command);
    };
    (add(Messages{}), ...);
    return words;
}

// Passes over the words at the front of the queue that begin no message; false when fewer than two bytes are left.
bool SkipUnknownWords(ByteQueue& q, const std::bitset<0x10000>& known, DecoderStats& stats)
{
    std::size_t words = 0;
    while (2 * (words + 1) <= q.size() && !known.test(q.word(words)))
        ++words;
    q.consume(2 * words);
    stats.unknownWords += words;
    return q.size() >= 2;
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
    ReadContext c{queue_, limits_, {lineScanned_, skippingLine_}, stats_};
    for (;;) {
        if (rawExpected_) {
            c.rawLength = *rawExpected_;
            auto chunk = Read<ClientBound, FileChunk>(c);
            if (!chunk.message)
                return std::nullopt;
            rawExpected_.reset();
            return chunk.message;
        }
        if (skippingLine_ && !SkipRestOfLine(queue_, skippingLine_))
            return std::nullopt;
        static const std::bitset<0x10000> known = CommandWords(frames::ClientBoundFrames{});
        if (!SkipUnknownWords(queue_, known, stats_))
            return std::nullopt;
        auto out = ReadByCommand<ClientBound>(c, frames::ClientBoundFrames{});
        if (out.state == FrameReader::State::NotMine) {
            queue_.consume(2);
            ++stats_.unknownWords;
            continue;
        }
        return std::move(out.message);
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
    ReadContext c{queue_, limits_, {lineScanned_, skippingLine_}, stats_, rawExpected_};
    for (;;) {
        if (expect_ == Expect::Raw) {
            auto raw = Read<ServerBound, PanelFileBytes>(c);
            if (raw.message)
                expect_ = Expect::Messages;
            return std::move(raw.message);
        }
        if (skippingLine_ && !SkipRestOfLine(queue_, skippingLine_))
            return std::nullopt;
        if (expect_ == Expect::Line) {
            auto line = Read<ServerBound, PanelHeaderLine>(c);
            if (line.message)
                expect_ = Expect::Messages;
            return std::move(line.message);
        }
        static const std::bitset<0x10000> known = CommandWords(frames::ServerBoundFrames{});
        if (!SkipUnknownWords(queue_, known, stats_))
            return std::nullopt;
        auto out = ReadByCommand<ServerBound>(c, frames::ServerBoundFrames{});
        if (out.state == FrameReader::State::NotMine) {
            queue_.consume(2);
            ++stats_.unknownWords;
            continue;
        }
        return std::move(out.message);
    }
}

} // namespace tarvo::wire
