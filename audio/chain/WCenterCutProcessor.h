// Centre cut: separates what both channels have in common (the centre,
// usually the voice) from the rest (the sides) and passes on either the
// centre on both channels (vocal mode) or each channel minus the centre
// (sides mode, a karaoke effect).
//
// It works on overlapping windows of 8192 frames advancing 2048 frames at a
// time, in the frequency domain of the discrete Hartley transform: per
// frequency, the centre's share comes from how much the two spectra agree.
// With the bass rule nothing below 200 Hz enters the centre. An output frame
// leaves 6144 frames after its input frame entered; the first three hops of a
// stream only warm up. The frames held are hidden in the chunk positions and
// given back by Flush. A mono stream is all centre: vocal mode passes it,
// sides mode silences it.
#pragma once
#include "audio/analysis/AlignedBuffer.h"
#include "audio/chain/WAudioProcessor.h"
#include "platform/CriticalSection.h"

#include <cstdint>
#include <deque>
#include <vector>

class WCenterCutProcessor : public WAudioProcessor {
public:
    static constexpr std::uint32_t kWindow = 8192;
    static constexpr std::uint32_t kHop = 2048;
    static constexpr std::uint32_t kWarmUpHops = 3;

    int PushData(ChunkRecord* chunk) override;
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t bitsPerSample) override;
    int Enable(int broadcast, int on) override;
    int Clear(int broadcast) override;
    int Flush(int broadcast) override;

    // vocal: 1 outputs the centre, 0 the sides; bass: 1 keeps everything
    // below 200 Hz out of the centre.
    int SetCenterCutParams(int vocal, int bass);
    // Gives out the held frames as one chunk; 1 when nothing is held.
    int FlushPending();
    static bool CheckBits(std::uint32_t bits);

private:
    bool Usable() const;
    // Takes `frames` input frames and gives out at most `maxOut` finished
    // frames; returns the frames given out. Caller holds the lock.
    std::uint32_t ProcessFrames(const std::uint8_t* in, std::uint32_t frames, std::uint8_t* out, std::uint32_t maxOut);
    void ProcessHop();
    // Discrete Hartley transform of kWindow values, `from` into `to` (which
    // may be the same array).
    void Hartley(const float* from, float* to);
    // Silence in the ring and overlap, no finished blocks, a fresh warm-up.
    void StartOver();
    int FlushPendingLocked();
    bool Allocate();
    void FreeBuffers();

    std::vector<std::uint8_t> m_output;
    std::uint32_t m_held = 0;
    int fVocal = 0;
    int fBassToSides = 0;
    std::uint32_t m_hopNeed = kHop;
    std::uint32_t m_givenOut = 0;             // frames already given out of the head block
    std::deque<std::vector<float>> m_blocks;  // finished blocks, kHop stereo frames each
    std::vector<std::vector<float>> m_spare;  // retired blocks, for reuse
    std::uint32_t m_warmUp = kWarmUpHops;
    std::uint32_t m_ringPos = 0;
    std::uint32_t m_bassBins = 0;
    std::vector<float> m_ring;     // kWindow stereo frames
    std::vector<float> m_overlap;  // 3 x kHop values of the centre signal
    std::vector<float> m_left, m_right, m_centre;
    FftVector<float> m_scratch;  // what real_fft transforms
    FftVector<int> m_ip;
    FftVector<float> m_w;
    platform::CriticalSection m_lock;
    ChunkRecord m_last{};
};
