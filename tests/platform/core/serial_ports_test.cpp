// COM port names map to device paths through the registry, with the standard serial devices as default.
#include "platform/core/registry.h"
#include "platform/core/serial_ports.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::platform {
namespace {

TEST(SerialPorts, MappedPortsUseTheRegistryOthersTheStandardDevice)
{
    QTemporaryDir dir;
    qputenv("TARVO_REGISTRY_DIR", dir.path().toUtf8());
    EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0") << "no key yet";

    RegistryKey key(Hive::LocalMachine, "Software\\OPNVXr\\SerialPorts");
    ASSERT_TRUE(key.create());
    ASSERT_TRUE(key.writeString("COM3", "/dev/pts/7"));
    ASSERT_TRUE(key.writeString("COM4", "  "));
    EXPECT_EQ(SerialDevicePath(3), "/dev/pts/7");
    EXPECT_EQ(SerialDevicePath(4), "/dev/ttyS3") << "an empty value keeps the default";
    EXPECT_EQ(SerialDevicePath(8), "/dev/ttyS7");
    EXPECT_EQ(SerialDevicePath(0), "");
    EXPECT_EQ(SerialDevicePath(9), "");
}

} // namespace
} // namespace tarvo::platform
