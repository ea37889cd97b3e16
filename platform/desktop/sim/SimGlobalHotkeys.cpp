/*
 * Keeps registrations in an id-to-combination map. Register refuses a taken id, a combination held
 * by another program, or a combination that another id already uses. Press runs the handler for
 * the id that holds the pressed combination.
 */
#include "platform/desktop/sim/SimGlobalHotkeys.h"

namespace platform {

bool SimGlobalHotkeys::Register(int id, unsigned modifiers, unsigned virtualKey)
{
    // The attempt is recorded before any check, so refused calls appear too.
    m_attempts.push_back(id);
    const Combo combo{modifiers, virtualKey};
    if (m_byId.count(id) || m_heldElsewhere.count(combo))
        return false;
    for (const auto& [otherId, other] : m_byId)
        if (other == combo)
            return false;
    m_byId[id] = combo;
    return true;
}

bool SimGlobalHotkeys::Unregister(int id)
{
    ++m_unregisterCalls;
    return m_byId.erase(id) != 0;
}

void SimGlobalHotkeys::HoldByOtherProgram(unsigned modifiers, unsigned virtualKey)
{
    m_heldElsewhere.insert({modifiers, virtualKey});
}

bool SimGlobalHotkeys::Press(unsigned modifiers, unsigned virtualKey)
{
    // Register keeps combinations unique, so at most one id matches and the handler runs at most
    // once.
    for (const auto& [id, combo] : m_byId)
        if (combo == Combo{modifiers, virtualKey}) {
            if (m_handler)
                m_handler(id);
            return true;
        }
    return false;
}

std::vector<int> SimGlobalHotkeys::RegisteredIds() const
{
    std::vector<int> ids;
    for (const auto& entry : m_byId)
        ids.push_back(entry.first);
    return ids;
}

}  // namespace platform
