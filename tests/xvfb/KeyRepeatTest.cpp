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
            if (wp == VK_RETURN)
                repeats.push_back((HIWORD(lp) & KF_REPEAT) != 0);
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
    std::vector<bool> repeats;  // one per WM_KEYDOWN of Return: KF_REPEAT
    bool done = false;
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

    std::thread driver([&] {
        const std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KeyRepeatTest$' | head -1");
        if (!wid.empty()) {
            // Return goes down in the window, which then goes away before
            // the key comes up: the release reaches no window of ours.
            Shell("xdotool mousemove 1200 1000 windowfocus --sync " + wid + " keydown Return; sleep 0.2");
            PostMessage(hwnd, WM_USER + 1, 0);
            Shell("sleep 0.2; xdotool keyup Return; sleep 0.1");
            PostMessage(hwnd, WM_USER + 1, 1);
            // Back, it is pressed again at once (a second dialog answered
            // quickly), then held for a second.
            Shell("xdotool search --sync --onlyvisible --name '^KeyRepeatTest$' windowfocus --sync %1 key Return");
            Shell("sleep 0.1; xdotool keydown Return; sleep 1; xdotool keyup Return; sleep 0.2");
        }
        PostMessage(hwnd, WM_USER + 2);
    });
    app.GetMsgLoop().RunUntil([&] { return wnd.done; });
    driver.join();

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
