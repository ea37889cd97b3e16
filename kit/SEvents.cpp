#include "kit/SEvents.h"

#include <algorithm>

namespace SOUI {

int SEventSet::SubscribeEvent(int eventId, EventHandler handler)
{
    m_slots.push_back({m_nextCookie, eventId, {}, std::move(handler)});
    return m_nextCookie++;
}

int SEventSet::SubscribeEvent(const WString& eventName, EventHandler handler)
{
    m_slots.push_back({m_nextCookie, 0, eventName, std::move(handler)});
    return m_nextCookie++;
}

void SEventSet::UnsubscribeEvent(int cookie)
{
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.cookie == cookie; }),
                  m_slots.end());
}

void SEventSet::FireEvent(EventArgs& evt)
{
    // Copy: a handler may change the subscriptions (or destroy the window
    // that owns this set, which the caller guards with a reference).
    std::vector<Slot> slots = m_slots;
    for (auto& s : slots) {
        bool match = s.eventName.empty() ? (s.eventId == -1 || s.eventId == evt.GetID()) : s.eventName == evt.GetName();
        if (match && s.handler && s.handler(&evt))
            ++evt.handled;
    }
}

}  // namespace SOUI
