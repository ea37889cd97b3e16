// What the pad needs at run time and keeps in the settings file: the hotkey
// switch and table, the custom-effect list, the volume, the top-most flag, the
// engine player and the effect now playing.
//
// Lives on the UI thread. Every structural change is written to the settings
// file at once (SaveSettings, one atomic replace). The volume and the hotkey
// switch change in steps (a slider drag), so their writes wait: with a write
// scheduler installed they are written when it calls FlushSettings (after a
// short pause), and FlushSettings runs again before exit. Nothing is written
// unless something changed. The file is always written as UTF-16LE with its
// byte-order mark.
#pragma once
#include "app/core/EffectRecord.h"
#include "app/core/HotKeyCode.h"
#include "app/core/IEffectPlayer.h"
#include "app/core/INotice.h"
#include "platform/desktop/GlobalHotkeys.h"
#include "platform/ProfileFile.h"
#include "platform/Types.h"
#include "resources/ResourceIndex.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// User-facing texts of this object: source texts, each with its English in the
// comment right above it (tools/make-translators writes it into the English
// translator document; indented comment lines continue it).
// clang-format off
// Play failed, no resource found!
inline constexpr std::u16string_view kTextNoResource = u"播放失败，未找到资源！";
// The playback device is invalid!
inline constexpr std::u16string_view kTextBadDevice = u"播放失败，请确认播放设备有效！";
// The music file has been lost
inline constexpr std::u16string_view kTextFileLost = u"播放的文件已经丢失";
// Please make sure the playback device and the music file are valid!
inline constexpr std::u16string_view kTextBadDeviceOrFile = u"播放失败，请确认播放设备和播放的文件有效！";
// The file path is too long to add!
inline constexpr std::u16string_view kTextPathTooLong = u"文件路径太长，无法添加！";
// The file path holds characters the settings file cannot keep!
inline constexpr std::u16string_view kTextPathUnsavable = u"文件路径含有无法保存的字符，无法添加！";
// The custom list is full!
inline constexpr std::u16string_view kTextCustomListFull = u"自定义特效已满，无法添加！";
// No user data folder: the settings last for this session only.
inline constexpr std::u16string_view kTextSettingsInMemory = u"未找到用户数据文件夹，设置只在本次运行中有效。";
// The settings file was damaged: a copy of it is kept, and everything that could be read from it is in use.
inline constexpr std::u16string_view kTextSettingsDamaged =
    u"设置文件已损坏，已保留一份副本，现使用其中所有能读取的设置。";
// Followed, when entries were left out, by a line that counts what was
// lost, then by the path of the copy kept. The line names one or two counts
// (those that are not 0), each translated with its number put in: the
// singular is a text of its own, as Chinese writes both alike.
// Left out: %s.
inline constexpr std::u16string_view kTextSettingsLeftOut = u"略去：%s。";
// Left out: %s, %s.
inline constexpr std::u16string_view kTextSettingsLeftOutTwo = u"略去：%s，%s。";
// 1 custom effect
inline constexpr std::u16string_view kTextLeftOutOneCustomEffect = u"自定义特效 1 个";
// %d custom effects
inline constexpr std::u16string_view kTextLeftOutCustomEffects = u"自定义特效 %d 个";
// 1 hotkey
inline constexpr std::u16string_view kTextLeftOutOneHotKey = u"热键 1 个";
// %d hotkeys
inline constexpr std::u16string_view kTextLeftOutHotKeys = u"热键 %d 个";
// The settings file cannot be saved: changes made now may be lost.
inline constexpr std::u16string_view kTextSettingsUnwritable = u"无法保存设置文件，本次运行中的更改可能会丢失。";
// clang-format on

// The password of skin archives when the settings name none ([Config]
// "skinpassword"); the archives made for the program use it.
inline constexpr std::u16string_view kDefaultSkinZipPassword = u"www.kelvaro-zr5-skin.com";

class CMoodSettings {
public:
    using HotKeyTable = std::map<int, HotKeyCode>;
    // Finds a packed resource by type and name (the "module" searched for
    // "WAVE" resources).
    using ResourceModule = std::function<const resources::Resource*(std::string_view type, std::string_view name)>;

    CMoodSettings() = default;
    CMoodSettings(const CMoodSettings&) = delete;
    CMoodSettings& operator=(const CMoodSettings&) = delete;
    ~CMoodSettings();

    // ---- settings file -------------------------------------------------
    // Loads the settings file at path, or creates it with the defaults when
    // it does not exist. An empty path keeps the settings in memory for the
    // session and shows a notice saying so. Returns 1.
    // An empty file gets the first start's defaults. Every entry the file
    // holds is read, whatever its counts say; a last line counts with or
    // without its line break. A damaged file (a line that is not text, an
    // entry that cannot be read whole, or a file cut short: without
    // [Config], which every save writes last) gives what can still be read,
    // with the first start's values for what a cut took; a copy of it is
    // kept (ProfileFile::KeepCopy), the file is rewritten from what was
    // read, and one notice names the copy and counts what was left out.
    BOOL LoadOrCreateSettings(const std::string& settingsPath);
    // What a load left out: entries present in the file that could not be
    // read whole (a record whose checksum fails, a record without its path,
    // the entry a cut fell in), and the hotkeys of custom effects left out,
    // which go with them.
    struct LeftOut {
        int customEffects = 0;
        int hotKeys = 0;
        bool Any() const { return customEffects > 0 || hotKeys > 0; }
    };
    // Reads the settings. hotKeysDefault is the switch when the file does not
    // say.
    LeftOut LoadSettings(BOOL hotKeysDefault = 0);
    void SaveSettings();
    // Called (on the UI thread) each time a deferred write is waiting; it
    // arranges for FlushSettings to run soon. Without one, the volume and
    // the hotkey switch are written at once.
    void SetWriteScheduler(std::function<void()> schedule) { m_writeScheduler = std::move(schedule); }
    // Writes the waiting values; nothing when none waits.
    void FlushSettings();
    bool HasPendingWrite() const { return m_configPending; }
    const platform::ProfileFile& Profile() const { return m_profile; }
    const std::string& SettingsPath() const { return m_profile.Path(); }
    // The skin loader's archive password (kDefaultSkinZipPassword unless
    // the settings file gives another).
    WString SkinZipPassword() const;

    // ---- effect catalogue and custom effects ---------------------------
    // Fills out (which the caller zeroed) with the effect of an id; an id
    // that names no effect leaves it zero. Returns 1.
    BOOL LookupEffect(int effectId, EffectRecord& out) const;
    // Appends and saves. Refused (0, notice) when the list already holds
    // kMaxCustomEffects entries, or when the source would not survive as a
    // file name (text that is not UTF-8 round trip, or the replacement mark
    // of an undecodable byte where no such file exists): such an effect
    // could never play.
    BOOL AddCustomEffect(const EffectRecord& record);
    // A custom record for a file: refused (0, notice) when the path does not
    // fit the record or could not be read back from the settings file (a line
    // break, or blanks at either end, which the file trims); the name is cut
    // to 24 characters.
    BOOL MakeCustomEffectRecord(std::u16string_view path, std::u16string_view name, EffectRecord& out);
    // Erases an entry, moves the hotkeys of later entries down with them and
    // erases its own; saves. An index out of range changes nothing.
    void RemoveCustomEffect(int index);
    // Renames (at most 24 characters kept) and saves; out of range: nothing.
    void RenameCustomEffect(int index, std::u16string_view name);
    // 1 when an entry has the same source, compared unit by unit (file names
    // that differ in letter case are different files).
    BOOL HasCustomEffectPath(const EffectRecord& record) const;
    const std::vector<EffectRecord>& CustomEffects() const { return m_customEffects; }
    // The bytes of a "WAVE" resource, valid for the life of the program;
    // nullptr when there is none (or no module yet). size is set to the
    // resource's size whenever it is found.
    const std::uint8_t* LoadWaveResource(std::u16string_view name, size_t& size) const;

    // ---- hotkeys ------------------------------------------------------
    HotKeyCode GetHotKey(int effectId) const;
    // Binds (code != 0) or erases (code 0) and saves; erasing an unbound id
    // returns at once without saving. Neither registers nor unregisters.
    void SetHotKey(int effectId, HotKeyCode code);
    BOOL IsHotKeyUsed(HotKeyCode code) const;
    // FormatHotKey of the binding, or empty text when the id has none.
    WString FormatHotKeyOfEffect(int effectId) const;
    // Register / unregister every binding with ids 3600..6999 on the hotkey
    // target; a failure is logged and the walk goes on. Nothing happens
    // without a target (no main window). Returns the ids the desktop refused.
    std::vector<int> RegisterHotKeys();
    void UnregisterHotKeys();
    void EnableHotKeys(BOOL on);
    BOOL HotKeysEnabled() const { return m_hotKeysEnabled; }
    const HotKeyTable& HotKeys() const { return m_hotKeyTable; }
    // The hotkey service of the main window while it exists; nullptr after.
    void SetHotKeyTarget(platform::GlobalHotkeys* target) { m_hotKeyTarget = target; }

    // ---- playback -------------------------------------------------------
    BOOL EnsurePlayer();
    BOOL PlayEffectResource(std::u16string_view resourceName);
    BOOL PlayEffectFile(std::u16string_view path);
    // Kind 1 plays the source file, kind 0 the resource.
    BOOL PlayEffect(const EffectRecord& record);
    void StopEffect();
    // Volume clamped to 0..100, applied to the player, written alone.
    void SetVolume(int volume);
    int GetVolume() const { return m_volume; }
    int GetTopMost() const { return m_topMost; }
    int PlayingLength() const { return m_playingLength; }
    DWORD PlayingStartTick() const { return m_playingStartTick; }
    // Clears the effect now playing (the pad's stop and progress timer).
    void ClearPlaying()
    {
        m_playingLength = 0;
        m_playingStartTick = 0;
    }
    IEffectPlayer* Player() const { return m_player.get(); }

    // ---- collaborators ------------------------------------------------
    void SetPlayerFactory(EffectPlayerFactory factory) { m_playerFactory = std::move(factory); }
    void SetNotice(INotice* notice) { m_notice = notice; }
    // Before LoadOrCreateSettings installs the program's packed resources.
    void SetResourceModule(ResourceModule module) { m_resourceModule = std::move(module); }
    // A notice to the user (caption "提示" unless given).
    void Notice(std::u16string_view text) const;
    void Notice(std::u16string_view text, std::u16string_view caption) const;
    // Caption "提示"; the detail (a path) is shown untranslated after the text.
    void NoticeWithDetail(std::u16string_view text, std::u16string_view detail) const;

private:
    // The file indices of the custom entries a load kept (in list order, so
    // that hotkeys can follow their effects) and of those it left out.
    struct CustomIndices {
        std::vector<int> kept;
        std::vector<int> leftOut;
    };
    // Reads the custom list.
    CustomIndices LoadCustomEffects();
    // A damaged file: keeps a copy, rewrites the file from what was read and
    // tells the user where the copy is and what was left out.
    void KeepDamagedCopy(const LeftOut& leftOut);
    void SaveCustomEffects(const std::vector<EffectRecord>& list);
    static void InsertDefaultHotKeys(HotKeyTable& table);
    // Applies a successful play: length and start tick.
    BOOL StartPlaying();
    // The volume or the hotkey switch changed: written now or later.
    void ConfigChanged();
    void WriteConfigValues();
    // A failed write is told once per run, and logged each time.
    void CheckWritten(bool ok);
    void WriteFirstRunDefaults();

    platform::ProfileFile m_profile;
    std::unique_ptr<IEffectPlayer> m_player;
    EffectPlayerFactory m_playerFactory;
    ResourceModule m_resourceModule;
    INotice* m_notice = nullptr;
    std::function<void()> m_writeScheduler;
    bool m_configPending = false;
    bool m_writeFailureTold = false;
    platform::GlobalHotkeys* m_hotKeyTarget = nullptr;
    BOOL m_hotKeysEnabled = 0;
    HotKeyTable m_hotKeyTable;
    std::vector<EffectRecord> m_customEffects;
    int m_volume = 50;
    int m_topMost = 0;
    int m_playingLength = 0;
    DWORD m_playingStartTick = 0;
};
