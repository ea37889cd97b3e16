// A backend without a display: windows live in memory (the host keeps its
// pixels), input is injected, and the clock is virtual. With auto-advance on
// (the default), waiting for a timer moves the clock to it at once, so modal
// loops and animations finish without real waiting; other waits (for a
// worker thread's PostMessage) block for real until woken.
#pragma once
#include "kit/IBackend.h"
#include "kit/CSimpleWnd.h"

#include <condition_variable>
#include <initializer_list>
#include <string>
#include <map>
#include <mutex>
#include <vector>

namespace SOUI {

class HeadlessPeer : public INativePeer {
public:
    void SetRect(const CRect& rc) override { rect = rc; }
    void Show(bool show, bool activate) override
    {
        visible = show;
        activated |= show && activate;
    }
    void SetTitle(const std::u16string& t) override { title = t; }
    void SetTopMost(bool on) override { topMost = on; }
    void SetOpacity(BYTE a) override
    {
        opacity = a;
        ++opacityChanges;
    }
    void Invalidate() override { invalid = true; }
    void OutlineChanged() override { ++outlineChanges; }
    void SetInputCaret(const CRect& rc) override { inputCaret = rc; }

    CRect rect;
    bool visible = false;
    bool activated = false;
    std::u16string title;
    bool topMost = false;
    BYTE opacity = 255;
    int opacityChanges = 0;
    bool invalid = false;
    int outlineChanges = 0;
    CRect inputCaret;
};

class HeadlessBackend : public IBackend {
public:
    std::unique_ptr<INativePeer> CreatePeer(CSimpleWnd* owner, const PeerParams& params) override;
    std::uint32_t Now() override;
    void WaitForWork(std::uint32_t timeoutMs) override;
    void Wake() override;
    CRect GetWorkArea() override { return m_workArea; }
    // The monitor holding the point among those set (the primary one's work
    // area when none holds it).
    CRect GetWorkAreaAt(CPoint pt) override;
    CPoint GetCursorPos() override { return m_cursor; }

    void AdvanceTime(std::uint32_t ms);
    void SetAutoAdvance(bool on) { m_autoAdvance = on; }
    void SetWorkArea(const CRect& rc) { m_workArea = rc; }
    // Monitors beside the primary one: each its whole area and work area.
    struct Monitor {
        CRect area;
        CRect workArea;
    };
    void SetOtherMonitors(std::vector<Monitor> monitors) { m_otherMonitors = std::move(monitors); }
    void SetCursorPos(CPoint pt) { m_cursor = pt; }
    // The peer of a live window, or nullptr.
    HeadlessPeer* PeerOf(HWND hwnd) const;

    // Input, posted to the window like real input (message filters see it)
    // and handled before returning. Points are client coordinates.
    static void MouseMove(HWND hwnd, int x, int y);
    static void MouseDown(HWND hwnd, int x, int y);
    static void MouseUp(HWND hwnd, int x, int y);
    static void Click(HWND hwnd, int x, int y);
    static void RightClick(HWND hwnd, int x, int y);
    static void Wheel(HWND hwnd, int x, int y, int delta);
    static void Key(HWND hwnd, UINT vk);
    static void KeyUp(HWND hwnd, UINT vk);
    // The modifiers (VK_CONTROL, VK_SHIFT, VK_MENU) go down in order, the
    // key is pressed, then everything is released in reverse.
    static void KeyCombo(HWND hwnd, std::initializer_list<UINT> modifiers, UINT vk);
    // Text as the input method delivers it: one WM_CHAR per UTF-16 unit.
    static void Type(HWND hwnd, const std::u16string& text);
    // The input method composing text (empty: composition over) with its
    // cursor in UTF-16 units.
    static void Compose(HWND hwnd, const std::u16string& text, int cursor);
    // Handles everything pending in the loop.
    static void Pump();
    // Advances the clock step by step (10 ms) for ms, pumping at each step,
    // so timers and the animation timeline run as they would in real time.
    void Run(std::uint32_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
    std::uint32_t m_now = 1000;
    bool m_autoAdvance = true;
    CRect m_workArea{0, 0, 1280, 984};
    std::vector<Monitor> m_otherMonitors;
    CPoint m_cursor;
    std::map<CSimpleWnd*, HeadlessPeer*> m_peers;
};

}  // namespace SOUI
