/*
 * Simulates a capture device and its mixer, with all state in SimWaveInSystem behind one mutex and
 * condition variable. Open makes a Device whose thread, once started, waits for fed bytes, cuts
 * them into buffers of the size fixed at Open and hands each to the callback, or hands over Lost
 * once after Unplug. Feed, Unplug, Stop and the device thread all notify the same condition
 * variable, which WaitHandedOver uses to learn that the thread has caught up and rests. The Mixer
 * only reads and records items, selection and volumes.
 */
#include "platform/sim/SimWaveIn.h"

#include <algorithm>
#include <thread>

namespace platform {

class SimWaveInSystem::Device : public WaveInDevice {
public:
    Device(SimWaveInSystem& system, std::uint32_t bufferBytes, WaveInCallback callback, void* context)
        : m_system(system), m_bufferBytes(bufferBytes), m_callback(callback), m_context(context), m_buffer(bufferBytes)
    {
    }

    ~Device() override { Stop(); }

    bool Start() override
    {
        // A second Start while the thread runs does nothing; once Stop has joined it, Start runs a
        // new thread.
        if (m_thread.joinable())
            return true;
        {
            std::lock_guard lock(m_system.m_mutex);
            m_stop = false;
            m_system.m_recording = true;
            m_system.m_deviceBufferBytes = m_bufferBytes;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override
    {
        {
            std::lock_guard lock(m_system.m_mutex);
            // m_stop is in the thread's wait predicate, so the notify below wakes it and the join
            // returns even with no bytes fed.
            m_stop = true;
            m_system.m_recording = false;
        }
        m_system.m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_system.m_mutex);
        for (;;) {
            // Resting is set and announced before each wait, so WaitHandedOver sees the thread
            // idle only between buffers, never while a callback runs.
            m_system.m_deviceResting = true;
            m_system.m_changed.notify_all();
            m_system.m_changed.wait(
                lock, [this] { return m_stop || m_system.m_unplugged || m_system.m_pending.size() >= m_bufferBytes; });
            m_system.m_deviceResting = false;
            // Stop is checked before Unplug, so a stopped device delivers no Lost.
            if (m_stop) {
                m_system.m_deviceResting = true;
                return;
            }
            if (m_system.m_unplugged) {
                m_system.m_recording = false;
                lock.unlock();
                // Callbacks run without the lock, so they can call methods that take it, such as
                // Feed.
                m_callback(m_context, WaveInEvent::Lost, nullptr, 0);
                lock.lock();
                m_system.m_deviceResting = true;
                m_system.m_changed.notify_all();
                return;
            }
            // Whole buffers only: with 4096-byte buffers and 10000 bytes fed, two Data calls take
            // 8192 bytes and 1808 wait for more.
            std::copy_n(m_system.m_pending.begin(), m_bufferBytes, m_buffer.begin());
            m_system.m_pending.erase(m_system.m_pending.begin(), m_system.m_pending.begin() + m_bufferBytes);
            lock.unlock();
            m_callback(m_context, WaveInEvent::Data, m_buffer.data(), m_bufferBytes);
            lock.lock();
        }
    }

    SimWaveInSystem& m_system;
    const std::uint32_t m_bufferBytes;
    const WaveInCallback m_callback;
    void* const m_context;
    std::vector<std::uint8_t> m_buffer;
    bool m_stop = false;  // under the system's mutex
    std::thread m_thread;
};

class SimWaveInSystem::Mixer : public WaveInMixer {
public:
    explicit Mixer(SimWaveInSystem& system) : m_system(system) {}

    std::vector<CaptureItem> Items() override
    {
        std::lock_guard lock(m_system.m_mutex);
        return m_system.m_items;
    }

    bool Select(std::size_t item) override
    {
        std::lock_guard lock(m_system.m_mutex);
        if (item >= m_system.m_items.size())
            return false;
        m_system.m_selected = static_cast<int>(item);
        return true;
    }

    bool SetVolume(std::size_t item, std::uint32_t percent) override
    {
        std::lock_guard lock(m_system.m_mutex);
        if (item >= m_system.m_items.size() || percent > 100)
            return false;
        // SetItems gives m_volumes one slot per item, so the index check above covers this store.
        m_system.m_volumes[item] = static_cast<int>(percent);
        return true;
    }

private:
    SimWaveInSystem& m_system;
};

SimWaveInSystem::SimWaveInSystem(std::vector<WaveInDeviceInfo> devices) : m_devices(std::move(devices)) {}

SimWaveInSystem::~SimWaveInSystem() = default;

std::vector<WaveInDeviceInfo> SimWaveInSystem::ListDevices()
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

std::unique_ptr<WaveInDevice> SimWaveInSystem::Open(int deviceId, const WaveInFormat& format,
                                                    std::uint32_t bufferFrames, WaveInCallback callback, void* context)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the checks, so a test can read the arguments of an open that failed.
    m_lastDevice = deviceId;
    m_lastBufferFrames = bufferFrames;
    // -1 passes the id check along with the listed indexes; with an empty list only -1 passes.
    if (m_failOpen || deviceId < -1 || deviceId >= static_cast<int>(m_devices.size()) || !callback ||
        bufferFrames == 0 || format.channels < 1 || format.channels > 2)
        return nullptr;
    ++m_opens;
    // Cleared so that a device opened after Unplug records again.
    m_unplugged = false;
    // Two bytes a sample: 1024 frames of stereo give 4096-byte buffers.
    return std::make_unique<Device>(*this, bufferFrames * format.channels * 2u, callback, context);
}

// The device id is ignored; whether a mixer exists depends only on SetHasMixer.
std::unique_ptr<WaveInMixer> SimWaveInSystem::OpenMixer(int)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasMixer)
        return nullptr;
    return std::make_unique<Mixer>(*this);
}

void SimWaveInSystem::Feed(const std::uint8_t* data, std::size_t size)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.insert(m_pending.end(), data, data + size);
    }
    m_changed.notify_all();
}

void SimWaveInSystem::Unplug()
{
    {
        std::lock_guard lock(m_mutex);
        m_unplugged = true;
    }
    m_changed.notify_all();
}

bool SimWaveInSystem::WaitHandedOver(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // With no device started, m_deviceResting is true and m_recording false, so the predicate
    // holds at once. After Unplug, it also waits for the thread to clear m_recording as it
    // delivers Lost, or for Stop to clear it.
    return m_changed.wait_for(lock, limit, [this] {
        if (!m_deviceResting)
            return false;
        if (m_unplugged)
            return !m_recording;
        // A running device has caught up once less than one buffer's bytes remain, since it cannot
        // take them until more are fed.
        return !m_recording || m_pending.size() < m_deviceBufferBytes;
    });
}

void SimWaveInSystem::SetItems(std::vector<CaptureItem> items)
{
    std::lock_guard lock(m_mutex);
    m_items = std::move(items);
    // New items start unselected, with every volume at -1, the never-set mark VolumeOf reports.
    m_volumes.assign(m_items.size(), -1);
    m_selected = -1;
}

void SimWaveInSystem::SetFailOpen(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failOpen = fail;
}

void SimWaveInSystem::SetHasMixer(bool has)
{
    std::lock_guard lock(m_mutex);
    m_hasMixer = has;
}

int SimWaveInSystem::SelectedItem() const
{
    std::lock_guard lock(m_mutex);
    return m_selected;
}

int SimWaveInSystem::VolumeOf(std::size_t item) const
{
    std::lock_guard lock(m_mutex);
    return item < m_volumes.size() ? m_volumes[item] : -1;
}

int SimWaveInSystem::LastOpenedDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDevice;
}

std::uint32_t SimWaveInSystem::LastBufferFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_lastBufferFrames;
}

int SimWaveInSystem::Opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

bool SimWaveInSystem::Recording() const
{
    std::lock_guard lock(m_mutex);
    return m_recording;
}

}  // namespace platform
