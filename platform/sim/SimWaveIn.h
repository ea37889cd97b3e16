// A simulated wave-input backend for tests: the test feeds the bytes the card
// "records" and can pull the device away; the mixer is a list of capture
// items whose selection and volumes are recorded.
#pragma once
#include "platform/WaveIn.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class SimWaveInSystem : public WaveInSystem {
public:
    explicit SimWaveInSystem(std::vector<WaveInDeviceInfo> devices = {{"sim", "Simulated input", 2}});
    ~SimWaveInSystem() override;

    std::vector<WaveInDeviceInfo> ListDevices() override;
    std::unique_ptr<WaveInDevice> Open(int deviceId, const WaveInFormat& format, std::uint32_t bufferFrames,
                                       WaveInCallback callback, void* context) override;
    std::unique_ptr<WaveInMixer> OpenMixer(int deviceId) override;

    // Test control. Bytes fed are delivered in whole buffers by the open device.
    void Feed(const std::uint8_t* data, std::size_t size);
    // The open device disappears: it delivers Lost and records no more.
    void Unplug();
    void SetItems(std::vector<CaptureItem> items);
    void SetFailOpen(bool fail);
    void SetHasMixer(bool has);
    // Waits until the open device has handed over every whole buffer fed
    // (after Unplug: until it has delivered Lost) and rests. false only when
    // that takes longer than `limit`, which is a failure, never a pace.
    bool WaitHandedOver(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // What the layer was asked to do.
    int SelectedItem() const;              // -1: none
    int VolumeOf(std::size_t item) const;  // -1: never set
    int LastOpenedDevice() const;
    std::uint32_t LastBufferFrames() const;
    int Opens() const;
    bool Recording() const;

private:
    class Device;
    class Mixer;
    friend class Device;
    friend class Mixer;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<WaveInDeviceInfo> m_devices;
    std::vector<std::uint8_t> m_pending;
    std::vector<CaptureItem> m_items;
    std::vector<int> m_volumes;
    int m_selected = -1;
    bool m_unplugged = false;
    bool m_failOpen = false;
    bool m_hasMixer = true;
    bool m_recording = false;
    bool m_deviceResting = true;  // the device's thread waits for bytes (or has none)
    std::uint32_t m_deviceBufferBytes = 0;
    int m_opens = 0;
    int m_lastDevice = -2;
    std::uint32_t m_lastBufferFrames = 0;
};

}  // namespace platform
