// Arrival and removal of HID devices. The callback runs on the monitor's own
// thread; the program forwards it to its UI thread.
#pragma once
#include "platform/HidDevice.h"

#include <functional>
#include <memory>

namespace platform {

enum class HidChange { Arrival, Removal };

using HidChangeCallback = std::function<void(HidChange, const HidDeviceInfo&)>;

class HidMonitor {
public:
    virtual ~HidMonitor() = default;  // stops and joins the monitor thread
};

// Watches hidraw nodes through a libudev monitor; null when libudev cannot
// give one (no udev in a container, for instance).
std::unique_ptr<HidMonitor> CreateHidMonitor(HidChangeCallback callback);

}  // namespace platform
