// Telling a held key's auto-repeat from the user pressing it again, on a real
// X server: a press whose release reached no window of the program (the
// window with the focus went away first, as a dialog closed by Enter does)
// is a new press however soon it comes; a key really held down still
// repeats.
#include "kit/CSimpleWnd.h"
#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace SOUI;
using xvfbtest::Shell;

namespace {

class KeyWindow : public CSimpleWnd {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override
    {
        result = 0;
        switch (msg) {
        case WM_KEYDOWN:
            if (wp == VK_RETURN) {
                repeats.push_back((HIWORD(lp) & KF_REPEAT) != 0);
                ++presses;
            }
            return TRUE;
        case WM_USER + 1:
            ShowWindow(wp ? SW_SHOW : SW_HIDE);
            return TRUE;
        case WM_USER + 2:
            done = true;
            return TRUE;
        default:
            return FALSE;
        }
    }
    std::vector<bool> repeats;       // one per WM_KEYDOWN of Return: KF_REPEAT
    std::atomic<size_t> presses{0};  // its size, for the driver thread
    bool done = false;
};

// The server's side of the Return key, on a connection of the driver's own:
// whether it is down, and whether holding it repeats. Auto-repeat is off
// while the key goes down and up around the hidden window, so that how long
// that takes cannot matter; it is on again while the key is held.
class ReturnKey {
public:
    ReturnKey() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_code = XKeysymToKeycode(m_display, XK_Return);
        XKeyboardState state{};
        XGetKeyboardControl(m_display, &state);
        m_repeated = (state.auto_repeats[m_code / 8] >> (m_code % 8)) & 1;
    }
    ~ReturnKey()
    {
        if (!m_display)
            return;
        SetRepeat(m_repeated);
        XCloseDisplay(m_display);
    }
    void SetRepeat(bool on)
    {
        XKeyboardControl control{};
        control.key = m_code;
        control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
        XChangeKeyboardControl(m_display, KBKey | KBAutoRepeatMode, &control);
        XSync(m_display, False);
    }
    bool IsDown()
    {
        char keys[32];
        XQueryKeymap(m_display, keys);
        return (keys[m_code / 8] >> (m_code % 8)) & 1;
    }
    bool Ready() const { return m_display != nullptr; }

private:
    Display* m_display;
    int m_code = 0;
    bool m_repeated = true;
};

TEST(KeyRepeat, APressAfterAnUnseenReleaseIsNewAndAHeldKeyRepeats)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    KeyWindow wnd;
    ASSERT_NE(wnd.CreateNative(u"KeyRepeatTest", WS_POPUP, 0, 100, 100, 200, 100, nullptr), nullptr);
    wnd.ShowWindow(SW_SHOW);
    const HWND hwnd = wnd.GetHwnd();

    std::string stalled;  // the step the driver waited for in vain
    std::thread driver([&] {
        ReturnKey key;
        const auto step = [&](const char* what, const std::function<bool()>& done) {
            if (stalled.empty() && !xvfbtest::PollUntil(done, std::chrono::seconds(30)))
                stalled = what;
            return stalled.empty();
        };
        const auto visible = [] { return !Shell("xdotool search --onlyvisible --name '^KeyRepeatTest$'").empty(); };
        const std::string wid =
            Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KeyRepeatTest$' | head -1");
        if (wid.empty() || !key.Ready()) {
            stalled = "the window or the display";
        } else {
            // Return goes down in the window, which then goes away before
            // the key comes up: the release reaches no window of ours.
            key.SetRepeat(false);
            Shell("xdotool mousemove 1200 1000 windowfocus --sync " + wid + " keydown Return");
            step("the first press", [&] { return wnd.presses >= 1; });
            PostMessage(hwnd, WM_USER + 1, 0);
            step("the window hidden", [&] { return !visible(); });
            Shell("xdotool keyup Return");
            step("the key up", [&] { return !key.IsDown(); });
            PostMessage(hwnd, WM_USER + 1, 1);
            // Back, it is pressed again at once (a second dialog answered
            // quickly), then held until the server has repeated it twice.
            if (step("the window shown", visible)) {
                Shell("xdotool search --sync --onlyvisible --name '^KeyRepeatTest$' windowfocus --sync %1 key Return");
                step("the second press", [&] { return wnd.presses >= 2; });
            }
            key.SetRepeat(true);
            if (stalled.empty()) {
                Shell("xdotool keydown Return");
                step("the held key's repeats", [&] { return wnd.presses >= 5; });
                Shell("xdotool keyup Return");
            }
        }
        PostMessage(hwnd, WM_USER + 2);
    });
    app.GetMsgLoop().RunUntil([&] { return wnd.done; });
    driver.join();

    ASSERT_TRUE(stalled.empty()) << "waited in vain for " << stalled;
    ASSERT_GE(wnd.repeats.size(), 5u) << "the presses did not all arrive";
    EXPECT_FALSE(wnd.repeats[0]);
    EXPECT_FALSE(wnd.repeats[1]) << "a press after an unseen release was taken for a repeat";
    EXPECT_FALSE(wnd.repeats[2]);
    // The held key: the server's repeats, about 25 a second after a delay.
    for (size_t i = 3; i < wnd.repeats.size(); ++i)
        EXPECT_TRUE(wnd.repeats[i]) << "press " << i;
    wnd.DestroyWindow();
}

}  // namespace
