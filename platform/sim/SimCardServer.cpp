#include "platform/sim/SimCardServer.h"

#include "platform/linux/HidSocketNode.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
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

namespace {

// Whether a server listens on the socket file at `path`: a connection to it
// is accepted (and dropped at once, as an id probe that hangs up is).
bool SomeoneListensOn(const sockaddr_un& address)
{
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return false;
    // EAGAIN: its queue of connections is full, so it listens.
    const bool answered =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(probe);
    return answered;
}

}  // namespace

bool SimCardServer::Start(const std::string& path, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        Stop();
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_thread.joinable() || path.empty() || path.size() >= sizeof address.sun_path) {
        if (error)
            *error = m_thread.joinable() ? "already serving" : "the path does not fit a socket address";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        // Taking the path from a running server would leave it serving no
        // one, and the stop of either would remove the other's socket.
        if (SomeoneListensOn(address)) {
            if (error)
                *error = "a card is already served on " + path;
            return false;
        }
        unlink(path.c_str());  // left by a server that ended without removing it
    }
    m_listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_listenFd < 0 || m_stopFd < 0)
        return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    // bind never replaces a file: of two servers starting at once, one gets
    // the path and the other fails here.
    if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("cannot bind " + path + ": " + std::strerror(errno));
    if (stat(path.c_str(), &status) == 0) {
        m_boundDevice = status.st_dev;
        m_boundInode = status.st_ino;
    }
    m_path = path;
    if (listen(m_listenFd, 4) != 0)
        return fail("cannot listen on " + path + ": " + std::strerror(errno));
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
    struct stat status {};
    if (!m_path.empty() && stat(m_path.c_str(), &status) == 0 && status.st_dev == m_boundDevice &&
        status.st_ino == m_boundInode)
        unlink(m_path.c_str());
    m_path.clear();
}

void SimCardServer::Run()
{
    const std::vector<std::uint8_t> hello = MakeSocketHello(m_vendorId, m_productId, SimulatedCard::CardDescriptor());
    for (;;) {
        std::vector<pollfd> fds = {{m_stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (int client : m_pending)
            fds.push_back({client, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & POLLIN)
            break;
        // Answers first: handling one shifts the indices of those after it.
        for (std::size_t i = fds.size(); i-- > 2;)
            if (fds[i].revents)
                Answered(i - 2);
        if (fds[1].revents & POLLIN)
            Accept(hello);
    }
    for (int client : m_pending)
        close(client);
    m_pending.clear();
}

void SimCardServer::Accept(const std::vector<std::uint8_t>& hello)
{
    const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    if (send(client, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
        close(client);
        return;
    }
    if (m_pending.size() == kMaxPending) {  // a client that never answers does not hold a slot for ever
        close(m_pending.front());
        m_pending.erase(m_pending.begin());
    }
    m_pending.push_back(client);
}

void SimCardServer::Answered(std::size_t pendingIndex)
{
    const int client = m_pending[pendingIndex];
    std::uint8_t packet[64];
    const ssize_t n = recv(client, packet, sizeof packet, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;  // woken for nothing: still waiting for its answer
    m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(pendingIndex));
    if (n > 0 && IsSocketOpenRequest(packet, static_cast<std::size_t>(n))) {
        m_card.Attach(client);  // the newest opener wins; an older one sees the card gone
        return;
    }
    close(client);  // a probe that hung up, or a client speaking something else
}

}  // namespace platform::sim
