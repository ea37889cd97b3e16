// Serves a simulated card on a socket path, so that a running program can
// open it like a hidraw node (list the path in ZR5_HID_SOCKETS). Every
// connection gets the hello with the card's ids; one that only reads them and
// hangs up (enumeration) leaves the card alone. One client is served at a
// time: a connection that asks to open the card replaces the one served,
// which then sees the device gone.
#pragma once
#include "platform/sim/SimulatedCard.h"

#include <string>
#include <thread>
#include <vector>

namespace platform::sim {

class SimCardServer {
public:
    SimCardServer(SimulatedCard& card, std::uint16_t vendorId, std::uint16_t productId)
        : m_card(card), m_vendorId(vendorId), m_productId(productId)
    {
    }
    ~SimCardServer();  // stops listening, unplugs the card, joins
    SimCardServer(const SimCardServer&) = delete;
    SimCardServer& operator=(const SimCardServer&) = delete;

    // Binds and listens at path. A socket file left there by a server that
    // ended is replaced; one that a running server answers on is not (false,
    // with why in *error when given), nor is any other file. Stop removes
    // the socket only while the path still names the one this server bound.
    bool Start(const std::string& path, std::string* error = nullptr);
    void Stop();

private:
    void Run();
    void Accept(const std::vector<std::uint8_t>& hello);
    void Answered(std::size_t pendingIndex);

    // Connections that got the hello and have not asked to open yet.
    static constexpr std::size_t kMaxPending = 16;
    std::vector<int> m_pending;

    SimulatedCard& m_card;
    std::uint16_t m_vendorId;
    std::uint16_t m_productId;
    std::string m_path;
    // The socket file this server bound (device and inode), to tell it from
    // another bound at the same path since.
    std::uint64_t m_boundDevice = 0;
    std::uint64_t m_boundInode = 0;
    int m_listenFd = -1;
    int m_stopFd = -1;
    // Threads and locks: one server thread owns the sockets and m_pending and
    // takes no lock; Stop wakes it through m_stopFd and joins it before the
    // descriptors are closed. The card's record has its own lock.
    std::thread m_thread;
};

}  // namespace platform::sim
