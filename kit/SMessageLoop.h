// The UI thread's message loop: a queue of window messages and tasks that
// any thread may post to (waking the loop), message filters that see each
// message before it is dispatched, window timers, and nested loops for modal
// windows.
#pragma once
#include "kit/IBackend.h"
#include "kit/KitTypes.h"

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace SOUI {

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class IMessageFilter {
public:
    virtual ~IMessageFilter() = default;
    // TRUE swallows the message.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class SMessageLoop {
public:
    explicit SMessageLoop(IBackend& backend);

    // A filter belongs to the modal level it was added at (0: the outermost
    // loop) and sees only the messages handled at that level: a modal
    // dialog, message box or menu runs a loop of its own that the filters of
    // the window under it never see, as a separate loop would be.
    void AddMessageFilter(IMessageFilter* f);
    void RemoveMessageFilter(IMessageFilter* f);

    // Any thread.
    void PostMessage(const MSG& msg);
    void PostTask(std::function<void()> task);
    void PostQuitMessage(int code);

    // Runs until WM_QUIT; returns its code.
    int Run();
    // Runs until done() is true (checked after every message) or WM_QUIT,
    // which is passed on to the enclosing loop.
    void RunUntil(const std::function<bool()>& done);
    // RunUntil for a modal window: one modal level deeper while it runs.
    // modal is nullptr for a modal window not of the kit (the desktop's file
    // chooser).
    void RunModal(HWND modal, const std::function<bool()>& done);
    // Told of each modal window of the kit as its loop starts (before any
    // message of it): a scripted user (tests, automation) posts its input
    // from here.
    using ModalObserver = std::function<void(HWND modal)>;
    void SetModalObserver(ModalObserver observer) { m_modalObserver = std::move(observer); }
    // 0 in the outermost loop; +1 for each modal loop running.
    int ModalDepth() const { return m_modalDepth; }
    // Handles everything that is due now without waiting; returns how many
    // messages, tasks and timers were handled.
    int PumpPending();
    bool QuitRequested() const { return m_quit; }
    void ResetQuit() { m_quit = false; }

    // Window timers: WM_TIMER(id) to hwnd every period ms. Setting an existing
    // id restarts it.
    bool SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    void KillTimers(HWND hwnd);

    // Whether a key is down as of the message being handled: key-down and
    // key-up messages update it as they are dispatched, so it matches the
    // order of the input, as the system's GetKeyState does. A window losing
    // the focus clears it (the key-ups then go elsewhere).
    bool IsKeyDown(UINT vk) const { return vk < 256 && m_keys[vk]; }

    bool IsUIThread() const { return std::this_thread::get_id() == m_thread; }
    std::thread::id UIThread() const { return m_thread; }

private:
    struct Item {
        MSG msg;
        std::function<void()> task;
    };
    struct Filter {
        IMessageFilter* filter;
        int level;
    };
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        UINT period;
        std::uint32_t due;
    };
    bool TakeOne(Item& out);
    bool FireDueTimer();
    void Handle(Item& item);
    std::uint32_t NextTimeout();

    IBackend& m_backend;
    std::thread::id m_thread;
    std::mutex m_mutex;
    std::deque<Item> m_queue;
    std::vector<Timer> m_timers;
    std::vector<Filter> m_filters;
    int m_modalDepth = 0;
    ModalObserver m_modalObserver;
    bool m_keys[256] = {};
    bool m_quit = false;
    int m_quitCode = 0;
};

}  // namespace SOUI
