/*
 * Opens a termios serial device in raw, non-blocking mode and reads and writes it with waits done
 * through poll. Open turns the line settings into termios flags and keeps the descriptor only once
 * every step has worked. Read waits for data and tells a timeout (0) apart from a failed or
 * hung-up line (-1). Write keeps writing until all bytes are out or the line stops taking them.
 */
#include "link_server/plclink/serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tarvo::plclink {

namespace {

// B0 means the rate has no constant here; Open rejects it before touching the device.
speed_t SpeedConstant(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

// Any value other than 5, 6 or 7 selects 8 bits.
tcflag_t SizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

} // namespace

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const LineSettings& settings, std::string& error)
{
    Close();
    const speed_t speed = SpeedConstant(settings.baud);
    if (speed == B0) {
        error = "Baud rate " + std::to_string(settings.baud) + " is not supported on this system";
        return false;
    }
    // O_NONBLOCK keeps open from waiting on the modem lines and makes reads and writes return at
    // once. Read and Write do all their waiting through poll instead.
    const int fd = ::open(settings.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open " + settings.device + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error = settings.device + " is not a serial device: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // The old size, parity, stop-bit and hardware flow-control bits are cleared first, so the
    // lines below set each of them from the settings alone.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD | SizeFlag(settings.dataBits);
    // 'E' sets PARENB alone, which gives even parity; 'O' adds PARODD. Any other character leaves
    // parity off only when it is 'N'.
    if (settings.parity != 'N')
        tio.c_cflag |= PARENB | (settings.parity == 'O' ? PARODD : 0);
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // Software flow control is turned off as well, so XON/XOFF bytes in the data pass through
    // unchanged.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both zero, a read returns whatever bytes are there, possibly none.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = "Cannot set the line of " + settings.device + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The descriptor is kept only after every step above has worked; each earlier failure closes
    // it again.
    fd_ = fd;
    return true;
}

void SerialLine::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

long SerialLine::Read(std::uint8_t* buffer, std::size_t size, int timeoutMs)
{
    // A closed line reports an error rather than a timeout.
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // A signal during the wait counts as a timeout, so the caller simply polls again.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    if ((p.revents & POLLIN) == 0) {
        errno = EIO; // hang-up or error without data
        return -1;
    }
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    if (n == 0) {
        errno = EIO; // readable yet nothing to read: the other side hung up (a terminal whose master closed)
        return -1;
    }
    return n;
}

bool SerialLine::Write(const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A zero count, EAGAIN and EINTR fall through to wait for room; any other error fails the
        // write.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        // The device gets up to one second to take more bytes. A timeout returns false, possibly
        // after part of the data went out.
        if (::poll(&p, 1, 1000) <= 0)
            return false;
    }
    return true;
}

} // namespace tarvo::plclink
