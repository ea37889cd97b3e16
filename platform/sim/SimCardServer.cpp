#include "platform/sim/SimCardServer.h"

#include "platform/linux/HidSocketNode.h"
#include "platform/linux/StopPoll.h"

#include <cstring>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::sim {

SimCardServer::~SimCardServer()
{
    Stop();
}

bool SimCardServer::Start(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_thread.joinable() || path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat status{};
    if (stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
        unlink(path.c_str());
    m_listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_listenFd < 0 || m_stopFd < 0 ||
        bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 4) != 0) {
        Stop();
        return false;
    }
    m_path = path;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimCardServer::Stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        if (write(m_stopFd, &one, sizeof one) < 0) {
            // cannot fail for a fresh eventfd
        }
        m_thread.join();
    }
    m_card.Unplug();
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_stopFd >= 0)
        close(m_stopFd);
    m_listenFd = m_stopFd = -1;
    if (!m_path.empty())
        unlink(m_path.c_str());
    m_path.clear();
}

void SimCardServer::Run()
{
    const std::vector<std::uint8_t> hello =
        MakeSocketHello(m_vendorId, m_productId, SimulatedCard::CardDescriptor());
    for (;;) {
        const StopPollWake wake = WaitForInputOrStop(m_stopFd, m_listenFd);
        if (wake == StopPollWake::Stop)
            return;
        if (wake == StopPollWake::Again)
            continue;
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (send(client, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
            close(client);
            continue;
        }
        m_card.Attach(client);  // the newest client wins; an older one sees the card gone
    }
}

}  // namespace platform::sim
