/*
 * Runs 16-bit audio through one SoundTouch object and passes on whatever it has ready in place of
 * each chunk. PushData converts samples to float, feeds them in and keeps the newest ones as
 * history. It tracks `m_owed`, the output still due for the input given, and shifts chunk
 * positions by what the library holds. Flush and switch-off call DrainLocked, which pads
 * SoundTouch with history frames until the owed output is ready, passes it on as one tail chunk,
 * then forgets the stream. Every library call runs under `m_lock`, and its exceptions become a
 * failed result.
 */
#include "audio/chain/WSoundTouchProcessor.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr const char* kClass = "WSoundTouchProcessor";

static_assert(sizeof(soundtouch::SAMPLETYPE) == sizeof(float),
              "the stage converts 16-bit samples to the library's float samples");

// Scales by 32768, rounds to nearest and clamps to the 16-bit range: 1.0f gives 32768, stored as
// 32767, and -1.0f gives -32768.
std::int16_t ToInt16(float x)
{
    const float v = std::nearbyint(x * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

WSoundTouchProcessor::WSoundTouchProcessor() : m_soundTouch(std::make_unique<soundtouch::SoundTouch>())
{
    m_soundTouch->setSetting(SETTING_USE_QUICKSEEK, 0);
    m_soundTouch->setSetting(SETTING_USE_AA_FILTER, 1);
    m_soundTouch->setSetting(SETTING_AA_FILTER_LENGTH, 32);
}

WSoundTouchProcessor::~WSoundTouchProcessor() = default;

void WSoundTouchProcessor::ReportException(const char* operation, const std::exception& e)
{
    // Allocation failures get a fixed message without library text; any other exception reports
    // its what() string.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        Report("%s::%s->Memory allocation error.", kClass, operation);
    else
        Report("%s::%s->SoundTouch error: %s", kClass, operation, e.what());
}

int WSoundTouchProcessor::Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                                    std::uint32_t bitsPerSample)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // A refused format returns 0 before SoundTouch is touched and before the call is
        // forwarded.
        if (!CheckAndStoreFormat(kClass, "Nuber", sampleRate, channels, bitsPerSample))
            return 0;
        try {
            m_soundTouch->setSampleRate(sampleRate);
            m_soundTouch->setChannels(channels);
        } catch (const std::exception& e) {
            ReportException("Configure", e);
            return 0;
        }
    }
    // Forwarding happens after the lock is released, so the next stage is configured without this
    // stage held.
    return Forward(broadcast, 1, [&](WAudioProcessor* next) {
        return next->Configure(broadcast, sampleRate, channels, bitsPerSample);
    });
}

// The buffers only grow, never shrink. The result is true only when SoundTouch delivered every
// requested frame, but `m_owed` drops by what actually arrived either way.
bool WSoundTouchProcessor::TakeOutput(std::uint32_t frames, const char* operation)
{
    const std::size_t samples = static_cast<std::size_t>(frames) * nChannels;
    try {
        if (m_output.size() < samples)
            m_output.resize(samples);
        if (m_received.size() < samples)
            m_received.resize(samples);
    } catch (const std::exception& e) {
        ReportException(operation, e);
        return false;
    }
    // May return fewer than `frames`; only the `got` frames are converted, and the rest of
    // `m_output` keeps stale samples.
    const std::uint32_t got = m_soundTouch->receiveSamples(m_received.data(), frames);
    m_owed -= got;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) * nChannels; ++i)
        m_output[i] = ToInt16(m_received[i]);
    return got == frames;
}

int WSoundTouchProcessor::PushData(ChunkRecord* chunk)
{
    if (!chunk)
        return 0;
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // Only 16-bit frames of the configured layout are processed; anything
        // else passes unchanged rather than being misread.
        const bool usable = nBitsPerSample == 16 && nChannels != 0 && chunk->nBytesPerFrame == nBytesPerFrame;
        if (fEnabled && usable) {
            try {
                const std::size_t samples = static_cast<std::size_t>(chunk->nFrames) * nChannels;
                if (m_input.size() < samples)
                    m_input.resize(samples);
                const auto* in = static_cast<const std::uint8_t*>(chunk->pData);
                for (std::size_t i = 0; i < samples; ++i) {
                    std::int16_t s;
                    std::memcpy(&s, in + 2 * i, sizeof s);
                    // The reverse of ToInt16: -32768 maps to -1.0f and 16384 to 0.5f.
                    m_input[i] = static_cast<float>(s) * (1.0f / 32768.0f);
                }
                // Read before putSamples, so LatencyShift sees how the held input changed across
                // this chunk.
                const std::uint32_t heldBefore = m_soundTouch->numUnprocessedSamples();
                m_soundTouch->putSamples(m_input.data(), chunk->nFrames);
                // Stays true once any non-empty chunk went in, until ForgetStream.
                m_fed = m_fed || chunk->nFrames != 0;
                // Accumulates output owed at the current ratio: 1000 frames at a ratio of 0.5 add
                // 500. Later ratio changes do not revise frames already counted.
                m_owed += chunk->nFrames * m_soundTouch->getInputOutputSampleRatio();
                // Must run after the conversion loop, while `m_input` still holds this chunk's
                // samples.
                KeepHistory(chunk->nFrames);
                m_sourceEnd = chunk->nEndPos;
                const std::uint32_t ready = m_soundTouch->numSamples();
                if (ready == 0) {
                    // swallowed until SoundTouch has output; its positions
                    // still tell where a flush tail starts
                    ChunkRecord seen = *chunk;
                    LatencyShift(&seen, heldBefore, m_soundTouch->numUnprocessedSamples());
                    // A swallowed chunk still updates `m_last`, so a later tail starts at its
                    // shifted end position even though it was never passed on.
                    m_last = seen;
                    return 1;
                }
                // On failure the chunk is neither rewritten nor passed on.
                if (!TakeOutput(ready, "PushData"))
                    return 0;
                // The chunk now points into this stage's buffer, valid until the stage's next
                // operation.
                chunk->pData = m_output.data();
                chunk->nFrames = ready;
                LatencyShift(chunk, heldBefore, m_soundTouch->numUnprocessedSamples());
            } catch (const std::exception& e) {
                ReportException("PushData", e);
                return 0;
            }
        }
        // Records the chunk as passed on: processed, or unchanged when off or unusable.
        m_last = *chunk;
    }
    return PassOn(chunk, kClass, "PushData");
}

// Sliding window over the newest input. With 1000 new frames and 4096 kept, the older 3096 frames
// move to the front and the 1000 newest fill the end. A chunk above 4096 frames contributes only
// its last 4096. A change in channel count resets the window to zeros.
void WSoundTouchProcessor::KeepHistory(std::uint32_t frames)
{
    const std::size_t channels = nChannels;
    const std::size_t keep = kHistoryFrames * channels;
    if (m_history.size() != keep) {
        m_history.assign(keep, 0.0f);
        m_historyFrames = 0;
    }
    const std::size_t add = std::min<std::size_t>(frames, kHistoryFrames) * channels;
    const float* newest = m_input.data() + static_cast<std::size_t>(frames) * channels - add;
    std::memmove(m_history.data(), m_history.data() + add, (keep - add) * sizeof(float));
    std::memcpy(m_history.data() + keep - add, newest, add * sizeof(float));
    m_historyFrames = std::min<std::uint32_t>(kHistoryFrames, m_historyFrames + frames);
}

std::uint32_t WSoundTouchProcessor::PushHeldOut()
{
    // Rounds to the nearest frame: 37.4 owed gives 37, and anything below 0.5 means nothing to
    // push out.
    const double owed = std::floor(m_owed + 0.5);
    if (owed < 1)
        return 0;
    // The last frames taken in, read back and forth from the newest: the
    // signal goes on without a jump, and no silence is pushed through.
    constexpr std::uint32_t kPadFrames = 128;
    const std::size_t channels = nChannels;
    std::vector<float>& pad = m_received;  // free until TakeOutput
    // Grows only; TakeOutput resizes it again afterwards, so reusing it is only valid before that
    // call.
    pad.resize(std::max<std::size_t>(pad.size(), kPadFrames * channels));
    // With no history the period is 1 and the pad is zeros.
    const std::uint32_t period = m_historyFrames ? m_historyFrames : 1;
    const float* newest = m_history.data() + (kHistoryFrames - 1) * channels;
    // Stops once the ready output covers what is owed, or after 200 rounds of 128 frames, at most
    // 25600 padding frames.
    for (int round = 0; owed > m_soundTouch->numSamples() && round < 200; ++round) {
        for (std::uint32_t f = 0; f < kPadFrames; ++f, ++m_padAt) {
            // 0, 1, ..., period - 1, period - 1, ..., 1, 0, 0, 1, ...
            const std::uint32_t phase = m_padAt % (2 * period);
            // With period 3, phases 0 to 5 give back 0, 1, 2, 2, 1, 0, so each boundary frame
            // repeats once and the pad never jumps. `m_padAt` carries the phase across rounds.
            const std::uint32_t back = phase < period ? phase : 2 * period - 1 - phase;
            const float* frame = newest - static_cast<std::size_t>(back) * channels;
            for (std::size_t c = 0; c < channels; ++c)
                pad[f * channels + c] = m_historyFrames ? frame[c] : 0.0f;
        }
        m_soundTouch->putSamples(pad.data(), kPadFrames);
    }
    // Less than owed if the round cap was hit first, so the tail is never longer than what is
    // owed.
    return static_cast<std::uint32_t>(std::min<double>(owed, m_soundTouch->numSamples()));
}

int WSoundTouchProcessor::DrainLocked(const char* operation)
{
    int result = 1;
    try {
        // A stage never fed since the last clear has nothing owed and only clears.
        if (nChannels != 0 && m_fed) {
            // What is still owed for the frames given (more or fewer than
            // those, by the tempo and rate, and what the overlap still holds)
            // is pushed out by the signal's own last frames, and just that
            // much is kept: SoundTouch's own flush pushes silence, which the
            // stretch spreads into runs of silence at the end.
            const std::uint32_t frames = PushHeldOut();
            if (frames > 0) {
                if (!TakeOutput(frames, operation)) {
                    result = 0;
                } else {
                    // It stands for the source from where the last chunk
                    // passed on ended to where the last one taken in ended.
                    ChunkRecord tail = m_last;
                    tail.pData = m_output.data();
                    tail.nFrames = frames;
                    tail.nBytesPerFrame = nBytesPerFrame;
                    // The tail covers the source from the end of the last chunk passed on (or
                    // swallowed) to the end of the last one taken in.
                    tail.nStartPos = m_last.nEndPos;
                    tail.nEndPos = m_sourceEnd;
                    // the tail goes on under the lock, in chain order
                    result = PassOn(&tail, kClass, operation);
                }
            }
        }
        // also after a refusal: the padding must not leak into the next
        // stream
        ForgetStream();
    } catch (const std::exception& e) {
        ReportException(operation, e);
        return 0;
    }
    return result;
}

void WSoundTouchProcessor::ForgetStream()
{
    // `m_last` and `m_sourceEnd` are left as they are; the next chunk taken in overwrites them.
    m_soundTouch->clear();
    m_fed = false;
    m_owed = 0;
    m_historyFrames = 0;
    m_padAt = 0;
}

int WSoundTouchProcessor::Enable(int broadcast, int on)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (on) {
            fEnabled = 1;
        } else {
            fEnabled = 0;
            // Switch-off drains the held audio like a flush; a failed drain returns 0 without
            // forwarding, though the stage stays off.
            if (!DrainLocked("Flush"))
                return 0;
        }
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Enable(broadcast, on); });
}

int WSoundTouchProcessor::Clear(int broadcast)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        ForgetStream();
        queue.Clear();
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Clear(broadcast); });
}

void WSoundTouchProcessor::SetSongChange(bool change)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    m_songChange = change;
}

int WSoundTouchProcessor::Flush(int broadcast)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // During a song change nothing is drained, yet the flush is still forwarded.
        if (!m_songChange && !DrainLocked("Flush"))
            return 0;
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Flush(broadcast); });
}

int WSoundTouchProcessor::SetRate(std::uint32_t percent)
{
    if (percent == 0) {
        Note("WSoundTouchProcessor::SetPitch->Rate parameter can't be 0.");
        return 0;
    }
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    try {
        // 150 percent becomes a factor of 1.5. `m_rate` changes only if the library accepted the
        // value.
        m_soundTouch->setRate(static_cast<float>(percent) / 100.0f);
    } catch (const std::exception& e) {
        ReportException("SetRate", e);
        return 0;
    }
    m_rate = percent;
    return 1;
}

int WSoundTouchProcessor::SetPitch(std::uint32_t percent)
{
    if (percent == 0) {
        Note("WSoundTouchProcessor::SetPitch->Pitch parameter can't be 0.");
        return 0;
    }
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    try {
        m_soundTouch->setPitch(static_cast<float>(percent) / 100.0f);
    } catch (const std::exception& e) {
        ReportException("SetPitch", e);
        return 0;
    }
    m_pitch = percent;
    return 1;
}

int WSoundTouchProcessor::Tempo(std::uint32_t percent)
{
    if (percent == 0) {
        Note("WSoundTouchProcessor::Tempo->Rate parameter can't be 0.");
        return 0;
    }
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    try {
        m_soundTouch->setTempo(static_cast<float>(percent) / 100.0f);
    } catch (const std::exception& e) {
        ReportException("Tempo", e);
        return 0;
    }
    m_tempo = percent;
    return 1;
}
