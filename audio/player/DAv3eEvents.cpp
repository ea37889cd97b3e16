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

// Under the callback lock: the current thread joins those being ended, so
// that its callback, still running, stays known as a callback. No message is
// posted to it any more.
std::shared_ptr<CallbackThread> DAv3e::RetireCallbackThread()
{
    if (!m_callbackThread)
        return nullptr;
    m_endingCallbacks.push_back(m_callbackThread);
    return std::move(m_callbackThread);
}

// Without a lock: delivers what was posted to `ending` before and waits up
// to the limit for it; a callback that runs past the limit goes on running
// on its thread, which stays among those being ended until it returns (and
// Destroy joins it), so the callback never outlives the player. Then frees
// every thread being ended that has ended, here, where no lock is held that
// a callback or the playback thread may wait for.
void DAv3e::EndCallbackThread(std::shared_ptr<CallbackThread> ending)
{
    if (ending) {
        ending->EndWithin(CallbackThread::kEndLimitMs);
        ending.reset();
    }
    std::vector<std::shared_ptr<CallbackThread>> ended;
    {
        std::lock_guard lock(m_callbackLock);
        auto still = std::partition(m_endingCallbacks.begin(), m_endingCallbacks.end(),
                                    [](const auto& thread) { return !thread->HasEnded(); });
        std::move(still, m_endingCallbacks.end(), std::back_inserter(ended));
        m_endingCallbacks.erase(still, m_endingCallbacks.end());
    }
    // Before the join, while no other thread can have the ended one's id.
    for (const auto& thread : ended)
        ForgetDescriptions(thread->Id());
}

void DAv3e::JoinEndingCallbacks()
{
    std::vector<std::shared_ptr<CallbackThread>> threads;
    {
        std::lock_guard lock(m_callbackLock);
        threads.swap(m_endingCallbacks);
    }
    threads.clear();  // waits for each callback still running
}

bool DAv3e::OnCallbackThread()
{
    std::lock_guard lock(m_callbackLock);
    if (m_callbackThread && m_callbackThread->IsCurrentThread())
        return true;
    return std::any_of(m_endingCallbacks.begin(), m_endingCallbacks.end(),
                       [](const auto& thread) { return thread->IsCurrentThread(); });
}

// Two registrations may run at once (the application's, and one from a
// synchronous callback on the playback thread): each ends the thread it
// found, and the one that installs last replaces the other, whose thread is
// ended like any other.
int DAv3e::SetEventCallback(libQEAudio::CallbackFunc function, std::uint32_t mask, std::uintptr_t user)
{
    ClearError();
    if (OnCallbackThread()) {
        SetError(errParameter);
        return 0;
    }
    if (RefuseWhileDestroying())
        return 0;
    std::shared_ptr<CallbackThread> ending;
    {
        std::lock_guard lock(m_callbackLock);
        m_callback = nullptr;
        m_callbackMask = 0;
        ending = RetireCallbackThread();
    }
    EndCallbackThread(std::move(ending));
    if (!function)
        return 1;
    std::shared_ptr<CallbackThread> thread;
    try {
        thread = std::make_shared<CallbackThread>(this, function, user, &m_callbackResult);
    } catch (const std::system_error&) {
        SetError(errThread);
        return 0;
    }
    bool installed = false;
    {
        std::lock_guard lock(m_callbackLock);
        // Destroy may have begun meanwhile: the new thread, which has been
        // handed nothing, ends when it goes out of scope, after the lock.
        if (!m_destroying) {
            ending = RetireCallbackThread();
            m_callbackThread = std::move(thread);
            m_callback = function;
            m_callbackMask = mask;
            m_callbackUser = user;
            installed = true;
        }
    }
    if (!installed) {
        SetError(errParameter);
        return 0;
    }
    EndCallbackThread(std::move(ending));
    return 1;
}
