/*
 * Backs the code lookups with constant tables: protocol names and baud rates indexed by their
 * code, and short lists that map scheduler type codes to a Modbus table, an address offset and
 * whether that table can be written. A lookup outside a table returns an empty view or nothing
 * rather than failing.
 */
#include "link_server/plclink/link_codes.h"

#include <array>
#include <utility>

namespace tarvo::plclink {

namespace {

constexpr std::array<std::string_view, kProtocolCount> kProtocolNames = {
    "Bexor qz Series", "Mitsubishi FX Series", "Mitsubishi FX2N", "Dravent PLC(2N)", "Mitsubishi FX3UC",
    "Mitsubishi FX3UC-485ADP/422BD", "Mitsubishi MELSEC-Q(CPU)", "Mitsubishi MELSEC-Q00(CPU)", "Free Protocol",
    "Omron C Series", "Omron CS1 Series", "Siemens S7-300 Series", "Siemens S7-200 Series", "ModBus RTU Master",
    "Modbus RTU Slave", "Modbus ASCII Slave", "Telemecanique TSX Micro", "LG Master-K80/120 Series",
    "Delta DVP Series", "Matsushita FP Series", "MS7120/LV-909", "Vigor M/VB/VH Series", "Fatek FB Series",
};

// Rates by baud code. 14400, 56000 and 187500 have no termios rate: a link set to one of them does not open.
constexpr std::array<int, 17> kBaudRates = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,
                                            38400, 56000, 57600, 115200, 187500, 230400, 460800, 921600};

// Each bit area of the controller gets its own quarter of the coil table, and word area 3 the top quarter of
// the holding registers, so that the areas of one link never overlap below those offsets.
constexpr int kQuarter = 16384;

using Row = std::pair<int, ModbusTarget>;

// Codes 3 and 101 both read holding registers, and 101 is shifted into the top quarter. Address 10
// under code 101 becomes 3 × 16384 + 10 = 49162.
constexpr std::array<Row, 3> kWordReads = {{
    {3, {ModbusTable::HoldingRegisters, 0, true}},
    {4, {ModbusTable::InputRegisters, 0, false}},
    {101, {ModbusTable::HoldingRegisters, 3 * kQuarter, true}},
}};
// These are the write counterparts of the word reads. Code 102 maps to input registers and is
// marked not writable in its target's flag.
constexpr std::array<Row, 3> kWordWrites = {{
    {16, {ModbusTable::HoldingRegisters, 0, true}},
    {102, {ModbusTable::InputRegisters, 0, false}},
    {103, {ModbusTable::HoldingRegisters, 3 * kQuarter, true}},
}};
// Codes 105, 106 and 107 put their addresses into the second, third and fourth quarters of the
// coils. Address 5 under code 106 becomes 32768 + 5 = 32773.
constexpr std::array<Row, 5> kBitReads = {{
    {1, {ModbusTable::Coils, 0, true}},
    {2, {ModbusTable::DiscreteInputs, 0, false}},
    {105, {ModbusTable::Coils, 1 * kQuarter, true}},
    {106, {ModbusTable::Coils, 2 * kQuarter, true}},
    {107, {ModbusTable::Coils, 3 * kQuarter, true}},
}};
constexpr std::array<Row, 5> kBitWrites = {{
    {5, {ModbusTable::Coils, 0, true}},
    {108, {ModbusTable::DiscreteInputs, 0, false}},
    {109, {ModbusTable::Coils, 1 * kQuarter, true}},
    {110, {ModbusTable::Coils, 2 * kQuarter, true}},
    {111, {ModbusTable::Coils, 3 * kQuarter, true}},
}};

// A linear search where the first match wins; each table holds each code once.
template <std::size_t N>
std::optional<ModbusTarget> Find(const std::array<Row, N>& rows, int typeCode)
{
    for (const auto& [code, target] : rows)
        if (code == typeCode)
            return target;
    return std::nullopt;
}

} // namespace

std::string_view ProtocolName(int protocol)
{
    // A negative or too-large index gives an empty view instead of reading past the array.
    if (protocol < 0 || protocol >= kProtocolCount)
        return {};
    return kProtocolNames[static_cast<std::size_t>(protocol)];
}

bool ProtocolSupported(int protocol, int link)
{
    switch (protocol) {
    // The Modbus slave poll and the passive read are allowed on both links. Eight-word frames are
    // allowed only on link 2, and every other protocol on neither link.
    case kProtocolModbusSlave:
    case kProtocolPassive:
        return true;
    case kProtocolFree:
    case kProtocolModbusMaster:
        return link == 1; // only link 1's scheduler handles their received frames
    case kProtocolEightWord:
        return link == 2;
    default:
        return false;
    }
}

std::optional<int> BaudRate(int baudCode)
{
    // Code 6 gives 9600. A negative code, or code 17 and above, gives nothing.
    if (baudCode < 0 || baudCode >= static_cast<int>(kBaudRates.size()))
        return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(baudCode)];
}

std::optional<ModbusTarget> WordReadTarget(int typeCode) { return Find(kWordReads, typeCode); }
std::optional<ModbusTarget> BitReadTarget(int typeCode) { return Find(kBitReads, typeCode); }
std::optional<ModbusTarget> WordWriteTarget(int typeCode) { return Find(kWordWrites, typeCode); }
std::optional<ModbusTarget> BitWriteTarget(int typeCode) { return Find(kBitWrites, typeCode); }

} // namespace tarvo::plclink
