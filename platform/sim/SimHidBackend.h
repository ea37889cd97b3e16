// An injected device list for tests: each entry has a path and ids, and
// either a simulated card behind it or nothing (a device that cannot be
// opened). Opening an entry plugs its card in over a socket pair; the
// connection is the same one the hidraw backend uses for socket nodes, with
// the card's injected write errors in front of it.
#pragma once
#include "platform/HidDevice.h"
#include "platform/sim/SimulatedCard.h"

#include <mutex>

namespace platform::sim {

class SimHidBackend final : public HidBackend {
public:
    // card may be null: the device is listed but cannot be opened. The card
    // must outlive every connection opened on it. The node reports the
    // lengths of `descriptor` (the card's own when empty), as another
    // interface of the same device would.
    void AddDevice(const HidDeviceInfo& info, SimulatedCard* card, std::vector<std::uint8_t> descriptor = {});
    void RemoveDevice(const std::string& path);
    std::size_t OpenCalls() const;

    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path) override;

private:
    struct Entry {
        HidDeviceInfo info;
        SimulatedCard* card = nullptr;
        std::vector<std::uint8_t> descriptor;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::size_t m_openCalls = 0;
};

}  // namespace platform::sim
