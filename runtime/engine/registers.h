// The shapes of TARVO's controller images and the fixed words of the system area (register area 1). The images
// themselves are members of the RuntimeContext.
#pragma once

#include "protocol/register_image.h"

#include <cstdint>

namespace tarvo {

// PLC type codes of the two links (ProjectHeader bytes 12 and 59), set by the project loader.
struct LinkPlcTypes {
    std::uint8_t link1 = 0;
    std::uint8_t link2 = 0;
};

// Words of the system area that the runtime itself reads or writes.
namespace SystemArea {
inline constexpr int Area = 1;
inline constexpr int RecipeNumber = 6000;
inline constexpr int RecipeRecord = 6001;
inline constexpr int RequestFlags = 8001;
inline constexpr int RecipeName = 8002;     // ..8026, up to 50 characters
inline constexpr int RecipeStamp = 8027;    // ..8032: hour, minute, second, year, month, day
inline constexpr int Language = 8200;
inline constexpr int Clock = 8237;          // ..8243: hour, minute, second, year, month, day, weekday
inline constexpr int BlockOffsets = 8244;   // 8244 destination, 8245 source
inline constexpr int Random = 8250;         // 8250, 8251
inline constexpr int RemoteExit = 8255;
inline constexpr int Volume = 8260;
inline constexpr int PushedList = 20000;
inline constexpr int CollectCount = 25000;
inline constexpr int CollectBuffer = 25001; // ..25256
inline constexpr int SavedWords = 8306;     // words 0..8,305 travel with Link1.Dat
} // namespace SystemArea

} // namespace tarvo
