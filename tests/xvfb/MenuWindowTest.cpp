// The pop-up menu as a real window: shown at a screen point, an item clicked
// by xdotool reaches the owner as WM_COMMAND (a picture of the hovered menu
// is saved in the build folder), and Escape dismisses it. An item chosen in a
// sub-menu leaves no piece of either menu over the window beneath.
#include "kit/SApplication.h"
#include "kit/SMenuEx.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <thread>
#include <string>
#include <unistd.h>

using namespace SOUI;
using xvfbtest::HandleEventsUntil;
using xvfbtest::PollUntil;
using xvfbtest::ScreenPixel;
using xvfbtest::Settle;
using xvfbtest::Shell;

namespace {

const char* kMenu = R"(<menu trCtx="dlg_main" itemHeight="26dp" margin="5,5,5,5" minWidth="100dp" maxWidth="180dp">
  <item id="7">显示窗口</item><item id="10">退出</item></menu>)";

class Owner : public CSimpleWnd {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result) override
    {
        if (msg == WM_TIMER) {  // the safety net: never wait forever
            SMenuEx::EndMenu();
            result = 0;
            return TRUE;
        }
        if (msg != WM_COMMAND)
            return FALSE;
        command = LOWORD(wp);
        result = 0;
        return TRUE;
    }
    int command = 0;
};

TEST(MenuWindow, ClickChoosesAndEscapeDismisses)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady());
    SApplication app{std::unique_ptr<IBackend>(backend)};
    Owner owner;
    ASSERT_NE(owner.CreateNative(u"owner", WS_POPUP, 0, 600, 600, 100, 100, nullptr), nullptr);
    pugi::xml_document doc;
    doc.load_string(kMenu);
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc.child("menu")));

    // The second item (y 31..57 inside the menu at 100,100) is clicked from
    // outside once the menu is up.
    const std::string shot = std::string(ZR5_BINARY_DIR) + "/menu-window.png";
    owner.SetTimer(1, 30000);
    // The owner is never shown: the one visible window of the process is the
    // menu once it is up; it holds the pointer and the keyboard once that
    // showing is handled.
    const std::string waitMenu =
        "timeout 15 xdotool search --sync --onlyvisible --pid " + std::to_string(getpid()) + " >/dev/null";
    std::thread user([&] {
        Shell(waitMenu);
        Settle();
        Shell("xdotool mousemove 140 144");
        Settle();  // the item under the pointer is lit
        Shell("import -window root -crop 300x200+50+50 '" + shot + "'");
        Shell("xdotool click 1");
    });
    EXPECT_EQ(menu.TrackPopupMenu(0, 100, 100, owner.GetHwnd()), 10u);
    user.join();
    app.GetMsgLoop().PumpPending();
    EXPECT_EQ(owner.command, 10);

    owner.command = 0;
    user = std::thread([&] {
        Shell(waitMenu);
        Settle();
        Shell("xdotool key Escape");
    });
    EXPECT_EQ(menu.TrackPopupMenu(0, 100, 100, owner.GetHwnd()), 0u);
    user.join();
    app.GetMsgLoop().PumpPending();
    EXPECT_EQ(owner.command, 0);
}

const char* kMenuWithSub = R"(<menu itemHeight="26dp" margin="5,5,5,5" minWidth="100dp" maxWidth="100dp">
  <item id="1">A<menu><item id="21">B</item><item id="22">C</item></menu></item><item id="3">D</item></menu>)";

// A dark window standing in for the pad; when the command arrives it lets the
// screen settle and reads what is shown where the sub-menu was.
class DarkOwner : public Owner {
public:
    static constexpr long kColor = 0x203040;
    void PaintTo(cairo_t* cr) override
    {
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
        cairo_paint(cr);
    }
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override
    {
        if (msg == WM_COMMAND) {
            // The menus are gone once the window beneath shows again where
            // they were; a piece left over keeps the wait from ending.
            HandleEventsUntil([&] {
                underSub = ScreenPixel(sub.x, sub.y);
                underMenu = ScreenPixel(menu.x, menu.y);
                return underSub == kColor && underMenu == kColor;
            });
            std::system(("import -window root -crop 400x300+50+50 '" + shot + "'").c_str());
        }
        return Owner::ProcessWindowMessage(hwnd, msg, wp, lp, result);
    }
    CPoint sub, menu;
    std::string shot;
    long underSub = -1;
    long underMenu = -1;
};

// The menu at (100, 100) is 100 wide: its first item (y 105..131) opens the
// sub-menu at x 200..300; the sub-menu's second item (y 131..157) is chosen.
TEST(MenuWindow, ChoosingInASubMenuUncoversTheWindowBeneath)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady());
    SApplication app{std::unique_ptr<IBackend>(backend)};
    DarkOwner owner;
    ASSERT_NE(owner.CreateNative(u"owner", WS_POPUP, 0, 50, 50, 400, 300, nullptr), nullptr);
    owner.ShowWindow(SW_SHOW);
    ASSERT_TRUE(HandleEventsUntil([] { return ScreenPixel(60, 60) == DarkOwner::kColor; }))
        << "the owner was not drawn";
    // The owner holds the focus before the menu comes up, so no late focus
    // change of its own showing takes the focus from the menu (which would
    // dismiss it).
    ASSERT_EQ(std::system("xdotool search --sync --onlyvisible --name '^owner$' windowfocus --sync"), 0);
    xvfbtest::HandleAndDrawSentSoFar();
    owner.sub = {250, 118};
    owner.menu = {150, 144};
    owner.shot = std::string(ZR5_BINARY_DIR) + "/menu-sub-closed.png";
    pugi::xml_document doc;
    doc.load_string(kMenuWithSub);
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc.child("menu")));
    owner.SetTimer(1, 30000);
    // Two windows are visible once the menu is up (the owner and the menu),
    // three once the hover has opened the sub-menu. Each move is handled
    // before the next input.
    const std::string windows = "xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " | wc -l";
    const auto windowsAre = [&](int n) { return PollUntil([&] { return Shell(windows) == std::to_string(n); }); };
    std::thread user([&] {
        if (windowsAre(2))
            Settle();
        Shell("xdotool mousemove 140 118");
        if (windowsAre(3))
            Settle();
        Shell("xdotool mousemove 250 118");
        Settle();
        Shell("xdotool mousemove 250 144");
        Settle();
        Shell("xdotool click 1");
    });
    EXPECT_EQ(menu.TrackPopupMenu(0, 100, 100, owner.GetHwnd()), 22u);
    user.join();
    EXPECT_EQ(owner.command, 22);
    EXPECT_EQ(owner.underSub, DarkOwner::kColor) << "a piece of the sub-menu is left on the window";
    EXPECT_EQ(owner.underMenu, DarkOwner::kColor) << "a piece of the menu is left on the window";
}

}  // namespace
