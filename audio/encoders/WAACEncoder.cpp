/*
 * Encodes interleaved 16-bit PCM as ADTS-framed AAC through FAAC and writes each frame through the
 * owner's callback. Initialize opens and configures FAAC and sizes its buffers from what FAAC
 * reports. Encode queues incoming bytes and feeds FAAC one full input block at a time. A call with
 * zero frames encodes the partial tail and drains FAAC, and Finish runs that drain before it
 * closes FAAC.
 */
#include "audio/encoders/WAACEncoder.h"

#include <faac.h>

#include <iterator>
#include <new>

namespace {

// Indices 0 to 2 are the shared ones from EncoderBase; these follow on in kTexts.
enum Text : unsigned { kInit = 3, kMemory = 4, kFileWrite = 5, kCodec = 6, kUnknown = 7 };
const char16_t* const kTexts[] = {
    u"WAACEncoder::No error.",
    u"WAACEncoder::File open error.",
    u"WAACEncoder::Encoder is not ready.",
    u"WAACEncoder::Encoder initialization error.",
    u"WAACEncoder::Memory allocation fail.",
    u"WAACEncoder::File write error.",
    u"WAACEncoder::Encoding error.",
    u"WAACEncoder::Unknown error.",
};

// A bound on the drain: FAAC holds a few frames of look-ahead, never more.
constexpr int kMaxDrainCalls = 64;

}  // namespace

WAACEncoder::WAACEncoder() : EncoderBase(kTexts, std::size(kTexts)) {}

WAACEncoder::~WAACEncoder()
{
    Finish();
}

int WAACEncoder::Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                            const EncoderIo& io)
{
    // Only 16-bit mono or stereo is accepted, and a ready encoder must be finished before it can
    // be initialized again.
    if (m_ready || bitsPerSample != 16 || channels < 1 || channels > 2) {
        SetError(kInit);
        return 0;
    }
    m_io = io;
    m_bytesPerFrame = channels * bitsPerSample / 8;
    // FAAC reports how many 16-bit values one input block takes and the largest frame it can
    // output, and both of these size the buffers.
    m_faac = faacEncOpen(sampleRate, channels, &m_inputSamples, &m_maxOutput);
    if (!m_faac || m_inputSamples == 0) {
        if (m_faac)
            faacEncClose(static_cast<faacEncHandle>(m_faac));
        m_faac = nullptr;
        SetError(kInit);
        return 0;
    }
    auto handle = static_cast<faacEncHandle>(m_faac);
    faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(handle);
    config->mpegVersion = MPEG2;
    config->aacObjectType = LOW;
    config->allowMidside = 1;
    config->useLfe = 0;
    config->useTns = 0;
    config->bitRate = 0;  // quality-driven
    config->quantqual = 100;
    config->outputFormat = 1;  // ADTS
    config->inputFormat = FAAC_INPUT_16BIT;
    config->shortctl = SHORTCTL_NORMAL;
    if (!faacEncSetConfiguration(handle, config)) {
        faacEncClose(handle);
        m_faac = nullptr;
        SetError(kInit);
        return 0;
    }
    // Bytes per input block: for example, 2048 values make 4096 bytes.
    m_chunkBytes = static_cast<std::uint32_t>(m_inputSamples) * 2;
    try {
        m_output.resize(m_maxOutput);
        m_samples.resize(m_inputSamples);
    } catch (const std::bad_alloc&) {
        faacEncClose(handle);
        m_faac = nullptr;
        SetError(kMemory);
        return 0;
    }
    m_queue.Reset(1);
    m_ready = true;
    return 1;
}

int WAACEncoder::EncodeBlock(unsigned samples)
{
    // With 16-bit input FAAC reads the buffer as 16-bit values.
    const int got = faacEncEncode(static_cast<faacEncHandle>(m_faac),
                                  samples ? reinterpret_cast<std::int32_t*>(m_samples.data()) : nullptr, samples,
                                  m_output.data(), static_cast<unsigned>(m_output.size()));
    if (got < 0) {
        SetError(kCodec);
        return -1;
    }
    // A call that yields nothing writes nothing; only a positive count is real output.
    if (got > 0 && !WriteAll(m_output.data(), static_cast<std::size_t>(got), kFileWrite))
        return -1;
    return got;
}

int WAACEncoder::Encode(const void* samples, std::uint32_t frames)
{
    if (!RequireReady())
        return 0;
    if (frames) {
        const std::uint64_t bytes = std::uint64_t(frames) * m_bytesPerFrame;
        // PushBack takes a 32-bit size, so a larger request is refused as a memory failure, as is
        // a push that fails.
        if (bytes > 0xFFFFFFFFull || m_queue.PushBack(samples, static_cast<std::uint32_t>(bytes)) == 0) {
            SetError(kMemory);
            return 0;
        }
    }
    // Only whole blocks go to FAAC here; leftover bytes wait for the next call or for the end.
    while (m_queue.GetSize() >= m_chunkBytes) {
        m_queue.Read(m_samples.data(), m_chunkBytes);
        if (EncodeBlock(static_cast<unsigned>(m_inputSamples)) < 0)
            return 0;
    }
    if (frames)
        return 1;
    // The end: the partial block, then empty calls until FAAC gives nothing.
    if (const std::uint32_t rest = m_queue.GetSize()) {
        m_queue.Read(m_samples.data(), rest);
        // The tail's byte count halves to 16-bit values: a 1000-byte tail is 500 values.
        if (EncodeBlock(rest / 2) < 0)
            return 0;
    }
    // The drain stops at the first empty result, or after kMaxDrainCalls calls if FAAC keeps
    // producing output.
    for (int i = 0; i < kMaxDrainCalls; ++i) {
        const int got = EncodeBlock(0);
        if (got < 0)
            return 0;
        if (got == 0)
            break;
    }
    return 1;
}

int WAACEncoder::Finish()
{
    if (!m_ready)
        return 1;
    // The flush runs before m_ready is cleared, because Encode refuses an encoder that is not
    // ready.
    const int flushed = Encode(nullptr, 0);
    faacEncClose(static_cast<faacEncHandle>(m_faac));
    m_faac = nullptr;
    m_output.clear();
    m_samples.clear();
    m_queue.Clear();
    m_ready = false;
    // FAAC is closed and the buffers are emptied even when the flush failed; the flush result is
    // what the caller gets.
    return flushed;
}

WAudioEncoder* CreateAacEncoder()
{
    // NULL when memory runs out.
    return new (std::nothrow) WAACEncoder();
}
