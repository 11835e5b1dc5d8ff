/*
 * Builds the byte sequences of the panel download protocol and decodes what the panel sends back.
 * Every message is a run of 16-bit words written low byte first by Words, and ValueAndCheck adds a
 * check word. PanelDecoder::Next takes whole messages off the front of its byte queue and returns
 * nothing until the bytes of the message named by the first word have all arrived.
 */
#include "protocol/panel_download.h"

#include <initializer_list>

namespace tarvo::wire::panel {
namespace {

Bytes Words(std::initializer_list<std::uint16_t> words)
{
    Bytes out;
    out.reserve(words.size() * 2);
    for (std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

Bytes ValueAndCheck(std::uint16_t command, std::uint16_t value)
{
    // The check word is command XOR value: a version of 561 (0x0231) gives 0x9797 ^ 0x0231 =
    // 0x95A6, so the bytes are 97 97 31 02 A6 95.
    return Words({command, value, static_cast<std::uint16_t>(command ^ value)});
}

} // namespace

Bytes BuildPanelQuery() { return Words({Cmd::Query, Cmd::Query}); }
Bytes BuildPanelVersion(std::uint16_t version) { return ValueAndCheck(Cmd::Version, version); }
Bytes BuildDownloadStart(std::uint16_t initialise) { return ValueAndCheck(Cmd::Start, initialise); }
Bytes BuildDownloadAccept() { return Words({Cmd::Accept, Cmd::Accept}); }
Bytes BuildPanelChunkRequest(std::uint16_t length) { return Words({Cmd::ChunkRequest, length}); }
Bytes BuildDownloadProgress(std::uint16_t percent) { return ValueAndCheck(Cmd::Progress, percent); }

Bytes BuildHeaderLine(std::int64_t size, std::string_view name)
{
    const std::string line = std::to_string(size) + "|" + std::string(name) + "\r\n";
    return Bytes(line.begin(), line.end());
}

VersionAction ActionForVersion(std::uint16_t version)
{
    if (version >= 561)
        return VersionAction::Project;
    // Thresholds are tested from the top, so 530 gives RuntimeUpdate and 501 gives Ask.
    if (version >= 502)
        return VersionAction::RuntimeUpdate;
    return VersionAction::Ask;
}

Bytes Build(const FromPanel& message)
{
    if (const auto* m = std::get_if<PanelVersion>(&message))
        return BuildPanelVersion(m->version);
    if (const auto* m = std::get_if<DownloadAccept>(&message))
        return m->confirmed ? BuildDownloadAccept() : Words({Cmd::Accept, 0});
    if (const auto* m = std::get_if<PanelChunkRequest>(&message))
        return BuildPanelChunkRequest(m->length);
    if (const auto* m = std::get_if<DownloadProgress>(&message))
        return BuildDownloadProgress(m->percent);
    // Reached only for PanelBadCheck, which has no encoding.
    return {};
}

std::optional<FromPanel> PanelDecoder::Next()
{
    // The loop repeats only after an unknown word is skipped; a short queue returns nothing and
    // leaves its bytes in place.
    for (;;) {
        if (queue_.size() < 2)
            return std::nullopt;
        const std::uint16_t command = queue_.word(0);
        switch (command) {
        case Cmd::Version:
        case Cmd::Progress: {
            if (queue_.size() < 6)
                return std::nullopt;
            const std::uint16_t value = queue_.word(1);
            const bool good = queue_.word(2) == static_cast<std::uint16_t>(command ^ value);
            // All six bytes go even on a bad check, so a corrupt message is reported once and
            // decoding moves past it.
            queue_.consume(6);
            if (!good)
                return PanelBadCheck{command};
            if (command == Cmd::Version)
                return PanelVersion{value};
            return DownloadProgress{value};
        }
        case Cmd::Accept: {
            if (queue_.size() < 4)
                return std::nullopt;
            const bool confirmed = queue_.word(1) == Cmd::Accept;
            queue_.consume(4);
            return DownloadAccept{confirmed};
        }
        case Cmd::ChunkRequest: {
            if (queue_.size() < 4)
                return std::nullopt;
            const std::uint16_t length = queue_.word(1);
            queue_.consume(4);
            return PanelChunkRequest{length};
        }
        default:
            // Only this word's two bytes are dropped, so decoding stays on word boundaries.
            queue_.consume(2);
            ++unknownWords_;
        }
    }
}

} // namespace tarvo::wire::panel
