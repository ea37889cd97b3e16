// One running instance per user: a lock held for the life of the process,
// and a local socket on which the running instance takes requests from a
// second start (today one: come to the front).
//
// Files, for the guard name N:
//   $XDG_RUNTIME_DIR/N.lock and N.sock when that folder is set;
//   else <fallback folder>/N.lock and N.sock (the per-user folder);
//   else /tmp/N-<uid>.lock and N-<uid>.sock.
// The lock is flock() on the lock file, so the kernel drops it when the
// process ends in any way; a stale file never blocks a later start.
#pragma once
#include "platform/Text.h"

#include <functional>
#include <string>
#include <thread>

namespace platform {

inline constexpr char16_t kSingleInstanceMutexName[] = u"{264F6D43-436A-43F4-BB0E-E0B1FD683E75}";

class SingleInstanceGuard {
public:
    enum class Request {
        None,     // nothing pending
        Show,     // bring the main window to the front
        Ignored,  // a message from another user, or one we do not know
    };

    explicit SingleInstanceGuard(std::u16string_view name = kSingleInstanceMutexName);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Where the files go when $XDG_RUNTIME_DIR is not set (UTF-8 path).
    void SetFallbackFolder(std::string folder) { m_fallbackFolder = std::move(folder); }

    // True when this process now holds the lock (or already did); false when
    // another holder has it, the name is empty or not a plain file name, or
    // the lock file cannot be used (not a regular file of ours). While held,
    // the guard also listens for requests (see RequestFd); a failure to
    // listen is logged and does not undo the lock.
    bool Acquire();
    // Stops listening and drops the lock. Stop any SingleInstanceListener
    // on this guard first.
    void Release();
    bool Held() const { return m_lockFd >= 0; }

    // Asks the instance holding the lock to come to the front. True when the
    // request was delivered to a listening instance.
    bool RequestShow() const;

    // While held: a descriptor that becomes readable when a request is
    // pending, for a UI loop to watch; -1 otherwise.
    int RequestFd() const { return m_socketFd; }
    // Takes one pending request without blocking.
    Request ReadRequest();

    std::string LockPath() const;
    std::string SocketPath() const;

private:
    std::string FilePath(const char* suffix) const;
    void StartListening();

    std::string m_name;  // UTF-8
    std::string m_fallbackFolder;
    int m_lockFd = -1;
    int m_socketFd = -1;
    std::string m_boundSocketPath;
};

// Waits for requests on a held guard on its own thread and calls onShow for
// each "show" request, on that thread (hand it to the UI thread, e.g. by
// posting a message). The destructor stops and joins the thread; destroy
// the listener before releasing the guard.
class SingleInstanceListener {
public:
    SingleInstanceListener(SingleInstanceGuard& guard, std::function<void()> onShow);
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

    // False when the guard was not held or the thread could not start.
    bool Running() const { return m_thread.joinable(); }

private:
    void Run();

    SingleInstanceGuard& m_guard;
    std::function<void()> m_onShow;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace platform
