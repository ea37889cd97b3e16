/*
 * Decodes headerless PCM by checking the raw format once in Initialize and then handing each
 * opened queue to a PcmFrameReader, which does the decoding, seeking and reversing. OpenStream
 * needs a successful Initialize first (m_rate non-zero). It fills the StreamFormat from the stored
 * options and the size of the front block. Most calls clear the error first, and failures go
 * through Fail, which records a code and returns 0. Close does its work only while m_open is set,
 * so the destructor can call it again safely.
 */
#include "audio/WPCMDecoder.h"

#include "audio/WBlockQueue.h"

namespace {

// Codes handed to m_error; Initialize's documented failures 5, 6 and 7 are kRate, kChannels and
// kBits.
enum : unsigned {
    kInvalidStream = 4,
    kRate = 5,
    kChannels = 6,
    kBits = 7,
    kSeekDynamic = 10,
    kSeekRange = 11,
    kReverseDynamic = 12,
    kNotSupported = 13,
};

}  // namespace

WPCMDecoder::WPCMDecoder() = default;

WPCMDecoder::~WPCMDecoder()
{
    Close();
}

int WPCMDecoder::Fail(unsigned code)
{
    m_error.Set(code);
    return 0;
}

int WPCMDecoder::Initialize(std::uintptr_t rate, std::uintptr_t channels, std::uintptr_t bits, std::uintptr_t bigEndian)
{
    m_error.Clear();
    // The upper bound rejects rates that would not fit the 32-bit m_rate when uintptr_t is wider.
    if (rate == 0 || rate > 0xFFFFFFFFu)
        return Fail(kRate);
    if (channels != 1 && channels != 2)
        return Fail(kChannels);
    if (bits != 8 && bits != 16)
        return Fail(kBits);
    m_rate = static_cast<std::uint32_t>(rate);
    m_channels = static_cast<std::uint32_t>(channels);
    m_bits = static_cast<std::uint32_t>(bits);
    // Only 16-bit samples have bytes to swap, so the flag is ignored for 8-bit input.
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
    // Closing first means a second OpenStream starts from a closed reader and a zeroed format.
    Close();
    const void* front = nullptr;
    std::uint32_t size = 0;
    // The queue is checked before the rate, so a missing or empty front block reports 4 even when
    // Initialize never ran.
    if (!queue || !queue->GetFront(&front, &size) || !front || size == 0)
        return Fail(kInvalidStream);
    if (m_rate == 0)  // never initialised
        return Fail(kRate);
    PcmFrameReader::Layout layout;
    layout.bits = m_bits;
    layout.channels = m_channels;
    layout.swapBytes = m_swapBytes;
    // A dynamic stream passes no data pointer and leaves the reader with the queue; otherwise the
    // front block's bytes and size are handed over.
    m_reader.Open(queue, dynamic != 0, dynamic ? nullptr : static_cast<const std::uint8_t*>(front), size, layout);
    std::uint32_t frameSize = m_reader.FrameSize();
    m_format.nSamplesPerSec = m_rate;
    m_format.nChannels = m_channels;
    // Output is described as 16-bit with 4-byte blocks whatever the input width, while the bitrate
    // uses the input frame size.
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    // The product is widened to 64 bits before narrowing; a 4-byte frame at 44100 Hz gives
    // 44100·4·8 = 1,411,200.
    m_format.nAvgBitrate = static_cast<std::uint32_t>(std::uint64_t(m_rate) * frameSize * 8);
    m_format.fVbr = 0;
    // A trailing partial frame is dropped: 1001 bytes with 4-byte frames gives 250.
    m_format.nLength = size / frameSize;
    m_format.pchDescription = m_channels == 2 ? "RAW PCM UNCOMPRESSED STEREO" : "RAW PCM UNCOMPRESSED MONO";
    m_open = true;
    return 1;
}

int WPCMDecoder::Close()
{
    if (m_open) {
        m_reader.Close();
        // The format is reset so that GetFormat and GetBitrate report zeros after Close.
        m_format = StreamFormat{};
        m_open = false;
    }
    return 1;
}

StreamFormat* WPCMDecoder::GetFormat()
{
    return &m_format;
}

TagRecord* WPCMDecoder::ReadTags(int, int, int, int, int)
{
    m_error.Set(kNotSupported);
    return nullptr;
}

int WPCMDecoder::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request)
        return DECODER_FAILED;
    if (!m_open) {
        // nFrames is zeroed so the caller sees no output from a closed decoder.
        request->nFrames = 0;
        return DECODER_FAILED;
    }
    return m_reader.Decode(*request);
}

int WPCMDecoder::SeekSample(std::uint32_t sample)
{
    m_error.Clear();
    if (!m_open)
        return Fail(kSeekRange);
    // Any reader result other than the two refusals counts as success.
    switch (m_reader.Seek(sample)) {
    case PcmFrameReader::Refusal::DynamicStream:
        return Fail(kSeekDynamic);
    case PcmFrameReader::Refusal::OutOfBounds:
        return Fail(kSeekRange);
    default:
        return 1;
    }
}

void WPCMDecoder::Destroy()
{
    // The object must come from new, and nothing may touch it after this call.
    delete this;
}

std::uint32_t WPCMDecoder::GetBitrate(int)
{
    // The argument is ignored; the value is 0 before OpenStream and after Close.
    return m_format.nAvgBitrate;
}

int WPCMDecoder::SetReverse(int reverse)
{
    m_error.Clear();
    // Every refusal is reported as kReverseDynamic.
    if (m_reader.SetReverse(reverse != 0) != PcmFrameReader::Refusal::None)
        return Fail(kReverseDynamic);
    return 1;
}

const char16_t* WPCMDecoder::GetErrorText()
{
    return m_error.Text();
}
