/*
 * Tests the effect catalogue of CMoodApp, set up over a scratch folder. Built-in effect ids are
 * looked up in a five-tab table. Custom effects take ids from 6000 upward. Adding, removing and
 * renaming custom effects is checked both in memory and through a second CMoodApp that loads the
 * same folders. Custom effects are added over files created in the scratch folder, so the path
 * checks find real files.
 */
#include "tests/app/AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "app/core/EffectCatalogue.h"
#include "platform/ProfileFile.h"
#include "platform/desktop/sim/SimGlobalHotkeys.h"

using namespace apptest;

namespace {

class CatalogueTest : public ::testing::Test {
protected:
    // The notice is attached before LoadOrCreateSettings, so anything reported while loading
    // reaches m_notice.
    void SetUp() override
    {
        m_app = std::make_unique<CMoodApp>(AppFolders{
            m_scratch.ProgramFolder(), AppFolders::MakeUserFolder(m_scratch.Path().string() + "/home/data")});
        m_app->SetNotice(&m_notice);
        m_app->LoadOrCreateSettings();
    }
    // Adds n custom effects named "e0".."e<n-1>" over existing files.
    void AddCustom(int n)
    {
        // Custom effect i ends up at id 6000 + i. A failed ASSERT_TRUE only leaves this helper, so
        // callers go on with fewer effects than asked.
        for (int i = 0; i < n; ++i) {
            EffectRecord r;
            const std::string name = "e" + std::to_string(i);
            ASSERT_TRUE(m_app->MakeCustomEffectRecord(U16(m_scratch.Touch(name + ".mp3")), U16(name), r));
            ASSERT_TRUE(m_app->AddCustomEffect(r));
        }
    }
    // Expects LookupEffect to return 1 for every id. That includes the unused ids in
    // BoundariesGiveZeroRecords, where the record comes back empty.
    EffectRecord Lookup(int id) const
    {
        EffectRecord r;
        EXPECT_EQ(m_app->LookupEffect(id, r), 1);
        return r;
    }

    // Members are destroyed in reverse order, so m_app goes first, and the notice it points to and
    // the scratch files outlive it.
    ScratchFolder m_scratch;
    RecordingNotice m_notice;
    std::unique_ptr<CMoodApp> m_app;
};

TEST_F(CatalogueTest, EveryBuiltInIdResolvesToItsRow)
{
    // Tab t starts at 3600 + 200 * t, giving 3600, 3800, 4000, 4200 and 4400, and 9 + 10 + 16 + 16
    // + 10 = 61. For example, 4215 is the last of tab 3's 16 rows, and 4409 is the last of tab 4's
    // 10 rows.
    const int counts[] = {9, 10, 16, 16, 10};
    int total = 0;
    ASSERT_EQ(BuiltInEffectTable().size(), 5u);
    for (size_t t = 0; t < 5; ++t) {
        const BuiltInTab& tab = BuiltInEffectTable()[t];
        EXPECT_EQ(tab.firstId, 3600 + 200 * static_cast<int>(t));
        ASSERT_EQ(static_cast<int>(tab.effects.size()), counts[t]);
        for (int row = 0; row < counts[t]; ++row) {
            const EffectRecord r = Lookup(tab.firstId + row);
            EXPECT_EQ(r.kind, 0u);
            EXPECT_EQ(r.Name(), tab.effects[row].name);
            EXPECT_EQ(r.Source(), tab.effects[row].resource);
            ++total;
        }
    }
    EXPECT_EQ(total, 61);
    EXPECT_EQ(Lookup(3600).Name(), u"出场音效");
    EXPECT_EQ(Lookup(3600).Source(), u"zcr_ccyx");
    EXPECT_EQ(Lookup(4215).Source(), u"gx_sxs");
    EXPECT_EQ(Lookup(4409).Name(), u"手枪声");
    EXPECT_EQ(FindBuiltInEffect(4002)->english, u"Embarrassing sound");
}

TEST_F(CatalogueTest, BoundariesGiveZeroRecords)
{
    AddCustom(2);
    // Most of these ids lie one past a tab's last row: 3609, 3810, 4016, 4216 and 4410. 4600 is
    // where a sixth tab would start, 5999 lies just below the custom range, and 6002 lies past the
    // two custom effects added here.
    for (int id : {3599, 3609, 3810, 4016, 4216, 4410, 4600, 5999, 6002, 6999, 7000, 10000, -1}) {
        const EffectRecord r = Lookup(id);
        EXPECT_TRUE(r.IsEmpty()) << id;
        EXPECT_EQ(r.Name(), u"") << id;
        EXPECT_EQ(r.kind, 0u) << id;
    }
    EXPECT_EQ(Lookup(6001).Name(), u"e1");
    EXPECT_EQ(Lookup(6001).kind, 1u);
}

TEST_F(CatalogueTest, RemovingMovesLaterEffectsAndTheirHotkeysDown)
{
    AddCustom(3);
    // Key codes go on the three custom ids before registration, so the removal below has to move
    // both the records and the hotkeys.
    m_app->SetHotKey(6000, 0x41);
    m_app->SetHotKey(6001, 0x42);
    m_app->SetHotKey(6002, 0x43);
    platform::SimGlobalHotkeys hotkeys;
    m_app->SetHotKeyTarget(&hotkeys);
    m_app->RegisterHotKeys();

    // Removing index 0 shifts e1 and e2 down to 6000 and 6001, together with their keys. Id 6002
    // is left empty with key 0, while the built-in 3600 keeps 0x61.
    m_app->RemoveCustomEffect(0);
    EXPECT_EQ(Lookup(6000).Name(), u"e1");
    EXPECT_EQ(Lookup(6001).Name(), u"e2");
    EXPECT_TRUE(Lookup(6002).IsEmpty());
    EXPECT_EQ(m_app->GetHotKey(6000), 0x42);
    EXPECT_EQ(m_app->GetHotKey(6001), 0x43);
    EXPECT_EQ(m_app->GetHotKey(6002), 0);
    EXPECT_EQ(m_app->GetHotKey(3600), 0x61);
    // Registrations follow the table: B now plays what is 6000.
    EXPECT_FALSE(hotkeys.IsRegistered(6002));
    // Pressing the removed key on the target that was already registered does nothing, because
    // removal updates the current registrations.
    EXPECT_FALSE(hotkeys.Press(0, 0x41));
    std::vector<int> pressed;
    // This second target records the id each press fires. After re-registering, key 0x42 fires
    // 6000, the effect that moved down.
    platform::SimGlobalHotkeys probe([&](int id) { pressed.push_back(id); });
    m_app->SetHotKeyTarget(&probe);
    m_app->RegisterHotKeys();
    probe.Press(0, 0x42);
    EXPECT_EQ(pressed, std::vector<int>{6000});

    // Saved at once: a new load sees the same.
    CMoodApp again(m_app->Folders());
    again.LoadOrCreateSettings();
    EXPECT_EQ(again.CustomEffects().size(), 2u);
    EXPECT_EQ(again.GetHotKey(6000), 0x42);

    // With two effects left, index 2 is out of range, as is -1, and both calls leave the list
    // unchanged.
    m_app->RemoveCustomEffect(2);
    m_app->RemoveCustomEffect(-1);
    EXPECT_EQ(m_app->CustomEffects().size(), 2u);
}

TEST_F(CatalogueTest, RenameIsBoundedAndSavedAtOnce)
{
    AddCustom(2);
    // A 26-character name is cut to its first 24 characters. The out-of-range indices below change
    // nothing.
    m_app->RenameCustomEffect(1, u"一二三四五六七八九十一二三四五六七八九十一二三四五六");  // 26 characters
    EXPECT_EQ(Lookup(6001).Name(), u"一二三四五六七八九十一二三四五六七八九十一二三四");
    m_app->RenameCustomEffect(2, u"x");
    m_app->RenameCustomEffect(-1, u"x");
    EXPECT_EQ(Lookup(6000).Name(), u"e0");

    CMoodApp again(m_app->Folders());
    again.LoadOrCreateSettings();
    EXPECT_EQ(again.CustomEffects()[1].Name(), u"一二三四五六七八九十一二三四五六七八九十一二三四");
}

TEST_F(CatalogueTest, PathsCompareByteForByteAndLongPathsAreRefused)
{
    AddCustom(1);
    EffectRecord probe;
    // This source is the same string that AddCustom stored for e0, so it matches.
    probe.SetSource(U16(m_scratch.Path().string() + "/e0.mp3"));
    EXPECT_EQ(m_app->HasCustomEffectPath(probe), 1);
    // Another file on Linux: both can be custom effects.
    probe.SetSource(U16(m_scratch.Touch("E0.MP3")));
    // E0.MP3 differs only in case. Because the comparison is byte for byte, it does not match and
    // can be added as a second effect.
    probe.kind = EFFECT_KIND_FILE;
    EXPECT_EQ(m_app->HasCustomEffectPath(probe), 0);
    EXPECT_TRUE(m_app->AddCustomEffect(probe));
    EXPECT_EQ(m_app->CustomEffects().size(), 2u);
    probe.SetSource(u"/elsewhere/e0.mp3");
    EXPECT_EQ(m_app->HasCustomEffectPath(probe), 0);

    EffectRecord fits, tooLong;
    // A 259-unit path is accepted, while 260 units is refused with one kTextPathTooLong notice and
    // leaves the record empty.
    EXPECT_TRUE(m_app->MakeCustomEffectRecord(u"/" + std::u16string(258, u'a'), u"n", fits));
    EXPECT_EQ(fits.Source().size(), 259u);
    EXPECT_FALSE(m_app->MakeCustomEffectRecord(u"/" + std::u16string(259, u'a'), u"n", tooLong));
    EXPECT_TRUE(tooLong.IsEmpty());
    ASSERT_EQ(m_notice.texts.size(), 1u);
    EXPECT_EQ(m_notice.texts[0], kTextPathTooLong);
    EXPECT_EQ(m_notice.captions[0], u"提示");

    // Paths the settings file could not give back unchanged.
    for (const char16_t* path : {u"/a\nb.mp3", u"/a.mp3 ", u"\t/a.mp3"}) {
        m_notice.texts.clear();
        EXPECT_FALSE(m_app->MakeCustomEffectRecord(path, u"n", tooLong));
        ASSERT_EQ(m_notice.texts.size(), 1u);
        EXPECT_EQ(m_notice.texts[0], kTextPathUnsavable);
    }
}

// Whoever calls it, the catalogue's add refuses a source that no file name
// can give back: an unpaired surrogate, or the replacement mark an
// undecodable byte left where no file has that name.
TEST_F(CatalogueTest, AddRefusesASourceThatIsNoFileName)
{
    const std::u16string folder = U16(m_scratch.Path().string());
    const std::u16string sources[] = {folder + u"/\xD800.mp3", folder + u"/\uFFFD\uFFFD.mp3"};
    for (const std::u16string& source : sources) {
        m_notice.texts.clear();
        EffectRecord r;
        r.kind = EFFECT_KIND_FILE;
        // SetSource accepts both strings, so the refusal that follows comes from AddCustomEffect
        // itself.
        ASSERT_TRUE(r.SetSource(source));
        EXPECT_FALSE(m_app->AddCustomEffect(r));
        EXPECT_EQ(m_notice.texts, std::vector<std::u16string>{std::u16string(kTextPathUnsavable)});
    }
    EXPECT_TRUE(m_app->CustomEffects().empty());
    // The default of -1 tells a missing key apart from a count of 0 written to the settings file.
    EXPECT_EQ(platform::ProfileFile(m_app->SettingsPath()).GetInt(u"DIY", u"count", -1), 0);

    // A name that really holds the mark is a file like any other.
    EffectRecord real;
    real.kind = EFFECT_KIND_FILE;
    // Touch creates the file on disk first, so this source names a file that exists.
    ASSERT_TRUE(real.SetSource(U16(m_scratch.Touch("\xEF\xBF\xBD.mp3"))));
    EXPECT_TRUE(m_app->AddCustomEffect(real));
}

TEST_F(CatalogueTest, ListStopsAtOneThousandEntries)
{
    // Written straight into the file: 1001 entries over one existing file.
    const std::string mp3 = m_scratch.Touch("same.mp3");
    EffectRecord r;
    r.kind = 1;
    r.SetName(u"n");
    // The batch groups the writes, and Commit must succeed before the second app loads. Keys "0"
    // to "1000" each hold the stored record bytes under DIY and the existing file's path under
    // DIYPath.
    platform::ProfileFile file(m_app->SettingsPath());
    {
        platform::ProfileFile::Batch batch(file);
        file.WriteInt(u"DIY", u"count", 1001);
        for (int i = 0; i < 1001; ++i) {
            file.WriteStruct(u"DIY", U16(std::to_string(i)), &r, kStoredEffectBytes);
            file.WriteString(u"DIYPath", U16(std::to_string(i)), U16(mp3));
        }
        ASSERT_TRUE(batch.Commit());
    }
    CMoodApp app(m_app->Folders());
    app.SetNotice(&m_notice);
    app.LoadOrCreateSettings();
    // Loading keeps 1000 entries, and the list is then full, so one more add is refused with
    // kTextCustomListFull as the latest notice.
    EXPECT_EQ(app.CustomEffects().size(), 1000u);
    EXPECT_FALSE(app.AddCustomEffect(r));
    EXPECT_EQ(m_notice.texts.back(), kTextCustomListFull);
}

}  // namespace
