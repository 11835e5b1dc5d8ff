#include "protocol/word_frame.h"

#include <algorithm>
#include <charconv>

namespace tarvo::wire {

namespace {

class Writer {
public:
    void word(std::uint16_t w)
    {
        bytes_.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
        check_ ^= w;
    }
    void words(std::span<const std::uint16_t> ws)
    {
        for (auto w : ws)
            word(w);
    }
    // Bytes that travel as words: pairs taken low byte first (the bodies of messages 18 and 21).
    void wordBytes(std::span<const std::uint8_t> bs)
    {
        for (std::size_t i = 0; i + 1 < bs.size(); i += 2)
            word(static_cast<std::uint16_t>(bs[i] | (bs[i + 1] << 8)));
    }
    void raw(std::span<const std::uint8_t> bs) { bytes_.insert(bytes_.end(), bs.begin(), bs.end()); }
    void check() { word(check_); }
    std::uint16_t runningCheck() const { return check_; }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    std::uint16_t check_ = 0;
};

Bytes Paired(std::uint16_t command)
{
    Writer w;
    w.word(command);
    w.word(command);
    return w.take();
}

Bytes Block(std::uint16_t command, std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words)
{
    if (words.size() > static_cast<std::size_t>(kMaxBlockWords))
        words = words.first(kMaxBlockWords);
    Writer w;
    w.word(command);
    w.word(area);
    w.word(static_cast<std::uint16_t>(words.size()));
    w.word(address);
    w.words(words);
    w.check();
    return w.take();
}

Bytes ValueAndCheck(std::uint16_t command, std::uint16_t value)
{
    Writer w;
    w.word(command);
    w.word(value);
    w.check();
    return w.take();
}

void Entries(Writer& w, std::span<const ReadSchemeEntry> entries)
{
    for (const auto& e : entries) {
        w.word(e.kind);
        w.word(e.area);
        w.word(e.address);
        w.word(e.count);
    }
}

} // namespace

std::uint16_t CheckWord(std::span<const std::uint16_t> words)
{
    std::uint16_t x = 0;
    for (auto w : words)
        x ^= w;
    return x;
}

Bytes BuildTransferRequest() { return Paired(Cmd::TransferRequest); }
Bytes BuildTransferAck() { return Paired(Cmd::TransferAck); }
Bytes BuildTransferEnd() { return Paired(Cmd::TransferEnd); }

Bytes BuildChunkRequest(std::uint16_t length)
{
    Writer w;
    w.word(Cmd::ChunkRequest);
    w.word(length);
    return w.take();
}

Bytes BuildPageNotice(std::uint16_t page) { return ValueAndCheck(Cmd::PageNotice, page); }
Bytes BuildPageChange(std::uint16_t page) { return ValueAndCheck(Cmd::PageChange, page); }
Bytes BuildPortError(std::uint16_t port) { return ValueAndCheck(Cmd::PortError, port); }

Bytes BuildInformationId(std::uint16_t page, std::int16_t id)
{
    Writer w;
    w.word(Cmd::InformationId);
    w.word(page);
    w.word(static_cast<std::uint16_t>(id));
    w.check();
    return w.take();
}

Bytes BuildTimePulse(std::uint16_t pageAndId, std::uint16_t hour, std::uint16_t minute)
{
    Writer w;
    w.word(Cmd::TimePulse);
    w.word(pageAndId);
    w.word(hour);
    w.word(minute);
    w.check();
    return w.take();
}

Bytes BuildMemoText(std::uint16_t memoId, std::span<const std::uint8_t> text)
{
    if (text.size() > static_cast<std::size_t>(kMaxMemoBytes))
        text = text.first(kMaxMemoBytes);
    Writer w;
    w.word(Cmd::MemoText);
    w.word(memoId);
    w.word(static_cast<std::uint16_t>(text.size()));
    w.check(); // covers the three header words only
    w.raw(text);
    return w.take();
}

Bytes BuildExtendSettings(std::span<const std::uint8_t, kExtendSettingsBytes> body)
{
    Writer w;
    w.word(Cmd::ExtendSettings);
    w.wordBytes(body);
    w.check();
    return w.take();
}

Bytes BuildReadScheme(std::span<const ReadSchemeEntry> link1, std::span<const ReadSchemeEntry> link2)
{
    Writer w;
    w.word(Cmd::ReadScheme);
    w.word(0);
    w.word(static_cast<std::uint16_t>(link1.size() * 4));
    w.word(static_cast<std::uint16_t>(link2.size() * 4));
    Entries(w, link1);
    Entries(w, link2);
    w.check();
    return w.take();
}

Bytes BuildLinkConfig(std::span<const std::uint8_t, kLinkConfigBytes> block)
{
    Writer w;
    w.word(Cmd::LinkConfig);
    w.wordBytes(block);
    w.check();
    return w.take();
}

Bytes BuildWordBlock(std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words)
{
    return Block(Cmd::WordBlock, area, address, words);
}

Bytes BuildBitBlock(std::uint16_t area, std::uint16_t address, std::span<const std::uint16_t> words)
{
    return Block(Cmd::BitBlock, area, address, words);
}

Bytes BuildCurveRequest(const std::array<std::uint16_t, 8>& words)
{
    Writer w;
    w.word(Cmd::CurveRequest);
    w.words(words);
    w.check();
    return w.take();
}

Bytes BuildFileHeader(std::int64_t size, std::string_view name)
{
    Writer w;
    w.word(Cmd::FileHeader);
    std::string line = std::to_string(size) + "|" + std::string(name) + "\r\n";
    w.raw({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    return w.take();
}

namespace {
template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;
} // namespace

Bytes Build(const ServerBound& message)
{
    return std::visit(
        Overload{
            [](const TransferRequest&) { return BuildTransferRequest(); },
            [](const ChunkRequest& m) { return BuildChunkRequest(m.length); },
            [](const TransferAck&) { return BuildTransferAck(); },
            [](const PageNotice& m) { return BuildPageNotice(m.page); },
            [](const InformationId& m) { return BuildInformationId(m.page, m.id); },
            [](const TimePulse& m) { return BuildTimePulse(m.pageAndId, m.hour, m.minute); },
            [](const WordBlock& m) { return BuildWordBlock(m.area, m.address, m.words); },
            [](const BitBlock& m) { return BuildBitBlock(m.area, m.address, m.words); },
            [](const MemoText& m) { return BuildMemoText(m.memoId, m.text); },
            [](const ExtendSettings& m) { return BuildExtendSettings(m.body); },
            [](const ReadScheme& m) { return BuildReadScheme(m.link1, m.link2); },
            [](const LinkConfig& m) { return BuildLinkConfig(m.block); },
            [](const PanelQuery&) { return Paired(Cmd::PanelQuery); },
            [](const DownloadStart& m) {
                Writer w;
                w.word(Cmd::DownloadStart);
                w.word(m.initialise);
                w.check();
                return w.take();
            },
            [](const CurveRequest& m) { return BuildCurveRequest(m.words); },
            [](const PanelHeaderLine& m) {
                Writer w;
                const std::string line = m.line + "\r\n";
                w.raw({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
                return w.take();
            },
            [](const PanelFileBytes& m) { return m.data; },
            [](const Dropped&) { return Bytes{}; },
        },
        message);
}

Bytes Build(const ClientBound& message)
{
    return std::visit(
        Overload{
            [](const FileHeader& m) {
                Writer w;
                w.word(Cmd::FileHeader);
                const std::string line = m.line + "\r\n";
                w.raw({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
                return w.take();
            },
            [](const FileChunk& m) { return m.data; },
            [](const TransferEnd&) { return BuildTransferEnd(); },
            [](const WordBlock& m) { return BuildWordBlock(m.area, m.address, m.words); },
            [](const BitBlock& m) { return BuildBitBlock(m.area, m.address, m.words); },
            [](const PageChange& m) { return BuildPageChange(m.page); },
            [](const PortError& m) { return BuildPortError(m.port); },
            [](const Dropped&) { return Bytes{}; },
        },
        message);
}

std::optional<FileHeaderInfo> ParseFileHeaderLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const auto bar = line.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    const std::string_view sizeText = line.substr(0, bar);
    if (sizeText.empty() || sizeText.size() > 10 ||
        !std::all_of(sizeText.begin(), sizeText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t size = 0;
    std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (size > 0x7FFFFFFF)
        return std::nullopt;

    std::string_view name = line.substr(bar + 1);
    // The name is 8-bit text (GBK): a "\\" byte that is the second byte of a double-byte character is part of that
    // character, not a folder separator.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (b >= 0x81 && b <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
            i += 2;
            continue;
        }
        if (b == '/' || b == '\\')
            start = i + 1;
        ++i;
    }
    name = name.substr(start);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    return FileHeaderInfo{size, std::string(name)};
}

} // namespace tarvo::wire
