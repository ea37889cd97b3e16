// The part of a wave-output device that every backend shares: the queue of
// written buffers, the worker thread that feeds the backend's sink and
// delivers the done-callbacks in order, pause, reset and the software gain.
// A backend supplies only the sink (Render and its hooks).
#pragma once
#include "platform/WaveOut.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Per-device volume words of one backend (WaveOut.h layout), shared with the
// devices open on them so that a change is heard at once.
class WaveOutVolumeTable {
public:
    std::shared_ptr<std::atomic<std::uint32_t>> Get(int deviceId);

private:
    std::mutex m_mutex;
    std::map<int, std::shared_ptr<std::atomic<std::uint32_t>>> m_volumes;
};

class WaveOutStream : public WaveOutDevice {
public:
    ~WaveOutStream() override;

    bool Prepare(WaveBuffer* buffer) override;
    bool Unprepare(WaveBuffer* buffer) override;
    bool Write(WaveBuffer* buffer) override;
    bool Pause() override;
    bool Restart() override;
    bool Reset() override;

    // Scales 16-bit stereo (or mono) samples by a volume word, in place.
    static void ApplyGain(std::uint8_t* data, std::uint32_t bytes, std::uint32_t volume, std::uint16_t channels);

protected:
    WaveOutStream(const WaveFormat& format, WaveOutCallback callback, void* context,
                  std::shared_ptr<std::atomic<std::uint32_t>> volume);

    // Starts the worker and delivers Open. Call at the end of the backend's
    // constructor, once the sink is ready.
    void Start();
    // Returns queued buffers, stops and joins the worker and delivers Close.
    // Every backend destructor calls it first, before its sink goes away.
    void Finish();

    // Worker-thread hooks. Render consumes a prefix of `bytes` (gain already
    // applied) and returns how much it took; it must return within a few tens
    // of milliseconds even when it takes nothing, so that stop, pause and reset
    // are seen.
    virtual std::uint32_t Render(const std::uint8_t* data, std::uint32_t bytes) = 0;
    // The sink drops what it holds (Reset).
    virtual void OnReset() {}
    virtual void OnPause(bool paused) { (void)paused; }
    // The last buffer is out and the device closes normally: let the sink play out.
    virtual void OnDrain() {}
    // Called on a writer's thread for the first piece written to an idle
    // device, so that it reaches the sink without waiting for the worker to
    // wake: takes what the sink accepts without waiting (0 when it would have
    // to wait or fails; the worker then goes on as usual).
    virtual std::uint32_t RenderNow(const std::uint8_t* data, std::uint32_t bytes)
    {
        (void)data;
        (void)bytes;
        return 0;
    }

    const WaveFormat m_format;

private:
    void Run();
    void Deliver(WaveOutMessage message, WaveBuffer* buffer);
    void ReturnAll(std::unique_lock<std::mutex>& lock);
    void RenderFirstPiece(std::unique_lock<std::mutex>& lock, WaveBuffer* buffer);

    WaveOutCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::shared_ptr<std::atomic<std::uint32_t>> m_volume;

    // Threads and locks: the worker thread and the writers' threads share
    // m_mutex, which guards the queue and every flag below. No hook of the
    // sink (Render, RenderNow, OnPause, OnReset, OnDrain) and no callback
    // runs under it: the caller marks itself (m_rendering, m_workerInSink)
    // and lets it go first, so a sink may take its own lock inside a hook
    // and a callback may write, pause or reset.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<WaveBuffer*> m_queue;
    std::uint32_t m_offset = 0;  // bytes of the front buffer already rendered
    bool m_paused = false;
    bool m_sinkPaused = false;
    bool m_rendering = false;     // a writer is inside RenderNow: the worker leaves the sink alone
    bool m_workerInSink = false;  // the worker is inside a sink hook: writers leave it alone
    bool m_stop = false;
    std::uint64_t m_resetAsked = 0;
    std::uint64_t m_resetDone = 0;
    std::vector<std::uint8_t> m_scratch;
    std::thread m_worker;
    bool m_started = false;
    bool m_finished = false;
};

}  // namespace platform
