// Arrival and removal of the card simulator's socket nodes (the paths listed
// in ZR5_HID_SOCKETS): a socket file appearing is a card plugged in, its
// removal a card unplugged. It stands beside the udev monitor, which sees
// only real hidraw nodes. The callback runs on the watcher's own thread.
#pragma once
#include "platform/HidMonitor.h"

#include <string>
#include <vector>

namespace platform {

// Watches the given socket paths; null when there are none or inotify is
// unavailable. An arrival is reported once the socket answers with its ids
// (within two seconds of the file appearing, or of the watch starting for a
// socket already there); a removal at once, with the ids last seen (0 when
// never seen).
std::unique_ptr<HidMonitor> CreateHidSocketWatcher(HidChangeCallback callback, std::vector<std::string> paths);

// The paths of ZR5_HID_SOCKETS.
std::vector<std::string> HidSocketPathsFromEnvironment();

}  // namespace platform
