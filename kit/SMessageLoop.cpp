/*
 * Runs the UI thread's loop. Any thread appends messages and tasks to a mutex-guarded deque and
 * wakes the backend. The loop thread takes them one at a time: Handle runs a task, or records
 * WM_QUIT and key state, offers the message to the filters of the current modal level and then
 * dispatches it. PumpPending drains the queue, fires due timers and drains again. RunUntil
 * alternates pumping with waiting for the nearest timer, and RunModal raises the modal depth
 * around a nested RunUntil.
 */
#include "kit/SMessageLoop.h"

#include "kit/WindowApi.h"
#include "kit/Messages.h"

#include <algorithm>
#include <iterator>

namespace SOUI {

SMessageLoop::SMessageLoop(IBackend& backend) : m_backend(backend), m_thread(std::this_thread::get_id()) {}

void SMessageLoop::AddMessageFilter(IMessageFilter* f)
{
    // A filter already present, at any level, is not added again; a new one is bound to the modal
    // depth current at the call.
    if (std::none_of(m_filters.begin(), m_filters.end(), [f](const Filter& e) { return e.filter == f; }))
        m_filters.push_back({f, m_modalDepth});
}

void SMessageLoop::RemoveMessageFilter(IMessageFilter* f)
{
    m_filters.erase(std::remove_if(m_filters.begin(), m_filters.end(), [f](const Filter& e) { return e.filter == f; }),
                    m_filters.end());
}

void SMessageLoop::PostMessage(const MSG& msg)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({msg, {}});
    }
    m_backend.Wake();
}

void SMessageLoop::PostTask(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({{}, std::move(task)});
    }
    m_backend.Wake();
}

void SMessageLoop::PostQuitMessage(int code)
{
    PostMessage({nullptr, WM_QUIT, static_cast<WPARAM>(code), 0});
}

bool SMessageLoop::TakeOne(Item& out)
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void SMessageLoop::Handle(Item& item)
{
    if (item.task) {
        item.task();
        return;
    }
    MSG& msg = item.msg;
    // WM_QUIT is never dispatched; it only sets m_quit, which stops each nested RunUntil in turn
    // up to the outermost Run.
    if (msg.message == WM_QUIT) {
        m_quit = true;
        m_quitCode = static_cast<int>(msg.wParam);
        return;
    }
    if ((msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) && msg.wParam < 256)
        m_keys[msg.wParam] = msg.message == WM_KEYDOWN;
    // A key released while another program has the focus is never seen:
    // losing the focus lets go of every key.
    if (msg.message == WM_ACTIVATE && LOWORD(msg.wParam) == WA_INACTIVE)
        std::fill(std::begin(m_keys), std::end(m_keys), false);
    // Copy: a filter may remove itself (or another) while it runs.
    const std::vector<Filter> filters = m_filters;
    for (const Filter& f : filters) {
        if (f.level != m_modalDepth)
            continue;
        // The copy may still hold a filter that an earlier filter removed; it is skipped unless
        // the same filter is still registered at the same level.
        auto live = [&f](const Filter& e) { return e.filter == f.filter && e.level == f.level; };
        if (std::none_of(m_filters.begin(), m_filters.end(), live))
            continue;
        if (f.filter->PreTranslateMessage(&msg))
            return;
    }
    DispatchMessage(msg);
}

bool SMessageLoop::FireDueTimer()
{
    std::uint32_t now = m_backend.Now();
    for (auto& t : m_timers) {
        // The signed difference survives the 32-bit clock wrapping: with now 5 and due 0xFFFFFFF0,
        // now - due is 21, so the timer is due.
        if (static_cast<std::int32_t>(now - t.due) >= 0) {
            Item item{{t.hwnd, WM_TIMER, t.id, 0}, {}};
            // due moves on before the handler runs, and the loop returns right after, so a handler
            // that sets or kills timers does not touch t afterwards.
            t.due = now + t.period;
            Handle(item);
            return true;
        }
    }
    return false;
}

std::uint32_t SMessageLoop::NextTimeout()
{
    if (m_timers.empty())
        return 0xFFFFFFFFu;
    std::uint32_t now = m_backend.Now();
    std::int32_t best = 0x7fffffff;
    for (auto& t : m_timers)
        best = std::min(best, static_cast<std::int32_t>(t.due - now));
    return best < 0 ? 0 : static_cast<std::uint32_t>(best);
}

int SMessageLoop::PumpPending()
{
    int n = 0;
    Item item;
    while (!m_quit && TakeOne(item)) {
        Handle(item);
        ++n;
    }
    // Timers come after the queue, as the system's loop does; each due timer
    // fires once per pump.
    for (size_t guard = 0; !m_quit && guard < m_timers.size() + 1 && FireDueTimer(); ++guard)
        ++n;
    // The guard above caps firings at one more than the timer count, since a 0 ms timer is due
    // again at once. This second drain then takes what the timer handlers posted during the same
    // pump.
    while (!m_quit && TakeOne(item)) {
        Handle(item);
        ++n;
    }
    return n;
}

void SMessageLoop::RunUntil(const std::function<bool()>& done)
{
    while (!m_quit && !done()) {
        if (PumpPending() > 0)
            continue;
        if (m_quit || done())
            break;
        m_backend.WaitForWork(NextTimeout());
    }
}

void SMessageLoop::RunModal(HWND modal, const std::function<bool()>& done)
{
    // The observer runs before the depth rises, so any filter it adds belongs to the level of the
    // window under the modal one.
    if (m_modalObserver && modal)
        m_modalObserver(modal);
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(m_modalDepth);
    RunUntil(done);
}

int SMessageLoop::Run()
{
    RunUntil([] { return false; });
    // m_quit is cleared so Run can be called again; RunUntil leaves it set so that enclosing loops
    // stop as well.
    m_quit = false;
    return m_quitCode;
}

bool SMessageLoop::SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs)
{
    std::uint32_t due = m_backend.Now() + periodMs;
    for (auto& t : m_timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.period = periodMs;
            t.due = due;
            return true;
        }
    m_timers.push_back({hwnd, id, periodMs, due});
    m_backend.Wake();
    return true;
}

bool SMessageLoop::KillTimer(HWND hwnd, UINT_PTR id)
{
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

void SMessageLoop::KillTimers(HWND hwnd)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   m_timers.end());
}

}  // namespace SOUI
