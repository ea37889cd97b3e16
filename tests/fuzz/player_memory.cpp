// Fuzz target: the whole player opening a stream from memory, with format
// detection or a given decoder, then reading its details, playing a
// moment on the simulated output, seeking and closing. The first byte picks
// the format (0: detect) and whether the stream is managed.
#include "audio/player/DAv3e.h"
#include "audio/QEAudio.h"
#include "platform/sim/SimWaveOut.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t format = data[0] % 10;
    const int managed = (data[0] >> 7) & 1;
    ++data;
    --size;

    auto* created = new DAv3e;
    created->SetWaveOutSystem(std::make_shared<platform::SimWaveOutSystem>());
    // Destroy stops the threads and frees the player.
    std::unique_ptr<DAv3e, void (*)(DAv3e*)> owner(created, [](DAv3e* p) { p->Destroy(); });
    DAv3e& player = *created;
    if (!player.OpenMemory(1, managed, data, static_cast<std::uint32_t>(size), format))
        return 0;
    libQEAudio::StreamDetails details{};
    player.GetStreamDetails(&details);
    if (player.Play()) {
        // Let the playback thread decode a few buffers, as fast as the
        // simulated device takes them.
        libQEAudio::PlayerStatus status{};
        for (int i = 0; i < 20; ++i) {
            player.GetPlayerStatus(&status);
            if (!status.fPlay)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        libQEAudio::TimeRecord middle{};
        middle.ms = details.nLengthMs / 2;
        player.SeekTo(libQEAudio::tfMillisecond, &middle, libQEAudio::smFromBeginning);
        player.GetCurrentBitrate(0);
        std::uint32_t left = 0, right = 0;
        player.GetLevels(&left, &right);
    }
    player.CloseStream();
    return 0;
}
