/*
 * Presents the card's recording input through the decoder interface. Initialize copies the options
 * and creates its own wave-in system when none is given. OpenStream opens the device, tries to
 * select the recording source and starts capture. OnCapture fills the locked queue from the
 * capture thread, DecodeChunk drains it on the caller's thread, and Close stops the device before
 * clearing the queue.
 */
#include "audio/wavein/WWaveIn.h"

#include "audio/wavein/RecordingSource.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using enum WaveInError;

constexpr std::uint32_t kFrameBytes = 4;
// 44100 frames × 32 bits gives 1411200 bits per second.
constexpr std::uint32_t kBitrate = WWaveIn::kRate * 32;

}  // namespace

WWaveIn::WWaveIn()
{
    m_recorded.Reset(1);
}

WWaveIn::~WWaveIn()
{
    Close();
}

// Keeps the code for GetErrorText and returns 0, so a failing method can return the call directly.
int WWaveIn::Fail(WaveInError code)
{
    m_error.Set(code);
    return 0;
}

int WWaveIn::Initialize(std::uintptr_t options, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    const auto* o = reinterpret_cast<const LineInOptions*>(options);
    // The other three parameters are unused; e.g. a bufferMs of 40 fails with kBufferTooSmall.
    if (!o || o->bufferMs < 50)
        return Fail(kBufferTooSmall);
    m_options = *o;
    m_name = o->name ? o->name : "";
    // The text now lives in m_name, so the caller's pointer is not kept past this call.
    m_options.name = nullptr;
    if (!m_options.system) {
        m_ownSystem = platform::CreateAlsaWaveInSystem();
        m_options.system = m_ownSystem.get();
    }
    return 1;
}

int WWaveIn::Uninitialize()
{
    return 1;
}

void WWaveIn::OnCapture(void* context, platform::WaveInEvent event, const std::uint8_t* data, std::uint32_t bytes)
{
    auto* self = static_cast<WWaveIn*>(context);
    // Runs on the capture thread; Lost only raises the atomic flag, which DecodeChunk reads
    // without the lock.
    if (event == platform::WaveInEvent::Lost) {
        self->m_lost = true;
        return;
    }
    if (!bytes)
        return;
    std::lock_guard lock(self->m_lock);
    self->m_recorded.PushBack(data, bytes);
    // only the most recent span is kept
    const std::uint32_t size = self->m_recorded.GetSize();
    // E.g. with a limit of 176400 bytes, a queue of 180000 drops its oldest 3600.
    if (size > self->m_limit)
        self->m_recorded.Skip(size - self->m_limit);
}

int WWaveIn::OpenStream(WBlockQueue*, int, int, int)
{
    // Close clears m_name, so the name from Initialize is saved across it.
    const std::string name = m_name;
    Close();
    m_name = name;
    m_error.Clear();
    if (!m_options.system)
        return Fail(kCannotOpen);
    // A bufferMs of 1000 gives 44100 frames, 176400 bytes; the 64-bit product keeps bufferMs ×
    // 44100 from overflowing. The limit and the flag are set before the device opens because
    // OnCapture reads both.
    m_limit = static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_options.bufferMs) * kRate / 1000) * kFrameBytes;
    m_lost = false;
    const platform::WaveInFormat format{kRate, 2};
    m_device = m_options.system->Open(m_options.device, format, kBufferFrames, &WWaveIn::OnCapture, this);
    if (!m_device)
        return Fail(kCannotOpen);
    // a source that cannot be selected is left as it is
    auto mixer = m_options.system->OpenMixer(m_options.device);
    if (!mixer || !SelectRecordingSource(*mixer, m_options.source, m_name, m_options.volume)) {
        m_options.source = kNoRecordingSource;
        m_name.clear();
    }
    // A kept name comes first, then the first line name for sources 0 to 13, then the text for the
    // user entry 14, else the unknown text.
    if (!m_name.empty())
        m_description = m_name;
    else if (m_options.source < 14)
        m_description = kRecordingSources[m_options.source].names[0];
    else if (m_options.source == 14)
        m_description = "WaveIn://";
    else
        m_description = "WaveIn://unknown";
    if (!m_device->Start()) {
        m_device.reset();
        return Fail(kCannotOpen);
    }
    // The format holds a pointer into m_description, which must stay unchanged while the stream is
    // open.
    m_format = StreamFormat{kRate, 2, 16, kFrameBytes, kBitrate, 0, 0, m_description.c_str()};
    m_position = 0;
    m_open = true;
    return 1;
}

int WWaveIn::Close()
{
    m_name.clear();
    if (m_device) {
        m_device->Stop();  // joins the capture thread: no callback runs after this
        m_device.reset();
    }
    {
        // Cleared only after the device has stopped, so no callback refills it.
        std::lock_guard lock(m_lock);
        m_recorded.Clear();
    }
    if (m_open) {
        m_format = StreamFormat{};
        m_position = 0;
        m_open = false;
    }
    return 1;
}

StreamFormat* WWaveIn::GetFormat()
{
    return &m_format;
}

TagRecord* WWaveIn::ReadTags(int, int, int, int, int)
{
    Fail(kNotSupported);
    return nullptr;
}

int WWaveIn::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request || !request->pSamples || !m_open)
        return DECODER_FAILED;
    request->nBlocksQueued = request->nBytesQueued = request->nBlocksConsumed = 0;
    const std::uint32_t wanted = request->nFrames;
    const std::uint32_t bytes = wanted * kFrameBytes;
    std::uint32_t queued = 0;
    // Waits at most kWaits × kWaitMs = 96 ms for a full chunk, leaving early once the card is
    // lost.
    for (int wait = 0; wait < kWaits; ++wait) {
        {
            std::lock_guard lock(m_lock);
            queued = m_recorded.GetSize();
        }
        if (queued >= bytes || m_lost)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
    }
    std::uint32_t frames = wanted;
    if (queued < bytes) {
        // the card is gone: what it recorded is handed out, then the stream fails
        if (m_lost) {
            std::lock_guard lock(m_lock);
            // Only whole frames are read, e.g. 10 queued bytes give 8 bytes, 2 frames.
            frames = m_recorded.Read(request->pSamples, queued - queued % kFrameBytes) / kFrameBytes;
            if (!frames) {
                // The input is no longer there to be read: the device's own text.
                Fail(kCannotOpen);
                return DECODER_FAILED;
            }
        } else {
            // The card is still there but short: a full chunk of silence is reported as the wanted
            // frames.
            std::memset(request->pSamples, 0, bytes);
        }
    } else {
        std::uint32_t got = 0;
        {
            std::lock_guard lock(m_lock);
            got = m_recorded.Read(request->pSamples, bytes);
        }
        frames = got / kFrameBytes;
        // A read that yields no whole frame becomes silence as well.
        if (!frames) {
            std::memset(request->pSamples, 0, bytes);
            frames = wanted;
        }
    }
    request->nFrames = frames;
    request->nStartPos = m_position;
    m_position += frames;
    request->nEndPos = m_position;
    return DECODER_OK;
}

int WWaveIn::SeekSample(std::uint32_t)
{
    m_error.Clear();
    // Live input cannot seek: the sample is ignored and positions restart at 0.
    m_position = 0;
    return 1;
}

void WWaveIn::Destroy()
{
    delete this;
}

std::uint32_t WWaveIn::GetBitrate(int)
{
    return kBitrate;
}

int WWaveIn::SetReverse(int)
{
    return Fail(kReverse);
}

const char16_t* WWaveIn::GetErrorText()
{
    return m_error.Text();
}
