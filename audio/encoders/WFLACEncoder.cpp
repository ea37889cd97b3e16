/*
 * Encodes interleaved 16-bit PCM as FLAC, either native or inside Ogg, through libFLAC's stream
 * encoder. Static callbacks get the encoder object back as libFLAC's client data and route writes,
 * seeks, tells and, for Ogg, reads to the owner's EncoderIo. A write failure sets m_writeFailed,
 * so a later failure is reported as a file write error rather than a codec error. Initialize
 * applies every setting before init, Encode widens samples to 32 bits, and Finish completes the
 * stream and deletes the libFLAC encoder.
 */
#include "audio/encoders/WFLACEncoder.h"

#include <iterator>
#include <new>

namespace {

enum Text : unsigned { kInit = 3, kMemory = 4, kFileWrite = 5, kCodec = 6, kUnknown = 7 };
const char16_t* const kTexts[] = {
    u"WFLACEncoder::No error.",
    u"WFLACEncoder::File open error.",
    u"WFLACEncoder::Encoder is not ready.",
    u"WFLACEncoder::Encoder initialization error",
    u"WFLACEncoder::Memory allocation fail.",
    u"WFLACEncoder::File write error.",
    u"WFLACEncoder::Encoding error.",
    u"WFLACEncoder::Unknown error.",
};

}  // namespace

WFLACEncoder::WFLACEncoder(bool ogg) : EncoderBase(kTexts, std::size(kTexts)), m_ogg(ogg) {}

WFLACEncoder::~WFLACEncoder()
{
    // Finishing in the destructor lets Destroy complete the file; for a finished or never-ready
    // encoder it does nothing.
    Finish();
}

FLAC__StreamEncoderReadStatus WFLACEncoder::ReadCallback(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* bytes,
                                                         void* self)
{
    auto* e = static_cast<WFLACEncoder*>(self);
    // Only the Ogg init passes this callback, and it aborts when the owner gave no read callback.
    if (*bytes == 0 || !e->m_io.read)
        return FLAC__STREAM_ENCODER_READ_STATUS_ABORT;
    // libFLAC's size_t request is capped at 1 GiB so that it fits the 32-bit callback.
    const std::uint32_t want = *bytes > 0x40000000 ? 0x40000000u : static_cast<std::uint32_t>(*bytes);
    *bytes = e->m_io.read(buffer, want, e->m_io.user);
    // A read that returns zero bytes is taken as the end of the stream.
    return *bytes == 0 ? FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
}

FLAC__StreamEncoderWriteStatus WFLACEncoder::WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                           size_t bytes, uint32_t, uint32_t, void* self)
{
    auto* e = static_cast<WFLACEncoder*>(self);
    if (e->WriteAll(buffer, bytes, kFileWrite))
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    // Recorded so that Initialize, Encode and Finish can report a file write error instead of a
    // codec error.
    e->m_writeFailed = true;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus WFLACEncoder::SeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
{
    auto* e = static_cast<WFLACEncoder*>(self);
    // Without an owner seek or tell callback, libFLAC is told the operation is unsupported rather
    // than failed.
    if (!e->m_io.seek)
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    return e->m_io.seek(offset, e->m_io.user) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                              : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus WFLACEncoder::TellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
{
    auto* e = static_cast<WFLACEncoder*>(self);
    if (!e->m_io.tell)
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    const std::int64_t at = e->m_io.tell(e->m_io.user);
    if (at < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

int WFLACEncoder::Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                             const EncoderIo& io)
{
    // Only 16-bit mono or stereo is accepted; a ready encoder must be finished before it is
    // initialized again.
    if (m_ready || bitsPerSample != 16 || channels < 1 || channels > 2) {
        SetError(kInit);
        return 0;
    }
    m_io = io;
    m_channels = channels;
    // Cleared before init, because init already writes the stream header through WriteCallback.
    m_writeFailed = false;
    m_encoder = FLAC__stream_encoder_new();
    if (!m_encoder) {
        SetError(kInit);
        return 0;
    }
    // All settings must be applied before the init call; a total of 0 means the length is not
    // known in advance.
    bool ok = FLAC__stream_encoder_set_verify(m_encoder, false) &&
        FLAC__stream_encoder_set_compression_level(m_encoder, 5) &&
        FLAC__stream_encoder_set_channels(m_encoder, channels) &&
        FLAC__stream_encoder_set_bits_per_sample(m_encoder, bitsPerSample) &&
        FLAC__stream_encoder_set_sample_rate(m_encoder, sampleRate) &&
        FLAC__stream_encoder_set_total_samples_estimate(m_encoder, 0);
    if (ok && m_ogg)
        ok = FLAC__stream_encoder_set_ogg_serial_number(m_encoder, NewOggSerialNumber());
    if (!ok) {
        FLAC__stream_encoder_delete(m_encoder);
        m_encoder = nullptr;
        SetError(kInit);
        return 0;
    }
    // `this` is the client data that every callback casts back to the encoder.
    const FLAC__StreamEncoderInitStatus status = m_ogg
        ? FLAC__stream_encoder_init_ogg_stream(m_encoder, &ReadCallback, &WriteCallback, &SeekCallback, &TellCallback,
                                               nullptr, this)
        : FLAC__stream_encoder_init_stream(m_encoder, &WriteCallback, &SeekCallback, &TellCallback, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_delete(m_encoder);
        m_encoder = nullptr;
        SetError(m_writeFailed ? kFileWrite : kInit);
        return 0;
    }
    m_ready = true;
    return 1;
}

int WFLACEncoder::Encode(const void* samples, std::uint32_t frames)
{
    if (!RequireReady())
        return 0;
    // Zero frames marks the end, but libFLAC keeps its last partial block until Finish, so nothing
    // is flushed here.
    if (frames == 0)
        return 1;
    // One 32-bit value per sample: 1000 stereo frames need 2000 values.
    const std::size_t values = std::size_t(frames) * m_channels;
    try {
        if (m_buffer.size() < values)
            m_buffer.resize(values);
    } catch (const std::bad_alloc&) {
        SetError(kMemory);
        return 0;
    }
    const auto* s = static_cast<const std::int16_t*>(samples);
    for (std::size_t i = 0; i < values; ++i)
        m_buffer[i] = s[i];
    if (!FLAC__stream_encoder_process_interleaved(m_encoder, m_buffer.data(), frames)) {
        SetError(m_writeFailed ? kFileWrite : kCodec);
        return 0;
    }
    return 1;
}

int WFLACEncoder::Finish()
{
    if (!m_ready)
        return 1;
    // The finish result is kept while the libFLAC encoder is deleted either way.
    const bool finished = FLAC__stream_encoder_finish(m_encoder);
    FLAC__stream_encoder_delete(m_encoder);
    m_encoder = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    // Cleared so that a second Finish returns 1 without touching the deleted encoder.
    m_ready = false;
    if (!finished) {
        SetError(m_writeFailed ? kFileWrite : kCodec);
        return 0;
    }
    return 1;
}

WAudioEncoder* CreateFlacEncoder()
{
    return new (std::nothrow) WFLACEncoder(false);
}

WAudioEncoder* CreateOggFlacEncoder()
{
    return new (std::nothrow) WFLACEncoder(true);
}
