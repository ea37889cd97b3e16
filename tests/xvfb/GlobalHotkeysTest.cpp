// Real key grabs on a virtual X server: keys are pressed with xdotool while
// another client holds the focus.
#include "platform/desktop/GlobalHotkeys.h"
#include "platform/Event.h"
#include "platform/desktop/VirtualKeys.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace {

// F7's virtual-key code, six past F1, used as the code for the Ctrl+F7 combination.
constexpr unsigned kF7 = platform::VK_F1 + 6;

// Another X client: a mapped window that has the input focus.
class FocusedClient {
public:
    FocusedClient() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
        XSelectInput(m_display, m_window, KeyPressMask | ExposureMask);
        // XSync after mapping so that the server has mapped the window before focus is set on it;
        // X refuses focus on an unmapped window.
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~FocusedClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* DisplayPtr() const { return m_display; }
    // Presses of these keys this client saw since the last call.
    int KeyPressesSeen(std::initializer_list<KeySym> syms)
    {
        // KeyPress events carry keycodes, so the keysyms are turned into this display's keycodes
        // first.
        std::vector<unsigned> codes;
        for (KeySym sym : syms)
            codes.push_back(XKeysymToKeycode(m_display, sym));
        int n = 0;
        // XSync makes the server deliver what it has already sent; the loop then drains every
        // pending event, so each call counts only presses since the previous one.
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent e;
            XNextEvent(m_display, &e);
            n += e.type == KeyPress && std::find(codes.begin(), codes.end(), e.xkey.keycode) != codes.end();
        }
        return n;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

class GlobalHotkeysX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        // The callback may run on another thread, so the ids are appended under the mutex and the
        // event wakes Press.
        m_hotkeys = platform::CreateX11GlobalHotkeys([this](int id) {
            std::lock_guard lock(m_mutex);
            m_fired.push_back(id);
            m_event.Set();
        });
        ASSERT_NE(m_hotkeys, nullptr);
    }
    // Presses keys with xdotool and waits for the first delivery.
    std::vector<int> Press(const char* keys)
    {
        // Reset before pressing so Wait returns for this press's delivery. The returned list holds
        // every id so far, which is why the second press expects {3600, 3601}.
        m_event.Reset();
        const std::string command = std::string("xdotool key ") + keys;
        EXPECT_EQ(std::system(command.c_str()), 0);
        m_event.Wait(10000);
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

    std::mutex m_mutex;
    std::vector<int> m_fired;
    platform::Event m_event{true};
    std::unique_ptr<platform::GlobalHotkeys> m_hotkeys;
};

TEST_F(GlobalHotkeysX11, GrabbedKeyReachesUsWhileAnotherClientHasFocus)
{
    FocusedClient other;
    ASSERT_NE(other.DisplayPtr(), nullptr);
    ASSERT_TRUE(m_hotkeys->Register(3600, 0, platform::VK_NUMPAD1));
    ASSERT_TRUE(m_hotkeys->Register(3601, platform::MOD_CONTROL | platform::MOD_SHIFT, platform::VK_F5));
    // A second registration with id 3600 is refused even though its key is free.
    EXPECT_FALSE(m_hotkeys->Register(3600, 0, 'A')) << "id in use";
    EXPECT_FALSE(m_hotkeys->Register(3602, 0, platform::VK_NUMPAD1)) << "combination in use";

    // xdotool sends KP_1 with NumLock (Mod2) set: the NumLock variant catches it.
    EXPECT_EQ(Press("KP_1"), std::vector<int>{3600});
    EXPECT_EQ(Press("ctrl+shift+F5"), (std::vector<int>{3600, 3601}));
    EXPECT_EQ(other.KeyPressesSeen({XK_KP_1, XK_F5}), 0) << "the focused client must not see grabbed keys";
    // F6 is not grabbed, so it must reach the focused client.
    ASSERT_EQ(std::system("xdotool key F6"), 0);
    EXPECT_EQ(other.KeyPressesSeen({XK_F6}), 1) << "other keys still reach the focused client";
    EXPECT_TRUE(m_hotkeys->Unregister(3600));
    EXPECT_FALSE(m_hotkeys->Unregister(3600));
}

TEST_F(GlobalHotkeysX11, CombinationHeldByAnotherClientFails)
{
    FocusedClient other;
    ASSERT_NE(other.DisplayPtr(), nullptr);
    Display* d = other.DisplayPtr();
    const KeyCode f7 = XKeysymToKeycode(d, XK_F7);
    // Another client grabs Ctrl+F7 on the root window first; X allows one grab per key and
    // modifiers, so our registration must fail until it is released.
    XGrabKey(d, f7, ControlMask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);

    EXPECT_FALSE(m_hotkeys->Register(3605, platform::MOD_CONTROL, kF7));
    XUngrabKey(d, f7, ControlMask, DefaultRootWindow(d));
    XSync(d, False);
    EXPECT_TRUE(m_hotkeys->Register(3605, platform::MOD_CONTROL, kF7));
    EXPECT_EQ(Press("ctrl+F7"), std::vector<int>{3605});
}

}  // namespace
