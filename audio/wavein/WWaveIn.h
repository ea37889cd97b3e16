// The line-in source, format id 9: the card's recording input presented as a
// decoder. Records 44100 Hz, 2 channels, 16 bits through the wave-in layer
// and keeps the most recent `bufferMs` of it queued; DecodeChunk hands it
// out, or silence when the card has not delivered enough within about 96 ms.
// A device that goes away ends the stream with a failure, its text "WaveIn:
// Can't open wave input." (the table has no other for the device).
//
// Threads: the capture thread of the wave-in layer calls OnCapture; the
// player's playback thread calls DecodeChunk. The recorded-data queue is
// guarded by m_lock, a leaf lock held only to touch the queue. Close stops
// the device (joining its capture thread) before anything is freed.
#pragma once
#include "audio/WBlockQueue.h"
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/WAudioDecoder.h"
#include "platform/WaveIn.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The record Initialize is given a pointer to.
struct LineInOptions {
    std::int32_t device = -1;                  // -1: the system's default
    std::uint32_t source = 15;                 // recording-source index; 15: left alone
    const char* name = nullptr;                // a mixer line or item to select, may be NULL
    std::uint32_t volume = 200;                // 0..100 sets the source's volume
    std::uint32_t bufferMs = 1000;             // recording kept queued, at least 50
    platform::WaveInSystem* system = nullptr;  // NULL: ALSA
};

class WWaveIn final : public WAudioDecoder {
public:
    WWaveIn();
    ~WWaveIn() override;

    int Initialize(std::uintptr_t options, std::uintptr_t, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    StreamFormat* GetFormat() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;

    static constexpr std::uint32_t kRate = 44100;
    static constexpr std::uint32_t kBufferFrames = kRate * 50 / 1000;  // 50 ms a capture buffer
    static constexpr int kWaits = 8;
    static constexpr int kWaitMs = 12;

private:
    static void OnCapture(void* context, platform::WaveInEvent event, const std::uint8_t* data, std::uint32_t bytes);
    int Fail(WaveInError code);

    LineInOptions m_options;
    std::string m_name;
    std::shared_ptr<platform::WaveInSystem> m_ownSystem;
    std::unique_ptr<platform::WaveInDevice> m_device;

    std::mutex m_lock;  // guards m_recorded
    WBlockQueue m_recorded;
    std::uint32_t m_limit = 0;  // bytes kept queued
    std::atomic<bool> m_lost{false};

    std::uint32_t m_position = 0;
    StreamFormat m_format{};
    std::string m_description;
    DecoderError m_error{DecoderKind::WaveIn};
    bool m_open = false;
};
