#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"
#include "platform/Text.h"
#include "platform/Types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// The program's allocation operator: memory from malloc, CNewException when
// it runs out. It lives beside CreateQEAudio so that every program using the
// engine links it.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw CNewException();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

libQEAudio::QEAudio* CreateQEAudio()
{
    return new DAv3e();
}

DAv3e::DAv3e()
    : m_waveOut(platform::CreateAlsaWaveOutSystem()),
      m_decoderSource(&CreateDecoder),
      m_input(std::make_unique<WBlockQueue>()),
      m_inputFile(std::make_unique<platform::FileView>())
{
    ClearError();
    m_input->Reset(0);
    BuildChain();
    // An MPEG decoder is ready from the start, so that an MPEG stream opened
    // first needs no decoder of its own.
    m_decoder.reset(m_decoderSource(sfMp3));
    if (m_decoder && m_decoder->Initialize(0, 0, 0, 0))
        m_format = sfMp3;
    else
        m_decoder.reset();
}

DAv3e::~DAv3e()
{
    // Destroy has stopped the thread; this only guards against a thread
    // object left joinable by a path that never started playing.
    JoinPlaybackThread();
}

// The one place where the chain's stages are linked, in chain order: input,
// tempo/pitch/rate, equaliser, centre cut, echo, output. Stages not yet part
// of this build are simply absent. Every stage starts switched off and then
// passes chunks through untouched.
void DAv3e::BuildChain()
{
    m_chainHead.SetNext(&m_soundTouch);
    m_soundTouch.SetNext(&m_eq);
    m_eq.SetNext(&m_centerCut);
    m_centerCut.SetNext(&m_echo);
    m_echo.SetNext(&m_chainTail);
}

void DAv3e::SetWaveOutSystem(std::shared_ptr<platform::WaveOutSystem> system)
{
    if (system)
        m_waveOut = std::move(system);
}

void DAv3e::SetWaveInSystem(std::shared_ptr<platform::WaveInSystem> system)
{
    if (system)
        m_waveIn = std::move(system);
}

platform::WaveInSystem& DAv3e::WaveInLayer()
{
    if (!m_waveIn)
        m_waveIn = platform::CreateAlsaWaveInSystem();
    return *m_waveIn;
}

void DAv3e::SetDecoderSource(DecoderSource source)
{
    if (!source)
        return;
    m_decoderSource = std::move(source);
    // The ready-made decoder came from the previous source.
    if (!m_open) {
        m_decoder.reset();
        m_format = 0;
    }
}

void DAv3e::Destroy()
{
    if (RefuseOnWorkerThread(true))
        return;
    // A callback still running on a thread being ended is no longer told
    // apart once Destroy joins it: only the first call destroys.
    if (m_destroying.exchange(true)) {
        SetError(errParameter);
        return;
    }
    std::shared_ptr<CallbackThread> ending;
    {
        // From here on no message is raised: the stop below announces
        // nothing, and what a late callback would open or start is refused.
        std::lock_guard lock(m_callbackLock);
        m_callback = nullptr;
        m_callbackMask = 0;
        ending = RetireCallbackThread();
    }
    {
        std::lock_guard control(m_controlLock);
        Stop();
        CloseStream();
    }
    // Without the control lock: a callback still running may be waiting
    // for it, and is waited for here.
    EndCallbackThread(std::move(ending));
    // A callback still running may call the player until it returns.
    JoinEndingCallbacks();
    delete this;
}

// ---------------------------------------------------------------- errors

void DAv3e::SetError(unsigned code)
{
    SetErrorText(PlayerErrorText(code));
}

bool DAv3e::RequireOpen()
{
    if (m_open)
        return true;
    SetError(errStreamClosed);
    return false;
}

bool DAv3e::RequireSeekable()
{
    if (!RequireOpen())
        return false;
    if (!m_managed)
        return true;
    SetError(errManagedStream);
    return false;
}

void DAv3e::ClearError()
{
    if (m_errorClear)
        return;
    SetError(0);
}

void DAv3e::SetErrorText(const char16_t* text)
{
    if (!text)
        text = PlayerErrorText(errUnknown);
    std::lock_guard lock(m_errorLock);
    std::size_t n = 0;
    while (n < 128 && text[n]) {
        m_errorW[n] = text[n];
        ++n;
    }
    m_errorW[n] = 0;
    m_errorAStale = true;
    m_errorClear = std::u16string_view(m_errorW, n) == PlayerErrorText(0);
}

void DAv3e::SetDecoderError(WAudioDecoder* decoder)
{
    SetErrorText(decoder ? decoder->GetErrorText() : nullptr);
}

const char* DAv3e::GetErrorTextA()
{
    std::lock_guard lock(m_errorLock);
    if (m_errorAStale) {
        auto ansi = platform::WideToMultiByte(CP_ACP, std::u16string_view(m_errorW));
        std::size_t a = 0;
        if (ansi) {
            a = std::min<std::size_t>(ansi->size(), 128);
            std::memcpy(m_errorA, ansi->data(), a);
        }
        m_errorA[a] = 0;
        m_errorAStale = false;
    }
    return m_errorA;
}

const char16_t* DAv3e::GetErrorText()
{
    return m_errorW;
}

int DAv3e::GetVersionCode()
{
    return 202;
}

bool DAv3e::AnsiArgument(const char* text, FilePath& out, unsigned failCode)
{
    if (!text) {
        SetError(errParameter);
        return false;
    }
    auto path = FilePath::FromAnsi(text);
    if (!path) {
        SetError(failCode);
        return false;
    }
    out = std::move(*path);
    return true;
}

// Operations that wait for the playback thread cannot run on it, and those
// that also end the callback thread cannot run on that one: they would wait
// for themselves.
bool DAv3e::RefuseOnWorkerThread(bool endsCallbackThread)
{
    if (IsPlaybackThread() || (endsCallbackThread && OnCallbackThread())) {
        SetError(errParameter);
        return true;
    }
    return false;
}

std::unique_lock<platform::CriticalSection> DAv3e::LockControl()
{
    if (IsPlaybackThread())
        return {};
    return std::unique_lock(m_controlLock);
}

bool DAv3e::RefuseWhileDestroying()
{
    if (!m_destroying)
        return false;
    SetError(errParameter);
    return true;
}

int DAv3e::NotBuilt()
{
    SetError(errUnknown);
    return 0;
}

StreamFormat DAv3e::CurrentFormat(std::string* description)
{
    std::lock_guard lock(m_formatLock);
    StreamFormat copy{};
    if (m_currentFormat)
        copy = *m_currentFormat;
    if (description)
        *description = copy.pchDescription ? copy.pchDescription : "";
    copy.pchDescription = nullptr;
    return copy;
}

void DAv3e::SetCurrentFormat(const StreamFormat* format)
{
    // Read on the thread that decodes (or before playback starts), so the
    // decoder is not writing its record meanwhile.
    std::lock_guard lock(m_formatLock);
    m_formatSource = format;
    m_streamFormat = format ? *format : StreamFormat{};
    m_currentFormat = format ? &m_streamFormat : nullptr;
}

void DAv3e::TakeDecoderLength()
{
    const StreamFormat* record = m_decoder ? m_decoder->GetFormat() : nullptr;
    std::lock_guard lock(m_formatLock);
    if (record && record == m_formatSource)
        m_streamFormat.nLength = record->nLength;
}

std::uint64_t DAv3e::TimeToSamples(std::uint32_t format, const libQEAudio::TimeRecord* time)
{
    if (!time)
        return 0;
    const std::uint64_t rate = CurrentFormat().nSamplesPerSec;
    // Milliseconds to samples, rounded to nearest as MulDiv rounds; the
    // largest count of milliseconds (h:m:s of 32-bit words) times the
    // largest rate would pass 64 bits, hence the saturation.
    auto fromMs = [rate](std::uint64_t ms) -> std::uint64_t {
        if (rate && ms > (std::numeric_limits<std::uint64_t>::max() - 500) / rate)
            return std::numeric_limits<std::uint64_t>::max();
        return (ms * rate + 500) / 1000;
    };
    switch (format) {
    case libQEAudio::tfMillisecond:
        return fromMs(time->ms);
    case libQEAudio::tfSecond:
        return std::uint64_t(time->sec) * rate;
    case libQEAudio::tfHMS:
        return fromMs(std::uint64_t(time->hms_hour) * 3600000u + std::uint64_t(time->hms_minute) * 60000u +
                      std::uint64_t(time->hms_second) * 1000u + time->hms_millisecond);
    case libQEAudio::tfSamples:
        return time->samples;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- options

int DAv3e::SetOption(std::uint32_t id, std::uint32_t value)
{
    if (id < 1 || id > 8)
        return 0;
    if (RefuseOnWorkerThread())
        return 0;
    std::lock_guard control(m_controlLock);
    CloseStream();
    switch (id) {
    case 1:
        m_optBufferMs = value == 0 ? 0 : value < 100 ? 100 : value;
        break;
    case 2:
        m_optDecoder1 = value;
        m_format = 0;
        break;
    case 3:
        m_optDecoder2 = value;
        m_format = 0;
        break;
    case 4:
        m_optPcmRate = value;
        m_format = 0;
        break;
    case 5:
        m_optPcmChannels = value;
        m_format = 0;
        break;
    case 6:
        m_optPcmBits = value;
        m_format = 0;
        break;
    case 7:
        m_optPcmBigEndian = value;
        m_format = 0;
        break;
    case 8:
        m_optLineInMs = value;
        break;
    }
    return 1;
}

std::uint32_t DAv3e::GetOption(std::uint32_t id)
{
    switch (id) {
    case 1:
        return m_optBufferMs;
    case 2:
        return m_optDecoder1;
    case 3:
        return m_optDecoder2;
    case 4:
        return m_optPcmRate;
    case 5:
        return m_optPcmChannels;
    case 6:
        return m_optPcmBits;
    case 7:
        return m_optPcmBigEndian;
    case 8:
        return m_optLineInMs;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- details and status

// Each thread has its own copies of the two descriptions: a callback's call
// never frees or rewrites the text the application is reading, and the
// application's close never frees the text a callback is reading (it cannot
// know when the application closes). A copy lives until the same thread asks
// again with the same variant or closes the stream, until the thread ends
// (the player's own threads), or until Destroy.
void DAv3e::GetStreamDetailsA(libQEAudio::StreamDetails* details)
{
    ClearError();
    if (!details)
        return;
    std::string description;
    const bool open = FillDetails(details, description);
    std::lock_guard lock(m_detailsLock);
    std::string& copy = m_descriptions[std::this_thread::get_id()].ansi;
    copy = open ? std::move(description) : std::string();
    details->pDescription = open ? copy.c_str() : "";
}

void DAv3e::GetStreamDetails(libQEAudio::StreamDetails* details)
{
    ClearError();
    if (!details)
        return;
    std::string description;
    const bool open = FillDetails(details, description);
    std::u16string wide;
    if (open) {
        auto converted = platform::MultiByteToWide(CP_ACP, description);
        if (converted)
            wide = std::move(*converted);
    }
    std::lock_guard lock(m_detailsLock);
    std::u16string& copy = m_descriptions[std::this_thread::get_id()].wide;
    copy = std::move(wide);
    details->pDescription = open ? copy.c_str() : u"";
}

void DAv3e::ForgetDescriptions(std::thread::id thread)
{
    std::lock_guard lock(m_detailsLock);
    m_descriptions.erase(thread);
}

void DAv3e::ForgetThread(std::thread::id thread)
{
    ForgetDescriptions(thread);
    m_handedTags.ForgetThread(thread);
}

bool DAv3e::FillDetails(libQEAudio::StreamDetails* details, std::string& description)
{
    std::memset(details, 0, sizeof *details);
    const StreamFormat f = CurrentFormat(&description);
    if (!m_open || !f.nSamplesPerSec)
        return false;
    details->nSampleRate = f.nSamplesPerSec;
    details->nChannels = f.nChannels;
    details->fVbr = f.fVbr;
    details->nBitrate = f.nAvgBitrate / 1000;
    details->nLengthSamples = f.nLength;
    // In 64 bits: a long stream at a low rate has more milliseconds than a
    // 32-bit word holds; the millisecond word is then clamped.
    const std::uint64_t ms = std::uint64_t(f.nLength) * 1000u / f.nSamplesPerSec;
    details->nLengthSeconds = f.nLength / f.nSamplesPerSec;
    details->nLengthMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu));
    details->nHours = static_cast<std::uint32_t>(ms / 3600000);
    details->nMinutes = static_cast<std::uint32_t>(ms / 60000 % 60);
    details->nSeconds = static_cast<std::uint32_t>(ms / 1000 % 60);
    details->nMilliseconds = static_cast<std::uint32_t>(ms % 1000);
    return true;
}

// Reads published words only: a status poll never waits for a decode, a
// fade step or a stop.
void DAv3e::GetPlayerStatus(libQEAudio::PlayerStatus* status)
{
    ClearError();
    if (!status)
        return;
    std::memset(status, 0, sizeof *status);
    if (!m_open)
        return;
    const bool paused = m_paused;
    status->fPlay = m_playing && !paused;
    status->fPause = paused;
    status->fFading = m_fade.armed || m_fade.running;
    if (m_loop.active) {
        const std::uint32_t asked = m_loop.cycles;
        const std::uint32_t done = m_loop.cyclesDone;
        status->nLoopsRemaining = asked > done ? asked - done : 0;
    }
    status->fEqualizer = m_eq.IsEnabled();
    status->fEcho = m_echo.IsEnabled();
    const bool centerCut = m_centerCut.IsEnabled();
    status->fCenterCutVocal = centerCut && m_centerCutVocal;
    status->fCenterCutSides = centerCut && !m_centerCutVocal;
    status->fChannelMix = m_mixOn;
    status->fReverse = m_reverse;
    status->nSongIndex = static_cast<std::uint32_t>(m_songSounding.load());
    status->nSongsInQueue = m_followerCount;
}

// ---------------------------------------------------------------- 8-bit twins

int DAv3e::DetectFormatA(const char* path)
{
    ClearError();
    FilePath name;
    if (!AnsiArgument(path, name, errMemory))
        return 0;
    return DetectPath(name);
}

int DAv3e::OpenFileA(const char* path, std::uint32_t format)
{
    // A failed conversion still closes the stream, as any open does.
    FilePath name;
    if (!path || !FilePath::FromAnsi(path)) {
        CloseStream();
        AnsiArgument(path, name);
        return 0;
    }
    AnsiArgument(path, name);
    return OpenPath(name, format);
}

int DAv3e::QueueFileA(const char* path, std::uint32_t format)
{
    ClearError();
    FilePath name;
    if (!AnsiArgument(path, name))
        return 0;
    return QueuePath(name, format);
}

int DAv3e::MeasureFileBpmA(const char* path, std::uint32_t format, int method)
{
    ClearError();
    FilePath name;
    if (!AnsiArgument(path, name))
        return 0;
    return MeasureFileBpmPath(name, format, method);
}

int DAv3e::SetOutputFileA(const char* path, std::uint32_t encoder, int play)
{
    ClearError();
    FilePath name;
    if (!AnsiArgument(path, name))
        return 0;
    return SetOutputPath(name, encoder, play);
}

// ---------------------------------------------------------------- output devices

int DAv3e::ScanOutputDevices()
{
    ClearError();
    m_outputDevices = m_waveOut->ListDevices();
    if (m_outputDevices.empty()) {
        SetError(errNoWaveOutDevice);
        return 0;
    }
    return static_cast<int>(m_outputDevices.size());
}

const char* DAv3e::KeepDeviceName(const std::string& name)
{
    std::strncpy(m_deviceNameA, name.c_str(), 32);
    m_deviceNameA[32] = 0;
    return m_deviceNameA;
}

const char16_t* DAv3e::WideDeviceName()
{
    auto wide = platform::MultiByteToWide(CP_ACP, m_deviceNameA);
    std::u16string name = wide ? *wide : std::u16string();
    const std::size_t n = std::min<std::size_t>(name.size(), 32);
    std::memcpy(m_deviceNameW, name.data(), n * sizeof(char16_t));
    m_deviceNameW[n] = 0;
    return m_deviceNameW;
}

int DAv3e::GetOutputDeviceA(int index, libQEAudio::OutputDeviceInfo* info)
{
    ClearError();
    if (!info) {
        SetError(errParameter);
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    if (m_outputDevices.empty() && !ScanOutputDevices())
        return 0;
    if (index < 0 || static_cast<std::size_t>(index) >= m_outputDevices.size()) {
        SetError(errParameter);
        return 0;
    }
    info->nChannels = 2;
    info->pName = KeepDeviceName(m_outputDevices[index].name);
    return 1;
}

int DAv3e::GetOutputDevice(int index, libQEAudio::OutputDeviceInfo* info)
{
    if (!GetOutputDeviceA(index, info))
        return 0;
    info->pName = WideDeviceName();
    return 1;
}

int DAv3e::SelectOutputDevice(int index)
{
    ClearError();
    if (index < -1) {
        SetError(errParameter);
        return 0;
    }
    if (index >= 0) {
        if (m_outputDevices.empty())
            m_outputDevices = m_waveOut->ListDevices();
        if (static_cast<std::size_t>(index) >= m_outputDevices.size()) {
            SetError(errParameter);
            return 0;
        }
    }
    m_outputDevice = index;
    return 1;
}

int DAv3e::ScanInputDevices()
{
    ClearError();
    m_inputDevices = WaveInLayer().ListDevices();
    if (m_inputDevices.empty()) {
        SetError(errNoWaveOutDevice);
        return 0;
    }
    return static_cast<int>(m_inputDevices.size());
}

int DAv3e::GetInputDeviceA(int index, libQEAudio::InputDeviceInfo* info)
{
    ClearError();
    if (!info) {
        SetError(errParameter);
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    if (m_inputDevices.empty() && !ScanInputDevices())
        return 0;
    if (index < 0 || static_cast<std::size_t>(index) >= m_inputDevices.size()) {
        SetError(errParameter);
        return 0;
    }
    info->nChannels = m_inputDevices[index].channels;
    info->pName = KeepDeviceName(m_inputDevices[index].name);
    return 1;
}

int DAv3e::GetInputDevice(int index, libQEAudio::InputDeviceInfo* info)
{
    if (!GetInputDeviceA(index, info))
        return 0;
    info->pName = WideDeviceName();
    return 1;
}

int DAv3e::SelectInputDevice(int index)
{
    ClearError();
    if (index < -1) {
        SetError(errParameter);
        return 0;
    }
    if (index >= 0) {
        m_inputDevices = WaveInLayer().ListDevices();
        if (static_cast<std::size_t>(index) >= m_inputDevices.size()) {
            SetError(errParameter);
            return 0;
        }
    }
    m_inputDevice = index;
    return 1;
}

// ---------------------------------------------------------------- operations built by other parts of the engine
// They keep their slots and report "Unknown error." until their stages and
// services are part of the player.
