// Wave output: a ring of caller-owned buffers handed to a sound device, each
// coming back through a done-callback once the device has taken it.
//
// Contract shared by every backend:
// - Open delivers WaveOutMessage::Open before it returns; destroying the
//   device returns every queued buffer as done, then delivers Close.
// - Buffers are played and come back (Done) in the order they were written.
//   Callbacks run on a thread of the layer, one at a time, never while a
//   caller of the layer is inside the callback's own stack; a callback must
//   not call back into the layer (it may set flags and events).
// - Reset returns every queued buffer as done; when it returns, their Done
//   callbacks have all been delivered.
// - Pause holds playback where it is; Restart goes on from there.
// - Device volume is a per-device software gain applied inside the layer,
//   word layout as the program expects: left in the low 16 bits, right in the
//   high 16 bits, 0xFFFF full.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct WaveFormat {
    std::uint32_t sampleRate = 44100;
    std::uint16_t channels = 2;
    std::uint16_t bitsPerSample = 16;  // only 16-bit little-endian PCM is played
};

inline constexpr std::uint32_t WaveBufferDone = 0x01;
inline constexpr std::uint32_t WaveBufferPrepared = 0x02;
inline constexpr std::uint32_t WaveBufferQueued = 0x10;

// One buffer of the caller's ring, in the role of a WAVEHDR.
struct WaveBuffer {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;             // bytes to play
    std::atomic<std::uint32_t> flags{0};  // WaveBuffer* bits, maintained by the layer; read by the owner at any time
    std::uintptr_t user = 0;              // the caller's word
};

enum class WaveOutMessage { Open, Done, Close };

// buffer is set for Done only.
using WaveOutCallback = void (*)(void* context, WaveOutMessage message, WaveBuffer* buffer);

// An open output.
class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    virtual bool Prepare(WaveBuffer* buffer) = 0;
    // False while the buffer is still queued.
    virtual bool Unprepare(WaveBuffer* buffer) = 0;
    // Queues a prepared buffer; false when it is not prepared or is queued.
    virtual bool Write(WaveBuffer* buffer) = 0;
    virtual bool Pause() = 0;
    virtual bool Restart() = 0;
    virtual bool Reset() = 0;
};

struct WaveOutDeviceInfo {
    std::string name;         // the backend's device name
    std::string description;  // a readable one-line description
};

// A backend: the devices of one sound system.
class WaveOutSystem {
public:
    virtual ~WaveOutSystem() = default;
    virtual std::vector<WaveOutDeviceInfo> ListDevices() = 0;
    // deviceId -1 is the default device, otherwise an index of ListDevices.
    // NULL when the device cannot be opened in that format.
    virtual std::unique_ptr<WaveOutDevice> Open(int deviceId, const WaveFormat& format, WaveOutCallback callback,
                                                void* context) = 0;
    virtual bool SetVolume(int deviceId, std::uint32_t volume) = 0;
    virtual bool GetVolume(int deviceId, std::uint32_t* volume) = 0;
};

// The ALSA backend: device -1 is the PCM "default" (so PipeWire and
// PulseAudio desktops work), the list comes from ALSA's device hints.
std::shared_ptr<WaveOutSystem> CreateAlsaWaveOutSystem();

}  // namespace platform
