// Event messages: synchronous calls on the playback thread and asynchronous
// delivery through the callback thread.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"

#include <algorithm>
#include <iterator>
#include <system_error>

bool DAv3e::WantsSync(std::uint32_t syncBit)
{
    std::lock_guard lock(m_callbackLock);
    return m_callback && (m_callbackMask & syncBit);
}

int DAv3e::CallSync(std::uint32_t syncBit, std::uintptr_t param1, std::uintptr_t param2)
{
    libQEAudio::CallbackFunc function;
    std::uintptr_t user;
    {
        std::lock_guard lock(m_callbackLock);
        if (!m_callback || !(m_callbackMask & syncBit))
            return 0;
        function = m_callback;
        user = m_callbackUser;
    }
    const int result = function(this, user, syncBit, param1, param2);
    m_callbackResult = result;
    return result;
}

void DAv3e::Post(std::uint32_t asyncBit, std::uintptr_t param1, std::uintptr_t param2)
{
    std::lock_guard lock(m_callbackLock);
    if (m_callbackThread && (m_callbackMask & asyncBit))
        m_callbackThread->Post(asyncBit, param1, param2);
}

int DAv3e::Raise(std::uint32_t asyncBit, std::uint32_t syncBit, std::uintptr_t param1, std::uintptr_t param2)
{
    const int result = syncBit ? CallSync(syncBit, param1, param2) : 0;
    if (asyncBit)
        Post(asyncBit, param1, param2);
    return result;
}

// Delivers what was posted before, then joins; a callback that runs past
// the limit is left to finish on its own thread, which the player keeps
// (and Destroy joins), so the callback never outlives the player.
void DAv3e::EndCallbackThread()
{
    std::unique_ptr<CallbackThread> old;
    {
        std::lock_guard lock(m_callbackLock);
        old = std::move(m_callbackThread);
    }
    std::vector<std::unique_ptr<CallbackThread>> ended;
    {
        std::lock_guard lock(m_callbackLock);
        auto still = std::partition(m_abandonedCallbacks.begin(), m_abandonedCallbacks.end(),
                                    [](const auto& thread) { return !thread->HasEnded(); });
        std::move(still, m_abandonedCallbacks.end(), std::back_inserter(ended));
        m_abandonedCallbacks.erase(still, m_abandonedCallbacks.end());
    }
    ended.clear();
    if (old && !old->EndWithin(CallbackThread::kEndLimitMs)) {
        std::lock_guard lock(m_callbackLock);
        m_abandonedCallbacks.push_back(std::move(old));
    }
}

void DAv3e::JoinAbandonedCallbacks()
{
    std::vector<std::unique_ptr<CallbackThread>> threads;
    {
        std::lock_guard lock(m_callbackLock);
        threads.swap(m_abandonedCallbacks);
    }
    threads.clear();  // waits for each callback still running
}

bool DAv3e::OnCallbackThread()
{
    std::lock_guard lock(m_callbackLock);
    if (m_callbackThread && m_callbackThread->IsCurrentThread())
        return true;
    return std::any_of(m_abandonedCallbacks.begin(), m_abandonedCallbacks.end(),
                       [](const auto& thread) { return thread->IsCurrentThread(); });
}

int DAv3e::SetEventCallback(libQEAudio::CallbackFunc function, std::uint32_t mask, std::uintptr_t user)
{
    ClearError();
    if (OnCallbackThread()) {
        SetError(errParameter);
        return 0;
    }
    if (RefuseWhileDestroying())
        return 0;
    {
        std::lock_guard lock(m_callbackLock);
        m_callback = nullptr;
        m_callbackMask = 0;
    }
    EndCallbackThread();
    if (!function)
        return 1;
    std::unique_ptr<CallbackThread> thread;
    try {
        thread = std::make_unique<CallbackThread>(this, function, user, &m_callbackResult);
    } catch (const std::system_error&) {
        SetError(errThread);
        return 0;
    }
    std::lock_guard lock(m_callbackLock);
    // Destroy may have begun meanwhile (from a callback left running): the
    // new thread, which has been handed nothing, is joined right here.
    if (RefuseWhileDestroying())
        return 0;
    m_callbackThread = std::move(thread);
    m_callback = function;
    m_callbackMask = mask;
    m_callbackUser = user;
    return 1;
}
