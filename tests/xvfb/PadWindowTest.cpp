// The pad in a real window under Xvfb, from the program's packed resources
// with the English translator: xdotool clicks an effect button (the fake
// player is asked to play its sound), hovers the volume slider's thumb (the
// value tip appears as its own window) and presses Space (playback stops);
// a screenshot of the screen is saved in the build folder.
#include "kit/gtk/GtkBackend.h"
#include "tests/app/PadTestSupport.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <thread>

#include "controls/QeSlider.h"
#include "controls/SSimpleToolTip.h"

using namespace SOUI;
using xvfbtest::Shell;

namespace {

TEST(PadWindow, ClickHoverAndSpaceInARealWindow)
{
    apptest::ScratchFolder scratch;
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication kit{std::unique_ptr<IBackend>(backend)};
    ASSERT_TRUE(xvfbtest::InstallProgramResources(kit, u"en"));

    padtest::PlayerLog log;
    platform::SimGlobalHotkeys keys;
    CMoodApp app(AppFolders{scratch.ProgramFolder(), AppFolders::MakeUserFolder(scratch.Path().string() + "/home/data")});
    app.SetPlayerFactory([&log]() -> std::unique_ptr<IEffectPlayer> { return std::make_unique<padtest::FakePlayer>(log); });
    app.SetHotKeyTarget(&keys);
    app.LoadOrCreateSettings();
    log.lengthMs = 60000;

    padtest::PadHost host(u"LAYOUT:XML_MAINWND_ENGLISH", std::make_unique<CUIEventHandler>(app, u"LAYOUT:XML_MAINWND_ENGLISH"));
    HWND hwnd = host.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle);
    ASSERT_NE(hwnd, nullptr);
    SendMessage(hwnd, WM_INITDIALOG);
    host.CenterWindow();
    host.ShowWindow(SW_SHOWNORMAL);
    struct Quit : IMessageFilter {
        HWND hwnd;
        BOOL PreTranslateMessage(MSG* m) override
        {
            if (m->message != WM_USER + 7)
                return FALSE;
            DestroyWindow(hwnd);  // the main window: ends the loop
            return TRUE;
        }
    } quit;
    quit.hwnd = hwnd;
    kit.GetMsgLoop().AddMessageFilter(&quit);
    host.SetTimer(99, 30000);  // safety net: WM_TIMER 99 is not the pad's and changes nothing

    host.UpdateWindow();
    CPoint button = host.FindChildByID(3602)->GetWindowRect().CenterPoint();
    auto* slider = sobj_cast<QeSlider>(host.FindChildByName(u"slider_mood_volume"));
    ASSERT_NE(slider, nullptr);
    CPoint thumb = slider->GetPartRect(QeSlider::PartThumb).CenterPoint();
    std::string shot = std::string(ZR5_BINARY_DIR) + "/pad-xvfb.png";
    std::remove(shot.c_str());
    bool tipSeen = false;
    bool markedWhilePlaying = false;

    std::thread driver([&] {
        std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1");
        if (!wid.empty()) {
            Shell("sleep 0.5");
            Shell("xdotool mousemove --window " + wid + " " + std::to_string(button.x) + " " + std::to_string(button.y) + " click 1");
            Shell("sleep 0.7");
            SendMessage(hwnd, WM_NULL);  // waits for the UI thread to have handled the click
            Shell("xdotool mousemove --window " + wid + " " + std::to_string(thumb.x) + " " + std::to_string(thumb.y));
            Shell("sleep 0.7");
            tipSeen = !Shell("xdotool search --onlyvisible --name '^simple tooltip$'").empty();
            Shell("import -window root " + shot);
            Shell("xdotool windowfocus --sync " + wid + " key --window " + wid + " space");
            Shell("sleep 0.3");
        }
        PostMessage(hwnd, WM_USER + 7);
    });
    struct Watch : IMessageFilter {
        CUIEventHandler* pad;
        bool* marked;
        BOOL PreTranslateMessage(MSG*) override
        {
            if (pad->Highlighted() && pad->Highlighted()->GetID() == 3602 && pad->Highlighted()->GetHighlight())
                *marked = true;
            return FALSE;
        }
    } watch;
    watch.pad = &host.pad;
    watch.marked = &markedWhilePlaying;
    kit.GetMsgLoop().AddMessageFilter(&watch);
    kit.Run();
    driver.join();
    kit.GetMsgLoop().RemoveMessageFilter(&watch);
    kit.GetMsgLoop().RemoveMessageFilter(&quit);

    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "memory 1,0,3"), log.calls.end());
    const resources::Resource* r = resources::Find("WAVE", "ZCR_GG2");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(log.memory, std::vector<std::uint8_t>(r->data, r->data + r->size));
    EXPECT_TRUE(markedWhilePlaying);
    EXPECT_TRUE(tipSeen);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back(), "close");  // Space stopped it
    EXPECT_EQ(app.PlayingLength(), 0);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
