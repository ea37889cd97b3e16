// Effect playback: the glue between the settings object and the engine's
// player. UI thread only; the player plays on its own threads.
#include "app/core/CMoodSettings.h"

#include "platform/Clock.h"

#include <algorithm>
#include <sys/stat.h>

// Creates the player on first use and gives it the stored volume on both channels; with no
// factory, or one that returns nullptr, it returns 0 and the next call tries again.
BOOL CMoodSettings::EnsurePlayer()
{
    if (m_player)
        return 1;
    if (m_playerFactory)
        m_player = m_playerFactory();
    if (!m_player)
        return 0;
    m_player->SetStreamVolume(m_volume, m_volume);
    return 1;
}

BOOL CMoodSettings::StartPlaying()
{
    // The length comes from the stream details, read before Play like the
    // engine reports them for a freshly opened stream.
    const int length = m_player->GetStreamLengthMs();
    // A failed Play returns 0 and leaves the earlier length and start tick as they were; the
    // caller then shows its device notice.
    if (!m_player->Play())
        return 0;
    m_playingLength = length;
    m_playingStartTick = platform::GetTickCount();
    return 1;
}

BOOL CMoodSettings::PlayEffectResource(std::u16string_view resourceName)
{
    // With no resource module or no player, it fails without any notice.
    if (!m_resourceModule || !EnsurePlayer())
        return 0;
    // An empty name skips the lookup and counts as not found; otherwise the name is looked up as
    // UTF-8 under the type "WAVE".
    const resources::Resource* resource =
        resourceName.empty() ? nullptr : m_resourceModule("WAVE", platform::Utf16ToUtf8(resourceName));
    if (!resource) {
        Notice(kTextNoResource);
        return 0;
    }
    // A resource that is found but has no bytes fails quietly, without the not-found notice.
    if (resource->size == 0 || !resource->data)
        return 0;
    // copy 1 makes the player keep its own copy of the bytes.
    if (m_player->OpenMemory(1, 0, resource->data, resource->size, IEffectPlayer::kFormatWave) && StartPlaying())
        return 1;
    Notice(kTextBadDevice);
    return 0;
}

BOOL CMoodSettings::PlayEffectFile(std::u16string_view path)
{
    if (!EnsurePlayer())
        return 0;
    struct stat st {};
    // The stat check gives a missing file its own notice, kept apart from the device-or-file
    // failure below.
    if (path.empty() || ::stat(platform::Utf16ToUtf8(path).c_str(), &st) != 0) {
        Notice(kTextFileLost);
        return 0;
    }
    // OpenFile needs a zero-terminated pointer, and a string_view need not end in one, so the path
    // is copied first.
    const WString terminated(path);
    if (m_player->OpenFile(terminated.c_str(), IEffectPlayer::kFormatDetect) && StartPlaying())
        return 1;
    Notice(kTextBadDeviceOrFile);
    return 0;
}

BOOL CMoodSettings::PlayEffect(const EffectRecord& record)
{
    // Any kind other than EFFECT_KIND_FILE is played as a resource.
    return record.kind == EFFECT_KIND_FILE ? PlayEffectFile(record.Source()) : PlayEffectResource(record.Source());
}

void CMoodSettings::StopEffect()
{
    if (!m_player)
        return;
    m_player->Stop();
    m_player->CloseStream();
    ClearPlaying();
}

void CMoodSettings::SetVolume(int volume)
{
    // For example, 150 becomes 100 and -5 becomes 0; ConfigChanged then writes the value now or
    // schedules it.
    m_volume = std::clamp(volume, 0, 100);
    if (m_player)
        m_player->SetStreamVolume(m_volume, m_volume);
    ConfigChanged();
}
