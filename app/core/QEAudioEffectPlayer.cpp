/*
 * Adapts the audio engine's QEAudio player to the pad's IEffectPlayer interface, with each method
 * forwarding to one engine call. The adapter owns the engine player it wraps and hands it back to
 * the engine through Destroy when the adapter is destroyed. CreateQEAudioEffectPlayer asks the
 * engine for a player and passes it through WrapQEAudioEffectPlayer, which turns a null player
 * into nullptr.
 */
#include "app/core/QEAudioEffectPlayer.h"

#include "audio/QEAudio.h"

namespace {

// Holds the only reference to the engine player, so copying is deleted; a copy would make a second
// destructor call Destroy on the same player.
class QEAudioEffectPlayer : public IEffectPlayer {
public:
    explicit QEAudioEffectPlayer(libQEAudio::QEAudio* player) : m_player(player) {}
    ~QEAudioEffectPlayer() override { m_player->Destroy(); }
    QEAudioEffectPlayer(const QEAudioEffectPlayer&) = delete;
    QEAudioEffectPlayer& operator=(const QEAudioEffectPlayer&) = delete;

    int SetStreamVolume(int left, int right) override
    {
        return m_player->SetStreamVolume(static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right));
    }
    int OpenMemory(int copy, int dynamic, const void* data, size_t size, int format) override
    {
        // The engine takes a 32-bit size, so larger buffers are refused with 0 before any cast
        // could cut the size down.
        if (size > UINT32_MAX)
            return 0;
        return m_player->OpenMemory(copy, dynamic, data, static_cast<std::uint32_t>(size),
                                    static_cast<std::uint32_t>(format));
    }
    int OpenFile(const char16_t* path, int format) override
    {
        return m_player->OpenFile(path, static_cast<std::uint32_t>(format));
    }
    int GetStreamLengthMs() override
    {
        // Zero-initialized, so a field the engine leaves unfilled reads as 0 ms.
        libQEAudio::StreamDetails details{};
        m_player->GetStreamDetails(&details);
        return static_cast<int>(details.nLengthMs);
    }
    int Play() override { return m_player->Play(); }
    int Stop() override { return m_player->Stop(); }
    int CloseStream() override { return m_player->CloseStream(); }

private:
    libQEAudio::QEAudio* m_player;
};

}  // namespace

std::unique_ptr<IEffectPlayer> WrapQEAudioEffectPlayer(libQEAudio::QEAudio* player)
{
    // A null player gets no adapter, so the destructor's Destroy call always has a player to act
    // on.
    if (!player)
        return nullptr;
    return std::make_unique<QEAudioEffectPlayer>(player);
}

std::unique_ptr<IEffectPlayer> CreateQEAudioEffectPlayer()
{
    return WrapQEAudioEffectPlayer(CreateQEAudio());
}
