/*
 * Maps COM numbers to devices through the SerialPorts registry values, falling back to the ttyS
 * device one below the number.
 */
#include "platform/core/serial_ports.h"

#include "platform/core/registry.h"

namespace tarvo::platform {

QString SerialDevicePath(int number)
{
    if (number < 1 || number > kSerialPortCount)
        return {};
    const RegistryKey key(Hive::LocalMachine, QStringLiteral("Software\\OPNVXr\\SerialPorts"));
    const auto mapped = key.readString(QStringLiteral("COM%1").arg(number));
    if (mapped && !mapped->trimmed().isEmpty())
        return mapped->trimmed();
    // COM3 without a value gives /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

} // namespace tarvo::platform
