/*
 * Encodes interleaved 16-bit PCM to Ogg Vorbis with libvorbisenc and libogg. Initialize sets up
 * the codec states, queues the three header packets and writes them at once. Encode converts
 * samples to floats, turns every finished block into packets and writes the full pages, and an
 * Encode of zero frames ends the stream and writes the rest. ClearCodec releases the states and
 * marks the encoder not ready, and Finish ends the stream before calling it.
 */
#include "audio/encoders/WVorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <iterator>
#include <new>

namespace {

enum Text : unsigned { kMemory = 3, kInit = 4, kFileWrite = 5, kCodec = 6, kUnknown = 7 };
const char16_t* const kTexts[] = {
    u"WVorbisEncoder::No error.",
    u"WVorbisEncoder::File open error.",
    u"WVorbisEncoder::Encoder is not ready.",
    u"WVorbisEncoder::Memory allocation fail.",
    u"WVorbisEncoder::Encoder initialization error.",
    u"WVorbisEncoder::File write error.",
    u"WVorbisEncoder::Encoding error.",
    u"WVorbisEncoder::Unknown error.",
};

}  // namespace

WVorbisEncoder::WVorbisEncoder() : EncoderBase(kTexts, std::size(kTexts)) {}

WVorbisEncoder::~WVorbisEncoder()
{
    Finish();
}

int WVorbisEncoder::Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                               const EncoderIo& io)
{
    // Only 16-bit input with one or two channels is taken, since Encode reads the samples as
    // 16-bit words.
    if (m_ready || bitsPerSample != 16 || channels < 1 || channels > 2) {
        SetError(kInit);
        return 0;
    }
    m_io = io;
    m_channels = channels;
    m_ended = false;
    vorbis_info_init(&m_info);
    // On failure only the info needs clearing, because nothing else has been set up yet.
    if (vorbis_encode_init_vbr(&m_info, static_cast<long>(channels), static_cast<long>(sampleRate), 0.4f) != 0) {
        vorbis_info_clear(&m_info);
        SetError(kInit);
        return 0;
    }
    vorbis_comment_init(&m_comment);
    vorbis_comment_add_tag(&m_comment, "ENCODER", "libQEAudio");
    vorbis_analysis_init(&m_dsp, &m_info);
    vorbis_block_init(&m_dsp, &m_block);
    ogg_stream_init(&m_stream, NewOggSerialNumber());
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&m_dsp, &m_comment, &header, &comment, &code);
    ogg_stream_packetin(&m_stream, &header);
    ogg_stream_packetin(&m_stream, &comment);
    ogg_stream_packetin(&m_stream, &code);
    m_ready = true;
    // The headers get pages of their own, so audio starts on a fresh page.
    if (!WritePages(true)) {
        // ClearCodec releases every state set up above and clears m_ready, so the destructor's
        // Finish does nothing more.
        ClearCodec();
        return 0;
    }
    return 1;
}

bool WVorbisEncoder::WritePage(const ogg_page& page)
{
    return WriteAll(page.header, static_cast<std::size_t>(page.header_len), kFileWrite) &&
        WriteAll(page.body, static_cast<std::size_t>(page.body_len), kFileWrite);
}

bool WVorbisEncoder::WritePages(bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&m_stream, &page) : ogg_stream_pageout(&m_stream, &page)) {
        if (!WritePage(page))
            return false;
        // The end-of-stream page is the last one, and nothing after it is written.
        if (ogg_page_eos(&page))
            break;
    }
    return true;
}

int WVorbisEncoder::Encode(const void* samples, std::uint32_t frames)
{
    if (!RequireReady())
        return 0;
    // Once the stream has ended, further calls succeed without writing anything.
    if (m_ended)
        return 1;
    if (frames) {
        float** buffer = vorbis_analysis_buffer(&m_dsp, static_cast<int>(frames));
        const auto* s = static_cast<const std::int16_t*>(samples);
        // Interleaved words become one float array per channel, scaled so that -32768 maps to
        // -1.0; for example, 1000 stereo frames fill two arrays of 1000 floats.
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < m_channels; ++c)
                buffer[c][i] = s[i * m_channels + c] / 32768.0f;
    } else {
        m_ended = true;
    }
    // A count of zero tells libvorbis that the input has ended, so the blocks taken below then
    // include the final ones.
    if (vorbis_analysis_wrote(&m_dsp, static_cast<int>(frames)) != 0) {
        SetError(kCodec);
        return 0;
    }
    while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
        if (vorbis_analysis(&m_block, nullptr) != 0 || vorbis_bitrate_addblock(&m_block) != 0) {
            SetError(kCodec);
            return 0;
        }
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&m_dsp, &packet) == 1) {
            ogg_stream_packetin(&m_stream, &packet);
            // Only full pages go out here; partial ones wait for more packets or for the final
            // flush.
            if (!WritePages(false))
                return 0;
        }
    }
    // At the end, whatever is left goes out, down to the last page.
    if (m_ended && !WritePages(true))
        return 0;
    return 1;
}

void WVorbisEncoder::ClearCodec()
{
    ogg_stream_clear(&m_stream);
    vorbis_block_clear(&m_block);
    vorbis_dsp_clear(&m_dsp);
    vorbis_comment_clear(&m_comment);
    vorbis_info_clear(&m_info);
    m_ready = false;
}

int WVorbisEncoder::Finish()
{
    if (!m_ready)
        return 1;
    // Ends the stream before the states are released; if the stream has already ended, this just
    // returns 1.
    const int flushed = Encode(nullptr, 0);
    ClearCodec();
    return flushed;
}

WAudioEncoder* CreateVorbisEncoder()
{
    return new (std::nothrow) WVorbisEncoder();
}
