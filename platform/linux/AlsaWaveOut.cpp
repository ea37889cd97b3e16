// The ALSA backend of wave output. Each open device owns one PCM handle that
// only its worker thread touches after the open: the worker writes period-sized
// pieces without blocking (so stop, pause and reset are seen within one wait),
// recovers underruns, and drops the PCM's contents on reset.
//
// Effects are short and follow each other quickly, and opening a PCM (the
// configuration, a sound server's connection, a file plugin's file) costs more
// than the whole start of the engine. So a closed device's PCM is kept open
// and prepared for a while, and the next device of the same name and format
// takes it over; periods are short and the PCM starts with its first period.
#include "platform/Log.h"
#include "platform/WaveOut.h"
#include "platform/linux/AlsaDeviceHints.h"
#include "platform/WaveOutStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace platform {

namespace {

constexpr unsigned kLatencyUs = 100000;  // ALSA's own buffer: 100 ms
constexpr unsigned kPeriodUs = 10000;    // written and started a period at a time
constexpr int kWaitMs = 20;
// How long an idle PCM stays open for the next effect before the card is let go.
constexpr auto kIdleClose = std::chrono::seconds(5);

void RouteAlsaErrors(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (err)
        LogFormatted(file, line, function, "alsa: %s (%s)", text, snd_strerror(err));
    else
        LogFormatted(file, line, function, "alsa: %s", text);
}

void InstallErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(RouteAlsaErrors); });
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b)
{
    return a.sampleRate == b.sampleRate && a.channels == b.channels && a.bitsPerSample == b.bitsPerSample;
}

// 16-bit interleaved at the format's rate (resampled by ALSA where the card
// cannot), a 100 ms buffer of short periods, started by the first period.
int ConfigurePcm(snd_pcm_t* pcm, const WaveFormat& format)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, format.sampleRate, 0);
    if (err < 0)
        return err;
    unsigned bufferUs = kLatencyUs, periodUs = kPeriodUs;
    int dir = 0;
    // Devices with fixed sizes refuse these: their own sizes then stand.
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &dir);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir);
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0)
        return err;
    snd_pcm_uframes_t buffer = 0, period = 0;
    if ((err = snd_pcm_get_params(pcm, &buffer, &period)) < 0)
        return err;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0)
        return err;
    snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    return snd_pcm_sw_params(pcm, sw);
}

// At most one idle PCM, open and prepared, with the device name and format it
// was set up for. A request for anything else closes it first (a card may
// take one client only); a thread closes it once it has been idle for
// kIdleClose, and the park closes it when it goes.
class PcmPark {
public:
    PcmPark() = default;
    PcmPark(const PcmPark&) = delete;
    PcmPark& operator=(const PcmPark&) = delete;

    ~PcmPark()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_reaper.joinable())
            m_reaper.join();
        Close(m_pcm);
    }

    // Takes the parked PCM when it suits; otherwise closes it and returns NULL.
    snd_pcm_t* Take(const std::string& name, const WaveFormat& format)
    {
        snd_pcm_t* pcm = nullptr;
        bool suits = false;
        {
            std::lock_guard lock(m_mutex);
            pcm = std::exchange(m_pcm, nullptr);
            suits = pcm && m_name == name && SameFormat(m_format, format);
        }
        if (suits)
            return pcm;
        Close(pcm);
        return nullptr;
    }

    // Keeps a PCM that has stopped (drained or dropped) for the next device.
    void Put(snd_pcm_t* pcm, const std::string& name, const WaveFormat& format)
    {
        if (snd_pcm_nonblock(pcm, 1) < 0 ||
            (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm) < 0)) {
            Close(pcm);
            return;
        }
        snd_pcm_t* older = nullptr;
        {
            std::lock_guard lock(m_mutex);
            older = std::exchange(m_pcm, pcm);
            m_name = name;
            m_format = format;
            m_deadline = std::chrono::steady_clock::now() + kIdleClose;
            if (!m_reaper.joinable())
                m_reaper = std::thread([this] { Reap(); });
        }
        m_wake.notify_all();
        Close(older);
    }

private:
    static void Close(snd_pcm_t* pcm)
    {
        if (pcm)
            snd_pcm_close(pcm);
    }

    void Reap()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (!m_pcm) {
                m_wake.wait(lock);
            } else if (std::chrono::steady_clock::now() < m_deadline) {
                m_wake.wait_until(lock, m_deadline);
            } else {
                snd_pcm_t* idle = std::exchange(m_pcm, nullptr);
                lock.unlock();
                Close(idle);
                lock.lock();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    snd_pcm_t* m_pcm = nullptr;
    std::string m_name;
    WaveFormat m_format;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stop = false;
    std::thread m_reaper;
};

class AlsaWaveOutDevice : public WaveOutStream {
public:
    AlsaWaveOutDevice(snd_pcm_t* pcm, std::string name, std::shared_ptr<PcmPark> park, const WaveFormat& format,
                      WaveOutCallback callback, void* context, std::shared_ptr<std::atomic<std::uint32_t>> volume)
        : WaveOutStream(format, callback, context, std::move(volume)),
          m_pcm(pcm),
          m_name(std::move(name)),
          m_park(std::move(park))
    {
        snd_pcm_uframes_t buffer = 0, period = 0;
        if (snd_pcm_get_params(m_pcm, &buffer, &period) == 0 && period > 0)
            m_period = period;
        Start();
    }

    ~AlsaWaveOutDevice() override
    {
        Finish();
        if (m_broken)
            snd_pcm_close(m_pcm);
        else
            m_park->Put(m_pcm, m_name, m_format);
    }

protected:
    std::uint32_t Render(const std::uint8_t* data, std::uint32_t bytes) override
    {
        const std::uint32_t frameBytes = m_format.channels * 2u;
        snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(bytes / frameBytes, m_period);
        if (frames == 0)
            return bytes;  // a partial frame cannot be played: drop it
        snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
        if (n == -EAGAIN) {
            snd_pcm_wait(m_pcm, kWaitMs);
            return 0;
        }
        if (n < 0) {
            // Underrun (-EPIPE) or suspend (-ESTRPIPE): recover and try again.
            if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) {
                ZR5_LOG("wave output: write failed: %s", snd_strerror(static_cast<int>(n)));
                m_broken = true;
                return bytes;  // the sink is broken: let the buffer go
            }
            return 0;
        }
        return static_cast<std::uint32_t>(n) * frameBytes;
    }

    std::uint32_t RenderNow(const std::uint8_t* data, std::uint32_t bytes) override
    {
        const std::uint32_t frameBytes = m_format.channels * 2u;
        const snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(bytes / frameBytes, m_period);
        const snd_pcm_sframes_t n = frames ? snd_pcm_writei(m_pcm, data, frames) : 0;
        return n > 0 ? static_cast<std::uint32_t>(n) * frameBytes : 0;
    }

    void OnReset() override
    {
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
    }

    void OnPause(bool paused) override
    {
        // Where the hardware cannot pause, the PCM simply runs dry and the
        // underrun is recovered on the next write.
        snd_pcm_pause(m_pcm, paused ? 1 : 0);
    }

    void OnDrain() override
    {
        // Let the last ~100 ms in ALSA's buffer play out before the close.
        snd_pcm_nonblock(m_pcm, 0);
        snd_pcm_drain(m_pcm);
    }

private:
    snd_pcm_t* m_pcm = nullptr;
    const std::string m_name;
    const std::shared_ptr<PcmPark> m_park;
    snd_pcm_uframes_t m_period = 1024;
    bool m_broken = false;  // worker only; read after it has stopped
};

class AlsaWaveOutSystem : public WaveOutSystem {
public:
    AlsaWaveOutSystem() { InstallErrorHandler(); }

    std::vector<WaveOutDeviceInfo> ListDevices() override
    {
        std::vector<WaveOutDeviceInfo> list;
        for (auto& hint : ListAlsaPcmDevices("Output"))
            list.push_back({hint.name, hint.description});
        std::lock_guard lock(m_mutex);
        m_names.clear();
        for (auto& info : list)
            m_names.push_back(info.name);
        return list;
    }

    std::unique_ptr<WaveOutDevice> Open(int deviceId, const WaveFormat& format, WaveOutCallback callback,
                                        void* context) override
    {
        if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 2 || format.sampleRate == 0)
            return nullptr;
        std::string name = "default";
        if (deviceId >= 0) {
            std::lock_guard lock(m_mutex);
            if (static_cast<std::size_t>(deviceId) >= m_names.size())
                return nullptr;
            name = m_names[deviceId];
        }
        snd_pcm_t* pcm = m_park->Take(name, format);
        if (!pcm) {
            int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            if (err < 0) {
                ZR5_LOG("wave output: cannot open \"%s\": %s", name.c_str(), snd_strerror(err));
                return nullptr;
            }
            err = ConfigurePcm(pcm, format);
            if (err < 0) {
                ZR5_LOG("wave output: cannot set %u Hz, %u channels: %s", format.sampleRate, format.channels,
                        snd_strerror(err));
                snd_pcm_close(pcm);
                return nullptr;
            }
        }
        return std::make_unique<AlsaWaveOutDevice>(pcm, name, m_park, format, callback, context,
                                                   m_volumes.Get(deviceId));
    }

    bool SetVolume(int deviceId, std::uint32_t volume) override
    {
        if (deviceId < -1)
            return false;
        m_volumes.Get(deviceId)->store(volume);
        return true;
    }

    bool GetVolume(int deviceId, std::uint32_t* volume) override
    {
        if (deviceId < -1 || !volume)
            return false;
        *volume = m_volumes.Get(deviceId)->load();
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    WaveOutVolumeTable m_volumes;
    const std::shared_ptr<PcmPark> m_park = std::make_shared<PcmPark>();
};

}  // namespace

std::shared_ptr<WaveOutSystem> CreateAlsaWaveOutSystem()
{
    return std::make_shared<AlsaWaveOutSystem>();
}

}  // namespace platform
