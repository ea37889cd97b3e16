/*
 * Decodes AC-3 through liba52 into packed 16-bit stereo. OpenStream finds the first sync frame
 * that fits in the front block and, for a complete stream, records every frame's offset and length
 * in m_frames. It then fills m_format from the first frame's rate and flags. Complete streams
 * decode through DecodeFrame by index; live streams go through DecodeLive, which peeks the queue
 * and drops each frame once it is taken. Both paths end in DecodeBytes, and ResetCodec swaps in a
 * fresh liba52 state.
 */
#include "audio/decoders/WAC3Decoder.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using enum Ac3Error;

constexpr std::uint32_t kSyncBytes = 7;
constexpr int kBlocks = 6;
constexpr std::uint32_t kBlockSamples = 256;

// liba52 writes level 1.0 around a bias of 384: the sample sits in the low
// mantissa bits of the float.
std::int16_t BiasedToInt16(float value)
{
    // The float's bit pattern is compared as an unsigned integer: patterns above the upper bound
    // clamp to 32767, those at or below the lower bound clamp to -32768, and between them the
    // distance from the biased zero's pattern is the sample.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if (bits > 0x43C07FFFu)
        return 32767;
    if (bits <= 0x43BF7FFFu)
        return -32768;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(bits) - 0x43C00000);
}

const char* Description(int flags)
{
    // Only the low four bits are read; 1, 8 and 9 fall to the default, and 11 to 15 give an empty
    // text.
    switch (flags & 15) {
    case 0:
        return "AC3 Dual mono";
    case 2:
        return "AC3 Stereo";
    case 3:
        return "AC3 3 front channels";
    case 4:
        return "AC3 2 front, 1 rear surround channel";
    case 5:
        return "AC3 3 front, 1 rear surround channel";
    case 6:
        return "AC3 2 front, 2 rear surround channels";
    case 7:
        return "AC3 3 front, 2 rear surround channels";
    case 10:
        return "AC3 Dolby surround compatible stereo";
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return "";
    default:
        return "AC3 Mono";
    }
}

}  // namespace

WAC3Decoder::WAC3Decoder() : FramedDecoder(DecoderKind::Ac3, {kSeekLive, kSeekRange, kReverseLive}, 0) {}

WAC3Decoder::~WAC3Decoder()
{
    Close();
    Uninitialize();
}

int WAC3Decoder::Initialize(std::uintptr_t scan, std::uintptr_t index, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    m_scanFlag = scan != 0;
    m_indexFlag = index != 0;
    // 31 blocks of 256 samples, 7936 frames; a failed reservation fails Initialize with kMemory.
    if (!m_pcm.Reserve(31 * kBlockSamples))
        return Fail(kMemory);
    return 1;
}

int WAC3Decoder::Uninitialize()
{
    m_pcm.Release();
    return 1;
}

bool WAC3Decoder::NewState()
{
    // Any previous state is freed first, so this serves both opening and resetting.
    if (m_state)
        a52_free(m_state);
    m_state = a52_init(0);
    return m_state != nullptr;
}

int WAC3Decoder::SyncAt(const std::uint8_t* p, int* flags, int* rate, int* bitrate)
{
    std::uint8_t head[kSyncBytes];
    // Only 7 bytes are read, into a local copy; a frame is accepted only with a positive length
    // and a positive rate, and callers check the rate against m_rate themselves.
    std::memcpy(head, p, kSyncBytes);
    const int length = a52_syncinfo(head, flags, rate, bitrate);
    return length > 0 && *rate > 0 ? length : 0;
}

int WAC3Decoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    Close();
    m_error.Clear();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, data, size))
        return Fail(kInvalidStream);
    if (!NewState())
        return Fail(kInitFailed);
    m_dynamic = dynamic != 0;
    m_queue = queue;
    // the first frame that fits in the block
    std::uint32_t pos = 0;
    int flags = 0, rate = 0, bitrate = 0, length = 0;
    // Moves one byte at a time until a header's frame fits in the rest of the block: a header at
    // 10 in a 100-byte block, announcing 96 bytes, is passed over because only 90 remain.
    for (; pos + kSyncBytes <= size; ++pos) {
        length = SyncAt(data + pos, &flags, &rate, &bitrate);
        if (length && static_cast<std::uint32_t>(length) <= size - pos)
            break;
    }
    // The loop ended without a fitting frame, or the block is shorter than one header.
    if (pos + kSyncBytes > size || !length) {
        Close();
        return Fail(kInvalidStream);
    }
    m_rate = rate;
    m_firstFlags = flags;
    m_headerBitrate = static_cast<std::uint32_t>(bitrate);
    m_data = data + pos;
    m_size = size - pos;
    if (m_dynamic) {
        // Drops the garbage in front of the first frame so that DecodeLive's first peek lands on a
        // header.
        if (pos)
            queue->Skip(pos);
    } else {
        // every frame, so that the length is exact
        for (std::uint32_t at = 0; at + kSyncBytes <= m_size;) {
            int f = 0, r = 0, b = 0;
            const int n = SyncAt(m_data + at, &f, &r, &b);
            // A header of another rate, or a frame running past the data, is taken as garbage, and
            // the search resumes one byte on.
            if (!n || r != m_rate || static_cast<std::uint32_t>(n) > m_size - at) {
                ++at;
                continue;
            }
            try {
                // Offsets are relative to m_data, not to the block's start.
                m_frames.push_back({at, static_cast<std::uint32_t>(n)});
            } catch (const std::bad_alloc&) {
                Close();
                return Fail(kMemory);
            }
            at += static_cast<std::uint32_t>(n);
        }
        if (m_frames.empty()) {
            Close();
            return Fail(kInvalidStream);
        }
    }
    m_samplesPerFrame = kSamplesPerFrame;
    m_format.nSamplesPerSec = static_cast<std::uint32_t>(m_rate);
    m_format.nChannels = 2;
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    m_format.nAvgBitrate = m_headerBitrate;
    m_format.fVbr = 0;
    m_format.nLength = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(OutputFrames()) * kSamplesPerFrame, 0xFFFFFFFFu));
    m_format.pchDescription = Description(m_firstFlags);
    ResetPlayState();
    m_open = true;
    return 1;
}

int WAC3Decoder::Close()
{
    if (m_state)
        a52_free(m_state);
    m_state = nullptr;
    std::vector<Frame>().swap(m_frames);
    m_pcm.Clear();
    m_data = nullptr;
    m_size = 0;
    m_queue = nullptr;
    m_dynamic = false;
    m_format = StreamFormat{};
    m_rate = m_firstFlags = 0;
    m_headerBitrate = 0;
    ResetPlayState();
    m_open = false;
    return 1;
}

TagRecord* WAC3Decoder::ReadTags(int, int, int, int, int)
{
    Fail(kNotSupported);
    return nullptr;
}

std::uint32_t WAC3Decoder::GetBitrate(int average)
{
    return average ? m_format.nAvgBitrate : m_headerBitrate;
}

void WAC3Decoder::ResetCodec(std::uint32_t)
{
    // a fresh state has no overlap left from the frames decoded before
    NewState();
}

bool WAC3Decoder::DecodeBytes(const std::uint8_t* frame, std::uint32_t size, std::uint32_t* out)
{
    // A frame larger than kMaxFrame would not fit in m_frame with its slack.
    if (!m_state || size > kMaxFrame)
        return false;
    // liba52 reads whole words, and a damaged frame reads on past its end:
    // give it a copy with zeros behind it to the end of the buffer, so that
    // nothing left from an earlier frame is decoded and the same frame always
    // gives the same sound.
    std::memcpy(m_frame, frame, size);
    // Zeros fill all of m_frame behind the frame, kMaxFrame + kSlack - size bytes.
    std::memset(m_frame + size, 0, sizeof m_frame - size);
    int flags = 0, rate = 0, bitrate = 0;
    if (!a52_syncinfo(m_frame, &flags, &rate, &bitrate))
        return false;
    // Read again from each frame, so GetBitrate(0) follows the last frame decoded.
    m_headerBitrate = static_cast<std::uint32_t>(bitrate);
    // a mono source is asked for as it is: liba52 would spread it over two
    // channels at a lower level
    flags = (m_firstFlags & A52_CHANNEL_MASK) == A52_MONO ? A52_MONO : A52_STEREO;
    sample_t level = 1;
    // Level 1 and bias 384 give the biased floats BiasedToInt16 expects; a refused frame leaves
    // out untouched and reports failure.
    if (a52_frame(m_state, m_frame, &flags, &level, 384) != 0)
        return false;
    // a mono source stays one row; with LFE that row comes first
    const int rows = (flags & A52_CHANNEL_MASK) == A52_MONO ? 1 : 2;
    // With rows 1, right points at the same row as left, so a mono source fills both halves of
    // each output frame alike.
    const int first = (flags & A52_LFE) ? 1 : 0;
    for (int block = 0; block < kBlocks; ++block) {
        std::uint32_t* dst = out ? out + block * kBlockSamples : nullptr;
        // A block that fails becomes 256 frames of silence, and the loop still tries the blocks
        // after it.
        if (a52_block(m_state) != 0) {
            if (dst)
                std::memset(dst, 0, kBlockSamples * 4);
            continue;
        }
        // With no output buffer, each block still runs through liba52, so its state moves through
        // the whole frame.
        if (!dst)
            continue;
        const sample_t* samples = a52_samples(m_state);
        const sample_t* left = samples + first * kBlockSamples;
        const sample_t* right = left + (rows - 1) * kBlockSamples;
        // Left goes in the low 16 bits and right in the high 16.
        for (std::uint32_t i = 0; i < kBlockSamples; ++i)
            dst[i] = static_cast<std::uint16_t>(BiasedToInt16(left[i])) |
                (static_cast<std::uint32_t>(static_cast<std::uint16_t>(BiasedToInt16(right[i]))) << 16);
    }
    return true;
}

FramedDecoder::FrameResult WAC3Decoder::DecodeFrame(std::uint32_t index, std::uint32_t* out)
{
    const Frame& f = m_frames[index];
    // A frame liba52 refuses is reported as damage, which leaves the handling to FramedDecoder.
    return DecodeBytes(m_data + f.offset, f.size, out) ? FrameResult::kDecoded : FrameResult::kDamaged;
}

Refill WAC3Decoder::DecodeLive(bool inputEnded)
{
    // look at the queue, decode a whole frame, then drop it
    for (;;) {
        std::uint8_t head[kSyncBytes];
        std::uint32_t got = 0;
        m_queue->PeekAt(0, head, kSyncBytes, &got);
        // Fewer than 7 bytes: wait for more input, or end once the producer is done.
        if (got < kSyncBytes)
            return inputEnded ? Refill::End : Refill::NeedData;
        int flags = 0, rate = 0, bitrate = 0;
        const int length = SyncAt(head, &flags, &rate, &bitrate);
        if (!length || rate != m_rate || static_cast<std::uint32_t>(length) > kMaxFrame) {
            m_queue->Skip(1);
            continue;
        }
        m_queue->PeekAt(0, m_frame, static_cast<std::uint32_t>(length), &got);
        if (got < static_cast<std::uint32_t>(length)) {
            if (!inputEnded)
                return Refill::NeedData;
            // Past the end of the input it is no frame (a complete stream's
            // scan skips it alike): search on.
            m_queue->Skip(1);
            continue;
        }
        // The frame is dropped from the queue before decoding, so a damaged frame is consumed all
        // the same.
        m_queue->Skip(static_cast<std::uint32_t>(length));
        std::uint32_t* out = m_pcm.Append(kSamplesPerFrame);
        if (!out)
            return Refill::Failed;
        std::uint8_t frame[kMaxFrame];
        // DecodeBytes copies its input into m_frame, so the bytes are first moved to a separate
        // buffer.
        std::memcpy(frame, m_frame, static_cast<std::size_t>(length));
        if (!DecodeBytes(frame, static_cast<std::uint32_t>(length), out))
            std::memset(out, 0, kSamplesPerFrame * 4);
        m_pcm.Commit(kSamplesPerFrame);
        return Refill::Ok;
    }
}
