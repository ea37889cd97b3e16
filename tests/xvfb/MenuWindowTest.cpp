// The pop-up menu as a real window: shown at a screen point, an item clicked
// by xdotool reaches the owner as WM_COMMAND (a picture of the hovered menu
// is saved in the build folder), and Escape dismisses it.
#include "kit/SApplication.h"
#include "kit/SMenuEx.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace SOUI;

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
    // menu once it is up.
    const std::string waitMenu = "xdotool search --sync --onlyvisible --pid " + std::to_string(getpid()) + " >/dev/null; sleep 0.3; ";
    ASSERT_EQ(std::system(("(" + waitMenu + "xdotool mousemove 140 144; sleep 0.3; import -window root -crop 300x200+50+50 '" + shot +
                           "'; xdotool click 1) &").c_str()),
              0);
    EXPECT_EQ(menu.TrackPopupMenu(0, 100, 100, owner.GetHwnd()), 10u);
    app.GetMsgLoop().PumpPending();
    EXPECT_EQ(owner.command, 10);

    owner.command = 0;
    ASSERT_EQ(std::system(("(" + waitMenu + "xdotool key Escape) &").c_str()), 0);
    EXPECT_EQ(menu.TrackPopupMenu(0, 100, 100, owner.GetHwnd()), 0u);
    app.GetMsgLoop().PumpPending();
    EXPECT_EQ(owner.command, 0);
}

}  // namespace
