// Code tables of the link library: protocol indexes, port setting codes, and how the type codes of the
// schedulers address the tables of a Modbus controller.
#pragma once

#include <optional>
#include <string_view>

namespace tarvo::plclink {

inline constexpr int kProtocolCount = 23;
inline constexpr int kProtocolFree = 8;         // "Free Protocol": received frames
inline constexpr int kProtocolModbusMaster = 13; // the controller is the master, this side answers
inline constexpr int kProtocolModbusSlave = 14;  // the controller is a slave, this side polls it
inline constexpr int kProtocolPassive = 20;      // passive read: the device sends, nothing is requested
inline constexpr int kProtocolEightWord = 22;    // eight-word frames (link 2)

// Display name of a protocol index ("Modbus RTU Slave"), or an empty view outside 0..22.
std::string_view ProtocolName(int protocol);
// Whether this system drives the protocol on link 1 or 2.
bool ProtocolSupported(int protocol, int link);

// Rate of a baud code (position in 110, 300, ..., 921600); nothing outside the list.
std::optional<int> BaudRate(int baudCode);

enum class ModbusTable { Coils, DiscreteInputs, HoldingRegisters, InputRegisters };

struct ModbusTarget {
    ModbusTable table;
    int offset;    // added to the request address
    bool writable; // false: the table is read-only in Modbus
};

// Modbus table and address offset of a type code, for reads of words or bits and writes of words or bits.
// Nothing when the code does not name an operation of that kind.
std::optional<ModbusTarget> WordReadTarget(int typeCode);
std::optional<ModbusTarget> BitReadTarget(int typeCode);
std::optional<ModbusTarget> WordWriteTarget(int typeCode);
std::optional<ModbusTarget> BitWriteTarget(int typeCode);

// The slave protocol's reply code (Write_W_register with this type answers a controller request).
inline constexpr int kTypeSlaveReply = 170;

} // namespace tarvo::plclink
