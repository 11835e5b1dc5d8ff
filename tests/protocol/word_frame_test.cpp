// Word-frame codec: hand-assembled byte tables of every message both ways, and the decoder's handling of bad,
// unknown and oversized input.
#include "tests/fixtures/hex_bytes.h"
#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"
#include "tests/fixtures/byte_strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tarvo::wire {
namespace {

using fixtures::BytesOf;
using fixtures::Cat;

// Each four-digit group in the tables is one word, written low byte first.
Bytes Hex(std::string_view text) { return fixtures::HexBytes(text); }

using fixtures::DecodeAll;

// Feeds the bytes in pieces of random size and collects what comes out after each piece.
template <class Decoder>
auto DecodeTrickled(Decoder& decoder, const Bytes& bytes, unsigned seed)
{
    // A fixed seed per call makes each split repeatable, so a failing seed can be rerun.
    std::mt19937 rng(seed);
    // The element type is whatever Next returns inside its optional, so one helper serves both
    // decoders.
    std::vector<std::decay_t<decltype(*decoder.Next())>> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Pieces are 1 to 7 bytes, capped by what is left. Messages, and single words too, get cut
        // at every kind of place.
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 7);
        decoder.Feed(bytes.data() + at, n);
        at += n;
        // Drains after every piece, so a message completed by this piece comes out before more
        // bytes arrive.
        while (auto m = decoder.Next())
            out.push_back(std::move(*m));
    }
    return out;
}

// ---- Byte tables -----------------------------------------------------------------------------------------------

struct ServerBoundCase {
    // built is the builder's output, wire the hand-written hex of the same frame, and parsed the
    // message the decoder must yield for it.
    const char* name;
    Bytes built;
    std::string_view wire;
    ServerBound parsed;
};

std::vector<ServerBoundCase> ServerBoundCases()
{
    const std::uint16_t twoWords[] = {0x1234, 0xABCD};
    const std::uint16_t bits[] = {1, 0, 1};
    // The memo header is command 5, id 7, length 3 and check 5 ^ 7 ^ 3 = 1. The three text bytes
    // follow it raw, with no check after them.
    const Bytes memo = BytesOf("abc");
    // In the read scheme frame, the third word counts list 1's words, four per entry. Its check
    // 0x7C is 0x14 ^ 4 ^ 2 ^ 100 ^ 10.
    const ReadSchemeEntry entry{0, 2, 100, 10};
    // A framed message ends in the XOR of all its words. For example, the time pulse gives 0x0002
    // ^ 0x0203 ^ 0x000C ^ 0x001E = 0x0213. The transfer request and ack repeat one word and carry
    // no check. The chunk request is its command word followed by the offset, 2048 = 0x0800.
    return {
        {"transfer request", BuildTransferRequest(), "C8C8 C8C8", TransferRequest{}},
        {"chunk request", BuildChunkRequest(2048), "CECE 0008", ChunkRequest{2048}},
        {"chunk request of 0", BuildChunkRequest(0), "CECE 0000", ChunkRequest{0}},
        {"transfer ack", BuildTransferAck(), "CCCC CCCC", TransferAck{}},
        {"page notice 5", BuildPageNotice(5), "0000 0500 0500", PageNotice{5}},
        {"information id -3", BuildInformationId(2, -3), "0100 0200 FDFF FEFF", InformationId{2, -3}},
        {"time pulse", BuildTimePulse(0x0203, 12, 30), "0200 0302 0C00 1E00 1302", TimePulse{0x0203, 12, 30}},
        {"word block", BuildWordBlock(0, 100, twoWords), "0300 0000 0200 6400 3412 CDAB 9CB9",
         WordBlock{0, 100, {0x1234, 0xABCD}}},
        {"word block n = 0", BuildWordBlock(1, 10, {}), "0300 0100 0000 0A00 0800", WordBlock{1, 10, {}}},
        {"bit block", BuildBitBlock(2, 7, bits), "0400 0200 0300 0700 0100 0000 0100 0200",
         BitBlock{2, 7, {1, 0, 1}}},
        {"memo of 3 bytes", BuildMemoText(7, memo), "0500 0700 0300 0100 616263", MemoText{7, memo}},
        {"read scheme, one link-1 entry", BuildReadScheme({&entry, 1}, {}),
         "1400 0000 0400 0000 0000 0200 6400 0A00 7C00", ReadScheme{{entry}, {}}},
    };
}

TEST(WordFrameTest, ServerBoundMessagesMatchTheirBytesBothWays)
{
    for (const auto& c : ServerBoundCases()) {
        SCOPED_TRACE(c.name);
        // Checks each frame three ways: the builder gives the hand bytes, the decoder turns them
        // into the expected message, and Build on that message gives the bytes back.
        EXPECT_EQ(c.built, Hex(c.wire));
        ServerBoundDecoder decoder;
        auto out = DecodeAll(decoder, Hex(c.wire));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.parsed);
        EXPECT_EQ(Build(c.parsed), c.built);
        // After a whole frame, the decoder holds no partial message.
        EXPECT_FALSE(decoder.InsideMessage());
    }
}

TEST(WordFrameTest, LongBodiesTravelAsLittleEndianWordPairs)
{
    std::array<std::uint8_t, kExtendSettingsBytes> extend{};
    // Patterned bodies make a misplaced or swapped byte visible.
    for (std::size_t i = 0; i < extend.size(); ++i)
        extend[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::array<std::uint8_t, kLinkConfigBytes> config{};
    for (std::size_t i = 0; i < config.size(); ++i)
        config[i] = static_cast<std::uint8_t>(0xF0 ^ i);

    struct Case {
        Bytes built;
        std::uint16_t command;
        std::span<const std::uint8_t> body;
        std::size_t size;
    };
    // These frames carry fixed-size byte bodies: a command word, the body bytes as they are, and a
    // check that XORs the command with each little-endian byte pair of the body. That gives 2 +
    // 316 + 2 = 320 bytes and 2 + 130 + 2 = 134 bytes.
    for (const auto& c : {Case{BuildExtendSettings(extend), 18, extend, 320},
                          Case{BuildLinkConfig(config), 21, config, 134}}) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(c.built.size(), c.size);
        EXPECT_EQ(c.built[0], c.command);
        EXPECT_EQ(c.built[1], 0);
        EXPECT_TRUE(std::equal(c.body.begin(), c.body.end(), c.built.begin() + 2));
        std::uint16_t x = c.command;
        for (std::size_t i = 0; i < c.body.size(); i += 2)
            x ^= static_cast<std::uint16_t>(c.body[i] | c.body[i + 1] << 8);
        EXPECT_EQ(c.built[c.size - 2], x & 0xFF);
        EXPECT_EQ(c.built[c.size - 1], x >> 8);
    }

    ServerBoundDecoder decoder;
    // Two long frames back to back must come apart exactly at the end of the first body.
    auto out = DecodeAll(decoder, Cat({BuildExtendSettings(extend), BuildLinkConfig(config)}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], ServerBound(ExtendSettings{extend}));
    EXPECT_EQ(out[1], ServerBound(LinkConfig{config}));
}

struct ClientBoundCase {
    const char* name;
    Bytes built;
    // wire is kept as Bytes because the file header mixes a hex command word with text.
    Bytes wire;
    ClientBound parsed;
};

std::vector<ClientBoundCase> ClientBoundCases()
{
    const std::uint16_t words[] = {0x0001, 0xFFFF};
    const std::uint16_t bits[] = {0x0100};
    // The file header is command 1 followed by its text line ending in CR LF; the parsed header
    // keeps the line without them. A page change is 0xCBCB, the page and the check 0xCBCB ^ 3 =
    // 0xCBC8. A port error is built the same way from 0xDBDB.
    return {
        {"file header", BuildFileHeader(5000, "Scenbox.qz6"), Cat({Hex("0100"), BytesOf("5000|Scenbox.qz6\r\n")}),
         FileHeader{"5000|Scenbox.qz6"}},
        {"transfer end", BuildTransferEnd(), Hex("CACA CACA"), TransferEnd{}},
        {"word block", BuildWordBlock(3, 20000, words), Hex("0300 0300 0200 204E 0100 FFFF DCB1"),
         WordBlock{3, 20000, {1, 0xFFFF}}},
        {"bit block", BuildBitBlock(15, 15000, bits), Hex("0400 0F00 0100 983A 0001 923B"),
         BitBlock{15, 15000, {0x0100}}},
        {"page change 3", BuildPageChange(3), Hex("CBCB 0300 C8CB"), PageChange{3}},
        {"port error 2", BuildPortError(2), Hex("DBDB 0200 D9DB"), PortError{2}},
    };
}

TEST(WordFrameTest, ClientBoundMessagesMatchTheirBytesBothWays)
{
    for (const auto& c : ClientBoundCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.wire);
        ClientBoundDecoder decoder;
        auto out = DecodeAll(decoder, c.wire);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.parsed);
        EXPECT_EQ(Build(c.parsed), c.built);
    }
    // Only the low byte of a bit word counts: 0x0100 clears the bit.
    EXPECT_FALSE(BitBlock({0, 0, {0x0100}}).bit(0));
    EXPECT_TRUE(BitBlock({0, 0, {0x0001}}).bit(0));
}

TEST(WordFrameTest, MessagesSplitAnywhereDecodeTheSame)
{
    Bytes serverStream;
    std::vector<ServerBound> serverExpected;
    for (const auto& c : ServerBoundCases()) {
        serverStream.insert(serverStream.end(), c.built.begin(), c.built.end());
        serverExpected.push_back(c.parsed);
    }
    Bytes clientStream;
    std::vector<ClientBound> clientExpected;
    for (const auto& c : ClientBoundCases()) {
        clientStream.insert(clientStream.end(), c.built.begin(), c.built.end());
        clientExpected.push_back(c.parsed);
    }
    // Twenty seeds cut the concatenated streams differently, and every cut must give the same
    // message list.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        ServerBoundDecoder server;
        EXPECT_EQ(DecodeTrickled(server, serverStream, seed), serverExpected);
        ClientBoundDecoder client;
        EXPECT_EQ(DecodeTrickled(client, clientStream, seed), clientExpected);
    }
}

// ---- Bad input -------------------------------------------------------------------------------------------------

TEST(WordFrameDecoderTest, BadChecksAreDroppedWholeAndTheNextMessageParses)
{
    const std::uint16_t words[] = {1, 2, 3};
    // A word block is command, area, count, address, the data words and a check, so byte 8 is the
    // low byte of the first data word.
    Bytes badBlock = BuildWordBlock(0, 0, words);
    badBlock[8] ^= 0x01; // a data word changed in flight
    Bytes badPage = BuildPageChange(4);
    // Flipping the top bit of the last byte breaks the check word.
    badPage.back() ^= 0x80;
    Bytes badPort = BuildPortError(1);
    // Byte 4 is the low byte of the port error's check word.
    badPort[4] ^= 0x01;
    ClientBoundDecoder decoder;
    auto out = DecodeAll(decoder, Cat({badBlock, badPage, badPort, BuildPageChange(9)}));
    ASSERT_EQ(out.size(), 4u);
    // Even a dropped block reports its command and the values read from its header, such as its
    // count of 3.
    EXPECT_EQ(out[0], ClientBound(Dropped{Dropped::Reason::BadCheck, Cmd::WordBlock, 0, 3, 0}));
    EXPECT_EQ(out[1], ClientBound(Dropped{Dropped::Reason::BadCheck, Cmd::PageChange}));
    EXPECT_EQ(out[2], ClientBound(Dropped{Dropped::Reason::BadCheck, Cmd::PortError}));
    // Each bad frame is consumed whole, so the next message is read from its own first byte.
    EXPECT_EQ(out[3], ClientBound(PageChange{9}));
    // Stats counts each of the three drops.
    EXPECT_EQ(decoder.Stats().dropped, 3u);

    Bytes badNotice = BuildPageNotice(5);
    // Byte 4 holds the page notice's check, 5, which is set to 6 here.
    badNotice[4] = 6;
    Bytes badScheme = BuildReadScheme({}, {});
    // Setting the last byte to 1 changes the high byte of the scheme's check word.
    badScheme.back() = 1;
    ServerBoundDecoder server;
    auto sout = DecodeAll(server, Cat({badNotice, badScheme, BuildPageNotice(6)}));
    ASSERT_EQ(sout.size(), 3u);
    EXPECT_EQ(sout[0], ServerBound(Dropped{Dropped::Reason::BadCheck, Cmd::PageNotice}));
    EXPECT_EQ(sout[1], ServerBound(Dropped{Dropped::Reason::BadCheck, Cmd::ReadScheme}));
    EXPECT_EQ(sout[2], ServerBound(PageNotice{6}));
}

TEST(WordFrameDecoderTest, UnknownWordsAreDroppedOneAtATime)
{
    // 0x0007 and 0x0300 are no client-bound commands; 0x0300 starting at an odd offset must not be taken for a
    // block: words are read on word boundaries only.
    ClientBoundDecoder decoder;
    // Each of the three words 0x0007, 0x0300 and 0x0002 is skipped and counted in unknownWords;
    // none of them yields a Dropped message.
    auto out = DecodeAll(decoder, Cat({Hex("0700 0003 0200"), BuildTransferEnd()}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], ClientBound(TransferEnd{}));
    EXPECT_EQ(decoder.Stats().unknownWords, 3u);

    // 0xCACA means nothing to a server.
    ServerBoundDecoder server;
    // The server decoder likewise skips 0x0064 and 0xCACA without a message.
    auto sout = DecodeAll(server, Cat({Hex("6400 CACA"), BuildPageNotice(2)}));
    ASSERT_EQ(sout.size(), 1u);
    EXPECT_EQ(sout[0], ServerBound(PageNotice{2}));
}

TEST(WordFrameDecoderTest, PairedWordsNeedTheirTwin)
{
    ClientBoundDecoder client;
    // 0xCACA followed by a different word yields an Unpaired drop, and parsing then resumes.
    auto out = DecodeAll(client, Cat({Hex("CACA 0000"), BuildTransferEnd()}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], ClientBound(Dropped{Dropped::Reason::Unpaired, Cmd::TransferEnd}));
    EXPECT_EQ(out[1], ClientBound(TransferEnd{}));

    ServerBoundDecoder server;
    auto sout = DecodeAll(server, Hex("C8C8 CCCC CCCC CCCC"));
    ASSERT_EQ(sout.size(), 2u);
    EXPECT_EQ(sout[0], ServerBound(Dropped{Dropped::Reason::Unpaired, Cmd::TransferRequest}));
    EXPECT_EQ(sout[1], ServerBound(TransferAck{}));
}

TEST(WordFrameDecoderTest, BlocksOutsideTheLimitsAreReadWholeAndDropped)
{
    struct Case {
        const char* name;
        std::uint16_t command, area, address, count;
        bool kept;
    };
    // From these cases: areas run 0 to 15, word addresses up to 65,100 and bit addresses up to
    // 15,000, with at most 5,000 words or bits per block. The whole block must end at or before
    // the last address, so a block running from 10,001 through 10,001 + 5,000 - 1 = 15,000 is
    // kept.
    const Case cases[] = {
        {"area 15", Cmd::WordBlock, 15, 0, 1, true},
        {"area 16", Cmd::WordBlock, 16, 0, 1, false},
        {"last word", Cmd::WordBlock, 0, 65100, 1, true},
        {"past the last word", Cmd::WordBlock, 0, 65100, 2, false},
        {"address far out", Cmd::WordBlock, 0, 65535, 0, false},
        {"5,000 words", Cmd::WordBlock, 2, 0, 5000, true},
        {"5,001 words", Cmd::WordBlock, 2, 0, 5001, false},
        {"last bit", Cmd::BitBlock, 0, 15000, 1, true},
        {"past the last bit", Cmd::BitBlock, 0, 15000, 2, false},
        {"5,000 bits to the last", Cmd::BitBlock, 0, 10001, 5000, true},
        {"5,000 bits one past", Cmd::BitBlock, 0, 10002, 5000, false},
        {"5,001 bits", Cmd::BitBlock, 0, 0, 5001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand: the builders refuse such blocks.
        Bytes b;
        // x accumulates the XOR of every word, so the check is always right and only the limits
        // can get the block dropped.
        std::uint16_t x = 0;
        auto word = [&](std::uint16_t w) {
            b.push_back(w & 0xFF);
            b.push_back(w >> 8);
            x ^= w;
        };
        // Words go out in frame order: command, area, count, address, data, check.
        word(c.command);
        word(c.area);
        word(c.count);
        word(c.address);
        for (int i = 0; i < c.count; ++i)
            word(static_cast<std::uint16_t>(i | 1));
        word(x);
        ClientBoundDecoder client;
        auto out = DecodeAll(client, Cat({b, BuildPortError(3)}));
        ASSERT_EQ(out.size(), 2u);
        // A kept block comes out as its message and a block outside the limits as Dropped. In both
        // cases the whole frame is consumed, so the port error after it parses.
        EXPECT_EQ(std::holds_alternative<Dropped>(out[0]), !c.kept);
        if (!c.kept) {
            EXPECT_EQ(std::get<Dropped>(out[0]).reason, Dropped::Reason::OutOfLimits);
        }
        EXPECT_EQ(out[1], ClientBound(PortError{3}));

        ServerBoundDecoder server;
        auto sout = DecodeAll(server, Cat({b, BuildPageNotice(1)}));
        ASSERT_EQ(sout.size(), 2u);
        // The server decoder applies the same limits to the same bytes.
        EXPECT_EQ(std::holds_alternative<Dropped>(sout[0]), !c.kept);
        EXPECT_EQ(sout[1], ServerBound(PageNotice{1}));
    }
    // Meridan's relay image is smaller: its limits are its own.
    const std::uint16_t one[] = {1};
    // A decoder built with its own BlockLimits drops bit 10,001, which the default limits keep.
    ServerBoundDecoder meridan(BlockLimits{16, 65101, 10001, kMaxBlockWords});
    auto out = DecodeAll(meridan, BuildBitBlock(0, 10001, one));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Dropped>(out[0]));
}

TEST(WordFrameDecoderTest, MemoTextIsReadOnlyBehindAGoodHeader)
{
    // A 3-byte memo: the next command word starts right after the third text byte, on an odd offset.
    ServerBoundDecoder decoder;
    auto out = DecodeAll(decoder, Cat({BuildMemoText(1, BytesOf("abc")), BuildPageNotice(8)}));
    ASSERT_EQ(out.size(), 2u);
    // The three text bytes come out as they are, and the odd offset after them does not shift the
    // page notice.
    EXPECT_EQ(out[0], ServerBound(MemoText{1, BytesOf("abc")}));
    EXPECT_EQ(out[1], ServerBound(PageNotice{8}));

    // A bad header check drops the four header words only; the text is then read as command words.
    Bytes bad = BuildMemoText(1, BuildPageNotice(4));
    // Byte 6 is the low byte of the memo header's check word.
    bad[6] ^= 0xFF;
    ServerBoundDecoder second;
    out = DecodeAll(second, bad);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], ServerBound(Dropped{Dropped::Reason::BadCheck, Cmd::MemoText}));
    // The six text bytes form a whole page notice frame, and that is what comes out once the
    // header is dropped.
    EXPECT_EQ(out[1], ServerBound(PageNotice{4}));

    // A longer text than the limit behind a good header is read whole and dropped.
    Bytes longMemo = Hex("0500 0100 2923 2D23"); // L = 9,001, check = 5 ^ 1 ^ 0x2329
    // 9,001 filler bytes follow. The decoder must skip exactly that many before reading the page
    // notice.
    longMemo.resize(longMemo.size() + 9001, 0x03);
    ServerBoundDecoder third;
    out = DecodeAll(third, Cat({longMemo, BuildPageNotice(2)}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<Dropped>(out[0]).reason, Dropped::Reason::OutOfLimits);
    EXPECT_EQ(out[1], ServerBound(PageNotice{2}));
}

TEST(WordFrameDecoderTest, ReadSchemeListsMustBeWholeEntries)
{
    // w1 = 3 is no whole entry; the message is still read to its end.
    const Bytes partial = Hex("1400 0000 0300 0000 0100 0200 0300 1700");
    ServerBoundDecoder decoder;
    auto out = DecodeAll(decoder, Cat({partial, BuildTransferAck()}));
    ASSERT_EQ(out.size(), 2u);
    // The frame is dropped as Malformed. The ack after it still parses, because the three list
    // words and the check were consumed.
    EXPECT_EQ(std::get<Dropped>(out[0]).reason, Dropped::Reason::Malformed);
    EXPECT_EQ(out[1], ServerBound(TransferAck{}));

    const ReadSchemeEntry a{0, 1, 10, 4}, b{1, 0, 200, 16}, c{0, 3, 0, 1};
    const ReadSchemeEntry l1[] = {a, b};
    ServerBoundDecoder both;
    out = DecodeAll(both, BuildReadScheme(l1, {&c, 1}));
    ASSERT_EQ(out.size(), 1u);
    // Entries of both lists come back in their order and in their own lists.
    EXPECT_EQ(out[0], ServerBound(ReadScheme{{a, b}, {c}}));
}

// ---- File transfer states --------------------------------------------------------------------------------------

TEST(WordFrameDecoderTest, ChunkBytesAreRawOnlyWhenTheReceiverExpectsThem)
{
    // A chunk that looks like messages: the decoder must hand it over untouched.
    Bytes chunk = Cat({BuildTransferEnd(), BuildPageChange(1)});
    // The 0xCA filler would read as transfer-end words if taken as frames; only ExpectRaw keeps
    // them as data.
    chunk.resize(2048, 0xCA);
    const Bytes rest = Hex("03");
    ClientBoundDecoder decoder;
    // The header announces 2,049 bytes, handed over here as a 2,048-byte chunk and a 1-byte rest.
    const Bytes stream = Cat({BuildFileHeader(2049, "a.bin"), chunk, rest, BuildTransferEnd()});
    decoder.Feed(stream.data(), stream.size());

    auto header = decoder.Next();
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, ClientBound(FileHeader{"2049|a.bin"}));
    EXPECT_TRUE(decoder.InsideMessage()); // bytes are buffered
    // After ExpectRaw(n), Next hands the next n buffered bytes over as one FileChunk, without
    // reading them as frames.
    decoder.ExpectRaw(2048);
    EXPECT_EQ(decoder.Next(), std::optional<ClientBound>(FileChunk{chunk}));
    decoder.ExpectRaw(1);
    EXPECT_EQ(decoder.Next(), std::optional<ClientBound>(FileChunk{rest}));
    // Once the raw bytes are taken, the decoder reads frames again.
    EXPECT_EQ(decoder.Next(), std::optional<ClientBound>(TransferEnd{}));
    EXPECT_FALSE(decoder.InsideMessage());

    // A zero-length chunk comes at once; a partial one waits.
    decoder.ExpectRaw(0);
    EXPECT_EQ(decoder.Next(), std::optional<ClientBound>(FileChunk{}));
    decoder.ExpectRaw(3);
    decoder.Feed(rest.data(), 1);
    // Only 1 of the 3 expected bytes has arrived, so no chunk comes out yet and the byte stays
    // buffered.
    EXPECT_FALSE(decoder.Next());
    EXPECT_TRUE(decoder.InsideMessage());
}

TEST(WordFrameDecoderTest, HeaderLineEndsAtLineFeed)
{
    ClientBoundDecoder decoder;
    // A bare LF ends the line too; the CR is dropped only when it stands before the LF.
    auto out = DecodeAll(decoder, Cat({Hex("0100"), BytesOf("0|a.bin\n"), Hex("0100"), BytesOf("1|b\rc\r\n")}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], ClientBound(FileHeader{"0|a.bin"}));
    EXPECT_EQ(out[1], ClientBound(FileHeader{"1|b\rc"}));

    // An over-long line is dropped, the rest of it up to the LF eaten, and what follows parses.
    ClientBoundDecoder longLine;
    // 3,000 characters exceed the header line length the decoder accepts. Feeding them in halves
    // makes the limit hit in mid-stream.
    const Bytes junk(3000, 'x');
    std::vector<ClientBound> got;
    for (const Bytes& piece : {Hex("0100"), Bytes(junk.begin(), junk.begin() + 1500),
                               Bytes(junk.begin() + 1500, junk.end()), Cat({BytesOf("\r\n"), BuildPageChange(2)})}) {
        longLine.Feed(piece.data(), piece.size());
        while (auto m = longLine.Next())
            got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 2u);
    // The header is reported as Malformed once; everything up to the LF is skipped, and the page
    // change after it parses.
    EXPECT_EQ(got[0], ClientBound(Dropped{Dropped::Reason::Malformed, Cmd::FileHeader}));
    EXPECT_EQ(got[1], ClientBound(PageChange{2}));
}

TEST(WordFrameTest, FileHeaderLineGivesSizeAndBareName)
{
    struct Case {
        std::string_view line;
        std::optional<std::int64_t> size;
        std::string_view name;
    };
    // The size must be plain decimal digits, no more than 2,147,483,647. The name is what follows
    // the first "|", taken after its last "/" or "\". It is refused when empty, ".", "..", or
    // holding a control character such as a tab or 0x7F; a trailing CR is dropped first.
    const Case cases[] = {
        {"5000|Scenbox.qz6", 5000, "Scenbox.qz6"},
        {"0|Empty.bin", 0, "Empty.bin"},
        {"12|Link1.Dat\r", 12, "Link1.Dat"},
        {"12|C:\\designer\\out\\Scenbox.qz6", 12, "Scenbox.qz6"},
        {"12|../../etc/passwd", 12, "passwd"},
        {"12|a|b", 12, "a|b"},
        // GBK names: "记录.db"; "乗.db", whose second byte is "\\", stays whole, also after a folder.
        {"12|\xBC\xC7\xC2\xBC.db", 12, "\xBC\xC7\xC2\xBC.db"},
        {"12|\x81\x5C.db", 12, "\x81\x5C.db"},
        {"12|dir\\\x81\x5C.db", 12, "\x81\x5C.db"},
        {"12|\x81/evil", 12, "evil"},   // "/" is never the second byte of a character
        {"2147483647|big", 2147483647, "big"},
        {"12|", std::nullopt, ""},
        {"12|.", std::nullopt, ""},
        {"12|..", std::nullopt, ""},
        {"12|dir/..", std::nullopt, ""},
        {"12|dir/", std::nullopt, ""},
        {"12|a\tb", std::nullopt, ""},
        {"12|a\x7f", std::nullopt, ""},
        {"-1|a", std::nullopt, ""},
        {"+1|a", std::nullopt, ""},
        {" 1|a", std::nullopt, ""},
        {"1a|a", std::nullopt, ""},
        {"|a", std::nullopt, ""},
        {"abc|a", std::nullopt, ""},
        {"2147483648|a", std::nullopt, ""},
        {"99999999999999999999|a", std::nullopt, ""},
        {"12", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const auto info = ParseFileHeaderLine(c.line);
        // A refused line gives no value at all, so a bad name also voids a good size, as in "12|".
        ASSERT_EQ(info.has_value(), c.size.has_value());
        if (info) {
            EXPECT_EQ(info->size, *c.size);
            EXPECT_EQ(info->name, c.name);
        }
    }
}

// A receiver that answers a size with no usable name, but not a line without a size, tells the two halves apart.
TEST(WordFrameTest, FileHeaderLineHalvesAreCheckedApart)
{
    struct Case {
        std::string_view line;
        std::optional<std::int64_t> size;
        std::optional<std::string> name;
    };
    // SplitFileHeaderLine judges each half on its own. A bad name still leaves the size, and
    // "x|a.bin" still gives the name.
    const Case cases[] = {
        {"5|a.bin", 5, "a.bin"},
        {"5|", 5, std::nullopt},
        {"5|..", 5, std::nullopt},
        {"5|dir/", 5, std::nullopt},
        {"5|a\x01", 5, std::nullopt},
        {"x|a.bin", std::nullopt, "a.bin"},
        {"|", std::nullopt, std::nullopt},
        {"no bar", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const FileHeaderParts parts = SplitFileHeaderLine(c.line);
        EXPECT_EQ(parts.size, c.size);
        EXPECT_EQ(parts.name, c.name);
    }
}

} // namespace
} // namespace tarvo::wire
