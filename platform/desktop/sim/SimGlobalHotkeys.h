// Hotkeys for tests: records what is registered, lets a test mark
// combinations as held by another program, and delivers a pressed
// combination to the handler on the caller's thread.
#pragma once
#include "platform/desktop/GlobalHotkeys.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace platform {

class SimGlobalHotkeys : public GlobalHotkeys {
public:
    explicit SimGlobalHotkeys(Handler handler = {}) : m_handler(std::move(handler)) {}

    bool Register(int id, unsigned modifiers, unsigned virtualKey) override;
    bool Unregister(int id) override;

    // Another program holds this combination: registering it fails.
    void HoldByOtherProgram(unsigned modifiers, unsigned virtualKey);
    // Presses a combination; true when it was registered (the handler ran).
    bool Press(unsigned modifiers, unsigned virtualKey);

    bool IsRegistered(int id) const { return m_byId.count(id) != 0; }
    std::vector<int> RegisteredIds() const;
    // Every Register call in order, successful or not.
    const std::vector<int>& RegisterAttempts() const { return m_attempts; }
    int UnregisterCalls() const { return m_unregisterCalls; }

private:
    using Combo = std::pair<unsigned, unsigned>;
    Handler m_handler;
    std::map<int, Combo> m_byId;
    std::set<Combo> m_heldElsewhere;
    std::vector<int> m_attempts;
    int m_unregisterCalls = 0;
};

}  // namespace platform
