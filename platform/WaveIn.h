// Wave input: the sound card's recording delivered to a callback, and the
// card's mixer, where the recording source is chosen.
//
// Contract shared by every backend:
// - A device records from Start until Stop (or its destruction) on a thread
//   of its own, in buffers it owns. The callback gets each buffer's bytes and
//   copies what it keeps: the buffer is reused as soon as the callback
//   returns, and nothing is handed back to the layer from inside it.
// - Stop and the destructor join the capture thread before any buffer is
//   freed; after they return no callback runs.
// - A device that goes away (unplugged, failed) delivers Lost once and stops
//   recording: the callback is never left waiting.
// - Recording keeps real time even where the backend does not pace (ALSA's
//   null and file plugins): a device never delivers ahead of the clock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class WaveInEvent { Data, Lost };

// data/bytes are set for Data only.
using WaveInCallback = void (*)(void* context, WaveInEvent event, const std::uint8_t* data, std::uint32_t bytes);

struct WaveInFormat {
    std::uint32_t sampleRate = 44100;
    std::uint16_t channels = 2;  // 16-bit little-endian PCM
};

class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
};

struct WaveInDeviceInfo {
    std::string name;         // the backend's device name
    std::string description;  // a readable one-line description
    std::uint32_t channels = 2;
};

// Mixer line kinds, numbered as the program's recording-source table
// numbers them.
enum MixerComponent : std::uint32_t {
    MixerUndefined = 0x1000,
    MixerDigital = 0x1001,
    MixerLine = 0x1002,
    MixerMicrophone = 0x1003,
    MixerSynthesizer = 0x1004,
    MixerCompactDisc = 0x1005,
    MixerTelephone = 0x1006,
    MixerPcSpeaker = 0x1007,
    MixerWaveOut = 0x1008,
    MixerAuxiliary = 0x1009,
    MixerAnalog = 0x100A,
};

// One item of the mixer's recording-source selection.
struct CaptureItem {
    std::string text;       // the item's text in the selection
    std::string shortName;  // the line it stands for
    std::string fullName;
    std::uint32_t component = MixerUndefined;
};

// The recording-source selection of one card.
class WaveInMixer {
public:
    virtual ~WaveInMixer() = default;
    virtual std::vector<CaptureItem> Items() = 0;
    // Makes the item a recording source (for a one-of selection, the only one).
    virtual bool Select(std::size_t item) = 0;
    // Recording volume of the item's line, 0 to 100 percent of its range.
    virtual bool SetVolume(std::size_t item, std::uint32_t percent) = 0;
};

class WaveInSystem {
public:
    virtual ~WaveInSystem() = default;
    virtual std::vector<WaveInDeviceInfo> ListDevices() = 0;
    // deviceId -1 is the default device, otherwise an index of ListDevices.
    // Each buffer holds bufferFrames frames. NULL when the device cannot be
    // opened in that format.
    virtual std::unique_ptr<WaveInDevice> Open(int deviceId, const WaveInFormat& format, std::uint32_t bufferFrames,
                                               WaveInCallback callback, void* context) = 0;
    // The mixer of the card behind the device, NULL when it has none.
    virtual std::unique_ptr<WaveInMixer> OpenMixer(int deviceId) = 0;
};

// The ALSA backend: capture from the PCM "default" (or a listed device), the
// mixer of the card behind it through snd_mixer.
std::shared_ptr<WaveInSystem> CreateAlsaWaveInSystem();

}  // namespace platform
