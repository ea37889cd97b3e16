// Fuzz target: a request that another process sends to the running instance
// (SingleInstanceGuard::ReadRequest takes it from the instance's socket).
// The input's first byte says how it is sent: as a plain datagram (the
// kernel adds the sender's credentials), or with credentials the sender
// writes, of our own user or of another one (which only a privileged sender
// may claim); the rest is the datagram. Oracle: only "show" from our own
// user is a show request, anything else is ignored, and once it is taken
// nothing is left pending.
// fuzz-options: -max_len=512
#include "platform/SingleInstance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "instance request oracle failed: %s\n", what);
    std::abort();
}

// One held guard for the whole run, its files in a folder of its own so
// that runs side by side and a real instance are not disturbed.
struct Instance {
    std::string folder;
    platform::SingleInstanceGuard guard;
    sockaddr_un address{};
    socklen_t addressLength = 0;

    Instance()
    {
        char pattern[] = "/tmp/zr5-fuzz-instance-XXXXXX";
        if (!::mkdtemp(pattern))
            Fail("no folder");
        folder = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        if (!guard.Acquire() || guard.RequestFd() < 0)
            Fail("the guard does not listen");
        const std::string path = guard.SocketPath();
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    }
    ~Instance()
    {
        guard.Release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Instance instance;
    if (size == 0)
        return 0;
    const int mode = data[0] % 3;  // 0 plain, 1 our credentials, 2 another user's
    const std::uint8_t* payload = data + 1;
    const std::size_t length = size - 1;

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    iovec iov{const_cast<std::uint8_t*>(payload), length};
    msghdr msg{};
    msg.msg_name = &instance.address;
    msg.msg_namelen = instance.addressLength;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    const uid_t other = ::getuid() + 1 + (length ? payload[0] : 0);
    if (mode != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_CREDENTIALS;
        c->cmsg_len = CMSG_LEN(sizeof(ucred));
        const ucred cred{::getpid(), mode == 1 ? ::getuid() : other, ::getgid()};
        std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
    }
    const ssize_t sent = ::sendmsg(fd, &msg, MSG_DONTWAIT);
    ::close(fd);
    if (sent != static_cast<ssize_t>(length))
        return 0;  // not delivered (another user's credentials need privilege)

    const bool show = mode != 2 && length == 4 && std::memcmp(payload, "show", 4) == 0;
    const auto request = instance.guard.ReadRequest();
    if (request == platform::SingleInstanceGuard::Request::None)
        Fail("a delivered request was not taken");
    if ((request == platform::SingleInstanceGuard::Request::Show) != show)
        Fail(show ? "a show request from our user was ignored" : "a request that is not ours to show was shown");
    if (instance.guard.ReadRequest() != platform::SingleInstanceGuard::Request::None)
        Fail("a request is still pending");
    return 0;
}
