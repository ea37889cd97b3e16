// A skinned window on a screen without a compositor (plain Xvfb): it is cut
// to the opaque part of its pixels. Hovering a control repaints the window
// without taking that part again; a new skin and a new size do take it, and
// the window's X shape is then the new outline. A picture of the window
// after the skin change is left in the build folder.
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/WindowApi.h"
#include "kit/WindowShape.h"
#include "kit/gtk/GtkBackend.h"
#include "kit/gtk/GtkPeer.h"
#include "tests/kit/KitFixture.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>

using namespace SOUI;

namespace {

// As the pad is built: a faint shadow over the whole window, the opaque
// background inside it, a control on the background.
const char* kLayout = R"(<SOUI name="outline" title="OutlineXvfbTest" width="200" height="120" translucent="1">
  <root skin="shadow">
    <window name="bg" pos="10,8,-10,-12" skin="bgA">
      <window name="btn" pos="20,20" size="60,30" skin="btn"/>
    </window>
  </root></SOUI>)";

const char* kUiDef = R"(<uidef><font face="Sans" size="12"/>
  <skin><imglist name="shadow" src="shadow"/><imglist name="bgA" src="bgA"/><imglist name="bgB" src="bgB"/>
        <imglist name="btn" src="btn" states="3"/></skin></uidef>)";

constexpr unsigned long kHoverRgb = 0xe0a020;

// The second background, 180 x 100: opaque below row 12, and above it only
// a tab from x = 30 to 150.
std::string TabbedBackgroundPng()
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 180, 100);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.5, 0.3);
    cairo_rectangle(cr, 0, 12, 180, 88);
    cairo_rectangle(cr, 30, 0, 120, 12);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* out, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

using Pixels = std::set<std::pair<int, int>>;

Pixels Covered(const std::vector<CRect>& rects)
{
    Pixels out;
    for (const CRect& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.insert({x, y});
    return out;
}

class WindowOutline : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        int eventBase = 0, errorBase = 0;
        ASSERT_TRUE(XShapeQueryExtension(m_display, &eventBase, &errorBase));
        m_backend = new GtkBackend;
        ASSERT_TRUE(m_backend->IsReady());
        m_app = std::make_unique<SApplication>(std::unique_ptr<IBackend>(m_backend));
        m_res = std::make_unique<kittest::ResFolder>(std::filesystem::path(ZR5_TEST_TMP_DIR) / "outline");
        m_res->AddPng("shadow", 200, 120, {0x40000000});
        m_res->AddPng("bgA", 180, 100, {0xff304050});
        m_res->Add("IMG", "bgB", TabbedBackgroundPng());
        m_res->AddPng("btn", 60, 30, {0xff204080, 0xff000000 | kHoverRgb, 0xff20c040});
        m_res->Add("uidef", "xml_init", kUiDef);
        m_res->Add("LAYOUT", "XML_OUTLINE", kLayout);
        m_res->Install(*m_app, u"uidef:xml_init");
    }
    void TearDown() override
    {
        m_host.reset();
        m_app.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Runs the kit's loop until the condition holds; false after 20 s.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            m_app->GetMsgLoop().PumpPending();
            if (done())
                return true;
            m_backend->WaitForWork(10);
        }
        return done();
    }
    // The mapped top-level X window of the test's window (0 while none).
    ::Window XWindow()
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        ::Window found = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &n))
            return 0;
        for (unsigned int i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attrs;
            if (XFetchName(m_display, children[i], &name) && name) {
                if (std::string(name) == "OutlineXvfbTest" && XGetWindowAttributes(m_display, children[i], &attrs) &&
                    attrs.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    // The pixels of the window's bounding shape (its whole rectangle when
    // it has none).
    Pixels ShapeOnScreen(::Window w)
    {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_display, w, ShapeBounding, &count, &ordering);
        std::vector<CRect> out;
        for (int i = 0; i < count; ++i)
            out.push_back({rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
        if (rects)
            XFree(rects);
        return Covered(out);
    }
    unsigned long ScreenRgb(::Window w, CPoint pt)
    {
        XImage* image = XGetImage(m_display, w, pt.x, pt.y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long rgb = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return rgb;
    }
    // The window is on the screen, cut to the outline of what it draws now,
    // and that outline is `expected`.
    bool ShapedAs(const std::vector<CRect>& expected)
    {
        const ::Window w = XWindow();
        if (!w)
            return false;
        const Pixels want = Covered(expected);
        return ShapeOnScreen(w) == want && Covered(OpaqueOutline(m_host->GetSurface())) == want;
    }

    Display* m_display = nullptr;
    GtkBackend* m_backend = nullptr;
    std::unique_ptr<SApplication> m_app;
    std::unique_ptr<kittest::ResFolder> m_res;
    std::unique_ptr<SHostWnd> m_host;
};

TEST_F(WindowOutline, RepaintsKeepTheOutlineWhileANewSkinOrSizeTakesItAgain)
{
    m_host = std::make_unique<SHostWnd>(u"LAYOUT:XML_OUTLINE");
    const HWND hwnd = m_host->Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle, 0, 100, 100);
    ASSERT_NE(hwnd, nullptr);
    m_host->ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return ShapedAs({{10, 8, 190, 108}}); }));

    // Hovering the control, leaving it and hovering it again: three
    // repaints, each on the screen, none taking the outline again.
    const std::uint64_t taken = GtkOutlinesTaken();
    SWindow* btn = m_host->FindChildByName(u"btn");
    ASSERT_NE(btn, nullptr);
    const CPoint middle = btn->GetWindowRect().CenterPoint();
    const ::Window xid = XWindow();
    for (const bool hover : {true, false, true}) {
        const CPoint at = hover ? middle : CPoint{5, 5};
        PostMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        ASSERT_TRUE(PumpUntil([&] { return (ScreenRgb(xid, middle) == kHoverRgb) == hover; })) << hover;
    }
    EXPECT_EQ(GtkOutlinesTaken(), taken);

    // The background's new skin has a tab on top: the window is cut to it.
    m_host->FindChildByName(u"bg")->SetAttr(u"skin", u"bgB");
    ASSERT_TRUE(PumpUntil([&] { return ShapedAs({{40, 8, 160, 20}, {10, 20, 190, 108}}); }));
    EXPECT_GT(GtkOutlinesTaken(), taken);
    const std::string shot = std::string(ZR5_BINARY_DIR) + "/outline-after-skin-change.png";
    std::remove(shot.c_str());
    const CRect rc = m_host->GetWindowRect();
    xvfbtest::Shell("import -window root -crop " + std::to_string(rc.Width() + 40) + "x" +
                    std::to_string(rc.Height() + 40) + "+" + std::to_string(rc.left - 20) + "+" +
                    std::to_string(rc.top - 20) + " +repage " + shot);
    EXPECT_TRUE(std::filesystem::exists(shot));

    // A larger window: the background grows with it, and so does the shape.
    const std::uint64_t beforeResize = GtkOutlinesTaken();
    m_host->SetWindowPos(nullptr, 0, 0, 240, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<CRect> outline = OpaqueOutline(m_host->GetSurface());
        CRect bounds;
        for (const CRect& r : outline)
            bounds = bounds.Union(r);
        return bounds == CRect{10, 8, 230, 138} && ShapedAs(outline);
    }));
    EXPECT_GT(GtkOutlinesTaken(), beforeResize);
}

}  // namespace
