// The notification-area ("tray") icon: one icon with a tip, whose mouse
// presses reach the program. The real backend is a GTK status icon, which is
// silently absent on a desktop without a tray; the simulated one records
// what the program did and lets a test press the icon.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class TrayButton { Left, Right };

struct TrayIconParams {
    std::u16string tip;
    std::vector<std::uint8_t> png;  // the picture; empty: a generic sound-card icon
};

// One icon. Its callback runs on the thread that drives the UI loop.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;  // removes the icon
    // Puts the icon in the tray; false when it could not be made.
    virtual bool Add(const TrayIconParams& params) = 0;
    virtual void Remove() = 0;
    virtual void SetTip(const std::u16string& tip) = 0;
};

class TrayBackend {
public:
    using Callback = std::function<void(TrayButton)>;
    virtual ~TrayBackend() = default;
    virtual std::unique_ptr<TrayIcon> CreateIcon(Callback callback) = 0;
};

// The GTK status icon when GTK runs on a display, else a backend whose icons
// never appear (the program runs the same without a tray).
TrayBackend& SystemTrayBackend();

}  // namespace platform
