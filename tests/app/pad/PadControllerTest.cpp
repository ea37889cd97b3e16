#include "tests/app/PadTestSupport.h"

#include "HidDevice/CProtocol.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "app/pad/CEffectPad.h"
#include "kit/SCheckBox.h"
#include "platform/sim/SimHidBackend.h"
#include "kit/SMessageBox.h"
#include "resources/ResourceIndex.h"

using namespace SOUI;
using padtest::PadTest;

namespace {

class PadController : public PadTest {
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        OpenPad();
    }
    int Bar() const { return Pad().Progress()->GetValue(); }
    int BarMax() const
    {
        int lo = 0, hi = 0;
        Pad().Progress()->GetRange(&lo, &hi);
        return hi;
    }
    // Plays are counted by the fake player's "play" calls.
    int Plays() const { return static_cast<int>(std::count(m_log.calls.begin(), m_log.calls.end(), "play")); }
    void PostAndPump(UINT msg, WPARAM wp)
    {
        PostMessage(Hwnd(), msg, wp, 0);
        HeadlessBackend::Pump();
    }
    // Advances the virtual clock to the next progress tick (300 ms).
    void Tick() { m_backend->Run(CUIEventHandler::kProgressPeriodMs); }
};

TEST_F(PadController, ClickOpensTheResourceBytesPlaysAndMarksTheButton)
{
    ClickControl(Button(3600));
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"volume 76,76", "memory 1,0,3", "length", "play"}));
    const resources::Resource* r = resources::Find("WAVE", "ZCR_CCYX");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(m_log.memory, std::vector<std::uint8_t>(r->data, r->data + r->size));
    EXPECT_EQ(Pad().Highlighted(), Button(3600));
    EXPECT_EQ(Button(3600)->GetHighlight(), 1);
    EXPECT_EQ(Pad().LastStarted().Source(), u"zcr_ccyx");
    EXPECT_EQ(m_app->PlayingLength(), 1234);

    // A second click moves the mark.
    ClickControl(Button(3605));
    EXPECT_EQ(Button(3600)->GetHighlight(), 0);
    EXPECT_EQ(Button(3605)->GetHighlight(), 1);
    EXPECT_EQ(Pad().LastStarted().Source(), u"zcr_mmd");
    EXPECT_EQ(Plays(), 2);
}

TEST_F(PadController, ProgressTimerRunsTheBarFromLengthAndStartTick)
{
    // Ticks come every 300 ms after the play: the bar follows the elapsed
    // time, shows full for one tick once the effect has run out, then drops
    // to 0, stops and unmarks the button.
    struct Case {
        int length;
        std::vector<int> bars;  // after each tick; -1 = full
    } cases[] = {
        {250, {-1, 0}},
        {300, {-1, 0}},
        {301, {300, -1, 0}},
        {2000, {300, 600, 900, 1200, 1500, 1800, -1, 0}},
    };
    for (const auto& c : cases) {
        m_log.lengthMs = c.length;
        Pad().PlayEffectById(3601);
        ASSERT_EQ(Button(3601)->GetHighlight(), 1);
        for (size_t i = 0; i < c.bars.size(); ++i) {
            Tick();
            int want = c.bars[i] < 0 ? BarMax() : c.bars[i];
            EXPECT_EQ(Bar(), want) << "length " << c.length << " tick " << i;
            bool last = i + 1 == c.bars.size();
            EXPECT_EQ(Button(3601)->GetHighlight(), last ? 0 : 1) << "length " << c.length << " tick " << i;
        }
        EXPECT_EQ(m_app->PlayingLength(), 0);
        // The timer has stopped: nothing moves any more.
        Tick();
        Tick();
        EXPECT_EQ(Bar(), 0);
    }
}

TEST_F(PadController, FailedPlayMarksTheButtonButStartsNoTimer)
{
    m_log.playFails = true;
    Pad().PlayEffectById(3602);
    EXPECT_EQ(Button(3602)->GetHighlight(), 1);
    EXPECT_EQ(Pad().LastStarted().Source(), u"zcr_gg2");
    ASSERT_EQ(m_notice.texts.size(), 1u);
    EXPECT_EQ(m_notice.texts[0], kTextBadDevice);
    Tick();
    Tick();
    EXPECT_EQ(Bar(), 0);
    EXPECT_EQ(Button(3602)->GetHighlight(), 1);  // stays until another play
}

TEST_F(PadController, HotKeyMessagesTakeTheClickRoad)
{
    PostAndPump(WM_HOTKEY, 3602);
    EXPECT_EQ(Plays(), 1);
    EXPECT_EQ(Pad().LastStarted().Source(), u"zcr_gg2");
    EXPECT_EQ(Button(3602)->GetHighlight(), 1);
    Tick();
    EXPECT_EQ(Bar(), 300);

    // Outside 3600..6999: not the pad's.
    PostAndPump(WM_HOTKEY, 3599);
    PostAndPump(WM_HOTKEY, 7000);
    EXPECT_EQ(Plays(), 1);
    // 6999 names no effect: the resource notice, nothing plays.
    PostAndPump(WM_HOTKEY, 6999);
    EXPECT_EQ(Plays(), 1);
    ASSERT_EQ(m_notice.texts.size(), 1u);
    EXPECT_EQ(m_notice.texts[0], kTextNoResource);
}

TEST_F(PadController, SpaceStopsWhileHotKeysAreOnAndIsSwallowed)
{
    ASSERT_TRUE(m_app->HotKeysEnabled());
    Button(3601)->SetFocus();  // a focused button would take Space as a click
    Pad().PlayEffectById(3600);
    m_log.calls.clear();
    HeadlessBackend::Key(Hwnd(), VK_SPACE);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(m_app->PlayingLength(), 0);
    HeadlessBackend::Key(Hwnd(), VK_SPACE);  // nothing plays: still swallowed
    EXPECT_EQ(Plays(), 0);

    // With hotkeys off Space reaches the focused control.
    m_app->EnableHotKeys(0);
    HeadlessBackend::Key(Hwnd(), VK_SPACE);
    EXPECT_EQ(Plays(), 1);
    EXPECT_EQ(Pad().LastStarted().Source(), u"zcr_gg1");
}

// A notice box runs a modal loop of its own: Space typed into it and a
// hotkey pressed meanwhile are not the pad's, so the effect keeps playing and
// no second notice stacks on the first. Back in the pad both work again.
TEST_F(PadController, SpaceAndHotKeysInsideAModalBoxAreNotThePads)
{
    ASSERT_TRUE(m_app->HotKeysEnabled());
    Pad().PlayEffectById(3600);
    m_log.calls.clear();
    int boxes = 0;
    m_kit->GetMsgLoop().PostTask([&] {
        HWND box = GetActiveWindow();
        ASSERT_NE(box, Hwnd());
        ASSERT_TRUE(IsWindow(box));
        EXPECT_EQ(m_kit->GetMsgLoop().ModalDepth(), 1);
        PostMessage(box, WM_KEYDOWN, VK_SPACE, 0);
        PostMessage(Hwnd(), WM_KEYDOWN, VK_SPACE, 0);
        PostMessage(Hwnd(), WM_HOTKEY, 3601, 0);
        m_kit->GetMsgLoop().PostTask([box] { PostMessage(box, WM_CLOSE, 0, 0); });
    });
    ++boxes;
    SMessageBox(Hwnd(), u"notice", u"caption", MB_OK);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(m_log.calls, std::vector<std::string>{});
    EXPECT_EQ(m_app->PlayingLength() != 0, true);

    HeadlessBackend::Key(Hwnd(), VK_SPACE);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"stop", "close"}));
    PostAndPump(WM_HOTKEY, 3601);
    EXPECT_EQ(Plays(), 1);
}

// Space posted to another window (a bubble, a dialog left open without a
// modal loop) is that window's key, not the pad's stop.
TEST_F(PadController, SpaceForAnotherWindowDoesNotStop)
{
    Pad().PlayEffectById(3600);
    m_log.calls.clear();
    SHostWnd other(u"");
    ASSERT_NE(other.Create(nullptr), nullptr);
    HeadlessBackend::Key(other.GetHwnd(), VK_SPACE);
    EXPECT_EQ(m_log.calls, std::vector<std::string>{});
}

TEST_F(PadController, StopButtonClearsTheEffectThenTheBarFillsAndDrops)
{
    m_log.lengthMs = 5000;
    Pad().PlayEffectById(3604);
    Tick();
    EXPECT_EQ(Bar(), 300);
    m_log.calls.clear();
    ClickControl(m_host->FindChildByID(CUIEventHandler::kStopButtonId));
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(m_app->PlayingLength(), 0);
    Tick();
    EXPECT_EQ(Bar(), BarMax());
    EXPECT_EQ(Button(3604)->GetHighlight(), 1);
    Tick();
    EXPECT_EQ(Bar(), 0);
    EXPECT_EQ(Button(3604)->GetHighlight(), 0);
}

TEST_F(PadController, SliderPositionSetsAndSavesTheVolume)
{
    auto* slider = static_cast<SProgress*>(m_host->FindChildByName(u"slider_mood_volume"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetValue(), 76);  // the saved volume
    Pad().PlayEffectById(3600);
    EventSliderPos evt(slider, 40);
    slider->FireEvent(evt);
    EXPECT_EQ(m_app->GetVolume(), 40);
    EXPECT_EQ(m_log.calls.back(), "volume 40,40");
    platform::ProfileFile file(m_scratch.SettingsPath());
    EXPECT_EQ(file.GetInt(u"Config", u"Volume", -1), 76) << "written at the step, not after the pause";
    m_backend->Run(CUIEventHandler::kSettingsWriteDelayMs);
    EXPECT_EQ(file.GetInt(u"Config", u"Volume", -1), 40);
}

TEST_F(PadController, HotKeySwitchUnregistersAndRegistersAllAndWritesTheSetting)
{
    auto* sw = static_cast<SCheckBox*>(m_host->FindChildByName(u"chk_enable_hotkey"));
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->IsChecked());
    const std::vector<int> all = {3600, 3601, 3602, 3603, 3604, 3605, 3606, 3607};
    EXPECT_EQ(m_keys.RegisteredIds(), all);
    platform::ProfileFile file(m_scratch.SettingsPath());

    ClickControl(sw);
    EXPECT_FALSE(sw->IsChecked());
    EXPECT_TRUE(m_keys.RegisteredIds().empty());
    EXPECT_EQ(m_keys.UnregisterCalls(), 8);
    m_backend->Run(CUIEventHandler::kSettingsWriteDelayMs);
    EXPECT_EQ(file.GetInt(u"Config", u"EnableHotKey", -1), 0);

    size_t attempts = m_keys.RegisterAttempts().size();
    ClickControl(sw);
    EXPECT_EQ(m_keys.RegisteredIds(), all);
    EXPECT_EQ(m_keys.RegisterAttempts().size(), attempts + 8);
    m_backend->Run(CUIEventHandler::kSettingsWriteDelayMs);
    EXPECT_EQ(file.GetInt(u"Config", u"EnableHotKey", -1), 1);

    // A state change that leaves the checked bit alone does nothing.
    attempts = m_keys.RegisterAttempts().size();
    sw->ModifyState(WndState_Hover, 0);
    sw->ModifyState(0, WndState_Hover);
    EXPECT_EQ(m_keys.RegisterAttempts().size(), attempts);
    EXPECT_EQ(m_keys.UnregisterCalls(), 8);
}

TEST_F(PadController, RemoteSwitchSendsItsFrame)
{
    std::vector<CUIEventHandler::DeviceFrame> sent;
    Pad().SetRemoteSwitchSender([&](const CUIEventHandler::DeviceFrame& f) { sent.push_back(f); });
    SWindow* chk = m_kit->CreateWindowByName(u"check");
    chk->SetID(CUIEventHandler::kRemoteSwitchId);
    Pad().MoodWnd()->InsertChild(chk);
    chk->SetCheck(true);
    chk->ModifyState(WndState_Hover, 0);  // not the checked bit: nothing
    chk->SetCheck(false);
    ASSERT_EQ(sent.size(), 2u);
    CUIEventHandler::DeviceFrame on{}, off{};
    on[0] = off[0] = 0x32;
    on[4] = 0xAA;
    off[4] = 0x55;
    EXPECT_EQ(sent[0], on);
    EXPECT_EQ(sent[1], off);
}

// The remote switch is sent with its command's five attempts: a card that
// lets four writes go unanswered takes the fifth. The card answers within the
// write (prompt), so the fifth reply is in whatever the machine's load.
TEST_F(PadController, RemoteSwitchTriesFiveTimes)
{
    using platform::sim::SimulatedCard;
    struct QuietProtocol final : CProtocol {
        void OnRecvData(const BYTE*) override {}
        void OnDeviceOpened(ICommDeviceMgmt*) override {}
        int OnDeviceClosed() override { return 0; }
    } protocol;
    SimulatedCard card;
    card.SetPromptReplies(true);
    platform::sim::SimHidBackend hid;
    hid.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &card);
    CHidDeviceBuilder builder(hid);
    ASSERT_TRUE(builder.Init(&protocol));
    ASSERT_EQ(builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId), 1);
    ASSERT_TRUE(builder.OpenFirstDevice());
    m_app->SetDeviceManager(builder.GetManager());

    card.InjectFault(platform::sim::CardFault::NoReply, 0, 4);
    EXPECT_TRUE(CEffectPad::SendRemoteSwitch(*m_app, CUIEventHandler::MakeRemoteSwitchFrame(true)));
    EXPECT_EQ(card.ReceivedCount(), 5u);
    const auto received = card.Received();
    for (const auto& frame : received) {
        EXPECT_TRUE(frame.valid) << frame.problem;
        EXPECT_EQ(frame.bytes[4], 0xAA);
    }
    m_app->SetDeviceManager(nullptr);
}

TEST_F(PadController, ContextMenuOfEffectButtonsOnly)
{
    ShowTab(0);
    CPoint c = Button(3603)->GetWindowRect().CenterPoint();
    HeadlessBackend::RightClick(Hwnd(), c.x, c.y);
    EXPECT_EQ(Pad().LastMenuEffectId(), 3603);
    ShowTab(5);
    c = Button(EFFECT_ID_ADD)->GetWindowRect().CenterPoint();
    HeadlessBackend::RightClick(Hwnd(), c.x, c.y);
    EXPECT_EQ(Pad().LastMenuEffectId(), 3603);  // "+" has no menu
}

// Rebuilding the custom page from inside the "+" button's own click (and
// from an effect button's own click) must not touch the destroyed button.
class RebuildingPad : public CUIEventHandler {
public:
    using CUIEventHandler::CUIEventHandler;
    void OnAddCustomEffect() override
    {
        EffectRecord r;
        r.kind = EFFECT_KIND_FILE;
        r.SetName(u"new");
        r.SetSource(u"/tmp/new" + IntToWString(static_cast<int>(App().CustomEffects().size())) + u".mp3");
        App().AddCustomEffect(r);
        BuildEffectTab(5);
    }
    // As rename and delete do: the menu's command rebuilds the page while
    // the button's own context-menu event is still running.
    void ShowEffectMenu(EventArgs* evt) override
    {
        CUIEventHandler::ShowEffectMenu(evt);
        App().RenameCustomEffect(LastMenuEffectId() - EFFECT_ID_CUSTOM, u"renamed");
        BuildEffectTab(5);
    }
};

TEST_F(PadController, RebuildFromInsideAButtonsOwnEvent)
{
    OpenPad(u"LAYOUT:XML_MAINWND_ENGLISH", std::make_unique<RebuildingPad>(*m_app, u"LAYOUT:XML_MAINWND_ENGLISH"));
    ShowTab(5);
    for (int i = 0; i < 3; ++i)
        ClickControl(Button(EFFECT_ID_ADD));
    EXPECT_EQ(m_app->CustomEffects().size(), 3u);
    ASSERT_NE(Button(6002), nullptr);
    // A custom effect's context menu renaming it rebuilds the page under it.
    SAutoRefPtr<SWindow> b = Button(6001);  // held to look at it afterwards
    CPoint c = b->GetWindowRect().CenterPoint();
    HeadlessBackend::RightClick(Hwnd(), c.x, c.y);
    EXPECT_TRUE(b->IsDestroyed());
    EXPECT_EQ(Pad().LastMenuEffectId(), 6001);
    ASSERT_NE(Button(6001), nullptr);
    EXPECT_EQ(Button(6001)->GetWindowText(), u"renamed");
    EXPECT_EQ(Page(5)->GetChildrenCount(), 4);
    // The new button plays.
    m_app->SetPlayerFactory(nullptr);
    ClickControl(Button(6001));
    EXPECT_EQ(Pad().Highlighted(), Button(6001));
    EXPECT_EQ(Pad().LastStarted().Name(), u"renamed");
}

TEST_F(PadController, ANewWindowPicksUpTheEffectStillPlaying)
{
    m_log.lengthMs = 2000;
    Pad().PlayEffectById(3600);
    m_backend->Run(700);
    PostMessage(Hwnd(), WM_CLOSE);
    HeadlessBackend::Pump();
    EXPECT_TRUE(m_keys.RegisteredIds().empty());  // detached: hotkeys unregistered
    ClosePad();
    OpenPad();
    EXPECT_EQ(BarMax(), 2000);
    EXPECT_EQ(Bar(), 700);
    EXPECT_FALSE(m_keys.RegisteredIds().empty());
    Tick();
    EXPECT_EQ(Bar(), 1000);

    // Too late: the effect has ended meanwhile.
    ClosePad();
    m_backend->Run(1500);
    OpenPad();
    EXPECT_EQ(Bar(), 0);
    EXPECT_EQ(m_app->PlayingLength(), 0);
}

class TipPad : public CUIEventHandler {
public:
    using CUIEventHandler::CUIEventHandler;
    void ShowTipBubble(CPoint screen, const WString& text, int ms) override { tips.push_back({screen, text, ms}); }
    struct Tip {
        CPoint pt;
        WString text;
        int ms;
    };
    std::vector<Tip> tips;
};

TEST_F(PadController, TipAtAControlOrAtTheCursor)
{
    auto owned = std::make_unique<TipPad>(*m_app, u"LAYOUT:XML_MAINWND_ENGLISH");
    TipPad* pad = owned.get();
    OpenPad(u"LAYOUT:XML_MAINWND_ENGLISH", std::move(owned));
    m_host->SetWindowPos(nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_backend->SetCursorPos({640, 480});
    pad->ShowTipAtChild(3601, u"热键已经被其他特效占用，设置热键失败！");
    pad->ShowTipAtChild(4999, u"x");  // no such control: at the cursor
    pad->ShowTipAtChild(3601, u"");   // nothing
    ASSERT_EQ(pad->tips.size(), 2u);
    CRect rc = Button(3601)->GetWindowRect();
    EXPECT_EQ(pad->tips[0].pt, (CPoint{100 + (rc.left + rc.right) / 2, 50 + rc.top}));
    EXPECT_EQ(pad->tips[0].ms, 3000);
    EXPECT_EQ(pad->tips[1].pt, (CPoint{640, 480}));
}

TEST_F(PadController, StopPadPlaybackStopsOnlyWithAPad)
{
    Pad().PlayEffectById(3600);
    m_log.calls.clear();
    EXPECT_EQ(Pad().StopPadPlayback(), 0);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"stop", "close"}));
    CUIEventHandler bare(*m_app, u"LAYOUT:XML_MAINWND_ENGLISH");  // never attached
    m_app->PlayEffectResource(u"ZCR_CCYX");
    m_log.calls.clear();
    EXPECT_EQ(bare.StopPadPlayback(), 0);
    EXPECT_TRUE(m_log.calls.empty());
}

TEST_F(PadController, EventsFromOutsideTheHostsTreeAreNotThePads)
{
    SAutoRefPtr<SWindow> stray;
    stray.Attach(m_kit->CreateWindowByName(u"zr5button"));  // in no tree
    stray->SetID(3600);
    EventCmd cmd(stray.get());
    EXPECT_EQ(Pad().OnPadEvent(&cmd), 0);
    EXPECT_TRUE(cmd.bubbleUp);
    EXPECT_EQ(Plays(), 0);
    EventCmd own(Button(3600));
    EXPECT_EQ(Pad().OnPadEvent(&own), 1);
    EXPECT_FALSE(own.bubbleUp);
    EXPECT_EQ(Plays(), 1);
    EventCmd other(m_host->FindChildByName(u"btn_close"));  // the main window's, not the pad's
    EXPECT_EQ(Pad().OnPadEvent(&other), 0);
}

TEST_F(PadController, TopMostTimerEndsTheTopMostState)
{
    SetWindowPos(Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    SetTimer(Hwnd(), CUIEventHandler::kTopMostTimerId, 500);
    m_backend->Run(500);
    EXPECT_FALSE(m_host->IsTopMost());
    EXPECT_FALSE(m_host->pad.OnPadTimer(1234));
}

}  // namespace
