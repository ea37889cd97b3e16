/*
 * Tests hotkey handling in CMoodApp. They cover the display text of hotkey codes, the hotkey table
 * that a first run fills, how that table is saved to the settings file, and registration through a
 * simulated global-hotkey service. The fixture gives each test its own scratch folders and a fresh
 * app with default settings. The SimGlobalHotkeys instance records every register and unregister
 * call, and forwards simulated key presses into m_fired, so each test can check both the
 * registration traffic and which effect ids fired.
 */
#include "tests/app/AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "platform/ProfileFile.h"
#include "platform/desktop/VirtualKeys.h"
#include "platform/desktop/sim/SimGlobalHotkeys.h"

using namespace apptest;
using platform::SimGlobalHotkeys;

namespace {

TEST(HotKeyFormat, TextsOfCodes)
{
    // Each case pairs a code with its exact text. Modifiers always print in the order Ctrl, Shift,
    // Alt, whatever order their bits are OR-ed in. Code 0 gets its own text. A bare 0x61 prints as
    // a keypad key.
    struct Case {
        HotKeyCode code;
        const char16_t* text;
    } cases[] = {
        {0, u"无"},
        {MakeHotKeyCode(HOTKEY_MOD_CONTROL, platform::VK_F5), u"Ctrl+F5"},
        {MakeHotKeyCode(HOTKEY_MOD_ALT | HOTKEY_MOD_SHIFT | HOTKEY_MOD_CONTROL, platform::VK_F5), u"Ctrl+Shift+Alt+F5"},
        {MakeHotKeyCode(HOTKEY_MOD_ALT | HOTKEY_MOD_SHIFT, 'Q'), u"Shift+Alt+Q"},
        {0x61, u"Num 1"},
        {MakeHotKeyCode(0, '7'), u"7"},
        {MakeHotKeyCode(HOTKEY_MOD_CONTROL, platform::VK_SPACE), u"Ctrl+Space"},
        {MakeHotKeyCode(0, platform::VK_OEM_COMMA), u","},
        {MakeHotKeyCode(0, platform::VK_F24), u"F24"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatHotKey(c.code), c.text) << std::hex << c.code;
}

class HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user folder is under the scratch path, so settings writes never touch the real home
        // folder.
        m_app = std::make_unique<CMoodApp>(AppFolders{
            m_scratch.ProgramFolder(), AppFolders::MakeUserFolder(m_scratch.Path().string() + "/home/data")});
        m_app->LoadOrCreateSettings();  // first run: eight defaults, hotkeys on
        // The target must be set before registration is tried. With a null target nothing is
        // registered.
        m_app->SetHotKeyTarget(&m_keys);
    }
    // Reads the file rather than the app, so the checks prove the flag was written. -1 means the
    // key is absent.
    int StoredEnable() const
    {
        return platform::ProfileFile(m_scratch.SettingsPath()).GetInt(u"Config", u"EnableHotKey", -1);
    }

    ScratchFolder m_scratch;
    std::vector<int> m_fired;
    // m_fired is declared before this member, so it exists when the callback can run. m_app is
    // declared after it and is destroyed first, so the app never outlives the hotkey service it
    // points to.
    SimGlobalHotkeys m_keys{[this](int id) { m_fired.push_back(id); }};
    std::unique_ptr<CMoodApp> m_app;
};

TEST_F(HotKeysTest, TableQueriesAndDisplayText)
{
    EXPECT_EQ(m_app->GetHotKey(3600), 0x61);
    // 3608 is one past the eight defaults (3600 to 3607), so it has no binding and reads 0.
    EXPECT_EQ(m_app->GetHotKey(3608), 0);
    // Code 0 means no key and is never reported as used.
    EXPECT_EQ(m_app->IsHotKeyUsed(0), 0);
    EXPECT_EQ(m_app->IsHotKeyUsed(0x62), 1);
    EXPECT_EQ(m_app->IsHotKeyUsed(0x69), 0);
    EXPECT_EQ(m_app->FormatHotKeyOfEffect(3601), u"Num 2");
    // An unbound effect formats to an empty string, not to the text FormatHotKey gives code 0.
    EXPECT_EQ(m_app->FormatHotKeyOfEffect(3608), u"");
}

TEST_F(HotKeysTest, ErasingAnUnboundIdWritesNothing)
{
    // The file is deleted first, so its absence afterwards proves the unbound erase did not
    // rewrite it.
    std::filesystem::remove(m_scratch.SettingsPath());
    m_app->SetHotKey(3700, 0);
    EXPECT_FALSE(std::filesystem::exists(m_scratch.SettingsPath()));
    m_app->SetHotKey(3600, 0);
    EXPECT_EQ(m_app->GetHotKey(3600), 0);
    // Erasing a bound id rewrites the file with one entry fewer: 8 defaults minus 1 gives 7.
    EXPECT_EQ(platform::ProfileFile(m_scratch.SettingsPath()).GetInt(u"HotKey", u"count", -1), 7);
    m_app->SetHotKey(3608, 0x41);
    EXPECT_EQ(platform::ProfileFile(m_scratch.SettingsPath()).GetInt(u"HotKey", u"count", -1), 8);
}

TEST_F(HotKeysTest, RegisterWalkGoesOnPastAFailureAndSkipsIdsOutsideTheEffects)
{
    // Only ids of effects are registered, so 10000 is left out of the walk.
    m_app->SetHotKey(10000, 0x41);       // kept in the table and the file, never registered
    m_keys.HoldByOtherProgram(0, 0x63);  // the binding of 3602
    m_app->RegisterHotKeys();
    // Attempts run in id order and include 3602. A failed registration does not stop the walk.
    EXPECT_EQ(m_keys.RegisterAttempts(), (std::vector<int>{3600, 3601, 3602, 3603, 3604, 3605, 3606, 3607}));
    EXPECT_EQ(m_keys.RegisteredIds(), (std::vector<int>{3600, 3601, 3603, 3604, 3605, 3606, 3607}));
    EXPECT_EQ(m_app->GetHotKey(3602), 0x63) << "a failed binding stays in the table";
    // 0x68 is the default binding of 3607, so this press reaches the callback with that id.
    EXPECT_TRUE(m_keys.Press(0, 0x68));
    EXPECT_EQ(m_fired, std::vector<int>{3607});
    m_app->UnregisterHotKeys();
    EXPECT_TRUE(m_keys.RegisteredIds().empty());
}

TEST_F(HotKeysTest, EnableAndDisableTransitions)
{
    struct Step {
        BOOL on;
        size_t registeredAfter;
        int registerCalls;
        int unregisterCalls;
    };
    // Starts enabled with nothing registered yet (the pad registers on attach).
    m_app->RegisterHotKeys();
    // The counts are cumulative over the steps. On→off unregisters all 8, and off→on makes 8 more
    // attempts, giving 16.
    const Step steps[] = {
        {1, 8, 8, 0},   // already on: nothing registered again
        {0, 0, 8, 8},   // on -> off: unregister all
        {0, 0, 8, 8},   // off -> off: nothing
        {1, 8, 16, 8},  // off -> on: register all
        {5, 8, 16, 8},  // any non-zero is on
    };
    for (const Step& s : steps) {
        m_app->EnableHotKeys(s.on);
        EXPECT_EQ(m_keys.RegisteredIds().size(), s.registeredAfter);
        EXPECT_EQ(static_cast<int>(m_keys.RegisterAttempts().size()), s.registerCalls);
        EXPECT_EQ(m_keys.UnregisterCalls(), s.unregisterCalls);
        EXPECT_EQ(m_app->HotKeysEnabled(), s.on ? 1 : 0);
        // The stored value is normalised: 5 is saved as 1.
        EXPECT_EQ(StoredEnable(), s.on ? 1 : 0);
    }
}

TEST_F(HotKeysTest, WithoutMainWindowNothingIsRegistered)
{
    m_app->SetHotKeyTarget(nullptr);
    // Enable and disable still update and save the flag without a target, as the stored 1 shows.
    // Only registration is skipped.
    m_app->EnableHotKeys(0);
    m_app->EnableHotKeys(1);
    EXPECT_TRUE(m_keys.RegisterAttempts().empty());
    EXPECT_EQ(StoredEnable(), 1);
}

}  // namespace
