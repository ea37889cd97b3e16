/*
 * Keeps the process's single HID monitor behind a mutex. Each registration destroys the previous
 * monitor before creating a new one. The new monitor's callback converts the device path to UTF-16
 * and calls the sink's arrival or removal method.
 */
#include "HidDevice/Device/HidNotification.h"

#include "platform/HidMonitor.h"

#include <memory>
#include <mutex>

namespace {

// The one registration of the process.
struct Registration {
    std::mutex mutex;
    std::unique_ptr<platform::HidMonitor> monitor;
};

Registration& TheRegistration()
{
    static Registration registration;
    return registration;
}

}  // namespace

BOOL RegisterHidNotification(IHidNotificationSink* sink)
{
    Registration& registration = TheRegistration();
    // The lock serialises concurrent registrations, so two monitors never exist at once.
    std::lock_guard lock(registration.mutex);
    const bool removed = registration.monitor != nullptr;
    registration.monitor.reset();  // joins the watcher: the old sink is done
    // A null sink only unregisters.
    if (!sink)
        return removed ? TRUE : FALSE;
    registration.monitor =
        platform::CreateHidMonitor([sink](platform::HidChange change, const platform::HidDeviceInfo& info) {
            const WString path = platform::Utf8ToUtf16(info.path);
            // Any change other than Arrival is reported as a removal.
            if (change == platform::HidChange::Arrival)
                sink->OnHidDeviceArrival(path, info.vendorId, info.productId);
            else
                sink->OnHidDeviceRemoval(path, info.vendorId, info.productId);
        });
    return registration.monitor ? TRUE : FALSE;
}
