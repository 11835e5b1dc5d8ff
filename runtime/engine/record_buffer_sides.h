// What the record buffers reach beyond themselves: the runtime cycle for the language of the alarm texts, and the
// record buffer window for its count display. The record buffers call them; the program hands in the cycle, the
// window hands in itself.
#pragma once

#include <cstdint>

namespace tarvo {

// The runtime cycle: where the alarm texts of the page shown begin among the project's alarm lines (the alarm
// block length times the project language the page was built in).
class AlarmTextLanguage {
public:
    virtual ~AlarmTextLanguage() = default;
    virtual int AlarmTextOffset() const = 0;
};

// The record buffer window: a buffer's record count after every append, clear or count.
class RecordCountDisplay {
public:
    virtual ~RecordCountDisplay() = default;
    virtual void ShowCount(int buffer, std::int64_t count) = 0;
};

} // namespace tarvo
