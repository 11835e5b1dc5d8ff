// Relmont's panel emulation in-process on a free loopback port, towards scripted runtime clients: a type-1 file
// arrives as a single transfer (header, chunks, no transfer end) and is gone from Relmont's folder afterwards,
// word and bit blocks reach every client, and a curve request is answered.
#include "file_server/core/relmont_core.h"
#include "tests/link_server/meridan_test_support.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::relmont;
using tarvo::meridan::testing::Q;
using tarvo::meridan::testing::ScriptedClient;
using tarvo::meridan::testing::TempLocations;
using tarvo::meridan::testing::WaitUntil;

namespace {

TEST(RelmontEmulation, ClientsReceiveTypedMessagesAndCurveData)
{
    TempLocations loc;
    RelmontCore core;
    core.FormCreate();
    core.Timer1.stop();   // the test ticks by hand
    core.ClearFiles();
    ASSERT_TRUE(core.Listen(0));
    ScriptedClient a(core.Port());
    ScriptedClient b(core.Port());
    // Files were cleared, so each transfer request is answered with only the transfer end, and
    // that exchange is what makes each scripted client a registered client that later receives the
    // broadcasts.
    for (ScriptedClient* c : {&a, &b}) {
        c->Send(wire::BuildTransferRequest());
        ASSERT_TRUE(std::holds_alternative<wire::TransferEnd>(*c->Next()));
    }
    ASSERT_EQ(core.ClientList().size(), 2u);

    EmulationValues& v = core.Emulation().values;
    v.tab = TabWords;
    v.sendWords = true;
    v.wordLink = 1;
    v.wordCount = 2;
    v.words = {11, 22, 0, 0, 0, 0};
    // Each hand tick sends the block that the current tab selects, with its send flag on, to every
    // registered client.
    core.Timer1Timer();
    for (ScriptedClient* c : {&a, &b})
        EXPECT_EQ(c->NextAs<wire::WordBlock>(), (wire::WordBlock{8, 2110, {11, 22}}));
    v.sendWords = false;
    v.tab = TabBits;
    v.sendBits = true;
    v.bitKind = 2;
    v.bits[0] = true;
    core.Timer1Timer();
    for (ScriptedClient* c : {&a, &b})
        EXPECT_EQ(c->NextAs<wire::BitBlock>(), (wire::BitBlock{2, 10, {1}}));
    v.sendBits = false;

    v.tab = TabFile;
    v.sendFile = true;
    v.fileId = 4;
    v.memo2 = {"hi"};
    core.Timer1Timer();
    // The memo text "hi" in UTF-16 little-endian after a byte-order mark: FFFE, 6800, 6900, six
    // bytes in all.
    const QByteArray expected = QByteArray::fromHex("FFFE" "6800" "6900");
    for (ScriptedClient* c : {&a, &b}) {
        const auto header = wire::ParseFileHeaderLine(c->NextAs<wire::FileHeader>().line);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->name, "BW_4.txt");
        EXPECT_EQ(header->size, expected.size());
    }
    EXPECT_FALSE(QFile::exists(loc.Path("program") + "/BW_4.txt")) << "deleted once every client has its header";
    for (ScriptedClient* c : {&a, &b}) {
        // The decoder must treat the next bytes as raw chunk data, not as framed messages.
        c->decoder.ExpectRaw(std::size_t(expected.size()));
        c->Send(wire::BuildChunkRequest(std::uint16_t(expected.size())));
        EXPECT_EQ(Q(c->NextAs<wire::FileChunk>().data), expected);
        EXPECT_TRUE(c->Silent()) << "a single transfer ends without the transfer end";
    }

    // The 77 in the fourth field is stored into words[0], as checked at the end.
    a.Send(wire::BuildCurveRequest({1, 0, 2, 77, 0, 0, 0, 0}));
    QByteArray reply;
    ASSERT_TRUE(WaitUntil([&] {
        // The reply may arrive in pieces, so reads accumulate until all 6 * 2 + 24 = 36 bytes are
        // there.
        reply += a.socket.readAll();
        return reply.size() >= 6 * 2 + 24;
    }));
    EXPECT_EQ(reply.size(), 6 * 2 + 24);
    EXPECT_EQ(reply.left(6), QByteArray::fromHex("D0D0" "0100" "0E00"));
    EXPECT_EQ(core.Emulation().values.words[0], 77);
}

} // namespace
