/*
 * Decodes AAC carried in ADTS frames into packed 16-bit stereo, from a complete stream in memory
 * or from a live stream peeked out of the block queue. Opening strips tags, finds the frames and
 * learns the configuration from the first frames that decode alike. A whole stream has a frame
 * table and segments sorted by first frame, each with its configuration, and the codec is reopened
 * for the segment a frame lies in. A live stream resolves each configuration change as it meets
 * it. A segment at another rate goes through a converter to the stream's rate.
 */
#include "audio/decoders/WAACDecoder.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using enum AacError;

// Indexed by the header's four-bit rate index; indexes 12 to 15 have no entry.
constexpr std::uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                      24000, 22050, 16000, 12000, 11025, 8000};

// First frames tried for one that settles the stream's configuration.
constexpr std::size_t kOpenTries = 16;

bool IsSync(const std::uint8_t* p)
{
    return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

unsigned RateIndex(const std::uint8_t* p)
{
    return (p[2] >> 2) & 0x0F;
}

// The 13-bit frame length, header included, spread over bytes 3 to 5. For example, bytes 0x01,
// 0x2E and 0x80 give (1 << 11) | (0x2E << 3) | 4 = 2048 + 368 + 4 = 2420.
std::uint32_t FrameLength(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[3] & 3) << 11) | (static_cast<std::uint32_t>(p[4]) << 3) | (p[5] >> 5);
}

// 7 bytes, or 9 when a CRC follows the header.
std::uint32_t HeaderLength(const std::uint8_t* p)
{
    return (p[1] & 1) ? 7 : 9;
}

// A header that can start a frame: sync, a rate of the table, and a length
// that moves past the header.
bool IsFrameHeader(const std::uint8_t* p)
{
    return IsSync(p) && RateIndex(p) <= 11 && FrameLength(p) >= HeaderLength(p);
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

// Accepts a frame whose rate index differs from the stream's as the first of another stream joined
// on. It must either end the input (got 0) or be followed by a sync with its own rate index. With
// 3 bytes after it, got is 3 and the frame is refused.
bool WAACDecoder::Chained(const std::uint8_t* header, const std::uint8_t* next, std::uint32_t got)
{
    return got == 0 || (got >= kHeaderBytes && IsSync(next) && RateIndex(next) == RateIndex(header));
}

// Builds the frame table by hopping from frame to frame, stepping a byte at a time only over bytes
// that start no frame. The first sync with a valid rate index fixes version, profile and rate
// index. Fewer than two frames is not a stream.
AacError WAACDecoder::ScanFrames()
{
    bool first = false;
    std::uint32_t pos = 0;
    while (pos + kHeaderBytes <= m_size) {
        const std::uint8_t* p = m_data + pos;
        if (!IsSync(p)) {
            ++pos;
            continue;
        }
        const unsigned rateIndex = RateIndex(p);
        if (!first) {
            if (rateIndex > 11) {
                ++pos;
                continue;
            }
            first = true;
            m_version = (p[1] >> 3) & 1;
            m_profile = p[2] >> 6;
            m_rateIndex = rateIndex;
        }
        const std::uint32_t length = FrameLength(p);
        // The length is checked against what remains before Chained runs, so p + length stays
        // inside the data.
        if (rateIndex != m_rateIndex &&
            (rateIndex > 11 || length < HeaderLength(p) || length > m_size - pos ||
             !Chained(p, p + length, std::min(m_size - pos - length, kHeaderBytes)))) {
            // not a header of this stream, nor the first of another joined to it
            ++pos;
            continue;
        }
        // a length that would not move the scan past the header is not a frame
        if (length < HeaderLength(p))
            return kInvalidStream;
        if (length > m_size - pos)
            break;  // the stream ends inside this frame
        try {
            m_frames.push_back({pos, length});
        } catch (const std::bad_alloc&) {
            return kMemory;
        }
        pos += length;
    }
    return first && m_frames.size() >= 2 ? kNone : kInvalidStream;
}

// A live stream gets no frame table. Only the first sync with a valid rate index is sought in the
// first block. The bytes before it are dropped from the queue, and m_data and m_size move on to
// match.
AacError WAACDecoder::FindLiveStart()
{
    // the first header of the first block describes the stream
    std::uint32_t first = 0;
    while (first + kHeaderBytes <= m_size && !(IsSync(m_data + first) && RateIndex(m_data + first) <= 11))
        ++first;
    if (first + kHeaderBytes > m_size)
        return kInvalidStream;
    const std::uint8_t* p = m_data + first;
    m_version = (p[1] >> 3) & 1;
    m_profile = p[2] >> 6;
    m_rateIndex = RateIndex(p);
    if (first)
        m_queue->Skip(first);
    m_data += first;
    m_size -= first;
    return kNone;
}

// Tries each of the first kOpenTries frames as the start of a run and keeps the first one
// ConfirmAacConfig settles. It tries runs of kConfirmFrames frames first, then single frames.
// Live, the frames are those lying whole and back to back at the start of the first block; whole,
// they are the head of the frame table.
AacError WAACDecoder::LearnConfig()
{
    // the frames a configuration may be learnt from
    std::vector<AacFrameBytes> frames;
    // This gives enough frames that the last start tried, kOpenTries - 1, still has kConfirmFrames
    // frames from it on.
    const std::size_t most = kOpenTries + kConfirmFrames - 1;
    if (m_dynamic) {
        for (std::uint32_t pos = 0; frames.size() < most && pos + kHeaderBytes <= m_size;) {
            const std::uint8_t* p = m_data + pos;
            // Gathering stops at the first bytes that are not a frame, or at a frame the block
            // cuts off; there is no resync.
            if (!IsFrameHeader(p) || FrameLength(p) > m_size - pos)
                break;
            frames.push_back({p, FrameLength(p)});
            pos += FrameLength(p);
        }
    } else {
        for (std::size_t i = 0; i < m_frames.size() && i < most; ++i)
            frames.push_back({m_data + m_frames[i].offset, m_frames[i].size});
    }
    // The first frame whose configuration the frames behind it share; else
    // (damage all around) the first frame that decodes.
    for (const std::size_t span : {kConfirmFrames, std::size_t{1}}) {
        for (std::size_t i = 0; i < frames.size() && i < kOpenTries; ++i) {
            // Near the end of the list the run is shorter than span, and ConfirmAacConfig gets
            // what there is.
            const std::vector<AacFrameBytes> run(frames.begin() + static_cast<std::ptrdiff_t>(i),
                                                 frames.begin() +
                                                     static_cast<std::ptrdiff_t>(std::min(frames.size(), i + span)));
            AacConfig config;
            if (!ConfirmAacConfig(run, 1, m_probe, config))
                continue;
            m_config = config;
            try {
                // The run's first frame becomes the init bytes. A whole stream also gets its first
                // segment: it starts at frame 0, but its init frame is the one that settled the
                // configuration.
                m_initBytes.assign(run.front().data, run.front().data + run.front().size);
                if (!m_dynamic)
                    m_segments.push_back({0, config, static_cast<std::uint32_t>(i), true});
            } catch (const std::bad_alloc&) {
                return kMemory;
            }
            // Only a live stream opens the codec here, and a failed open refuses the stream.
            return !m_dynamic || m_codec.Open(run.front()) ? kNone : kInvalidStream;
        }
    }
    if (!m_dynamic)
        return kInvalidStream;  // no frame decodes
    // A live first block too short to hold a frame that decodes: the first
    // header says what it can.
    try {
        // Up to kMaxFrame bytes of the block become the init data. The configuration takes the
        // codec's initial rate and the channel bits of the first header.
        m_initBytes.assign(m_data, m_data + std::min(m_size, kMaxFrame));
    } catch (const std::bad_alloc&) {
        return kMemory;
    }
    const AacFrameBytes head{m_initBytes.data(), static_cast<std::uint32_t>(m_initBytes.size())};
    if (!m_codec.Open(head))
        return kInvalidStream;
    m_config = AacConfig{m_codec.InitRate(), 0, 0, ((m_data[2] & 1u) << 2) | (m_data[3] >> 6)};
    return kNone;
}

void WAACDecoder::DescribeStream()
{
    std::uint64_t bytes = 0;
    for (const Frame& f : m_frames)
        bytes += f.size;
    const double average = m_frames.empty() ? 0.0 : static_cast<double>(bytes) / m_frames.size();
    m_samplesPerFrame = m_config.SamplesPerFrame();
    m_format.nSamplesPerSec = static_cast<std::uint32_t>(m_config.rate);
    m_format.nChannels = m_config.Channels();
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    // Assumes 1024 samples a frame at the header's rate. At 44100 Hz with 372-byte frames on
    // average, 44100 / 1024 * 372 = 16020.7, which rounds to 16021; times 8 that gives 128168. A
    // live stream has no table, so its average is 0.
    m_format.nAvgBitrate = static_cast<std::uint32_t>(std::lround(kRates[m_rateIndex] / 1024.0 * average)) * 8;
    m_format.fVbr = 1;
    m_format.nLength = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(OutputFrames()) * m_samplesPerFrame, 0xFFFFFFFFu));
    static const char* const kProfiles[4] = {" MAIN", " LC", " SSR", " LTP"};
    std::snprintf(m_description, sizeof m_description, "AAC ADTS%s%s%s", kProfiles[m_profile & 3],
                  m_version ? " MPEG2" : " MPEG4", m_format.nChannels < 2 ? " MONO" : " STEREO");
    m_format.pchDescription = m_description;
}

// Takes the queue's first block as the stream's bytes. Live, a copy goes to m_liveHead and
// m_staging is sized for the peeks of DecodeLive and PeekRun. m_whole and m_wholeSize keep the
// bytes as they were before any tag is stripped.
AacError WAACDecoder::TakeInput(WBlockQueue* queue)
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, data, size))
        return kInvalidStream;
    m_queue = queue;
    if (m_dynamic) {
        try {
            m_liveHead.assign(data, data + size);
            m_staging.resize(kConfirmFrames * kMaxFrame + kHeaderBytes);
        } catch (const std::bad_alloc&) {
            return kMemory;
        }
        m_whole = m_liveHead.data();
    } else {
        m_whole = data;
    }
    m_wholeSize = size;
    // A trailing 128-byte tag starting TAG is cut off only from a whole stream, whose end lies in
    // this block.
    if (size > 128 && std::memcmp(data + size - 128, "TAG", 3) == 0 && !m_dynamic)
        size -= 128;
    if (size > 10 && std::memcmp(data, "ID3", 3) == 0 && data[6] < 0x80 && data[7] < 0x80 && data[8] < 0x80 &&
        data[9] < 0x80) {
        // The size is four 7-bit bytes plus the 10-byte header: bytes 0, 0, 2, 1 give ((2 << 7) |
        // 1) + 10 = 267. A tag as large as the input is left in place.
        const std::uint32_t tag =
            ((static_cast<std::uint32_t>(data[6]) << 21) | (data[7] << 14) | (data[8] << 7) | data[9]) + 10;
        if (tag < size) {
            data += tag;
            size -= tag;
            if (m_dynamic)
                queue->Skip(tag);
        }
    }
    if (size < 10 || std::memcmp(data, "ADIF", 4) == 0)
        return kInvalidStream;
    m_data = data;
    m_size = size;
    return kNone;
}

// Runs the open steps in order, each needing the state the one before left: input, then frame
// start or table, then configuration, then format. Any failure closes again, so a refused stream
// leaves nothing open.
int WAACDecoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    Close();
    m_error.Clear();
    m_dynamic = dynamic != 0;
    AacError error = TakeInput(queue);
    if (error == kNone)
        error = m_dynamic ? FindLiveStart() : ScanFrames();
    if (error == kNone)
        error = LearnConfig();
    if (error != kNone) {
        Close();
        return Fail(error);
    }
    DescribeStream();
    ResetPlayState();
    m_open = true;
    if (!m_dynamic)
        StartAt(0);
    return 1;
}

int WAACDecoder::Close()
{
    m_tags.Clear();
    m_codec.Close();
    m_probe.Close();
    std::vector<Frame>().swap(m_frames);
    std::vector<Segment>().swap(m_segments);
    std::vector<std::uint8_t>().swap(m_liveHead);
    std::vector<std::uint8_t>().swap(m_staging);
    std::vector<std::uint8_t>().swap(m_initBytes);
    m_config = AacConfig{};
    m_segment = 0;
    m_converter.Close();
    std::vector<std::uint32_t>().swap(m_converting);
    m_spoiled = m_unplayable = m_resolving = false;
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

// Reads the bytes TakeInput kept before stripping, so a stripped tag is still found; before an
// open, nothing is read.
TagRecord* WAACDecoder::ReadTags(int kind, int, int, int, int)
{
    m_error.Clear();
    if (!m_whole)
        return nullptr;
    return m_tags.Read(m_whole, m_wholeSize, kind);
}

// One frame's rate is bytes * 8 over its duration. For example, 372 bytes at 44100 Hz and 1024
// samples give 372 * 44100 * 8 / 1024 = 128165.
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
        // Averages over the frames decoded since ResetCodec last zeroed both counts.
        return static_cast<std::uint32_t>(m_bytesDecoded / m_framesDecoded * m_format.nSamplesPerSec * 8 /
                                          m_samplesPerFrame);
    }
    return m_lastBitrate;
}

// Playable when a frame lasts as long as the stream's. With the stream at 48000 Hz and 2048
// samples a frame, 24000 Hz with 1024 samples passes, since 1024 * 48000 = 2048 * 24000. A rate of
// 0 never passes.
bool WAACDecoder::Playable(const AacConfig& config) const
{
    // a frame lasts as long as the stream's frames: the frame table keeps its timing
    return config.rate &&
        static_cast<std::uint64_t>(config.SamplesPerFrame()) * m_format.nSamplesPerSec ==
        static_cast<std::uint64_t>(m_samplesPerFrame) * config.rate;
}

bool WAACDecoder::OpenConfig(AacFrameBytes frame, const AacConfig& config)
{
    // Resolve reopens with m_initBytes itself; copying only other bytes keeps assign from reading
    // the buffer it replaces.
    if (frame.data != m_initBytes.data()) {
        try {
            m_initBytes.assign(frame.data, frame.data + frame.size);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    m_config = config;
    m_spoiled = false;
    return OpenConverter() && m_codec.Open({m_initBytes.data(), static_cast<std::uint32_t>(m_initBytes.size())});
}

bool WAACDecoder::OpenConverter()
{
    m_converter.Close();
    if (m_config.rate == m_format.nSamplesPerSec)
        return true;
    // another rate at the same duration of a frame: converted, a frame behind
    try {
        // Deliver caps each decoded frame at this many packed frames before converting.
        m_converting.resize(2048);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return m_converter.Open(static_cast<unsigned>(m_config.rate), m_format.nSamplesPerSec, m_samplesPerFrame);
}

bool WAACDecoder::StartConfig(AacFrameBytes frame, const AacConfig& config)
{
    if (!OpenConfig(frame, config))
        return false;
    // faad2 answers a fresh codec's first frame with nothing: it fills the
    // overlap, as the first frame of a stream does
    NeAACDecFrameInfo info;
    AacConfig decoded;
    // The codec's output and reported configuration are ignored; only a failed open makes this
    // fail.
    m_codec.Decode(frame, info, decoded);
    return true;
}

// Readies the codec to decode from frame index after a jump. A linear scan finds the last segment
// starting at or before index. A new segment, a closed codec or a spoiled one gets a fresh codec
// from the segment's init frame, except in an unplayable segment, which opens nothing. Staying in
// the same segment only resets the codec.
void WAACDecoder::ResetCodec(std::uint32_t index)
{
    m_bytesDecoded = m_framesDecoded = 0;
    // the segment the frame lies in
    std::size_t s = 0;
    while (s + 1 < m_segments.size() && m_segments[s + 1].first <= index)
        ++s;
    if (s != m_segment || !m_codec.IsOpen() || m_spoiled) {
        m_segment = s;
        const Segment& segment = m_segments[s];
        const Frame& init = m_frames[segment.initFrame];
        // a fresh codec, as a live stream's: told of no jump (a reset
        // changes how faad2 starts parametric stereo)
        if (segment.playable && !OpenConfig({m_data + init.offset, init.size}, segment.config))
            m_codec.Close();
        return;
    }
    if (m_converter.IsOpen() && !OpenConverter())
        m_codec.Close();  // it holds audio from before the jump
    m_codec.PostSeekReset(static_cast<long>(index));
}

// Packs the codec output into 32-bit frames, left in the low half and right in the high, capped by
// the target buffer. With a converter open, the frames go through it into out even when out is
// null. A one-channel source reads its channel as both sides.
long WAACDecoder::Deliver(const std::int16_t* pcm, const NeAACDecFrameInfo& info, std::uint32_t* out)
{
    if (!info.samples)
        return 0;
    const bool converting = m_converter.IsOpen();
    if (!out && !converting)
        return 0;
    const std::uint32_t channels = info.channels;
    const std::uint32_t limit = converting ? static_cast<std::uint32_t>(m_converting.size()) : m_samplesPerFrame;
    const std::uint32_t frames = std::min<std::uint32_t>(static_cast<std::uint32_t>(info.samples / channels), limit);
    std::uint32_t* mapped = converting ? m_converting.data() : out;
    const bool mono = m_format.nChannels < 2;
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::int32_t left = pcm[i * channels];
        std::int32_t right = pcm[i * channels + (channels > 1 ? 1 : 0)];
        // Left 1000 and right -3000 give -1000 in both halves.
        if (mono)
            left = right = (left + right) / 2;  // a stereo part of a stream opened as mono
        mapped[i] =
            static_cast<std::uint16_t>(left) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16);
    }
    if (!converting)
        return frames;
    return m_converter.Convert(mapped, frames, out, m_samplesPerFrame) ? m_samplesPerFrame : 0;
}

// Returns -1 for a frame that fails to decode, or one reporting another configuration; the latter
// also marks the codec spoiled, as it has taken that frame. Otherwise it returns the frames
// Deliver gave.
long WAACDecoder::DecodeRunning(AacFrameBytes frame, std::uint32_t* out)
{
    NeAACDecFrameInfo info;
    AacConfig config;
    const std::int16_t* pcm = m_codec.Decode(frame, info, config);
    if (!pcm)
        return -1;
    if (!(config == m_config)) {
        m_spoiled = true;
        return -1;
    }
    CountBitrate(frame.size);
    return Deliver(pcm, info, out);
}

// Judges a failed frame from the run that starts at it. A confirmed configuration other than the
// current one restarts the codec on it when playable; if not playable, it is the unplayable
// verdict. Anything else counts as damage.
WAACDecoder::Verdict WAACDecoder::Resolve(const std::vector<AacFrameBytes>& run)
{
    AacConfig found;
    if (ConfirmAacConfig(run, 2, m_probe, found) && !(found == m_config)) {
        if (!Playable(found) || !StartConfig(run.front(), found))
            return Verdict::kUnplayable;
        return Verdict::kRestarted;
    }
    // damage: the frames behind it decode as before it
    if (m_spoiled && !OpenConfig({m_initBytes.data(), static_cast<std::uint32_t>(m_initBytes.size())}, m_config))
        m_codec.Close();
    return Verdict::kDamaged;
}

std::vector<AacFrameBytes> WAACDecoder::RunAt(std::uint32_t index) const
{
    std::vector<AacFrameBytes> run;
    for (std::size_t i = index; i < m_frames.size() && i < index + kConfirmFrames; ++i)
        run.push_back({m_data + m_frames[i].offset, m_frames[i].size});
    return run;
}

FramedDecoder::FrameResult WAACDecoder::DecodeFrame(std::uint32_t index, std::uint32_t* out)
{
    if (!m_segments[m_segment].playable) {
        m_error.Set(kInvalidStream);
        return FrameResult::kUnplayable;
    }
    const Frame& f = m_frames[index];
    const long frames = DecodeRunning({m_data + f.offset, f.size}, out);
    if (frames >= 0) {
        // Pads a short output with silence to a full frame at 4 bytes a frame, so 0 decoded frames
        // zero it all.
        if (out && static_cast<std::uint32_t>(frames) < m_samplesPerFrame)
            std::memset(out + frames, 0, (m_samplesPerFrame - frames) * 4u);
        return FrameResult::kDecoded;
    }
    const AacConfig before = m_config;
    const Verdict verdict = Resolve(RunAt(index));
    if (verdict == Verdict::kDamaged)
        return FrameResult::kDamaged;
    // a configuration from this frame on, until the next one met
    const auto at = std::upper_bound(m_segments.begin(), m_segments.end(), index,
                                     [](std::uint32_t i, const Segment& s) { return i < s.first; });
    const bool playable = verdict == Verdict::kRestarted;
    try {
        // upper_bound puts the segment after every one starting at or before index, which keeps
        // the list sorted. ResetCodec's scan, taking the last such segment, then finds it. An
        // unplayable segment records the configuration from before.
        const auto added = m_segments.insert(at, {index, playable ? m_config : before, index, playable});
        m_segment = static_cast<std::size_t>(added - m_segments.begin());
    } catch (const std::bad_alloc&) {
        return FrameResult::kUnplayable;
    }
    if (!playable) {
        m_error.Set(kInvalidStream);
        return FrameResult::kUnplayable;
    }
    return FrameResult::kDamaged;  // its first frame fills the new codec's overlap
}

// Copies the front frame and those lying directly behind it into m_staging, up to kConfirmFrames,
// without taking them from the queue. It returns false only when a frame or header is cut short
// and more input may come. Once input has ended, the run is what was complete.
bool WAACDecoder::PeekRun(std::uint32_t length, bool inputEnded, std::vector<AacFrameBytes>& run)
{
    run.clear();
    std::uint8_t* staging = m_staging.data();
    std::uint32_t offset = 0;
    for (;;) {
        std::uint32_t got = 0;
        m_queue->PeekAt(offset, staging + offset, length, &got);
        if (got < length)
            return inputEnded;  // the stream ends inside it: the run is what came before
        run.push_back({staging + offset, length});
        offset += length;
        if (run.size() == kConfirmFrames)
            return true;
        m_queue->PeekAt(offset, staging + offset, kHeaderBytes, &got);
        if (got < kHeaderBytes)
            return inputEnded;
        if (!IsFrameHeader(staging + offset))
            return true;  // no frame behind it
        length = FrameLength(staging + offset);
    }
}

// Fills m_pcm from the queue. Each frame is peeked whole, decoded, and only then skipped, so a
// frame the queue cuts short stays for the next call. It returns Ok once audio is ready, NeedData
// to wait, End when input ended without a whole frame, and Failed when unplayable or when Append
// gives no buffer.
Refill WAACDecoder::DecodeLive(bool inputEnded)
{
    // look at the queue, decode a whole frame, then drop what it used
    for (;;) {
        if (m_unplayable) {
            m_error.Set(kInvalidStream);
            return Refill::Failed;
        }
        std::uint32_t got = 0;
        m_queue->PeekAt(0, m_staging.data(), kHeaderBytes, &got);
        if (got < kHeaderBytes)
            return inputEnded ? Refill::End : Refill::NeedData;
        const std::uint8_t* p = m_staging.data();
        if (!IsFrameHeader(p)) {
            m_queue->Skip(1);
            continue;
        }
        const std::uint32_t length = FrameLength(p);
        m_queue->PeekAt(0, m_staging.data(), length + kHeaderBytes, &got);
        // A frame of another rate index needs the header behind it to judge the join, so the peek
        // waits for it unless input has ended.
        if (RateIndex(p) != m_rateIndex) {
            if (got < length + kHeaderBytes && !inputEnded)
                return Refill::NeedData;
            if (got < length || !Chained(p, p + length, got - length)) {
                m_queue->Skip(1);  // not a header of this stream, nor the first of another joined to it
                continue;
            }
        }
        if (got < length)
            return inputEnded ? Refill::End : Refill::NeedData;
        if (!m_resolving) {
            // A frame left to resolve is not decoded again, so it is not counted twice.
            ++m_liveFramesMet;
            std::uint32_t* out = m_pcm.Append(m_samplesPerFrame);
            if (!out)
                return Refill::Failed;
            const long frames = DecodeRunning({p, length}, out);
            if (frames >= 0) {
                m_queue->Skip(length);
                m_pcm.Commit(static_cast<std::size_t>(frames));
                // A frame that gives no audio, such as a fresh codec's first, does not end the
                // call.
                if (!m_pcm.Empty())
                    return Refill::Ok;
                continue;
            }
            // This keeps a failed frame from being decoded again when PeekRun must wait: the next
            // call goes straight back to resolving it.
            m_resolving = true;
        }
        std::vector<AacFrameBytes> run;
        if (!PeekRun(length, inputEnded, run))
            return Refill::NeedData;
        m_resolving = false;
        const Verdict verdict = Resolve(run);
        // The failed frame leaves the queue whatever the verdict; a damaged one gives no audio,
        // and the loop moves on.
        m_queue->Skip(length);
        if (verdict == Verdict::kUnplayable) {
            m_unplayable = true;
        } else if (verdict == Verdict::kRestarted) {
            // its first frame fills the new codec's overlap, as a whole stream's does
            std::uint32_t* out = m_pcm.Append(m_samplesPerFrame);
            if (!out)
                return Refill::Failed;
            std::memset(out, 0, m_samplesPerFrame * 4u);
            m_pcm.Commit(m_samplesPerFrame);
            return Refill::Ok;
        }
    }
}
