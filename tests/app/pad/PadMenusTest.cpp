// The pad's menus, dialogs and custom-effect flows, driven as a user drives
// them: right-click, an item of the (scripted) menu, keys typed into the
// (scripted) dialog, a scripted file chooser. Menu items are 26 high below a
// margin of 5.
#include "tests/app/PadTestSupport.h"

#include "app/dialogs/SDlgInput.h"
#include "app/card/SendWindow.h"
#include "kit/SHotKeyCtrl.h"
#include "kit/SMenuEx.h"
#include "kit/SRichEdit.h"
#include "platform/desktop/sim/ScriptedFileChooser.h"

#include <filesystem>
#include <fstream>

using namespace SOUI;
using padtest::PadTest;
using H = HeadlessBackend;

namespace {

// The host window of a modal dialog.
SHostWnd* HostOf(HWND hwnd)
{
    return dynamic_cast<SHostWnd*>(FromHandle(hwnd));
}

// Clicks item index of a tracked menu.
void ClickItem(HWND menu, int index)
{
    H::Click(menu, 40, 5 + 26 * index + 13);
}

int ItemCount(HWND menu)
{
    CRect rc;
    GetWindowRect(menu, &rc);
    return (rc.Height() - 10) / 26;
}

// A user pressing a combination in the hotkey dialog, then OK (Enter).
std::function<void(HWND)> PressHotKey(std::initializer_list<UINT> mods, UINT vk)
{
    std::vector<UINT> m(mods);
    return [m, vk](HWND dlg) {
        for (UINT k : m)
            PostMessage(dlg, WM_KEYDOWN, k, 0);
        PostMessage(dlg, WM_KEYDOWN, vk, 0);
        for (auto it = m.rbegin(); it != m.rend(); ++it)
            PostMessage(dlg, WM_KEYUP, *it, 0);
        PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0);
    };
}

// Typing into the focused control as a keyboard does: the key, then the
// character from the input method.
void TypeKeys(HWND dlg, const std::u16string& text)
{
    for (char16_t c : text) {
        if (c == u' ')
            PostMessage(dlg, WM_KEYDOWN, VK_SPACE, 0);
        PostMessage(dlg, WM_CHAR, c, 0);
    }
}

class PadMenus : public PadTest {
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        InstallTranslator(u"en");
        OpenPad();
        Pad().SetFileChooser(&m_chooser);
    }
    // Right-clicks an effect's button (switching to its tab first).
    void RightClickEffect(int id)
    {
        ShowTab(id >= EFFECT_ID_CUSTOM ? 5 : (id - EFFECT_ID_HOST) / 200);
        ASSERT_NE(Button(id), nullptr) << id;
        CPoint c = Button(id)->GetWindowRect().CenterPoint();
        H::RightClick(Hwnd(), c.x, c.y);
    }
    // The menu's item index (from the top) is chosen.
    void ScriptMenuItem(int index)
    {
        Script([index](HWND menu) { ClickItem(menu, index); });
    }
    // The "+" button with the chooser answering path.
    void AddFile(const std::string& path)
    {
        m_chooser.Answer(path);
        ShowTab(5);
        ClickControl(Button(EFFECT_ID_ADD));
    }
    // The same, taking the offered name.
    void AddNamedFile(const std::string& path)
    {
        Script([](HWND dlg) { PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0); });
        AddFile(path);
    }
    std::string MakeFile(const std::string& name)
    {
        std::string path = m_scratch.Path().string() + "/" + name;
        std::ofstream(path) << "ID3";
        return path;
    }
    // The hotkey text under an effect's button, as the page shows it.
    WString HotKeyShown(int id) const { return m_app->FormatHotKeyOfEffect(id); }
    // The settings as the file holds them now.
    std::unique_ptr<CMoodSettings> Reloaded()
    {
        auto s = std::make_unique<CMoodSettings>();
        s->LoadOrCreateSettings(m_app->SettingsPath());
        return s;
    }

    platform::ScriptedFileChooser m_chooser;
};

// While the file chooser is open the pad goes on (posted work and timers
// run, so hotkeys, playback ends and settings writes are not held back) but
// takes no input, as behind any modal dialog.
TEST_F(PadMenus, ThePadGoesOnWhileTheFileChooserIsOpen)
{
    bool posted = false;
    bool ranWhileOpen = false;
    bool enabledWhileOpen = true;
    int polls = 0;
    m_chooser.WhileOpen([&] {
        if (polls++ == 0) {
            enabledWhileOpen = IsWindowEnabled(Hwnd()) != FALSE;
            m_kit->GetMsgLoop().PostTask([&posted] { posted = true; });
        }
        ranWhileOpen = posted;
        return posted;
    });
    m_chooser.Answer(std::nullopt);
    ShowTab(5);
    ClickControl(Button(EFFECT_ID_ADD));
    EXPECT_TRUE(ranWhileOpen);
    EXPECT_FALSE(enabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(Hwnd()));
    EXPECT_EQ(m_chooser.Requests().size(), 1u);
}

TEST_F(PadMenus, ContextMenusDependOnTheHotKeyAndTheKind)
{
    for (int i = 0; i < 2; ++i)
        AddNamedFile(MakeFile("c" + std::to_string(i) + ".mp3"));
    m_app->SetHotKey(6001, MakeHotKeyCode(HOTKEY_MOD_CONTROL, '1'));
    struct Case {
        int id;
        int items;
        const char* what;
    } cases[] = {
        {3608, 2, "built-in, no hotkey: load, set"},
        {3600, 3, "built-in with a hotkey: load, modify, delete"},
        {6000, 4, "custom, no hotkey: load, set, rename, delete file"},
        {6001, 5, "custom with a hotkey: load, modify, delete hotkey, rename, delete file"},
    };
    for (const Case& c : cases) {
        int items = 0;
        Script([&items](HWND menu) {
            items = ItemCount(menu);
            PostMessage(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        RightClickEffect(c.id);
        EXPECT_EQ(items, c.items) << c.what;
        EXPECT_EQ(Pad().LastMenuEffectId(), c.id);
        EXPECT_EQ(Pad().MenuEffectId(), 0);  // only while the menu is up
    }
}

// Set a hotkey through the menu and the dialog: saved, the page shows it,
// and it is registered again (while the dialog is up, none is).
TEST_F(PadMenus, SetHotKeyThroughMenuAndDialog)
{
    ASSERT_EQ(m_app->GetHotKey(3608), 0);
    ScriptMenuItem(1);
    WString shownAtStart;
    bool registeredDuringDialog = true;
    Script([&](HWND dlg) {
        shownAtStart = HostOf(dlg)->FindChildByName2<SHotKeyCtrl>(u"txt_hotkey_input")->GetHotKeyText();
        registeredDuringDialog = !m_keys.RegisteredIds().empty();
        PressHotKey({VK_CONTROL, VK_MENU}, 'A')(dlg);
    });
    RightClickEffect(3608);
    EXPECT_EQ(shownAtStart, u"None");  // "无" through the English translator
    EXPECT_FALSE(registeredDuringDialog);
    const HotKeyCode code = 0x00030041;  // Ctrl+Alt+A
    EXPECT_EQ(m_app->GetHotKey(3608), code);
    EXPECT_EQ(Reloaded()->GetHotKey(3608), code);
    EXPECT_EQ(HotKeyShown(3608), u"Ctrl+Alt+A");
    EXPECT_TRUE(m_keys.IsRegistered(3608));
    EXPECT_TRUE(m_keys.IsRegistered(3600));
    EXPECT_TRUE(m_notice.texts.empty());

    // Modify it to the code it already has: accepted and kept.
    ScriptMenuItem(1);
    Script([](HWND dlg) { PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0); });
    RightClickEffect(3608);
    EXPECT_EQ(m_app->GetHotKey(3608), code);
    EXPECT_EQ(CTipWnd::Current(), nullptr);

    // Cancel changes nothing and registers everything again.
    ScriptMenuItem(1);
    Script([](HWND dlg) {
        PressHotKey({VK_SHIFT}, 'Z')(dlg);
        PostMessage(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    RightClickEffect(3608);
    EXPECT_EQ(m_app->GetHotKey(3608), code);
    EXPECT_TRUE(m_keys.IsRegistered(3608));
}

TEST_F(PadMenus, HotKeyInUseGivesTheBubbleAndChangesNothing)
{
    const HotKeyCode num1 = m_app->GetHotKey(3600);
    ASSERT_NE(num1, 0);
    ScriptMenuItem(1);
    Script(PressHotKey({}, 0x61));  // Num 1, held by 3600
    RightClickEffect(3608);
    EXPECT_EQ(m_app->GetHotKey(3608), 0);
    EXPECT_EQ(m_app->GetHotKey(3600), num1);
    EXPECT_EQ(Reloaded()->GetHotKey(3608), 0);
    ASSERT_NE(CTipWnd::Current(), nullptr);
    SWindow* tip = CTipWnd::Current()->FindChildByName(u"txt_tip");
    EXPECT_EQ(tip->GetWindowText(), u"The hotkey is already occupied by other effects. Setting the hotkey has failed!");
    // The bubble's bottom-left corner is at the top centre of the button.
    CRect button = Button(3608)->GetWindowRect();
    CPoint anchor{(button.left + button.right) / 2, button.top};
    ClientToScreen(Hwnd(), &anchor);
    CRect bubble = CTipWnd::Current()->GetWindowRect();
    EXPECT_EQ(CPoint(bubble.left, bubble.bottom), anchor);
    m_backend->Run(2900);
    EXPECT_NE(CTipWnd::Current(), nullptr);
    m_backend->Run(200);
    EXPECT_EQ(CTipWnd::Current(), nullptr);
}

TEST_F(PadMenus, AHotKeyTheDesktopRefusesIsReported)
{
    m_keys.HoldByOtherProgram(HOTKEY_MOD_CONTROL, 'Q');
    ScriptMenuItem(1);
    Script(PressHotKey({VK_CONTROL}, 'Q'));
    RightClickEffect(3608);
    EXPECT_EQ(m_app->GetHotKey(3608), MakeHotKeyCode(HOTKEY_MOD_CONTROL, 'Q'));
    EXPECT_EQ(m_notice.texts, std::vector<std::u16string>{std::u16string(kTextHotKeyNotGrabbed)});

    // Opened again and cancelled, or given a combination another effect
    // holds: no binding was asked for, so no refusal is told.
    const std::function<void(HWND)> answers[] = {
        [](HWND dlg) { PostMessage(dlg, WM_KEYDOWN, VK_ESCAPE, 0); }, PressHotKey({}, 0x61),  // Num 1, held by 3600
    };
    for (const auto& answer : answers) {
        m_notice.texts.clear();
        ScriptMenuItem(1);
        Script(answer);
        RightClickEffect(3608);
        EXPECT_EQ(m_app->GetHotKey(3608), MakeHotKeyCode(HOTKEY_MOD_CONTROL, 'Q'));
        EXPECT_TRUE(m_notice.texts.empty());
    }
}

TEST_F(PadMenus, DeleteHotKey)
{
    ASSERT_TRUE(m_keys.IsRegistered(3601));
    ScriptMenuItem(2);
    RightClickEffect(3601);
    EXPECT_EQ(m_app->GetHotKey(3601), 0);
    EXPECT_EQ(Reloaded()->GetHotKey(3601), 0);
    EXPECT_FALSE(m_keys.IsRegistered(3601));
    EXPECT_TRUE(m_keys.IsRegistered(3600));
    EXPECT_EQ(HotKeyShown(3601), u"");
}

TEST_F(PadMenus, LoadIntoAKeyNeedsTheDevice)
{
    Script([](HWND menu) {
        H::MouseMove(menu, 40, 18);  // "Save to device" opens its sub-menu
        HWND sub = SMenuEx::GetTrackingWindow(1);
        ASSERT_NE(sub, nullptr);
        ClickItem(sub, 1);  // "Button B"
    });
    RightClickEffect(3600);
    EXPECT_EQ(m_notice.texts, std::vector<std::u16string>{std::u16string(kTextNotConnected)});
}

// The English limit is 21: a 28-character title opens whole, is refused
// with the bubble, and is accepted once shortened; the file's path is kept.
TEST_F(PadMenus, AddCustomMp3ThroughChooserAndNameDialog)
{
    const std::string path = MakeFile("A file name of 28 characters.mp3");
    WString initial, refusal;
    bool stayedOpen = false;
    Script([&](HWND dlg) {
        SHostWnd* host = HostOf(dlg);
        initial = host->FindChildByName2<SRichEdit>(u"txt_input")->GetWindowText();
        H::Key(dlg, VK_RETURN);
        refusal = CTipWnd::Current() ? CTipWnd::Current()->FindChildByName(u"txt_tip")->GetWindowText() : u"";
        stayedOpen = static_cast<SHostDialog*>(host)->IsModalRunning();
        // All of it is selected: typing replaces it.
        TypeKeys(dlg, u"Short name");
        PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0);
    });
    AddFile(path);
    EXPECT_EQ(initial, u"A file name of 28 characters");
    EXPECT_EQ(initial.size(), 28u);
    EXPECT_EQ(refusal, u"More than 21 characters!");  // the pattern translated, then filled in
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(m_app->CustomEffects().size(), 1u);
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"Short name");
    EXPECT_EQ(m_app->CustomEffects()[0].Source(), U16(path));
    EXPECT_EQ(Reloaded()->CustomEffects().size(), 1u);
    ASSERT_NE(Button(6000), nullptr);
    EXPECT_EQ(Button(6000)->GetWindowText(), u"Short name");
    ASSERT_EQ(m_chooser.Requests().size(), 1u);
    EXPECT_EQ(m_chooser.Requests()[0].title, "Please select mp3 file");
    EXPECT_EQ(m_chooser.Requests()[0].pattern, "*.mp3");

    // The same file again: refused before any dialog.
    const int modals = m_modalsSeen;
    AddFile(path);
    EXPECT_EQ(m_modalsSeen, modals);
    EXPECT_EQ(m_notice.texts, (std::vector<std::u16string>(1, std::u16string(kTextCustomExists))));
    EXPECT_EQ(m_app->CustomEffects().size(), 1u);

    // A cancelled chooser, a path that is not text, a path too long for the
    // record: nothing added.
    m_notice.texts.clear();
    ClickControl(Button(EFFECT_ID_ADD));
    AddFile(m_scratch.Path().string() + "/\xff\xfe.mp3");
    AddFile("/" + std::string(300, 'x') + ".mp3");
    EXPECT_EQ(m_notice.texts,
              (std::vector<std::u16string>{std::u16string(kTextPathUnsavable), std::u16string(kTextPathTooLong)}));
    EXPECT_EQ(m_app->CustomEffects().size(), 1u);
}

// Space typed into the name dialog is a space, even with hotkeys on: the
// effect playing goes on.
TEST_F(PadMenus, SpaceInTheNameDialogIsTextNotAStop)
{
    ASSERT_TRUE(m_app->HotKeysEnabled());
    Pad().PlayEffectById(3600);
    m_log.calls.clear();
    Script([](HWND dlg) {
        TypeKeys(dlg, u"a b");
        PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0);
    });
    AddFile(MakeFile("x.y.mp3"));
    ASSERT_EQ(m_app->CustomEffects().size(), 1u);
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"a b");
    EXPECT_EQ(std::count(m_log.calls.begin(), m_log.calls.end(), "stop"), 0);
}

TEST_F(PadMenus, RenameKeepsIdSourceAndHotKeyAndIsSavedAtOnce)
{
    AddNamedFile(MakeFile("x.y.mp3"));
    ASSERT_EQ(m_app->CustomEffects()[0].Name(), u"x.y");
    m_app->SetHotKey(6000, MakeHotKeyCode(HOTKEY_MOD_CONTROL, '5'));
    ScriptMenuItem(3);  // load, modify, delete hotkey, rename
    WString initial;
    Script([&initial](HWND dlg) {
        initial = HostOf(dlg)->FindChildByName2<SRichEdit>(u"txt_input")->GetWindowText();
        TypeKeys(dlg, u"  新名字  ");
        PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0);
    });
    RightClickEffect(6000);
    EXPECT_EQ(initial, u"x.y");
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"新名字");
    EXPECT_EQ(Reloaded()->CustomEffects()[0].Name(), u"新名字");
    EXPECT_EQ(m_app->GetHotKey(6000), MakeHotKeyCode(HOTKEY_MOD_CONTROL, '5'));
    EXPECT_EQ(Button(6000)->GetWindowText(), u"新名字");

    // Only blanks: refused in the dialog, which a cancel then ends.
    ScriptMenuItem(3);
    WString refusal;
    Script([&refusal](HWND dlg) {
        TypeKeys(dlg, u" \t ");
        H::Key(dlg, VK_RETURN);
        refusal = CTipWnd::Current()->FindChildByName(u"txt_tip")->GetWindowText();
        PostMessage(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    RightClickEffect(6000);
    EXPECT_EQ(refusal, u"Input text cannot be empty");
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"新名字");
}

// The hotkey and name dialogs, opened with no owner, take the pad as theirs:
// centred over it, and while they run it takes no click (no menu, no play,
// no second dialog) and its hotkeys stay off; afterwards it answers again.
TEST_F(PadMenus, DialogsHoldThePadWhileTheyRun)
{
    AddNamedFile(MakeFile("a.mp3"));
    m_host->SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_host->ShowWindow(SW_SHOW);
    m_kit->SetActiveHwnd(Hwnd());  // the user works in it
    struct Case {
        const char* what;
        int effect, menuItem;
    } cases[] = {{"hotkey dialog", 3601, 1}, {"name dialog", 6000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptMenuItem(c.menuItem);
        bool padEnabled = true, centred = false;
        int modalsDuring = -1;
        size_t playsDuring = 99;
        Script([&](HWND dlg) {
            padEnabled = IsWindowEnabled(Hwnd()) != FALSE;
            const CPoint a = HostOf(dlg)->GetWindowRect().CenterPoint(), b = m_host->GetWindowRect().CenterPoint();
            centred = std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;  // odd sizes round
            const int modals = m_modalsSeen;
            const size_t plays = m_log.calls.size();
            ShowTab(0);
            const CPoint other = Button(3600)->GetWindowRect().CenterPoint();
            H::RightClick(Hwnd(), other.x, other.y);
            H::Click(Hwnd(), other.x, other.y);
            modalsDuring = m_modalsSeen - modals;
            playsDuring = m_log.calls.size() - plays;
            PostMessage(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        RightClickEffect(c.effect);
        EXPECT_FALSE(padEnabled);
        EXPECT_TRUE(centred);
        EXPECT_EQ(modalsDuring, 0) << "a menu or dialog opened over the dialog";
        EXPECT_EQ(playsDuring, 0u);
        EXPECT_TRUE(IsWindowEnabled(Hwnd()));
        EXPECT_TRUE(m_keys.IsRegistered(3601));
    }
    // Afterwards the pad plays and opens its menus again.
    const size_t plays = m_log.calls.size();
    ClickControl(Button(3600));
    EXPECT_GT(m_log.calls.size(), plays);
    const int modals = m_modalsSeen;
    RightClickEffect(3600);
    EXPECT_EQ(m_modalsSeen, modals + 1);
}

// A rename goes to the entry it was asked for, even when the list changed
// while its dialog was open: the entry with that file, wherever it is now;
// none when it is gone.
TEST_F(PadMenus, RenameGoesToItsOwnEntryWhateverChangedMeanwhile)
{
    for (const char* name : {"e0.mp3", "e1.mp3", "e2.mp3"})
        AddNamedFile(MakeFile(name));
    ScriptMenuItem(2);
    Script([this](HWND dlg) {
        m_app->RemoveCustomEffect(0);  // e1 moves from 1 to 0
        TypeKeys(dlg, u"renamed");
        PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0);
    });
    RightClickEffect(6001);
    ASSERT_EQ(m_app->CustomEffects().size(), 2u);
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"renamed");
    EXPECT_EQ(m_app->CustomEffects()[1].Name(), u"e2");

    ScriptMenuItem(2);
    Script([this](HWND dlg) {
        m_app->RemoveCustomEffect(1);  // the entry being renamed goes
        TypeKeys(dlg, u"gone");
        PostMessage(dlg, WM_KEYDOWN, VK_RETURN, 0);
    });
    RightClickEffect(6001);
    ASSERT_EQ(m_app->CustomEffects().size(), 1u);
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"renamed");
}

// Deleting the first of three: the hotkeys of the later two move down with
// their effects, so each still plays its own sound; the file stays on disk;
// deleting the effect that plays stops it.
TEST_F(PadMenus, DeleteKeepsLaterHotKeysOnTheirOwnEffects)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(MakeFile("e" + std::to_string(i) + ".mp3"));
        AddNamedFile(paths.back());
    }
    m_app->SetHotKey(6000, MakeHotKeyCode(HOTKEY_MOD_CONTROL, '0'));
    m_app->SetHotKey(6002, MakeHotKeyCode(HOTKEY_MOD_CONTROL, '2'));
    Pad().PlayEffectById(6001);
    m_log.calls.clear();
    ScriptMenuItem(4);  // load, modify, delete hotkey, rename, delete file
    RightClickEffect(6000);
    ASSERT_EQ(m_app->CustomEffects().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(paths[0]));
    EXPECT_EQ(std::count(m_log.calls.begin(), m_log.calls.end(), "stop"), 0);  // another one played
    EXPECT_EQ(m_app->GetHotKey(6001), MakeHotKeyCode(HOTKEY_MOD_CONTROL, '2'));
    EXPECT_EQ(m_app->HotKeys().count(6002), 0u);
    EXPECT_EQ(m_app->HotKeys().count(6000), 0u);
    EXPECT_EQ(Reloaded()->GetHotKey(6001), MakeHotKeyCode(HOTKEY_MOD_CONTROL, '2'));
    EXPECT_EQ(Button(6002), nullptr);

    // The hotkey of the old third effect plays it (now id 6001).
    PostMessage(Hwnd(), WM_HOTKEY, 6001, 0);
    H::Pump();
    EXPECT_EQ(Pad().LastStarted().Source(), U16(paths[2]));

    // Deleting the effect that plays stops it.
    m_log.calls.clear();
    ScriptMenuItem(4);
    RightClickEffect(6001);
    EXPECT_EQ(std::count(m_log.calls.begin(), m_log.calls.end(), "stop"), 1);
    EXPECT_EQ(Pad().LastStarted().Source(), u"");
    ASSERT_EQ(m_app->CustomEffects().size(), 1u);
    EXPECT_EQ(m_app->CustomEffects()[0].Source(), U16(paths[1]));
}

// The language menu (command 53, no layout carries its button).
class LanguagePad : public CUIEventHandler {
public:
    using CUIEventHandler::CUIEventHandler;
    using CUIEventHandler::OnLanguageMenu;
};

// The language menu switches the pad's texts between English and Chinese;
// a restart makes the window again in the chosen language's layout.
TEST_F(PadMenus, LanguageSwitchAndRestart)
{
    auto pad = std::make_unique<LanguagePad>(*m_app, u"LAYOUT:XML_MAINWND_ENGLISH");
    LanguagePad* language = pad.get();
    OpenPad(u"LAYOUT:XML_MAINWND_ENGLISH", std::move(pad));
    ASSERT_EQ(Button(3600)->GetWindowText(), u"Come to the stage");
    Script([](HWND menu) { ClickItem(menu, 0); });  // "中文简体"
    language->OnLanguageMenu();
    EXPECT_EQ(m_app->Language(), 0);
    EXPECT_EQ(Button(3600)->GetWindowText(), u"出场音效");
    Pad().OnPadCommand(CUIEventHandler::kCmdEnglish, 0, m_host.get());
    EXPECT_EQ(m_app->Language(), 1);
    EXPECT_EQ(Button(3600)->GetWindowText(), u"Come to the stage");

    Pad().OnPadCommand(CUIEventHandler::kCmdChinese, 0, m_host.get());
    Pad().OnPadCommand(CUIEventHandler::kCmdRestart1, 0, m_host.get());
    H::Pump();
    EXPECT_EQ(m_app->RestartFlag(), 1);
    EXPECT_FALSE(IsWindow(Hwnd()));
    OpenPad(u"LAYOUT:XML_MAINWND_CHINSES");
    EXPECT_EQ(Pad().NameLength(), 5);
    EXPECT_EQ(Button(3600)->GetWindowText(), u"出场音效");
}

}  // namespace
