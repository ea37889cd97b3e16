/*
 * Delivers events to handlers subscribed to every id. The handler set lives in a shared State, so
 * queued async deliveries can notice that the centre was deleted. getSingletonPtr returns the
 * centre constructed last.
 */
#include "kit/SNotifyCenter.h"

#include "kit/SApplication.h"

namespace SOUI {
namespace {
SNotifyCenter* g_notifyCenter = nullptr;
}

SNotifyCenter::SNotifyCenter()
{
    g_notifyCenter = this;
}

SNotifyCenter::~SNotifyCenter()
{
    // Clears the global only while it still points here, so deleting an older centre leaves a
    // newer one registered.
    if (g_notifyCenter == this)
        g_notifyCenter = nullptr;
}

SNotifyCenter* SNotifyCenter::getSingletonPtr()
{
    return g_notifyCenter;
}

void SNotifyCenter::FireEventSync(EventArgs* evt)
{
    if (!evt)
        return;
    auto state = m_state;  // a handler may delete the centre
    state->handlers.FireEvent(*evt);
}

void SNotifyCenter::FireEventAsync(EventArgs* evt)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!evt || !app)
        return;
    // hold adds a reference, so the event outlives the caller's Release until the task runs;
    // through weak, a deleted centre's queued events are dropped.
    SAutoRefPtr<EventArgs> hold(evt);
    std::weak_ptr<State> weak = m_state;
    app->GetMsgLoop().PostTask([weak, hold] {
        if (auto state = weak.lock())
            state->handlers.FireEvent(*hold);
    });
}

int SNotifyCenter::RegisterEventMap(EventHandler handler)
{
    // Every event id: a handler of the centre sees all that is fired.
    return m_state->handlers.SubscribeAll(std::move(handler));
}

void SNotifyCenter::UnregisterEventMap(int cookie)
{
    m_state->handlers.UnsubscribeEvent(cookie);
}

}  // namespace SOUI
