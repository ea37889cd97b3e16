/*
 * Exercises the kit's basic controls on the headless backend, using layouts the fixture writes and
 * installs: check boxes and radio groups toggled by clicks and the space key, progress values that
 * clamp and draw their filled share, slider position events, window timers, and dragging through
 * the caption band. Each test builds a host from layout text, drives it with synthetic mouse and
 * key input from HeadlessBackend, and checks control state, surface pixels or the window's
 * position.
 */
#include "kit/SCheckBox.h"
#include "kit/SProgress.h"
#include "kit/SSliderBar.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;
using H = HeadlessBackend;

namespace {

using KitControls = kittest::KitTest;

TEST_F(KitControls, CheckTogglesAndRadiosExcludeEachOther)
{
    auto host = MakeHost(R"(<SOUI width="200" height="100"><root>
        <check name="c" pos="0,0,@60,@20">Hotkey</check>
        <radio name="r1" pos="0,30,@60,@20" checked="1">A</radio>
        <radio name="r2" pos="0,60,@60,@20">B</radio></root></SOUI>)");
    SWindow* c = host->FindChildByName(u"c");
    // The point (30,10) lies inside c, whose box spans x 0..60 and y 0..20; the second click
    // toggles it back off.
    H::Click(host->GetHwnd(), 30, 10);
    EXPECT_TRUE(c->IsChecked());
    H::Click(host->GetHwnd(), 30, 10);
    EXPECT_FALSE(c->IsChecked());
    H::Key(host->GetHwnd(), VK_SPACE);  // focused by the click
    EXPECT_TRUE(c->IsChecked());
    EXPECT_EQ(static_cast<SCheckBox*>(c)->GetStateIndex(), 4 + 1);  // checked and hovered
    // The point (30,70) hits r2 (y 60..80); checking it clears r1, the other radio in the same
    // parent.
    H::Click(host->GetHwnd(), 30, 70);
    EXPECT_TRUE(host->FindChildByName(u"r2")->IsChecked());
    EXPECT_FALSE(host->FindChildByName(u"r1")->IsChecked());
    // A radio toggles like a check box but does not report the check class.
    EXPECT_FALSE(host->FindChildByName(u"r1")->IsClass(u"check"));
}

TEST_F(KitControls, ProgressClampsAndSliderFiresPositions)
{
    auto host = MakeHost(R"(<SOUI width="300" height="100"><root>
        <progress name="p" pos="0,0,@200,@10" min="0" max="100" value="50"/>
        <sliderbar name="s" pos="0,20,@200,@16" min="0" max="100" value="0"/></root></SOUI>)");
    auto* p = static_cast<SProgress*>(host->FindChildByName(u"p"));
    EXPECT_EQ(p->GetValue(), 50);
    // A value above max is held at max, so 500 reads as 100; narrowing the range to 0..10 then
    // pulls the stored 100 down to 10.
    p->SetValue(500);
    EXPECT_EQ(p->GetValue(), 100);
    p->SetRange(0, 10);
    EXPECT_EQ(p->GetValue(), 10);
    // The default skins draw the filled share: left half green, right half grey.
    p->SetValue(5);
    // Value 5 of 0..10 fills half of the 200-pixel bar, so x=50 lies in the filled part and x=150
    // beyond it.
    host->UpdateWindow();
    EXPECT_EQ(Pixel(host->GetSurface(), 50, 5), 0xff06b025u);
    EXPECT_NE(Pixel(host->GetSurface(), 150, 5), 0xff06b025u);

    std::vector<int> positions;
    host->FindChildByName(u"s")->SubscribeEvent(EVT_SLIDER_POS, [&](EventArgs* e) {
        positions.push_back(static_cast<EventSliderPos*>(e)->nPos);
        return true;
    });
    // The point (100,28) is the middle of the 200-wide slider (y 20..36); the click lands
    // mid-range, reports 50 and fires exactly one position event.
    H::Click(host->GetHwnd(), 100, 28);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], 50);
}

TEST_F(KitControls, WindowTimersReachTheirWindowUntilItIsGone)
{
    struct Ticker : SWindow {
        int ticks = 0;
        // Timer 7 adds 1 per tick; any other id adds 100, so a stray timer shows in the total.
        void OnTimer(UINT id) override { ticks += id == 7 ? 1 : 100; }
    };
    auto host = MakeHost(R"(<SOUI width="100" height="100"><root/></SOUI>)");
    auto* t = new Ticker;
    host->GetRoot()->InsertChild(t);
    t->AddRef();  // keep it readable after it leaves the tree
    ASSERT_TRUE(t->SetTimer(7, 100));
    // 350 ms at a 100 ms period gives ticks at 100, 200 and 300.
    m_backend->Run(350);
    EXPECT_EQ(t->ticks, 3);
    t->DestroyWindow();
    // Once the window is destroyed its timer no longer reaches it, so the count stays at 3.
    m_backend->Run(300);
    EXPECT_EQ(t->ticks, 3);
    // Drops the reference taken above, after the last read of ticks.
    t->Release();
}

}  // namespace

namespace {

// The caption band drags its window from every point, also where a label is
// drawn on it; a label with msgTransparent="0" and a button keep their input.
TEST_F(KitControls, CaptionDragsFromItsLabelsToo)
{
    auto host = MakeHost(R"(<SOUI width="300" height="200"><root>
        <caption pos="0,0,-0,40" layout="hbox" gravity="center">
          <text weight="1">KELVARO ZR5</text>
          <button name="btn" size="30,30">x</button>
        </caption>
        <text name="solid" pos="0,100,-0,140" msgTransparent="0">solid</text>
      </root></SOUI>)");
    // Places the host at (100,100) so drags show up as changes in its window rectangle.
    host->SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const HWND hwnd = host->GetHwnd();
    struct Case {
        int x, y;
        bool moves;
        const char* what;
    } cases[] = {
        {60, 20, true, "on the label"},
        {5, 2, true, "on the bare band"},
        {285, 20, false, "on the button"},
        {60, 120, false, "on a label that takes input"},
    };
    // Each case presses, moves by (30,10) and releases; the window must move by exactly that delta
    // when the press point drags, and not at all otherwise.
    for (const Case& c : cases) {
        const CRect before = host->GetWindowRect();
        H::MouseDown(hwnd, c.x, c.y);
        H::MouseMove(hwnd, c.x + 30, c.y + 10);
        H::MouseUp(hwnd, c.x + 30, c.y + 10);
        const CRect after = host->GetWindowRect();
        EXPECT_EQ(after.left - before.left, c.moves ? 30 : 0) << c.what;
        EXPECT_EQ(after.top - before.top, c.moves ? 10 : 0) << c.what;
    }
}

}  // namespace
