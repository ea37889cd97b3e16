#include "audio/decoders/WMp3Decoder.h"

#include "audio/ByteReader.h"
#include "audio/decoders/PcmConvert.h"
#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using enum Mp3Error;

constexpr std::size_t kPcmBaseFrames = 4608;
constexpr std::uint32_t kFramesPerRefill = 4;
constexpr unsigned long kMaxPairBitrate = 600000;
std::uint32_t SamplesPerFrame(const mad_header& h)
{
    return 32 * MAD_NSBSAMPLES(&h);
}

// Two consecutive frames of one stream agree on layer, rate and frame
// length, and on the channel mode. The mode extension is not compared: in
// joint stereo it changes from frame to frame. The channel mode is not
// compared when one of the two is an Info/Xing frame (`tagFrame`): encoders
// (ffmpeg) write that one as plain stereo before joint-stereo audio.
bool SameStream(const mad_header& a, const mad_header& b, bool tagFrame)
{
    return a.layer == b.layer && a.samplerate == b.samplerate && SamplesPerFrame(a) == SamplesPerFrame(b) &&
        (a.mode == b.mode || tagFrame);
}

Mp3FrameShape ShapeOf(const mad_header& h)
{
    Mp3FrameShape shape;
    shape.mpeg1 = !(h.flags & MAD_FLAG_LSF_EXT);
    shape.mono = h.mode == MAD_MODE_SINGLE_CHANNEL;
    shape.crc = (h.flags & MAD_FLAG_PROTECTION) != 0;
    return shape;
}

}  // namespace

WMp3Decoder::WMp3Decoder()
{
    mad_frame_init(&m_frame);
    mad_synth_init(&m_synth);
}

WMp3Decoder::~WMp3Decoder()
{
    Close();
    mad_frame_finish(&m_frame);
    mad_synth_finish(&m_synth);
}

int WMp3Decoder::Fail(Mp3Error code)
{
    m_error.Set(code);
    return 0;
}

bool WMp3Decoder::OutOfMemory() const
{
    return m_error.Text() == DecoderError::TextOf(DecoderKind::Mp3, kMemory);
}

int WMp3Decoder::Initialize(std::uintptr_t scan, std::uintptr_t index, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    if (!Reserve(kPcmBaseFrames))
        return Fail(kMemory);
    m_scanFlag = scan != 0;
    m_indexFlag = index != 0;
    return 1;
}

int WMp3Decoder::Uninitialize()
{
    m_error.Clear();
    std::vector<std::uint32_t>().swap(m_pcm);
    return 1;
}

bool WMp3Decoder::Reserve(std::size_t frames)
{
    if (m_pcm.size() >= frames)
        return true;
    try {
        m_pcm.resize(frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void WMp3Decoder::ClearPcm()
{
    m_pcmRead = m_pcmCount = 0;
}

int WMp3Decoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    m_error.Clear();
    Close();
    const std::uint8_t* front = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, front, size))
        return Fail(kInvalidStream);
    m_queue = queue;
    m_dynamic = dynamic != 0;
    m_data = front;
    m_fullSize = size;
    if (m_dynamic) {
        // the queue frees its blocks as they are read: keep our own copy of
        // the first one, which holds the headers and tags
        try {
            m_liveHead.assign(m_data, m_data + size);
        } catch (const std::bad_alloc&) {
            Close();
            return Fail(kMemory);
        }
        m_data = m_liveHead.data();
    }
    if (!Open()) {
        const Mp3Error code = OutOfMemory() ? kMemory : kInvalidStream;
        Close();
        return Fail(code);
    }
    if (m_dynamic) {
        m_index.Clear();
        // A live stream keeps back the end padding only when its tag gives
        // the frame count too; without it nothing is kept back.
        if (!m_tagFrameCount)
            m_keepBack = 0;
        if (!queue->Skip(m_first) || !m_source.StartLive(queue, m_freeRate, m_first)) {
            Close();
            return Fail(kMemory);
        }
        mad_frame_finish(&m_frame);
        mad_frame_init(&m_frame);
        mad_synth_init(&m_synth);
        m_frameNumber = 0;
        m_discard = 0;
        m_startSkip = m_lead;
        m_sourceEnded = false;
        ClearPcm();
    }
    return 1;
}

bool WMp3Decoder::FindFirstFrame(mad_header& first)
{
    mad_header a, b;
    mad_header_init(&a);
    mad_header_init(&b);
    if (m_source.NextHeader(a) != MadFrameSource::Status::Ok)
        return false;
    std::size_t aOffset = m_source.FrameOffset();
    std::size_t aSize = m_source.FrameSize();
    // Whether the frame at `offset` is a layer III tag frame (Info, Xing,
    // LAME or VBRI): asked only of pairs whose channel modes differ.
    auto isTagFrame = [this](const mad_header& h, std::size_t offset, std::size_t size) {
        if (h.layer != MAD_LAYER_III || offset >= m_dataSize)
            return false;
        Mp3TagFrame tag;
        return ParseMp3TagFrame(m_data + offset, std::min<std::size_t>(size, m_dataSize - offset), ShapeOf(h), tag);
    };
    for (;;) {
        if (m_source.NextHeader(b) != MadFrameSource::Status::Ok)
            return false;
        const bool tagFrame = a.mode != b.mode &&
            (isTagFrame(a, aOffset, aSize) || isTagFrame(b, m_source.FrameOffset(), m_source.FrameSize()));
        if (SameStream(a, b, tagFrame) && b.bitrate <= kMaxPairBitrate) {
            first = a;
            m_first = static_cast<std::uint32_t>(aOffset);
            m_firstFrameSize = static_cast<std::uint32_t>(aSize);
            m_freeRate = m_source.FreeRate();
            return true;
        }
        // B may be the real start: it becomes the candidate
        a = b;
        aOffset = m_source.FrameOffset();
        aSize = m_source.FrameSize();
    }
}

// Where the search for the first frame starts: behind an ID3v2 tag that a
// frame header follows directly, when the audio goes on for more than 24
// bytes behind the tag (its size plus 34 below the audio's size); anything
// else before the first frame is left to libmad's resynchronisation. A live
// stream's first block may end before that, and may be followed by an ID3v1
// tag's 128 bytes or not: the block settles the question, as the whole
// stream would, only when it holds more than 152 bytes behind the tag.
// False when it does not: the first block does not hold the stream's
// headers.
bool WMp3Decoder::SearchStart(std::uint32_t& start) const
{
    start = 0;
    ByteReader id3(m_data, m_dataSize);
    std::uint32_t tagSize = 0;
    if (m_dataSize <= 10 || !id3.Match("ID3", 3) || !id3.Skip(3) || !id3.SynchSafe32(tagSize))
        return true;
    const std::uint64_t at = 10 + std::uint64_t(tagSize);
    const std::uint64_t room = std::uint64_t(tagSize) + 34;
    if (m_dynamic && room + 128 >= m_fullSize)
        return false;
    ByteReader sync;
    std::uint8_t b0 = 0, b1 = 0;
    if (room < m_dataSize && id3.SubAt(at, 2, sync) && sync.U8(b0) && sync.U8(b1) && b0 == 0xFF && b1 > 0xDF)
        start = static_cast<std::uint32_t>(at);
    return true;
}

// The Xing/Info, LAME or VBRI header of the first frame: the tag frame's
// samples, the encoder delay and the end padding.
void WMp3Decoder::ReadTagFrame(const mad_header& first)
{
    if (first.layer == MAD_LAYER_III)
        ParseMp3TagFrame(m_data + m_first, std::min(m_firstFrameSize, m_size), ShapeOf(first), m_tagFrame);
    const Mp3TagFrame& tag = m_tagFrame;
    const std::uint32_t spf = m_samplesPerFrame;
    if (tag.Found())
        m_tagSamples = spf;
    if (tag.flags & Mp3TagFrame::kLame) {
        m_delay = tag.delay;
        m_padding = tag.padding;
    } else if (tag.flags & Mp3TagFrame::kVbri) {
        m_delay = tag.delay > spf ? tag.delay - spf : 0;
    }
}

bool WMp3Decoder::Open()
{
    m_dataSize = MadFrameSource::EndsInId3v1(m_data, m_fullSize) ? m_fullSize - 128 : m_fullSize;
    std::uint32_t start = 0;
    if (!SearchStart(start) || m_dataSize - start <= 7)
        return false;

    mad_header first;
    mad_header_init(&first);
    // a live stream's first block is not all of it
    m_source.Start(m_data, m_dataSize, start, 0, !m_dynamic);
    if (!FindFirstFrame(first))
        return false;
    m_size = m_dataSize - m_first;
    if (m_size < 8)
        return false;
    m_index.Reset(m_data, m_dataSize, m_first, m_freeRate);
    m_samplesPerFrame = SamplesPerFrame(first);
    ReadTagFrame(first);

    const std::uint64_t tagCount = TagFrameCount(first);
    FrameCount count;
    if (!CountFrames(first, tagCount, count))
        return false;
    m_frames = count.frames;
    m_lengthEstimated = count.estimated;

    if (m_indexFlag && !m_index.StartWithFirst()) {
        m_error.Set(kMemory);
        return false;
    }

    // With gapless information (a LAME tag, or VBRI's delay) the encoder
    // delay and libmad's delay lead the output and the padding, less the
    // part libmad's delay moves past the end, is kept back. Without it every
    // decoded sample is handed out, as other decoders (ffmpeg, mpg123) do.
    const Mp3TagFrame& tag = m_tagFrame;
    const bool gapless = (tag.flags & (Mp3TagFrame::kLame | Mp3TagFrame::kVbri)) != 0;
    m_lead = m_tagSamples + (gapless ? m_delay + kDecoderDelay : 0);
    m_keepBack = gapless && m_padding > kDecoderDelay ? m_padding - kDecoderDelay : 0;
    m_tagFrameCount = tagCount;
    const std::uint64_t total = count.frames * m_samplesPerFrame;
    const std::uint64_t trimmed = std::uint64_t(m_lead) + (count.tagCoversAll ? m_keepBack : 0);
    Describe(first, count);
    m_format.nLength = Clamp32(total > trimmed ? total - trimmed : 0);

    if (!Reserve(kPcmBaseFrames + m_padding)) {
        m_error.Set(kMemory);
        return false;
    }
    m_open = true;
    StartAt(0, 0, m_lead);
    m_position = 0;
    m_reverseCursor = 0;
    return true;
}

// The format but its length.
void WMp3Decoder::Describe(const mad_header& first, const FrameCount& count)
{
    const char* version = (first.flags & MAD_FLAG_MPEG_2_5_EXT) ? "MPEG 2.5"
        : (first.flags & MAD_FLAG_LSF_EXT)                      ? "MPEG 2"
                                                                : "MPEG 1";
    const char* layer = first.layer == MAD_LAYER_I ? "LAYER I"
        : first.layer == MAD_LAYER_II              ? "LAYER II"
        : first.layer == MAD_LAYER_III             ? "LAYER III"
                                                   : "Unknown";
    const char* mode = first.mode == MAD_MODE_SINGLE_CHANNEL ? "MONO"
        : first.mode == MAD_MODE_DUAL_CHANNEL                ? "DUAL CHANNEL"
        : first.mode == MAD_MODE_JOINT_STEREO                ? "JOINT STEREO"
                                                             : "STEREO";
    std::snprintf(m_description, sizeof m_description, "%s %s %s", version, layer, mode);
    m_format.nSamplesPerSec = first.samplerate;
    m_format.nChannels = first.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = m_samplesPerFrame;
    m_format.nAvgBitrate = count.bitrate;
    m_format.fVbr = count.vbr ? 1 : 0;
    m_format.pchDescription = m_description;
}

int WMp3Decoder::Close()
{
    m_tags.Clear();
    m_index.Clear();
    m_source.Start(nullptr, 0, 0);
    if (m_open || m_data) {
        m_data = nullptr;
        m_queue = nullptr;
        m_dynamic = false;
        std::vector<std::uint8_t>().swap(m_liveHead);
        m_dataSize = m_fullSize = m_first = m_size = m_firstFrameSize = 0;
        m_freeRate = 0;
        m_samplesPerFrame = 1152;
        m_tagSamples = m_delay = m_padding = m_keepBack = m_lead = 0;
        m_tagFrameCount = 0;
        m_frames = 0;
        m_lengthEstimated = false;
        m_tagFrame = Mp3TagFrame();
        m_tocUsable = false;
        m_frameNumber = m_discard = 0;
        m_frameNumberExact = true;
        m_startSkip = 0;
        m_sourceEnded = false;
        ClearPcm();
        m_position = 0;
        m_reverseCursor = 0;
        m_lastBitrate = 0;
        m_format = StreamFormat{};
        m_description[0] = 0;
        m_rounding.Reset(0);
        m_open = false;
    }
    return 1;
}

StreamFormat* WMp3Decoder::GetFormat()
{
    return &m_format;
}

TagRecord* WMp3Decoder::ReadTags(int kind, int, int, int, int)
{
    m_error.Clear();
    if (kind != WTagReader::kId3v1 && kind != WTagReader::kId3v2) {
        m_error.Set(kTagKind);
        return nullptr;
    }
    if (!m_open)
        return nullptr;
    return m_tags.Read(m_data, m_fullSize, kind);
}

WMp3Decoder::Fill WMp3Decoder::DecodeFrames(std::uint32_t maxFrames, std::uint64_t maxSamples)
{
    std::uint32_t produced = 0;
    std::uint64_t appended = 0;
    while (produced < maxFrames && appended < maxSamples) {
        MadFrameSource::Status st = m_source.NextFrame(m_frame);
        if (st == MadFrameSource::Status::NeedData)
            return appended ? Fill::Ok : Fill::NeedData;
        if (st == MadFrameSource::Status::End || st == MadFrameSource::Status::Error) {
            m_sourceEnded = true;
            if (appended)
                return Fill::Ok;
            return st == MadFrameSource::Status::End ? Fill::End : Fill::Failed;
        }
        if (IsJunkBehindTheCount()) {
            m_sourceEnded = true;
            return appended ? Fill::Ok : Fill::End;
        }
        if (st == MadFrameSource::Status::BadFrame)
            mad_frame_mute(&m_frame);  // keeps the frame's place in time
        mad_synth_frame(&m_synth, &m_frame);
        m_lastBitrate = static_cast<std::uint32_t>(m_frame.header.bitrate);
        std::uint32_t number = m_frameNumber++;
        if (m_discard) {
            --m_discard;
            continue;
        }
        const mad_pcm& pcm = m_synth.pcm;
        std::uint32_t n = pcm.length;
        std::uint64_t skip = std::min<std::uint64_t>(m_startSkip, n);
        m_startSkip -= skip;
        std::uint64_t take = std::min<std::uint64_t>(n - skip, maxSamples - appended);
        if (take == 0)
            continue;
        if (!Reserve(m_pcmCount + static_cast<std::size_t>(take)))
            return appended ? Fill::Ok : Fill::Failed;
        // every sample of the frame goes through the rounding, so a frame
        // rounds alike wherever output starts inside it
        m_rounding.Reset(number);
        std::uint32_t* out = m_pcm.data() + m_pcmCount;
        for (std::uint32_t i = 0; i < skip + take; ++i) {
            std::int16_t l = m_rounding.Round(pcm.samples[0][i], 0);
            std::int16_t r = pcm.channels == 2 ? m_rounding.Round(pcm.samples[1][i], 1) : l;
            if (i >= skip)
                out[i - skip] = std::uint16_t(l) | (std::uint32_t(std::uint16_t(r)) << 16);
        }
        m_pcmCount += static_cast<std::size_t>(take);
        appended += take;
        ++produced;
    }
    return Fill::Ok;
}

// The frame just read is the first one behind the tag's count, and the end
// of the stream cut it: bytes behind the last frame that look like a header
// (junk, a cut copy), never a whole frame. It is no audio: the stream ends
// where the tag said, its padding left out.
bool WMp3Decoder::IsJunkBehindTheCount() const
{
    return m_tagFrameCount && m_frameNumberExact && m_frameNumber == m_tagFrameCount && m_source.FrameWasCut();
}

WMp3Decoder::Fill WMp3Decoder::Refill()
{
    if (m_sourceEnded)
        return Fill::End;
    if (m_pcmRead) {
        std::size_t unread = m_pcmCount - m_pcmRead;
        std::memmove(m_pcm.data(), m_pcm.data() + m_pcmRead, unread * sizeof(std::uint32_t));
        m_pcmRead = 0;
        m_pcmCount = unread;
    }
    Fill fill = DecodeFrames(kFramesPerRefill, ~std::uint64_t(0));
    // More frames than the tag counted: it counted a first part only (streams
    // joined end to end), and its padding lies inside the stream.
    if (m_tagFrameCount && m_frameNumberExact && m_frameNumber > m_tagFrameCount)
        m_keepBack = 0;
    if (fill == Fill::Failed || fill == Fill::NeedData)
        return fill;
    if (m_sourceEnded) {
        std::size_t unread = m_pcmCount - m_pcmRead;
        m_pcmCount -= std::min<std::size_t>(unread, m_keepBack);
        return m_pcmCount > m_pcmRead ? Fill::Ok : Fill::End;
    }
    return Fill::Ok;
}

// Decodes the (at most four) frames that end at the reverse cursor and
// reverses them as one block. Each frame is handed out once.
WMp3Decoder::Fill WMp3Decoder::RefillReverse()
{
    if (m_reverseCursor == 0)
        return Fill::End;
    const std::uint64_t spf = m_samplesPerFrame;
    const std::uint64_t lead = m_lead;
    std::uint64_t end = m_reverseCursor + lead;
    std::uint64_t last = (end - 1) / spf;
    Mp3FrameIndex::Reach reach = m_index.Ensure(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu)));
    if (reach == Mp3FrameIndex::Reach::NoMemory)
        return Fill::Failed;
    if (reach == Mp3FrameIndex::Reach::Beyond) {
        // the stream holds fewer frames than its length promised
        if (m_index.Empty())
            return Fill::End;
        last = m_index.Size() - 1;
        end = std::min(end, (last + 1) * spf);
        if (end <= lead) {
            m_reverseCursor = 0;
            return Fill::End;
        }
    }
    std::uint64_t firstOut = lead / spf;
    std::uint64_t first = last >= firstOut + (kFramesPerRefill - 1) ? last - (kFramesPerRefill - 1) : firstOut;
    std::uint64_t startDecoded = std::max(first * spf, lead);
    std::uint32_t from = m_index.PrerollStart(static_cast<std::uint32_t>(first));
    StartAt(from, static_cast<std::uint32_t>(first) - from, startDecoded - first * spf);
    Fill fill = DecodeFrames(static_cast<std::uint32_t>(last - first + 1), end - startDecoded);
    m_sourceEnded = false;
    if (fill != Fill::Ok)
        return fill;
    ReverseFrames(m_pcm.data(), static_cast<std::uint32_t>(m_pcmCount));
    m_reverseCursor = startDecoded - lead;
    // a stream that ended early gives fewer samples than asked: they sit
    // right after the new cursor
    m_position = static_cast<std::uint32_t>(m_reverseCursor + m_pcmCount);
    return Fill::Ok;
}

int WMp3Decoder::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request)
        return DECODER_FAILED;
    std::uint32_t want = request->nFrames;
    request->nBlocksQueued = request->nBytesQueued = request->nBlocksConsumed = 0;
    request->nFrames = request->nStartPos = request->nEndPos = 0;
    if (!m_open || !request->pSamples || want == 0)
        return DECODER_FAILED;
    if (m_dynamic)
        return DecodeLive(*request, want);

    auto* out = static_cast<std::uint8_t*>(request->pSamples);
    std::uint32_t written = 0;
    std::uint32_t startPos = m_position;
    bool failed = false;
    bool started = false;
    while (written < want) {
        // Every frame the stream holds is handed out, whatever the length
        // said (an estimate, or a count that fell short), but the end padding.
        // After a seek by byte offset the position is a guess, and the length
        // it was guessed against bounds it.
        std::size_t avail = m_pcmCount - m_pcmRead;
        if (!m_reverse && !m_sourceEnded)
            avail = avail > m_keepBack ? avail - m_keepBack : 0;
        if (!m_reverse && !m_frameNumberExact)
            avail = std::min<std::size_t>(
                avail, m_position + written < m_format.nLength ? m_format.nLength - m_position - written : 0);
        if (avail) {
            if (!started) {
                startPos = m_position;
                started = true;
            }
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(avail, want - written));
            std::memcpy(out + std::size_t(written) * 4, m_pcm.data() + m_pcmRead, std::size_t(n) * 4);
            m_pcmRead += n;
            written += n;
            continue;
        }
        if (m_reverse && written)
            break;  // a reverse chunk never spans two refills: positions stay contiguous
        Fill fill = m_reverse ? RefillReverse() : Refill();
        if (fill == Fill::End)
            break;
        if (fill == Fill::Failed) {
            failed = true;
            break;
        }
    }
    if (written == 0) {
        if (!m_reverse)
            LearnLength();
        return failed ? DECODER_FAILED : DECODER_END_OF_STREAM;
    }
    request->nFrames = written;
    request->nStartPos = m_reverse ? m_position : startPos;
    if (m_reverse) {
        m_position -= std::min(m_position, written);
    } else {
        m_position += written;
        LearnLength();
    }
    request->nEndPos = m_position;
    return DECODER_OK;
}

// What forward decoding shows of the length. An estimate it has passed grows
// to the position; once the last frame has been handed out the length is the
// position, up or down, whatever an estimate or a tag's count said. (After a
// seek by byte offset the position is a guess, and nothing is learnt.)
void WMp3Decoder::LearnLength()
{
    if (m_reverse || !m_frameNumberExact)
        return;
    // (A stream that played nothing keeps its length: it failed.)
    const bool ended = m_sourceEnded && m_pcmRead == m_pcmCount && m_position > 0;
    if (ended || (m_lengthEstimated && m_position > m_format.nLength))
        m_format.nLength = m_position;
}

// A live stream: frames are decoded as the queue allows. With the input
// still open a chunk is handed out only whole; what was decoded waits in the
// PCM buffer for the next call.
int WMp3Decoder::DecodeLive(DecodeRequest& request, std::uint32_t want)
{
    if (m_reverse)
        return DECODER_FAILED;
    bool ended = request.fInputEnded != 0;
    m_source.SetInputEnded(ended);
    bool needData = false;
    bool failed = false;
    // A tag that counts the stream's frames tells that its end is near: the
    // encoder's padding is held back until the input has ended, and then
    // not played, as for a complete stream. (Without a count nothing is held
    // back.) The count ends nothing: the stream ends where its frames do.
    const auto usable = [this] {
        const std::size_t held = m_pcmCount - m_pcmRead;
        if (m_sourceEnded)
            return held;
        return held > m_keepBack ? held - m_keepBack : 0;
    };
    while (usable() < want) {
        Fill fill = Refill();
        if (fill == Fill::NeedData) {
            needData = true;
            break;
        }
        if (fill != Fill::Ok) {
            failed = fill == Fill::Failed;
            break;
        }
    }
    request.nBlocksConsumed = m_source.TakeBlocksConsumed();
    request.nBlocksQueued = m_queue->GetCount();
    request.nBytesQueued = m_queue->GetSize();
    if (needData && !ended)
        return DECODER_NEED_DATA;
    std::size_t avail = usable();
    if (avail == 0) {
        LearnLength();
        return failed ? DECODER_FAILED : DECODER_END_OF_STREAM;
    }
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(avail, want));
    std::memcpy(request.pSamples, m_pcm.data() + m_pcmRead, std::size_t(n) * 4);
    m_pcmRead += n;
    request.nFrames = n;
    request.nStartPos = m_position;
    m_position += n;
    LearnLength();
    request.nEndPos = m_position;
    return DECODER_OK;
}

void WMp3Decoder::Destroy()
{
    delete this;
}

std::uint32_t WMp3Decoder::GetBitrate(int average)
{
    return average ? m_format.nAvgBitrate : m_lastBitrate;
}

int WMp3Decoder::SetReverse(int reverse)
{
    m_error.Clear();
    bool on = reverse != 0;
    if (on && m_dynamic)
        return Fail(kReverseDynamic);
    if (on && !m_indexFlag)
        m_indexFlag = true;
    if (on && m_open && !m_index.StartWithFirst())
        return Fail(kMemory);
    if (m_open && on != m_reverse) {
        m_reverse = on;
        if (on) {
            ClearPcm();
            m_reverseCursor = m_position;
        } else if (m_position < m_format.nLength) {
            SeekTo(m_position);
        } else {
            ClearPcm();
            m_sourceEnded = true;
        }
        m_error.Clear();
        return 1;
    }
    m_reverse = on;
    return 1;
}

const char16_t* WMp3Decoder::GetErrorText()
{
    return m_error.Text();
}
