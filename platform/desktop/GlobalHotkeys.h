// System-wide hotkeys: a key combination registered under an id fires while
// any program has the focus, and the id is handed to a handler.
//
// Modifiers are the hotkey flags (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4) and
// keys are virtual-key codes (platform/VirtualKeys.h). Register and
// Unregister are called from one thread (the UI thread); the handler may run
// on a thread of the backend, so it must only hand the id over (post it to
// the UI thread's queue).
#pragma once
#include <functional>
#include <memory>

namespace platform {

class GlobalHotkeys {
public:
    using Handler = std::function<void(int id)>;

    virtual ~GlobalHotkeys() = default;

    // false when the id is already registered, the key has no mapping, or the
    // combination is held already (by another client or under another id).
    virtual bool Register(int id, unsigned modifiers, unsigned virtualKey) = 0;
    // false when the id is not registered.
    virtual bool Unregister(int id) = 0;
};

// Key grabs on the root window of an X display (nullptr: $DISPLAY), watched
// by a thread of the backend that runs the handler. nullptr when the display
// cannot be opened.
std::unique_ptr<GlobalHotkeys> CreateX11GlobalHotkeys(GlobalHotkeys::Handler handler, const char* display = nullptr);

}  // namespace platform
