// The notify centre: events fired from any thread are delivered on the UI
// thread, in firing order, to the handlers registered with it.
#pragma once
#include "kit/SEvents.h"

#include <memory>
#include <mutex>

namespace SOUI {

class SNotifyCenter {
public:
    SNotifyCenter();  // needs the application object (its message loop)
    ~SNotifyCenter();
    SNotifyCenter(const SNotifyCenter&) = delete;
    SNotifyCenter& operator=(const SNotifyCenter&) = delete;
    static SNotifyCenter* getSingletonPtr();

    // UI thread: handlers run now.
    void FireEventSync(EventArgs* evt);
    // Any thread: the centre keeps a reference and fires the event on the UI
    // thread. Events still queued when the centre is deleted are dropped.
    void FireEventAsync(EventArgs* evt);

    // UI thread.
    int RegisterEventMap(EventHandler handler);
    void UnregisterEventMap(int cookie);

private:
    struct State {
        SEventSet handlers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace SOUI
