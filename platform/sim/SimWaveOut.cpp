/*
 * Simulates an output system: each opened device is a WaveOutStream whose Render hook copies the
 * bytes it is given into a tape shared by the system and all its devices. The tape, behind its own
 * mutex and condition variable, records written and played bytes, counts opens, closes and calls,
 * and holds the manual credit and the speed that Render obeys. The system's test methods change
 * the tape's settings and wait on its condition variable for writes, plays or closes.
 */
#include "platform/sim/SimWaveOut.h"

#include "platform/WaveOutStream.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace platform {

namespace {

class SimWaveOutDevice : public WaveOutStream {
public:
    SimWaveOutDevice(std::shared_ptr<SimWaveOutTape> tape, const WaveFormat& format, WaveOutCallback callback,
                     void* context, std::shared_ptr<std::atomic<std::uint32_t>> volume)
        : WaveOutStream(format, callback, context, std::move(volume)), m_tape(std::move(tape))
    {
        Start();
    }

    ~SimWaveOutDevice() override
    {
        // Finish runs first, so the close is counted, and WaitCloses wakes, only after it returns.
        Finish();
        std::lock_guard lock(m_tape->mutex);
        ++m_tape->closes;
        m_tape->changed.notify_all();
    }

    bool Write(WaveBuffer* buffer) override
    {
        // Only buffers the base stream accepts are added to the written record and counted.
        if (!WaveOutStream::Write(buffer))
            return false;
        std::lock_guard lock(m_tape->mutex);
        m_tape->written.insert(m_tape->written.end(), buffer->data, buffer->data + buffer->length);
        ++m_tape->writes;
        m_tape->changed.notify_all();
        return true;
    }

    bool Reset() override
    {
        {
            std::lock_guard lock(m_tape->mutex);
            // Counted before delegating, whether or not the base call succeeds; pauses and
            // restarts likewise.
            ++m_tape->resets;
        }
        return WaveOutStream::Reset();
    }

    bool Pause() override
    {
        {
            std::lock_guard lock(m_tape->mutex);
            ++m_tape->pauses;
        }
        return WaveOutStream::Pause();
    }

    bool Restart() override
    {
        {
            std::lock_guard lock(m_tape->mutex);
            ++m_tape->restarts;
        }
        return WaveOutStream::Restart();
    }

protected:
    // Records the state the base stream's worker has taken, so a test can wait for the flag
    // through changed.
    void OnPause(bool paused) override
    {
        std::lock_guard lock(m_tape->mutex);
        m_tape->sinkPaused = paused;
        m_tape->changed.notify_all();
    }

    std::uint32_t Render(const std::uint8_t* data, std::uint32_t bytes) override
    {
        // Two bytes a sample, matching the 16-bit check in Open.
        const std::uint32_t frameBytes = m_format.channels * 2u;
        std::unique_lock lock(m_tape->mutex);
        std::uint32_t take = bytes;
        if (m_tape->manual) {
            // With no credit, it waits at most 10 ms for a Release or SetManual and reports 0
            // bytes taken.
            if (m_tape->credit == 0) {
                m_tape->changed.wait_for(lock, std::chrono::milliseconds(10));
                return 0;
            }
            // With credit 100 and 300 bytes offered, take becomes 100 and the credit 0.
            take = static_cast<std::uint32_t>(std::min<std::uint64_t>(take, m_tape->credit));
            m_tape->credit -= take;
        }
        const double speed = m_tape->speed;
        if (speed > 0) {
            // Play at most 10 ms of device time per call, then sleep for it.
            const std::uint32_t slice = std::max(frameBytes, m_format.sampleRate / 100 * frameBytes);
            take = std::min(take, slice);
        }
        m_tape->played.insert(m_tape->played.end(), data, data + take);
        m_tape->changed.notify_all();
        // The lock is dropped before sleeping, so the test can read the tape and Release credit
        // meanwhile.
        lock.unlock();
        if (speed > 0) {
            // 1764 bytes at 44100 Hz stereo and speed 2 sleep 441 / 44100 / 2 seconds, 5 ms.
            const double seconds = double(take) / frameBytes / m_format.sampleRate / speed;
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        return take;
    }

private:
    std::shared_ptr<SimWaveOutTape> m_tape;
};

}  // namespace

SimWaveOutSystem::SimWaveOutSystem(SimWaveOutOptions options)
    : m_tape(std::make_shared<SimWaveOutTape>()),
      m_volumes(std::make_unique<WaveOutVolumeTable>()),
      m_deviceCount(options.deviceCount)
{
    // Devices read mode and speed from the tape on each Render, so the options live there and
    // SetManual can change the mode later.
    m_tape->manual = options.manual;
    m_tape->speed = options.speed;
}

SimWaveOutSystem::~SimWaveOutSystem() = default;

std::vector<WaveOutDeviceInfo> SimWaveOutSystem::ListDevices()
{
    std::vector<WaveOutDeviceInfo> list;
    for (int i = 0; i < m_deviceCount; ++i)
        list.push_back({"sim" + std::to_string(i), "Simulated output " + std::to_string(i)});
    return list;
}

std::unique_ptr<WaveOutDevice> SimWaveOutSystem::Open(int deviceId, const WaveFormat& format, WaveOutCallback callback,
                                                      void* context)
{
    // -1 passes along with 0 to deviceCount - 1, here and in the volume calls.
    if (deviceId < -1 || deviceId >= m_deviceCount)
        return nullptr;
    if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 2 || format.sampleRate == 0)
        return nullptr;
    {
        std::lock_guard lock(m_tape->mutex);
        if (m_tape->failOpen)
            return nullptr;
        // Only an open that passes every check is counted, and its format is kept on the tape for
        // the test to read.
        ++m_tape->opens;
        m_tape->format = format;
    }
    // The volume comes from the same table that SetVolume and GetVolume use for this id.
    return std::make_unique<SimWaveOutDevice>(m_tape, format, callback, context, m_volumes->Get(deviceId));
}

bool SimWaveOutSystem::SetVolume(int deviceId, std::uint32_t volume)
{
    if (deviceId < -1 || deviceId >= m_deviceCount)
        return false;
    m_volumes->Get(deviceId)->store(volume);
    return true;
}

bool SimWaveOutSystem::GetVolume(int deviceId, std::uint32_t* volume)
{
    if (deviceId < -1 || deviceId >= m_deviceCount || !volume)
        return false;
    *volume = m_volumes->Get(deviceId)->load();
    return true;
}

void SimWaveOutSystem::SetFailOpen(bool fail)
{
    std::lock_guard lock(m_tape->mutex);
    m_tape->failOpen = fail;
}

void SimWaveOutSystem::SetManual(bool manual)
{
    std::lock_guard lock(m_tape->mutex);
    m_tape->manual = manual;
    m_tape->changed.notify_all();
}

void SimWaveOutSystem::Release(std::uint64_t bytes)
{
    std::lock_guard lock(m_tape->mutex);
    m_tape->credit += bytes;
    m_tape->changed.notify_all();
}

void SimWaveOutSystem::ClearRecord()
{
    std::lock_guard lock(m_tape->mutex);
    // Only the byte records are cleared; counters, credit and settings stay.
    m_tape->written.clear();
    m_tape->played.clear();
}

std::vector<std::uint8_t> SimWaveOutSystem::Written() const
{
    std::lock_guard lock(m_tape->mutex);
    return m_tape->written;
}

std::vector<std::uint8_t> SimWaveOutSystem::Played() const
{
    std::lock_guard lock(m_tape->mutex);
    return m_tape->played;
}

bool SimWaveOutSystem::WaitWritten(std::size_t bytes, int timeoutMs) const
{
    std::unique_lock lock(m_tape->mutex);
    // Each wait checks its predicate under the tape mutex, woken by whatever changes the record,
    // and returns false only when the time runs out first.
    return m_tape->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_tape->written.size() >= bytes; });
}

bool SimWaveOutSystem::WaitPlayed(std::size_t bytes, int timeoutMs) const
{
    std::unique_lock lock(m_tape->mutex);
    return m_tape->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_tape->played.size() >= bytes; });
}

bool SimWaveOutSystem::WaitCloses(int count, int timeoutMs) const
{
    std::unique_lock lock(m_tape->mutex);
    return m_tape->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_tape->closes >= count; });
}

}  // namespace platform
