// A simulated wave-output backend for tests: devices play on a clock (or as
// fast as they are fed, or only as far as the test releases), and every byte
// is recorded: what was written, and what was played (after the device gain).
#pragma once
#include "platform/WaveOut.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class WaveOutVolumeTable;

struct SimWaveOutOptions {
    // Playing speed relative to real time; 0 plays as fast as it is fed.
    double speed = 0.0;
    // When set, devices play only the bytes the test releases.
    bool manual = false;
    // Number of devices in the list.
    int deviceCount = 1;
};

// The record shared by every device the system opens.
struct SimWaveOutTape {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> played;
    std::uint64_t credit = 0;  // manual mode: bytes the test still allows
    bool manual = false;
    double speed = 0.0;
    bool failOpen = false;
    int opens = 0;
    int closes = 0;
    int writes = 0;
    int resets = 0;
    int pauses = 0;
    int restarts = 0;
    bool sinkPaused = false;  // the device's worker has taken the last pause or restart
    WaveFormat format;
};

class SimWaveOutSystem : public WaveOutSystem {
public:
    explicit SimWaveOutSystem(SimWaveOutOptions options = {});
    ~SimWaveOutSystem() override;

    std::vector<WaveOutDeviceInfo> ListDevices() override;
    std::unique_ptr<WaveOutDevice> Open(int deviceId, const WaveFormat& format, WaveOutCallback callback,
                                        void* context) override;
    bool SetVolume(int deviceId, std::uint32_t volume) override;
    bool GetVolume(int deviceId, std::uint32_t* volume) override;

    // Test control.
    void SetFailOpen(bool fail);
    void SetManual(bool manual);
    void Release(std::uint64_t bytes);  // manual mode: let this many more bytes play
    void ClearRecord();

    // Snapshots of the record.
    std::vector<std::uint8_t> Written() const;
    std::vector<std::uint8_t> Played() const;
    SimWaveOutTape& Tape() { return *m_tape; }

    // Wait until at least n bytes were written / played; false on time-out.
    bool WaitWritten(std::size_t bytes, int timeoutMs) const;
    bool WaitPlayed(std::size_t bytes, int timeoutMs) const;
    // Waits until `count` devices have been closed; false on time-out.
    bool WaitCloses(int count, int timeoutMs) const;

private:
    std::shared_ptr<SimWaveOutTape> m_tape;
    std::unique_ptr<WaveOutVolumeTable> m_volumes;
    int m_deviceCount = 1;
};

}  // namespace platform
