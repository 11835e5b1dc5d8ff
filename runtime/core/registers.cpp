/*
 * Function-local statics give the process one shared register word image, relay bit image, PLC
 * type table and collect-ring mutex, each built on first call.
 */
#include "runtime/core/registers.h"

namespace tarvo {

WordImage& RegisterImage()
{
    static WordImage image(kRegisterAreas, kRegisterAreaWords);
    return image;
}

BitImage& RelayImage()
{
    static BitImage image(kRelayAreas, kRuntimeRelayAreaBits);
    return image;
}

LinkPlcTypes& PlcTypes()
{
    static LinkPlcTypes types;
    return types;
}

std::mutex& CollectRingLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace tarvo
