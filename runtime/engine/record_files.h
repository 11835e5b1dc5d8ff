// The record buffer and alarm files as the runtime cycle uses them.
#pragma once

namespace tarvo {

class RecordFiles {
public:
    virtual ~RecordFiles() = default;
    // Appends an arrival of alarm number (1..65,535) to Alarm.db; 0 only counts the file and publishes the count.
    // Every other number is an alarm: clearing the file is Alarm_Clear alone, so no controller value can empty
    // the alarm history.
    virtual void Alarm_Append(int number) = 0;
    // Deletes the alarm file and starts it again with its header alone.
    virtual void Alarm_Clear() = 0;
    // A record buffer command; n + 128 clears record buffer n (1..12).
    virtual void AnnalsBuffer_Append(int code) = 0;
};

} // namespace tarvo
