#include "qrcode/qr_tables.h"

namespace tarvo::qr {
namespace {

// Error-correction codewords per block and number of blocks, by level (L M Q H) and version 1..40.
constexpr int kEccPerBlock[4][kMaxVersion] = {
    {7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int kBlocks[4][kMaxVersion] = {
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Modules left for codewords once every function pattern and information area is taken.
int RawDataModules(int version)
{
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int align = version / 7 + 2;
        result -= (25 * align - 10) * align - 55;
        if (version >= 7)
            result -= 36;
    }
    return result;
}

int CharacterCapacity(int mode, int bits)
{
    if (bits < 0)
        return 0;
    switch (mode) {
    case kNumeric: {
        const int rest = bits % 10;
        return bits / 10 * 3 + (rest >= 7 ? 2 : rest >= 4 ? 1 : 0);
    }
    case kAlphanumeric: return bits / 11 * 2 + (bits % 11 >= 6 ? 1 : 0);
    case kByte: return bits / 8;
    default: return bits / 13;
    }
}

QrTables Build()
{
    QrTables t;
    int x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<std::uint8_t>(x);
        t.exp[i + 255] = static_cast<std::uint8_t>(x);
        t.log[x] = i;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    t.exp[510] = t.exp[0];
    t.exp[511] = t.exp[1];

    // g(x) = (x - a^0)(x - a^1)...(x - a^(e-1)), built in plain coefficients, then stored as logarithms.
    for (int e = 1; e <= kMaxEccPerBlock; ++e) {
        std::array<std::uint8_t, kMaxEccPerBlock + 1> poly{};
        poly[0] = 1;   // poly[i] is the coefficient of x^(degree - i)
        for (int k = 0; k < e; ++k) {
            const std::uint8_t root = t.exp[k];
            for (int i = k + 1; i >= 1; --i) {
                const std::uint8_t prev = poly[i - 1];
                const std::uint8_t mul = prev == 0 ? 0 : t.exp[t.log[prev] + t.log[root]];
                poly[i] = static_cast<std::uint8_t>(poly[i] ^ mul);
            }
        }
        for (int i = 0; i < e; ++i)
            t.generator[e][i] = static_cast<std::uint8_t>(t.log[poly[i + 1]]);
    }

    for (int v = kMinVersion; v <= kMaxVersion; ++v) {
        VersionInfo& info = t.versions[v];
        info.modules = 17 + 4 * v;
        const int raw = RawDataModules(v);
        info.totalCodewords = raw / 8;
        info.remainderBits = raw % 8;
        const int band = v <= 9 ? 0 : v <= 26 ? 1 : 2;
        constexpr int kCountBits[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
        for (int m = 0; m < 4; ++m)
            info.countBits[m] = kCountBits[band][m];
        for (int level = 0; level < 4; ++level) {
            LevelInfo& l = info.levels[level];
            l.eccPerBlock = kEccPerBlock[level][v - 1];
            l.blocks = kBlocks[level][v - 1];
            l.dataCodewords = info.totalCodewords - l.eccPerBlock * l.blocks;
            l.shortBlocks = l.blocks - info.totalCodewords % l.blocks;
            l.shortBlockData = info.totalCodewords / l.blocks - l.eccPerBlock;
            for (int m = 0; m < 4; ++m)
                l.capacity[m] = CharacterCapacity(m, l.dataCodewords * 8 - 4 - info.countBits[m]);
        }
        if (v >= 2) {
            const int count = v / 7 + 2;
            const int step = v == 32 ? 26 : (v * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
            info.alignmentCount = count;
            info.alignment[0] = 6;
            for (int i = count - 1, pos = info.modules - 7; i >= 1; --i, pos -= step)
                info.alignment[i] = pos;
        }
        if (v >= 7) {
            std::uint32_t rem = static_cast<std::uint32_t>(v);
            for (int i = 0; i < 12; ++i)
                rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
            info.versionBits = static_cast<std::uint32_t>(v) << 12 | rem;
        }
    }
    return t;
}

} // namespace

const QrTables& Tables()
{
    static const QrTables tables = Build();
    return tables;
}

std::uint16_t FormatBits(int level, int mask)
{
    // Level indicators L 01, M 00, Q 11, H 10: the level index with its low bit inverted.
    const unsigned data = static_cast<unsigned>(((level ^ 1) & 3) << 3 | (mask & 7));
    unsigned rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return static_cast<std::uint16_t>((data << 10 | rem) ^ 0x5412);
}

} // namespace tarvo::qr
