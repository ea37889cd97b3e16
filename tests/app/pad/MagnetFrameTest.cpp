// Window docking on the headless backend: plain native windows that route
// their messages through the frame, dragged by SetWindowPos as a window
// manager would move them.
#include "app/pad/CMagnetFrame.h"

#include "kit/SApplication.h"
#include "kit/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <memory>

using namespace SOUI;

namespace {

class MagnetTestWnd : public CSimpleWnd {
public:
    explicit MagnetTestWnd(CMagnetFrame& frame) : m_frame(frame) {}
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (m_hWnd && m_frame.IsAttached(m_hWnd))
            return m_frame.MagnetWndProc(m_hWnd, msg, wp, lp);
        return CSimpleWnd::WindowProc(msg, wp, lp);
    }
    CMagnetFrame::WindowProcFn Previous()
    {
        return [this](UINT msg, WPARAM wp, LPARAM lp) { return CSimpleWnd::WindowProc(msg, wp, lp); };
    }

private:
    CMagnetFrame& m_frame;
};

class MagnetFrameTest : public ::testing::Test {
protected:
    MagnetFrameTest() : m_app(std::make_unique<HeadlessBackend>()) {}

    HWND Make(MagnetTestWnd& wnd, CRect rc)
    {
        HWND h = wnd.CreateNative(u"w", WS_POPUP, 0, rc.left, rc.top, rc.Width(), rc.Height(), nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }
    // A drag: the window manager moves the window, then the button goes up.
    static void Drag(MagnetTestWnd& wnd, int x, int y)
    {
        CRect rc = wnd.GetWindowRect();
        wnd.SetWindowPos(nullptr, x, y, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOSIZE);
        wnd.SendMessage(WM_LBUTTONUP, 0, 0);
    }

    SApplication m_app;
    CMagnetFrame m_frame;
    MagnetTestWnd m_main{m_frame};
    MagnetTestWnd m_second{m_frame};
    MagnetTestWnd m_third{m_frame};
};

TEST_F(MagnetFrameTest, DragSnapsToTheMainWindowsEdges)
{
    // (x, y) where the second window (100 x 80) is dropped beside the main
    // window at (100,100)-(300,300), and where it must land.
    struct Case {
        int x, y;
        int wantX, wantY;
        int side, alignment;
    } cases[] = {
        {307, 103, 300, 100, CMagnetFrame::kRightOf, CMagnetFrame::kAlignStart},  // 7 right, 3 below: tops aligned
        {310, 103, 310, 103, 0, 0},                                               // 10 away: no snap
        {-5, 150, 0, 150, CMagnetFrame::kLeftOf, CMagnetFrame::kKeepOffset},
        {-5, 222, 0, 220, CMagnetFrame::kLeftOf, CMagnetFrame::kAlignEnd},  // right edge and bottom near: bottoms win
        {150, 304, 150, 300, CMagnetFrame::kBelow, CMagnetFrame::kKeepOffset},
        {195, 22, 200, 20, CMagnetFrame::kAbove, CMagnetFrame::kAlignEnd},
        {305, 400, 305, 400, 0, 0},  // no vertical overlap
    };
    HWND main = Make(m_main, {100, 100, 300, 300});
    HWND second = Make(m_second, {600, 600, 700, 680});
    ASSERT_TRUE(m_frame.AttachMainWindow(main, m_main.Previous()));
    ASSERT_TRUE(m_frame.AttachWindow(second, m_second.Previous()));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        m_second.SetWindowPos(nullptr, 600, 600, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        m_second.SendMessage(WM_LBUTTONUP, 0, 0);
        Drag(m_second, c.x, c.y);
        EXPECT_EQ(m_second.GetWindowRect().TopLeft(), (CPoint{c.wantX, c.wantY}));
        EXPECT_EQ(m_second.GetWindowRect().Width(), 100);
        const auto* info = m_frame.GetInfo(second);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->side, c.side);
        if (c.side) {
            EXPECT_EQ(info->alignment, c.alignment);
            EXPECT_EQ(info->target, main);
        }
    }
}

TEST_F(MagnetFrameTest, DockedChainFollowsTheMainWindow)
{
    HWND main = Make(m_main, {100, 100, 300, 300});
    HWND second = Make(m_second, {600, 600, 700, 680});
    HWND third = Make(m_third, {800, 800, 850, 850});
    ASSERT_TRUE(m_frame.AttachMainWindow(main, m_main.Previous()));
    ASSERT_TRUE(m_frame.AttachWindow(second, m_second.Previous()));
    ASSERT_TRUE(m_frame.AttachWindow(third, m_third.Previous()));
    Drag(m_second, 304, 120);  // right of main, offset 20
    Drag(m_third, 352, 203);   // below second, right edges aligned
    EXPECT_EQ(m_second.GetWindowRect(), (CRect{300, 120, 400, 200}));
    EXPECT_EQ(m_third.GetWindowRect(), (CRect{350, 200, 400, 250}));
    EXPECT_EQ(m_frame.GetInfo(third)->target, second);
    EXPECT_TRUE(m_frame.IsLinkedToMain(*m_frame.GetInfo(third)));

    // The main window never snaps, and carries the chain along.
    m_main.SetWindowPos(nullptr, 10, 20, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    EXPECT_EQ(m_main.GetWindowRect(), (CRect{10, 20, 210, 220}));
    EXPECT_EQ(m_second.GetWindowRect(), (CRect{210, 40, 310, 120}));
    EXPECT_EQ(m_third.GetWindowRect(), (CRect{260, 120, 310, 170}));

    // Dragging the second window away undocks it and with it the third.
    Drag(m_second, 700, 700);
    EXPECT_EQ(m_frame.GetInfo(second)->side, 0);
    EXPECT_FALSE(m_frame.IsLinkedToMain(*m_frame.GetInfo(third)));
    m_main.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    EXPECT_EQ(m_second.GetWindowRect().TopLeft(), (CPoint{700, 700}));
}

TEST_F(MagnetFrameTest, AttachRulesAndDetach)
{
    HWND main = Make(m_main, {100, 100, 300, 300});
    HWND second = Make(m_second, {0, 0, 50, 50});
    ASSERT_TRUE(m_frame.AttachMainWindow(main, m_main.Previous()));
    EXPECT_FALSE(m_frame.AttachWindow(main, m_main.Previous()));     // already attached
    EXPECT_FALSE(m_frame.AttachWindow(nullptr, m_main.Previous()));  // not a window
    EXPECT_TRUE(m_frame.AttachDockedWindow(second, m_second.Previous(), main, CMagnetFrame::kBelow,
                                           CMagnetFrame::kAlignStart, 0));
    EXPECT_EQ(m_second.GetWindowRect(), (CRect{100, 300, 150, 350}));
    EXPECT_EQ(m_frame.GetInfo(second)->side, CMagnetFrame::kBelow);
    EXPECT_FALSE(m_frame.AttachDockedWindow(second, m_second.Previous(), main, 1, 1, 0));
    EXPECT_TRUE(m_frame.DetachAndRecompute(second));
    EXPECT_FALSE(m_frame.DetachAndRecompute(second));
    // Detached: it moves alone and its messages still reach it.
    m_main.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    EXPECT_EQ(m_second.GetWindowRect().TopLeft(), (CPoint{100, 300}));
}

}  // namespace
