// Panel download protocol: hand-assembled byte tables of every message, the version thresholds, the panel-side
// words through the server decoder (with the header line and raw bytes it is told to expect), and the
// downloader's decoder fed bad checks, a wrong accept word, unknown words and bytes one at a time.
#include "tests/fixtures/byte_strings.h"
#include "tests/fixtures/hex_bytes.h"
#include "protocol/panel_download.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::wire {
namespace {

Bytes Hex(std::string_view text) { return fixtures::HexBytes(text); }

using fixtures::DecodeAll;

TEST(PanelDownloadCodec, BuildersMatchHandAssembledBytes)
{
    struct Case {
        const char* name;
        Bytes built;
        const char* hex;
    };
    const Case cases[] = {
        {"query", panel::BuildPanelQuery(), "96 96 96 96"},
        {"version 561", panel::BuildPanelVersion(561), "97 97 31 02 A6 95"},
        {"version 0", panel::BuildPanelVersion(0), "97 97 00 00 97 97"},
        {"start, initialise", panel::BuildDownloadStart(1), "98 98 01 00 99 98"},
        {"start, keep data", panel::BuildDownloadStart(0), "98 98 00 00 98 98"},
        {"accept", panel::BuildDownloadAccept(), "9B 9B 9B 9B"},
        {"chunk request 2048", panel::BuildPanelChunkRequest(2048), "9C 9C 00 08"},
        {"progress 100", panel::BuildDownloadProgress(100), "99 99 64 00 FD 99"},
        {"progress failed", panel::BuildDownloadProgress(0), "99 99 00 00 99 99"},
        {"header line", panel::BuildHeaderLine(2049, "Scenbox.qz6"),
         "32 30 34 39 7C 53 63 65 6E 62 6F 78 2E 71 7A 36 0D 0A"},
        {"curve request", BuildCurveRequest({1, 0, 3, 77, 0, 0, 0, 0}),
         "CF CF 01 00 00 00 03 00 4D 00 00 00 00 00 00 00 00 00 80 CF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, Hex(c.hex)) << c.name;
}

TEST(PanelDownloadCodec, VersionThresholds)
{
    const std::pair<std::uint16_t, panel::VersionAction> cases[] = {
        {0xFFFF, panel::VersionAction::Project},     {561, panel::VersionAction::Project},
        {560, panel::VersionAction::RuntimeUpdate},  {502, panel::VersionAction::RuntimeUpdate},
        {501, panel::VersionAction::Ask},            {1, panel::VersionAction::Ask},
        {0, panel::VersionAction::Ask},
    };
    for (const auto& [version, action] : cases)
        EXPECT_EQ(panel::ActionForVersion(version), action) << version;
}

// What the downloader hears: every message, a bad check read whole and ignored, an accept followed by another
// word, an unknown word consumed alone, all fed one byte at a time so no message is taken before it is whole.
TEST(PanelDownloadCodec, DownloaderDecoderReadsWholeMessagesAndSkipsTheRest)
{
    const Bytes stream = Hex("97 97 31 02 A6 95"      // version 561
                             "97 97 30 02 00 00"      // version 560, bad check
                             "34 12"                  // unknown word
                             "9B 9B 01 00"            // accept with a wrong second word
                             "9B 9B 9B 9B"            // accept
                             "9C 9C 01 00"            // chunk request of 1
                             "9C 9C FF FF"            // chunk request of 65535 (the client decides)
                             "99 99 32 00 AB 99"      // progress 50
                             "99 99 64 00 00 00"      // progress 100, bad check
                             "99 99 00 00 99 99"      // failed
                             "97");                   // half a word
    panel::PanelDecoder decoder;
    std::vector<panel::FromPanel> got;
    for (std::uint8_t byte : stream) {
        decoder.Feed(&byte, 1);
        while (auto m = decoder.Next())
            got.push_back(*m);
    }
    const std::vector<panel::FromPanel> want{
        panel::PanelVersion{561},        panel::PanelBadCheck{panel::Cmd::Version},
        panel::DownloadAccept{false},    panel::DownloadAccept{true},
        panel::PanelChunkRequest{1},     panel::PanelChunkRequest{0xFFFF},
        panel::DownloadProgress{50},     panel::PanelBadCheck{panel::Cmd::Progress},
        panel::DownloadProgress{0},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(decoder.UnknownWords(), 1u);
    for (const auto& m : want)
        if (!std::holds_alternative<panel::PanelBadCheck>(m)) {
            panel::PanelDecoder again;
            EXPECT_EQ(DecodeAll(again, panel::Build(m)), std::vector<panel::FromPanel>{m});
        }
}

// What the panel (Relmont) hears on its shared port: the query, the start, the header line and the file bytes it
// asked for, then ordinary messages again.
TEST(PanelDownloadCodec, ServerDecoderReadsPanelWordsLineAndRawBytes)
{
    ServerBoundDecoder decoder;
    const auto first = DecodeAll(decoder, Hex("96 96 96 96"       // query
                                              "96 96 00 00"       // query with a wrong second word
                                              "98 98 01 00 99 98" // start, initialise
                                              "98 98 00 00 00 00" // start, bad check
                                              "CF CF 01 00 00 00 03 00 4D 00 00 00 00 00 00 00 00 00 80 CF"
                                              "CF CF 01 00 00 00 03 00 4D 00 00 00 00 00 00 00 00 00 00 00"));
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], ServerBound(PanelQuery{}));
    EXPECT_EQ(std::get<Dropped>(first[1]).reason, Dropped::Reason::Unpaired);
    EXPECT_EQ(first[2], ServerBound(DownloadStart{1}));
    EXPECT_EQ(std::get<Dropped>(first[3]).reason, Dropped::Reason::BadCheck);
    EXPECT_EQ(first[4], ServerBound(CurveRequest{{1, 0, 3, 77, 0, 0, 0, 0}}));
    EXPECT_EQ(std::get<Dropped>(first[5]).command, Cmd::CurveRequest);

    // The header line may arrive in pieces; bytes after it wait until the panel says how many it wants.
    decoder.ExpectLine();
    EXPECT_TRUE(DecodeAll(decoder, Hex("33 7C 61")).empty());
    EXPECT_TRUE(decoder.InsideMessage());
    const auto line = DecodeAll(decoder, Hex("2E 62 0D 0A 96 96 96"));
    EXPECT_EQ(line, std::vector<ServerBound>{PanelHeaderLine{"3|a.b"}});
    decoder.ExpectRaw(4);
    EXPECT_EQ(DecodeAll(decoder, Hex("96")), std::vector<ServerBound>{PanelFileBytes{Hex("96 96 96 96")}});
    decoder.ExpectRaw(0);
    EXPECT_EQ(DecodeAll(decoder, {}), std::vector<ServerBound>{PanelFileBytes{}});
    EXPECT_EQ(DecodeAll(decoder, Hex("96 96 96 96")), std::vector<ServerBound>{PanelQuery{}});
    EXPECT_FALSE(decoder.InsideMessage());

    // A line without its LF that outgrows the limit is dropped and skipped to its end.
    decoder.ExpectLine();
    const auto tooLong = DecodeAll(decoder, Bytes(kMaxFileHeaderLine + 10, '7'));
    ASSERT_EQ(tooLong.size(), 1u);
    EXPECT_EQ(std::get<Dropped>(tooLong[0]).reason, Dropped::Reason::Malformed);
    EXPECT_EQ(DecodeAll(decoder, Hex("37 37 0A 96 96 96 96")), std::vector<ServerBound>{PanelQuery{}});
}

} // namespace
} // namespace tarvo::wire
