#include "app/core/CMoodSettings.h"

#include "app/core/EffectCatalogue.h"

#include "platform/Log.h"
#include "platform/desktop/VirtualKeys.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <unistd.h>

namespace {

constexpr std::u16string_view kSectionConfig = u"Config";
constexpr std::u16string_view kSectionHotKey = u"HotKey";
constexpr std::u16string_view kSectionDiy = u"DIY";
const std::u16string kSectionDiyPath = std::u16string(kSectionDiy) + u"Path";

constexpr int kDefaultVolume = 76;

// One [HotKey] entry as stored.
struct HotKeyEntry {
    std::int32_t effectId;
    std::int32_t code;
};
static_assert(sizeof(HotKeyEntry) == 8);

WString IndexKey(int n)
{
    return platform::Utf8ToUtf16(std::to_string(n));
}

// The entries "0", "1", ... that a section holds, ascending, whatever its
// "count" says: the keys drive the walk, so nothing the file holds is
// skipped and a huge count costs nothing.
// The index an entry's key names ("0", "1", ...; no leading zeros).
std::optional<int> IndexOfKey(std::u16string_view key)
{
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == u'0'))
        return std::nullopt;
    long long n = 0;
    for (char16_t c : key) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c - u'0');
    }
    return n <= INT_MAX ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
}

std::vector<int> IndexedKeys(const platform::ProfileFile& profile, std::u16string_view section)
{
    std::vector<int> indices;
    for (const WString& key : profile.Keys(section))
        if (const std::optional<int> n = IndexOfKey(key))
            indices.push_back(*n);
    // The entry a cut fell in was there: it is walked, and not read whole.
    if (const auto cut = profile.CutEntry(); cut && platform::EqualsNoCaseAscii(cut->first, section))
        if (const std::optional<int> n = IndexOfKey(cut->second))
            indices.push_back(*n);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// A file name the program can open again: it has a UTF-8 form (no unpaired
// surrogate), and a replacement mark in it, which is what an undecodable
// byte of a name becomes, names a file that exists.
bool IsStorablePath(std::u16string_view path)
{
    if (platform::HasUnpairedSurrogate(path))
        return false;
    const std::string bytes = platform::Utf16ToUtf8(path);
    return path.find(u'\uFFFD') == std::u16string_view::npos || ::access(bytes.c_str(), F_OK) == 0;
}

// A translated text with its "%d" and "%s" markers replaced by the values,
// in order.
WString FillIn(std::u16string_view text, const std::vector<WString>& values)
{
    WString out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u'd' || text[i + 1] == u's') &&
            next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The line that counts what a load left out, in the notice's language.
WString LeftOutLine(const INotice& notice, int customEffects, int hotKeys)
{
    std::vector<WString> counts;
    const auto count = [&](int n, std::u16string_view one, std::u16string_view many) {
        if (n == 1)
            counts.push_back(notice.Translate(one));
        else if (n > 1)
            counts.push_back(FillIn(notice.Translate(many), {platform::Utf8ToUtf16(std::to_string(n))}));
    };
    count(customEffects, kTextLeftOutOneCustomEffect, kTextLeftOutCustomEffects);
    count(hotKeys, kTextLeftOutOneHotKey, kTextLeftOutHotKeys);
    return FillIn(notice.Translate(counts.size() == 2 ? kTextSettingsLeftOutTwo : kTextSettingsLeftOut), counts);
}

bool IsCustomId(int id)
{
    return id >= EFFECT_ID_CUSTOM && id <= EFFECT_ID_LAST;
}

bool IsRegistrableId(int id)
{
    return id >= EFFECT_ID_HOST && id <= EFFECT_ID_LAST;
}

}  // namespace

CMoodSettings::~CMoodSettings() = default;

void CMoodSettings::Notice(std::u16string_view text) const
{
    Notice(text, kNoticeCaption);
}

void CMoodSettings::Notice(std::u16string_view text, std::u16string_view caption) const
{
    if (m_notice)
        m_notice->ShowNotice(text, caption);
}

void CMoodSettings::NoticeWithDetail(std::u16string_view text, std::u16string_view detail) const
{
    if (m_notice)
        m_notice->ShowNoticeWithDetail(text, detail, kNoticeCaption);
}

// ---- settings file ------------------------------------------------------

void CMoodSettings::InsertDefaultHotKeys(HotKeyTable& table)
{
    for (int i = 0; i < 8; ++i)
        table[EFFECT_ID_HOST + i] = MakeHotKeyCode(0, static_cast<int>(platform::VK_NUMPAD1) + i);
}

WString CMoodSettings::SkinZipPassword() const
{
    return m_profile.GetString(kSectionConfig, u"skinpassword", kDefaultSkinZipPassword);
}

void CMoodSettings::WriteFirstRunDefaults()
{
    // The first save creates the file (UTF-16LE with its byte-order mark) in
    // one piece.
    m_hotKeyTable.clear();
    InsertDefaultHotKeys(m_hotKeyTable);
    m_topMost = 0;
    m_volume = kDefaultVolume;
    m_hotKeysEnabled = 1;
    SaveSettings();
}

BOOL CMoodSettings::LoadOrCreateSettings(const std::string& settingsPath)
{
    m_profile = settingsPath.empty() ? platform::ProfileFile()
                                     : platform::ProfileFile(settingsPath, platform::ProfileFile::WriteMode::Utf16);
    // A save killed before its rename left its temporary file behind.
    if (const int removed = m_profile.RemoveLeftoverTemporaries())
        ZR5_LOG("removed %d unfinished temporary settings file(s) beside %s", removed, settingsPath.c_str());
    // Every save ends the file with [Config]: a file without it was cut.
    m_profile.SetClosingSection(kSectionConfig);
    const platform::ProfileFile::State state = m_profile.Inspect();
    switch (state) {
    case platform::ProfileFile::State::Readable:
    case platform::ProfileFile::State::Damaged: {
        // What was read is used; where a cut took [Config], the hotkey switch
        // it took is on, as at a first start (the other values' defaults are
        // the first start's already). A [Config] without the key gives the
        // key's own default.
        const BOOL hotKeysDefault = m_profile.HasSection(kSectionConfig) ? 0 : 1;
        const LeftOut leftOut = LoadSettings(hotKeysDefault);
        if (state == platform::ProfileFile::State::Damaged || leftOut.Any())
            KeepDamagedCopy(leftOut);
        break;
    }
    case platform::ProfileFile::State::Empty:
        // Nothing to keep: the defaults start the file afresh.
        m_profile.Clear();
        WriteFirstRunDefaults();
        break;
    case platform::ProfileFile::State::Missing:
        WriteFirstRunDefaults();
        if (settingsPath.empty())
            Notice(kTextSettingsInMemory);
        break;
    }
    if (!m_resourceModule)
        m_resourceModule = [](std::string_view type, std::string_view name) { return resources::Find(type, name); };
    return 1;
}

void CMoodSettings::KeepDamagedCopy(const LeftOut& leftOut)
{
    const std::string kept = m_profile.KeepCopy();
    ZR5_LOG("the settings file %s is damaged; kept as %s (left out: %d custom effects, %d hotkeys)",
            m_profile.Path().c_str(), kept.empty() ? "(no copy could be made)" : kept.c_str(), leftOut.customEffects,
            leftOut.hotKeys);
    if (kept.empty()) {
        // No copy: run on what was read, in memory, and leave the file alone
        // rather than overwrite what may be the user's.
        m_profile = platform::ProfileFile();
        m_writeFailureTold = true;
        SaveSettings();
        Notice(kTextSettingsUnwritable);
        return;
    }
    // The file keeps what could be read (and lines of other programs), in
    // the program's own form.
    m_profile.Rewrite();
    SaveSettings();
    if (!m_notice)
        return;
    WString detail;
    if (leftOut.Any()) {
        detail = LeftOutLine(*m_notice, leftOut.customEffects, leftOut.hotKeys);
        detail += u'\n';
    }
    detail += platform::Utf8ToUtf16(kept);
    NoticeWithDetail(kTextSettingsDamaged, detail);
}

CMoodSettings::CustomIndices CMoodSettings::LoadCustomEffects()
{
    CustomIndices indicesOf;
    m_customEffects.clear();
    // An entry is its record under [DIY] and its path under [DIYPath]; one
    // without the other cannot be read whole.
    std::vector<int> indices = IndexedKeys(m_profile, kSectionDiy);
    const std::vector<int> pathIndices = IndexedKeys(m_profile, kSectionDiyPath);
    indices.insert(indices.end(), pathIndices.begin(), pathIndices.end());
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (int index : indices) {
        const WString key = IndexKey(index);
        EffectRecord record;
        const WString path = m_profile.GetString(kSectionDiyPath, key);
        if (!m_profile.GetStruct(kSectionDiy, key, &record, kStoredEffectBytes) || path.empty() ||
            !record.SetSource(path) || static_cast<int>(m_customEffects.size()) == kMaxCustomEffects) {
            indicesOf.leftOut.push_back(index);
            continue;
        }
        record.kind = EFFECT_KIND_FILE;
        record.name[EffectRecord::kNameUnits - 1] = 0;
        // An entry whose file is missing now (an unplugged drive) stays: it
        // keeps its place, its id and its hotkey, and a play tells that the
        // file is gone.
        m_customEffects.push_back(record);
        indicesOf.kept.push_back(index);
    }
    return indicesOf;
}

CMoodSettings::LeftOut CMoodSettings::LoadSettings(BOOL hotKeysDefault)
{
    platform::ProfileFile::Batch snapshot(m_profile);  // one read of the file
    const CustomIndices custom = LoadCustomEffects();
    LeftOut leftOut;
    leftOut.customEffects = static_cast<int>(custom.leftOut.size());

    m_hotKeyTable.clear();
    std::set<int> lostWithTheirEffects;  // ids: a later entry of an id replaces the earlier
    for (int index : IndexedKeys(m_profile, kSectionHotKey)) {
        HotKeyEntry entry{};
        if (!m_profile.GetStruct(kSectionHotKey, IndexKey(index), &entry, sizeof entry)) {
            ++leftOut.hotKeys;
            continue;
        }
        if (entry.code == 0 || entry.effectId < EFFECT_ID_HOST)
            continue;
        int id = entry.effectId;
        if (IsCustomId(id)) {
            // Follow the effect to its place in the loaded list; a binding of
            // an entry that was left out is lost with it, one of an entry
            // that never existed bound nothing.
            const int index = id - EFFECT_ID_CUSTOM;
            auto at = std::find(custom.kept.begin(), custom.kept.end(), index);
            if (at == custom.kept.end()) {
                if (std::find(custom.leftOut.begin(), custom.leftOut.end(), index) != custom.leftOut.end())
                    lostWithTheirEffects.insert(entry.effectId);
                continue;
            }
            id = EFFECT_ID_CUSTOM + static_cast<int>(at - custom.kept.begin());
        }
        m_hotKeyTable[id] = entry.code;
    }
    leftOut.hotKeys += static_cast<int>(lostWithTheirEffects.size());
    if (m_hotKeyTable.empty())
        InsertDefaultHotKeys(m_hotKeyTable);

    m_volume = std::clamp(m_profile.GetInt(kSectionConfig, u"Volume", kDefaultVolume), 0, 100);
    m_topMost = m_profile.GetInt(kSectionConfig, u"TopMost", 0);
    m_hotKeysEnabled = m_profile.GetInt(kSectionConfig, u"EnableHotKey", hotKeysDefault) != 0 ? 1 : 0;
    return leftOut;
}

void CMoodSettings::SaveCustomEffects(const std::vector<EffectRecord>& list)
{
    m_profile.DeleteSection(kSectionDiy);
    m_profile.DeleteSection(kSectionDiyPath);
    m_profile.WriteInt(kSectionDiy, u"count", static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const WString key = IndexKey(static_cast<int>(i));
        m_profile.WriteStruct(kSectionDiy, key, &list[i], kStoredEffectBytes);
        m_profile.WriteString(kSectionDiyPath, key, list[i].Source());
    }
}

void CMoodSettings::SaveSettings()
{
    platform::ProfileFile::Batch batch(m_profile);
    SaveCustomEffects(m_customEffects);
    m_profile.DeleteSection(kSectionHotKey);
    m_profile.WriteInt(kSectionHotKey, u"count", static_cast<int>(m_hotKeyTable.size()));
    int n = 0;
    for (const auto& [id, code] : m_hotKeyTable) {
        const HotKeyEntry entry{id, code};
        m_profile.WriteStruct(kSectionHotKey, IndexKey(n++), &entry, sizeof entry);
    }
    m_profile.WriteInt(kSectionConfig, u"Volume", m_volume);
    m_profile.WriteInt(kSectionConfig, u"TopMost", m_topMost);
    m_profile.WriteInt(kSectionConfig, u"EnableHotKey", m_hotKeysEnabled);
    // [Config] ends every file a save writes: a file without it was cut.
    m_profile.MoveSectionToEnd(kSectionConfig);
    m_configPending = false;
    CheckWritten(batch.Commit());
}

void CMoodSettings::CheckWritten(bool ok)
{
    if (ok)
        return;
    ZR5_LOG("cannot write the settings file %s", m_profile.Path().c_str());
    if (!m_writeFailureTold) {
        m_writeFailureTold = true;
        Notice(kTextSettingsUnwritable);
    }
}

void CMoodSettings::WriteConfigValues()
{
    platform::ProfileFile::Batch batch(m_profile);
    m_profile.WriteInt(kSectionConfig, u"Volume", m_volume);
    m_profile.WriteInt(kSectionConfig, u"EnableHotKey", m_hotKeysEnabled);
    m_configPending = false;
    CheckWritten(batch.Commit());
}

void CMoodSettings::ConfigChanged()
{
    m_configPending = true;
    if (m_writeScheduler)
        m_writeScheduler();
    else
        WriteConfigValues();
}

void CMoodSettings::FlushSettings()
{
    if (m_configPending)
        WriteConfigValues();
}

// ---- effect catalogue and custom effects ----------------------------------

BOOL CMoodSettings::LookupEffect(int effectId, EffectRecord& out) const
{
    if (const BuiltInEffect* effect = FindBuiltInEffect(effectId)) {
        out.kind = EFFECT_KIND_RESOURCE;
        out.SetName(effect->name);
        out.SetSource(effect->resource);
    } else if (IsCustomId(effectId)) {
        const size_t index = static_cast<size_t>(effectId - EFFECT_ID_CUSTOM);
        if (index < m_customEffects.size())
            out = m_customEffects[index];
    }
    return 1;
}

BOOL CMoodSettings::MakeCustomEffectRecord(std::u16string_view path, std::u16string_view name, EffectRecord& out)
{
    EffectRecord record;
    record.kind = EFFECT_KIND_FILE;
    if (path.empty() || !record.SetSource(path)) {
        Notice(kTextPathTooLong);
        return 0;
    }
    if (path.find_first_of(u"\r\n") != std::u16string_view::npos || platform::TrimBlanks(path).size() != path.size()) {
        Notice(kTextPathUnsavable);
        return 0;
    }
    record.SetName(name);
    out = record;
    return 1;
}

BOOL CMoodSettings::AddCustomEffect(const EffectRecord& record)
{
    if (static_cast<int>(m_customEffects.size()) >= kMaxCustomEffects) {
        Notice(kTextCustomListFull);
        return 0;
    }
    if (record.kind == EFFECT_KIND_FILE && !IsStorablePath(record.Source())) {
        Notice(kTextPathUnsavable);
        return 0;
    }
    m_customEffects.push_back(record);
    SaveSettings();
    return 1;
}

void CMoodSettings::RemoveCustomEffect(int index)
{
    if (index < 0 || index >= static_cast<int>(m_customEffects.size()))
        return;
    // Registrations are keyed by effect id, so they move with the table.
    const bool reRegister = m_hotKeysEnabled && m_hotKeyTarget;
    if (reRegister)
        UnregisterHotKeys();
    m_customEffects.erase(m_customEffects.begin() + index);
    HotKeyTable moved;
    const int removedId = EFFECT_ID_CUSTOM + index;
    for (const auto& [id, code] : m_hotKeyTable) {
        if (!IsCustomId(id) || id < removedId)
            moved[id] = code;
        else if (id > removedId)
            moved[id - 1] = code;
    }
    m_hotKeyTable = std::move(moved);
    SaveSettings();
    if (reRegister)
        RegisterHotKeys();
}

void CMoodSettings::RenameCustomEffect(int index, std::u16string_view name)
{
    if (index < 0 || index >= static_cast<int>(m_customEffects.size()))
        return;
    m_customEffects[static_cast<size_t>(index)].SetName(name);
    SaveSettings();
}

BOOL CMoodSettings::HasCustomEffectPath(const EffectRecord& record) const
{
    for (const EffectRecord& entry : m_customEffects)
        if (entry.Source() == record.Source())
            return 1;
    return 0;
}

const std::uint8_t* CMoodSettings::LoadWaveResource(std::u16string_view name, size_t& size) const
{
    if (!m_resourceModule || name.empty())
        return nullptr;
    const resources::Resource* resource = m_resourceModule("WAVE", platform::Utf16ToUtf8(name));
    if (!resource)
        return nullptr;
    size = resource->size;
    return resource->size ? resource->data : nullptr;
}

// ---- hotkeys ---------------------------------------------------------------

HotKeyCode CMoodSettings::GetHotKey(int effectId) const
{
    auto it = m_hotKeyTable.find(effectId);
    return it == m_hotKeyTable.end() ? 0 : it->second;
}

void CMoodSettings::SetHotKey(int effectId, HotKeyCode code)
{
    if (code != 0) {
        m_hotKeyTable[effectId] = code;
    } else if (m_hotKeyTable.erase(effectId) == 0) {
        return;
    }
    SaveSettings();
}

BOOL CMoodSettings::IsHotKeyUsed(HotKeyCode code) const
{
    if (code == 0)
        return 0;
    for (const auto& entry : m_hotKeyTable)
        if (entry.second == code)
            return 1;
    return 0;
}

WString CMoodSettings::FormatHotKeyOfEffect(int effectId) const
{
    auto it = m_hotKeyTable.find(effectId);
    return it == m_hotKeyTable.end() ? WString() : FormatHotKey(it->second);
}

std::vector<int> CMoodSettings::RegisterHotKeys()
{
    std::vector<int> refused;
    if (!m_hotKeyTarget)
        return refused;
    for (const auto& [id, code] : m_hotKeyTable) {
        if (code == 0 || !IsRegistrableId(id))
            continue;
        if (!m_hotKeyTarget->Register(id, static_cast<unsigned>(HotKeyModifiers(code)),
                                      static_cast<unsigned>(HotKeyVirtualKey(code)))) {
            ZR5_LOG("RegisterHotKey failed. id=%d", id);
            refused.push_back(id);
        }
    }
    return refused;
}

void CMoodSettings::UnregisterHotKeys()
{
    if (!m_hotKeyTarget)
        return;
    for (const auto& [id, code] : m_hotKeyTable) {
        if (code == 0 || !IsRegistrableId(id))
            continue;
        if (!m_hotKeyTarget->Unregister(id))
            ZR5_LOG("UnregisterHotKey failed. id=%d", id);
    }
}

void CMoodSettings::EnableHotKeys(BOOL on)
{
    on = on ? 1 : 0;
    const BOOL old = m_hotKeysEnabled;
    if (old && !on)
        UnregisterHotKeys();
    m_hotKeysEnabled = on;
    if (!old && on)
        RegisterHotKeys();
    ConfigChanged();
}
