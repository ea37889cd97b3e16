/*
 * Watches udev for hidraw nodes being added or removed and reports each one through the callback
 * on its own worker thread. Start creates the stop eventfd and the udev monitor, seeds m_known
 * from a full enumeration, and then starts the thread. The thread waits in WaitForInputOrStop and
 * passes each received device to Handle.
 */
#include "platform/HidMonitor.h"

#include "platform/linux/HidrawBackend.h"
#include "platform/linux/StopPoll.h"

#include <cstring>
#include <libudev.h>
#include <map>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Watches the "hidraw" subsystem on the udev netlink socket. The ids of a
// node are read from its parent HID device on arrival and remembered, since
// the parent is gone by the time the removal is reported.
class HidUdevMonitor final : public HidMonitor {
public:
    explicit HidUdevMonitor(HidChangeCallback callback) : m_callback(std::move(callback)) {}

    // Joins only when Start got as far as the thread; the null and -1 checks let it also clean up
    // after a Start that failed partway.
    ~HidUdevMonitor() override
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            if (write(m_stopFd, &one, sizeof one) < 0) {
                // eventfd writes of 1 cannot fail short of overflow.
            }
            m_thread.join();
        }
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
        if (m_stopFd >= 0)
            close(m_stopFd);
    }

    bool Start()
    {
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_udev = udev_new();
        if (m_stopFd < 0 || !m_udev)
            return false;
        // Receiving is enabled before the enumeration below, so a node added in between is queued
        // on the socket rather than lost.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0)
            return false;
        // Seeding lets the removal of a node present at start carry its ids.
        for (const HidDeviceInfo& info : HidrawBackend().Enumerate())
            m_known[info.path] = info;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

private:
    void Run()
    {
        const int monitorFd = udev_monitor_get_fd(m_monitor);
        for (;;) {
            const StopPollWake wake = WaitForInputOrStop(m_stopFd, monitorFd);
            if (wake == StopPollWake::Stop)
                return;
            if (wake == StopPollWake::Again)
                continue;
            udev_device* device = udev_monitor_receive_device(m_monitor);
            // A receive can come back empty; the loop just waits again.
            if (!device)
                continue;
            Handle(device);
            udev_device_unref(device);
        }
    }

    void Handle(udev_device* device)
    {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (!action || !node)
            return;
        if (std::strcmp(action, "add") == 0) {
            HidDeviceInfo info;
            info.path = node;
            udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
            // An added node without a hid parent or a readable HID_ID is neither reported nor
            // remembered.
            if (!parent ||
                !ParseUdevHidId(udev_device_get_property_value(parent, "HID_ID"), &info.vendorId, &info.productId))
                return;
            m_known[info.path] = info;
            m_callback(HidChange::Arrival, info);
        } else if (std::strcmp(action, "remove") == 0) {
            HidDeviceInfo info;
            info.path = node;
            // A node never seen keeps the default ids of HidDeviceInfo in its removal report.
            if (auto it = m_known.find(info.path); it != m_known.end()) {
                info = it->second;
                m_known.erase(it);
            }
            m_callback(HidChange::Removal, info);
        }
    }

    HidChangeCallback m_callback;
    int m_stopFd = -1;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::map<std::string, HidDeviceInfo> m_known;
    std::thread m_thread;
};

}  // namespace

// Null when Start fails; the destructor then releases whatever Start had made.
std::unique_ptr<HidMonitor> CreateHidMonitor(HidChangeCallback callback)
{
    auto monitor = std::make_unique<HidUdevMonitor>(std::move(callback));
    if (!monitor->Start())
        return nullptr;
    return monitor;
}

}  // namespace platform
