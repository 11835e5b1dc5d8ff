/*
 * Gives the process its single RuntimeState, created on first call.
 */
#include "runtime/core/runtime_state.h"

namespace tarvo {

RuntimeState& Runtime()
{
    static RuntimeState state;
    return state;
}

} // namespace tarvo
