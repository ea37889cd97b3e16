// The main window on the headless backend with a placeholder layout, the
// recorded tray and simulated cards: its message map, the tray icon and
// menu, the close sequence, and device arrival and removal.
#include "app/pad/CBarePad.h"
#include "app/pad/CMainDlg.h"
#include "app/startup/CMoodApp.h"

#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "kit/SMenuEx.h"
#include "kit/WindowApi.h"
#include "platform/sim/SimHidBackend.h"
#include "platform/desktop/sim/SimTrayBackend.h"
#include "tests/app/AppTestSupport.h"
#include "tests/kit/KitFixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace SOUI;
using platform::sim::SimHidBackend;
using platform::sim::SimulatedCard;

namespace {

// btn_close spans x 380..410 and y 5..35, so a click at (395, 20) hits its centre. btn_other spans
// x 10..90 and y 60..90 with id 3600, and is hit at (30, 70).
const char* kLayout = R"(<SOUI name="mainWindow" title="KELVARO ZR5" width="427" height="446" wndType="appMain">
  <root colorBkgnd="#202020ff">
    <button name="btn_close" pos="380,5" size="30,30">x</button>
    <button name="btn_other" id="3600" pos="10,60" size="80,30">a</button>
  </root></SOUI>)";

// Two items with ids 7 and 10. With a 5-pixel margin and 26-pixel items, the menu is 5 + 26 + 26 +
// 5 = 62 high; item 7 covers y 5..31 and item 10 covers y 31..57.
const char* kTrayMenu = R"(<menu trCtx="dlg_main" itemHeight="26dp" margin="5,5,5,5">
  <item id="7">显示窗口</item><item id="10">退出</item></menu>)";

// Records what the window hands to the pad, and does what the bare pad does.
class RecordingPad : public CBarePad {
public:
    void InitEffectPad(SHostWnd* host, HWND hwnd) override
    {
        calls.push_back("init");
        CBarePad::InitEffectPad(host, hwnd);
    }
    void DetachEffectPad() override
    {
        calls.push_back("detach");
        CBarePad::DetachEffectPad();
    }
    void OnPadCommand(UINT id, UINT code, SHostWnd* host) override
    {
        calls.push_back("command " + std::to_string(id) + "/" + std::to_string(code));
        CBarePad::OnPadCommand(id, code, host);
    }
    BOOL OnPadTimer(UINT_PTR id) override
    {
        calls.push_back("timer " + std::to_string(id));
        // Timer 77 is taken by this pad; any other id goes to the bare pad, whose answer decides
        // whether the kit also sees it.
        return id == 77 ? TRUE : CBarePad::OnPadTimer(id);
    }
    BOOL OnPadEvent(EventArgs* evt) override
    {
        calls.push_back("event " + std::to_string(evt->GetID()) + " " + std::to_string(evt->idFrom));
        // Events are logged by event id and sender id, then declined, so the window's own handling
        // still runs.
        return FALSE;
    }
    // Stop is only recorded, not passed on to the bare pad.
    void StopPadPlayback() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

class CMainDlgTest : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_res->Add("LAYOUT", "XML_MAINWND_ENGLISH", kLayout);
        m_res->Add("SMENU", "menu_tray", kTrayMenu);
        m_res->Install(*m_app);
        // The kit's resource folder of the test took the same scratch path.
        std::filesystem::create_directories(m_scratch.ProgramFolder());
        std::filesystem::create_directories(m_scratch.UserFolder());
        // Writes a config whose vid and pid are the simulated card's defaults, so ReadDeviceIds
        // yields the ids that the arrival and removal tests match against.
        std::ofstream(m_scratch.ProgramFolder() + "/data.dat") << "[Config]\nvid=" << SimulatedCard::kDefaultVendorId
                                                               << "\npid=" << SimulatedCard::kDefaultProductId << "\n";
        m_mood = std::make_unique<CMoodApp>(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
        m_mood->ReadDeviceIds();
        auto pad = std::make_unique<RecordingPad>();
        // The raw pointer is taken before ownership moves into CMainDlg; it stays valid until
        // m_dlg is reset.
        m_pad = pad.get();
        m_dlg = std::make_unique<CMainDlg>(u"LAYOUT:XML_MAINWND_ENGLISH", *m_mood, std::move(pad), m_tray);
        ASSERT_NE(m_dlg->Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle), nullptr);
        // Before every test, the window is created, then initialised with WM_INITDIALOG, then
        // shown, in this order.
        m_dlg->SendMessage(WM_INITDIALOG, 0, 0);
        m_dlg->ShowWindow(SW_SHOWNORMAL);
    }
    void TearDown() override
    {
        // The dialog goes first. The builder is then detached from the app before it is destroyed,
        // so the app is never left pointing at a freed builder or manager.
        m_dlg.reset();
        if (m_builder) {
            m_mood->SetDeviceBuilder(nullptr);
            m_mood->SetDeviceManager(nullptr);
            m_builder.reset();
        }
        KitTest::TearDown();
    }
    void StartDeviceLink()
    {
        // The builder runs on the simulated HID backend with the parameter protocol. The app is
        // handed both the builder and its manager, and TearDown undoes this only when m_builder is
        // set.
        m_builder = std::make_unique<CHidDeviceBuilder>(m_hid);
        ASSERT_TRUE(m_builder->Init(&m_protocol));
        m_mood->SetDeviceBuilder(m_builder.get());
        m_mood->SetDeviceManager(m_builder->GetManager());
    }
    void Notice(UINT event, const std::string& node, WORD vid = SimulatedCard::kDefaultVendorId,
                WORD pid = SimulatedCard::kDefaultProductId)
    {
        DeviceInterfaceNotice notice;
        // Only the interface device type and the composed name are filled in, and the handler must
        // return 0 for every notice.
        notice.header.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        // The name carries vid and pid in the marker form that ParseVidPid reads, followed by the
        // node path that NodePathOfDeviceName gives back.
        notice.dbcc_name = MakeDeviceInterfaceName(vid, pid, platform::Utf8ToUtf16(node));
        EXPECT_EQ(m_dlg->SendMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice.header)), 0);
    }
    std::string CurrentPath() const
    {
        const char16_t* p = m_builder->GetCurrentPath();
        // Empty unless the manager reports an open device and the builder has a path.
        return m_builder->GetManager()->IsOpened() && p ? platform::Utf16ToUtf8(p) : std::string();
    }

    apptest::ScratchFolder m_scratch;
    // Declared before m_dlg, so the tray outlives the window it is given to. Members after m_dlg
    // are destroyed first, with m_builder going before the m_hid and m_protocol it uses.
    platform::SimTrayBackend m_tray;
    std::unique_ptr<CMoodApp> m_mood;
    RecordingPad* m_pad = nullptr;
    std::unique_ptr<CMainDlg> m_dlg;
    SimHidBackend m_hid;
    CParameterController m_protocol;
    std::unique_ptr<CHidDeviceBuilder> m_builder;
};

TEST_F(CMainDlgTest, InitialisationAddsTheTrayIconAndAttachesThePad)
{
    EXPECT_EQ(m_dlg->GetWindowText(), u"KELVARO ZR5");
    EXPECT_EQ(m_mood->MainWindow(), m_dlg.get());
    EXPECT_TRUE(m_tray.IsShown());
    ASSERT_FALSE(m_tray.Calls().empty());
    // Index 1 is the add call, carrying the window's title.
    EXPECT_EQ(m_tray.Calls()[1], "add KELVARO ZR5 png=0");
    EXPECT_EQ(m_dlg->GetMainWindow(), m_dlg->GetHwnd());
    EXPECT_TRUE(m_dlg->IsAttached(m_dlg->GetHwnd()));
    // Only init reached the pad during setup.
    EXPECT_EQ(m_pad->calls, std::vector<std::string>{"init"});
}

TEST_F(CMainDlgTest, MessageMap)
{
    struct Case {
        UINT msg;
        WPARAM wp;
        LRESULT result;
        const char* padCall;  // what the pad saw, or "" for nothing
    } cases[] = {
        {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 1, ""},
        {WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, ""},
        {WM_POWERBROADCAST, 7, 0, ""},
        {CMainDlg::kMsgStopPlayback, CMainDlg::kStopPlaybackCode, 0, "stop"},
        {CMainDlg::kMsgStopPlayback, 5, 0, ""},
        {CMainDlg::kMsgReserved, 0, 0, ""},
        {WM_COMMAND, MAKEWPARAM(4711, 3), 0, "command 4711/3"},
        {WM_TIMER, 77, 0, "timer 77"},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, ""},  // lParam NULL: nothing
    };
    // Each message is sent with lParam 0, and both the result and the single pad call, if any, are
    // checked. Power resume answers 1, other power events answer 0, and stop playback reaches the
    // pad only with kStopPlaybackCode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        m_pad->calls.clear();
        EXPECT_EQ(m_dlg->SendMessage(c.msg, c.wp, 0), c.result);
        EXPECT_EQ(m_pad->calls,
                  std::string(c.padCall).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.padCall});
    }
    // A timer the pad does not own reaches the kit's own handling.
    m_pad->calls.clear();
    m_dlg->SendMessage(WM_TIMER, 78, 0);
    EXPECT_EQ(m_pad->calls, std::vector<std::string>{"timer 78"});
}

TEST_F(CMainDlgTest, StartUpTopMostTimerTakesTopMostAway)
{
    m_dlg->SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    // The bare pad's top-most timer is set at 500 ms; running 600 ms lets it fire and drop the
    // top-most state.
    m_dlg->SetTimer(CBarePad::kTopMostTimer, 500);
    EXPECT_TRUE(m_dlg->IsTopMost());
    m_backend->Run(600);
    EXPECT_FALSE(m_dlg->IsTopMost());
}

TEST_F(CMainDlgTest, TrayLeftClickTogglesTheWindow)
{
    ASSERT_TRUE(m_dlg->IsWindowVisible());
    // Pumping after each press lets the toggle take effect. Showing the window again also makes it
    // the active window.
    m_tray.Press(platform::TrayButton::Left);
    HeadlessBackend::Pump();
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    m_tray.Press(platform::TrayButton::Left);
    HeadlessBackend::Pump();
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_EQ(GetActiveWindow(), m_dlg->GetHwnd());
}

TEST_F(CMainDlgTest, TrayMenuShowAndExit)
{
    // Right click: the two-item menu at the cursor; "Show" (y 5..31).
    m_backend->SetCursorPos({600, 500});
    m_dlg->ShowWindow(SW_HIDE);
    CRect menuRect;
    m_tray.Press(platform::TrayButton::Right);  // posted first: the task runs inside the menu
    // The task reads the menu's rectangle and clicks at (30, 15), inside item 7, while the menu's
    // tracking window exists.
    m_app->GetMsgLoop().PostTask([&menuRect] {
        GetWindowRect(SMenuEx::GetTrackingWindow(), &menuRect);
        HeadlessBackend::Click(SMenuEx::GetTrackingWindow(), 30, 15);
    });
    HeadlessBackend::Pump();
    // The menu opens at the cursor set above, (600, 500), and is 62 pixels tall.
    EXPECT_EQ(menuRect.TopLeft(), (CPoint{600, 500}));
    EXPECT_EQ(menuRect.Height(), 5 + 2 * 26 + 5);
    EXPECT_TRUE(m_dlg->IsWindowVisible());

    // "Exit" (y 31..57): WM_COMMAND 10, then WM_CLOSE runs the close sequence.
    m_tray.Press(platform::TrayButton::Right);
    // y 40 falls inside item 10. A second Pump is run so that the close sequence has finished
    // before the checks.
    m_app->GetMsgLoop().PostTask([] { HeadlessBackend::Click(SMenuEx::GetTrackingWindow(), 30, 40); });
    HeadlessBackend::Pump();
    HeadlessBackend::Pump();
    EXPECT_FALSE(m_dlg->IsWindow());
    EXPECT_TRUE(m_app->GetMsgLoop().QuitRequested());
    // Both menu commands reached the pad with code 0, and detach came last, from the close.
    const std::vector<std::string> want{"init", "command 7/0", "command 10/0", "detach"};
    EXPECT_EQ(m_pad->calls, want);
}

TEST_F(CMainDlgTest, CloseButtonDetachesAndDestroys)
{
    // Clicking the close button destroys the native window and detaches the pad last, while the
    // CMainDlg object itself lives on.
    HeadlessBackend::Click(m_dlg->GetHwnd(), 395, 20);
    HeadlessBackend::Pump();
    EXPECT_FALSE(m_dlg->IsWindow());
    EXPECT_EQ(m_pad->calls.back(), "detach");
    // The tray icon goes with the window object.
    m_dlg.reset();
    EXPECT_FALSE(m_tray.IsShown());
}

TEST_F(CMainDlgTest, OtherCommandEventsGoToThePad)
{
    // A click on btn_other: the last pad call is its command event with sender id 3600, and the
    // window stays open.
    HeadlessBackend::Click(m_dlg->GetHwnd(), 30, 70);
    HeadlessBackend::Pump();
    ASSERT_GE(m_pad->calls.size(), 2u);
    EXPECT_EQ(m_pad->calls.back(), "event 10000 3600");
    EXPECT_TRUE(m_dlg->IsWindow());
}

TEST(ParseVidPid, ReadsFourHexDigitsAfterTheMarker)
{
    struct Case {
        const char16_t* path;
        BOOL ok;
        WORD vid, pid;
    } cases[] = {
        {u"\\\\?\\HID#VID_1A2B&PID_001F#7&1a2b&0&0000#{4d1e55b2}", TRUE, 0x1A2B, 0x001F},
        {u"\\\\?\\HID#VID_1a2b&PID_001f#x", TRUE, 0x1A2B, 0x001F},
        {u"\\\\?\\HID#VID_1A2G&PID_001F#x", FALSE, 0, 0},
        {u"\\\\?\\HID#vid_1A2B&pid_001F#x", FALSE, 0, 0},
        {u"\\\\?\\HID#VID_1A2B&PID_001", FALSE, 0, 0},  // ends before offset 18
        {u"\\\\?\\HID#VID_1A2B&PID_001F", TRUE, 0x1A2B, 0x001F},
        {u"/dev/hidraw3", FALSE, 0, 0},
        {u"#VID_1209&PID_001F#/tmp/zr5 card.sock", TRUE, 0x1209, 0x001F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.path));
        WORD vid = 0;
        WORD pid = 0;
        EXPECT_EQ(ParseVidPid(c.path, &vid, &pid), c.ok);
        if (c.ok) {
            EXPECT_EQ(vid, c.vid);
            EXPECT_EQ(pid, c.pid);
        }
    }
    // Writes vid and pid as four upper-case hex digits, so 31 becomes 001F, and appends the node
    // path after '#'.
    EXPECT_EQ(MakeDeviceInterfaceName(0x1209, 31, u"/dev/hidraw3"), u"\\\\?\\HID#VID_1209&PID_001F#/dev/hidraw3");
    // The node path is everything after the '#' that ends the PID, so later '#' characters stay in
    // it; a name without the marker comes back whole.
    EXPECT_EQ(NodePathOfDeviceName(u"\\\\?\\HID#VID_1209&PID_001F#/tmp/a#b"), u"/tmp/a#b");
    EXPECT_EQ(NodePathOfDeviceName(u"/dev/hidraw3"), u"/dev/hidraw3");
}

TEST_F(CMainDlgTest, ArrivalOpensAMatchingCardOnlyWhileNoneIsOpen)
{
    SimulatedCard first;
    SimulatedCard second;
    StartDeviceLink();
    // This device's ids differ from the configured ones, so announcing it opens nothing.
    m_hid.AddDevice({"/dev/hidraw7", 0x046D, 0xC52B}, &first);
    Notice(DBT_DEVICEARRIVAL, "/dev/hidraw7", 0x046D, 0xC52B);  // other ids
    EXPECT_EQ(CurrentPath(), "");
    m_hid.AddDevice({"/dev/hidraw1", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &first);
    Notice(DBT_DEVICEARRIVAL, "/dev/hidraw1");
    EXPECT_EQ(CurrentPath(), "/dev/hidraw1");
    m_hid.AddDevice({"/dev/hidraw2", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &second);
    Notice(DBT_DEVICEARRIVAL, "/dev/hidraw2");  // one is open: ignored
    EXPECT_EQ(CurrentPath(), "/dev/hidraw1");
    // Other notice kinds are ignored.
    DEV_BROADCAST_HDR volume{12, 2, 0};
    // A header whose device type is not the interface type is ignored even for a removal event, so
    // the open card stays.
    m_dlg->SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
    EXPECT_EQ(CurrentPath(), "/dev/hidraw1");
}

TEST_F(CMainDlgTest, RemovalOfTheOpenCardSwitchesToTheNextOrCloses)
{
    SimulatedCard first;
    SimulatedCard second;
    m_hid.AddDevice({"/dev/hidraw1", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &first);
    m_hid.AddDevice({"/dev/hidraw2", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &second);
    StartDeviceLink();
    // Enumerates both cards and opens the first, /dev/hidraw1, before any notice arrives.
    ASSERT_GT(m_builder->EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId), 0);
    ASSERT_TRUE(m_builder->OpenFirstDevice());
    ASSERT_EQ(CurrentPath(), "/dev/hidraw1");

    Notice(DBT_DEVICEREMOVECOMPLETE, "/dev/hidraw2");  // not the open one
    EXPECT_EQ(CurrentPath(), "/dev/hidraw1");

    // The backend drops the device and the card is unplugged before the notice, so the switch can
    // only find /dev/hidraw2.
    m_hid.RemoveDevice("/dev/hidraw1");
    first.Unplug();
    Notice(DBT_DEVICEREMOVECOMPLETE, "/DEV/HIDRAW1");  // compared without case
    EXPECT_EQ(CurrentPath(), "/dev/hidraw2");

    m_hid.RemoveDevice("/dev/hidraw2");
    second.Unplug();
    Notice(DBT_DEVICEREMOVECOMPLETE, "/dev/hidraw2");
    // With no card left, the manager ends up closed.
    EXPECT_EQ(CurrentPath(), "");
    EXPECT_FALSE(m_builder->GetManager()->IsOpened());
    Notice(DBT_DEVICEREMOVECOMPLETE, "/dev/hidraw2");  // none open: nothing
    EXPECT_FALSE(m_builder->GetManager()->IsOpened());
}

}  // namespace
