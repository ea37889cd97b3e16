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
using xvfbtest::OnUiThread;
using xvfbtest::PollUntil;
using xvfbtest::Settle;
using xvfbtest::Shell;

namespace {

// The English pad in a real window, centred and shown, its effects played by
// a fake player that reports them 60 s long (so a played effect stays
// highlighted). The window closes when WM_USER + 7 is posted to it.
class PadWindow : public ::testing::Test {
protected:
    bool Open()
    {
        auto* backend = new GtkBackend;
        m_kit = std::make_unique<SApplication>(std::unique_ptr<IBackend>(backend));
        if (!backend->IsReady() || !xvfbtest::InstallProgramResources(*m_kit, u"en"))
            return false;
        m_app = std::make_unique<CMoodApp>(AppFolders{
            m_scratch.ProgramFolder(), AppFolders::MakeUserFolder(m_scratch.Path().string() + "/home/data")});
        m_app->SetPlayerFactory(
            [this]() -> std::unique_ptr<IEffectPlayer> { return std::make_unique<padtest::FakePlayer>(log); });
        m_app->SetHotKeyTarget(&m_keys);
        m_app->LoadOrCreateSettings();
        log.lengthMs = 60000;

        m_host = std::make_unique<padtest::PadHost>(
            u"LAYOUT:XML_MAINWND_ENGLISH", std::make_unique<CUIEventHandler>(*m_app, u"LAYOUT:XML_MAINWND_ENGLISH"));
        hwnd = m_host->Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle);
        if (!hwnd)
            return false;
        SendMessage(hwnd, WM_INITDIALOG);
        m_host->CenterWindow();
        m_host->ShowWindow(SW_SHOWNORMAL);
        m_quit.hwnd = hwnd;
        m_kit->GetMsgLoop().AddMessageFilter(&m_quit);
        m_host->SetTimer(99, 30000);  // safety net: WM_TIMER 99 is not the pad's and changes nothing
        return true;
    }
    void TearDown() override
    {
        if (m_kit)
            m_kit->GetMsgLoop().RemoveMessageFilter(&m_quit);
    }

    struct Quit : IMessageFilter {
        HWND hwnd = nullptr;
        BOOL PreTranslateMessage(MSG* m) override
        {
            if (m->message != WM_USER + 7)
                return FALSE;
            DestroyWindow(hwnd);  // the main window: ends the loop
            return TRUE;
        }
    };

    apptest::ScratchFolder m_scratch;
    std::unique_ptr<SApplication> m_kit;
    padtest::PlayerLog log;
    platform::SimGlobalHotkeys m_keys;
    std::unique_ptr<CMoodApp> m_app;
    std::unique_ptr<padtest::PadHost> m_host;
    Quit m_quit;
    HWND hwnd = nullptr;
};

TEST_F(PadWindow, ClickHoverAndSpaceInARealWindow)
{
    ASSERT_TRUE(Open()) << "no X display, or the pad was not created";
    auto& kit = *m_kit;
    auto& app = *m_app;
    auto& host = *m_host;
    host.UpdateWindow();
    CPoint button = host.FindChildByID(3602)->GetWindowRect().CenterPoint();
    auto* slider = sobj_cast<QeSlider>(host.FindChildByName(u"slider_mood_volume"));
    ASSERT_NE(slider, nullptr);
    CPoint thumb = slider->GetPartRect(QeSlider::PartThumb).CenterPoint();
    std::string shot = std::string(ZR5_BINARY_DIR) + "/pad-xvfb.png";
    std::remove(shot.c_str());
    bool tipSeen = false;
    bool stopped = false;
    bool markedWhilePlaying = false;
    // True once the last thing the player was asked is to close.
    const auto closed = [&] {
        bool last = false;
        OnUiThread([&] { last = !log.calls.empty() && log.calls.back() == "close"; });
        return last;
    };

    std::thread driver([&] {
        std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1");
        if (!wid.empty() && Settle()) {
            Shell("xdotool mousemove --window " + wid + " " + std::to_string(button.x) + " " +
                  std::to_string(button.y) + " click 1");
            Settle();
            // The value tip comes a moment after the pointer rests on the
            // thumb.
            Shell("xdotool mousemove --window " + wid + " " + std::to_string(thumb.x) + " " + std::to_string(thumb.y));
            tipSeen =
                PollUntil([] { return !Shell("xdotool search --onlyvisible --name '^simple tooltip$'").empty(); });
            Settle();
            Shell("import -window root " + shot);
            Shell("xdotool windowfocus --sync " + wid + " key --window " + wid + " space");
            stopped = PollUntil(closed);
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

    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "memory 1,0,3"), log.calls.end());
    const resources::Resource* r = resources::Find("WAVE", "ZCR_GG2");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(log.memory, std::vector<std::uint8_t>(r->data, r->data + r->size));
    EXPECT_TRUE(markedWhilePlaying);
    EXPECT_TRUE(tipSeen);
    EXPECT_TRUE(stopped);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back(), "close");  // Space stopped it
    EXPECT_EQ(app.PlayingLength(), 0);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace

namespace {

// The window's pixels inside rect as RGB bytes (empty when the capture
// failed).
std::vector<std::uint8_t> CaptureWindowRect(const std::string& wid, const CRect& rect)
{
    const std::string command = "import -window " + wid + " -crop " + std::to_string(rect.Width()) + "x" +
        std::to_string(rect.Height()) + "+" + std::to_string(rect.left) + "+" + std::to_string(rect.top) +
        " -depth 8 rgb:-";
    std::vector<std::uint8_t> pixels;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::uint8_t buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            pixels.insert(pixels.end(), buffer, buffer + n);
        pclose(pipe);
    }
    if (pixels.size() != static_cast<std::size_t>(rect.Width() * rect.Height() * 3))
        pixels.clear();
    return pixels;
}

// A click on an effect button highlights it (the effect sounds), focuses it
// and leaves it hovered; the hotkey label under it, which reaches up into the
// strip below the button's box, must stay as it was: nothing the button
// draws may cover it. Saves the item, zoomed, as pad-highlight-xvfb.png.
TEST_F(PadWindow, HighlightedButtonLeavesItsHotkeyLabelVisible)
{
    ASSERT_TRUE(Open()) << "no X display, or the pad was not created";
    auto& kit = *m_kit;
    auto& host = *m_host;
    host.UpdateWindow();
    SWindow* button = host.FindChildByID(3600);
    ASSERT_NE(button, nullptr);
    SWindow* label = button->GetParent()->GetChildrenCount() > 1 ? button->GetParent()->GetChild(1) : nullptr;
    ASSERT_NE(label, nullptr);
    ASSERT_FALSE(label->GetWindowText().empty()) << "the first effect has a hotkey";
    const CRect buttonRect = button->GetWindowRect();
    const CRect labelRect = label->GetWindowRect();
    // The whole item: the button and its label.
    CRect item(std::min(buttonRect.left, labelRect.left) - 4, buttonRect.top - 4,
               std::max(buttonRect.right, labelRect.right) + 4, labelRect.bottom + 4);
    const std::string shot = std::string(ZR5_BINARY_DIR) + "/pad-highlight-xvfb.png";
    std::remove(shot.c_str());
    // The box's bottom edge lies on the first row of that strip; the label
    // rows below it are probed.
    CRect probe = labelRect;
    probe.top = std::max(labelRect.top, buttonRect.bottom - button->GetPadding().bottom + 1);
    ASSERT_GT(probe.Height(), 0);
    std::vector<std::uint8_t> before, hovered;

    std::thread driver([&] {
        std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KELVARO ZR5$' | head -1");
        if (!wid.empty() && Settle()) {
            before = CaptureWindowRect(wid, probe);
            const CPoint at = buttonRect.CenterPoint();
            Shell("xdotool mousemove --window " + wid + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
                  " click 1");
            Settle();  // the click has been handled and painted
            hovered = CaptureWindowRect(wid, probe);
            Shell("import -window " + wid + " -crop " + std::to_string(item.Width()) + "x" +
                  std::to_string(item.Height()) + "+" + std::to_string(item.left) + "+" + std::to_string(item.top) +
                  " " + shot);
        }
        PostMessage(hwnd, WM_USER + 7);
    });
    kit.Run();
    driver.join();

    ASSERT_FALSE(before.empty());
    ASSERT_EQ(hovered.size(), before.size());
    std::size_t changed = 0;
    std::string rows;
    for (std::size_t i = 0; i < before.size(); i += 3)
        if (before[i] != hovered[i] || before[i + 1] != hovered[i + 1] || before[i + 2] != hovered[i + 2]) {
            ++changed;
            rows += std::to_string(probe.top + static_cast<int>(i / 3) / probe.Width()) + " ";
        }
    EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "play"), log.calls.end());
    EXPECT_EQ(changed, 0u) << "label pixels covered on rows " << rows << "; label " << labelRect.left << ","
                           << labelRect.top << " " << labelRect.Width() << "x" << labelRect.Height() << ", button "
                           << buttonRect.left << "," << buttonRect.top << " " << buttonRect.Width() << "x"
                           << buttonRect.Height();
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
