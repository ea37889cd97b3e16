/*
 * Decodes raw PCM, which has no header of its own, so its layout (rate, one or two channels, 8 or
 * 16 bits, byte order) must be set by Initialize before OpenStream, which refuses a zero rate.
 * OpenStream hands that layout to the frame reader and fills the stream format from it: output is
 * always 16-bit with a block align of 4.
 */
#include "audio/decoders/WPCMDecoder.h"

#include "audio/WBlockQueue.h"

namespace {

using enum PcmError;

}  // namespace

WPCMDecoder::WPCMDecoder() : PcmStreamDecoder(DecoderKind::Pcm) {}

WPCMDecoder::~WPCMDecoder()
{
    Close();
}

int WPCMDecoder::Initialize(std::uintptr_t rate, std::uintptr_t channels, std::uintptr_t bits, std::uintptr_t bigEndian)
{
    m_error.Clear();
    if (rate == 0 || rate > 0xFFFFFFFFu)
        return Fail(kRate);
    if (channels != 1 && channels != 2)
        return Fail(kChannels);
    if (bits != 8 && bits != 16)
        return Fail(kBits);
    m_rate = static_cast<std::uint32_t>(rate);
    m_channels = static_cast<std::uint32_t>(channels);
    m_bits = static_cast<std::uint32_t>(bits);
    // Swapping only means something for 16-bit samples: 8-bit samples are single bytes.
    m_swapBytes = bigEndian != 0 && bits == 16;
    return 1;
}

int WPCMDecoder::Uninitialize()
{
    m_error.Clear();
    return 1;
}

int WPCMDecoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    m_error.Clear();
    Close();
    const std::uint8_t* front = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, front, size))
        return Fail(kInvalidStream);
    if (m_rate == 0)  // never initialised
        return Fail(kRate);
    PcmFrameReader::Layout layout;
    layout.bits = m_bits;
    layout.channels = m_channels;
    layout.swapBytes = m_swapBytes;
    // A live stream gets no front bytes: the reader takes its data from the queue.
    m_reader.Open(queue, dynamic != 0, dynamic ? nullptr : front, size, layout);
    std::uint32_t frameSize = m_reader.FrameSize();
    m_format.nSamplesPerSec = m_rate;
    m_format.nChannels = m_channels;
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    // With 4-byte frames, 44100 Hz gives 44100 * 4 * 8 = 1,411,200 bit/s.
    m_format.nAvgBitrate = static_cast<std::uint32_t>(std::uint64_t(m_rate) * frameSize * 8);
    m_format.fVbr = 0;
    // Whole frames of the front block only: 10 bytes of 4-byte frames give 2.
    m_format.nLength = size / frameSize;
    m_format.pchDescription = m_channels == 2 ? "RAW PCM UNCOMPRESSED STEREO" : "RAW PCM UNCOMPRESSED MONO";
    m_open = true;
    return 1;
}

int WPCMDecoder::Close()
{
    if (m_open) {
        m_reader.Close();
        m_format = StreamFormat{};
        m_open = false;
    }
    return 1;
}

TagRecord* WPCMDecoder::ReadTags(int, int, int, int, int)
{
    m_error.Set(kNotSupported);
    return nullptr;
}
