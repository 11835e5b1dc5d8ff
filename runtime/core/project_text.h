// Turns the byte texts of a project (page texts, item texts) into Unicode when they are drawn.
#pragma once

#include <QString>
#include <string_view>

namespace tarvo {

// Texts of project languages 1 and 2 are UTF-8 when that language's font number (ProjectHeader bytes
// 103..106) is above 2, else bytes of the GBK code page.
constexpr bool ProjectTextIsUtf8(int languageFontNumber) { return languageFontNumber > 2; }

// Decodes a project text. A multi-byte character cut off at the text's end (a byte cap can split one) is
// dropped rather than shown as a replacement mark.
QString ProjectTextToUnicode(std::string_view bytes, bool utf8);

} // namespace tarvo
