// Register data files Link1.Dat / Link2.Dat: headerless 16-bit little-endian words holding four register blocks
// of one link (areas b..b+3) followed by a zero tail. The runtime and Meridan both read and write this one layout;
// relays are not stored.
#pragma once

#include "protocol/register_image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tarvo::project {

struct RegisterDataBlock {
    int areaOffset;   // area = base + areaOffset; -1 for a zero block (written, never read)
    int words;
};

inline constexpr std::array<RegisterDataBlock, 10> kRegisterDataBlocks{{
    {0, 65001}, {1, 8306}, {2, 2048}, {3, 2048},
    {-1, 7288}, {-1, 2048}, {-1, 2048}, {-1, 2048}, {-1, 2048}, {-1, 2048},
}};
inline constexpr long kRegisterDataFileWords = 94931;          // 189,862 bytes
inline constexpr long kRegisterDataStoredWords = 65001 + 8306 + 2048 + 2048;
inline constexpr int kLink1Base = 0;
inline constexpr int kLink2Base = 8;

// True when areas base..base+3 exist in the image.
bool ValidRegisterDataBase(const WordImage& image, int base);

// Stores the words of bytes into the four register blocks in file order and stops at the first incomplete word
// or at the end of the fourth block. Returns the number of words stored.
long DecodeRegisterData(std::span<const std::uint8_t> bytes, WordImage& image, int base);
// The whole file: the four register blocks of areas base..base+3, then the zero blocks.
std::vector<std::uint8_t> EncodeRegisterData(const WordImage& image, int base);

enum class RegisterDataStatus {
    Loaded,     // all four register blocks read
    Missing,    // no such file
    ReadError,  // unreadable, short or no plain file (a FIFO is never waited on): the words read so far were stored
};

struct RegisterDataLoad {
    RegisterDataStatus status = RegisterDataStatus::Missing;
    long wordsRead = 0;
    std::string problem;   // why a file that is there could not be read (not a plain file, a read error)
};

RegisterDataLoad LoadRegisterDataFile(const std::filesystem::path& file, WordImage& image, int base);
// Writes a temporary file beside the target, flushes it to disk and renames it over the target, so a failed
// save never leaves a truncated file behind. False on any error (the old file stays).
bool SaveRegisterDataFile(const std::filesystem::path& file, const WordImage& image, int base);

} // namespace tarvo::project
