// The first step of the runtime's entry: taking an instance slot 1..8, or refusing a ninth runtime.
#pragma once

namespace tarvo {
namespace platform {
class InstanceSlots;
}
struct RuntimeState;

// Takes a free slot and makes it the state's InstanceNumber. When all eight are taken, shows the refusal and
// returns 0: the program then ends without creating any window.
int AcquireInstanceNumber(platform::InstanceSlots& instanceSlots, RuntimeState& state);

} // namespace tarvo
