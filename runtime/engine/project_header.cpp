/*
 * Builds the fixed 128-byte header copy that every accessor reads, and shifts the runtime's three
 * font size tables by a header value.
 */
#include "runtime/engine/project_header.h"

#include <algorithm>

namespace tarvo {

ProjectHeader::ProjectHeader(std::span<const std::uint8_t> bytes)
{
    bytes_.fill(0);
    // The array is zero-filled first and at most Size bytes are copied, so a 100-byte input fills
    // bytes 0..99 and leaves 100..127 zero.
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), Size), bytes_.begin());
}

ProjectHeader ProjectHeader::FromBytes(const QByteArray& bytes)
{
    return ProjectHeader(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                       static_cast<std::size_t>(bytes.size())));
}

QByteArray ProjectHeader::password() const
{
    // All eight bytes are returned as stored; the result is not cut at a zero byte.
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()) + HeaderOffset::Password,
                      HeaderOffset::PasswordLength);
}

bool SizeTables::ApplyFontShift(int s)
{
    // The range is checked before any copy, so a rejected shift leaves all three tables unchanged.
    if (s < 0 || s > kMaxFontShift)
        return false;
    const auto shift = [s](std::array<int, kSizeTableEntries>& table,
                           const std::array<int, kSizeTableEntries>& fixed) {
        // Example: s = 4 copies fixed entries 2..14 (13 values) to positions 0..12, so font[0]
        // becomes 7; positions 13 and 14 keep their earlier values.
        std::copy(fixed.begin() + (kMaxFontShift - s), fixed.end(), table.begin());
    };
    shift(font, kFixedFontSizes);
    shift(second, kFixedSecondSizes);
    shift(third, kFixedThirdSizes);
    return true;
}

} // namespace tarvo
