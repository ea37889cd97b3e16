/*
 * Tests the CZr5Button control against a skin that records each state-indexed draw as an (index,
 * opacity) pair. The fixture builds a host with three buttons: "b" animated with a dotted focus,
 * "still" with no fade, and "bare" with no skin. Each paint is sent straight to one button on a
 * shared Cairo surface, and the recorded calls are compared with tables of expected draws. The
 * tests cover the fixed state-to-index table, the opacities during a hover fade-in and fade-out,
 * that nothing is drawn without a skin, and the highlight clamp, repaint and command id.
 */
#include "controls/ControlRegistration.h"
#include "controls/CZr5Button.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

// Records every state-indexed draw: (index, opacity).
class RecordingSkin : public SSkinObjBase {
public:
    // Each DrawByIndex appends (index, alpha). PaintCalls clears this list first, so it holds the
    // draws of a single paint.
    std::vector<std::pair<int, int>> calls;
    void DrawByIndex(SRenderTarget*, const CRect&, int index, BYTE alpha) override { calls.emplace_back(index, alpha); }
    // 94×17 is the size the skinned button "b" takes in the layout, as the last test checks. Three
    // states means the skin itself has no disabled image.
    CSize GetSkinSize() const override { return {94, 17}; }
    int GetStates() const override { return 3; }
};

class Zr5Button : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        RegisterControlFactories(m_app.get());
        m_skin = new RecordingSkin;
        // The skin's own alpha of 200 is the full opacity in every expected call. Fade overlays
        // are scaled down from it.
        m_skin->SetAlpha(200);
        m_app->GetUiDef().AddSkin(u"rec", m_skin);
        m_host = MakeHost(R"(<SOUI width="200" height="100"><root>
            <zr5button name="b" id="3600" pos="0,0" skin="rec" animate="1" dotted="1">主持人</zr5button>
            <zr5button name="still" id="3602" pos="100,0" skin="rec">静</zr5button>
            <zr5button name="bare" id="3601" pos="0,50,@94,@17" colorText="#000000">无皮肤</zr5button>
            </root></SOUI>)");
        m_button = static_cast<CZr5Button*>(m_host->FindChildByName(u"b"));
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    }
    void TearDown() override
    {
        m_host.reset();
        // The skin is released only after the host is reset, so the buttons never outlive the skin
        // they paint with.
        m_skin->Release();
        cairo_surface_destroy(m_surface);
        KitTest::TearDown();
    }
    // The WPARAM carries the render target's address, so the target lives only for this one
    // synchronous paint.
    std::vector<std::pair<int, int>> PaintCalls(CZr5Button* b)
    {
        m_skin->calls.clear();
        SRenderTarget rt(m_surface);
        b->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
        return m_skin->calls;
    }

    RecordingSkin* m_skin = nullptr;
    std::unique_ptr<SHostWnd> m_host;
    CZr5Button* m_button = nullptr;
    cairo_surface_t* m_surface = nullptr;
};

using Calls = std::vector<std::pair<int, int>>;

TEST_F(Zr5Button, PaintTableWithoutFade)
{
    auto* still = static_cast<CZr5Button*>(m_host->FindChildByName(u"still"));  // no "animate"
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetHighlight(), 0);
    // Every paint of "still" draws twice. The first draw is index 1 when highlighted and the state
    // index otherwise; the second is always the state index. Check maps to 2 like push-down, and
    // disable maps to 3 whatever hover says.
    struct Case {
        DWORD state;
        int highlight;
        Calls calls;
    } cases[] = {
        {0, 0, {{0, 200}, {0, 200}}},
        {WndState_Hover, 0, {{1, 200}, {1, 200}}},
        {WndState_PushDown | WndState_Hover, 0, {{2, 200}, {2, 200}}},
        {WndState_Check, 0, {{2, 200}, {2, 200}}},
        {WndState_Disable | WndState_Hover, 0, {{3, 200}, {3, 200}}},  // state 3 even for a three-state skin
        {0, 1, {{1, 200}, {0, 200}}},
        {WndState_Hover, 1, {{1, 200}, {1, 200}}},
        {WndState_PushDown, 1, {{1, 200}, {2, 200}}},
        {WndState_Disable, 1, {{1, 200}, {3, 200}}},
    };
    for (const auto& c : cases) {
        // ModifyState adds the case's bits and removes all others, so no state carries over from
        // the previous case.
        still->ModifyState(c.state, ~c.state);
        still->SetHighlight(c.highlight);
        EXPECT_EQ(PaintCalls(still), c.calls) << "state " << c.state << " highlight " << c.highlight;
    }
}

TEST_F(Zr5Button, PaintDuringHoverFade)
{
    HeadlessBackend::MouseMove(m_host->GetHwnd(), 10, 5);  // hover: the fade starts at 5
    m_backend->Run(20);                                    // two frames: 55
    ASSERT_EQ(m_button->GetFadeAlpha(), 55);
    // 200 × 55 = 11000, and 11000 >> 8 = 42. The hover image is overlaid at that fraction of the
    // skin alpha while the fade runs.
    const int a = 200, n = (200 * 55) >> 8;  // 42
    EXPECT_EQ(PaintCalls(m_button), (Calls{{0, a}, {1, n}, {0, a}, {1, n}}));
    m_button->SetHighlight(1);
    // With the highlight on, the normal image is replaced by the hover image at full alpha before
    // the state image and the fading overlay are drawn.
    EXPECT_EQ(PaintCalls(m_button), (Calls{{1, a}, {0, a}, {1, n}}));
    m_button->SetHighlight(0);

    HeadlessBackend::MouseMove(m_host->GetHwnd(), 150, 90);  // leave: the fade restarts, fading out
    m_backend->Run(20);
    ASSERT_EQ(m_button->GetFadeAlpha(), 55);
    // On leaving, the overlay uses the complement, 200 − 42 = 158, so the hover image fades out
    // from full alpha.
    EXPECT_EQ(PaintCalls(m_button), (Calls{{0, a}, {1, a - n}, {0, a}, {1, a - n}}));
    m_backend->Run(200);
    // 200 ms more ends the fade, and only the two plain state draws remain.
    EXPECT_EQ(PaintCalls(m_button), (Calls{{0, a}, {0, a}}));
}

TEST_F(Zr5Button, WithoutSkinNothingIsDrawnNotEvenTheCaption)
{
    auto* bare = static_cast<CZr5Button*>(m_host->FindChildByName(u"bare"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetWindowText(), u"无皮肤");
    SRenderTarget rt(m_surface);
    rt.Clear(RGBA(255, 255, 255, 255));
    bare->SetHighlight(1);
    bare->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
    cairo_surface_flush(m_surface);
    // The scan covers exactly the bare button's 94×17 box at (0,50). Any pixel that is not opaque
    // white would mean something was drawn.
    for (int y = 50; y < 67; ++y)
        for (int x = 0; x < 94; ++x)
            ASSERT_EQ(Pixel(m_surface, x, y), 0xffffffffu) << x << "," << y;
    // The same button with a caption painted by the plain kit button does draw.
    SImageButton plain;
    plain.SetWindowText(u"无皮肤");
    plain.OnRelayout({0, 50, 94, 67});
    plain.SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
    cairo_surface_flush(m_surface);
    bool drawn = false;
    for (int y = 50; y < 67 && !drawn; ++y)
        for (int x = 0; x < 94 && !drawn; ++x)
            drawn = Pixel(m_surface, x, y) != 0xffffffffu;
    EXPECT_TRUE(drawn);
}

TEST_F(Zr5Button, HighlightRepaintsAndClickFiresCommand)
{
    m_host->UpdateWindow();
    HeadlessPeer* peer = m_backend->PeerOf(m_host->GetHwnd());
    peer->invalid = false;
    // A highlight of 5 reads back as 1. Changing it marks the host window invalid, which was
    // cleared just before.
    m_button->SetHighlight(5);
    EXPECT_EQ(m_button->GetHighlight(), 1);
    EXPECT_TRUE(peer->invalid);
    int cmd = 0;
    m_host->GetEventSet().SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
        cmd = e->idFrom;
        return true;
    });
    HeadlessBackend::Click(m_host->GetHwnd(), 10, 5);
    EXPECT_EQ(cmd, 3600);
    // "b" has no size in its pos, so its rect takes the skin's 94×17.
    EXPECT_EQ(m_button->GetWindowRect(), (CRect{0, 0, 94, 17}));  // the skin's size
}

}  // namespace
