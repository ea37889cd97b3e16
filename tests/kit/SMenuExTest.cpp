// The pop-up menu on the headless backend: loading, placement inside the
// work area, choosing an item (posted to the owner as WM_COMMAND) and the
// ways of dismissing it.
#include "kit/SMenuEx.h"

#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "kit/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace SOUI;

namespace {

const char* kMenu =
    R"(<menu trCtx="dlg_main" itemHeight="26dp" textOffset="5dp" iconBarWidth="24dp" maxWidth="180dp" minWidth="100dp"
        margin="5,5,5,5">
  <item id="7" colorTextHover="#ffffff">显示窗口</item>
  <item id="8" disable="1">灰</item>
  <item id="10" colorTextHover="#ffffff">退出</item></menu>)";

class Owner : public CSimpleWnd {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result) override
    {
        if (msg == WM_COMMAND) {
            commands.push_back(LOWORD(wp));
            result = 0;
            return TRUE;
        }
        return FALSE;
    }
    std::vector<int> commands;
};

class SMenuExTest : public ::testing::Test {
protected:
    SMenuExTest() : m_backend(new HeadlessBackend), m_app(std::unique_ptr<IBackend>(m_backend))
    {
        m_owner.CreateNative(u"owner", WS_POPUP, 0, 0, 0, 200, 200, nullptr);
        pugi::xml_document doc;
        doc.load_string(kMenu);
        EXPECT_TRUE(m_menu.LoadMenu(doc.child("menu")));
    }
    // Runs the action inside the menu's loop, then tracks at (x, y).
    UINT Track(std::function<void(HWND)> action, int x = 50, int y = 60, UINT flags = 0)
    {
        m_app.GetMsgLoop().PostTask([action] { action(SMenuEx::GetTrackingWindow()); });
        return m_menu.TrackPopupMenu(flags, x, y, m_owner.GetHwnd());
    }

    HeadlessBackend* m_backend;
    SApplication m_app;
    Owner m_owner;
    SMenuEx m_menu;
};

TEST_F(SMenuExTest, LoadsItemsAndMetrics)
{
    ASSERT_EQ(m_menu.GetItems().size(), 3u);
    EXPECT_EQ(m_menu.GetItems()[0].id, 7);
    EXPECT_EQ(m_menu.GetItems()[0].text, u"显示窗口");
    EXPECT_TRUE(m_menu.GetItems()[1].disabled);
    EXPECT_EQ(m_menu.GetMetrics().itemHeight, 26);
    EXPECT_EQ(m_menu.GetMetrics().maxWidth, 180);
    EXPECT_EQ(m_menu.GetTranslatorContext(), u"dlg_main");
    SMenuEx missing;
    EXPECT_FALSE(missing.LoadMenu(u"smenu:no_such_menu"));
}

TEST_F(SMenuExTest, ClickOnAnItemPostsItsCommand)
{
    // Items start at y = 5 (margin), 26 high: the third is 57..83.
    HWND seen = nullptr;
    const UINT chosen = Track([&seen](HWND menu) {
        seen = menu;
        HeadlessBackend::Click(menu, 40, 70);
    });
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(chosen, 10u);
    EXPECT_EQ(SMenuEx::GetTrackingWindow(), nullptr);
    EXPECT_FALSE(IsWindow(seen));
    HeadlessBackend::Pump();
    EXPECT_EQ(m_owner.commands, std::vector<int>{10});
}

TEST_F(SMenuExTest, DismissedOrDisabledChoosesNothing)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> action;
    } cases[] = {
        {"escape", [](HWND menu) { HeadlessBackend::Key(menu, VK_ESCAPE); }},
        {"deactivated", [](HWND menu) { SendMessage(menu, WM_ACTIVATE, WA_INACTIVE, 0); }},
        {"EndMenu", [](HWND) { SMenuEx::EndMenu(); }},
        {"disabled item, then escape",
         [](HWND menu) {
             HeadlessBackend::Click(menu, 40, 40);
             HeadlessBackend::Key(menu, VK_ESCAPE);
         }},
        {"margin, then escape",
         [](HWND menu) {
             HeadlessBackend::Click(menu, 40, 2);
             HeadlessBackend::Key(menu, VK_ESCAPE);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Track(c.action), 0u);
    }
    HeadlessBackend::Pump();
    EXPECT_TRUE(m_owner.commands.empty());
}

TEST_F(SMenuExTest, ReturnCmdDoesNotPostAndTheMenuStaysOnTheWorkArea)
{
    m_backend->SetWorkArea({0, 0, 800, 600});
    CRect placed;
    const UINT chosen = Track(
        [&placed](HWND menu) {
            GetWindowRect(menu, &placed);
            HeadlessBackend::Click(menu, 40, 10);
        },
        790, 590, TPM_RETURNCMD);
    EXPECT_EQ(chosen, 7u);
    EXPECT_EQ(placed.Height(), 5 + 3 * 26 + 5);
    EXPECT_GE(placed.Width(), 100);
    EXPECT_LE(placed.Width(), 180);
    HeadlessBackend::Pump();
    EXPECT_TRUE(m_owner.commands.empty());
}

// Opened near the work area's edges (the tray's corner), the menu lies
// beside the point, above it or to its left, and never under the pointer
// that opened it; where neither side has room it stays on the work area.
TEST_F(SMenuExTest, AMenuAtTheEdgeOpensBesideThePointNotUnderIt)
{
    const int height = 5 + 3 * 26 + 5;
    struct Case {
        CRect work;
        CPoint at;
        bool left, above;  // the right edge at x / the bottom edge at y
    } cases[] = {
        {{0, 0, 800, 600}, {100, 100}, false, false},
        {{0, 0, 800, 600}, {790, 590}, true, true},
        {{0, 0, 800, 600}, {100, 590}, false, true},
        {{0, 0, 800, 600}, {790, 100}, true, false},
    };
    for (const Case& c : cases) {
        m_backend->SetWorkArea(c.work);
        CRect placed;
        Track(
            [&placed](HWND menu) {
                GetWindowRect(menu, &placed);
                SMenuEx::EndMenu();
            },
            c.at.x, c.at.y, TPM_RETURNCMD);
        SCOPED_TRACE(testing::Message() << "at " << c.at.x << "," << c.at.y);
        EXPECT_EQ(c.left ? placed.right : placed.left, c.at.x);
        EXPECT_EQ(c.above ? placed.bottom : placed.top, c.at.y);
    }
    // On a second monitor, right of the primary one: its own edges count.
    m_backend->SetWorkArea({0, 0, 800, 600});
    m_backend->SetOtherMonitors({{{800, 0, 1600, 600}, {800, 0, 1600, 570}}});
    for (CPoint at : {CPoint{1590, 100}, CPoint{900, 560}}) {
        CRect placed;
        Track(
            [&placed](HWND menu) {
                GetWindowRect(menu, &placed);
                SMenuEx::EndMenu();
            },
            at.x, at.y, TPM_RETURNCMD);
        SCOPED_TRACE(testing::Message() << "second monitor, at " << at.x << "," << at.y);
        EXPECT_GE(placed.left, 800);
        EXPECT_LE(placed.bottom, 570);
        EXPECT_TRUE(placed.right == at.x || placed.left == at.x);
        EXPECT_TRUE(placed.bottom == at.y || placed.top == at.y);
    }
    m_backend->SetOtherMonitors({});
    // No room above either: kept on the work area.
    m_backend->SetWorkArea({0, 0, 800, height + 12});
    CRect placed;
    Track(
        [&placed](HWND menu) {
            GetWindowRect(menu, &placed);
            SMenuEx::EndMenu();
        },
        100, 50, TPM_RETURNCMD);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.bottom, height);
}

// A menu with a sub-menu: hovering the parent item opens the sub-menu
// beside it; an item there is chosen, and the owner has handled the command
// before tracking returns. Items inserted by position land where asked.
TEST_F(SMenuExTest, SubMenuItemIsSentBeforeTrackingReturns)
{
    pugi::xml_document doc;
    doc.load_string(R"(<menu itemHeight="20" margin="0,0,0,0" minWidth="100" maxWidth="100">
      <item id="5243">load<menu><item id="100">A</item><item id="101">B</item><item id="102">C</item></menu></item>
      <item id="5222">set</item></menu>)");
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc.child("menu")));
    ASSERT_TRUE(menu.InsertMenu(2, MF_BYPOSITION, 5230, u"rename"));
    ASSERT_TRUE(menu.InsertMenu(99, MF_BYPOSITION, 5231, u"delete"));
    ASSERT_TRUE(menu.InsertMenu(5222, MF_BYCOMMAND, 9, u"before set"));
    std::vector<int> ids;
    for (const auto& item : menu.GetItems())
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<int>{5243, 9, 5222, 5230, 5231}));
    ASSERT_EQ(menu.GetItems()[0].children.size(), 3u);

    CRect parent, sub;
    std::vector<int> commandsWhileTracking;
    m_app.GetMsgLoop().PostTask([&] {
        HWND top = SMenuEx::GetTrackingWindow();
        GetWindowRect(top, &parent);
        HeadlessBackend::MouseMove(top, 50, 10);  // over "load"
        HWND subWnd = SMenuEx::GetTrackingWindow(1);
        ASSERT_NE(subWnd, nullptr);
        GetWindowRect(subWnd, &sub);
        HeadlessBackend::MouseMove(top, 50, 30);  // another item closes it
        EXPECT_EQ(SMenuEx::GetTrackingWindow(1), nullptr);
        EXPECT_FALSE(IsWindow(subWnd));
        HeadlessBackend::Click(top, 50, 10);  // a click opens it again
        subWnd = SMenuEx::GetTrackingWindow(1);
        ASSERT_NE(subWnd, nullptr);
        HeadlessBackend::Click(subWnd, 50, 30);  // "B"
        commandsWhileTracking = m_owner.commands;
    });
    EXPECT_EQ(menu.TrackPopupMenu(0, 100, 100, m_owner.GetHwnd()), 101u);
    EXPECT_TRUE(commandsWhileTracking.empty());
    EXPECT_EQ(m_owner.commands, std::vector<int>{101});  // no pumping needed
    EXPECT_EQ(sub.left, parent.right);
    EXPECT_EQ(sub.top, parent.top);
    EXPECT_EQ(SMenuEx::GetTrackingWindow(), nullptr);

    SMenuEx empty;
    EXPECT_FALSE(empty.InsertMenu(0, MF_BYPOSITION, 1, u"x"));
}

// A menu holding the input gets all pointer input at its top level, at
// points anywhere on the screen: what lies on the sub-menu is handed to it
// (hover and choice work there), and a press outside every level dismisses
// the menu.
TEST_F(SMenuExTest, PointerInputAtTheTopLevelReachesTheLevelUnderIt)
{
    pugi::xml_document doc;
    doc.load_string(R"(<menu itemHeight="20" margin="0,0,0,0" minWidth="100" maxWidth="100">
      <item id="5243">load<menu><item id="100">A</item><item id="101">B</item></menu></item>
      <item id="5222">set</item></menu>)");
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc.child("menu")));
    m_app.GetMsgLoop().PostTask([] {
        HWND top = SMenuEx::GetTrackingWindow();
        HeadlessBackend::MouseMove(top, 50, 10);  // over "load": the sub-menu opens at 200,100
        ASSERT_NE(SMenuEx::GetTrackingWindow(1), nullptr);
        HeadlessBackend::MouseMove(top, 150, 30);  // on the sub-menu's "B"
        EXPECT_NE(SMenuEx::GetTrackingWindow(1), nullptr);
        HeadlessBackend::Click(top, 150, 30);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, m_owner.GetHwnd()), 101u);

    // Left of the menu, below the sub-menu, below the top level: each press
    // dismisses, so the click on "set" behind it chooses nothing.
    for (CPoint outside : {CPoint{-20, 5}, CPoint{150, 50}, CPoint{50, 60}}) {
        m_app.GetMsgLoop().PostTask([outside] {
            HWND top = SMenuEx::GetTrackingWindow();
            HeadlessBackend::MouseMove(top, 50, 10);
            HeadlessBackend::RightClick(top, outside.x, outside.y);
            HeadlessBackend::Click(top, 50, 30);
        });
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, m_owner.GetHwnd()), 0u) << outside.x << "," << outside.y;
    }
}

// The keyboard: Down skips the disabled item and wraps, Right opens the
// sub-menu, Left closes it, Enter chooses.
TEST_F(SMenuExTest, KeysWalkTheItemsAndTheSubMenu)
{
    EXPECT_EQ(Track([](HWND menu) {
                  for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN})  // 7, 10, then 7 again
                      HeadlessBackend::Key(menu, vk);
              }),
              7u);
    EXPECT_EQ(Track([](HWND menu) {
                  for (UINT vk : {VK_UP, VK_RETURN})  // from nothing up to the last
                      HeadlessBackend::Key(menu, vk);
              }),
              10u);

    pugi::xml_document doc;
    doc.load_string(R"(<menu><item id="1">a</item>
      <item id="5243">load<menu><item id="100">A</item><item id="101">B</item></menu></item></menu>)");
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc.child("menu")));
    bool subOpened = false, subClosed = false;
    m_app.GetMsgLoop().PostTask([&] {
        HWND top = SMenuEx::GetTrackingWindow();
        HeadlessBackend::Key(top, VK_UP);     // "load"
        HeadlessBackend::Key(top, VK_RIGHT);  // its sub-menu, at "A"
        subOpened = SMenuEx::GetTrackingWindow(1) != nullptr;
        HeadlessBackend::Key(top, VK_LEFT);
        subClosed = SMenuEx::GetTrackingWindow(1) == nullptr;
        for (UINT vk : {VK_RETURN, VK_DOWN, VK_RETURN})  // open again, "B", choose
            HeadlessBackend::Key(top, vk);
    });
    EXPECT_EQ(menu.TrackPopupMenu(0, 10, 10, m_owner.GetHwnd()), 101u);
    EXPECT_TRUE(subOpened);
    EXPECT_TRUE(subClosed);
}

}  // namespace
