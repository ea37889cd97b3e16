// Start-up and shutdown of the program on the headless backend with the
// packed resources, the recorded tray, simulated hotkeys, a fake player and
// a simulated card: InitInstance, RunMainWindow (shown, hidden, restarted in
// the other language) and ExitInstance.
#include "app/pad/CEffectPad.h"
#include "app/pad/CMainDlg.h"
#include "app/dialogs/CMessageBoxNotice.h"
#include "app/startup/CMoodApp.h"
#include "app/startup/CMoodRuntime.h"
#include "kit/SMessageBox.h"
#include "kit/WindowApi.h"
#include "kit/headless/HeadlessBackend.h"
#include "platform/desktop/sim/SimGlobalHotkeys.h"
#include "platform/sim/SimHidBackend.h"
#include "platform/desktop/sim/SimTrayBackend.h"
#include "platform/desktop/VirtualKeys.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/PadTestSupport.h"
#include "tests/support/ProcessCounts.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace SOUI;
using platform::sim::SimulatedCard;
using testsupport::SettledThreadCount;
using testsupport::ThreadCount;

namespace {

// Each test gets a fresh scratch folder, a recorded tray, a simulated HID backend with one card,
// and a player log; Services() wires these into the app, so the tests can inspect them after the
// app has run.
class StartupTest : public ::testing::Test {
protected:
    StartupTest()
    {
        // The user folder must exist before anything is written into it; data.dat goes into the
        // program folder with the simulated card's vendor and product ids.
        std::filesystem::create_directories(m_scratch.UserFolder());
        std::ofstream(m_scratch.ProgramFolder() + "/data.dat") << "[Config]\nvid=" << SimulatedCard::kDefaultVendorId
                                                               << "\npid=" << SimulatedCard::kDefaultProductId << "\n";
        // The card is registered under the same ids that data.dat names, which is why InitInstance
        // finds and opens it in the first test.
        m_hid.AddDevice({"/dev/hidraw5", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &m_card);
    }

    // With withBackend false, makeKitBackend stays empty; the last test relies on that to make
    // InitInstance fail. The player is built from m_player, whose calls and memory the tests read
    // after the run.
    StartupServices Services(bool withBackend = true)
    {
        StartupServices s;
        if (withBackend)
            s.makeKitBackend = [] { return std::make_unique<HeadlessBackend>(); };
        s.tray = &m_tray;
        s.hid = &m_hid;
        s.makePad = [](CMoodApp& app, const WString& layout) { return std::make_unique<CEffectPad>(app, layout); };
        s.makePlayer = [this] { return std::make_unique<padtest::FakePlayer>(m_player); };
        s.makeHotkeys = [this](platform::GlobalHotkeys::Handler handler) {
            // m_hotkeys keeps a raw pointer to the hotkeys the app owns, so it is only usable
            // between InitInstance and ExitInstance; it stays null until the app asks for hotkeys.
            auto hotkeys = std::make_unique<platform::SimGlobalHotkeys>(std::move(handler));
            m_hotkeys = hotkeys.get();
            return hotkeys;
        };
        s.enterProgramFolder = false;
        return s;
    }
    // Runs the action inside the main window's loop (once it is up).
    void OnceRunning(CMoodApp& app, std::function<void(CMainDlg&)> action)
    {
        // The task captures app by reference and action by value, and it runs only when the main
        // window's loop takes it. By then MainWindow() must be non-null, so this may be called
        // before RunMainWindow.
        app.Runtime()->application->GetMsgLoop().PostTask([&app, action] { action(*app.MainWindow()); });
    }

    apptest::ScratchFolder m_scratch;
    platform::SimTrayBackend m_tray;
    platform::sim::SimHidBackend m_hid;
    SimulatedCard m_card;
    padtest::PlayerLog m_player;
    platform::SimGlobalHotkeys* m_hotkeys = nullptr;
};

TEST_F(StartupTest, RunsTheShownWindowAndShutsDownCleanly)
{
    // The thread count is taken first so that, after exit, the count can be shown to settle back
    // to it.
    const int threadsBefore = ThreadCount();
    {
        CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
        app.SetStartupServices(Services());
        ASSERT_TRUE(app.InitInstance(nullptr));
        ASSERT_NE(app.DeviceManager(), nullptr);
        EXPECT_TRUE(app.DeviceManager()->IsOpened());  // the card present at start is opened
        ASSERT_NE(m_hotkeys, nullptr);

        // These are filled inside the window's loop and checked only after RunMainWindow returns,
        // because the loop blocks this thread until the window closes.
        bool visible = false, topMost = false, trayShown = false;
        WString title, layout;
        OnceRunning(app, [&](CMainDlg& dlg) {
            visible = dlg.IsWindowVisible();
            topMost = dlg.IsTopMost();
            title = dlg.GetWindowText();
            layout = dlg.GetLayoutId();
            trayShown = m_tray.IsShown();
            // Num 1 is the default hotkey of effect 3600: the press on the
            // hotkeys' thread reaches the pad as WM_HOTKEY.
            EXPECT_TRUE(m_hotkeys->Press(0, platform::VK_NUMPAD1));
            // Closed after the hotkey's two hops (task, then WM_HOTKEY).
            OnceRunning(app, [&](CMainDlg&) { OnceRunning(app, [](CMainDlg& dlg) { dlg.PostMessage(WM_CLOSE); }); });
        });
        // false means a shown start; the call returns once WM_CLOSE has ended the window.
        app.RunMainWindow(false);
        EXPECT_TRUE(visible);
        EXPECT_TRUE(topMost);
        EXPECT_EQ(title, u"KELVARO ZR5");
        EXPECT_EQ(layout, u"LAYOUT:XML_MAINWND_ENGLISH");
        EXPECT_TRUE(trayShown);
        // The tray icon shown while running is gone once the window's loop has ended.
        EXPECT_FALSE(m_tray.IsShown());
        EXPECT_EQ(app.MainWindow(), nullptr);
        // The hotkey press played the effect: the fake player logged a call and got exactly the
        // bytes of the packed resource.
        ASSERT_FALSE(m_player.calls.empty());
        const auto* effect = resources::Find("WAVE", "zcr_ccyx");
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(m_player.memory.size(), effect->size);

        // Exit releases the device builder and manager, joins the receive and hotkey threads, and
        // leaves a settings file behind.
        app.ExitInstance();
        EXPECT_EQ(app.DeviceBuilder(), nullptr);
        EXPECT_EQ(app.DeviceManager(), nullptr);
        EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);  // receive thread, hotkeys: all joined
        EXPECT_TRUE(std::ifstream(m_scratch.SettingsPath()).good());
        app.ExitInstance();  // a second call does nothing
    }
    // The count is checked again after the app is destroyed, so its destructor starts no new
    // thread.
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

TEST_F(StartupTest, HiddenStartThenRestartInChineseShowsTheOtherLayout)
{
    CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
    app.SetStartupServices(Services());
    ASSERT_TRUE(app.InitInstance(nullptr));
    // Each run of the window records its layout id and whether it was visible.
    std::vector<std::pair<WString, bool>> runs;
    // This task runs in the first, hidden window: it switches to language 0, asks for a restart
    // and closes.
    OnceRunning(app, [&](CMainDlg& dlg) {
        runs.emplace_back(dlg.GetLayoutId(), dlg.IsWindowVisible());
        app.SetLanguage(0);
        app.SetRestartFlag(1);
        dlg.PostMessage(WM_CLOSE);
    });
    bool first = true;  // "-hide"
    int passes = 0;
    // Trace: pass 0 is hidden and English, and its task sets the flag, so the loop repeats. Pass 1
    // posts the second task, which records the Chinese layout, now shown, and closes without
    // setting the flag. The loop ends with passes at 2; the limit of 3 only bounds a runaway
    // restart.
    do {
        // Clearing the flag before each run means only a task during that run can ask for another
        // pass.
        app.SetRestartFlag(0);
        if (passes == 1)
            OnceRunning(app, [&](CMainDlg& dlg) {
                runs.emplace_back(dlg.GetLayoutId(), dlg.IsWindowVisible());
                dlg.PostMessage(WM_CLOSE);
            });
        app.RunMainWindow(first);
        first = false;
        ++passes;
    } while (app.RestartFlag() && passes < 3);
    const std::vector<std::pair<WString, bool>> want{{u"LAYOUT:XML_MAINWND_ENGLISH", false},
                                                     {u"LAYOUT:XML_MAINWND_CHINSES", true}};
    EXPECT_EQ(runs, want);
    app.ExitInstance();
}

TEST_F(StartupTest, NoticesShowInTheSkinnedMessageBoxAndOkEndsThem)
{
    CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
    app.SetStartupServices(Services());
    ASSERT_TRUE(app.InitInstance(nullptr));
    WString title, text, ok;
    bool fromTemplate = false, mainActiveAfter = false;
    BOOL played = TRUE;
    // The main window is made active first, so the later check shows that activation comes back to
    // it when the box ends.
    OnceRunning(app, [&](CMainDlg& dlg) {
        SetForegroundWindow(dlg.GetHwnd());
        // Runs inside the box's modal loop: read it, then click OK.
        app.Runtime()->application->GetMsgLoop().PostTask([&] {
            auto* box = dynamic_cast<SMessageBoxImpl*>(app.Runtime()->application->LookupHwnd(GetActiveWindow()));
            ASSERT_NE(box, nullptr);
            title = box->FindChildByName(u"msgtitle")->GetWindowText();
            text = box->FindChildByName(u"msgtext")->GetWindowText();
            fromTemplate = box->FindChildByName(u"btnCancel") != nullptr;  // only the packed layout has it
            SWindow* button = box->FindChildByName(u"button1st");
            ok = button->GetWindowText();
            CRect r = button->GetWindowRect();
            // Clicking the centre of the first button is the OK that ends the box and lets
            // PlayEffectFile return.
            HeadlessBackend::Click(box->GetHwnd(), r.CenterPoint().x, r.CenterPoint().y);
        });
        // played starts TRUE, so FALSE here shows that the call really returned after the box was
        // dismissed.
        played = app.PlayEffectFile(u"/nonexistent/gone.mp3");
        mainActiveAfter = GetActiveWindow() == dlg.GetHwnd();
        dlg.PostMessage(WM_CLOSE);
    });
    app.RunMainWindow(false);
    EXPECT_FALSE(played);
    EXPECT_TRUE(fromTemplate);
    EXPECT_EQ(title, u"Prompt");
    EXPECT_EQ(text, u"The music file has been lost");
    EXPECT_EQ(ok, u"OK");
    EXPECT_TRUE(mainActiveAfter);
    app.ExitInstance();
}

// The notice of a damaged settings file says what is true now, in the
// interface's language: a copy is kept, what could be read is in use, and
// what was lost, counted, in the singular where there is one; the path of
// the copy follows, as it is.
TEST_F(StartupTest, TheDamagedSettingsNoticeSaysWhatIsKeptAndLeftOut)
{
    const std::u16string english =
        u"The settings file was damaged: a copy of it is kept, and everything that could be read from it is in use.";
    const std::u16string chinese = u"设置文件已损坏，已保留一份副本，现使用其中所有能读取的设置。";
    // Two hotkey entries whose checksums fail.
    const std::u16string twoHotKeys = u"[HotKey]\r\n0=100E0000610000007E\r\n1=110E00006200000000\r\n";
    // A custom effect that cannot be read, and the hotkey bound to it.
    const std::u16string effectAndItsHotKey =
        u"[DIY]\r\n0=00\r\n[DIYPath]\r\n0=/gone.mp3\r\n[HotKey]\r\n0=7017000041000000C8\r\n";
    // Each case pairs an interface language and a damaged file body with the notice lines expected
    // for it.
    const struct {
        int language;
        std::u16string file, text, leftOut;
    } cases[] = {
        {1, twoHotKeys, english, u"Left out: 2 hotkeys."},
        {0, twoHotKeys, chinese, u"略去：热键 2 个。"},
        {1, effectAndItsHotKey, english, u"Left out: 1 custom effect, 1 hotkey."},
        {0, effectAndItsHotKey, chinese, u"略去：自定义特效 1 个，热键 1 个。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.leftOut));
        // Each case starts from an empty user folder, so no settings or damaged copy from the
        // previous case remain.
        std::filesystem::remove_all(m_scratch.UserFolder());
        std::filesystem::create_directories(m_scratch.UserFolder());
        CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
        // The language is set before InitInstance, so the notice is written in it.
        app.SetLanguage(c.language);
        app.SetStartupServices(Services());
        ASSERT_TRUE(app.InitInstance(nullptr));
        // The damaged file is written after InitInstance has made its own settings;
        // LoadOrCreateSettings then reads it. The Volume line is valid and must survive.
        apptest::WriteUtf16File(m_scratch.SettingsPath(), c.file + u"[Config]\r\nVolume=5\r\n");
        WString text;
        // No main window runs here; the notice box's own modal loop, started by
        // LoadOrCreateSettings, runs this task, and EndDialog lets the load go on.
        app.Runtime()->application->GetMsgLoop().PostTask([&] {
            auto* box = dynamic_cast<SMessageBoxImpl*>(app.Runtime()->application->LookupHwnd(GetActiveWindow()));
            ASSERT_NE(box, nullptr);
            text = box->FindChildByName(u"msgtext")->GetWindowText();
            box->EndDialog(IDOK);
        });
        app.LoadOrCreateSettings();
        // The expected text is the intro line, the left-out line and the copy's path (the settings
        // path plus ".damaged"), joined by newlines.
        EXPECT_EQ(text, c.text + u"\n" + c.leftOut + u"\n" + apptest::U16(m_scratch.SettingsPath() + ".damaged"));
        EXPECT_EQ(app.GetVolume(), 5);
        app.ExitInstance();
    }
}

// A custom effect on an unplugged drive: a start and an exit leave its entry
// and its hotkey in the settings file, and the settings file untouched.
TEST_F(StartupTest, CustomEffectWithItsFileMissingSurvivesAStartAndAnExit)
{
    // The file only has to exist when the effect is added; one byte is enough.
    const std::string mp3 = m_scratch.Path().string() + "/drive/own.mp3";
    std::filesystem::create_directories(m_scratch.Path() / "drive");
    std::ofstream(mp3) << "x";
    {
        // This first app only loads settings and adds the effect and its hotkey; what it leaves on
        // disk is the baseline for the byte comparison.
        CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
        app.LoadOrCreateSettings();
        EffectRecord record;
        ASSERT_TRUE(app.MakeCustomEffectRecord(apptest::U16(mp3), u"own", record));
        ASSERT_TRUE(app.AddCustomEffect(record));
        app.SetHotKey(6000, MakeHotKeyCode(HOTKEY_MOD_CONTROL, 0x70));
    }
    // Renaming the folder makes the effect's path missing, as an unplugged drive would.
    std::filesystem::rename(m_scratch.Path() / "drive", m_scratch.Path() / "unplugged");
    const std::string before = apptest::ReadBytes(m_scratch.SettingsPath());
    {
        CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
        app.SetStartupServices(Services());
        ASSERT_TRUE(app.InitInstance(nullptr));
        OnceRunning(app, [](CMainDlg& dlg) { dlg.PostMessage(WM_CLOSE); });
        app.RunMainWindow(false);
        app.ExitInstance();
    }
    EXPECT_EQ(apptest::ReadBytes(m_scratch.SettingsPath()), before) << "the exit rewrote the settings file";
    // The folder is put back and the file reloaded, to show that the entry and its hotkey are
    // still in the file and not just left unchanged on screen.
    std::filesystem::rename(m_scratch.Path() / "unplugged", m_scratch.Path() / "drive");
    CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
    app.LoadOrCreateSettings();
    ASSERT_EQ(app.CustomEffects().size(), 1u);
    EXPECT_EQ(app.CustomEffects()[0].Source(), apptest::U16(mp3));
    EXPECT_EQ(app.GetHotKey(6000), MakeHotKeyCode(HOTKEY_MOD_CONTROL, 0x70));
}

// A volume drag is written once, when the pause after it ends or the window
// closes, not at every step.
TEST_F(StartupTest, VolumeDragIsWrittenOnceAfterItEnds)
{
    CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
    app.SetStartupServices(Services());
    ASSERT_TRUE(app.InitInstance(nullptr));
    const std::string before = apptest::ReadBytes(m_scratch.SettingsPath());
    std::string during;
    bool pending = false;
    OnceRunning(app, [&](CMainDlg& dlg) {
        // A hundred steps on the window's thread stand in for a drag; the last value set is 99.
        for (int v = 0; v < 100; ++v)
            app.SetVolume(v);
        // The file is read before the loop has idled, so it must still hold the old bytes while a
        // write is pending.
        during = apptest::ReadBytes(m_scratch.SettingsPath());
        pending = app.HasPendingWrite();
        dlg.PostMessage(WM_CLOSE);
    });
    app.RunMainWindow(false);
    EXPECT_TRUE(pending);
    EXPECT_EQ(during, before);
    // Closing the window flushed the pending write, so the file now holds 99.
    EXPECT_FALSE(app.HasPendingWrite());
    EXPECT_EQ(platform::ProfileFile(m_scratch.SettingsPath()).GetInt(u"Config", u"Volume", -1), 99);
    app.ExitInstance();
}

TEST_F(StartupTest, NoWindowingBackendFailsInitInstance)
{
    CMoodApp app(AppFolders{m_scratch.ProgramFolder(), m_scratch.UserFolder()});
    app.SetStartupServices(Services(false));
    // With no backend factory, InitInstance fails. ExitInstance must still be callable and leave
    // no device builder.
    EXPECT_FALSE(app.InitInstance(nullptr));
    app.ExitInstance();
    EXPECT_EQ(app.DeviceBuilder(), nullptr);
}

}  // namespace
