// An event in the style the program was designed with: manual reset (stays
// set until Reset) or auto reset (one waiter passes, then it is clear again).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false) : m_manual(manualReset), m_set(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set; timeoutMs 0xFFFFFFFF waits forever.
    // Returns false on time-out.
    bool Wait(std::uint32_t timeoutMs = 0xFFFFFFFFu);

private:
    const bool m_manual;
    bool m_set;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

}  // namespace platform
