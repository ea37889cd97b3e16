/*
 * Tests effect playback in CMoodApp against a fake player. The player factory counts how many
 * players it makes and hands each one the shared PlayerLog, which records every call in order, the
 * bytes or path played, and failures the test chooses (open or play). RecordingNotice collects the
 * notice texts and captions that failures show. Together these show when a player is made and
 * reused, the order volume, load, length and play are called in, and what playing state a failure
 * leaves behind.
 */
#include "tests/app/AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "platform/ProfileFile.h"
#include "resources/ResourceIndex.h"

using namespace apptest;

namespace {

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = std::make_unique<CMoodApp>(AppFolders{
            m_scratch.ProgramFolder(), AppFolders::MakeUserFolder(m_scratch.Path().string() + "/home/data")});
        m_app->SetNotice(&m_notice);
        // The factory is installed before the settings load, so every player made later goes
        // through it and is counted.
        m_app->SetPlayerFactory([this]() -> std::unique_ptr<IEffectPlayer> {
            ++m_log.created;
            return std::make_unique<FakePlayer>(m_log);
        });
        m_app->LoadOrCreateSettings();
    }
    ScratchFolder m_scratch;
    RecordingNotice m_notice;
    PlayerLog m_log;
    std::unique_ptr<CMoodApp> m_app;
};

TEST_F(PlaybackTest, BuiltInEffectPlaysItsResourceAtTheSavedVolume)
{
    m_app->SetVolume(33);
    // A volume change only saves the value while no player exists. The player gets the volume when
    // it is made at play time.
    EXPECT_EQ(m_log.created, 0) << "setting the volume creates no player";
    EXPECT_EQ(m_app->Profile().GetInt(u"Config", u"Volume", -1), 33);

    EffectRecord record;
    m_app->LookupEffect(4403, record);  // drum
    ASSERT_EQ(m_app->PlayEffect(record), 1);
    EXPECT_EQ(m_log.created, 1);
    // The volume is set before the data is loaded. Length is read before play, and PlayingLength
    // reports the length read.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"volume 33,33", "memory 1,0,3", "length", "play"}));
    const resources::Resource* drum = resources::Find("WAVE", "SH_GS");
    ASSERT_NE(drum, nullptr);
    // The memory playback must receive exactly the bytes of the built-in resource that the drum
    // effect names.
    EXPECT_EQ(m_log.memory, std::vector<std::uint8_t>(drum->data, drum->data + drum->size));
    EXPECT_EQ(m_app->PlayingLength(), 1234);

    // A second play reuses the player; the new length replaces the old.
    m_log.lengthMs = 777;
    ASSERT_EQ(m_app->PlayEffectResource(u"ZCR_CCYX"), 1);
    EXPECT_EQ(m_log.created, 1);
    EXPECT_EQ(m_app->PlayingLength(), 777);
    // 140 is clamped to 100, and the clamped value is pushed to the existing player at once.
    m_app->SetVolume(140);
    EXPECT_EQ(m_log.calls.back(), "volume 100,100");
    EXPECT_TRUE(m_notice.texts.empty());
}

TEST_F(PlaybackTest, CustomEffectPlaysItsFileWithDetection)
{
    const std::string mp3 = m_scratch.Touch("custom effect.mp3");
    EffectRecord record;
    ASSERT_TRUE(m_app->MakeCustomEffectRecord(U16(mp3), u"mine", record));
    ASSERT_TRUE(m_app->AddCustomEffect(record));
    EffectRecord found;
    // 6000 is the id the first added custom effect receives.
    m_app->LookupEffect(6000, found);
    ASSERT_EQ(m_app->PlayEffect(found), 1);
    // 76 is the first-run default volume, since this test never sets one.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"volume 76,76", "file 1000", "length", "play"}));
    EXPECT_EQ(m_log.path, U16(mp3));
}

TEST_F(PlaybackTest, FailuresShowTheirNoticeAndKeepThePlayingState)
{
    // A successful play first records a length and start tick. Every failure below must leave
    // these two values unchanged.
    ASSERT_EQ(m_app->PlayEffectResource(u"zcr_gg1"), 1);
    const int length = m_app->PlayingLength();
    const DWORD tick = m_app->PlayingStartTick();
    const std::string gone = m_scratch.Path().string() + "/gone.mp3";

    struct Case {
        const char* what;
        std::function<BOOL()> play;
        std::u16string_view notice;
    };
    // The cases run in order and share m_log, so its flags carry over. Case four sets openFails.
    // Case five clears it and sets playFails. The last case runs with playFails still set, which
    // is why its file play fails.
    const Case cases[] = {
        {"zero record", [&] { return m_app->PlayEffect(EffectRecord{}); }, kTextNoResource},
        {"unknown resource", [&] { return m_app->PlayEffectResource(u"nothing"); }, kTextNoResource},
        {"file deleted", [&] { return m_app->PlayEffectFile(U16(gone)); }, kTextFileLost},
        {"open fails (memory)",
         [&] {
             m_log.openFails = true;
             return m_app->PlayEffectResource(u"zcr_gg1");
         },
         kTextBadDevice},
        {"play fails (memory)",
         [&] {
             m_log.openFails = false;
             m_log.playFails = true;
             return m_app->PlayEffectResource(u"zcr_gg1");
         },
         kTextBadDevice},
        {"play fails (file)", [&] { return m_app->PlayEffectFile(U16(m_scratch.Touch("x.mp3"))); },
         kTextBadDeviceOrFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_notice.texts.clear();
        // A length that differs from the recorded one shows whether a failed play read a new
        // length.
        m_log.lengthMs = 99999;
        EXPECT_EQ(c.play(), 0);
        ASSERT_EQ(m_notice.texts.size(), 1u);
        EXPECT_EQ(m_notice.texts[0], c.notice);
        EXPECT_EQ(m_notice.captions[0], u"提示");
        EXPECT_EQ(m_app->PlayingLength(), length);
        EXPECT_EQ(m_app->PlayingStartTick(), tick);
    }
}

TEST_F(PlaybackTest, StopClearsOnlyWhenThereIsAPlayer)
{
    // No player yet: nothing changes (the fields are already zero).
    m_app->StopEffect();
    EXPECT_TRUE(m_log.calls.empty());
    ASSERT_EQ(m_app->PlayEffectResource(u"sh_qms"), 1);
    m_app->StopEffect();
    // Stop is followed by close, so the player is left closed.
    EXPECT_EQ(std::vector<std::string>(m_log.calls.end() - 2, m_log.calls.end()),
              (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(m_app->PlayingLength(), 0);
    // Stopping resets both the length and the start tick to zero.
    EXPECT_EQ(m_app->PlayingStartTick(), 0u);
}

TEST_F(PlaybackTest, NoPlayerMeansSilentFailure)
{
    // A factory that returns null leaves the app without a player. Every play then fails quietly
    // and shows no notice.
    m_app->SetPlayerFactory([] { return std::unique_ptr<IEffectPlayer>(); });
    EXPECT_EQ(m_app->EnsurePlayer(), 0);
    EXPECT_EQ(m_app->PlayEffectResource(u"zcr_gg1"), 0);
    EXPECT_EQ(m_app->PlayEffectFile(U16(m_scratch.Touch("a.mp3"))), 0);
    EXPECT_TRUE(m_notice.texts.empty());
}

}  // namespace
