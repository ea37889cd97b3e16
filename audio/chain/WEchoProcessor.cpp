/*
 * Runs the echo stage. Taps are stored with their delays in milliseconds and converted to byte
 * offsets once the format is known, in SetParameters, Configure or Enable. PushData sizes the
 * delay line for the longest delay and the chunk, then writes the chunk into it. It points each
 * tap at its delayed input and mixes into m_output, which then replaces the chunk's data. Taps,
 * format and buffers change only under m_lock; the chunk and the calls to the next stages go on
 * after the lock is released.
 */
#include "audio/chain/WEchoProcessor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr const char* kClass = "WEchoProcessor";

// Delay in whole frames, rounded to the nearest, times the frame size.
std::size_t DelayBytes(std::int32_t ms, std::uint32_t rate, std::uint32_t bytesPerFrame)
{
    // Rounds to whole frames so every delay stays a multiple of the frame size and channels keep
    // their place: 1 ms at 22050 Hz gives (22050 + 500) / 1000 = 22 frames.
    const std::uint64_t frames = (static_cast<std::uint64_t>(ms) * rate + 500) / 1000;
    return static_cast<std::size_t>(frames * bytesPerFrame);
}

std::int16_t Clamp16(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

}  // namespace

WEchoProcessor::WEchoProcessor()
{
    Tap tap;
    // The single default tap: 1000 ms on both channels, 70 % input and 30 % delayed input.
    tap.given = {1000, 70, 30, 1000, 70, 30};
    m_taps.push_back(tap);
}

std::size_t WEchoProcessor::ConvertTaps(std::vector<Tap>& taps) const
{
    std::size_t longest = 0;
    for (Tap& tap : taps) {
        tap.delayLeft = DelayBytes(tap.given.nDelayLeft, nSampleRate, nBytesPerFrame);
        tap.delayRight = DelayBytes(tap.given.nDelayRight, nSampleRate, nBytesPerFrame);
        longest = std::max({longest, tap.delayLeft, tap.delayRight});
    }
    return longest;
}

int WEchoProcessor::SetParameters(const EchoEffect* effects, std::uint32_t count)
{
    if (count == 0) {
        Note("WEchoProcessor::SetParameters->Number of effects can't be 0.");
        return 0;
    }
    if (!effects) {
        Note("WEchoProcessor::SetParameters->pEchoEffect parameter san't be 0.");
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (effects[i].nDelayLeft < 0 || effects[i].nDelayRight < 0) {
            Note("WEchoProcessor::SetParameters->Delay can't be negative.");
            return 0;
        }
    }
    // The new taps are built before the lock is taken; the lock, declared after them, is released
    // first, so the swapped-out taps are freed outside it.
    std::vector<Tap> taps;
    try {
        taps.resize(count);
    } catch (const std::exception&) {
        Note("WEchoProcessor::SetParameters->Memory allocation error.");
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        taps[i].given = effects[i];
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    // Without a frame size the delays stay unconverted and m_longestDelay stays 0, so Configure or
    // Enable converts them later.
    std::size_t longest = nBytesPerFrame ? ConvertTaps(taps) : 0;
    m_taps.swap(taps);
    m_longestDelay = longest;
    return 1;
}

std::uint32_t WEchoProcessor::GetParameters(EchoEffect* effects, std::uint32_t count)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    const auto taps = static_cast<std::uint32_t>(m_taps.size());
    if (!effects || count == 0)
        return taps;
    const std::uint32_t n = std::min(count, taps);
    for (std::uint32_t i = 0; i < n; ++i)
        effects[i] = m_taps[i].given;
    return n;
}

int WEchoProcessor::Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                              std::uint32_t bitsPerSample)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (!CheckAndStoreFormat(kClass, "Nuber", sampleRate, channels, bitsPerSample))
            return 0;
        if (fEnabled && m_longestDelay == 0)
            m_longestDelay = ConvertTaps(m_taps);
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) {
        return next->Configure(broadcast, sampleRate, channels, bitsPerSample);
    });
}

int WEchoProcessor::Enable(int broadcast, int on)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (on) {
            if (m_longestDelay == 0 && nBytesPerFrame)
                m_longestDelay = ConvertTaps(m_taps);
            fEnabled = 1;
        } else {
            fEnabled = 0;
            // Zeroing the recorded sizes makes the next enabled PushData size a new line from
            // scratch.
            m_lineBlock = 0;
            m_lineDelay = 0;
            m_delayLine.Free();
        }
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Enable(broadcast, on); });
}

int WEchoProcessor::Clear(int broadcast)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        queue.Clear();
        m_delayLine.Reset();
        // Swapping with an empty vector releases the output buffer's memory, not just its size.
        std::vector<std::uint8_t>().swap(m_output);
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Clear(broadcast); });
}

int WEchoProcessor::Flush(int broadcast)
{
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Flush(broadcast); });
}

void WEchoProcessor::Mix(const std::uint8_t* in, std::uint8_t* out, std::size_t samples)
{
    // Samples are read and written byte-wise: with 8-bit mono the frames, and
    // so the delays, may sit at odd offsets.
    const bool stereo = nChannels == 2;
    for (std::size_t j = 0; j < samples; ++j) {
        // Interleaved stereo puts the right channel at odd sample indices; mono uses the left
        // settings for every sample.
        const bool right = stereo && (j & 1);
        std::int16_t sample;
        std::memcpy(&sample, in + 2 * j, sizeof sample);
        const std::int64_t x = sample;
        std::int64_t y = 0;
        for (const Tap& tap : m_taps) {
            std::int16_t delayed;
            const std::uint8_t* from = right ? tap.readRight : tap.readLeft;
            std::memcpy(&delayed, from + 2 * j, sizeof delayed);
            const std::int64_t source = right ? tap.given.nSourceRight : tap.given.nSourceLeft;
            const std::int64_t echo = right ? tap.given.nEchoRight : tap.given.nEchoLeft;
            // Each tap adds its own share of the input as well as of its echo, so two taps at 70 %
            // pass the input at 140 %. Each term truncates toward zero: with the default tap,
            // input 1000 and delayed -500 give 700 - 150 = 550 before clamping.
            y += (x * source) / 100 + (delayed * echo) / 100;
        }
        const std::int16_t result = Clamp16(y);
        std::memcpy(out + 2 * j, &result, sizeof result);
    }
}

int WEchoProcessor::PushData(ChunkRecord* chunk)
{
    if (!chunk)
        return 0;
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        const std::size_t bytes = static_cast<std::size_t>(chunk->nFrames) * chunk->nBytesPerFrame;
        // Needs at least one whole 16-bit sample; otherwise, or with the stage off or every delay
        // 0, the chunk passes on unchanged.
        if (fEnabled && m_longestDelay > 0 && bytes >= 2) {
            if (m_longestDelay > m_lineDelay || bytes > m_lineBlock) {
                // A bigger block never shrinks the history: a later, longer
                // delay then still finds the newest input it can hold.
                const std::size_t delay = std::max(m_longestDelay, m_lineDelay);
                if (!m_delayLine.Resize(delay, bytes)) {
                    Report("WEchoProcessor::PushSamples->Memory allocation error.");
                    return 0;
                }
                m_lineDelay = delay;
                m_lineBlock = bytes;
            }
            if (m_output.size() < bytes) {
                try {
                    m_output.resize(bytes);
                } catch (const std::exception&) {
                    Report("WEchoProcessor::PushSamples->Memory allocation error.");
                    return 0;
                }
            }
            if (!m_delayLine.Write(chunk->pData, bytes)) {
                Report("WEchoProcessor::PushSamples->Memory allocation error.");
                return 0;
            }
            // Taken after Write, since Write may reallocate or move the history; until input has
            // filled the history, it reads as silence.
            for (Tap& tap : m_taps) {
                tap.readLeft = m_delayLine.GetDelayed(tap.delayLeft);
                tap.readRight = m_delayLine.GetDelayed(tap.delayRight);
            }
            const std::size_t samples = bytes / 2;
            // The delay line holds a copy of the input: reading it there lets
            // a caller hand in our own output buffer again.
            Mix(m_delayLine.GetDelayed(0), m_output.data(), samples);
            // An odd trailing byte is no whole sample and is copied through as it is.
            if (bytes & 1)
                m_output[bytes - 1] = static_cast<const std::uint8_t*>(chunk->pData)[bytes - 1];
            chunk->pData = m_output.data();
        }
    }
    return PassOn(chunk, kClass, "PushSamples");
}
