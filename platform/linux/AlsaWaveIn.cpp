// Wave input on ALSA capture, and recording-source selection on the card's
// snd_mixer: the capture switches and volumes of the simple elements, and
// any enumerated capture-source element.
#include "platform/Log.h"
#include "platform/WaveIn.h"
#include "platform/linux/AlsaDeviceHints.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Longest wait in snd_pcm_wait when the non-blocking read finds no frames, so m_stop is seen at
// least about this often.
constexpr int kWaitMs = 50;

// The first keyword in table order found anywhere in the lower-cased name wins. For example,
// "Digital Mic" gives MixerMicrophone because "mic" is checked before "digital", and "Line Mix"
// gives MixerLine.
std::uint32_t GuessComponent(const std::string& name)
{
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    const struct {
        const char* word;
        std::uint32_t component;
    } kWords[] = {
        {"mic", MixerMicrophone},    {"line", MixerLine},         {"cd", MixerCompactDisc},   {"aux", MixerAuxiliary},
        {"digital", MixerDigital},   {"iec958", MixerDigital},    {"spdif", MixerDigital},    {"beep", MixerPcSpeaker},
        {"speaker", MixerPcSpeaker}, {"synth", MixerSynthesizer}, {"midi", MixerSynthesizer}, {"phone", MixerTelephone},
        {"mix", MixerWaveOut},       {"wave", MixerWaveOut},      {"analog", MixerAnalog},    {"video", MixerAnalog}};
    for (const auto& w : kWords)
        if (n.find(w.word) != std::string::npos)
            return w.component;
    return MixerUndefined;
}

class AlsaWaveInDevice : public WaveInDevice {
public:
    // The buffer holds bufferFrames frames of 16-bit samples, for example 1024 stereo frames =
    // 4096 bytes.
    AlsaWaveInDevice(snd_pcm_t* pcm, const WaveInFormat& format, std::uint32_t bufferFrames, WaveInCallback callback,
                     void* context)
        : m_pcm(pcm),
          m_format(format),
          m_frames(bufferFrames),
          m_callback(callback),
          m_context(context),
          m_buffer(static_cast<std::size_t>(bufferFrames) * format.channels * 2)
    {
    }

    ~AlsaWaveInDevice() override
    {
        Stop();
        snd_pcm_close(m_pcm);
    }

    bool Start() override
    {
        // Start on a device that is already capturing does nothing and reports success.
        if (m_thread.joinable())
            return true;
        // prepare resets the stream after an earlier Stop has dropped it.
        if (snd_pcm_prepare(m_pcm) < 0 || snd_pcm_start(m_pcm) < 0)
            return false;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // The drop happens after the thread is joined, so no read is in flight when the stream is
        // dropped.
        snd_pcm_drop(m_pcm);
    }

private:
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        const std::uint32_t frameBytes = m_format.channels * 2u;
        const auto start = Clock::now();
        std::uint64_t delivered = 0;  // frames
        std::uint32_t filled = 0;     // frames in the buffer
        while (!m_stop) {
            // Reads into the unfilled tail, so a block is delivered only when exactly bufferFrames
            // frames have arrived.
            const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, m_buffer.data() + filled * frameBytes, m_frames - filled);
            // The stream was opened non-blocking, so -EAGAIN only means no frames are ready yet.
            if (n == -EAGAIN) {
                snd_pcm_wait(m_pcm, kWaitMs);
                continue;
            }
            if (n < 0) {
                // After recovering from an error such as an overrun, capture is started again
                // explicitly. If either step fails, Lost is reported and the thread ends.
                if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0 || snd_pcm_start(m_pcm) < 0) {
                    ZR5_LOG("wave input: capture failed: %s", snd_strerror(static_cast<int>(n)));
                    m_callback(m_context, WaveInEvent::Lost, nullptr, 0);
                    return;
                }
                continue;
            }
            filled += static_cast<std::uint32_t>(n);
            if (filled < m_frames)
                continue;
            // keep real time where the plugin does not pace itself
            const auto due = start + std::chrono::microseconds((delivered + filled) * 1000000 / m_format.sampleRate);
            while (!m_stop && Clock::now() < due)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(10)));
            if (m_stop)
                break;
            // The callback runs on the capture thread.
            m_callback(m_context, WaveInEvent::Data, m_buffer.data(), filled * frameBytes);
            delivered += filled;
            filled = 0;
        }
    }

    snd_pcm_t* m_pcm;
    const WaveInFormat m_format;
    const std::uint32_t m_frames;
    const WaveInCallback m_callback;
    void* const m_context;
    std::vector<std::uint8_t> m_buffer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The capture side of a card's simple mixer elements.
class AlsaWaveInMixer : public WaveInMixer {
public:
    // Builds the item list once. An enumerated capture element gives one item per entry, carrying
    // that entry's index. Any other active element with a capture switch or volume gives one item
    // with enumIndex -1. Indexes passed to Select and SetVolume refer to this list.
    explicit AlsaWaveInMixer(snd_mixer_t* mixer) : m_mixer(mixer)
    {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e))
                continue;
            const std::string name = snd_mixer_selem_get_name(e);
            if (snd_mixer_selem_is_enum_capture(e)) {
                const int count = snd_mixer_selem_get_enum_items(e);
                for (int i = 0; i < count; ++i) {
                    // The zeroed buffer and size - 1 keep the name terminated even when it is cut.
                    char text[64] = {};
                    if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof text - 1, text) < 0)
                        continue;
                    m_items.push_back({{text, text, text, GuessComponent(text)}, e, i});
                }
            } else if (snd_mixer_selem_has_capture_switch(e) || snd_mixer_selem_has_capture_volume(e)) {
                m_items.push_back({{name, name, name, GuessComponent(name)}, e, -1});
            }
        }
    }

    ~AlsaWaveInMixer() override { snd_mixer_close(m_mixer); }

    std::vector<CaptureItem> Items() override
    {
        std::vector<CaptureItem> list;
        for (const auto& i : m_items)
            list.push_back(i.item);
        return list;
    }

    bool Select(std::size_t index) override
    {
        if (index >= m_items.size())
            return false;
        const Entry& e = m_items[index];
        // An enumerated item is selected by setting its element to that entry on the mono channel.
        if (e.enumIndex >= 0)
            return snd_mixer_selem_set_enum_item(e.elem, SND_MIXER_SCHN_MONO, static_cast<unsigned>(e.enumIndex)) == 0;
        if (!snd_mixer_selem_has_capture_switch(e.elem))
            return false;
        // an exclusive group is a one-of selection: switching one on turns the others off
        return snd_mixer_selem_set_capture_switch_all(e.elem, 1) == 0;
    }

    bool SetVolume(std::size_t index, std::uint32_t percent) override
    {
        if (index >= m_items.size() || percent > 100)
            return false;
        snd_mixer_elem_t* elem = m_items[index].elem;
        // Enumerated entries have no volume of their own. The volume comes from a non-enumerated
        // item with the same text, and the last such match wins.
        if (m_items[index].enumIndex >= 0) {
            // the volume of the line an enumerated item names, when there is one
            elem = nullptr;
            for (const auto& other : m_items)
                if (other.enumIndex < 0 && other.item.text == m_items[index].item.text)
                    elem = other.elem;
            if (!elem)
                return false;
        }
        if (!snd_mixer_selem_has_capture_volume(elem))
            return false;
        long low = 0, high = 0;
        if (snd_mixer_selem_get_capture_volume_range(elem, &low, &high) < 0)
            return false;
        // For example, a range of 0..31 at 50% gives 0 + 31 * 50 / 100 = 15 after integer
        // division.
        return snd_mixer_selem_set_capture_volume_all(elem, low + (high - low) * static_cast<long>(percent) / 100) == 0;
    }

private:
    struct Entry {
        CaptureItem item;
        snd_mixer_elem_t* elem;
        int enumIndex;
    };
    snd_mixer_t* m_mixer;
    std::vector<Entry> m_items;
};

class AlsaWaveInSystem : public WaveInSystem {
public:
    // Each call rebuilds the name table, and device ids are indexes into the last list returned.
    std::vector<WaveInDeviceInfo> ListDevices() override
    {
        std::vector<WaveInDeviceInfo> list;
        for (auto& hint : ListAlsaPcmDevices("Input"))
            list.push_back({hint.name, hint.description, 2});
        std::lock_guard lock(m_mutex);
        m_names.clear();
        for (auto& info : list)
            m_names.push_back(info.name);
        return list;
    }

    std::unique_ptr<WaveInDevice> Open(int deviceId, const WaveInFormat& format, std::uint32_t bufferFrames,
                                       WaveInCallback callback, void* context) override
    {
        // Only mono and stereo are accepted, and a zero rate, zero buffer or missing callback is
        // refused.
        if (format.channels < 1 || format.channels > 2 || format.sampleRate == 0 || bufferFrames == 0 || !callback)
            return nullptr;
        const std::string name = DeviceName(deviceId);
        if (name.empty())
            return nullptr;
        snd_pcm_t* pcm = nullptr;
        int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (err < 0) {
            ZR5_LOG("wave input: cannot open \"%s\": %s", name.c_str(), snd_strerror(err));
            return nullptr;
        }
        // Asks for interleaved S16_LE with ALSA resampling allowed and 200000 µs (0.2 s) of
        // latency.
        err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                 format.sampleRate, 1, 200000);
        if (err < 0) {
            ZR5_LOG("wave input: cannot set %u Hz, %u channels: %s", format.sampleRate, format.channels,
                    snd_strerror(err));
            snd_pcm_close(pcm);
            return nullptr;
        }
        return std::make_unique<AlsaWaveInDevice>(pcm, format, bufferFrames, callback, context);
    }

    std::unique_ptr<WaveInMixer> OpenMixer(int deviceId) override
    {
        // the card behind a hw/plughw name; the default card otherwise
        std::string card = "default";
        const std::string name = DeviceName(deviceId);
        const std::size_t at = name.find("CARD=");
        // For example, "plughw:CARD=PCH,DEV=0" gives "hw:PCH". Without a comma the rest of the
        // name is taken.
        if (at != std::string::npos)
            card = "hw:" + name.substr(at + 5, name.find(',', at) - at - 5);
        snd_mixer_t* mixer = nullptr;
        if (snd_mixer_open(&mixer, 0) < 0)
            return nullptr;
        if (snd_mixer_attach(mixer, card.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer) < 0) {
            snd_mixer_close(mixer);
            return nullptr;
        }
        return std::make_unique<AlsaWaveInMixer>(mixer);
    }

private:
    std::string DeviceName(int deviceId)
    {
        // -1 names the default device. Other negative ids give an empty name, which Open refuses
        // and OpenMixer treats as the default card.
        if (deviceId < 0)
            return deviceId == -1 ? "default" : "";
        std::lock_guard lock(m_mutex);
        // An id beyond the last listing gives an empty name.
        return static_cast<std::size_t>(deviceId) < m_names.size() ? m_names[deviceId] : std::string();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

}  // namespace

std::shared_ptr<WaveInSystem> CreateAlsaWaveInSystem()
{
    return std::make_shared<AlsaWaveInSystem>();
}

}  // namespace platform
