// The operations that start, stop, pause, seek and reverse playback, and
// the play position they leave. The playback thread itself is in
// DAv3ePlayback.cpp.
#include "audio/player/DAv3e.h"
#include "platform/CrashHandler.h"

#include "audio/player/PlayerErrorTable.h"

#include <cstring>
#include <system_error>

using namespace libQEAudio;

// ---------------------------------------------------------------- starting

int DAv3e::Play()
{
    ClearError();
    auto control = LockControl();
    if (RefuseWhileDestroying() || !RequireOpen())
        return 0;
    if (m_paused)
        return Resume();
    if (m_playing)
        return 1;
    if (IsPlaybackThread()) {
        SetError(errParameter);
        return 0;
    }
    m_loop.active = false;
    return StartThread();
}

// Under the control lock, off the playback thread: the previous thread has
// been joined before the next one starts, so at most one exists.
int DAv3e::StartThread()
{
    JoinPlaybackThread();
    m_run = true;
    m_feed = true;
    m_clearChain = false;
    m_startResult = 1;
    m_threadUp.Reset();
    try {
        m_thread = std::thread([this] {
            platform::CrashAltStack altStack;  // a stack overflow here is still dumped
            PlaybackThread();
            // Its last callback has returned; the thread's id is its own
            // until it is joined.
            ForgetThread(std::this_thread::get_id());
        });
    } catch (const std::system_error&) {
        SetError(errThread);
        return 0;
    }
    m_threadUp.Wait();
    if (m_startResult == 1)
        return 1;
    JoinPlaybackThread();
    return 0;
}

// Under the control lock (or in the destructor): the one joiner, so every
// caller of Stop returns only once the thread has ended.
void DAv3e::JoinPlaybackThread()
{
    if (!m_thread.joinable())
        return;
    m_thread.join();
}

int DAv3e::PlayRepeated(std::uint32_t startFormat, const TimeRecord* start, std::uint32_t endFormat,
                        const TimeRecord* end, std::uint32_t cycles, int continueAfter)
{
    ClearError();
    auto control = LockControl();
    if (RefuseWhileDestroying() || !RequireSeekable())
        return 0;
    if (!start || !end || !startFormat || !endFormat || !cycles) {
        SetError(errParameter);
        return 0;
    }
    const std::uint32_t length = CurrentFormat().nLength;
    const std::uint64_t from = TimeToSamples(startFormat, start);
    const std::uint64_t to = TimeToSamples(endFormat, end);
    if (from > length || to > length || from >= to) {
        SetError(errParameter);
        return 0;
    }
    if (!Stop())
        return 0;
    {
        std::lock_guard lock(m_decodeLock);
        if (!m_decoder->SeekSample(from)) {
            SetDecoderError(m_decoder.get());
            return 0;
        }
    }
    m_position = static_cast<std::uint32_t>(from);
    m_loop.framesDone = 0;
    m_loop.cyclesDone = 0;
    m_loop.startSent = false;
    m_loop.endSent = false;
    m_loop.start = static_cast<std::uint32_t>(from);
    m_loop.end = static_cast<std::uint32_t>(to);
    m_loop.length = m_loop.end - m_loop.start;
    m_loop.cycles = cycles;
    m_loop.continueAfter = continueAfter != 0;
    m_loop.active = true;
    if (StartThread())
        return 1;
    m_loop.active = false;
    return 0;
}

// ---------------------------------------------------------------- stopping, pausing

int DAv3e::Stop()
{
    ClearError();
    auto control = LockControl();
    if (!m_open)
        return 1;
    if (IsPlaybackThread()) {
        SetError(errParameter);
        return 0;
    }
    {
        std::lock_guard decode(m_decodeLock);
        m_wake.Set();
        m_run = false;
        m_feed = false;
        std::lock_guard wave(m_waveLock);
        if (m_device)
            m_device->Reset();
        m_bufferReturned.Set();
    }
    JoinPlaybackThread();
    m_playing = false;
    m_paused = false;
    m_loop.active = false;
    {
        std::lock_guard volume(m_volumeLock);
        ClearFade();
    }
    m_soundingIndex = 0;
    {
        std::lock_guard decode(m_decodeLock);
        if (m_decoder)
            m_decoder->SeekSample(0);
    }
    m_position = 0;
    return 1;
}

int DAv3e::Pause()
{
    return SetDevicePaused(true);
}

int DAv3e::Resume()
{
    return SetDevicePaused(false);
}

int DAv3e::SetDevicePaused(bool pause)
{
    ClearError();
    if (!RequireOpen())
        return 0;
    std::lock_guard wave(m_waveLock);
    if (!m_device || !(pause ? m_device->Pause() : m_device->Restart())) {
        SetError(errWaveOut);
        return 0;
    }
    m_paused = pause;
    return 1;
}

// ---------------------------------------------------------------- seeking, reverse, position

int DAv3e::SeekTo(std::uint32_t format, const TimeRecord* time, std::uint32_t method)
{
    ClearError();
    auto control = LockControl();
    if (!RequireSeekable())
        return 0;
    if (!time || format == 0 || IsPlaybackThread()) {
        SetError(errParameter);
        return 0;
    }
    const std::uint64_t samples = TimeToSamples(format, time);
    const std::uint32_t length = CurrentFormat().nLength;
    const std::uint32_t current = m_position;
    std::uint64_t target = 0;
    switch (method) {
    case smFromBeginning:
        target = samples;
        break;
    case smFromEnd:
        target = length > 0 && samples <= length - 1 ? length - samples - 1 : 0;
        break;
    case smForward:
        target = current + samples;
        break;
    case smBackward:
        target = current >= samples ? current - samples : 0;
        break;
    default:
        target = 0;
        break;
    }
    // A target no sample number reaches lies past the stream.
    if (target > 0xFFFFFFFFu) {
        SetError(errParameter);
        return 0;
    }
    const auto sample = static_cast<std::uint32_t>(target);
    // The decoder is asked first, with the playback thread held out of it by
    // the decoding lock: a refused target leaves playback as it was.
    std::lock_guard decode(m_decodeLock);
    if (!m_decoder->SeekSample(sample)) {
        SetDecoderError(m_decoder.get());
        return 0;
    }
    TakeDecoderLength();  // a seek past an estimated length may have found more
    {
        std::lock_guard wave(m_waveLock);
        m_wake.Set();
        m_feed = false;
        if (m_device)
            m_device->Reset();
        m_bufferReturned.Set();
        m_bytesWritten = 0;
        m_bytesPlayed = 0;
        m_loop.active = false;
        {
            std::lock_guard volume(m_volumeLock);
            ClearFade();
        }
        m_fillIndex = 0;
        m_fillOffset = 0;
        m_clearChain = true;
        m_soundingIndex = 0;
    }
    m_position = sample;
    return 1;
}

int DAv3e::SetReverse(int on)
{
    ClearError();
    auto control = LockControl();
    if (!RequireOpen())
        return 0;
    const bool wanted = on != 0;
    if (wanted == m_reverse)
        return 1;
    if (IsPlaybackThread()) {
        SetError(errParameter);
        return 0;
    }
    const bool wasPlaying = m_playing && !m_paused;
    if (m_playing)
        Pause();
    TimeRecord position{};
    GetPlayPosition(&position);
    Stop();
    {
        std::lock_guard decode(m_decodeLock);
        if (!m_decoder->SetReverse(wanted ? 1 : 0)) {
            SetDecoderError(m_decoder.get());
            return 0;
        }
    }
    m_reverse = wanted;
    SeekTo(tfSamples, &position, smFromBeginning);
    if (wasPlaying)
        return Play();
    return 1;
}

void DAv3e::GetPlayPosition(TimeRecord* time)
{
    ClearError();
    if (!time)
        return;
    std::memset(time, 0, sizeof *time);
    const std::uint32_t rate = CurrentFormat().nSamplesPerSec;
    if (!m_open || !rate)
        return;
    const std::uint32_t samples = m_position;
    // In 64 bits, rounded to nearest as MulDiv rounds: every position of a
    // 32-bit sample count has its milliseconds (the word saturates at a rate
    // so low that they pass 32 bits).
    const std::uint64_t ms = (std::uint64_t(samples) * 1000u + rate / 2) / rate;
    time->samples = samples;
    time->ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu));
    time->sec = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms / 1000, 0xFFFFFFFFu));
    time->hms_hour = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms / 3600000, 0xFFFFFFFFu));
    time->hms_minute = static_cast<std::uint32_t>(ms / 60000 % 60);
    time->hms_second = static_cast<std::uint32_t>(ms / 1000 % 60);
    time->hms_millisecond = static_cast<std::uint32_t>(ms % 1000);
}
