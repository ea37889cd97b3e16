// A custom effect loaded into key B through the real windows under Xvfb: the
// pad's main window, then the send window over it while the simulated card
// takes the chunks. The card pauses mid-way for as long as the screenshot
// of the send window, saved in the build folder, takes.
#include "kit/gtk/GtkBackend.h"
#include "tests/app/PadTestSupport.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include "app/card/LoadEffectIntoDevice.h"
#include "app/card/SendWindow.h"
#include "HidDevice/CProtocol.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "kit/SNotifyCenter.h"
#include "platform/sim/SimHidBackend.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace SOUI;
using platform::sim::SimulatedCard;
using xvfbtest::Shell;

namespace {

class QuietProtocol final : public CProtocol {
public:
    void OnRecvData(const BYTE*) override {}
    void OnDeviceOpened(ICommDeviceMgmt*) override {}
    int OnDeviceClosed() override { return 0; }
};

TEST(SendWindowXvfb, CustomEffectGoesIntoKeyBThroughTheRealWindows)
{
    apptest::ScratchFolder scratch;
    const std::string tmp = (scratch.Path() / "tmp").string();
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string mp3 = (scratch.Path() / "applause.mp3").string();
    ASSERT_EQ(
        std::system(
            ("sox -q -n -r 44100 -c 2 -b 16 -t wav - synth 3 sine 700 vol 0.5 | lame --silent -b 128 - '" + mp3 + "'")
                .c_str()),
        0);

    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication kit{std::unique_ptr<IBackend>(backend)};
    ASSERT_TRUE(xvfbtest::InstallProgramResources(kit, u"en"));
    SNotifyCenter centre;

    padtest::PlayerLog log;
    platform::SimGlobalHotkeys keys;
    apptest::RecordingNotice notices;
    CMoodApp app(
        AppFolders{scratch.ProgramFolder(), AppFolders::MakeUserFolder(scratch.Path().string() + "/home/data")});
    app.SetPlayerFactory(
        [&log]() -> std::unique_ptr<IEffectPlayer> { return std::make_unique<padtest::FakePlayer>(log); });
    app.SetHotKeyTarget(&keys);
    app.SetNotice(&notices);
    app.LoadOrCreateSettings();
    EffectRecord custom{};
    ASSERT_TRUE(app.MakeCustomEffectRecord(platform::Utf8ToUtf16(mp3), u"Applause", custom));
    ASSERT_TRUE(app.AddCustomEffect(custom));

    SimulatedCard card;
    platform::sim::SimHidBackend hid;
    QuietProtocol protocol;
    CHidDeviceBuilder builder{hid};
    hid.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &card);
    ASSERT_TRUE(builder.Init(&protocol));
    ASSERT_EQ(builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId), 1);
    ASSERT_TRUE(builder.OpenFirstDevice());
    app.SetDeviceManager(builder.GetManager());
    card.ClearReceived();
    // Prompt, so no chunk waits on the machine's load; paused mid-way, so the
    // window is seen mid-transfer (the write of the next chunk waits, before
    // its reply's time-out starts).
    card.SetPromptReplies(true);
    constexpr std::size_t kPauseAtFrames = 3400;
    card.PauseAfter(kPauseAtFrames);

    padtest::PadHost host(u"LAYOUT:XML_MAINWND_ENGLISH",
                          std::make_unique<CUIEventHandler>(app, u"LAYOUT:XML_MAINWND_ENGLISH"));
    HWND hwnd = host.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle);
    ASSERT_NE(hwnd, nullptr);
    SendMessage(hwnd, WM_INITDIALOG);
    host.CenterWindow();
    host.ShowWindow(SW_SHOWNORMAL);
    host.SetTimer(99, 60000);  // safety net: WM_TIMER 99 is not the pad's

    std::string shot = std::string(ZR5_BINARY_DIR) + "/send-window-xvfb.png";
    std::remove(shot.c_str());
    std::atomic<std::size_t> framesAtShot{0};
    std::string sendWid;
    std::thread driver([&] {
        sendWid = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Data is being transmitted. Please "
                        "wait$' | head -1");
        if (!sendWid.empty() && card.WaitForReceived(kPauseAtFrames, 60000)) {
            // The window has handled every progress message sent so far.
            std::atomic<bool> handled{false};
            kit.GetMsgLoop().PostTask([&handled] { handled = true; });
            for (int i = 0; i < 60000 && !handled; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            framesAtShot = card.ReceivedCount();
            Shell("import -window root " + shot);
            // The user cannot end it: Escape and Alt+F4 change nothing.
            Shell("xdotool windowfocus --sync " + sendWid + " key --window " + sendWid + " Escape alt+F4");
        }
        card.Resume();
    });
    Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$'");
    kit.GetMsgLoop().PostTask([&] {
        LoadEffectIntoDevice(app, 6000, 2, hwnd);
        DestroyWindow(hwnd);  // the main window: ends the loop
    });
    kit.Run();
    driver.join();
    app.SetDeviceManager(nullptr);

    ASSERT_FALSE(sendWid.empty()) << "the send window did not show";
    EXPECT_TRUE(notices.texts.empty());
    const auto frames = card.Received();
    ASSERT_GT(frames.size(), 1u);
    const unsigned chunks = frames[0].bytes[5] | (frames[0].bytes[6] << 8);
    EXPECT_EQ(frames[0].bytes[0], 0x92);
    EXPECT_EQ(frames[0].bytes[4], 2);
    // A chunk whose reply came after its wait (a loaded machine) is sent
    // again at once, the same frame: a retry, not a second chunk.
    std::size_t sent = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        sent += frames[i].bytes != frames[i - 1].bytes ? 1 : 0;
    EXPECT_EQ(sent, chunks);
    // Three seconds at 96000 bytes a second, and the header.
    EXPECT_GT(chunks * 32u, 3u * 96000u);
    EXPECT_GT(framesAtShot.load(), 1u);
    EXPECT_LT(framesAtShot.load(), frames.size());
    EXPECT_TRUE(std::filesystem::exists(shot));
    ::unsetenv("TMPDIR");
}

}  // namespace
