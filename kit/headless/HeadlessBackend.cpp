/*
 * Peers enter a table keyed by their owning window, so tests can reach them by handle. The virtual
 * clock and the wake flag share one mutex and condition variable. Injected input goes through the
 * ordinary message queue and is then drained by Pump on the calling thread.
 */
#include "kit/headless/HeadlessBackend.h"

#include "kit/SApplication.h"
#include "kit/WindowApi.h"

#include <iterator>

namespace SOUI {

namespace {
// Removes its entry from the backend's table when the window drops its peer.
class TrackedPeer : public HeadlessPeer {
public:
    TrackedPeer(std::map<CSimpleWnd*, HeadlessPeer*>& table, CSimpleWnd* owner) : m_table(table), m_owner(owner)
    {
        // A newer peer for the same owner overwrites the older entry.
        m_table[owner] = this;
    }
    ~TrackedPeer() override
    {
        auto it = m_table.find(m_owner);
        // Erasing only our own entry keeps a newer peer for the same window in the table when an
        // older one is destroyed.
        if (it != m_table.end() && it->second == this)
            m_table.erase(it);
    }

private:
    std::map<CSimpleWnd*, HeadlessPeer*>& m_table;
    CSimpleWnd* m_owner;
};
}  // namespace

std::unique_ptr<INativePeer> HeadlessBackend::CreatePeer(CSimpleWnd* owner, const PeerParams& params)
{
    auto peer = std::make_unique<TrackedPeer>(m_peers, owner);
    peer->rect = params.rect;
    return peer;
}

HeadlessPeer* HeadlessBackend::PeerOf(HWND hwnd) const
{
    CSimpleWnd* w = FromHandle(hwnd);
    auto it = m_peers.find(w);
    return it == m_peers.end() ? nullptr : it->second;
}

std::uint32_t HeadlessBackend::Now()
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void HeadlessBackend::AdvanceTime(std::uint32_t ms)
{
    std::lock_guard lock(m_mutex);
    m_now += ms;
}

void HeadlessBackend::WaitForWork(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // A Wake that came before this wait is consumed here, so it is not lost.
    if (m_woken) {
        m_woken = false;
        return;
    }
    // With auto-advance, a finite wait jumps the clock by the whole timeout and returns at once:
    // at 1000, a 250 ms wait leaves 1250. 0xFFFFFFFF means no timeout and always blocks.
    if (timeoutMs != 0xFFFFFFFFu && m_autoAdvance) {
        m_now += timeoutMs;
        return;
    }
    if (timeoutMs == 0xFFFFFFFFu)
        m_cv.wait(lock, [this] { return m_woken; });
    else
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_woken; });
    // Cleared after a wake or a timeout alike, so the next wait starts fresh.
    m_woken = false;
}

void HeadlessBackend::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    // Notifying after the lock is released spares the woken waiter from blocking on the mutex
    // again.
    m_cv.notify_all();
}

void HeadlessBackend::Pump()
{
    if (SApplication* app = SApplication::getSingletonPtr())
        while (app->GetMsgLoop().PumpPending() > 0) {}
}

void HeadlessBackend::Run(std::uint32_t ms)
{
    // Steps are whole 10 ms units: Run(25) makes three steps and advances 30 ms.
    for (std::uint32_t t = 0; t < ms; t += 10) {
        AdvanceTime(10);
        Pump();
    }
}

void HeadlessBackend::MouseMove(HWND hwnd, int x, int y)
{
    PostMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    Pump();
}

void HeadlessBackend::MouseDown(HWND hwnd, int x, int y)
{
    PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    Pump();
}

void HeadlessBackend::MouseUp(HWND hwnd, int x, int y)
{
    PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump();
}

void HeadlessBackend::Click(HWND hwnd, int x, int y)
{
    MouseMove(hwnd, x, y);
    MouseDown(hwnd, x, y);
    MouseUp(hwnd, x, y);
}

void HeadlessBackend::RightClick(HWND hwnd, int x, int y)
{
    MouseMove(hwnd, x, y);
    PostMessage(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    PostMessage(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(x, y));
    Pump();
}

void HeadlessBackend::Wheel(HWND hwnd, int x, int y, int delta)
{
    // The delta goes in the high word of wParam; the low word (key state) is 0.
    PostMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(x, y));
    Pump();
}

void HeadlessBackend::Key(HWND hwnd, UINT vk)
{
    PostMessage(hwnd, WM_KEYDOWN, vk, 0);
    Pump();
}

void HeadlessBackend::KeyUp(HWND hwnd, UINT vk)
{
    PostMessage(hwnd, WM_KEYUP, vk, 0);
    Pump();
}

void HeadlessBackend::KeyCombo(HWND hwnd, std::initializer_list<UINT> modifiers, UINT vk)
{
    for (UINT m : modifiers)
        PostMessage(hwnd, WM_KEYDOWN, m, 0);
    PostMessage(hwnd, WM_KEYDOWN, vk, 0);
    PostMessage(hwnd, WM_KEYUP, vk, 0);
    // With Ctrl and Shift, the order is Ctrl down, Shift down, key down, key up, Shift up, Ctrl
    // up.
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        PostMessage(hwnd, WM_KEYUP, *it, 0);
    Pump();
}

void HeadlessBackend::Type(HWND hwnd, const std::u16string& text)
{
    for (char16_t c : text)
        PostMessage(hwnd, WM_CHAR, c, 0);
    Pump();
}

void HeadlessBackend::Compose(HWND hwnd, const std::u16string& text, int cursor)
{
    // The text is put on the window before the message is posted, so the handler finds it when
    // WM_IME_COMPOSITION arrives.
    if (CSimpleWnd* wnd = FromHandle(hwnd))
        wnd->SetComposition(text, cursor);
    PostMessage(hwnd, WM_IME_COMPOSITION, 0, 0);
    Pump();
}

CRect HeadlessBackend::GetWorkAreaAt(CPoint pt)
{
    // The first monitor whose area holds the point wins.
    for (const Monitor& m : m_otherMonitors)
        if (m.area.PtInRect(pt))
            return m.workArea;
    return m_workArea;
}

}  // namespace SOUI
