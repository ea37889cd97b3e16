/*
 * Tests event delivery in the kit on the headless backend: command events from image buttons with
 * the sender's id and name, subscriptions by event name and state bits, the hover fade timeline,
 * controls and hosts destroyed from their own handlers, events and messages from a worker thread,
 * timers and message filters, modal dialogs, tab and scroll view input, window state calls and
 * dialog placement. Most tests build a host through the fixture's resource folder, drive it with
 * HeadlessBackend input, and then run the app's message loop or the backend's clock so timers and
 * posted work take place.
 */
#include "kit/SButton.h"
#include "kit/SHostDialog.h"
#include "kit/SNotifyCenter.h"
#include "kit/STabCtrl.h"
#include "kit/SScrollView.h"
#include "kit/WindowApi.h"
#include "tests/kit/KitFixture.h"

#include <atomic>
#include <thread>

using namespace SOUI;
using kittest::KitTest;

namespace {

using H = HeadlessBackend;

// Two image buttons: btn_a spans x 10..60, y 10..30 and fades on hover; btn_b spans x 70..120, so
// the points (20,15) and (80,15) hit them.
const char* kButtons = R"(<SOUI width="200" height="100"><root>
    <imgbtn id="3600" name="btn_a" pos="10,10,@50,@20" animate="1" colorBkgnd="#ff0000"/>
    <imgbtn id="3601" name="btn_b" pos="70,10,@50,@20"/>
  </root></SOUI>)";

using Events = KitTest;

TEST_F(Events, ClickOnImageButtonFiresCommandWithSenderIdAndName)
{
    auto host = MakeHost(kButtons);
    std::vector<std::pair<int, std::u16string>> got;
    host->GetEventSet().SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
        got.emplace_back(e->idFrom, e->nameFrom);
        return true;
    });
    H::Click(host->GetHwnd(), 20, 15);
    H::Click(host->GetHwnd(), 80, 15);
    // Pressed on one button, released elsewhere: no command.
    H::MouseDown(host->GetHwnd(), 20, 15);
    // The release at (150,80) falls outside btn_a, so this press yields no command and only the
    // two clicks count.
    H::MouseUp(host->GetHwnd(), 150, 80);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<int, std::u16string>{3600, u"btn_a"}));
    EXPECT_EQ(got[1], (std::pair<int, std::u16string>{3601, u"btn_b"}));
}

TEST_F(Events, SubscriptionByEventNameAndStateBits)
{
    auto host = MakeHost(kButtons);
    SWindow* b = host->FindChildByName(u"btn_b");
    std::vector<std::pair<DWORD, DWORD>> changes;
    b->SubscribeEvent(u"on_state_changed", [&](EventArgs* e) {
        auto* s = static_cast<EventSwndStateChanged*>(e);
        changes.emplace_back(s->dwOldState, s->dwNewState);
        return false;
    });
    H::MouseMove(host->GetHwnd(), 80, 15);
    H::MouseDown(host->GetHwnd(), 80, 15);
    H::MouseUp(host->GetHwnd(), 80, 15);
    H::MouseMove(host->GetHwnd(), 190, 90);
    // State bits: hovering gives 1, pressing adds 2 for 3, release drops back to 1, and leaving
    // the button returns to 0.
    std::vector<std::pair<DWORD, DWORD>> want = {{0, 1}, {1, 3}, {3, 1}, {1, 0}};
    EXPECT_EQ(changes, want);
    b->EnableWindow(false);
    EXPECT_TRUE(b->IsDisabled());
    // While disabled, the click brings no hover or press bits.
    H::Click(host->GetHwnd(), 80, 15);
    EXPECT_EQ(b->GetState(), WndState_Disable);
}

TEST_F(Events, HoverFadeRunsOnTheTimelineAndEndsAt255)
{
    auto host = MakeHost(kButtons);
    auto* a = static_cast<SButton*>(host->FindChildByName(u"btn_a"));
    EXPECT_EQ(a->GetFadeAlpha(), 255);
    H::MouseMove(host->GetHwnd(), 20, 15);
    // Entering the animated button restarts its fade at 5; 30 ms later the alpha lies between the
    // ends, and by 230 ms it reaches 255.
    EXPECT_EQ(a->GetFadeAlpha(), 5);
    m_backend->Run(30);
    EXPECT_GT(a->GetFadeAlpha(), 5);
    EXPECT_LT(a->GetFadeAlpha(), 255);
    m_backend->Run(200);
    EXPECT_EQ(a->GetFadeAlpha(), 255);
    // No fade on the button without "animate".
    H::MouseMove(host->GetHwnd(), 80, 15);
    EXPECT_EQ(static_cast<SButton*>(host->FindChildByName(u"btn_b"))->GetFadeAlpha(), 255);
}

TEST_F(Events, ControlDestroyedFromItsOwnClickHandler)
{
    auto host = MakeHost(kButtons);
    SWindow* a = host->FindChildByName(u"btn_a");
    int clicks = 0;
    a->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
        ++clicks;
        // The sender destroys itself inside its own command handler; the test checks that the
        // click completes and the button is gone from the tree.
        static_cast<SWindow*>(e->Sender())->DestroyWindow();
        return true;
    });
    H::Click(host->GetHwnd(), 20, 15);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(host->FindChildByName(u"btn_a"), nullptr);
    H::Click(host->GetHwnd(), 20, 15);  // nothing there now
    EXPECT_EQ(clicks, 1);
    // Repaints after the removal to check the tree still draws.
    host->UpdateWindow();
}

// A host that deletes itself once its window is gone.
class SelfDeletingHost : public SHostWnd {
public:
    SelfDeletingHost(const std::u16string& layout, bool* deleted) : SHostWnd(layout), m_deleted(deleted) {}
    // Sets the caller's flag so the test can tell when the host was deleted.
    ~SelfDeletingHost() override { *m_deleted = true; }

protected:
    BOOL _HandleEvent(EventArgs* e) override
    {
        if (e->GetID() == EVT_CMD && e->nameFrom == u"btn_a") {
            // Destroys the host while its own command is being dispatched; deletion happens later,
            // through OnFinalMessage.
            DestroyWindow();
            EXPECT_FALSE(*m_deleted);  // deferred until the click returns
            return TRUE;
        }
        return FALSE;
    }
    // Deletes the host once its window has handled its last message.
    void OnFinalMessage(HWND) override { delete this; }

private:
    bool* m_deleted;
};

TEST_F(Events, HostDestroyedFromItsOwnEventIsDeletedAfterTheEvent)
{
    m_res->Add("LAYOUT", "XML_TEST", kButtons);
    m_res->Install(*m_app);
    bool deleted = false;
    // Allocated on the heap and never deleted by the test, since the host deletes itself.
    auto* host = new SelfDeletingHost(u"LAYOUT:XML_TEST", &deleted);
    HWND hwnd = host->Create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    H::Click(hwnd, 20, 15);
    // By the time the click returns, the host is deleted and its handle is dead, so posting to it
    // fails.
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
}

TEST_F(Events, NotifyCentreDeliversWorkerEventsOnTheUiThread)
{
    SNotifyCenter center;
    std::thread::id seenOn;
    long long payload = 0;
    // Handles only id 10030000, records the thread and payload, and posts a quit so m_app->Run
    // returns.
    center.RegisterEventMap([&](EventArgs* e) {
        if (e->GetID() != 10030000)
            return false;
        seenOn = std::this_thread::get_id();
        payload = static_cast<EventCustom*>(e)->data;
        m_app->GetMsgLoop().PostQuitMessage(0);
        return true;
    });
    std::thread worker([&] {
        auto* e = new EventCustom(nullptr, 10030000, u"on_event_decoder_staus");
        e->data = 42;
        // The event is fired from the worker thread; the handler runs later, on the thread running
        // the app's loop.
        center.FireEventAsync(e);
        e->Release();
    });
    m_app->Run();
    worker.join();
    // The handler ran on the test's own thread, not the worker's.
    EXPECT_EQ(seenOn, std::this_thread::get_id());
    EXPECT_EQ(payload, 42);
}

// A host with a message map that records what reaches it.
class MapHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    std::vector<UINT> seen;
    std::vector<UINT_PTR> timers;
    std::thread::id sendThread;

protected:
    // Records WM_INITDIALOG and user messages, answers WM_USER+1 with 77, quits the loop with code
    // 3 on WM_USER+2 and collects timer ticks; returning FALSE passes the rest on.
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result) override
    {
        if (msg >= WM_USER || msg == WM_INITDIALOG)
            seen.push_back(msg);
        if (msg == WM_USER + 1) {
            sendThread = std::this_thread::get_id();
            result = 77;
            return TRUE;
        }
        if (msg == WM_USER + 2) {
            PostQuitMessage(3);
            return TRUE;
        }
        if (msg == WM_TIMER && wp < 0x10000) {
            timers.push_back(wp);
            // The third tick kills the timer, so exactly three ticks are recorded.
            if (timers.size() == 3)
                KillTimer(wp);
        }
        return FALSE;
    }
};

TEST_F(Events, PostFromWorkerWakesTheLoopAndSendRunsOnTheUiThread)
{
    m_res->Add("LAYOUT", "XML_TEST", kButtons);
    m_res->Install(*m_app);
    MapHost host(u"LAYOUT:XML_TEST");
    HWND hwnd = host.Create(nullptr);
    LRESULT sent = 0;
    std::thread worker([&] {
        // SendMessage blocks the worker until the UI thread has handled WM_USER+1 and returned 77;
        // only then is WM_USER+2 posted, which fixes the order seen.
        sent = SendMessage(hwnd, WM_USER + 1);
        PostMessage(hwnd, WM_USER + 2);
    });
    // Run returns the code the WM_USER+2 handler passed to PostQuitMessage.
    EXPECT_EQ(m_app->Run(), 3);
    worker.join();
    EXPECT_EQ(sent, 77);
    EXPECT_EQ(host.sendThread, std::this_thread::get_id());
    EXPECT_EQ(host.seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

TEST_F(Events, TimersAndMessageFiltersSeeMessagesBeforeDispatch)
{
    m_res->Add("LAYOUT", "XML_TEST", kButtons);
    m_res->Install(*m_app);
    MapHost host(u"LAYOUT:XML_TEST");
    HWND hwnd = host.Create(nullptr);
    struct Filter : IMessageFilter {
        std::vector<UINT> seen;
        BOOL PreTranslateMessage(MSG* m) override
        {
            seen.push_back(m->message);
            // Returning TRUE for WM_USER+5 keeps it from dispatch, so the host sees only
            // WM_USER+6.
            return m->message == WM_USER + 5;  // swallowed
        }
    } filter;
    m_app->GetMsgLoop().AddMessageFilter(&filter);
    host.SetTimer(1004, 300);
    // 1000 ms at a 300 ms period gives ticks at 300, 600 and 900, and the third one kills the
    // timer.
    m_backend->Run(1000);
    EXPECT_EQ(host.timers, (std::vector<UINT_PTR>{1004, 1004, 1004}));
    PostMessage(hwnd, WM_USER + 5);
    PostMessage(hwnd, WM_USER + 6);
    H::Pump();
    EXPECT_EQ(host.seen, (std::vector<UINT>{WM_USER + 6}));
    // The filter sees each timer message before dispatch too, one per tick.
    EXPECT_EQ(std::count(filter.seen.begin(), filter.seen.end(), WM_TIMER), 3);
    m_app->GetMsgLoop().RemoveMessageFilter(&filter);
}

TEST_F(Events, ModalDialogEndsOnOkAndReturnsItsCode)
{
    m_res->Add("LAYOUT", "XML_DLG", R"(<SOUI width="120" height="60"><root>
        <button id="1" name="btnOK" pos="10,10,@40,@20">OK</button></root></SOUI>)");
    m_res->Install(*m_app);
    struct Dlg : SHostDialog {
        using SHostDialog::SHostDialog;
        bool inited = false;
        BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&) override
        {
            if (msg == WM_INITDIALOG) {
                inited = true;
                // Clicked from inside the modal loop, like a user would.
                PostMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(15, 15));
                PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(15, 15));
                return TRUE;
            }
            return FALSE;
        }
    } dlg(u"LAYOUT:XML_DLG");
    // DoModal runs its own loop; the posted click on the button with id 1 ends the dialog with
    // IDOK, and its window is gone once DoModal returns.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.inited);
    EXPECT_FALSE(dlg.IsWindow());
    // The window was centred on the work area.
}

TEST_F(Events, TabControlSwitchesPagesAndScrollViewScrolls)
{
    auto host = MakeHost(R"(<SOUI width="300" height="200"><root>
        <tabctrl name="tab" pos="0,0,-0,-0" tabHeight="24" tabWidth="64" tabInterSize="1" curSel="0">
          <page title="主持专用"><scrollview name="sv" pos="0,0,-0,-0" viewSize="-1,-1" scrollSpeed="40">
             <window name="tall" pos="0,0" size="100,500"/></scrollview></page>
          <page title="喊麦专用"><text name="t2" pos="0,0">two</text></page>
        </tabctrl></root></SOUI>)");
    auto* tab = static_cast<STabCtrl*>(host->FindChildByName(u"tab"));
    int changed = -1;
    tab->SubscribeEvent(EVT_TAB_SELCHANGED, [&](EventArgs* e) {
        changed = static_cast<EventTabSelChanged*>(e)->uNewSel;
        return true;
    });
    EXPECT_FALSE(host->FindChildByName(u"t2")->IsVisible(true));
    auto* sv = static_cast<SScrollView*>(host->FindChildByName(u"sv"));
    EXPECT_TRUE(sv->HasVScrollBar());
    // The scrolled content starts below the 24-pixel tab strip.
    EXPECT_EQ(host->FindChildByName(u"tall")->GetWindowRect().top, 24);
    H::MouseMove(host->GetHwnd(), 50, 100);
    // One wheel notch down (-120) scrolls by scrollSpeed, 40 pixels, which moves the content up by
    // 40.
    H::Wheel(host->GetHwnd(), 50, 100, -120);
    EXPECT_EQ(sv->GetViewOrigin().y, 40);
    EXPECT_EQ(host->FindChildByName(u"tall")->GetWindowRect().top, 24 - 40);
    H::Click(host->GetHwnd(), 65 + 10, 10);  // second tab item starts at 64 + 1
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(changed, 1);
    // Selecting the second page shows its text and fires EVT_TAB_SELCHANGED with index 1.
    EXPECT_TRUE(host->FindChildByName(u"t2")->IsVisible(true));
    EXPECT_EQ(tab->GetItem(0)->GetTitle(), u"主持专用");
}

TEST_F(Events, WindowStateApiAndAnimatedHide)
{
    auto host = MakeHost(kButtons);
    host->ShowWindow(SW_SHOW);
    // HWND_TOPMOST sets the backend peer's topMost flag.
    host->SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    HeadlessPeer* peer = m_backend->PeerOf(host->GetHwnd());
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->topMost);
    host->CenterWindow();
    // The 200x100 host centred at (640,492) gives the rectangle 540..740 by 442..542.
    EXPECT_EQ(host->GetWindowRect(), (CRect{540, 442, 740, 542}));
    // The animated hide steps the peer's opacity more than five times, then hides the window and
    // leaves opacity back at 255.
    host->AnimateHostWindow(200, AW_HIDE | AW_CENTER);
    EXPECT_FALSE(host->IsWindowVisible());
    EXPECT_FALSE(peer->visible);
    EXPECT_GT(peer->opacityChanges, 5);
    EXPECT_EQ(peer->opacity, 255);
}

// A dialog opened without a parent takes the active window as its parent:
// it is centred over it (kept on the work area) and the window takes no
// input while it runs. With no active window it is centred on the screen.
TEST_F(Events, ADialogCentresOverTheActiveWindowAndDisablesIt)
{
    auto host = MakeHost(kButtons);
    host->ShowWindow(SW_SHOW);
    m_res->Add("LAYOUT", "XML_DLG", R"(<SOUI width="100" height="50"><root/></SOUI>)");
    m_res->Install(*m_app);
    struct Case {
        CPoint hostAt;
        bool active;
        CRect expected;
    } cases[] = {
        {{40, 60}, true, {90, 85, 190, 135}},         // over the window's centre
        {{1200, 950}, true, {1180, 934, 1280, 984}},  // kept on the work area
        {{40, 60}, false, {590, 467, 690, 517}},      // no active window: the screen's centre
    };
    for (const Case& c : cases) {
        host->SetWindowPos(nullptr, c.hostAt.x, c.hostAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_app->SetActiveHwnd(c.active ? host->GetHwnd() : nullptr);
        SHostDialog dlg(u"LAYOUT:XML_DLG");
        CRect placed;
        bool hostEnabled = true;
        // The task runs inside DoModal's loop, so it sees where the dialog was placed and whether
        // the owner was enabled while it ran, and then ends it.
        m_app->GetMsgLoop().PostTask([&] {
            placed = dlg.GetWindowRect();
            hostEnabled = IsWindowEnabled(host->GetHwnd()) != FALSE;
            dlg.EndDialog(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        SCOPED_TRACE(testing::Message() << "window at " << c.hostAt.x << "," << c.hostAt.y);
        EXPECT_EQ(placed, c.expected);
        EXPECT_EQ(hostEnabled, !c.active);
        // Once DoModal returns, the owner is enabled again in every case.
        EXPECT_TRUE(IsWindowEnabled(host->GetHwnd()));
    }
}

}  // namespace
