// The runtime's own system pages 251 (user passwords), 253 (Ethernet and CAN), 254 (preset value schedule) and
// 255 (system parameters), written in the page format so that the loader can append them to every project's
// GUI.bin and any project can switch to them. Laid out for an 800 x 480 page.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace tarvo {

inline constexpr int kBuiltInPageNumbers[] = {251, 253, 254, 255};

// The four pages one after another. Their Chinese (language-1) texts are GBK, or UTF-8 when the project keeps
// its language-1 texts in UTF-8 (its language-1 font number is above 2), so they draw like the project's own.
std::vector<std::uint8_t> BuildBuiltInPages(bool language1Utf8 = false);

// BuildBuiltInPages with GBK texts, as the bytes the project loader appends to GUI.bin.
QByteArray BuiltInPageBytes();

} // namespace tarvo
