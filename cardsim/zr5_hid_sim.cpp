// zr5-hid-sim: the simulated sound card as a program, for end-to-end runs.
//
//   zr5-hid-sim --socket PATH [--vid HEX] [--pid N] [--record FILE]
//               [--late-ms N] [--reply-sequence echo|zero]
//               [--fault NAME[:AFTER[:COUNT]]]...
//
// Listens on PATH (AF_UNIX, SOCK_SEQPACKET); refuses, with a message and
// exit status 1, a path a running simulator answers on, and at the end
// removes the socket only while PATH still names its own. Start the program with
// ZR5_HID_SOCKETS=PATH and it finds the card there like a hidraw node, with
// the given ids (default: the program's own, vendor 0x1209, product 31). Prints "ready PATH" once
// listening; ends on SIGTERM or SIGINT, then writes every report it received
// to FILE, one line each: what the card did with it, a space, the bytes in
// hex. "ok": the card took the frame (it answered OK, in time or not);
// "ignored": a valid frame it did not take (no reply, a refusal, or the
// unplug); "bad:<problem>": an invalid frame.
// --reply-sequence: what the replies carry in bytes 1-2, the request's
// sequence number (echo, the default) or 0 (zero).
// Fault names: bad-crc, bad-status, no-reply, late-reply, duplicate-reply,
// unplug (AFTER valid frames answered normally, then COUNT frames faulty).
#include "platform/sim/SimCardServer.h"
#include "platform/sim/SimulatedCard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using platform::sim::CardFault;

namespace {

bool ParseFault(const std::string& text, CardFault* fault, std::size_t* after, std::size_t* count)
{
    const std::string name = text.substr(0, text.find(':'));
    const struct {
        const char* name;
        CardFault fault;
    } names[] = {{"bad-crc", CardFault::BadCrc},
                 {"bad-status", CardFault::BadStatus},
                 {"no-reply", CardFault::NoReply},
                 {"late-reply", CardFault::LateReply},
                 {"duplicate-reply", CardFault::DuplicateReply},
                 {"unplug", CardFault::UnplugMidTransfer}};
    bool known = false;
    for (const auto& n : names)
        if (name == n.name) {
            *fault = n.fault;
            known = true;
        }
    if (!known)
        return false;
    *after = 0;
    *count = 1;
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        const std::string rest = text.substr(colon + 1);
        *after = std::strtoul(rest.c_str(), nullptr, 10);
        if (const auto second = rest.find(':'); second != std::string::npos)
            *count = std::strtoul(rest.c_str() + second + 1, nullptr, 10);
    }
    return true;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: zr5-hid-sim --socket PATH [--vid HEX] [--pid N] [--record FILE] [--late-ms N]\n"
                 "                   [--reply-sequence echo|zero] [--fault NAME[:AFTER[:COUNT]]]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socketPath, recordPath;
    unsigned long vendor = platform::sim::SimulatedCard::kDefaultVendorId;
    unsigned long product = platform::sim::SimulatedCard::kDefaultProductId;
    platform::sim::SimulatedCard card;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (arg == "--socket") {
            socketPath = value;
        } else if (arg == "--vid") {
            vendor = std::strtoul(value.c_str(), nullptr, 16);
        } else if (arg == "--pid") {
            product = std::strtoul(value.c_str(), nullptr, 0);
        } else if (arg == "--record") {
            recordPath = value;
        } else if (arg == "--late-ms") {
            card.SetLateReplyDelay(static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10)));
        } else if (arg == "--reply-sequence") {
            if (value != "echo" && value != "zero")
                return Usage();
            card.SetReplySequence(value == "zero" ? platform::sim::ReplySequence::Zero
                                                  : platform::sim::ReplySequence::Echo);
        } else if (arg == "--fault") {
            CardFault fault{};
            std::size_t after = 0, count = 1;
            if (!ParseFault(value, &fault, &after, &count))
                return Usage();
            card.InjectFault(fault, after, count);
        } else {
            return Usage();
        }
    }
    if (socketPath.empty() || vendor > 0xFFFF || product > 0xFFFF)
        return Usage();

    // Signals are taken by sigwait below, never by a handler on another thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    platform::sim::SimCardServer server(card, static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product));
    std::string why;
    if (!server.Start(socketPath, &why)) {
        std::fprintf(stderr, "zr5-hid-sim: %s\n", why.c_str());
        return 1;
    }
    std::printf("ready %s\n", socketPath.c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();

    if (!recordPath.empty()) {
        std::ofstream out(recordPath);
        for (const auto& report : card.Received()) {
            out << (report.kept ? "ok" : report.valid ? "ignored" : "bad:" + report.problem) << ' ';
            char hex[3];
            for (std::uint8_t b : report.bytes) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                out << hex;
            }
            out << '\n';
        }
        if (!out)
            return 1;
    }
    return 0;
}
