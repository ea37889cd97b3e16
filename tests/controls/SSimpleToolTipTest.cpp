/*
 * Tests the shared SSimpleToolTip: the first reference creates its window and the last destroys
 * it, Show sizes the window to the text and keeps it inside the work area's right and bottom
 * edges, empty text or Update(false) hides it, and painting gives a border, a ground colour and
 * dark text pixels. SetUp fixes the work area at 1280x984, and the expected positions are worked
 * out from that.
 */
#include "controls/SSimpleToolTip.h"
#include "kit/WindowApi.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

class SimpleTip : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_backend->SetWorkArea({0, 0, 1280, 984});
        m_tip = SSimpleToolTip::GetInstance();
        ASSERT_NE(m_tip, nullptr);
        // A count of 1 proves the fixture holds the first reference, so the window exists from
        // here on.
        EXPECT_EQ(m_tip->AddRef(), 1);
    }
    void TearDown() override
    {
        if (m_tip)
            m_tip->Release();
        KitTest::TearDown();
    }
    SSimpleToolTip* m_tip = nullptr;
};

TEST_F(SimpleTip, FirstReferenceMakesTheWindowTheLastDestroysIt)
{
    EXPECT_TRUE(m_tip->IsWindow());
    EXPECT_EQ(m_tip->GetStyle(), 0x80000003u);
    EXPECT_EQ(m_tip->GetExStyle(), 0x08000088u);
    EXPECT_EQ(m_tip->GetWindowText(), u"simple tooltip");
    EXPECT_EQ(m_tip->GetFont().face, u"宋体");
    EXPECT_EQ(m_tip->GetFont().size, 12);
    EXPECT_EQ(SSimpleToolTip::GetInstance(), m_tip);  // one instance
    EXPECT_EQ(m_tip->AddRef(), 2);
    EXPECT_EQ(m_tip->Release(), 1);
    EXPECT_TRUE(IsWindow(m_tip->GetHwnd()));
    HWND hwnd = m_tip->GetHwnd();
    // Dropping to 0 must destroy the HWND; m_tip is cleared so TearDown does not release it again.
    EXPECT_EQ(m_tip->Release(), 0);
    m_tip = nullptr;
    EXPECT_FALSE(IsWindow(hwnd));
    // A new request starts over.
    SSimpleToolTip* again = SSimpleToolTip::GetInstance();
    again->AddRef();
    EXPECT_TRUE(again->IsWindow());
    again->Release();
}

TEST_F(SimpleTip, PlacementKeepsTheTipInsideTheWorkAreaOnTheRightAndBottom)
{
    // The text is measured with the tip's own font and a 500-pixel width, and the expected window
    // is 10 pixels larger each way.
    CSize text = SRenderTarget::MeasureText(u"42", m_tip->GetFont(), 500);
    struct Case {
        int x, y;
        CPoint want;
    } cases[] = {
        {100, 100, {100, 100}},
        {1275, 300, {1280 - text.cx - 10, 300}},  // the right edge lands on the work area's
        {200, 980, {200, 984 - text.cy - 10}},    // moved up to the bottom edge
        {1279, 983, {1280 - text.cx - 10, 984 - text.cy - 10}},
        {-50, -20, {-50, -20}},  // left and top are not clamped
    };
    for (const auto& c : cases) {
        m_tip->Show(u"42", c.x, c.y);
        CRect rc = m_tip->GetWindowRect();
        EXPECT_EQ(rc.TopLeft(), c.want) << c.x << "," << c.y;
        EXPECT_EQ(rc.Width(), text.cx + 10);
        EXPECT_EQ(rc.Height(), text.cy + 10);
        EXPECT_TRUE(m_tip->IsWindowVisible());
        EXPECT_TRUE(m_tip->IsTopMost());
        EXPECT_EQ(m_tip->GetText(), u"42");
    }
}

TEST_F(SimpleTip, LongTextWrapsAndNoTextHides)
{
    WString line;
    for (int i = 0; i < 40; ++i)
        line += u"word" + IntToWString(i) + u" ";
    m_tip->Show(line, 10, 10);
    CRect rc = m_tip->GetWindowRect();
    // 40 words do not fit on one line, so the text wraps at 500 pixels plus the 10 of padding.
    EXPECT_LE(rc.Width(), 510);
    EXPECT_GT(rc.Width(), 400);
    EXPECT_GT(rc.Height(), 2 * SRenderTarget::MeasureText(u"word", m_tip->GetFont()).cy);
    m_tip->Show(u"", 10, 10);
    EXPECT_FALSE(m_tip->IsWindowVisible());
    EXPECT_EQ(m_tip->GetText(), u"");
    m_tip->Show(u"5", 10, 10);
    // Update(false) hides a shown tip and clears its text, as an empty Show does.
    m_tip->Update(false);
    EXPECT_FALSE(m_tip->IsWindowVisible());
    EXPECT_EQ(m_tip->GetText(), u"");
}

TEST_F(SimpleTip, DrawsTheGroundTheBorderAndTheText)
{
    m_tip->Show(u"88", 0, 0);
    CRect rc = m_tip->GetClientRect();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rc.Width(), rc.Height());
    cairo_t* cr = cairo_create(s);
    m_tip->PaintTo(cr);
    cairo_destroy(cr);
    // The corner pixels belong to the border; (2,2) lies inside it on the ground.
    EXPECT_EQ(Pixel(s, 0, 0), 0xff000000u);  // border
    EXPECT_EQ(Pixel(s, rc.Width() - 1, rc.Height() - 1), 0xff000000u);
    EXPECT_EQ(Pixel(s, 2, 2), 0xffffffe1u);  // tooltip ground
    int dark = 0;
    for (int y = 5; y < rc.Height() - 5; ++y)
        for (int x = 5; x < rc.Width() - 5; ++x)
            dark += (Pixel(s, x, y) & 0xff) < 0x80;
    EXPECT_GT(dark, 5);  // the text
    cairo_surface_destroy(s);
}

}  // namespace
