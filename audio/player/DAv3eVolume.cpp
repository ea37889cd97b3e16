// Device and player volume, fades, the channel mix and the level meter.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"
#include "platform/Types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace libQEAudio;

namespace {

std::uint32_t ClampPercent(std::uint32_t v)
{
    return v > 100 ? 100 : v;
}

double GainOf(std::uint32_t percent)
{
    return percent == 100 ? 1.0 : (std::pow(10.0, percent / 100.0) - 1.0) / 9.0;
}

std::int16_t Clip(double v)
{
    // Truncated toward zero, then held inside the 16-bit range.
    const double t = std::trunc(v);
    return static_cast<std::int16_t>(std::clamp(t, -32768.0, 32767.0));
}

}  // namespace

// ---------------------------------------------------------------- device volume

int DAv3e::SetDeviceVolume(std::uint32_t left, std::uint32_t right)
{
    ClearError();
    left = ClampPercent(left);
    right = ClampPercent(right);
    const std::uint32_t word = (right * 0xFFFFu / 100u) << 16 | (left * 0xFFFFu / 100u);
    if (!m_waveOut->SetVolume(m_outputDevice, word)) {
        SetError(errWaveOut);
        return 0;
    }
    return 1;
}

void DAv3e::GetDeviceVolume(std::uint32_t* left, std::uint32_t* right)
{
    ClearError();
    std::uint32_t word = 0;
    if (!m_waveOut->GetVolume(m_outputDevice, &word))
        word = 0;
    if (left)
        *left = static_cast<std::uint32_t>(MulDiv(static_cast<int>(word & 0xFFFF), 100, 0xFFFF));
    if (right)
        *right = static_cast<std::uint32_t>(MulDiv(static_cast<int>(word >> 16), 100, 0xFFFF));
}

// ---------------------------------------------------------------- player volume

void DAv3e::StoreVolume(std::uint32_t left, std::uint32_t right)
{
    left = ClampPercent(left);
    right = ClampPercent(right);
    m_volumeLeft = left;
    m_volumeRight = right;
    m_gainLeft = GainOf(left);
    m_gainRight = GainOf(right);
}

int DAv3e::SetStreamVolume(std::uint32_t left, std::uint32_t right)
{
    ClearError();
    std::lock_guard lock(m_volumeLock);
    m_fade.armed = false;
    m_fade.running = false;
    StoreVolume(left, right);
    return 1;
}

void DAv3e::GetStreamVolume(std::uint32_t* left, std::uint32_t* right)
{
    ClearError();
    if (left)
        *left = m_volumeLeft;
    if (right)
        *right = m_volumeRight;
}

int DAv3e::SetChannelMix(int on, std::uint32_t left, std::uint32_t right)
{
    ClearError();
    if (on) {
        m_mixLeft = ClampPercent(left) / 100.0;
        m_mixRight = ClampPercent(right) / 100.0;
        m_mixOn = true;
    } else {
        m_mixOn = false;
    }
    return 1;
}

// Player volume, then the channel mix, over whole 4-byte frames.
void DAv3e::ApplyVolumeAndMix(std::uint8_t* data, std::uint32_t bytes)
{
    const std::uint32_t frames = bytes / 4;
    if (m_volumeLeft != 100 || m_volumeRight != 100) {
        const double gl = m_gainLeft;
        const double gr = m_gainRight;
        for (std::uint32_t i = 0; i < frames; ++i) {
            std::int16_t s[2];
            std::memcpy(s, data + i * 4, 4);
            s[0] = Clip(gl * s[0]);
            s[1] = Clip(gr * s[1]);
            std::memcpy(data + i * 4, s, 4);
        }
    }
    if (m_mixOn) {
        const double fl = m_mixLeft;
        const double fr = m_mixRight;
        for (std::uint32_t i = 0; i < frames; ++i) {
            std::int16_t s[2];
            std::memcpy(s, data + i * 4, 4);
            const std::int16_t m = Clip(fl * s[0] + fr * s[1]);
            s[0] = s[1] = m;
            std::memcpy(data + i * 4, s, 4);
        }
    }
}

// ---------------------------------------------------------------- fades

void DAv3e::ClearFade()
{
    m_fade.armed = false;
    m_fade.running = false;
}

// The caller holds the volume lock in `volume`; it is left around each
// message, so that the callback may call what waits for that lock.
void DAv3e::CloseFadeNotice(std::unique_lock<platform::CriticalSection>& volume)
{
    while (m_fade.notices > 0) {
        --m_fade.notices;
        volume.unlock();
        Raise(MsgFadeEndAsync, MsgFadeEnd);
        volume.lock();
    }
}

int DAv3e::FadeVolume(std::uint32_t startFormat, const TimeRecord* start, std::uint32_t startLeft,
                      std::uint32_t startRight, std::uint32_t endFormat, const TimeRecord* end, std::uint32_t endLeft,
                      std::uint32_t endRight)
{
    ClearError();
    if (!RequireOpen())
        return 0;
    if (!end || endFormat == 0 || !start) {
        SetError(errParameter);
        return 0;
    }
    startLeft = ClampPercent(startLeft);
    startRight = ClampPercent(startRight);
    endLeft = ClampPercent(endLeft);
    endRight = ClampPercent(endRight);
    const std::uint64_t from = TimeToSamples(startFormat, start);
    const std::uint64_t to = TimeToSamples(endFormat, end);
    // Read once: a callback may fade while the application closes, which
    // frees the ring and zeroes its size (0 then: a fade of one step).
    const std::uint32_t f = FramesPerBuffer();
    std::lock_guard lock(m_volumeLock);
    m_fade.upLeft = startLeft < endLeft;
    m_fade.upRight = startRight < endRight;
    const double diffLeft = m_fade.upLeft ? endLeft - startLeft : startLeft - endLeft;
    const double diffRight = m_fade.upRight ? endRight - startRight : startRight - endRight;
    // A start past any stream never arrives.
    m_fade.startPos =
        static_cast<std::int64_t>(std::min<std::uint64_t>(from, std::numeric_limits<std::int64_t>::max()));
    // Buffers between the two positions, rounded to nearest as MulDiv rounds.
    std::uint32_t steps = 0;
    if (from < to && f) {
        const std::uint64_t span = to - from;
        const std::uint64_t n = span / f + (span % f >= f - f / 2 ? 1 : 0);
        steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max() - 1));
    }
    m_fade.stepLeft = steps ? diffLeft / steps : 0;
    m_fade.stepRight = steps ? diffRight / steps : 0;
    m_fade.steps = steps + 1;
    m_fade.step = 0;
    m_fade.startLeft = startLeft;
    m_fade.startRight = startRight;
    m_fade.endLeft = endLeft;
    m_fade.endRight = endRight;
    m_fade.armed = true;
    m_fade.running = false;
    return 1;
}

// Once per decoded chunk on the playback thread. The fade's messages are
// raised with the volume lock left (a callback may set the volume, or switch
// a stage while SeekTo holds the wave-out lock and waits for this one), so
// the fade is looked at again after each.
void DAv3e::FadeStep(std::uint32_t chunkStart)
{
    std::unique_lock lock(m_volumeLock);
    if (m_fade.armed && m_fade.startPos <= static_cast<std::int64_t>(chunkStart)) {
        m_fade.running = true;
        m_fade.armed = false;
        m_fade.step = 0;
        m_fade.startPos = -1;
        CloseFadeNotice(lock);
    }
    if (!m_fade.running)
        return;
    int answer = 0;
    if (m_fade.notices == 0) {
        ++m_fade.notices;
        lock.unlock();
        answer = Raise(MsgFadeStartAsync, MsgFadeStart);
        lock.lock();
        if (!m_fade.running)
            return;  // ended while the callback ran (a new volume, a seek)
    }
    if (answer == 1) {
        m_fade.running = false;
        CloseFadeNotice(lock);
        return;
    }
    if (m_fade.step < m_fade.steps) {
        if (m_fade.steps > 1 && m_fade.step + 1 == m_fade.steps) {
            // The last step lands on the end volume itself: the sum of the
            // step sizes may fall short of it by a rounding error, and a
            // volume just below 100 would scale every later buffer.
            StoreVolume(m_fade.endLeft, m_fade.endRight);
        } else {
            const double l = m_fade.upLeft ? m_fade.startLeft + m_fade.step * m_fade.stepLeft
                                           : m_fade.startLeft - m_fade.step * m_fade.stepLeft;
            const double r = m_fade.upRight ? m_fade.startRight + m_fade.step * m_fade.stepRight
                                            : m_fade.startRight - m_fade.step * m_fade.stepRight;
            StoreVolume(static_cast<std::uint32_t>(std::max(0.0, l)), static_cast<std::uint32_t>(std::max(0.0, r)));
        }
        ++m_fade.step;
    } else {
        m_fade.running = false;
        CloseFadeNotice(lock);
    }
}

// ---------------------------------------------------------------- level meter

void DAv3e::GetLevels(std::uint32_t* left, std::uint32_t* right)
{
    ClearError();
    std::uint32_t levels[2] = {0, 0};
    if (m_open && m_playing) {
        // Everything read here, the ring's size included, is read under the
        // level lock, which CloseStream takes to free the ring.
        std::lock_guard level(m_levelLock);
        const std::uint32_t frames = m_framesPerBuffer;
        const auto count = static_cast<std::uint32_t>(m_ring.size());
        if (count && frames && m_levelLeft.size() >= frames && m_levelRight.size() >= frames) {
            std::uint32_t index = m_soundingIndex % count;
            std::uint32_t offset = (frames & ~1u) * 2;
            for (std::uint32_t i = 0; i < frames; ++i) {
                if (offset + 4 > m_bytesPerBuffer) {
                    index = (index + 1) % count;
                    offset = 0;
                }
                std::int16_t s[2];
                std::memcpy(s, m_ring[index].data.data() + offset, 4);
                m_levelLeft[i] = s[0];
                m_levelRight[i] = s[1];
                offset += 4;
            }
            const std::vector<std::int16_t>* sides[2] = {&m_levelLeft, &m_levelRight};
            for (int side = 0; side < 2; ++side) {
                double sum = 0;
                for (std::uint32_t i = 0; i < frames; ++i)
                    sum += std::abs(static_cast<int>((*sides[side])[i]));
                const double mean = sum / frames;
                if (mean >= 21.61) {
                    const double value = 100.0 + 33.0 * std::log10(mean / 23169.0);
                    levels[side] = value <= 0 ? 0 : value >= 100 ? 100 : static_cast<std::uint32_t>(value);
                }
            }
        }
    }
    if (left)
        *left = levels[0];
    if (right)
        *right = levels[1];
}
