/*
 * Encodes interleaved 16-bit PCM to MP3 with LAME and writes it through the EncoderBase output.
 * Initialize configures LAME and sizes one output buffer for a piece of 1152 frames. Encode feeds
 * the input piece by piece and writes each piece's bytes at once, while an Encode of zero frames
 * flushes LAME and, when the output can seek, rewrites the first frame with the LAME tag. Finish
 * runs that flush and then releases LAME; the destructor calls Finish.
 */
#include "audio/encoders/WMp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace {

enum Text : unsigned { kInit = 3, kMemory = 4, kFileWrite = 5, kCodec = 6, kUnknown = 7 };
const char16_t* const kTexts[] = {
    u"WMp3Encoder::No error.",
    u"WMp3Encoder::File open error.",
    u"WMp3Encoder::Encoder is not ready.",
    u"WMp3Encoder::Encoder initialization error.",
    u"WMp3Encoder::Memory allocation fail.",
    u"WMp3Encoder::File write error.",
    u"WMp3Encoder::Encoding error.",
    u"WMp3Encoder::Unknown error.",
};

// LAME's own worst case for the MP3 bytes of n samples per channel.
std::size_t WorstCaseBytes(std::size_t samplesPerChannel)
{
    return samplesPerChannel + samplesPerChannel / 4 + 7200;
}

}  // namespace

WMp3Encoder::WMp3Encoder() : EncoderBase(kTexts, std::size(kTexts)) {}

WMp3Encoder::~WMp3Encoder()
{
    Finish();
}

int WMp3Encoder::Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                            const EncoderIo& io)
{
    // Refuses a second Initialize while ready, and any input other than 16-bit mono or stereo,
    // which are the only layouts Encode's two LAME calls handle.
    if (m_ready || bitsPerSample != 16 || channels < 1 || channels > 2) {
        SetError(kInit);
        return 0;
    }
    m_io = io;
    m_lame = lame_init();
    if (!m_lame) {
        SetError(kInit);
        return 0;
    }
    lame_set_num_channels(m_lame, static_cast<int>(channels));
    lame_set_in_samplerate(m_lame, static_cast<int>(sampleRate));
    lame_set_brate(m_lame, 128);
    lame_set_mode(m_lame, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_quality(m_lame, 7);
    lame_set_VBR(m_lame, vbr_off);
    // Every failure after lame_init closes LAME and nulls the pointer, so the destructor's Finish,
    // which returns at once when not ready, never sees a half-built state.
    if (lame_init_params(m_lame) < 0) {
        lame_close(m_lame);
        m_lame = nullptr;
        SetError(kInit);
        return 0;
    }
    m_channels = channels;
    m_piece = 1152;
    try {
        // With 1152 frames per piece the buffer holds 1152 + 288 + 7200 = 8640 bytes.
        m_output.resize(WorstCaseBytes(m_piece));
    } catch (const std::bad_alloc&) {
        lame_close(m_lame);
        m_lame = nullptr;
        SetError(kMemory);
        return 0;
    }
    m_ready = true;
    return 1;
}

int WMp3Encoder::Encode(const void* samples, std::uint32_t frames)
{
    if (!RequireReady())
        return 0;
    if (frames == 0)
        return Flush();
    const auto* s = static_cast<const short*>(samples);
    while (frames) {
        // Pieces never exceed m_piece frames, so each call's output fits the buffer sized in
        // Initialize; for example, 3000 frames go as 1152, 1152 and 696.
        const std::uint32_t n = std::min(frames, m_piece);
        const int size = static_cast<int>(m_output.size());
        const int got = m_channels == 2
            ? lame_encode_buffer_interleaved(m_lame, const_cast<short*>(s), static_cast<int>(n), m_output.data(), size)
            : lame_encode_buffer(m_lame, s, s, static_cast<int>(n), m_output.data(), size);
        if (got < 0) {
            // A result of -1 is reported as a memory failure, and any other negative result as an
            // encoding error.
            SetError(got == -1 ? kMemory : kCodec);
            return 0;
        }
        if (got > 0 && !WriteAll(m_output.data(), static_cast<std::size_t>(got), kFileWrite))
            return 0;
        s += std::size_t(n) * m_channels;
        frames -= n;
    }
    return 1;
}

int WMp3Encoder::Flush()
{
    const int got = lame_encode_flush(m_lame, m_output.data(), static_cast<int>(m_output.size()));
    if (got < 0) {
        SetError(kCodec);
        return 0;
    }
    if (got > 0 && !WriteAll(m_output.data(), static_cast<std::size_t>(got), kFileWrite))
        return 0;
    // The first frame was written as a placeholder for the LAME tag (stream
    // length, encoder delay and padding, for gapless decoding); fill it in
    // when the output can seek.
    const std::size_t tagBytes = lame_get_lametag_frame(m_lame, m_output.data(), m_output.size());
    if (tagBytes > 0 && tagBytes <= m_output.size() && m_io.seek && m_io.seek(0, m_io.user))
        return WriteAll(m_output.data(), tagBytes, kFileWrite) ? 1 : 0;
    return 1;
}

int WMp3Encoder::Finish()
{
    if (!m_ready)
        return 1;
    // Encoding zero frames flushes, so it must run before lame_close and while m_ready is still
    // set, or RequireReady would refuse it.
    const int flushed = Encode(nullptr, 0);
    lame_close(m_lame);
    m_lame = nullptr;
    m_output.clear();
    m_output.shrink_to_fit();
    m_ready = false;
    return flushed;
}

WAudioEncoder* CreateMp3Encoder()
{
    // Returns null rather than throwing when allocation fails.
    return new (std::nothrow) WMp3Encoder();
}
