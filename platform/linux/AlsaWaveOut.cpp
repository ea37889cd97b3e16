// The ALSA backend of wave output. Each open device owns one PCM handle that
// only its worker thread touches after the open: the worker writes period-sized
// pieces without blocking (so stop, pause and reset are seen within one wait),
// recovers underruns, and drops the PCM's contents on reset.
#include "platform/Log.h"
#include "platform/WaveOut.h"
#include "platform/linux/AlsaDeviceHints.h"
#include "platform/WaveOutStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr unsigned kLatencyUs = 100000;  // ALSA's own buffer: 100 ms
constexpr int kWaitMs = 20;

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

class AlsaWaveOutDevice : public WaveOutStream {
public:
    AlsaWaveOutDevice(snd_pcm_t* pcm, const WaveFormat& format, WaveOutCallback callback, void* context,
                      std::shared_ptr<std::atomic<std::uint32_t>> volume)
        : WaveOutStream(format, callback, context, std::move(volume)), m_pcm(pcm)
    {
        snd_pcm_uframes_t buffer = 0, period = 0;
        if (snd_pcm_get_params(m_pcm, &buffer, &period) == 0 && period > 0)
            m_period = period;
        Start();
    }

    ~AlsaWaveOutDevice() override
    {
        Finish();
        snd_pcm_close(m_pcm);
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
                return bytes;  // the sink is broken: let the buffer go
            }
            return 0;
        }
        return static_cast<std::uint32_t>(n) * frameBytes;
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
    snd_pcm_uframes_t m_period = 1024;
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
        snd_pcm_t* pcm = nullptr;
        int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            ZR5_LOG("wave output: cannot open \"%s\": %s", name.c_str(), snd_strerror(err));
            return nullptr;
        }
        err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                 format.sampleRate, 1, kLatencyUs);
        if (err < 0) {
            ZR5_LOG("wave output: cannot set %u Hz, %u channels: %s", format.sampleRate, format.channels,
                    snd_strerror(err));
            snd_pcm_close(pcm);
            return nullptr;
        }
        return std::make_unique<AlsaWaveOutDevice>(pcm, format, callback, context, m_volumes.Get(deviceId));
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
};

}  // namespace

std::shared_ptr<WaveOutSystem> CreateAlsaWaveOutSystem()
{
    return std::make_shared<AlsaWaveOutSystem>();
}

}  // namespace platform
