/*
 * Speaks the handshake of a socket-served HID device: the server sends a hello of a magic tag,
 * vendor and product ids and a report descriptor, and a client that wants the device answers with
 * a fixed open request. ConnectSocketNode connects, waits for the hello, parses it, and sends the
 * request only for SocketNodeUse::Open, returning the descriptor or -1.
 */
#include "platform/linux/HidSocketNode.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {
// Each tag is eight bytes, its trailing zero included in comparisons and on the wire.
constexpr char kMagic[8] = {'Z', 'R', '5', 'H', 'I', 'D', '1', '\0'};
constexpr char kOpen[8] = {'Z', 'R', '5', 'O', 'P', 'E', 'N', '\0'};
}  // namespace

const std::vector<std::uint8_t>& SocketOpenRequest()
{
    static const std::vector<std::uint8_t> request(kOpen, kOpen + sizeof kOpen);
    return request;
}

bool IsSocketOpenRequest(const std::uint8_t* data, std::size_t length)
{
    return data && length == sizeof kOpen && std::memcmp(data, kOpen, sizeof kOpen) == 0;
}

// Little-endian ids after the tag: vendor 0x1234 becomes bytes 0x34, 0x12 at offsets 8 and 9.
std::vector<std::uint8_t> MakeSocketHello(std::uint16_t vendorId, std::uint16_t productId,
                                          const std::vector<std::uint8_t>& descriptor)
{
    std::vector<std::uint8_t> hello(kMagic, kMagic + sizeof kMagic);
    hello.push_back(vendorId & 0xFF);
    hello.push_back(vendorId >> 8);
    hello.push_back(productId & 0xFF);
    hello.push_back(productId >> 8);
    hello.insert(hello.end(), descriptor.begin(), descriptor.end());
    return hello;
}

bool ParseSocketHello(const std::uint8_t* data, std::size_t length, HidDeviceInfo* info, HidReportLengths* lengths)
{
    // At least tag and both ids, 12 bytes; the descriptor is whatever follows, possibly nothing.
    if (!data || length < sizeof kMagic + 4 || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    HidReportLengths parsed;
    // Outputs change only once the descriptor parses, so a bad hello leaves info and lengths as
    // they were.
    if (!ParseHidReportDescriptor(data + 12, length - 12, &parsed))
        return false;
    if (info) {
        info->vendorId = static_cast<std::uint16_t>(data[8] | (data[9] << 8));
        info->productId = static_cast<std::uint16_t>(data[10] | (data[11] << 8));
    }
    if (lengths)
        *lengths = parsed;
    return true;
}

int ConnectSocketNode(const std::string& path, SocketNodeUse use, HidDeviceInfo* info, HidReportLengths* lengths,
                      int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit sun_path with its terminating zero.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLIN, 0};
    std::uint8_t hello[4096];
    ssize_t n = -1;
    // Waits at most timeoutMs for the hello; each recv on a sequenced-packet socket yields one
    // message.
    if (poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN))
        n = recv(fd, hello, sizeof hello, 0);
    HidDeviceInfo parsedInfo;
    if (n <= 0 || !ParseSocketHello(hello, static_cast<std::size_t>(n), &parsedInfo, lengths)) {
        close(fd);
        return -1;
    }
    if (use == SocketNodeUse::Open) {
        const auto& request = SocketOpenRequest();
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            close(fd);
            return -1;
        }
    }
    // Only on success are path and ids written to info.
    if (info) {
        info->path = path;
        info->vendorId = parsedInfo.vendorId;
        info->productId = parsedInfo.productId;
    }
    return fd;
}

}  // namespace platform
