// Event messages: synchronous calls on the playback thread and asynchronous
// delivery through the callback thread.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"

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

void DAv3e::EndCallbackThread()
{
    std::unique_ptr<CallbackThread> old;
    {
        std::lock_guard lock(m_callbackLock);
        old = std::move(m_callbackThread);
    }
    old.reset();  // delivers what was posted before, then joins
}

int DAv3e::SetEventCallback(libQEAudio::CallbackFunc function, std::uint32_t mask, std::uintptr_t user)
{
    ClearError();
    {
        std::lock_guard lock(m_callbackLock);
        if (m_callbackThread && m_callbackThread->IsCurrentThread()) {
            SetError(errParameter);
            return 0;
        }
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
    m_callbackThread = std::move(thread);
    m_callback = function;
    m_callbackMask = mask;
    m_callbackUser = user;
    return 1;
}
