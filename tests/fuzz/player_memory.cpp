// Fuzz target: the whole player on a stream from memory, played to its end
// on a simulated output that takes the sound as fast as it comes. Two set-up
// bytes come first:
// - byte 0: the format (low 4 bits modulo 10; 0 detects), bit 4 asks for the
//   tags with the picture decoded, bit 5 runs every stage of the processing
//   chain, bit 6 plays in reverse, bit 7 makes it a managed stream whose bytes
//   are appended while it plays, in pieces of sizes drawn from the input;
// - byte 1: the chain's settings and where to seek.
// The rest is the stream. Playback is bounded in time (a long stream is
// stopped); the player is then closed and destroyed.
// fuzz-options: -max_len=32768
#include "audio/player/DAv3e.h"
#include "audio/QEAudio.h"
#include "platform/sim/SimWaveOut.h"
#include "tests/fuzz/PieceSizes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace {

using namespace libQEAudio;

bool Playing(DAv3e& player)
{
    PlayerStatus status{};
    player.GetPlayerStatus(&status);
    return status.fPlay || status.fPause;
}

// Waits for the end of playback, at most `ms`.
void WaitForEnd(DAv3e& player, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Playing(player) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void SetUpChain(DAv3e& player, std::uint8_t settings)
{
    player.SetEqEnabled(1);
    const int gains[10] = {12, -12, 6, 0, -6, 3, 9, -9, 12, -3};
    player.SetEqGains((settings & 7) - 4, gains, 10);
    player.SetEchoEnabled(1);
    const EchoTap taps[2] = {{40, 80, 30, 60, 80, 30}, {120, 90, 20, 150, 90, 20}};
    player.SetEchoTaps(taps, 1 + (settings >> 7));
    player.SetTempoPercent(60 + (settings & 0x18) * 5);
    player.SetPitchPercent(80 + (settings & 0x60) / 2);
    player.SetRatePercent(settings & 1 ? 120 : 100);
    player.SetCenterCut(1, (settings >> 1) & 1, (settings >> 2) & 1);
    player.SetChannelMix(1, 70, 30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint32_t format = (data[0] & 15) % 10;
    const bool pictures = data[0] & 0x10;
    const bool chain = data[0] & 0x20;
    const bool reverse = data[0] & 0x40;
    const bool managed = data[0] & 0x80;
    const std::uint8_t settings = data[1];
    data += 2;
    size -= 2;

    auto* created = new DAv3e;
    created->SetWaveOutSystem(std::make_shared<platform::SimWaveOutSystem>());
    // Destroy stops the threads and frees the player.
    std::unique_ptr<DAv3e, void (*)(DAv3e*)> owner(created, [](DAv3e* p) { p->Destroy(); });
    DAv3e& player = *created;
    PieceSizes pieces(data, size);
    std::size_t pushed = managed ? std::min<std::size_t>(size, pieces.Next(1024, 8192)) : size;
    if (!player.OpenMemory(1, managed, data, static_cast<std::uint32_t>(pushed), format))
        return 0;
    StreamDetails details{};
    player.GetStreamDetails(&details);
    FullTagInfo tags{};
    player.ReadFullTags(&tags, pictures ? 0x20001 : 0x10000);
    if (chain)
        SetUpChain(player, settings);
    if (reverse)
        player.SetReverse(1);
    if (player.Play()) {
        // A managed stream gets the rest of its bytes while it plays.
        while (managed && pushed < size) {
            const std::size_t n = std::min<std::size_t>(size - pushed, pieces.Next(1024, 8192));
            if (!player.AppendStreamData(data + pushed, static_cast<std::uint32_t>(n)))
                break;
            pushed += n;
        }
        if (managed)
            player.AppendStreamData(nullptr, 0);
        // Part of the way, a seek; then on to the end.
        WaitForEnd(player, 20);
        TimeRecord to{};
        to.ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(details.nLengthMs) * (settings >> 4) / 16);
        player.SeekTo(tfMillisecond, &to, (settings & 8) ? smFromEnd : smFromBeginning);
        player.GetCurrentBitrate(0);
        std::uint32_t left = 0, right = 0;
        player.GetLevels(&left, &right);
        WaitForEnd(player, 1500);
        TimeRecord position{};
        player.GetPlayPosition(&position);
        player.Stop();
    }
    player.CloseStream();
    return 0;
}
