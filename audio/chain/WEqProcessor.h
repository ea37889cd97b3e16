// Graphic equaliser: a preamp and any number of bands, realised as one
// linear-phase FIR filter of 8191 taps designed from the band table and
// applied by fast convolution (FFT of 16384 points, overlap-add), the same
// filter on every channel.
//
// The filter delays the audio by a fixed 12286 frames, which the stage hides:
// it drops the first 12286 output frames of a stream, shifts the positions of
// every chunk it passes on by the frames it holds, and gives the held frames
// back as one chunk when flushed. The tail is always 12286 frames, so a
// stream shorter than that comes out after leading silence.
#pragma once
#include "audio/analysis/AlignedBuffer.h"
#include "audio/chain/WAudioProcessor.h"
#include "platform/CriticalSection.h"

#include <cstdint>
#include <vector>

// One band edge of the table.
struct EqBand {
    float fFreq;         // upper edge of band i, Hz
    float fGain;         // linear gain of band i, set by the design
    std::int32_t nFreq;  // the edge as the caller gave it, Hz
    std::int32_t nGain;  // gain of band i in thousandths of a dB
};
static_assert(sizeof(EqBand) == 16, "EqBand is four 32-bit fields");

class WEqProcessor : public WAudioProcessor {
public:
    static constexpr std::uint32_t kTaps = 8191;
    static constexpr std::uint32_t kFftSize = 16384;
    static constexpr std::uint32_t kLatency = 12286;  // one block plus the centre tap

    WEqProcessor();

    int PushData(ChunkRecord* chunk) override;
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t bitsPerSample) override;
    int Enable(int broadcast, int on) override;
    int Clear(int broadcast) override;
    int Flush(int broadcast) override;

    // Band edges in Hz; NULL or 0 restores the default ten-record table. All
    // gains become 0.
    int SetBands(const std::int32_t* points, std::uint32_t count);
    std::uint32_t GetBands(std::int32_t* points, std::uint32_t count);
    // Preamp and one gain per record (thousandths of a dB); count must equal
    // the record count.
    int SetParameters(std::int32_t preamp, const std::int32_t* gains, std::uint32_t count);
    std::uint32_t GetGains(std::int32_t* preamp, std::int32_t* gains, std::uint32_t count);
    int SetPreamp(std::int32_t preamp);
    std::int32_t GetPreamp();
    int SetBandGain(std::uint32_t index, std::int32_t gain);
    std::int32_t GetBandGain(std::uint32_t index);

private:
    void SetDefaultBands();
    bool AllocateBuffers();
    // Designs the filter into the inactive spectrum slot and marks it
    // pending; the block routine adopts it at its next call. Caller holds the lock.
    void DesignFilter();
    void RedesignIfOn();
    // Filters `frames` frames of the configured format from `in` to `out`
    // (which may be the same buffer): exactly as many frames out as in, each
    // output frame the filtered input frame 12286 frames earlier.
    void FilterBlock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t frames);
    void ProcessBlock();
    void ResetOverlap();
    // Buffers exist and the configured format is one the block routine
    // handles (8, 16 or 24 bits, one or two channels); other chunks pass
    // unchanged.
    bool FormatReady() const;
    bool CanFilter(const ChunkRecord* chunk) const;

    ChunkRecord m_last{};
    std::uint32_t m_toDrop = kLatency;
    std::uint32_t m_designRate = 0;  // rate of the last redesign made by Configure
    platform::CriticalSection m_lock;
    std::uint32_t m_shift = 0;  // frames held inside: the position shift
    std::vector<std::uint8_t> m_output;

    // Filter spectra: two slots shared by all channels; the block routine
    // reads the active one while a design writes the other.
    std::vector<float> m_spectrum[2];
    int m_activeSlot = 0;    // index of the active slot
    int m_pendingSlot = -1;  // slot waiting to be adopted, -1 none

    FftVector<float> m_design;
    FftVector<float> m_fft;
    std::vector<std::int32_t> m_block;  // kTaps frames per channel, channel-major
    std::vector<float> m_overlap;       // kFftSize frames per channel, channel-major
    std::uint32_t m_fill = 0;
    int m_filterOn = 1;  // 0 only while a switched-off stage drains
    FftVector<int> m_ip;
    FftVector<float> m_w;
    bool m_buffersReady = false;

    std::int32_t m_preamp = 0;
    std::vector<EqBand> m_bands;
};
