// A socket standing in for a hidraw node. The card simulator listens on an
// AF_UNIX SOCK_SEQPACKET socket; on each connection it first sends one hello
// packet: the 8 bytes "ZR5HID1\0", the vendor id and product id (u16,
// little-endian), then the HID report descriptor. A client that only wants
// the ids (enumeration) reads the hello and hangs up; a client that opens the
// device answers with the 8 bytes "ZR5OPEN\0". Only then does the card serve
// that connection, so a probe never takes the card from the program that has
// it open. After that the connection carries reports exactly as a hidraw node
// would.
#pragma once
#include "platform/HidDevice.h"
#include "platform/HidReportDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

std::vector<std::uint8_t> MakeSocketHello(std::uint16_t vendorId, std::uint16_t productId,
                                          const std::vector<std::uint8_t>& descriptor);

// Parses a hello packet; false when it is malformed.
bool ParseSocketHello(const std::uint8_t* data, std::size_t length, HidDeviceInfo* info, HidReportLengths* lengths);

// The packet an opening client sends after the hello.
const std::vector<std::uint8_t>& SocketOpenRequest();
bool IsSocketOpenRequest(const std::uint8_t* data, std::size_t length);

enum class SocketNodeUse { Probe, Open };

// Connects to a socket node and reads its hello (waiting at most timeoutMs);
// for SocketNodeUse::Open also asks the card to serve this connection.
// Returns the connected descriptor, or -1.
int ConnectSocketNode(const std::string& path, SocketNodeUse use, HidDeviceInfo* info, HidReportLengths* lengths,
                      int timeoutMs = 2000);

}  // namespace platform
