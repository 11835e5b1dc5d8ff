// A numeric entry as the keypad's "确定" takes it: the typed text read as a number of the object's decimals and
// checked against its range, and the words the accepted value is written as from the object's address on.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace tarvo {

enum class NumericEntryRefusal {
    None,        // accepted
    NotANumber,  // the text does not read as a 32-bit number ("设定值超限 ！")
    OutOfRange,  // the number lies outside minimum..maximum ("输入不在范围内 ！")
};

struct NumericEntryCheck {
    NumericEntryRefusal refusal = NumericEntryRefusal::None;
    std::int64_t value = 0;   // the accepted value, scaled up by the decimals
};

// Reads the typed text: an optional leading "-", then with decimals (withPoint: the object has decimals and its
// "." key is on) a fixed-decimal number cut to `decimals` places, without them a whole decimal number. A sign
// after the leading "-" is refused. The value must lie within minimum..maximum, both included.
NumericEntryCheck CheckNumericEntry(const QString& text, bool withPoint, int decimals, std::int64_t minimum,
                                    std::int64_t maximum);

// The words an accepted value is written as, from the object's address on, by its value format: 0 one 16-bit
// word; 2 a single-precision float of the value divided by 10 per decimal, low word first; any other a 32-bit
// value, low word first, or where the area's link keeps the high word first, high word, low word and the low
// word once more.
std::vector<std::uint16_t> NumericEntryWords(std::int64_t value, int format, int decimals, bool highWordFirst);

} // namespace tarvo
