/*
 * Tests QeSlider's part geometry, mouse dragging, keys and wheel, value tip and painting on four
 * sliders skinned with solid-color PNGs; only "h" reports position events, which go into m_events.
 * A 10-pixel thumb insets the rail by 5 at each end, leaving 240 pixels. A value's place along the
 * rail scales with its share of the range, so 50 of 0..100 lands at 120. A press or drag on 0..100
 * maps an offset back as 101 * offset / 240 with integer division, so 120 pixels give 50.
 */
#include "controls/ControlRegistration.h"
#include "controls/QeSlider.h"
#include "controls/SSimpleToolTip.h"
#include "kit/WindowApi.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

class Slider : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        RegisterControlFactories(m_app.get());
        m_res->AddPng("bg", 20, 6, {0xff303030});
        m_res->AddPng("pos", 20, 6, {0xff2f8fe8});
        // The thumb pictures hold four states, one color each; the paint test expects the first
        // when normal, the second when hovered and the third while dragged.
        m_res->AddPng("thumb", 10, 14, {0xffc0c0c0, 0xffffffff, 0xff2f8fe8, 0xff606060});
        m_res->AddPng("vthumb", 14, 10, {0xffc0c0c0, 0xffffffff, 0xff2f8fe8, 0xff606060});
        m_res->AddPng("vbg", 6, 20, {0xff303030});
        m_res->Add("uidef", "xml_init", R"(<uidef><skin>
            <imglist name="bg" src="IMG:bg"/><imglist name="pos" src="IMG:pos"/>
            <imglist name="thumb" src="IMG:thumb" states="4"/><imglist name="vthumb" src="IMG:vthumb" states="4"/>
            <imglist name="vbg" src="IMG:vbg"/></skin></uidef>)");
        // The skins are installed before the host is built, since its markup names them.
        m_res->Install(*m_app, u"uidef:xml_init");
        m_host = MakeHost(R"(<SOUI width="400" height="400"><root>
            <qeslider name="h" pos="0,0" size="250,14" min="0" max="100" value="50" bkgndSkin="bg" posSkin="pos"
                thumbSkin="thumb" showPercent="1" focusable="1"/>
            <qeslider name="in" pos="0,20" size="250,14" min="0" max="100" value="50" bkgndSkin="bg" posSkin="pos"
                thumbSkin="thumb" thumbInRail="1"/>
            <qeslider name="v" pos="300,0" size="14,250" min="0" max="100" value="50" bkgndSkin="vbg" posSkin="vbg"
                thumbSkin="vthumb" vertical="1"/>
            <qeslider name="flat" pos="0,40" size="250,14" min="5" max="5" value="5" bkgndSkin="bg" thumbSkin="thumb"/>
            </root></SOUI>)");
        m_h = Get(u"h");
        m_h->SubscribeEvent(EVT_SLIDER_POS, [this](EventArgs* e) {
            m_events.push_back(static_cast<EventSliderPos*>(e)->nPos);
            return true;
        });
    }
    void TearDown() override
    {
        m_host.reset();
        KitTest::TearDown();
    }
    QeSlider* Get(const char16_t* name) { return sobj_cast<QeSlider>(m_host->FindChildByName(name)); }
    void SetValue(QeSlider* s, int v) { s->SetValue(v); }
    HWND Hwnd() { return m_host->GetHwnd(); }

    std::unique_ptr<SHostWnd> m_host;
    QeSlider* m_h = nullptr;
    std::vector<int> m_events;
};

TEST_F(Slider, PartGeometry)
{
    ASSERT_NE(m_h, nullptr);
    // The ground band is 6 high, centred in 14: rows 4..10. For "in" the filled part starts at the
    // control's edge, 0, and the whole part spans 0..250. "v" fills from the rail's bottom, 245 -
    // 120 = 125.
    struct Case {
        const char16_t* slider;
        int part;
        CRect rect;
    } cases[] = {
        // L 250, T 10, h 5, P = 240 * 50 / 100 = 120; band 14 high, ground 6.
        {u"h", QeSlider::PartRail, {5, 4, 245, 10}},
        {u"h", QeSlider::PartFilled, {5, 4, 125, 10}},
        {u"h", QeSlider::PartThumb, {120, 0, 130, 14}},
        {u"h", QeSlider::PartWhole, {5, 4, 245, 10}},
        {u"in", QeSlider::PartRail, {5, 24, 245, 30}},
        {u"in", QeSlider::PartFilled, {0, 24, 125, 30}},
        {u"in", QeSlider::PartWhole, {0, 24, 250, 30}},
        // Vertical: filled part and thumb from the bottom, rail and track from the top.
        {u"v", QeSlider::PartRail, {304, 5, 310, 245}},
        {u"v", QeSlider::PartFilled, {304, 125, 310, 245}},
        {u"v", QeSlider::PartThumb, {300, 120, 314, 130}},
        {u"v", QeSlider::PartWhole, {304, 5, 310, 245}},
        // A range of no width: the thumb at the start.
        {u"flat", QeSlider::PartThumb, {0, 40, 10, 54}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.slider)->GetPartRect(c.part), c.rect) << U8(c.slider) << " part " << c.part;
    // Hit test: thumb before filled part before rail; the track never.
    EXPECT_EQ(m_h->HitTest({125, 7}), QeSlider::PartThumb);
    EXPECT_EQ(m_h->HitTest({60, 7}), QeSlider::PartFilled);
    EXPECT_EQ(m_h->HitTest({200, 7}), QeSlider::PartRail);
    EXPECT_EQ(m_h->HitTest({200, 1}), QeSlider::PartNone);
    EXPECT_EQ(m_h->HitTest({2, 7}), QeSlider::PartNone);
}

// A press off the thumb jumps to the pressed value, fires at once and starts a drag. A press on
// the thumb only starts a drag, and that drag's change is reported once by the time the button is
// up.
TEST_F(Slider, PressJumpsAndDragsOnWithoutTheThumbItFiresNothing)
{
    SetValue(m_h, 0);  // thumb at 0..10, rail 5..245 (240 long)
    HeadlessBackend::MouseDown(Hwnd(), 5 + 120, 7);
    EXPECT_EQ(m_h->GetValue(), 50);  // 101 * 120 / 240
    EXPECT_EQ(m_events, (std::vector<int>{50}));
    EXPECT_TRUE(m_h->IsDragging());
    HeadlessBackend::MouseMove(Hwnd(), 5 + 120 + 24, 7);  // 101 * 24 / 240 = 10
    EXPECT_EQ(m_h->GetValue(), 60);
    HeadlessBackend::MouseUp(Hwnd(), 5 + 120 + 24, 7);
    EXPECT_FALSE(m_h->IsDragging());

    m_events.clear();
    HeadlessBackend::MouseDown(Hwnd(), 245, 7);  // 101: clamped
    EXPECT_EQ(m_h->GetValue(), 100);
    HeadlessBackend::MouseUp(Hwnd(), 245, 7);
    m_events.clear();
    CPoint thumb = m_h->GetPartRect(QeSlider::PartThumb).CenterPoint();
    HeadlessBackend::MouseDown(Hwnd(), thumb.x, thumb.y);
    EXPECT_EQ(m_h->GetValue(), 100);
    EXPECT_TRUE(m_events.empty());  // pressing the thumb changes nothing
    EXPECT_TRUE(m_h->IsDragging());
    HeadlessBackend::MouseMove(Hwnd(), thumb.x - 48, thumb.y);  // 101 * -48 / 240 = -20
    EXPECT_EQ(m_h->GetValue(), 80);
    HeadlessBackend::MouseUp(Hwnd(), thumb.x - 48, thumb.y);
    EXPECT_EQ(m_events, (std::vector<int>{80}));
}

// The thumb starts at 50, and moving it 48 up adds 101 * 48 / 240 = 20, giving 70. A press at y
// 221 is 24 above the rail's bottom at 245, giving 101 * 24 / 240 = 10.
TEST_F(Slider, DraggingAVerticalSliderUpwardIncreasesTheValue)
{
    QeSlider* v = Get(u"v");
    CPoint thumb = v->GetPartRect(QeSlider::PartThumb).CenterPoint();
    HeadlessBackend::MouseDown(Hwnd(), thumb.x, thumb.y);
    HeadlessBackend::MouseMove(Hwnd(), thumb.x, thumb.y - 48);
    EXPECT_EQ(v->GetValue(), 70);
    HeadlessBackend::MouseUp(Hwnd(), thumb.x, thumb.y - 48);
    // A press below the middle of the rail: from the bottom.
    HeadlessBackend::MouseDown(Hwnd(), 307, 245 - 24);
    EXPECT_EQ(v->GetValue(), 10);
    HeadlessBackend::MouseUp(Hwnd(), 307, 245 - 24);
}

// On 0..100, Page Up and Page Down step by 20, arrows by 1 and one wheel notch by 2, with a zero
// delta counting as up. Home goes to the maximum and End to the minimum, while on 0..4 Page Up
// leaves 2 as it is. Results are clamped to the range.
TEST_F(Slider, KeysAndWheel)
{
    struct Case {
        int min, max, start;
        UINT vk;  // 0: the wheel, delta in wheel
        int wheel;
        int want;
    } cases[] = {
        {0, 100, 50, VK_PRIOR, 0, 70}, {0, 100, 50, VK_NEXT, 0, 30},  {0, 100, 90, VK_PRIOR, 0, 100},
        {0, 4, 2, VK_PRIOR, 0, 2},     {0, 100, 50, VK_HOME, 0, 100}, {0, 100, 50, VK_END, 0, 0},
        {0, 100, 50, VK_LEFT, 0, 49},  {0, 100, 50, VK_DOWN, 0, 49},  {0, 100, 50, VK_UP, 0, 51},
        {0, 100, 50, VK_RIGHT, 0, 51}, {0, 100, 100, VK_UP, 0, 100},  {0, 100, 0, VK_DOWN, 0, 0},
        {0, 100, 50, 0, -120, 48},     {0, 100, 50, 0, 120, 52},      {0, 100, 50, 0, 0, 52},
        {0, 100, 99, 0, 120, 100},
    };
    m_h->SetFocus();
    for (const auto& c : cases) {
        m_h->SetRange(c.min, c.max);
        m_h->SetValue(c.start);
        m_events.clear();
        if (c.vk) {
            HeadlessBackend::Key(Hwnd(), c.vk);
        } else {
            CPoint p = m_h->GetWindowRect().CenterPoint();
            HeadlessBackend::MouseMove(Hwnd(), p.x, p.y);
            HeadlessBackend::Wheel(Hwnd(), p.x, p.y, c.wheel);
        }
        EXPECT_EQ(m_h->GetValue(), c.want) << "key " << c.vk << " wheel " << c.wheel << " from " << c.start;
        EXPECT_EQ(m_events, (std::vector<int>{c.want})) << "fired once, also when the value stays";
    }
    // Another key is left to the kit.
    m_events.clear();
    // 'A' is not one of the handled keys, so no event fires.
    HeadlessBackend::Key(Hwnd(), 'A');
    EXPECT_TRUE(m_events.empty());
}

TEST_F(Slider, ValueTipFollowsTheThumbAndGoesOnLeaveAndRelease)
{
    // Moving the host to 300,200 on screen separates the tip's screen position from host
    // coordinates.
    m_host->SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetValue(m_h, 7);
    CRect t = m_h->GetPartRect(QeSlider::PartThumb);  // 16..26 (P = 240 * 7 / 100 = 16)
    ASSERT_EQ(t, (CRect{16, 0, 26, 14}));
    // Hovering the thumb, without pressing, shows the tip with the value as its text.
    HeadlessBackend::MouseMove(Hwnd(), t.left + 2, 7);
    SSimpleToolTip* tip = m_h->GetValueTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetText(), u"7");
    EXPECT_TRUE(tip->IsWindowVisible());
    // x = 16 + (26 - 6 - 16 - 10) / 2 = 13, y = 14 + 10, then to the screen.
    EXPECT_EQ(tip->GetWindowRect().TopLeft(), (CPoint{300 + 13, 200 + 24}));
    HeadlessBackend::MouseMove(Hwnd(), 200, 7);  // off the thumb
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetText(), u"");

    // A press on the thumb does not jump. Dragging 24 pixels adds 101 * 24 / 240 = 10, so the tip
    // reads 17 and follows the drag, and releasing off the thumb hides it.
    HeadlessBackend::MouseDown(Hwnd(), t.left + 2, 7);
    HeadlessBackend::MouseMove(Hwnd(), t.left + 2 + 24, 7);
    EXPECT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetText(), u"17");
    HeadlessBackend::MouseUp(Hwnd(), 200, 7);
    EXPECT_FALSE(tip->IsWindowVisible());

    // A slider without "showPercent" never shows a tip.
    QeSlider* in = Get(u"in");
    CPoint p = in->GetPartRect(QeSlider::PartThumb).CenterPoint();
    HeadlessBackend::MouseMove(Hwnd(), p.x, p.y);
    EXPECT_EQ(in->GetHoveredPart(), QeSlider::PartThumb);
    EXPECT_EQ(in->GetValueTip(), nullptr);
    // Destroying the slider gives its reference back: the tip goes with it.
    HWND tipHwnd = tip->GetHwnd();
    m_host.reset();
    EXPECT_FALSE(IsWindow(tipHwnd));
}

// The thumb's color shows which state was painted: normal, then hovered, then dragged. Ground and
// filled colors are read at x 200 and 60, away from the thumb at 120..130.
TEST_F(Slider, PaintUsesOneStateForAllPictures)
{
    cairo_surface_t* s = m_host->GetSurface();
    m_host->UpdateWindow();
    CRect t = m_h->GetPartRect(QeSlider::PartThumb);
    EXPECT_EQ(Pixel(s, t.left + 5, 7), 0xffc0c0c0u);  // thumb, normal
    EXPECT_EQ(Pixel(s, 60, 7), 0xff2f8fe8u);          // filled part
    EXPECT_EQ(Pixel(s, 200, 7), 0xff303030u);         // ground
    EXPECT_EQ(Pixel(s, 200, 1), 0xffffffffu);         // outside the ground's band: the host's white
    HeadlessBackend::MouseMove(Hwnd(), t.left + 5, 7);
    m_host->UpdateWindow();
    EXPECT_EQ(Pixel(s, t.left + 5, 7), 0xffffffffu);  // hovered thumb
    HeadlessBackend::MouseDown(Hwnd(), t.left + 5, 7);
    m_host->UpdateWindow();
    EXPECT_EQ(Pixel(s, t.left + 5, 7), 0xff2f8fe8u);  // dragged
    HeadlessBackend::MouseUp(Hwnd(), t.left + 5, 7);
}

}  // namespace
