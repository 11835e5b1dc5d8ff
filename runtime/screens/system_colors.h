// Colours of project data: 24-bit values 0x00BBGGRR, or a platform system colour named by its low byte when
// the top byte is 0xFF. System colours come from a fixed table so a page looks the same on every desktop theme.
#pragma once

#include <QColor>
#include <cstdint>

namespace tarvo {

// System colour values as project data and the drawing routines name them.
inline constexpr std::uint32_t clScrollBar = 0xFF000000;
inline constexpr std::uint32_t clBackground = 0xFF000001;
inline constexpr std::uint32_t clWindow = 0xFF000005;
inline constexpr std::uint32_t clWindowText = 0xFF000008;
inline constexpr std::uint32_t clBtnFace = 0xFF00000F;
inline constexpr std::uint32_t clBtnShadow = 0xFF000010;
inline constexpr std::uint32_t clBtnText = 0xFF000012;
inline constexpr std::uint32_t clBtnHighlight = 0xFF000014;
inline constexpr std::uint32_t cl3DDkShadow = 0xFF000015;
inline constexpr std::uint32_t cl3DLight = 0xFF000016;

inline constexpr std::uint32_t clBlack = 0x000000;
inline constexpr std::uint32_t clWhite = 0xFFFFFF;

// The colour a project value names. An unknown system colour index gives black.
QColor ProjectColor(std::uint32_t value);

// The project value (0x00BBGGRR) of an RGB colour.
std::uint32_t ColorToProject(const QColor& color);

} // namespace tarvo
