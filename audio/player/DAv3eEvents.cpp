// Event messages: synchronous calls on the playback thread and asynchronous
// delivery through the callback thread.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"

#include <algorithm>
#include <chrono>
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
        m_syncCall = m_registration;
    }
    const int result = function(this, user, syncBit, param1, param2);
    {
        std::lock_guard lock(m_callbackLock);
        m_syncCall.reset();
    }
    m_syncCallDone.notify_all();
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
// the threads being ended that have ended.
void DAv3e::EndCallbackThread(std::shared_ptr<CallbackThread> ending)
{
    if (ending) {
        ending->EndWithin(CallbackThread::kEndLimitMs);
        ending.reset();
    }
    FreeEndedCallbacks();
}

// Without a lock, for the application's registration: within one limit,
// every callback thread being ended (the one it retired, and one that a
// callback's registration retired just before) delivers what was posted to
// it, and a synchronous call of an earlier registration returns. None
// starts later: the registration is cleared. Then frees the threads that
// have ended.
void DAv3e::EndEarlierCallbacks(std::uint64_t registration)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CallbackThread::kEndLimitMs);
    std::vector<std::shared_ptr<CallbackThread>> ending;
    {
        std::unique_lock lock(m_callbackLock);
        ending = m_endingCallbacks;
        m_syncCallDone.wait_until(lock, deadline, [&] { return !m_syncCall || *m_syncCall == registration; });
    }
    for (const auto& thread : ending) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        thread->EndWithin(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
    }
    ending.clear();  // each is still among those being ended, or has ended
    FreeEndedCallbacks();
}

// Frees every thread being ended that has ended, here, where no lock is
// held that a callback or the playback thread may wait for.
void DAv3e::FreeEndedCallbacks()
{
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
        ForgetThread(thread->Id());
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

// Two registrations may run at once: the application's, and one from a
// synchronous callback on the playback thread (the callback threads may not
// register). The application's is the last word: from its start, a
// registration by a callback called under an earlier one is refused, at its
// start or at its install, whichever comes later; one installed before is
// retired and ended by it like any other.
int DAv3e::SetEventCallback(libQEAudio::CallbackFunc function, std::uint32_t mask, std::uintptr_t user)
{
    ClearError();
    if (OnCallbackThread()) {
        SetError(errParameter);
        return 0;
    }
    if (RefuseWhileDestroying())
        return 0;
    const bool fromCallback = IsPlaybackThread();
    std::uint64_t registration = 0;
    std::shared_ptr<CallbackThread> ending;
    {
        std::lock_guard lock(m_callbackLock);
        if (fromCallback && m_syncCall != m_registration) {
            SetError(errParameter);
            return 0;
        }
        if (!fromCallback)
            ++m_registration;
        registration = m_registration;
        m_callback = nullptr;
        m_callbackMask = 0;
        ending = RetireCallbackThread();
    }
    if (fromCallback) {
        EndCallbackThread(std::move(ending));
    } else {
        ending.reset();  // among those being ended
        EndEarlierCallbacks(registration);
    }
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
        // Destroy, or the application's registration, may have begun
        // meanwhile: the new thread, which has been handed nothing, ends
        // when it goes out of scope, after the lock.
        if (!m_destroying && registration == m_registration) {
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
