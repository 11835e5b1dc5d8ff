// The QR Code encoder: escapes, split and parameter check, segmentation, codewords against the standard's worked
// example, every version, level and mask against libqrencode module for module, and zbarimg reading rendered
// symbols back to their bytes.
#include "qrcode/qr_encoder.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Declared by hand so each of the eight masks can be forced on the reference symbol and compared
// against the encoder's result for the same mask.
extern "C" QRcode* QRcode_encodeMask(QRinput* input, int mask);   // exported by libqrencode, not in its header
// Passed to posix_spawnp so zbarimg runs with the test's own environment, including the PATH used
// to find it.
extern char** environ;

namespace tarvo::qr {
namespace {

// Each int is cast to char, so bytes above 0x7F can be written as plain numbers instead of escapes
// in string literals.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// --- escapes ----------------------------------------------------------------------------------------------

TEST(QrEscapes, DecodeTildeEscapesOrFallBackToTheRawText)
{
    // The expected decoded bytes and both flags are read back after escapes are switched on;
    // binaryOperationAfter is whether the encoder still has escape decoding on afterwards.
    struct Case {
        std::string code;
        std::string bytes;
        bool binary;
        bool binaryOperationAfter;
    };
    // "~~" yields one tilde and hex pairs between tildes yield bytes; only 0x1b and 0x00 set
    // Binary, not CR, LF or tab. Any bad escape, such as an odd digit count, a non-hex digit, or a
    // tilde left open, returns the whole text raw. It also switches BinaryOperation off. In
    // "~1b~~4~" the valid 0x1b is dropped with the rest, so Binary stays false.
    const Case cases[] = {
        {"a~~b", "a~b", false, true},
        {"~41~", "A", false, true},
        {"x~1b~y", "x\x1by", true, true},
        {"~0D0A~", "\r\n", false, true},
        {"~09~", "\t", false, true},
        {"~00~", std::string(1, '\0'), true, true},
        {"~4142~~~~43~", "AB~C", false, true},
        {"~4142~~~43~", "~4142~~~43~", false, false},
        {"~4~", "~4~", false, false},
        {"A~41", "A~41", false, false},
        {"~4G~", "~4G~", false, false},
        {"~1b~~4~", "~1b~~4~", false, false},
    };
    for (const Case& c : cases) {
        QREncoder e;
        e.SetCode(c.code);
        // Escape decoding is switched on only after SetCode, so these expectations show that
        // DataBytes, Len and Binary reflect the flag as it stands when read.
        e.SetBinaryOperation(true);
        EXPECT_EQ(std::string(e.DataBytes()), c.bytes) << c.code;
        EXPECT_EQ(e.Len(), static_cast<int>(c.bytes.size())) << c.code;
        EXPECT_EQ(e.Binary(), c.binary) << c.code;
        EXPECT_EQ(e.BinaryOperation(), c.binaryOperationAfter) << c.code;
    }
    // Without SetBinaryOperation the same escape is kept as four literal characters.
    QREncoder plain;
    plain.SetCode("~41~");
    EXPECT_EQ(std::string(plain.DataBytes()), "~41~");
}

// --- split and check --------------------------------------------------------------------------------------

TEST(QrSplit, PiecesModesAndDoubleByteCharacters)
{
    // offsets holds every piece's start plus the final end, so piece k spans offsets[k-1] to
    // offsets[k]; modeAfter is the mode SplitData leaves behind.
    struct Case {
        std::string text;
        int count;
        int mode;
        std::vector<int> offsets;
        int modeAfter;
    };
    // Ten digits in three pieces give lengths 4, 4, 2. Asking for five pieces of "ab" yields two
    // one-byte pieces and Single becomes Connect. Empty text yields one empty piece and Connect
    // becomes Single. Forty bytes in twenty pieces stay in Plus mode at two bytes each.
    const Case cases[] = {
        {"0123456789", 3, qrConnect, {0, 4, 8, 10}, qrConnect},
        {"ab", 5, qrSingle, {0, 1, 2}, qrConnect},
        {"", 4, qrConnect, {0, 0}, qrSingle},
        {"abcdef", 1, qrSingle, {0, 6}, qrSingle},
        {std::string(40, 'x'), 20, qrPlus, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40},
         qrPlus},
        // The split point falls on the second byte of a GBK pair: it moves one byte back.
        {"ab" + Bytes({0xB0, 0xA1}) + "cd", 2, qrConnect, {0, 2, 6}, qrConnect},
        // ... and forward when moving back would leave the first piece empty.
        {Bytes({0xB0, 0xA1}) + "b", 3, qrConnect, {0, 2, 3}, qrConnect},
        // A second byte outside the kanji set (0xFD) does not move the split.
        {"ab" + Bytes({0xB0, 0xFD}) + "cd", 2, qrConnect, {0, 3, 6}, qrConnect},
    };
    for (const Case& c : cases) {
        QREncoder e;
        e.SetCode(c.text);
        e.SetMode(c.mode);
        e.SetCount(c.count);
        e.SplitData();
        // nullopt means the split passes the parameter check; any other value is the message
        // naming the bad field.
        ASSERT_EQ(e.CheckParameters(), std::nullopt) << c.text;
        // Count() is compared after SplitData because the split may change the requested count, as
        // in the "ab" and empty rows.
        ASSERT_EQ(e.Count() + 1, static_cast<int>(c.offsets.size())) << c.text;
        // Pieces are numbered from 1 and each must end where the next begins.
        for (int k = 1; k <= e.Count(); ++k) {
            EXPECT_EQ(e.PieceOffset(k), c.offsets[k - 1]) << c.text << " piece " << k;
            EXPECT_EQ(e.PieceOffset(k) + e.PieceLength(k), c.offsets[k]) << c.text << " piece " << k;
        }
        EXPECT_EQ(e.Mode(), c.modeAfter) << c.text;
    }
}

TEST(QrSplit, CheckNamesTheFirstIllegalValue)
{
    // value_or turns a passing check into an empty string, so a check that wrongly passes still
    // fails the comparison with the expected message.
    auto message = [](QREncoder& e) { return e.CheckParameters().value_or(std::string()); };
    // No split is made here; the check itself rejects three pieces for a two-byte text.
    QREncoder tooMany;
    tooMany.SetCode("ab");
    tooMany.SetMode(qrConnect);
    tooMany.SetCount(3);
    EXPECT_EQ(message(tooMany), "Illegal Count : 3");

    QREncoder emptyConnect;
    emptyConnect.SetMode(qrConnect);
    // An empty text in Connect mode is rejected on the default count first. Only after SetCount(1)
    // does the check move on to report the mode, so the count is checked before the mode.
    EXPECT_EQ(message(emptyConnect), "Illegal Count : 2");
    emptyConnect.SetCount(1);
    EXPECT_EQ(message(emptyConnect), "Illegal Mode : 1");

    // SetCode does not redo the split, so the check reports the stale first offset rather than
    // re-splitting.
    QREncoder stale;   // offsets of an earlier split that no longer match the text
    stale.SetCode("abcd");
    stale.SplitData();
    stale.SetCode("abcdef");
    EXPECT_EQ(message(stale), "Illegal Offset[1] : 4");
}

TEST(QrSplit, ParityOfAConnectedGroupIsTheXorOfAllBytes)
{
    QREncoder e;
    e.SetCode("ABCDEFGHIJ");
    e.SetMode(qrConnect);
    e.SetCount(3);
    e.SplitData();
    ASSERT_EQ(e.CheckParameters(), std::nullopt);
    // The parity is recomputed here as the XOR of every byte of the whole text, not of a single
    // piece.
    int parity = 0;
    for (char c : std::string("ABCDEFGHIJ"))
        parity ^= static_cast<unsigned char>(c);
    EXPECT_EQ(e.Parity(), parity);
}

// --- segments ---------------------------------------------------------------------------------------------

struct Segment {
    // Mode is 0 to 3 for numeric, alphanumeric, byte and kanji, following the indicator mapping in
    // ParseSegments; count is the character count field.
    int mode;
    int count;
    // The defaulted equality lets whole segment lists be compared with EXPECT_EQ.
    bool operator==(const Segment&) const = default;
};

// Reads the segment headers back out of the data codewords (after a structured-append header, when present).
std::vector<Segment> ParseSegments(std::span<const std::uint8_t> cw, int version)
{
    // The read cursor, in bits, is shared by the read lambda and the skips of segment data below.
    std::size_t bit = 0;
    auto read = [&](int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | (bit < cw.size() * 8 ? (cw[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        return v;
    };
    // Count field widths follow the standard's version bands 1–9, 10–26 and 27–40, with columns
    // for numeric, alphanumeric, byte and kanji.
    const int band = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    const int countBits[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
    std::vector<Segment> out;
    while (bit + 4 <= cw.size() * 8) {
        const int indicator = read(4);
        int mode = -1;
        switch (indicator) {
        case 1: mode = 0; break;
        case 2: mode = 1; break;
        case 4: mode = 2; break;
        case 8: mode = 3; break;
        // Indicator 0011 is structured append; its 16 bits of position, total and parity are
        // skipped without producing a segment.
        case 3: read(16); continue;
        // The terminator 0000 ends the list, and so does the first pad codeword 0xEC, whose top
        // nibble 1110 is not a mode.
        default: return out;
        }
        const int count = read(countBits[band][mode]);
        out.push_back({mode, count});
        // Numeric packs 10 bits per three digits plus 4 or 7 for one or two left over;
        // alphanumeric uses 11 per pair plus 6. Byte and kanji use 8 and 13 per character. For
        // example, 14 digits take 4·10 + 7 = 47 bits.
        const int dataBits[4] = {10 * (count / 3) + (count % 3 == 1 ? 4 : count % 3 == 2 ? 7 : 0),
                                 11 * (count / 2) + 6 * (count % 2), 8 * count, 13 * count};
        bit += static_cast<std::size_t>(dataBits[mode]);
    }
    return out;
}

TEST(QrSegments, AutomaticModeChoice)
{
    // emodeR is the mode the encoder reports after encoding, which in these rows is the mode of
    // the last segment, or -1 when nothing was encoded.
    struct Case {
        std::string text;
        int version;
        std::vector<Segment> segments;
        int emodeR;
    };
    // "12345a" splits because 31 + 20 bits beat 60 merged as bytes. "1a" stays one byte segment
    // because 28 bits beat 18 + 20. In "abc12345678901234", 36 + 61 bits beat 148 as seventeen
    // bytes. 0x81 0x40 is one kanji character, while 0xB0 0xA1 falls outside the kanji range and
    // stays two bytes.
    const Case cases[] = {
        {"AB12", 1, {{1, 4}}, 1},                         // split 24 + 21 bits against 35 merged
        {"123", 1, {{0, 3}}, 0},
        {"123", 9, {{0, 3}}, 0},
        {"", 1, {}, -1},
        {Bytes({0x81, 0x40}), 1, {{3, 1}}, 3},
        {Bytes({0xB0, 0xA1}), 1, {{2, 2}}, 2},
        {"abc" + Bytes({0x81}), 1, {{2, 4}}, 2},          // a kanji first byte at the end is a byte
        {Bytes({0xEB, 0xBF}), 1, {{3, 1}}, 3},            // last kanji character
        {Bytes({0xEB, 0xC0}), 1, {{2, 2}}, 2},            // beyond the kanji range: bytes
        {"abc12345678901234", 2, {{2, 3}, {0, 14}}, 0},
        {"12345a", 1, {{0, 5}, {2, 1}}, 2},
        {"1a", 1, {{2, 2}}, 2},
        // A digit run inside letters: 13 digits cost as much split (90 bits) as merged, 14 digits are cheaper split.
        {std::string("A").append(13, '7').append("B"), 2, {{1, 15}}, 1},
        {std::string("A").append(14, '7').append("B"), 2, {{1, 1}, {0, 14}, {1, 1}}, 1},
        {"A12B", 1, {{1, 4}}, 1},
        {"HELLO" + Bytes({0x81, 0x40}) + "1", 1, {{1, 5}, {3, 1}, {0, 1}}, 0},
    };
    for (const Case& c : cases) {
        QREncoder e;
        e.SetVersion(c.version);
        e.SetCode(c.text);
        e.SplitData();
        // EncodePiece returns false when the piece cannot be encoded, so the parse below runs only
        // on a built symbol.
        ASSERT_TRUE(e.EncodePiece(1)) << c.text;
        EXPECT_EQ(ParseSegments(e.DataCodewords(), c.version), c.segments) << c.text;
        EXPECT_EQ(e.EmodeR(), c.emodeR) << c.text;
    }
}

TEST(QrSegments, ThreeDigitsAtVersionOneAreTwentyFourBits)
{
    QREncoder e;
    e.SetCode("123");
    e.SplitData();
    ASSERT_TRUE(e.EncodePiece(1));
    // 0001 0000000011 0001111011, then the 4-bit terminator, then zero bits to the byte.
    const std::vector<std::uint8_t> head(e.DataCodewords().begin(), e.DataCodewords().begin() + 5);
    // The 24 bits fill three bytes exactly, so terminator and zero fill make the fourth byte 0x00
    // and the pad codeword 0xEC starts the fifth.
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x10, 0x0C, 0x7B, 0x00, 0xEC}));
}

TEST(QrSegments, FixedModeRejectsBytesOutsideItsSet)
{
    struct Case {
        int emode;
        std::string text;
        bool ok;
    };
    // Kanji accepts first bytes 0x81 and 0xE0 with a second byte from 0x40. It rejects a lone
    // trailing first byte, a second byte of 0x3F, 0xEB 0xC0, and a first byte of 0xA0.
    // Alphanumeric rejects lowercase and 0xC1.
    const Case cases[] = {
        {0, "0123", true},  {0, "01a3", false}, {1, "AB:1", true},  {1, "ab", false},
        {1, "\xC1", false}, {2, "\x01\xFF", true}, {3, Bytes({0x81, 0x40, 0xE0, 0x40}), true},
        {3, Bytes({0x81, 0x40, 0x81}), false},  {3, Bytes({0x81, 0x3F}), false},
        {3, Bytes({0xEB, 0xC0}), false},         {3, Bytes({0xA0, 0x40}), false},
    };
    for (const Case& c : cases) {
        QREncoder e;
        e.SetEmode(c.emode);
        e.SetCode(c.text);
        e.SplitData();
        EXPECT_EQ(e.EncodePiece(1), c.ok) << c.emode << " " << c.text;
        // emodeR reports the fixed mode even when encoding fails.
        EXPECT_EQ(e.EmodeR(), c.emode);
    }
}

TEST(QrSegments, TextBeyondTheCapacityMakesNoSymbol)
{
    QREncoder e;
    e.SetVersion(3);
    EXPECT_EQ(e.Capacity(), 77);   // alphanumeric while no mode has been used
    e.SetCode(std::string(77, 'A'));
    e.SplitData();
    EXPECT_TRUE(e.EncodePiece(1));
    e.SetCode(std::string(78, 'A'));
    e.SplitData();
    EXPECT_FALSE(e.EncodePiece(1));

    QREncoder big;
    big.SetVersion(40);
    // 7089 digits is the numeric capacity of version 40 at level L, so one digit more fails; this
    // also shows the default level is L.
    big.SetCode(std::string(7090, '1'));
    big.SplitData();
    EXPECT_FALSE(big.EncodePiece(1));
    big.SetCode(std::string(7089, '1'));
    big.SplitData();
    EXPECT_TRUE(big.EncodePiece(1));
}

TEST(QrSegments, StructuredAppendHeaderLeadsEveryConnectedSymbolButNoPlusSymbol)
{
    QREncoder e;
    e.SetVersion(2);
    e.SetCode("ABCDEFGHIJ");
    e.SetMode(qrConnect);
    e.SetCount(3);
    e.SplitData();
    ASSERT_EQ(e.CheckParameters(), std::nullopt);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(e.EncodePiece(k));
        const auto cw = e.DataCodewords();
        // The first codeword is 0011 followed by the 4-bit position k-1.
        EXPECT_EQ(cw[0], 0x30 | (k - 1)) << k;
        // The high nibble holds the total minus one (2 for three symbols), followed by the
        // parity's high nibble; the parity's low nibble opens the third codeword.
        EXPECT_EQ(cw[1], (2 << 4) | (e.Parity() >> 4)) << k;
        EXPECT_EQ(cw[2] >> 4, e.Parity() & 0xF) << k;
    }

    // No mode is set here, yet the twenty-piece split reports Plus. Its first piece parses as one
    // two-character alphanumeric segment with no structured-append header.
    QREncoder plus;
    plus.SetCode(std::string(40, 'A'));
    plus.SetCount(20);
    plus.SplitData();
    ASSERT_EQ(plus.CheckParameters(), std::nullopt);
    EXPECT_EQ(plus.Mode(), qrPlus);
    ASSERT_TRUE(plus.EncodePiece(1));
    EXPECT_EQ(ParseSegments(plus.DataCodewords(), 1), (std::vector<Segment>{{1, 2}}));
}

// --- codewords and matrix ---------------------------------------------------------------------------------

TEST(QrCodewords, StandardExampleOfEightDigitsAtOneM)
{
    QREncoder e;
    e.SetEclevel(1);
    e.SetCode("01234567");
    e.SplitData();
    ASSERT_TRUE(e.EncodePiece(1));
    const std::vector<std::uint8_t> data(e.DataCodewords().begin(), e.DataCodewords().end());
    // Digits pack as 0001, count 8, then 012 345 67, terminator and zero fill; the pad codewords
    // 0xEC and 0x11 then alternate up to the 16 data codewords of version 1-M.
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC,
                                               0x11, 0xEC, 0x11, 0xEC, 0x11}));
    // Ten error-correction codewords are expected for 1-M.
    const std::vector<std::uint8_t> ecc(e.EccCodewords().begin(), e.EccCodewords().end());
    EXPECT_EQ(ecc, (std::vector<std::uint8_t>{0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}));
}

// A text of the given mode that fills most of the version's capacity.
std::string FillText(int mode, int characters, unsigned seed)
{
    std::string s;
    const char alnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    for (int i = 0; i < characters; ++i) {
        // A linear congruential step makes the text repeatable per seed; the low eight bits are
        // dropped before use.
        seed = seed * 1103515245u + 12345u;
        const unsigned r = seed >> 8;
        switch (mode) {
        case 0: s.push_back(static_cast<char>('0' + r % 10)); break;
        case 1: s.push_back(alnum[r % 45]); break;
        case 2: s.push_back(static_cast<char>(r & 0xFF)); break;
        default: {
            // Kanji lead bytes are drawn from 0x81–0x9F or 0xE0–0xEA.
            const int first = r % 2 ? 0x81 + static_cast<int>(r % 31) : 0xE0 + static_cast<int>(r % 11);
            int second = 0x40 + static_cast<int>((r >> 8) % 188);
            // The second byte spans 0x40–0xFC with 0x7F skipped: 188 values, the last bumped from
            // 0xFB to 0xFC. Each kanji character adds two bytes.
            if (second >= 0x7F)
                ++second;
            s.push_back(static_cast<char>(first));
            s.push_back(static_cast<char>(second));
        }
        }
    }
    return s;
}

TEST(QrMatrix, EveryVersionLevelAndMaskMatchesLibqrencode)
{
    const QRencodeMode modes[4] = {QR_MODE_NUM, QR_MODE_AN, QR_MODE_8, QR_MODE_KANJI};
    // One encoder is reused for all 160 version and level pairs, so every setting is set again
    // each round.
    QREncoder e;
    for (int version = 1; version <= 40; ++version) {
        for (int level = 0; level < 4; ++level) {
            // The mode rotates with version plus level, so every mode meets every level somewhere
            // across the versions.
            const int mode = (version + level) % 4;
            e.SetVersion(version);
            e.SetEclevel(level);
            e.SetEmode(mode);
            e.SetCount(1);
            // Capacity is read after SetEmode, so it counts characters in that mode.
            const int capacity = e.Capacity();
            // Full capacity on some versions (the terminator is cut short), a little less on the others.
            const std::string text =
                FillText(mode, std::max(0, capacity - (version % 3) * 3), static_cast<unsigned>(version * 4 + level));
            e.SetCode(text);
            e.SplitData();
            for (int mask = 0; mask < 8; ++mask) {
                e.SetMasktype(mask);
                ASSERT_TRUE(e.EncodePiece(1)) << version << "-" << level;
                QRinput* input = QRinput_new2(version, static_cast<QRecLevel>(level));
                ASSERT_EQ(QRinput_append(input, modes[mode], static_cast<int>(text.size()),
                                         reinterpret_cast<const unsigned char*>(text.data())),
                          0);
                QRcode* ref = QRcode_encodeMask(input, mask);
                ASSERT_NE(ref, nullptr);
                ASSERT_EQ(ref->width, e.Modules()) << version << "-" << level;
                int differ = 0;
                for (int r = 0; r < ref->width; ++r)
                    for (int c = 0; c < ref->width; ++c)
                        differ += ((ref->data[r * ref->width + c] & 1) != 0) != e.IsDark(r, c);
                EXPECT_EQ(differ, 0) << "version " << version << " level " << level << " mask " << mask;
                QRcode_free(ref);
                QRinput_free(input);
            }
        }
    }
}

// The penalty written plainly from its four rules, over a symbol whose format areas and dark module are light
// again (they are not yet written while masks are compared). Versions below 7 only: no version areas.
int ReferencePenalty(const QREncoder& e)
{
    const int n = e.Modules();
    std::vector<std::vector<int>> m(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n)));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m[r][c] = e.IsDark(r, c) ? 1 : 0;
    // Row and column 8 beside the top-left finder are cleared except index 6, which holds the
    // timing pattern.
    for (int i = 0; i <= 8; ++i) {
        if (i != 6) {
            m[8][i] = 0;
            m[i][8] = 0;
        }
    }
    // These strips, beside the other two finders, include the dark module at row n-8, column 8.
    for (int i = n - 8; i < n; ++i) {
        m[8][i] = 0;
        m[i][8] = 0;
    }
    int penalty = 0;
    // Pass 0 scans rows and pass 1 scans columns through the same line buffer.
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            std::vector<int> line;
            for (int b = 0; b < n; ++b)
                line.push_back(pass == 0 ? m[a][b] : m[b][a]);
            for (int start = 0; start < n;) {
                int end = start;
                while (end < n && line[end] == line[start])
                    ++end;
                // A run of five or more adds its length minus two, so a run of 7 adds 5.
                if (end - start >= 5)
                    penalty += end - start - 2;
                start = end;
            }
            const int pattern[7] = {1, 0, 1, 1, 1, 0, 1};
            for (int b = 0; b + 7 <= n; ++b) {
                bool match = true;
                for (int i = 0; i < 7; ++i)
                    match = match && line[b + i] == pattern[i];
                // The 1:1:3:1:1 pattern scores 40 only when both outer neighbours are light or lie
                // off the edge.
                if (match && (b == 0 || line[b - 1] == 0) && (b + 7 == n || line[b + 7] == 0))
                    penalty += 40;
            }
        }
    }
    int dark = 0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            dark += m[r][c];
            // Every 2×2 block of one colour adds 3, and overlapping blocks each count.
            if (r + 1 < n && c + 1 < n && m[r][c] == m[r][c + 1] && m[r][c] == m[r + 1][c] &&
                m[r][c] == m[r + 1][c + 1])
                penalty += 3;
        }
    }
    // The dark share is truncated to whole percent, and every full 5 points from 50 adds 10. On a
    // 21×21 symbol with 260 dark modules, that gives 58% and a score of 10.
    penalty += 10 * (std::abs(dark * 100 / (n * n) - 50) / 5);
    return penalty;
}

TEST(QrMatrix, AutomaticMaskIsTheFirstWithTheLowestPenalty)
{
    for (const char* text : {"HELLO WORLD", "0123456789012345678901234567890123456789", "tarvo", "", "A"}) {
        for (int version : {1, 3, 6}) {
            QREncoder e;
            e.SetVersion(version);
            e.SetCode(text);
            e.SplitData();
            ASSERT_TRUE(e.EncodePiece(1));
            int lowest = 0;
            int lowestMask = -1;
            for (int mask = 0; mask < 8; ++mask) {
                QREncoder f;
                f.SetVersion(version);
                f.SetMasktype(mask);
                f.SetCode(text);
                f.SplitData();
                ASSERT_TRUE(f.EncodePiece(1));
                const int penalty = ReferencePenalty(f);
                // Strict less-than keeps the earliest mask on ties, so the expected mask is the
                // lowest index among equal penalties.
                if (lowestMask < 0 || penalty < lowest) {
                    lowest = penalty;
                    lowestMask = mask;
                }
            }
            EXPECT_EQ(e.MasktypeR(), lowestMask) << text << " at version " << version;
        }
    }
}

// --- reading rendered symbols back ------------------------------------------------------------------------

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // 0 black, 255 white
};

void DrawSymbol(const QREncoder& e, Image& image, int left, int top, int scale)
{
    // Only dark modules are painted, each as a scale×scale block, because the image starts all
    // white.
    for (int r = 0; r < e.Modules(); ++r)
        for (int c = 0; c < e.Modules(); ++c)
            if (e.IsDark(r, c))
                for (int y = 0; y < scale; ++y)
                    for (int x = 0; x < scale; ++x)
                        image.pixels[static_cast<std::size_t>((top + r * scale + y) * image.width + left + c * scale + x)] = 0;
}

// Renders every piece of the encoder's last split side by side (4 modules of quiet zone each) and returns what
// zbarimg reads from the picture (a structured-append group comes back as one text).
std::string RenderAndScan(QREncoder& e, int scale)
{
    // Each symbol gets a 4-module quiet zone on every side, hence 8 extra modules per cell.
    const int cell = (e.Modules() + 8) * scale;
    Image image;
    image.width = cell * e.Count();
    image.height = cell;
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), 255);
    for (int k = 1; k <= e.Count(); ++k) {
        if (!e.EncodePiece(k))
            return "encode failed";
        DrawSymbol(e, image, (k - 1) * cell + 4 * scale, 4 * scale, scale);
    }
    char path[] = "/tmp/qr_encoder_test_XXXXXX.pgm";
    // The suffix length 4 keeps ".pgm" while the X's are replaced.
    const int fd = mkstemps(path, 4);
    if (fd < 0)
        return "no temporary file";
    // The descriptor is closed and the path reopened by ofstream; the inner scope closes the
    // stream, so the file is complete before zbarimg reads it.
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        // A binary PGM with maximum value 255 matches the 0/255 pixel bytes.
        out << "P5\n" << image.width << " " << image.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe and its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string program = "zbarimg";
    std::string quiet = "-q", raw = "--raw", binary = "-Sbinary", nodbus = "--nodbus";
    char* argv[] = {program.data(), quiet.data(), raw.data(), binary.data(), nodbus.data(), path, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zbarimg", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so read sees end of file once zbarimg exits.
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    // The child is reaped only when it was started; the temporary file is removed either way.
    if (spawned == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::remove(path);
    // Failures come back as text so the comparison in the test shows their cause.
    if (spawned != 0)
        return "zbarimg did not start";
    // zbarimg ends what it read with a line break when it writes more than one symbol.
    if (!output.empty() && output.back() == '\n' && e.Count() == 1)
        output.pop_back();
    return output;
}

TEST(QrScan, ZbarReadsRenderedSymbolsBackToTheirBytes)
{
    struct Case {
        std::string text;
        int version;
        int level;
        int emode;
        int scale;
    };
    // An emode of -1 leaves mode choice automatic. The tilde text is compared against DataBytes
    // with escapes off, so it is read back raw.
    const Case cases[] = {
        {"HELLO WORLD", 1, 0, -1, 2},
        {"https://example.org/tarvo?x=1", 3, 0, -1, 2},
        {"Line 1 ~0D0A~ line 2", 3, 1, -1, 3},
        {"0123456789012345678901234567890123456789", 3, 3, 0, 2},
        {std::string("batch 42: ") + FillText(2, 150, 7), 10, 1, 2, 2},
        {FillText(0, 1200, 3) + "ABC" + FillText(2, 200, 5), 25, 0, -1, 2},
        {FillText(1, 3000, 9), 40, 0, -1, 2},
        {FillText(2, 600, 11), 40, 3, -1, 2},
    };
    for (const Case& c : cases) {
        QREncoder e;
        e.SetVersion(c.version);
        e.SetEclevel(c.level);
        e.SetEmode(c.emode);
        e.SetCode(c.text);
        e.SplitData();
        ASSERT_EQ(e.CheckParameters(), std::nullopt);
        // The expectation is the encoder's own data bytes, not the case text.
        EXPECT_EQ(RenderAndScan(e, c.scale), std::string(e.DataBytes())) << "version " << c.version;
    }
}

TEST(QrScan, ZbarJoinsAStructuredAppendGroupInOneImage)
{
    QREncoder e;
    e.SetVersion(2);
    e.SetEclevel(1);
    const std::string text = "Structured append: one text over four symbols, joined again by the reader.";
    e.SetCode(text);
    e.SetMode(qrConnect);
    // Four connected pieces of version 2-M are drawn side by side in one image, and the reader
    // must join them into the whole text.
    e.SetCount(4);
    e.SplitData();
    ASSERT_EQ(e.CheckParameters(), std::nullopt);
    ASSERT_EQ(e.Count(), 4);
    EXPECT_EQ(RenderAndScan(e, 3), text);
}

} // namespace
} // namespace tarvo::qr
