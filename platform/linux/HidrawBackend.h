// The system's HID backend: hidraw nodes enumerated through libudev, plus
// simulator sockets named in ZR5_HID_SOCKETS.
#pragma once
#include "platform/HidDevice.h"

#include <string>

namespace platform {

class HidrawBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path) override;
};

// Reads the ids from a HID device's udev property HID_ID, "bbbb:vvvvvvvv:pppppppp"
// (bus, vendor, product in hexadecimal); false when it is malformed.
bool ParseUdevHidId(const char* hidId, std::uint16_t* vendorId, std::uint16_t* productId);

// The socket paths listed in ZR5_HID_SOCKETS (':'-separated); empty entries skipped.
std::vector<std::string> SimulatorSocketPaths();

}  // namespace platform
