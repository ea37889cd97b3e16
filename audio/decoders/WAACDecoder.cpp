#include "audio/decoders/WAACDecoder.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using enum AacError;

constexpr std::uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                      24000, 22050, 16000, 12000, 11025, 8000};

bool IsSync(const std::uint8_t* p)
{
    return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

std::uint32_t FrameLength(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[3] & 3) << 11) | (static_cast<std::uint32_t>(p[4]) << 3) | (p[5] >> 5);
}

// 7 bytes, or 9 when a CRC follows the header.
std::uint32_t HeaderLength(const std::uint8_t* p)
{
    return (p[1] & 1) ? 7 : 9;
}

constexpr std::uint32_t kHeaderBytes = 7;

}  // namespace

WAACDecoder::WAACDecoder() : FramedDecoder(DecoderKind::Aac, {kSeekLive, kSeekRange, kReverseLive}, 1) {}

WAACDecoder::~WAACDecoder()
{
    Close();
}

int WAACDecoder::Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    return 1;
}

int WAACDecoder::Uninitialize()
{
    return 1;
}

bool WAACDecoder::OpenCodec(unsigned long* rate, unsigned char* channels)
{
    if (m_codec)
        NeAACDecClose(m_codec);
    m_codecSettled = false;
    m_codec = NeAACDecOpen();
    if (!m_codec)
        return false;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_codec);
    if (!config)
        return false;
    config->defObjectType = LC;
    config->defSampleRate = 44100;
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 1;
    config->useOldADTSFormat = 0;
    // a 22.05 kHz LC stream decodes at 22.05 kHz, not doubled
    config->dontUpSampleImplicitSBR = 1;
    if (!NeAACDecSetConfiguration(m_codec, config))
        return false;
    if (m_initBytes.empty())
        return true;
    unsigned long initRate = 0;
    unsigned char initChannels = 0;
    const long skip = NeAACDecInit(m_codec, m_initBytes.data(), static_cast<unsigned long>(m_initBytes.size()),
                                   &initRate, &initChannels);
    if (rate)
        *rate = initRate;
    if (channels)
        *channels = initChannels;
    return skip >= 0 && static_cast<unsigned long>(skip) < m_initBytes.size() && initRate != 0;
}

const std::int16_t* WAACDecoder::Decode(const std::uint8_t* frame, std::uint32_t size, NeAACDecFrameInfo& info)
{
    info = NeAACDecFrameInfo{};
    void* buffer = m_decoded.data();
    const void* pcm = NeAACDecDecode2(m_codec, &info, const_cast<std::uint8_t*>(frame), size, &buffer,
                                      m_decoded.size() * sizeof m_decoded[0]);
    if (!pcm || info.error || (info.samples && info.channels == 0))
        return nullptr;
    if (!m_codecSettled) {
        m_codecSettled = true;
        m_codecRate = info.samplerate;
        m_codecSbr = info.sbr;
    } else if (info.samplerate != m_codecRate || info.sbr != m_codecSbr) {
        if (!OpenCodec()) {
            // no codec rather than a half-made one: the frames behind fail
            NeAACDecClose(m_codec);
            m_codec = nullptr;
        }
        return nullptr;
    }
    return static_cast<const std::int16_t*>(pcm);
}

bool WAACDecoder::Scan()
{
    bool first = false;
    std::uint32_t pos = 0;
    while (pos + kHeaderBytes <= m_size) {
        const std::uint8_t* p = m_data + pos;
        if (!IsSync(p)) {
            ++pos;
            continue;
        }
        const unsigned rateIndex = (p[2] >> 2) & 0x0F;
        const unsigned channels = ((p[2] & 1) << 2) | (p[3] >> 6);
        if (!first) {
            if (rateIndex > 11) {
                ++pos;
                continue;
            }
            first = true;
            m_version = (p[1] >> 3) & 1;
            m_profile = p[2] >> 6;
            m_rateIndex = rateIndex;
            m_channelConfig = channels;
        } else if (rateIndex != m_rateIndex) {
            // not a header of this stream
            ++pos;
            continue;
        }
        const std::uint32_t length = FrameLength(p);
        // a length that would not move the scan past the header is not a frame
        if (length < HeaderLength(p))
            return false;
        if (length > m_size - pos)
            break;  // the stream ends inside this frame
        try {
            m_frames.push_back({pos, length});
        } catch (const std::bad_alloc&) {
            return false;
        }
        pos += length;
    }
    return first;
}

int WAACDecoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    Close();
    m_error.Clear();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, data, size))
        return Fail(kInvalidStream);
    m_dynamic = dynamic != 0;
    m_queue = queue;
    if (m_dynamic) {
        try {
            m_liveHead.assign(data, data + size);
            m_staging.resize(kMaxFrame + 16);
        } catch (const std::bad_alloc&) {
            Close();
            return Fail(kMemory);
        }
        m_whole = m_liveHead.data();
    } else {
        m_whole = data;
    }
    m_wholeSize = size;
    if (size > 128 && std::memcmp(data + size - 128, "TAG", 3) == 0 && !m_dynamic)
        size -= 128;
    if (size > 10 && std::memcmp(data, "ID3", 3) == 0 && data[6] < 0x80 && data[7] < 0x80 && data[8] < 0x80 &&
        data[9] < 0x80) {
        const std::uint32_t tag =
            ((static_cast<std::uint32_t>(data[6]) << 21) | (data[7] << 14) | (data[8] << 7) | data[9]) + 10;
        if (tag < size) {
            data += tag;
            size -= tag;
            if (m_dynamic)
                queue->Skip(tag);
        }
    }
    if (size < 10 || std::memcmp(data, "ADIF", 4) == 0) {
        Close();
        return Fail(kInvalidStream);
    }
    m_data = data;
    m_size = size;
    try {
        m_decoded.resize(kMaxDecodedSamples);
    } catch (const std::bad_alloc&) {
        Close();
        return Fail(kMemory);
    }
    if (!OpenCodec()) {
        Close();
        return Fail(kUnknown);
    }
    std::uint32_t firstFrame = 0;
    if (m_dynamic) {
        // the first header of the first block describes the stream
        while (firstFrame + kHeaderBytes <= size &&
               !(IsSync(data + firstFrame) && ((data[firstFrame + 2] >> 2) & 0x0F) <= 11))
            ++firstFrame;
        if (firstFrame + kHeaderBytes > size) {
            Close();
            return Fail(kInvalidStream);
        }
        const std::uint8_t* p = data + firstFrame;
        m_version = (p[1] >> 3) & 1;
        m_profile = p[2] >> 6;
        m_rateIndex = (p[2] >> 2) & 0x0F;
        m_channelConfig = ((p[2] & 1) << 2) | (p[3] >> 6);
        if (firstFrame)
            queue->Skip(firstFrame);
    } else {
        if (!Scan() || m_frames.size() < 2) {
            Close();
            return Fail(kInvalidStream);
        }
        firstFrame = m_frames.front().offset;
    }
    unsigned long rate = 0;
    unsigned char channels = 0;
    try {
        m_initBytes.assign(data + firstFrame, data + firstFrame + std::min(size - firstFrame, kMaxFrame));
    } catch (const std::bad_alloc&) {
        Close();
        return Fail(kMemory);
    }
    if (!OpenCodec(&rate, &channels)) {
        Close();
        return Fail(kInvalidStream);
    }
    m_samplesPerFrame = 1024;
    std::uint32_t outputRate = static_cast<std::uint32_t>(rate);
    if (!m_dynamic) {
        // the first frame must decode; it also tells the real output rate
        NeAACDecFrameInfo info{};
        if (!Decode(m_data + m_frames[0].offset, m_frames[0].size, info)) {
            Close();
            return Fail(kInvalidStream);
        }
        if (info.sbr == SBR_UPSAMPLED)
            m_samplesPerFrame = 2048;
        if (info.samplerate)
            outputRate = static_cast<std::uint32_t>(info.samplerate);
        // Playing starts from a fresh codec, as a live stream's does: the
        // trial decode would otherwise stay in the codec (its overlap and the
        // noise generator of perceptual noise substitution).
        if (!OpenCodec()) {
            Close();
            return Fail(kInvalidStream);
        }
    }
    std::uint64_t bytes = 0;
    for (const Frame& f : m_frames)
        bytes += f.size;
    const double average = m_frames.empty() ? 0.0 : static_cast<double>(bytes) / m_frames.size();
    m_format.nSamplesPerSec = outputRate;
    m_format.nChannels = m_channelConfig == 1 ? 1 : 2;
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    m_format.nAvgBitrate = static_cast<std::uint32_t>(std::lround(kRates[m_rateIndex] / 1024.0 * average)) * 8;
    m_format.fVbr = 1;
    m_format.nLength = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(OutputFrames()) * m_samplesPerFrame, 0xFFFFFFFFu));
    static const char* const kProfiles[4] = {" MAIN", " LC", " SSR", " LTP"};
    std::snprintf(m_description, sizeof m_description, "AAC ADTS%s%s%s", kProfiles[m_profile & 3],
                  m_version ? " MPEG2" : " MPEG4", m_format.nChannels < 2 ? " MONO" : " STEREO");
    m_format.pchDescription = m_description;
    ResetPlayState();
    m_open = true;
    if (!m_dynamic)
        StartAt(0);
    return 1;
}

int WAACDecoder::Close()
{
    m_tags.Clear();
    if (m_codec)
        NeAACDecClose(m_codec);
    m_codec = nullptr;
    std::vector<Frame>().swap(m_frames);
    std::vector<std::uint8_t>().swap(m_liveHead);
    std::vector<std::uint8_t>().swap(m_staging);
    std::vector<std::uint8_t>().swap(m_initBytes);
    std::vector<std::int16_t>().swap(m_decoded);
    m_codecSettled = false;
    m_pcm.Release();
    m_data = m_whole = nullptr;
    m_size = m_wholeSize = 0;
    m_queue = nullptr;
    m_dynamic = false;
    m_format = StreamFormat{};
    m_lastBitrate = 0;
    m_bytesDecoded = m_framesDecoded = 0;
    m_liveFramesMet = 0;
    ResetPlayState();
    m_open = false;
    return 1;
}

TagRecord* WAACDecoder::ReadTags(int kind, int, int, int, int)
{
    m_error.Clear();
    if (!m_whole)
        return nullptr;
    return m_tags.Read(m_whole, m_wholeSize, kind);
}

void WAACDecoder::CountBitrate(std::uint32_t bytes)
{
    const std::uint32_t rate = m_format.nSamplesPerSec;
    m_lastBitrate = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bytes) * rate * 8 / m_samplesPerFrame);
    m_bytesDecoded += bytes;
    ++m_framesDecoded;
}

std::uint32_t WAACDecoder::GetBitrate(int average)
{
    if (average) {
        if (!m_framesDecoded)
            return m_format.nAvgBitrate;
        return static_cast<std::uint32_t>(m_bytesDecoded / m_framesDecoded * m_format.nSamplesPerSec * 8 /
                                          m_samplesPerFrame);
    }
    return m_lastBitrate;
}

void WAACDecoder::ResetCodec(std::uint32_t index)
{
    m_bytesDecoded = m_framesDecoded = 0;
    if (m_codec)
        NeAACDecPostSeekReset(m_codec, static_cast<long>(index));
}

long WAACDecoder::DecodeBytes(const std::uint8_t* frame, std::uint32_t size, std::uint32_t* out)
{
    NeAACDecFrameInfo info{};
    const std::int16_t* pcm = Decode(frame, size, info);
    if (!pcm)
        return -1;
    CountBitrate(size);
    if (!out || !info.samples)
        return 0;
    const std::uint32_t channels = info.channels;
    const std::uint32_t frames =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(info.samples / channels), m_samplesPerFrame);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto left = static_cast<std::uint16_t>(pcm[i * channels]);
        const auto right = static_cast<std::uint16_t>(pcm[i * channels + (channels > 1 ? 1 : 0)]);
        out[i] = left | (static_cast<std::uint32_t>(right) << 16);
    }
    return frames;
}

bool WAACDecoder::DecodeFrame(std::uint32_t index, std::uint32_t* out)
{
    const Frame& f = m_frames[index];
    const long frames = DecodeBytes(m_data + f.offset, f.size, out);
    if (frames < 0)
        return false;
    if (out && static_cast<std::uint32_t>(frames) < m_samplesPerFrame)
        std::memset(out + frames, 0, (m_samplesPerFrame - frames) * 4u);
    return true;
}

Refill WAACDecoder::DecodeLive(bool inputEnded)
{
    // look at the queue, decode a whole frame, then drop what it used
    for (;;) {
        std::uint32_t got = 0;
        m_queue->PeekAt(0, m_staging.data(), kHeaderBytes, &got);
        if (got < kHeaderBytes)
            return inputEnded ? Refill::End : Refill::NeedData;
        const std::uint8_t* p = m_staging.data();
        if (!IsSync(p) || ((p[2] >> 2) & 0x0F) != m_rateIndex) {
            m_queue->Skip(1);
            continue;
        }
        const std::uint32_t length = FrameLength(p);
        if (length < HeaderLength(p)) {
            m_queue->Skip(1);
            continue;
        }
        m_queue->PeekAt(0, m_staging.data(), length, &got);
        if (got < length)
            return inputEnded ? Refill::End : Refill::NeedData;
        m_queue->Skip(length);
        ++m_liveFramesMet;
        std::uint32_t* out = m_pcm.Append(m_samplesPerFrame);
        if (!out)
            return Refill::Failed;
        const long frames = DecodeBytes(m_staging.data(), length, out);
        if (frames > 0)
            m_pcm.Commit(static_cast<std::size_t>(frames));
        if (frames >= 0 && !m_pcm.Empty())
            return Refill::Ok;
    }
}
