// Arrival and removal of HID devices for the application. One process-wide
// registration, as the program keeps one: registering a sink replaces the
// previous one. The sink is called on the watcher's own thread (the
// application forwards to its UI thread); after RegisterHidNotification
// returns, a replaced sink is no longer called.
#pragma once
#include "platform/Text.h"
#include "platform/Types.h"

class IHidNotificationSink {
public:
    virtual ~IHidNotificationSink() = default;
    virtual void OnHidDeviceArrival(const WString& path, WORD vendorId, WORD productId) = 0;
    // The ids are those seen at arrival (0 when the device was there before
    // the registration and its ids could not be read).
    virtual void OnHidDeviceRemoval(const WString& path, WORD vendorId, WORD productId) = 0;
};

// Removes an existing registration, then (for a non-null sink) starts
// watching. With a null sink the result is whether a registration was
// removed; otherwise whether watching started.
BOOL RegisterHidNotification(IHidNotificationSink* sink);
