// Global hotkeys as passive key grabs on the root window of an X display.
//
// Each combination is grabbed four times: plain and with the Lock and NumLock
// modifiers, so Caps Lock or Num Lock do not hide it. A grab refused because
// another client holds the combination (BadAccess) makes Register fail, and
// the variants that did succeed are released again.
//
// The backend has its own connection and a watcher thread (named
// "zr5-hotkeys") that polls the connection and an eventfd (wake-up and
// stop); key presses that match a registration run the handler on that
// thread, before it polls again. Every Xlib call on the connection is made
// under one lock.
#pragma once
#include "platform/desktop/GlobalHotkeys.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <thread>

namespace platform {

class X11GlobalHotkeys : public GlobalHotkeys {
public:
    // Takes an open connection (closed by the destructor).
    X11GlobalHotkeys(Display* display, Handler handler);
    ~X11GlobalHotkeys() override;
    X11GlobalHotkeys(const X11GlobalHotkeys&) = delete;
    X11GlobalHotkeys& operator=(const X11GlobalHotkeys&) = delete;

    bool Register(int id, unsigned modifiers, unsigned virtualKey) override;
    bool Unregister(int id) override;
    // false when the wake-up descriptor could not be made (no watcher runs).
    bool Ok() const { return m_wakeFd >= 0; }

private:
    struct Grab {
        int keycode = 0;
        unsigned mask = 0;  // ShiftMask, ControlMask, Mod1Mask
    };
    void Watch();
    void Wake();
    // Grabs (or ungrabs) the four variants; under m_mutex.
    void GrabVariants(const Grab& grab, bool grabKey);
    unsigned NumLockMask();

    Display* m_display = nullptr;
    Window m_root = 0;
    Handler m_handler;
    int m_wakeFd = -1;
    bool m_stop = false;  // under m_mutex
    std::mutex m_mutex;
    std::map<int, Grab> m_grabs;  // by id, under m_mutex
    std::thread m_watcher;
};

}  // namespace platform
