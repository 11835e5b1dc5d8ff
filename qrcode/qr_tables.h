// Per-version tables of QR Code Model 2 (versions 1..40, levels L M Q H) and the GF(256) arithmetic of its
// Reed-Solomon codes. Built once on first use and never changed.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo::qr {

inline constexpr int kMinVersion = 1;
inline constexpr int kMaxVersion = 40;
inline constexpr int kMaxModules = 17 + 4 * kMaxVersion;   // 177
inline constexpr int kMaxCodewords = 3706;                 // all codewords of version 40
inline constexpr int kMaxDataCodewords = 2956;             // data codewords of version 40-L
inline constexpr int kMaxEccPerBlock = 30;
inline constexpr int kMaxBlocks = 81;                      // version 40-H
inline constexpr int kMaxAlignmentCentres = 7;

// Segment modes in the order of their indicator bits 1, 2, 4, 8.
enum QrModeIndex : int { kNumeric = 0, kAlphanumeric = 1, kByte = 2, kKanji = 3 };

struct LevelInfo {
    int dataCodewords = 0;     // all blocks together
    int eccPerBlock = 0;
    int blocks = 0;
    int shortBlocks = 0;       // the first blocks hold one data codeword less than the rest
    int shortBlockData = 0;    // data codewords of a short block
    std::array<int, 4> capacity{};   // characters per mode
};

struct VersionInfo {
    int modules = 0;
    int totalCodewords = 0;
    int remainderBits = 0;
    std::array<int, 4> countBits{};  // character-count indicator width per mode
    std::array<LevelInfo, 4> levels{};  // by level index 0 L, 1 M, 2 Q, 3 H
    int alignmentCount = 0;
    std::array<int, kMaxAlignmentCentres> alignment{};
    std::uint32_t versionBits = 0;   // 18-bit version information (versions 7 and up)
};

struct QrTables {
    std::array<VersionInfo, kMaxVersion + 1> versions{};   // index 0 unused
    std::array<std::uint8_t, 512> exp{};                    // doubled, so a sum of two logarithms needs no reduction
    std::array<int, 256> log{};
    // Generator polynomials in logarithm form, per number of error-correction codewords: coefficient of x^(e-1-i)
    // at [e][i], the leading 1 left out.
    std::array<std::array<std::uint8_t, kMaxEccPerBlock>, kMaxEccPerBlock + 1> generator{};
};

const QrTables& Tables();

// 15-bit format information (with its mask 0x5412) for a level index (0 L .. 3 H) and mask 0..7.
std::uint16_t FormatBits(int level, int mask);

} // namespace tarvo::qr
