// The notification-area icon over the recorded tray backend.
#include "app/pad/SShellNotifyIcon.h"

#include "kit/SApplication.h"
#include "kit/headless/HeadlessBackend.h"
#include "platform/desktop/sim/SimTrayBackend.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SOUI;

namespace {

// Records only the icon's callback message as (wParam, lParam) pairs; every other message returns
// FALSE and is left to default handling.
class TrayOwner : public CSimpleWnd {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override
    {
        if (msg != SShellNotifyIcon::kCallbackMessage)
            return FALSE;
        seen.push_back({wp, lp});
        result = 0;
        return TRUE;
    }
    std::vector<std::pair<WPARAM, LPARAM>> seen;
};

TEST(SShellNotifyIcon, ShowsOnlyAfterCreateAndPostsPressesToItsOwner)
{
    SApplication app(std::make_unique<HeadlessBackend>());
    TrayOwner owner;
    owner.CreateNative(u"owner", WS_POPUP, 0, 0, 0, 10, 10, nullptr);
    platform::SimTrayBackend tray;
    {
        SShellNotifyIcon icon(tray);
        // Before Create, Show fails and nothing reaches the tray backend.
        EXPECT_FALSE(icon.Show());  // not created: nothing
        EXPECT_TRUE(tray.Calls().empty());
        icon.Create(owner.GetHwnd(), {1, 2, 3});
        EXPECT_EQ(icon.GetTip(), u"KELVARO ZR5");
        EXPECT_TRUE(icon.Show());
        EXPECT_TRUE(tray.IsShown());
        EXPECT_TRUE(tray.Press(platform::TrayButton::Left));
        EXPECT_TRUE(tray.Press(platform::TrayButton::Right));
        HeadlessBackend::Pump();
        // Each press arrives as wParam 100 with the mouse-down message as lParam, in press order,
        // and only once Pump has delivered them.
        const std::vector<std::pair<WPARAM, LPARAM>> want{{100, WM_LBUTTONDOWN}, {100, WM_RBUTTONDOWN}};
        EXPECT_EQ(owner.seen, want);
        icon.SetTip(WString(200, u'x'));
        // A 200-character tip is cut to 127 units.
        EXPECT_EQ(icon.GetTip().size(), 127u);
        EXPECT_TRUE(icon.Hide());
        EXPECT_FALSE(tray.IsShown());
    }
    // The record shows two removes, one from Hide and one as the icon leaves scope, before
    // destroy; the Show before Create made no call.
    const std::vector<std::string> calls{
        "create", "add KELVARO ZR5 png=3", "tip " + std::string(127, 'x'), "remove", "remove", "destroy"};
    EXPECT_EQ(tray.Calls(), calls);
}

}  // namespace
