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
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t bitsPerSample) override;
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

    // While set, Flush passes on without draining: at a gapless change the
    // frames SoundTouch holds are followed by the next song's in the same
    // stretch, with no silence pushed through between them (positions start
    // again with the next song's). Set and cleared around the chain's flush
    // by the player's playback thread.
    void SetSongChange(bool change);

private:
    // Drains SoundTouch into one chunk passed on under the lock, then clears
    // it. `operation` names the caller in messages. Caller holds the lock.
    int DrainLocked(const char* operation);
    // Keeps the newest frames of m_input (`frames` were just taken in) in
    // m_history.
    void KeepHistory(std::uint32_t frames);
    // Feeds SoundTouch the newest frames taken in, back and forth, until
    // what it still owes for the frames given is ready; returns that many.
    std::uint32_t PushHeldOut();
    // SoundTouch cleared, and with it what it owed and the history.
    void ForgetStream();
    // Takes SoundTouch's first `frames` ready frames, converted into m_output.
    bool TakeOutput(std::uint32_t frames, const char* operation);
    void ReportException(const char* operation, const std::exception& e);

    ChunkRecord m_last{};
    // Since the last clear: whether SoundTouch was given frames (it may owe
    // output even when it holds no input), and where the source of the last
    // chunk taken in ended (where a flushed tail ends).
    bool m_fed = false;
    std::uint32_t m_sourceEnd = 0;
    bool m_songChange = false;
    // Output frames still owed for the frames given since the last clear,
    // as SoundTouch counts them.
    double m_owed = 0;
    // The newest frames taken in (the last m_historyFrames of the buffer),
    // which push the held ones out at a drain, read from m_padAt on.
    static constexpr std::uint32_t kHistoryFrames = 4096;
    std::vector<float> m_history;
    std::uint32_t m_historyFrames = 0;
    std::uint64_t m_padAt = 0;
    platform::CriticalSection m_lock;
    std::unique_ptr<soundtouch::SoundTouch> m_soundTouch;
    std::uint32_t m_rate = 100;
    std::uint32_t m_pitch = 100;
    std::uint32_t m_tempo = 100;
    std::vector<float> m_input;
    std::vector<float> m_received;
    std::vector<std::int16_t> m_output;
};
