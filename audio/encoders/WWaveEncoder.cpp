/*
 * Writes the given PCM bytes unchanged, either as a RIFF WAVE file or with no header. Initialize
 * writes a 44-byte header whose two size fields are zero. Encode appends whole frames and counts
 * the data bytes, and Finish seeks back to write the real sizes.
 */
#include "audio/encoders/WWaveEncoder.h"

#include <iterator>
#include <new>
#include <vector>

namespace {

enum Text : unsigned { kFileWrite = 3, kSizeLimit = 4, kUnknown = 5 };
const char16_t* const kTexts[] = {
    u"WWaveEncoder::No error.",
    u"WWaveEncoder::File open error.",
    u"WWaveEncoder::Encoder is not ready.",
    u"WWaveEncoder::File write error.",
    u"WWaveEncoder::WAVE file size limit reached.",
    u"WWaveEncoder::Unknown error.",
};

// Writes little-endian, so 0x1234 goes out as 0x34 then 0x12; Put32 writes its low half first.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    // Byte by byte: GCC 12 with ThreadSanitizer takes a range insert into
    // the empty header for an overflow and warns.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

WWaveEncoder::WWaveEncoder(bool headerless) : EncoderBase(kTexts, std::size(kTexts)), m_headerless(headerless) {}

WWaveEncoder::~WWaveEncoder()
{
    Finish();
}

int WWaveEncoder::Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                             const EncoderIo& io)
{
    m_io = io;
    // Two channels at 16 bits give 4 bytes per frame, while zero channels, or channels times bits
    // under 8, give 0, which is refused.
    m_bytesPerFrame = channels * bitsPerSample / 8;
    m_dataBytes = 0;
    if (!m_bytesPerFrame) {
        SetError(kUnknown);
        return 0;
    }
    if (!m_headerless) {
        std::vector<std::uint8_t> header;
        PutTag(header, "RIFF");
        Put32(header, 0);
        PutTag(header, "WAVE");
        PutTag(header, "fmt ");
        Put32(header, 16);
        Put16(header, 1);
        Put16(header, channels);
        Put32(header, sampleRate);
        // Byte rate and block align: 44100 Hz stereo at 16 bits gives 176400 and 4.
        Put32(header, sampleRate * channels * bitsPerSample / 8);
        Put16(header, channels * (bitsPerSample / 8));
        Put16(header, bitsPerSample);
        PutTag(header, "data");
        Put32(header, 0);
        if (!WriteAll(header.data(), header.size(), kFileWrite))
            return 0;
    }
    m_ready = true;
    return 1;
}

int WWaveEncoder::Encode(const void* samples, std::uint32_t frames)
{
    if (!RequireReady())
        return 0;
    // The count is taken in 64 bits so the product cannot wrap, and headerless output skips the
    // size check.
    const std::uint64_t bytes = std::uint64_t(frames) * m_bytesPerFrame;
    if (!bytes)
        return 1;
    if (!m_headerless && m_dataBytes + bytes > kMaxDataBytes) {
        SetError(kSizeLimit);
        return 0;
    }
    if (!WriteAll(samples, bytes, kFileWrite))
        return 0;
    m_dataBytes += bytes;
    return 1;
}

int WWaveEncoder::Finish()
{
    if (!m_ready)
        return 1;
    // m_ready is cleared first, so a failed patch still leaves the encoder finished and a second
    // Finish returns 1.
    m_ready = false;
    if (m_headerless)
        return 1;
    std::vector<std::uint8_t> riff, data;
    // The RIFF size counts the 36 header bytes after its own field plus the data, so 4000 data
    // bytes give 4036; Encode's limit keeps it within 32 bits.
    Put32(riff, static_cast<std::uint32_t>(m_dataBytes + 36));
    Put32(data, static_cast<std::uint32_t>(m_dataBytes));
    // Needs a seekable output: offset 4 holds the RIFF size and offset 40 the data size.
    if (!m_io.seek || !m_io.seek(4, m_io.user) || !WriteAll(riff.data(), 4, kFileWrite) || !m_io.seek(40, m_io.user) ||
        !WriteAll(data.data(), 4, kFileWrite)) {
        SetError(kFileWrite);
        return 0;
    }
    return 1;
}

WAudioEncoder* CreateWaveEncoder()
{
    return new (std::nothrow) WWaveEncoder(false);
}

WAudioEncoder* CreatePcmEncoder()
{
    return new (std::nothrow) WWaveEncoder(true);
}
