// Fuzz target over both word-frame decoders: arbitrary bytes, fed in arbitrary pieces, must never read out of
// bounds, and every message they yield must build back into bytes that decode to the same message.
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

namespace {

using namespace tarvo::wire;

template <class Decoder, class Message>
void CheckRoundTrip(const Message& message)
{
    if (std::holds_alternative<Dropped>(message))
        return;
    const Bytes bytes = Build(message);
    Decoder again;
    again.Feed(bytes.data(), bytes.size());
    auto back = again.Next();
    if (!back || !(*back == message) || again.InsideMessage())
        std::abort();
}

// The client side acts like the receive thread: after a good header it asks for chunks of the announced file.
struct ClientSide {
    ClientBoundDecoder decoder;
    std::int64_t missing = -1;

    void Drain()
    {
        while (auto m = decoder.Next()) {
            if (!std::holds_alternative<FileChunk>(*m))
                CheckRoundTrip<ClientBoundDecoder>(*m);
            if (const auto* header = std::get_if<FileHeader>(&*m)) {
                if (auto info = ParseFileHeaderLine(header->line)) {
                    if (info->name.empty() || info->name.find('/') != std::string::npos)
                        std::abort();
                    missing = info->size;
                    decoder.ExpectRaw(static_cast<std::size_t>(std::min<std::int64_t>(missing, kMaxChunkBytes)));
                }
            } else if (const auto* chunk = std::get_if<FileChunk>(&*m)) {
                missing -= static_cast<std::int64_t>(chunk->data.size());
                if (missing > 0)
                    decoder.ExpectRaw(static_cast<std::size_t>(std::min<std::int64_t>(missing, kMaxChunkBytes)));
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, so messages are split at every possible point.
    const std::size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    ClientSide client;
    ServerBoundDecoder server;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        client.decoder.Feed(data + at, n);
        client.Drain();
        server.Feed(data + at, n);
        while (auto m = server.Next())
            CheckRoundTrip<ServerBoundDecoder>(*m);
    }
    return 0;
}
