// A real window moved by someone other than the program (xdotool, as a
// window manager would): the kit's rectangle follows it and WM_MOVE is sent;
// a move the program makes afterwards stays where it put the window.
#include "kit/CSimpleWnd.h"
#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace SOUI;
using xvfbtest::NoTimerDue;
using xvfbtest::OnUiThread;
using xvfbtest::PollUntil;
using xvfbtest::Settle;
using xvfbtest::Shell;

namespace {

class MovedWindow : public CSimpleWnd {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM lp, LRESULT& result) override
    {
        result = 0;
        switch (msg) {
        case WM_MOVE:
            moves.push_back({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return TRUE;
        case WM_USER + 1:  // after the outside move: the program moves it itself
            afterOutsideMove = GetWindowRect();
            SetWindowPos(nullptr, 150, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        case WM_USER + 2:
            afterOwnMove = GetWindowRect();
            done = true;
            return TRUE;
        default:
            return FALSE;
        }
    }
    std::vector<CPoint> moves;
    CRect afterOutsideMove, afterOwnMove;
    bool done = false;
};

TEST(WindowMove, TheRectangleFollowsAMoveTheProgramDidNotMake)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    MovedWindow wnd;
    ASSERT_NE(wnd.CreateNative(u"MovedByOthers", WS_POPUP, 0, 100, 100, 200, 100, nullptr), nullptr);
    wnd.ShowWindow(SW_SHOW);
    const HWND hwnd = wnd.GetHwnd();

    std::string placedByProgram;
    // The kit takes a window's place a moment after its last configure
    // event, on a timer: a move has been taken in once the events the
    // server sent for it are handled and no timer is due.
    const auto moveTakenIn = [] { return Settle() && PollUntil(NoTimerDue); };
    std::thread driver([&] {
        const std::string wid =
            Shell("timeout 15 xdotool search --sync --onlyvisible --name '^MovedByOthers$' | head -1");
        if (!wid.empty() && moveTakenIn()) {
            Shell("xdotool windowmove --sync " + wid + " 400 300");
            moveTakenIn();
            PostMessage(hwnd, WM_USER + 1);
            // The program's own move reached the server, and its configure
            // events came back and were handled.
            OnUiThread([] {});
            moveTakenIn();
            placedByProgram =
                Shell("xwininfo -id " + wid +
                      " | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x\",\"y}'");
        }
        PostMessage(hwnd, WM_USER + 2);
    });
    app.GetMsgLoop().RunUntil([&wnd] { return wnd.done; });
    driver.join();

    EXPECT_EQ(wnd.afterOutsideMove.TopLeft(), (CPoint{400, 300}));
    EXPECT_EQ(wnd.afterOutsideMove.Width(), 200);
    ASSERT_FALSE(wnd.moves.empty());
    EXPECT_EQ(wnd.moves.front(), (CPoint{400, 300}));
    // The program's own move is not undone by the configure events trailing it.
    EXPECT_EQ(wnd.afterOwnMove.TopLeft(), (CPoint{150, 160}));
    EXPECT_EQ(placedByProgram, "150,160");
    wnd.DestroyWindow();
}

}  // namespace
