// An open HID device over a file descriptor that keeps report boundaries: a
// hidraw node, or an AF_UNIX SOCK_SEQPACKET socket served by the card
// simulator. Reads wait with poll on the descriptor and an eventfd, so that
// CancelRead ends a wait at once.
#pragma once
#include "platform/HidDevice.h"
#include "platform/HidReportDescriptor.h"

#include <atomic>

namespace platform {

class HidFdConnection final : public HidConnection {
public:
    // Takes ownership of fd (made non-blocking here). isSocket selects
    // send(MSG_NOSIGNAL) for writes. Check IsValid after construction.
    HidFdConnection(int fd, bool isSocket, const HidReportLengths& lengths);
    ~HidFdConnection() override;
    HidFdConnection(const HidFdConnection&) = delete;
    HidFdConnection& operator=(const HidFdConnection&) = delete;

    bool IsValid() const { return m_fd >= 0 && m_cancelFd >= 0; }

    int InputReportLength() const override { return m_lengths.input; }
    int OutputReportLength() const override { return m_lengths.output; }
    bool Write(const std::uint8_t* report, std::size_t length) override;
    HidReadResult Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* received,
                       std::uint32_t timeoutMs) override;
    void CancelRead() override;

private:
    // Reads one report without waiting: >0 bytes, 0 nothing queued, -1 gone.
    long ReadOne(std::uint8_t* buffer, std::size_t capacity);

    int m_fd = -1;
    int m_cancelFd = -1;
    bool m_isSocket = false;
    HidReportLengths m_lengths;
    std::atomic<bool> m_gone{false};
};

}  // namespace platform
