// Echo: mixes every 16-bit sample with a delayed copy of the input, once per
// tap. Each tap gives, per channel, a delay in milliseconds, the share of the
// input and the share of the delayed input, in percent. No feedback and no
// tail: the echo stops with the last input sample and Flush adds nothing.
#pragma once
#include "audio/chain/WAudioProcessor.h"
#include "audio/chain/WDelayLine.h"
#include "platform/CriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One tap as the caller gives and gets it back.
struct EchoEffect {
    std::int32_t nDelayLeft;    // left (or mono) delay, ms
    std::int32_t nSourceLeft;   // left share of the input, percent
    std::int32_t nEchoLeft;     // left share of the delayed input, percent
    std::int32_t nDelayRight;   // right delay, ms
    std::int32_t nSourceRight;  // right share of the input, percent
    std::int32_t nEchoRight;    // right share of the delayed input, percent
};
static_assert(sizeof(EchoEffect) == 24, "EchoEffect is six 32-bit words");

class WEchoProcessor : public WAudioProcessor {
public:
    WEchoProcessor();

    int PushData(ChunkRecord* chunk) override;  // the stage's PushSamples
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t bitsPerSample) override;
    int Enable(int broadcast, int on) override;
    int Clear(int broadcast) override;
    int Flush(int broadcast) override;

    // Replaces the taps; 0 with a message in szMessage for no records, a
    // negative delay or no memory (the old taps stay).
    int SetParameters(const EchoEffect* effects, std::uint32_t count);
    // Writes up to `count` taps (delays in ms as given); with no buffer or
    // count 0 returns the number of taps.
    std::uint32_t GetParameters(EchoEffect* effects, std::uint32_t count);

private:
    struct Tap {
        EchoEffect given;           // as the caller gave it (delays in ms)
        std::size_t delayLeft = 0;  // converted to bytes
        std::size_t delayRight = 0;
        const std::uint8_t* readLeft = nullptr;  // set anew for every chunk
        const std::uint8_t* readRight = nullptr;
    };

    // Converts every tap's delays from ms to bytes at the stage's format;
    // returns the longest delay in bytes. Caller holds the lock.
    std::size_t ConvertTaps(std::vector<Tap>& taps) const;
    void Mix(const std::uint8_t* in, std::uint8_t* out, std::size_t samples);

    std::size_t m_longestDelay = 0;  // 0: not converted yet, or every delay 0
    std::vector<Tap> m_taps;
    WDelayLine m_delayLine;
    platform::CriticalSection m_lock;
    std::size_t m_lineBlock = 0;  // block size the delay line was last sized for
    std::size_t m_lineDelay = 0;  // delay the delay line was last sized for
    std::vector<std::uint8_t> m_output;
};
