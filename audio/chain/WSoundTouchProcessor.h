// Tempo, pitch and playback rate through one SoundTouch object. When on,
// every chunk goes into SoundTouch and whatever it has ready comes out
// instead; positions keep counting frames of the source stream, shifted back
// by the frames SoundTouch still holds. A flush (and a switch-off) passes on
// everything SoundTouch still owes for the frames it was given, as one last
// chunk that ends where the source taken in ended: at the end of a stream
// the output is the whole stream at the new tempo.
//
// The library is built for float samples: 16-bit input is converted in, and
// the ready output is taken and converted into the stage's own buffer, which
// stays valid until the stage's next operation. Exceptions from the library are caught
// here and reported as the operation's failure.
#pragma once
#include "audio/chain/WAudioProcessor.h"
#include "platform/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

class WSoundTouchProcessor : public WAudioProcessor {
public:
    WSoundTouchProcessor();
    ~WSoundTouchProcessor() override;

    int PushData(ChunkRecord* chunk) override;
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample) override;
    int Enable(int broadcast, int on) override;
    int Clear(int broadcast) override;
    int Flush(int broadcast) override;

    // Percentages, 100 for unchanged; 0 is refused with a message in szMessage.
    int SetRate(std::uint32_t percent);
    int SetPitch(std::uint32_t percent);
    int Tempo(std::uint32_t percent);

    std::uint32_t GetRate() const { return m_rate; }
    std::uint32_t GetPitch() const { return m_pitch; }
    std::uint32_t GetTempo() const { return m_tempo; }

private:
    // Drains SoundTouch into one chunk passed on under the lock, then clears
    // it. `operation` names the caller in messages. Caller holds the lock.
    int DrainLocked(const char* operation);
    // Takes SoundTouch's first `frames` ready frames, converted into m_output.
    bool TakeOutput(std::uint32_t frames, const char* operation);
    void ReportException(const char* operation, const std::exception& e);

    ChunkRecord m_last{};
    // Since the last clear: whether SoundTouch was given frames (it may owe
    // output even when it holds no input), and where the source of the last
    // chunk taken in ended (where a flushed tail ends).
    bool m_fed = false;
    std::uint32_t m_sourceEnd = 0;
    platform::CriticalSection m_lock;
    std::unique_ptr<soundtouch::SoundTouch> m_soundTouch;
    std::uint32_t m_rate = 100;
    std::uint32_t m_pitch = 100;
    std::uint32_t m_tempo = 100;
    std::vector<float> m_input;
    std::vector<float> m_received;
    std::vector<std::int16_t> m_output;
};
