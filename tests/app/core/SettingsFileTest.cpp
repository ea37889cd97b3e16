#include "tests/app/AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "platform/ProfileFile.h"
#include "platform/sim/SimulatedCard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SyscallFaults.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

using namespace apptest;

namespace {

AppFolders FoldersOf(const ScratchFolder& scratch)
{
    return AppFolders{scratch.ProgramFolder(), AppFolders::MakeUserFolder(scratch.Path().string() + "/home/data")};
}

std::u16string DefaultHotKeyLines()
{
    std::string lines = "[HotKey]\r\ncount=8\r\n";
    for (int i = 0; i < 8; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%d=%02X0E0000%02X000000%02X\r\n", i, 0x10 + i, 0x61 + i, 0x7F + 2 * i);
        lines += line;
    }
    return U16(lines);
}

// The whole file a first start writes.
std::string FirstRunFile()
{
    return Utf16File(u"[DIY]\r\ncount=0\r\n" + DefaultHotKeyLines() +
                     u"[Config]\r\nVolume=76\r\nTopMost=0\r\nEnableHotKey=1\r\n");
}

// A settings file of the given bytes where the program looks for it.
void PutSettingsFile(const ScratchFolder& scratch, const std::string& bytes)
{
    fs::create_directories(scratch.UserFolder());
    std::ofstream(scratch.SettingsPath(), std::ios::binary) << bytes;
}

// The stored form of a custom entry: kind and the 25-unit name.
// Adds the file at `path` to the custom effects under `name`, as the pad's
// "+" does.
bool AddCustomEffect(CMoodApp& app, const std::string& path, std::u16string_view name)
{
    EffectRecord record;
    return app.MakeCustomEffectRecord(U16(path), std::u16string(name), record) && app.AddCustomEffect(record);
}

std::u16string StoredName(std::uint32_t kind, std::u16string_view name)
{
    std::uint8_t bytes[kStoredEffectBytes] = {};
    std::memcpy(bytes, &kind, 4);
    for (size_t i = 0; i < name.size() && i < 25; ++i) {
        bytes[4 + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
        bytes[5 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    return platform::ProfileFile::EncodeStruct(bytes, sizeof bytes);
}

TEST(SettingsFile, FirstRunWritesTheDefaultsAsUtf16)
{
    ScratchFolder scratch;
    CMoodApp app(FoldersOf(scratch));
    ASSERT_EQ(app.LoadOrCreateSettings(), 1);
    EXPECT_EQ(ReadBytes(scratch.SettingsPath()), FirstRunFile());
    EXPECT_NE(ReadBytes(scratch.SettingsPath()).find(Utf16File(u"0=100E0000610000007F").substr(2)), std::string::npos);
    EXPECT_EQ(app.GetVolume(), 76);
    EXPECT_EQ(app.HotKeysEnabled(), 1);
    EXPECT_EQ(app.GetHotKey(3600), 0x61);
    EXPECT_EQ(app.GetHotKey(3607), 0x68);
    EXPECT_EQ(app.HotKeys().size(), 8u);
}

TEST(SettingsFile, CustomEffectRoundTripsAsItsStoredStruct)
{
    ScratchFolder scratch;
    const std::string mp3 = scratch.Touch("ab.mp3");
    {
        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        ASSERT_TRUE(AddCustomEffect(app, mp3, u"ab"));
    }
    const platform::ProfileFile file(scratch.SettingsPath());
    const std::u16string stored = file.GetString(u"DIY", u"0");
    EXPECT_EQ(stored,
              u"01000000"
              u"61006200" +
                  std::u16string(92, u'0') + u"C4");
    EXPECT_EQ(file.GetString(u"DIYPath", u"0"), U16(mp3));

    CMoodApp again(FoldersOf(scratch));
    again.LoadOrCreateSettings();
    ASSERT_EQ(again.CustomEffects().size(), 1u);
    EXPECT_EQ(again.CustomEffects()[0].Name(), u"ab");
    EXPECT_EQ(again.CustomEffects()[0].kind, 1u);
    EXPECT_EQ(again.CustomEffects()[0].Source(), U16(mp3));
}

TEST(SettingsFile, SaveLoadSaveKeepsTheContent)
{
    ScratchFolder scratch;
    const std::string a = scratch.Touch("a.mp3"), b = scratch.Touch("b.mp3");
    {
        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        ASSERT_TRUE(AddCustomEffect(app, a, u"第一个"));
        ASSERT_TRUE(AddCustomEffect(app, b, u"second"));
        app.SetHotKey(6001, MakeHotKeyCode(HOTKEY_MOD_CONTROL, 0x74));
        app.SetHotKey(10000, 0x41);
        app.SetVolume(33);
    }
    const std::string first = ReadBytes(scratch.SettingsPath());
    CMoodApp app(FoldersOf(scratch));
    app.LoadOrCreateSettings();
    app.SaveSettings();
    EXPECT_EQ(ReadBytes(scratch.SettingsPath()), first);
    EXPECT_EQ(app.GetVolume(), 33);
    EXPECT_EQ(app.GetHotKey(6001), MakeHotKeyCode(HOTKEY_MOD_CONTROL, 0x74));
}

// A damaged or hand-edited file loads to a validated state.
TEST(SettingsFile, DamagedFilesLoadValidated)
{
    struct Case {
        const char* what;
        std::u16string text;  // "$A"/"$B" stand for existing files, "$X" for a missing one
        std::vector<std::u16string> names;
        std::map<int, int> hotkeys;  // empty: the eight defaults
        int volume;
        int enabled;
    };
    const std::u16string ab = StoredName(1, u"ab"), cd = StoredName(1, u"cd");
    std::u16string badSum = ab;
    badSum.back() = badSum.back() == u'0' ? u'1' : u'0';
    std::u16string nonHex = ab;
    nonHex[3] = u'G';
    const std::u16string hk6000 = u"70170000"
                                  u"41000000"
                                  u"C8";  // 6000 -> 'A'
    const std::u16string hk6001 = u"71170000"
                                  u"42000000"
                                  u"CA";  // 6001 -> 'B'

    const Case cases[] = {
        {"bad checksum drops the entry and its hotkey; later hotkeys follow their effect",
         u"[DIY]\r\ncount=2\r\n0=" + badSum + u"\r\n1=" + cd +
             u"\r\n[DIYPath]\r\n0=$A\r\n1=$B\r\n"
             u"[HotKey]\r\ncount=2\r\n0=" +
             hk6000 + u"\r\n1=" + hk6001 + u"\r\n[Config]\r\nVolume=10\r\nEnableHotKey=1\r\n",
         {u"cd"},
         {{6000, 0x42}},
         10,
         1},
        {"wrong length and non-hex entries are skipped",
         u"[DIY]\r\ncount=2\r\n0=" + ab + u"00\r\n1=" + nonHex +
             u"\r\n[DIYPath]\r\n0=$A\r\n1=$B\r\n"
             u"[HotKey]\r\ncount=1\r\n0=100E000061000000\r\n[Config]\r\n",
         {},
         {},
         76,
         0},
        {"missing keys give the defaults (hotkeys off)", u"[Config]\r\n", {}, {}, 76, 0},
        {"huge counts read only the keys that exist",
         u"[DIY]\r\ncount=2147483647\r\n0=" + ab + u"\r\n7=" + cd +
             u"\r\n[DIYPath]\r\n0=$A\r\n7=$B\r\n"
             u"[HotKey]\r\ncount=99999999\r\n5=" +
             hk6001 + u"\r\n[Config]\r\nVolume=250\r\n",
         {u"ab", u"cd"},
         {},
         100,
         0},
        {"a name of 25 units without terminator is cut; kind becomes 1",
         u"[DIY]\r\ncount=1\r\n0=" + StoredName(0, u"ABCDEFGHIJKLMNOPQRSTUVWXY") +
             u"\r\n[DIYPath]\r\n0=$A\r\n"
             u"[Config]\r\nVolume=-3\r\n",
         {u"ABCDEFGHIJKLMNOPQRSTUVWX"},
         {},
         0,
         0},
        {"an empty path drops the entry; a missing file (an unplugged drive) keeps it",
         u"[DIY]\r\ncount=3\r\n0=" + ab + u"\r\n1=" + cd + u"\r\n2=" + ab +
             u"\r\n[DIYPath]\r\n0=$X\r\n2=$B\r\n"
             u"[HotKey]\r\ncount=2\r\n0=" +
             hk6000 +
             u"\r\n1=72170000"
             u"43000000"
             u"CC\r\n[Config]\r\n",
         {u"ab", u"ab"},
         {{6000, 0x41}, {6001, 0x43}},
         76,
         0},
        {"ids below 3600 and code 0 are dropped, 10000 kept, a later duplicate wins",
         u"[HotKey]\r\ncount=4\r\n0=0F0E000041000000"
         u"5E\r\n1=110E000000000000"
         u"1F\r\n"
         u"2=10270000"
         u"41000000"
         u"78\r\n3=10270000"
         u"42000000"
         u"79\r\n[Config]\r\n",
         {},
         {{10000, 0x42}},
         76,
         0},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        std::u16string text = c.text;
        for (auto [mark, path] :
             {std::pair{u"$A", U16(scratch.Touch("a.mp3"))}, std::pair{u"$B", U16(scratch.Touch("b.mp3"))},
              std::pair{u"$X", U16(scratch.Path().string() + "/gone.mp3")}})
            for (size_t at; (at = text.find(mark)) != std::u16string::npos;)
                text.replace(at, 2, path);
        WriteUtf16File(scratch.SettingsPath(), text);

        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        std::vector<std::u16string> names;
        for (const EffectRecord& r : app.CustomEffects()) {
            names.emplace_back(r.Name());
            EXPECT_EQ(r.kind, 1u);
        }
        EXPECT_EQ(names, c.names);
        std::map<int, int> expected = c.hotkeys;
        if (expected.empty())
            for (int i = 0; i < 8; ++i)
                expected[3600 + i] = 0x61 + i;
        EXPECT_EQ(app.HotKeys(), (CMoodSettings::HotKeyTable(expected.begin(), expected.end())));
        EXPECT_EQ(app.GetVolume(), c.volume);
        EXPECT_EQ(app.HotKeysEnabled(), c.enabled);
    }
}

TEST(SettingsFile, EmptyFileGetsTheFirstStartDefaults)
{
    for (const std::string& bytes : {std::string(), std::string("\xFF\xFE"), std::string("\r\n \r\n")}) {
        ScratchFolder scratch;
        PutSettingsFile(scratch, bytes);
        RecordingNotice notice;
        CMoodApp app(FoldersOf(scratch));
        app.SetNotice(&notice);
        app.LoadOrCreateSettings();
        EXPECT_EQ(app.HotKeysEnabled(), 1);
        EXPECT_EQ(app.GetVolume(), 76);
        EXPECT_EQ(app.HotKeys().size(), 8u);
        EXPECT_TRUE(notice.texts.empty());
        EXPECT_EQ(ReadBytes(scratch.SettingsPath()), FirstRunFile());
    }
}

// A file that cannot be read as settings is kept under another name, the
// file is written afresh, and the user is told once where the copy is.
TEST(SettingsFile, DamagedFileIsKeptAsACopyAndReplacedWithOneNotice)
{
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        bool firstRunFile;  // nothing readable was left
        int enabled;        // [Config] without the key: its own default
    } damaged[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, true, 1},             // binary
        {"[Config]\nVolume=\xff\xfe\xfd\n"s, false, 0},          // not UTF-8
        {"Volume=10\nthis is not a settings file\n"s, true, 1},  // no section at all
    };
    for (const auto& c : damaged) {
        ScratchFolder scratch;
        PutSettingsFile(scratch, c.bytes);
        RecordingNotice notice;
        {
            CMoodApp app(FoldersOf(scratch));
            app.SetNotice(&notice);
            app.LoadOrCreateSettings();
            EXPECT_EQ(app.HotKeysEnabled(), c.enabled);
            EXPECT_EQ(app.GetVolume(), 76);
            EXPECT_EQ(app.HotKeys().size(), 8u);
        }
        const std::string copy = scratch.SettingsPath() + ".damaged";
        EXPECT_EQ(notice.texts, std::vector<std::u16string>{std::u16string(kTextSettingsDamaged) + u"\n" + U16(copy)});
        EXPECT_EQ(ReadBytes(copy), c.bytes);
        const std::string fresh = ReadBytes(scratch.SettingsPath());
        if (c.firstRunFile) {
            EXPECT_EQ(fresh, FirstRunFile());
        }

        // The fresh file loads quietly the next time.
        RecordingNotice again;
        CMoodApp next(FoldersOf(scratch));
        next.SetNotice(&again);
        next.LoadOrCreateSettings();
        EXPECT_TRUE(again.texts.empty());
        EXPECT_EQ(next.GetVolume(), 76);
        EXPECT_EQ(next.HotKeysEnabled(), c.enabled);
        EXPECT_EQ(ReadBytes(scratch.SettingsPath()), fresh);
    }
}

// Nothing the user made is lost: whatever "count" says and whatever damage
// the file took, every entry that can be read whole is still in the file
// with its hotkey after a start and one change; where an entry or a line
// could not be read, a copy of the file is kept and the notice names it.
TEST(SettingsFile, EveryReadableCustomEffectSurvivesAStartAndAChange)
{
    const std::u16string one = StoredName(1, u"one"), two = StoredName(1, u"two"), three = StoredName(1, u"three");
    const std::u16string hk6001 = u"71170000"
                                  u"42000000"
                                  u"CA";  // 6001 -> 'B'
    const std::u16string hk6002 = u"72170000"
                                  u"43000000"
                                  u"CC";  // 6002 -> 'C'
    const std::u16string entries = u"0=" + one + u"\r\n1=" + two + u"\r\n2=" + three + u"\r\n";
    const std::u16string paths = u"[DIYPath]\r\n0=$A\r\n1=$B\r\n2=$C\r\n";
    const std::u16string hotkeys = u"[HotKey]\r\ncount=2\r\n0=" + hk6001 + u"\r\n1=" + hk6002 + u"\r\n";
    const std::u16string config = u"[Config]\r\nVolume=33\r\nEnableHotKey=0\r\n";
    // The whole file with the path lines last, for the cut.
    const std::u16string whole = u"[DIY]\r\ncount=3\r\n" + entries + hotkeys + config + paths;
    // Cut in the last path: [Config], which a save writes last, went first.
    const std::u16string cutShort = u"[DIY]\r\ncount=3\r\n" + entries + hotkeys + paths;

    enum class Damage { None, CutInALine, OneNul };
    struct Case {
        const char* what;
        std::u16string text;  // "$A".."$C" stand for existing files
        Damage damage;
        std::vector<std::u16string> names;  // loaded, in order
        std::map<int, int> customHotKeys;   // effect id -> code
        int volume, enabled;                // the file's, or a first start's where the cut took them
    };
    const Case cases[] = {
        {"no count, hotkeys on the second and third",
         u"[DIY]\r\n" + entries + paths + hotkeys + config,
         Damage::None,
         {u"one", u"two", u"three"},
         {{6001, 0x42}, {6002, 0x43}},
         33,
         0},
        {"count=1 with three",
         u"[DIY]\r\ncount=1\r\n" + entries + paths + hotkeys + config,
         Damage::None,
         {u"one", u"two", u"three"},
         {{6001, 0x42}, {6002, 0x43}},
         33,
         0},
        {"cut in the middle of a line", cutShort, Damage::CutInALine, {u"one", u"two"}, {{6001, 0x42}}, 76, 1},
        {"one NUL", whole, Damage::OneNul, {u"one", u"three"}, {{6001, 0x43}}, 33, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        std::u16string text = c.text;
        for (auto [mark, name] : {std::pair{u"$A", "a.mp3"}, std::pair{u"$B", "b.mp3"}, std::pair{u"$C", "c.mp3"}})
            for (size_t p; (p = text.find(mark)) != std::u16string::npos;)
                text.replace(p, 2, U16(scratch.Touch(name)));
        std::string bytes = Utf16File(text);
        if (c.damage == Damage::CutInALine) {
            bytes.resize(bytes.size() - 2 * 6);  // in the middle of the last path
        } else if (c.damage == Damage::OneNul) {
            const size_t at = bytes.find(Utf16File(u"1=/").substr(2));
            ASSERT_NE(at, std::string::npos);
            bytes[at + 8] = bytes[at + 9] = '\0';  // in the second path
        }
        PutSettingsFile(scratch, bytes);
        RecordingNotice notice;
        {
            CMoodApp app(FoldersOf(scratch));
            app.SetNotice(&notice);
            app.LoadOrCreateSettings();
            app.SetHotKey(3700, 0x44);  // one change
        }
        // The next start reads what the file now holds.
        CMoodApp next(FoldersOf(scratch));
        RecordingNotice quiet;
        next.SetNotice(&quiet);
        next.LoadOrCreateSettings();
        EXPECT_TRUE(quiet.texts.empty());
        std::vector<std::u16string> names;
        for (const EffectRecord& r : next.CustomEffects())
            names.emplace_back(r.Name());
        EXPECT_EQ(names, c.names);
        for (size_t i = 0; i < names.size(); ++i) {
            const char* file = names[i] == u"one" ? "/a.mp3" : names[i] == u"two" ? "/b.mp3" : "/c.mp3";
            EXPECT_EQ(next.CustomEffects()[i].Source(), U16(scratch.Path().string() + file)) << "a whole path";
        }
        std::map<int, int> custom;
        for (const auto& [id, code] : next.HotKeys())
            if (id >= 6000)
                custom[id] = code;
        EXPECT_EQ(custom, c.customHotKeys);
        EXPECT_EQ(next.GetHotKey(3700), 0x44);
        EXPECT_EQ(next.GetVolume(), c.volume);
        EXPECT_EQ(next.HotKeysEnabled(), c.enabled);
        const platform::ProfileFile file(scratch.SettingsPath());
        EXPECT_EQ(file.GetInt(u"DIY", u"count", -1), static_cast<int>(c.names.size()));

        const std::string copy = scratch.SettingsPath() + ".damaged";
        if (c.damage != Damage::None) {
            EXPECT_EQ(notice.texts,
                      std::vector<std::u16string>{std::u16string(kTextSettingsDamaged) +
                                                  u"\n略去：自定义特效 1 个，热键 1 个。\n" + U16(copy)})
                << "the lost effect's hotkey went with it";
            EXPECT_EQ(ReadBytes(copy), bytes) << "the copy is the file as it was";
        } else {
            EXPECT_TRUE(notice.texts.empty());
            EXPECT_FALSE(fs::exists(copy));
        }
    }
}

// A hand-edited file whose last line has no line break (as many editors
// save it) is read whole: the line counts, nothing is copied or told, and
// the file is left as it is.
TEST(SettingsFile, ALastLineWithoutALineBreakIsALine)
{
    const std::string firstRun = FirstRunFile();
    const std::string withoutSwitch = firstRun.substr(0, firstRun.size() - Utf16File(u"EnableHotKey=1\r\n").size() + 2);
    const struct {
        const char* what;
        std::string bytes;
        int enabled;
        std::u16string password;
    } cases[] = {
        {"UTF-16, switch off", withoutSwitch + Utf16File(u"EnableHotKey=0").substr(2), 0,
         std::u16string(kDefaultSkinZipPassword)},
        {"UTF-16, empty password", firstRun + Utf16File(u"skinpassword=").substr(2), 1, u""},
        {"UTF-8", "[Config]\nVolume=40\nskinpassword=\nEnableHotKey=0", 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        PutSettingsFile(scratch, c.bytes);
        RecordingNotice notice;
        CMoodApp app(FoldersOf(scratch));
        app.SetNotice(&notice);
        app.LoadOrCreateSettings();
        EXPECT_EQ(app.HotKeysEnabled(), c.enabled);
        EXPECT_EQ(app.SkinZipPassword(), c.password);
        EXPECT_TRUE(notice.texts.empty());
        EXPECT_EQ(ReadBytes(scratch.SettingsPath()), c.bytes);
        EXPECT_FALSE(fs::exists(scratch.SettingsPath() + ".damaged"));

        app.SetVolume(41);  // the next write keeps the line
        const platform::ProfileFile file(scratch.SettingsPath());
        EXPECT_EQ(file.GetInt(u"Config", u"EnableHotKey", -1), c.enabled);
        EXPECT_EQ(file.GetString(u"Config", u"skinpassword", kDefaultSkinZipPassword), c.password);
    }
}

// A file cut short comes up alike wherever the cut fell: where it took
// [Config] (which a save writes last), with the first start's values for
// what it took, a copy kept and one notice naming it; where [Config] is
// left, a key it lacks has its own default and nothing is damaged.
TEST(SettingsFile, AFileCutShortComesUpAlikeAtALineEndAndInsideALine)
{
    ScratchFolder scratch;
    const std::string mp3 = scratch.Touch("a.mp3");
    {
        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        ASSERT_TRUE(AddCustomEffect(app, mp3, u"own"));
        app.SetHotKey(6000, 0x41);
        app.SetVolume(33);
        app.EnableHotKeys(0);
    }
    const std::string whole = ReadBytes(scratch.SettingsPath());
    const auto after = [&](std::u16string_view text) {
        const size_t at = whole.find(Utf16File(std::u16string(text)).substr(2));
        EXPECT_NE(at, std::string::npos);
        return at + 2 * text.size();
    };
    // The hotkey entries: "0".."7" are the defaults, "8" binds 6000.
    const size_t hotKeyEnd = after(u"8=70170000410000");
    const size_t hotKeyCut = hotKeyEnd - 2 * 5;                         // inside entry "8"
    const size_t hotKeyLineEnd = after(u"7=170E000068000000") + 2 * 4;  // after entry "7" and its checksum, CR LF
    const size_t configVolume = after(u"Volume=33\r\n");

    const struct {
        const char* what;
        size_t length;
        int volume, enabled;
        int leftOutHotKeys;  // -1: no copy, no notice
    } cases[] = {
        {"at a line end in [HotKey]", hotKeyLineEnd, 76, 1, 0},
        {"inside the next line", hotKeyCut, 76, 1, 1},
        {"at a line end in [Config]", configVolume, 33, 0, -1},
        {"inside the last key of [Config]", configVolume + 2 * 6, 33, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(scratch.SettingsPath() + ".damaged");
        const std::string bytes = whole.substr(0, c.length);
        PutSettingsFile(scratch, bytes);
        RecordingNotice notice;
        CMoodApp app(FoldersOf(scratch));
        app.SetNotice(&notice);
        app.LoadOrCreateSettings();
        EXPECT_EQ(app.GetVolume(), c.volume);
        EXPECT_EQ(app.HotKeysEnabled(), c.enabled);
        ASSERT_EQ(app.CustomEffects().size(), 1u);
        EXPECT_EQ(app.CustomEffects()[0].Source(), U16(mp3));
        EXPECT_EQ(app.GetHotKey(6000), c.leftOutHotKeys < 0 ? 0x41 : 0) << "the binding, where the cut left it";
        EXPECT_EQ(app.HotKeys().size(), c.leftOutHotKeys < 0 ? 9u : 8u);
        const std::string copy = scratch.SettingsPath() + ".damaged";
        if (c.leftOutHotKeys < 0) {
            EXPECT_TRUE(notice.texts.empty());
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        std::u16string told(kTextSettingsDamaged);
        if (c.leftOutHotKeys > 0)
            told += u"\n略去：热键 1 个。";
        EXPECT_EQ(notice.texts, std::vector<std::u16string>{told + u"\n" + U16(copy)});
        EXPECT_EQ(ReadBytes(copy), bytes);
        const platform::ProfileFile file(scratch.SettingsPath());
        EXPECT_EQ(file.GetInt(u"Config", u"EnableHotKey", -1), 1) << "the rewritten file holds what is in use";
    }
}

// A save killed between its temporary file and the rename leaves the
// temporary behind; the next start removes it, and only it: never the
// user's copies beside the file, however they are named (a name like an
// older version's temporary, "zr5config.ini.AbC9xZ", included), never the
// settings file itself (through a link or a second hard link), nothing that
// is not a regular file. Through a link the temporaries are beside the
// target, and so is the sweep.
TEST(SettingsFile, TheNextStartRemovesTheTemporaryOfAKilledSaveAndNothingElse)
{
    const struct {
        const char* what;
        std::string link;  // the settings path is a symbolic link to this ("" none)
    } cases[] = {
        {"plain file", ""},
        {"a link into another folder", "../dotfiles/zr5config.ini"},
    };
    const std::vector<std::string> users{"zr5config.ini.backup", "zr5config.ini.old001", "zr5config.ini.AbC9xZ",
                                         "zr5config.ini.damaged", "zr5config.ini.bak"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        fs::create_directories(scratch.UserFolder());
        const fs::path target =
            c.link.empty() ? fs::path(scratch.SettingsPath()) : fs::path(scratch.UserFolder()) / c.link;
        const fs::path folder = target.parent_path();
        fs::create_directories(folder);
        std::ofstream(target, std::ios::binary) << FirstRunFile();
        if (!c.link.empty())
            fs::create_symlink(c.link, scratch.SettingsPath());
        for (const std::string& name : users)
            std::ofstream(folder / name) << "the user's";
        // Marked, but not regular files, or the file itself under a second name.
        fs::create_directory(folder / ".zr5config.ini.unfinished-save-Dir123");
        fs::create_symlink("elsewhere", folder / ".zr5config.ini.unfinished-save-Lnk123");
        const fs::path hardLink = folder / ".zr5config.ini.unfinished-save-Hard12";
        fs::create_hard_link(target, hardLink);

        // A save killed at its rename: what it left is what is new beside
        // the file.
        const auto listing = [&] {
            std::set<fs::path> names;
            for (const auto& entry : fs::directory_iterator(folder))
                names.insert(entry.path());
            return names;
        };
        const std::set<fs::path> before = listing();
        const testsupport::ChildResult killed = testsupport::RunInChild([&] {
            CMoodApp app(FoldersOf(scratch));
            app.LoadOrCreateSettings();
            if (!testsupport::InstallSyscallFaults(testsupport::RenameCalls(), false))
                return 3;
            app.SetHotKey(3700, 0x44);
            return 0;
        });
        ASSERT_TRUE(killed.Signalled(SIGSYS)) << killed.status;
        std::vector<fs::path> leftOver;
        for (const fs::path& name : listing())
            if (!before.count(name))
                leftOver.push_back(name);
        ASSERT_EQ(leftOver.size(), 1u) << "the killed save's temporary";

        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        EXPECT_FALSE(fs::exists(leftOver[0]));
        for (const std::string& name : users)
            EXPECT_EQ(ReadBytes((folder / name).string()), "the user's") << name;
        EXPECT_TRUE(fs::is_directory(folder / ".zr5config.ini.unfinished-save-Dir123"));
        EXPECT_TRUE(fs::is_symlink(folder / ".zr5config.ini.unfinished-save-Lnk123"));
        EXPECT_TRUE(fs::exists(hardLink));
        EXPECT_EQ(ReadBytes(scratch.SettingsPath()), FirstRunFile()) << "the killed save changed nothing";
        EXPECT_EQ(fs::is_symlink(scratch.SettingsPath()), !c.link.empty());
        EXPECT_EQ(app.GetHotKey(3600), 0x61);
        EXPECT_EQ(app.GetHotKey(3700), 0);
    }
}

// A settings file that is a symbolic link stays one: the changes go to its
// target.
TEST(SettingsFile, ALinkedSettingsFileStaysALinkAndItsTargetTakesTheChange)
{
    ScratchFolder scratch;
    const fs::path target = scratch.Path() / "dotfiles" / "zr5config.ini";
    fs::create_directories(target.parent_path());
    fs::create_directories(scratch.UserFolder());
    std::ofstream(target, std::ios::binary) << FirstRunFile();
    fs::create_symlink(target, scratch.SettingsPath());
    {
        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        app.SetVolume(42);
        app.SetHotKey(3700, 0x44);
    }
    EXPECT_TRUE(fs::is_symlink(scratch.SettingsPath()));
    EXPECT_EQ(fs::read_symlink(scratch.SettingsPath()), target);
    const platform::ProfileFile file(target.string());
    EXPECT_EQ(file.GetInt(u"Config", u"Volume", 0), 42);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.UserFolder()), fs::directory_iterator()), 1)
        << "nothing but the link beside it";
}

TEST(SettingsFile, EightBitFileIsSavedAsUtf16AndWhatWasWrittenWins)
{
    ScratchFolder scratch;
    PutSettingsFile(scratch, "\xEF\xBB\xBF\xEF\xBB\xBF[Config]\r\nVolume=10\r\nEnableHotKey=1\r\n");
    {
        CMoodApp app(FoldersOf(scratch));
        app.LoadOrCreateSettings();
        EXPECT_EQ(app.GetVolume(), 10);
        app.SetVolume(55);
    }
    const std::string bytes = ReadBytes(scratch.SettingsPath());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(bytes.substr(2, 2), "\xFF\xFE") << "a second byte-order mark";
    CMoodApp next(FoldersOf(scratch));
    next.LoadOrCreateSettings();
    EXPECT_EQ(next.GetVolume(), 55);
}

// The settings folder turns into something unwritable after the start: every
// write fails, the user hears of it once.
TEST(SettingsFile, WriteFailureIsToldOncePerRun)
{
    ScratchFolder scratch;
    RecordingNotice notice;
    CMoodApp app(FoldersOf(scratch));
    app.SetNotice(&notice);
    app.LoadOrCreateSettings();
    ASSERT_TRUE(notice.texts.empty());
    fs::rename(scratch.UserFolder(), scratch.Path() / "moved");
    std::ofstream(scratch.UserFolder()) << "a file where the folder was";
    app.SetVolume(20);
    app.SetHotKey(3700, 0x41);
    app.EnableHotKeys(0);
    EXPECT_EQ(notice.texts, std::vector<std::u16string>{std::u16string(kTextSettingsUnwritable)});
}

// Volume and hotkey-switch steps wait for the scheduler's flush; structural
// changes and the flush write everything waiting; a flush with nothing
// waiting writes nothing.
TEST(SettingsFile, VolumeStepsWaitForOneWrite)
{
    ScratchFolder scratch;
    CMoodApp app(FoldersOf(scratch));
    app.LoadOrCreateSettings();
    int scheduled = 0;
    app.SetWriteScheduler([&] { ++scheduled; });
    const std::string before = ReadBytes(scratch.SettingsPath());
    for (int v = 0; v <= 100; ++v)
        app.SetVolume(v);
    app.EnableHotKeys(0);
    EXPECT_EQ(scheduled, 102);
    EXPECT_TRUE(app.HasPendingWrite());
    EXPECT_EQ(ReadBytes(scratch.SettingsPath()), before) << "a step wrote the file";
    app.FlushSettings();
    EXPECT_FALSE(app.HasPendingWrite());
    const platform::ProfileFile file(scratch.SettingsPath());
    EXPECT_EQ(file.GetInt(u"Config", u"Volume", -1), 100);
    EXPECT_EQ(file.GetInt(u"Config", u"EnableHotKey", -1), 0);

    fs::remove(scratch.SettingsPath());
    app.FlushSettings();
    EXPECT_FALSE(fs::exists(scratch.SettingsPath())) << "a flush with nothing waiting wrote";
}

TEST(SettingsFile, NoUserFolderKeepsSettingsInMemoryAndSaysSo)
{
    ScratchFolder scratch;
    ::setenv("HOME", "", 1);
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    AppFolders folders = AppFolders::FromEnvironment();
    EXPECT_EQ(folders.userFolder, "");

    RecordingNotice notice;
    CMoodApp app(folders);
    app.SetNotice(&notice);
    app.LoadOrCreateSettings();
    EXPECT_TRUE(app.Profile().InMemory());
    ASSERT_EQ(notice.texts.size(), 1u);
    EXPECT_EQ(notice.texts[0], kTextSettingsInMemory);
    EXPECT_EQ(app.GetHotKey(3600), 0x61);
    app.SetVolume(12);
    EXPECT_EQ(app.Profile().GetInt(u"Config", u"Volume", 0), 12);
    EXPECT_FALSE(fs::exists("/zr5config.ini"));
}

TEST(SettingsFile, UserFolderComesFromXdgThenHome)
{
    ScratchFolder scratch;
    EXPECT_EQ(AppFolders::FromEnvironment().userFolder, scratch.UserFolder());
    EXPECT_TRUE(fs::is_directory(scratch.UserFolder()));
    ::unsetenv("XDG_DATA_HOME");
    const std::string viaHome = (scratch.Path() / "home" / ".local" / "share" / "KelvaroZr5").string();
    EXPECT_EQ(AppFolders::FromEnvironment().userFolder, viaHome);
    EXPECT_TRUE(fs::is_directory(viaHome));
}

// The card simulator started without ids is the card the program looks for
// when "data.dat" names none.
TEST(SettingsFile, SimulatorDefaultIdsAreTheProgramsDefaults)
{
    ScratchFolder scratch;
    CMoodApp app(FoldersOf(scratch));
    app.ReadDeviceIds();
    EXPECT_EQ(app.Vid(), platform::sim::SimulatedCard::kDefaultVendorId);
    EXPECT_EQ(app.Pid(), platform::sim::SimulatedCard::kDefaultProductId);
}

TEST(SettingsFile, DeviceIdsFromDataFileOrDefaults)
{
    ScratchFolder scratch;
    CMoodApp app(FoldersOf(scratch));
    app.ReadDeviceIds();
    EXPECT_EQ(app.Pid(), 31);
    EXPECT_EQ(app.Vid(), kDefaultVendorId);

    std::ofstream(scratch.ProgramFolder() + "/data.dat") << "[Config]\nvid=4660\npid=0x15678\n";
    app.ReadDeviceIds();
    EXPECT_EQ(app.Vid(), 4660);
    EXPECT_EQ(app.Pid(), 0x5678);
    EXPECT_EQ(ReadBytes(scratch.ProgramFolder() + "/data.dat"), "[Config]\nvid=4660\npid=0x15678\n");
}

}  // namespace
