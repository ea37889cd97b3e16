// The player's controls of its chain stages: equaliser, echo, tempo, pitch
// and rate, centre cut. Settings live in the stages and persist across
// streams. Setters that may push held frames down the chain (switching a
// stage on or off) run under the wave-out lock, the lock the playback thread
// holds while it feeds the chain; the others rely on the stage's own lock.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"

#include <algorithm>
#include <cstring>

using namespace libQEAudio;

static_assert(sizeof(EchoTap) == sizeof(EchoEffect), "the public echo tap is the stage's record");

namespace {
EchoEffect ToStage(const EchoTap& t)
{
    return {t.nDelayLeft, t.nSourceLeft, t.nEchoLeft, t.nDelayRight, t.nSourceRight, t.nEchoRight};
}
EchoTap FromStage(const EchoEffect& e)
{
    return {e.nDelayLeft, e.nSourceLeft, e.nEchoLeft, e.nDelayRight, e.nSourceRight, e.nEchoRight};
}
}  // namespace

int DAv3e::StageResult(int result)
{
    if (result)
        return 1;
    SetError(errUnknown);
    return 0;
}

int DAv3e::EnableStage(WAudioProcessor& stage, int on)
{
    std::lock_guard wave(m_waveLock);
    return stage.Enable(0, on);
}

// ---------------------------------------------------------------- equaliser

int DAv3e::SetEqEnabled(int on)
{
    ClearError();
    return StageResult(EnableStage(m_eq, on));
}

int DAv3e::SetEqBands(const int* points, int count)
{
    ClearError();
    if (RefuseOnWorkerThread())
        return 0;
    // A new band table redesigns the filter from scratch: nothing that went
    // through the old one may still be queued, nor start meanwhile.
    std::lock_guard control(m_controlLock);
    Stop();
    ClearError();
    return StageResult(m_eq.SetBands(points, count < 0 ? 0u : static_cast<std::uint32_t>(count)));
}

int DAv3e::GetEqBands(int* points, int count)
{
    ClearError();
    const std::uint32_t n = m_eq.GetBands(points, count < 0 ? 0u : static_cast<std::uint32_t>(count));
    StageResult(static_cast<int>(n));
    return static_cast<int>(n);
}

int DAv3e::SetEqGains(int preamp, const int* gains, int count)
{
    ClearError();
    return StageResult(m_eq.SetParameters(preamp, gains, count < 0 ? 0u : static_cast<std::uint32_t>(count)));
}

int DAv3e::GetEqGains(int* preamp, int* gains, int count)
{
    ClearError();
    const std::uint32_t n = m_eq.GetGains(preamp, gains, count < 0 ? 0u : static_cast<std::uint32_t>(count));
    StageResult(static_cast<int>(n));
    return static_cast<int>(n);
}

int DAv3e::SetEqPreamp(int gain)
{
    ClearError();
    return StageResult(m_eq.SetPreamp(gain));
}

int DAv3e::GetEqPreamp()
{
    ClearError();
    return m_eq.GetPreamp();
}

int DAv3e::SetEqBandGain(int band, int gain)
{
    ClearError();
    if (band < 0)
        return StageResult(0);
    return StageResult(m_eq.SetBandGain(static_cast<std::uint32_t>(band), gain));
}

int DAv3e::GetEqBandGain(int band)
{
    ClearError();
    return band < 0 ? 0 : m_eq.GetBandGain(static_cast<std::uint32_t>(band));
}

// ---------------------------------------------------------------- echo

int DAv3e::SetEchoEnabled(int on)
{
    ClearError();
    return StageResult(EnableStage(m_echo, on));
}

int DAv3e::SetEchoTaps(const EchoTap* taps, int count)
{
    ClearError();
    if (!taps || count <= 0)
        return StageResult(m_echo.SetParameters(nullptr, count < 0 ? 0u : static_cast<std::uint32_t>(count)));
    std::vector<EchoEffect> effects(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        effects[static_cast<std::size_t>(i)] = ToStage(taps[i]);
    return StageResult(m_echo.SetParameters(effects.data(), static_cast<std::uint32_t>(count)));
}

int DAv3e::GetEchoTaps(EchoTap* taps, int count)
{
    ClearError();
    // The caller's count only bounds the copy: the table is never larger
    // than the taps the stage holds.
    const std::uint32_t asked = count < 0 ? 0u : static_cast<std::uint32_t>(count);
    const std::uint32_t wanted = std::min(asked, m_echo.GetParameters(nullptr, 0));
    std::vector<EchoEffect> effects(taps ? wanted : 0);
    const std::uint32_t n = m_echo.GetParameters(taps ? effects.data() : nullptr, taps ? wanted : 0);
    for (std::uint32_t i = 0; taps && i < n && i < wanted; ++i)
        taps[i] = FromStage(effects[i]);
    StageResult(static_cast<int>(n));
    return static_cast<int>(n);
}

// ---------------------------------------------------------------- tempo, pitch, rate

// The stage is on while any of the three differs from 100 %: a value other
// than 100 switches it on, 100 switches it off when the other two are 100.
// Reading the three, deciding and storing are one step under the wave-out
// lock: a setter on another thread (a callback's) cannot slip in between and
// leave the stage off with a value other than 100.
int DAv3e::SetSoundTouchValue(std::uint32_t percent, Percent which)
{
    ClearError();
    if (percent == 0) {
        SetError(errParameter);
        return 0;
    }
    std::lock_guard wave(m_waveLock);
    std::uint32_t rate = m_soundTouch.GetRate();
    std::uint32_t pitch = m_soundTouch.GetPitch();
    std::uint32_t tempo = m_soundTouch.GetTempo();
    (which == Percent::Rate ? rate : which == Percent::Pitch ? pitch : tempo) = percent;
    if (percent != 100) {
        if (!EnableStage(m_soundTouch, 1))
            return StageResult(0);
    } else if (rate == 100 && pitch == 100 && tempo == 100) {
        if (!EnableStage(m_soundTouch, 0))
            return StageResult(0);
    }
    switch (which) {
    case Percent::Rate:
        return StageResult(m_soundTouch.SetRate(percent));
    case Percent::Pitch:
        return StageResult(m_soundTouch.SetPitch(percent));
    case Percent::Tempo:
        return StageResult(m_soundTouch.Tempo(percent));
    }
    return StageResult(0);
}

int DAv3e::SetRatePercent(std::uint32_t percent)
{
    return SetSoundTouchValue(percent, Percent::Rate);
}

int DAv3e::SetPitchPercent(std::uint32_t percent)
{
    return SetSoundTouchValue(percent, Percent::Pitch);
}

int DAv3e::SetTempoPercent(std::uint32_t percent)
{
    return SetSoundTouchValue(percent, Percent::Tempo);
}

std::uint32_t DAv3e::GetRatePercent()
{
    return m_soundTouch.GetRate();
}

std::uint32_t DAv3e::GetPitchPercent()
{
    return m_soundTouch.GetPitch();
}

std::uint32_t DAv3e::GetTempoPercent()
{
    return m_soundTouch.GetTempo();
}

// ---------------------------------------------------------------- centre cut

// Leaves the error text as it was unless the stage refuses.
int DAv3e::SetCenterCut(int on, int output, int bass)
{
    if (on) {
        m_centerCutVocal = output != 0;
        if (!m_centerCut.SetCenterCutParams(output, bass))
            return StageResult(0);
    }
    return StageResult(EnableStage(m_centerCut, on));
}
