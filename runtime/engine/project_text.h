// Turns the byte texts of a project (page texts, item texts) into Unicode when they are drawn.
#pragma once

#include <QString>
#include <string_view>

namespace tarvo {

// Decodes a project text. A multi-byte character cut off at the text's end (a byte cap can split one) is
// dropped rather than shown as a replacement mark.
QString ProjectTextToUnicode(std::string_view bytes, bool utf8);

} // namespace tarvo
