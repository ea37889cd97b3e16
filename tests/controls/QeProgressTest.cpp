/*
 * Tests that QeProgress paints its background skin over the whole control and its position skin
 * over only the share of the range its value reaches. It checks this on a horizontal bar and a
 * vertical meter. The skins only record rectangles, so the tests compare rectangles and use pixels
 * only to rule out text.
 */
#include "controls/ControlRegistration.h"
#include "controls/QeVumeter.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

class RectSkin : public SSkinObjBase {
public:
    std::vector<CRect> rects;
    void DrawByIndex(SRenderTarget*, const CRect& rc, int, BYTE) override { rects.push_back(rc); }
};

using Progress = kittest::KitTest;

TEST_F(Progress, DrawsBackgroundAndFilledShareOnly)
{
    RegisterControlFactories(m_app.get());
    auto* bg = new RectSkin;
    auto* pos = new RectSkin;
    m_app->GetUiDef().AddSkin(u"bg", bg);
    m_app->GetUiDef().AddSkin(u"pos", pos);
    auto host = MakeHost(R"(<SOUI width="300" height="300"><root>
        <qeprogress name="h" pos="0,0,@200,@10" bkgndSkin="bg" posSkin="pos" showPercent="1"/>
        <qevumeter name="v" pos="0,20,@10,@200" bkgndSkin="bg" posSkin="pos" vertical="1"/></root></SOUI>)");
    auto* h = static_cast<QeProgress*>(host->FindChildByName(u"h"));
    auto* v = static_cast<QeProgress*>(host->FindChildByName(u"v"));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
    auto paint = [&](QeProgress* p) {
        bg->rects.clear();
        pos->rects.clear();
        SRenderTarget rt(s);
        p->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
    };
    // On 0..100 a value of 50 fills 100 of the bar's 200 pixels, and 0 on -50..50 fills half as
    // well. A value at the minimum draws no filled rectangle, and the meter at y 20..220 fills
    // upward, 120..220.
    struct Case {
        QeProgress* bar;
        int min, max, value;
        std::vector<CRect> filled;
    } cases[] = {
        {h, 0, 100, 0, {}},
        {h, 0, 100, 50, {{0, 0, 100, 10}}},
        {h, 0, 100, 100, {{0, 0, 200, 10}}},
        {h, -50, 50, 0, {{0, 0, 100, 10}}},
        {h, 5, 5, 5, {}},  // empty range: nothing to fill
        {v, 0, 100, 50, {{0, 120, 10, 220}}},
    };
    for (const auto& c : cases) {
        c.bar->SetRange(c.min, c.max);
        c.bar->SetValue(c.value);
        paint(c.bar);
        EXPECT_EQ(bg->rects, std::vector<CRect>{c.bar->GetWindowRect()});
        EXPECT_EQ(pos->rects, c.filled) << c.min << ".." << c.max << " " << c.value;
    }
    // "showPercent" never draws a text: the surface holds no pixel of it.
    cairo_surface_t* clean = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
    {
        SRenderTarget rt(clean);
        h->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
    }
    // A fresh surface is all zero and neither skin paints, so any non-zero pixel on row 5 would
    // come from percentage text.
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(Pixel(clean, x, 5), 0u);
    cairo_surface_destroy(clean);
    cairo_surface_destroy(s);
    bg->Release();
    pos->Release();
}

}  // namespace
