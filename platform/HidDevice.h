// HID devices as the program sees them: a list of devices with their USB
// ids, and an open device that reads and writes whole reports. Backends live
// in linux/ (hidraw nodes found through libudev, and socket nodes served by
// the card simulator) and sim/ (an injected device list for tests); callers
// include only this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct HidDeviceInfo {
    std::string path;  // UTF-8 node path (or socket path)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// What a read ended with. Only Data carries a report.
enum class HidReadResult { Data, Timeout, Cancelled, DeviceGone };

// One open device. Report buffers always start with the report id byte
// (0 for devices without numbered reports; the backend strips and adds it
// on the wire as the device needs). Write and Read may run on different
// threads; CancelRead may be called from any thread while the device is
// open. The object is closed by its destructor.
class HidConnection {
public:
    virtual ~HidConnection() = default;

    // Largest report of each direction, report id byte included.
    virtual int InputReportLength() const = 0;
    virtual int OutputReportLength() const = 0;

    // Writes one output report; false when the device refused it or is gone.
    virtual bool Write(const std::uint8_t* report, std::size_t length) = 0;

    // Waits up to timeoutMs (0xFFFFFFFF: no limit) for one input report and
    // copies it into buffer (truncated to capacity). A CancelRead made before
    // or during the wait ends it with Cancelled (once per cancel).
    virtual HidReadResult Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* received,
                               std::uint32_t timeoutMs) = 0;

    virtual void CancelRead() = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every HID device present, in a stable order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Opens a device by path; null when it cannot be opened or its report
    // lengths cannot be read.
    virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
};

// The backend of the running system: hidraw nodes, plus the simulator
// sockets listed in the environment variable ZR5_HID_SOCKETS (paths separated
// by ':'), which lets the program talk to zr5-hid-sim instead of a card.
HidBackend& SystemHidBackend();

}  // namespace platform
