// When a host window tells its peer that which of its pixels are opaque may
// have changed: on a change of skin, attribute, layout, size or skins in
// place, and when a canvas draws over see-through pixels; not on a change of
// a control's state, which a screen without transparency would otherwise
// pay for with the window drawn off-screen and every pixel read.
#include "kit/SHostWnd.h"
#include "kit/WindowApi.h"
#include "platform/WindowCanvas.h"
#include "tests/kit/KitFixture.h"

#include <functional>

using namespace SOUI;
using kittest::KitTest;

namespace {

using H = HeadlessBackend;
using OutlineNotice = KitTest;

// A see-through window with an opaque background inset by 10 pixels and a
// control on it.
const char* kLayout = R"(<SOUI width="100" height="80" translucent="1"><root>
    <window name="bg" pos="10,10,-10,-10" skin="bg">
      <window name="btn" pos="10,10" size="30,20" skin="btn"/>
    </window>
  </root></SOUI>)";

const char* kUiDef = R"(<uidef><font face="Sans" size="12"/>
  <skin><imglist name="bg" src="bg"/><imglist name="bg2" src="bg2"/><imglist name="btn" src="btn" states="3"/></skin>
  </uidef>)";

void CanvasFill(HWND hwnd, platform::Rect rc)
{
    auto canvas = platform::OpenWindowCanvas(hwnd);
    ASSERT_NE(canvas, nullptr);
    canvas->Context().FillRect(rc, platform::Rgb(200, 30, 30));
}

TEST_F(OutlineNotice, OnlyChangesOfLookLayoutOrSizeTellThePeer)
{
    m_res->AddPng("bg", 80, 60, {0xff304050});
    m_res->AddPng("bg2", 80, 60, {0xff305040});
    m_res->AddPng("btn", 30, 20, {0x40ffffff, 0xffe0a020, 0xff20c040});
    m_res->Add("uidef", "xml_init", kUiDef);
    m_res->Add("LAYOUT", "XML_TEST", kLayout);
    m_res->Install(*m_app, u"uidef:xml_init");

    const struct Case {
        const char* what;
        std::function<void(SHostWnd&)> prepare;
        std::function<void(SHostWnd&)> act;
        bool told;
    } cases[] = {
        {"hovering a control", {}, [](SHostWnd& h) { H::MouseMove(h.GetHwnd(), 30, 30); }, false},
        {"pressing and releasing it", {}, [](SHostWnd& h) { H::Click(h.GetHwnd(), 30, 30); }, false},
        {"checking it", {}, [](SHostWnd& h) { h.FindChildByName(u"btn")->SetCheck(true); }, false},
        {"disabling it", {}, [](SHostWnd& h) { h.FindChildByName(u"btn")->EnableWindow(false); }, false},
        {"a canvas drawing over opaque pixels",
         {},
         [](SHostWnd& h) {
             CanvasFill(h.GetHwnd(), {50, 50, 60, 60});
         },
         false},
        {"a skin set", {}, [](SHostWnd& h) { h.FindChildByName(u"bg")->SetAttr(u"skin", u"bg2"); }, true},
        {"a colour set",
         {},
         [](SHostWnd& h) { h.FindChildByName(u"btn")->SetAttr(u"colorBkgnd", u"#ff0000ff"); },
         true},
        {"a skin handed over",
         {},
         [](SHostWnd& h) { h.FindChildByName(u"btn")->SetBkgndSkin(SApplication::getSingleton().GetSkin(u"bg2")); },
         true},
        {"a text colour set", {}, [](SHostWnd& h) { h.FindChildByName(u"btn")->SetTextColor(0, 0xff00ff00); }, true},
        {"a control hidden", {}, [](SHostWnd& h) { h.FindChildByName(u"btn")->SetVisible(false); }, true},
        {"the window resized",
         {},
         [](SHostWnd& h) { h.SetWindowPos(nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER); },
         true},
        {"skins redefined in place", {}, [](SHostWnd&) { SApplication::getSingleton().OnSkinsChanged(); }, true},
        {"a canvas drawing over see-through pixels",
         {},
         [](SHostWnd& h) {
             CanvasFill(h.GetHwnd(), {1, 1, 5, 5});
         },
         true},
        {"a control repainting after that canvas",
         [](SHostWnd& h) {
             CanvasFill(h.GetHwnd(), {1, 1, 5, 5});
         },
         [](SHostWnd& h) { H::MouseMove(h.GetHwnd(), 30, 30); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SHostWnd host(u"LAYOUT:XML_TEST");
        ASSERT_NE(host.Create(nullptr), nullptr);
        host.UpdateWindow();
        if (c.prepare) {
            c.prepare(host);
            host.UpdateWindow();
        }
        HeadlessPeer* peer = m_backend->PeerOf(host.GetHwnd());
        ASSERT_NE(peer, nullptr);
        const int before = peer->outlineChanges;
        c.act(host);
        H::Pump();
        host.UpdateWindow();
        EXPECT_EQ(peer->outlineChanges > before, c.told);
        host.DestroyWindow();
    }
}

}  // namespace
