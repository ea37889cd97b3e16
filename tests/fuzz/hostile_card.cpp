// A hostile card behind the real device link: a socket node that speaks the
// simulator's hello, opened through the system backend (CHidBase over the
// socket transport) by the device manager with its receive thread. The first
// bytes choose the requests the program sends (command, payload, attempts,
// time-out); the rest is the card's script: for each report written to it,
// what it sends back — none or several reports of any length (short, long,
// exact), any bytes, with the expected reply code, the OK status and the
// CRC put right or not. The card also speaks first, before any request.
//
// Oracle: a send reports success only with a reply the card really sent as
// a valid frame (the report as the transport hands it on, cut or zero-filled
// to 40 bytes: its CRC right, the expected code and the OK status), each
// frame answering at most one request. A reply that comes late cannot be
// told from a fresh one (every request here has sequence number 0, so a
// reply's bytes 1-2 tell nothing) and may answer a later request with the
// same command.
// fuzz-options: -max_len=2048
#include "HidDevice/CParameterController.h"
#include "HidDevice/CDeviceManager.h"
#include "HidDevice/Device/CHidBase.h"
#include "HidDevice/FrameCrc.h"
#include "platform/Text.h"
#include "platform/linux/HidSocketNode.h"
#include "platform/sim/SimulatedCard.h"
#include "tests/fuzz/ScratchFolder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what, int a, int b)
{
    std::fprintf(stderr, "hostile card oracle failed: %s (%d vs %d)\n", what, a, b);
    std::abort();
}

// Reads the input as a script; past its end every byte is 0.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool Done() const { return m_at >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The valid replies the card has sent, and which of them a success used.
class Ledger {
public:
    void Sent(const BYTE* frame)
    {
        std::lock_guard lock(m_mutex);
        m_replies.push_back({{}, false});
        std::memcpy(m_replies.back().bytes.data(), frame, kDeviceFrameLength);
    }
    // Takes an unused valid reply equal to `reply`; false when there is none.
    bool Use(const BYTE* reply)
    {
        std::lock_guard lock(m_mutex);
        for (Reply& r : m_replies)
            if (!r.used && std::memcmp(r.bytes.data(), reply, kDeviceFrameLength) == 0) {
                r.used = true;
                return true;
            }
        return false;
    }

private:
    struct Reply {
        std::array<BYTE, kDeviceFrameLength> bytes;
        bool used;
    };
    std::mutex m_mutex;
    std::vector<Reply> m_replies;
};

class HostileCard {
public:
    HostileCard(int listenFd, Script script, Ledger& ledger) : m_script(script), m_ledger(ledger)
    {
        m_thread = std::thread([this, listenFd] { Run(listenFd); });
    }
    ~HostileCard()
    {
        m_thread.join();
        if (m_client >= 0)
            close(m_client);
    }

private:
    void Run(int listenFd)
    {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return;
        m_client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_client < 0)
            return;
        const auto hello = platform::MakeSocketHello(0x1234, 0x0042, platform::sim::SimulatedCard::CardDescriptor());
        if (send(m_client, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
            return;
        std::uint8_t packet[256];
        if (recv(m_client, packet, sizeof packet, 0) <= 0 || !platform::IsSocketOpenRequest(packet, 8))
            return;
        BYTE request[kDeviceFrameLength] = {};
        Answer(request);  // the card speaks first
        for (;;) {
            // The program closes the device when it is done: recv ends.
            const ssize_t n = recv(m_client, packet, sizeof packet, 0);
            if (n <= 0)
                return;
            std::memset(request, 0, sizeof request);
            std::memcpy(request, packet, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof request));
            Answer(request);
        }
    }

    // Sends the script's reports for one request.
    void Answer(const BYTE* request)
    {
        const int count = m_script.Byte() % 4;
        for (int i = 0; i < count && !m_script.Done(); ++i) {
            const std::uint8_t how = m_script.Byte();
            std::size_t length = kDeviceFrameLength;
            if ((how & 3) == 1)
                length = m_script.Byte() % kDeviceFrameLength;  // short (maybe empty)
            else if ((how & 3) == 2)
                length = kDeviceFrameLength + 1 + m_script.Byte() % 24;  // long
            std::uint8_t report[kDeviceFrameLength + 32] = {};
            for (std::size_t b = 0; b < length; b += 8)
                report[b] = m_script.Byte();
            if (how & 4)
                report[0] = static_cast<BYTE>(request[0] + 1);
            if (how & 8)
                report[3] = kReplyStatusOk;
            if (how & 16)
                report[kDeviceFrameLength - 1] = FrameCrc8(report, kDeviceFrameLength - 1);
            // What the program reads: the report cut or zero-filled to a
            // frame (a longer report is truncated to the report length, as the
            // platform's read is; a shorter one is what arrived, zero-filled).
            BYTE frame[kDeviceFrameLength] = {};
            std::memcpy(frame, report, std::min<std::size_t>(length, kDeviceFrameLength));
            if (length > 0 && frame[3] == kReplyStatusOk &&
                frame[kDeviceFrameLength - 1] == FrameCrc8(frame, kDeviceFrameLength - 1))
                m_ledger.Sent(frame);
            if (length == 0)
                continue;  // a socket packet cannot be empty
            if (send(m_client, report, length, MSG_NOSIGNAL) < 0)
                return;
        }
    }

    Script m_script;
    Ledger& m_ledger;
    int m_client = -1;
    std::thread m_thread;
};

int ListenAt(const std::string& path)
{
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0)
        std::abort();
    return fd;
}

constexpr BYTE kCommands[] = {CMD_LOAD_HEADER, CMD_LOAD_CHUNK, CMD_REMOTE_SWITCH, CMD_SET_PARAMETERS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch("zr5-fuzz-card");
    static const std::string path = (scratch.Path() / "card.sock").string();
    static const int listenFd = ListenAt(path);
    // The requests: a count, then for each its command, a payload byte, and
    // its attempts and time-out.
    Script requests(data, std::min<std::size_t>(size, 13));
    const int count = 1 + requests.Byte() % 4;
    struct Request {
        BYTE command;
        BYTE payload;
        int attempts;
        DWORD ms;
    };
    std::vector<Request> plan;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t pick = requests.Byte();
        const std::uint8_t payload = requests.Byte();
        const std::uint8_t timing = requests.Byte();
        plan.push_back({(pick & 0x80) ? pick : kCommands[pick % 4], payload, 1 + timing % 3,
                        static_cast<DWORD>(2 + (timing >> 2) % 12)});
    }
    const std::size_t used = std::min<std::size_t>(size, 1 + 3 * static_cast<std::size_t>(count));

    Ledger ledger;
    HostileCard card(listenFd, Script(data + used, size - used), ledger);
    CParameterController protocol;
    CHidBase device(platform::Utf8ToUtf16(path));
    CDeviceManager manager;
    if (manager.Open(&device, &protocol)) {
        for (const Request& r : plan) {
            DeviceFrame frame;
            frame.bytes[0] = r.command;
            frame.bytes[4] = r.payload;
            DeviceFrame reply;
            if (manager.SendAndReceive(frame.bytes, reply.bytes, r.attempts, r.ms)) {
                if (reply.bytes[0] != static_cast<BYTE>(r.command + 1))
                    Fail("success with a reply to another command", reply.bytes[0], r.command + 1);
                if (!ledger.Use(reply.bytes))
                    Fail("success without a valid reply the card sent", reply.bytes[0], r.command);
            }
        }
        manager.Close();
    } else {
        device.CloseDevice();
    }
    return 0;
}
