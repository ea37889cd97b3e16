/*
 * Carries HID reports over a descriptor that keeps report boundaries, translating between the
 * caller's reports, whose first byte is the report id, and the wire, which carries that byte only
 * for numbered reports. Writes retry on interruption and wait up to a second for room. Reads wait
 * with poll on the device and a cancel eventfd, then take one report without blocking. Write sets
 * a shared gone flag on errors that mean the device left, and ReadOne sets it on end of file or
 * any other error; after that Write fails and Read returns DeviceGone.
 */
#include "platform/linux/HidFdConnection.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// The errors by which a hidraw node or a socket says the device went away.
bool IsGoneError(int error)
{
    return error == EIO || error == ENODEV || error == EPIPE || error == ECONNRESET || error == ENOTCONN ||
        error == ESHUTDOWN;
}

constexpr std::size_t kMaxWireReport = 4096;

}  // namespace

HidFdConnection::HidFdConnection(int fd, bool isSocket, const HidReportLengths& lengths)
    : m_fd(fd), m_isSocket(isSocket), m_lengths(lengths)
{
    if (m_fd >= 0) {
        const int flags = fcntl(m_fd, F_GETFL);
        // Non-blocking, so ReadOne returns 0 instead of stalling when poll reported data that
        // another reader then took.
        fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    }
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HidFdConnection::~HidFdConnection()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_cancelFd >= 0)
        close(m_cancelFd);
}

bool HidFdConnection::Write(const std::uint8_t* report, std::size_t length)
{
    if (!report || length == 0 || m_gone)
        return false;
    // Without numbered reports the report id byte is not on the wire.
    const std::uint8_t* wire = m_lengths.numbered ? report : report + 1;
    // A one-byte report without numbering leaves zero bytes for the wire.
    const std::size_t wireLength = m_lengths.numbered ? length : length - 1;
    for (;;) {
        const ssize_t n = m_isSocket ? send(m_fd, wire, wireLength, MSG_NOSIGNAL) : write(m_fd, wire, wireLength);
        if (n >= 0)
            return static_cast<std::size_t>(n) == wireLength;
        if (errno == EINTR)
            continue;
        // The descriptor is full: wait up to 1000 ms for room and try again, unless the wait times
        // out or reports an error or hangup.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0 && !(p.revents & (POLLERR | POLLHUP)))
                continue;
        }
        if (IsGoneError(errno))
            m_gone = true;
        return false;
    }
}

long HidFdConnection::ReadOne(std::uint8_t* buffer, std::size_t capacity)
{
    std::uint8_t wire[kMaxWireReport];
    for (;;) {
        const ssize_t n = read(m_fd, wire, sizeof wire);
        if (n > 0) {
            std::size_t copied = 0;
            // Unnumbered reports come without an id byte, so a 0 is put in front; a 3-byte wire
            // report with capacity 64 returns 4.
            if (!m_lengths.numbered && capacity > 0) {
                buffer[0] = 0;
                copied = 1;
            }
            // Bytes beyond the caller's capacity are dropped, not kept for the next read.
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), capacity - copied);
            std::memcpy(buffer + copied, wire, take);
            return static_cast<long>(copied + take);
        }
        // End of file means the socket's peer closed.
        if (n == 0) {
            m_gone = true;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        m_gone = true;
        return -1;
    }
}

HidReadResult HidFdConnection::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* received,
                                    std::uint32_t timeoutMs)
{
    if (received)
        *received = 0;
    using Clock = std::chrono::steady_clock;
    // 0xFFFFFFFF waits without limit (poll with -1); any other value counts down to a deadline
    // computed once.
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_gone)
            return HidReadResult::DeviceGone;
        int wait = -1;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Past the deadline, poll still runs once with 0, so a report already queued is
            // returned instead of Timeout.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{m_cancelFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return HidReadResult::DeviceGone;
        }
        // A cancel is checked before data, so it wins even when a report is waiting; reading the
        // eventfd resets its counter, so several CancelRead calls end one wait.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            if (::read(m_cancelFd, &count, sizeof count) < 0) {
                // Another reader consumed the cancel first; still a cancel.
            }
            return HidReadResult::Cancelled;
        }
        if (fds[1].revents & POLLIN) {
            const long n = ReadOne(buffer, capacity);
            if (n > 0) {
                if (received)
                    *received = static_cast<std::size_t>(n);
                return HidReadResult::Data;
            }
            if (n < 0)
                return HidReadResult::DeviceGone;
            continue;  // nothing was queued after all
        }
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            m_gone = true;
            return HidReadResult::DeviceGone;
        }
        // Events other than data, errors or timeout loop back to poll again.
        if (ready == 0)
            return HidReadResult::Timeout;
    }
}

void HidFdConnection::CancelRead()
{
    const std::uint64_t one = 1;
    if (m_cancelFd >= 0 && ::write(m_cancelFd, &one, sizeof one) < 0) {
        // The counter cannot overflow with single increments; nothing to do.
    }
}

}  // namespace platform
