// A raw serial line on a termios device, for the frame protocols that libmodbus does not speak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::plclink {

struct LineSettings {
    std::string device;
    int baud = 9600;
    char parity = 'N'; // 'N', 'O', 'E'
    int dataBits = 8;  // 5..8
    int stopBits = 1;  // 1 or 2
};

class SerialLine {
public:
    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine();

    // Opens the device raw (no echo, no line editing, no character translation). Fills error on failure.
    bool Open(const LineSettings& settings, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits up to timeoutMs for bytes; the count read, 0 on timeout, -1 on error (errno set).
    long Read(std::uint8_t* buffer, std::size_t size, int timeoutMs);
    // Writes all bytes (waiting for room as needed); false on error.
    bool Write(const std::uint8_t* data, std::size_t size);

private:
    int fd_ = -1;
};

} // namespace tarvo::plclink
