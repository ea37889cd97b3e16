/*
 * Keeps one running instance per name and lets a second one ask it to show itself. Acquire takes
 * an exclusive, non-blocking flock on a lock file and, once it holds it, binds a datagram socket
 * beside it. RequestShow, called from another process, sends "show" to that socket.
 * SingleInstanceListener's thread polls the socket, ReadRequest checks each datagram and the
 * sender's credentials, and onShow runs for each valid request. Release removes the socket file
 * before dropping the lock, so it never deletes a newer holder's socket.
 */
#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kShowRequest[] = "show";

// Only an absolute path to an existing directory counts, so an unset or relative XDG_RUNTIME_DIR
// falls through to the next choice.
bool IsDirectory(const char* path)
{
    struct stat st {};
    return path && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The name becomes part of a file name: no separators, not "." or "..".
bool UsableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

// The length counts the terminating NUL: a 20-character path gives offsetof(sun_path) plus 21. A
// path that fills sun_path is refused because the NUL would no longer fit.
bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::u16string_view name) : m_name(Utf16ToUtf8(name)) {}

SingleInstanceGuard::~SingleInstanceGuard()
{
    Release();
}

std::string SingleInstanceGuard::FilePath(const char* suffix) const
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsDirectory(runtime))
        return std::string(runtime) + "/" + m_name + suffix;
    if (IsDirectory(m_fallbackFolder.c_str()))
        return m_fallbackFolder + "/" + m_name + suffix;
    // /tmp is shared between users: the uid keeps the names apart, and
    // Acquire refuses a lock file that is not ours.
    return "/tmp/" + m_name + "-" + std::to_string(::getuid()) + suffix;
}

std::string SingleInstanceGuard::LockPath() const
{
    return FilePath(".lock");
}
std::string SingleInstanceGuard::SocketPath() const
{
    return FilePath(".sock");
}

bool SingleInstanceGuard::Acquire()
{
    if (Held())
        return true;
    if (!UsableName(m_name))
        return false;
    std::string path = LockPath();
    // O_NOFOLLOW refuses a symbolic link at the lock path, and the fstat below refuses anything
    // that is not a regular file owned by this user.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        ZR5_LOG("cannot open the instance lock %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ZR5_LOG("instance lock %s is not a file of ours", path.c_str());
        ::close(fd);
        return false;
    }
    // Fails at once when another process holds the lock, and that false is the caller's sign that
    // another holder exists.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    // The holder's pid, for whoever looks at the file; nothing reads it.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
        ZR5_LOG("cannot write the instance lock %s", path.c_str());
    // Acquire succeeds even if listening fails: the lock still keeps other instances out, and only
    // show requests go unheard.
    StartListening();
    return true;
}

void SingleInstanceGuard::StartListening()
{
    std::string path = SocketPath();
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(path, address, length)) {
        ZR5_LOG("instance socket path too long: %s", path.c_str());
        return;
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // Holding the lock makes any socket file left here a stale one.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ZR5_LOG("cannot listen on %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return;
    }
    // Only the owner may send; requests from anyone else are also refused by
    // their credentials.
    ::chmod(path.c_str(), 0600);
    m_socketFd = fd;
    m_boundSocketPath = path;
}

void SingleInstanceGuard::Release()
{
    // The socket file is unlinked before the lock is dropped; the lock file itself stays in place.
    if (m_socketFd >= 0) {
        ::close(m_socketFd);
        m_socketFd = -1;
        ::unlink(m_boundSocketPath.c_str());  // still ours: the lock is held
        m_boundSocketPath.clear();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);  // drops the flock
        m_lockFd = -1;
    }
}

bool SingleInstanceGuard::RequestShow() const
{
    if (!UsableName(m_name))
        return false;
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(SocketPath(), address, length))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The request is the four letters without the NUL. With MSG_DONTWAIT a full receive queue
    // fails at once instead of blocking, and only a complete send counts as success.
    ssize_t sent = ::sendto(fd, kShowRequest, sizeof kShowRequest - 1, MSG_DONTWAIT,
                            reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(sizeof kShowRequest - 1);
}

SingleInstanceGuard::Request SingleInstanceGuard::ReadRequest()
{
    if (m_socketFd < 0)
        return Request::None;
    // A datagram longer than 64 bytes sets MSG_TRUNC and is ignored below.
    char data[64];
    iovec iov{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(m_socketFd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // No datagram waiting (EAGAIN) and any error both give None, which ends the listener's drain
    // loop.
    if (n < 0)
        return Request::None;

    bool fromUs = false;
    // A datagram without credentials leaves fromUs false and is Ignored.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            fromUs = cred.uid == ::getuid();
        }
    }
    if (!fromUs || (msg.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) != sizeof kShowRequest - 1 ||
        std::memcmp(data, kShowRequest, sizeof kShowRequest - 1) != 0)
        return Request::Ignored;
    return Request::Show;
}

SingleInstanceListener::SingleInstanceListener(SingleInstanceGuard& guard, std::function<void()> onShow)
    : m_guard(guard), m_onShow(std::move(onShow))
{
    // No thread is started when the guard has no socket, so onShow is then never called.
    if (m_guard.RequestFd() < 0)
        return;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0)
        return;
    m_thread = std::thread([this] { Run(); });
}

SingleInstanceListener::~SingleInstanceListener()
{
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        // Retries the eventfd write past EINTR so that the join below does not wait forever.
        while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) {}
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void SingleInstanceListener::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_guard.RequestFd(), POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[0].revents & POLLIN))
            return;
        // An error on the request socket ends the thread for good.
        if (fds[1].revents & (POLLERR | POLLNVAL))
            return;
        // Drains every queued datagram after each wake, since the socket is non-blocking. Ignored
        // ones are dropped, and onShow runs on this thread once per valid request.
        for (SingleInstanceGuard::Request r; (r = m_guard.ReadRequest()) != SingleInstanceGuard::Request::None;)
            if (r == SingleInstanceGuard::Request::Show && m_onShow)
                m_onShow();
    }
}

}  // namespace platform
