// WMp3Decoder's frames: how many a stream holds, found at open (from the
// tag frame's count, a walk over the headers, or an estimate from the size),
// and where a seek starts decoding (the frame index, the Xing table of
// contents, or a byte offset).
#include "audio/decoders/WMp3Decoder.h"

#include <algorithm>

namespace {

using enum Mp3Error;

constexpr int kQuickCheckHeaders = 200;

// Bytes looked at for frames behind a tag's byte count: four of the longest
// frame (2,881 bytes, free format at 640 kbit/s and 32 kHz): the frame
// there and the header behind it fit, with room to spare.
constexpr std::size_t kLookPastBytes = 4 * 2881;

}  // namespace

bool WMp3Decoder::QuickVbrCheck(const mad_header& first, bool& vbr)
{
    m_source.Start(m_data, m_dataSize, m_first, m_freeRate);
    mad_header h;
    mad_header_init(&h);
    vbr = false;
    for (int i = 0; i < kQuickCheckHeaders; ++i) {
        MadFrameSource::Status st = m_source.NextHeader(h);
        if (st == MadFrameSource::Status::End || st == MadFrameSource::Status::Error)
            break;
        if (h.bitrate != first.bitrate) {
            vbr = true;
            break;
        }
    }
    return true;
}

// Whether a run of frames starts `bytes` after the first frame, short of
// the stream's end. Only the bytes a frame and the header behind it can take
// are looked at: whatever follows (zeros of a preallocated file, a gigabyte
// of them) costs nothing.
bool WMp3Decoder::FramesGoOnPast(std::uint64_t bytes)
{
    if (bytes == 0 || bytes >= m_size)
        return false;
    const std::size_t at = static_cast<std::size_t>(m_first + bytes);
    const std::size_t end = std::min<std::size_t>(m_dataSize, at + kLookPastBytes);
    MadFrameSource walker;
    // searching from there, libmad takes a frame only with a header behind
    // it; a frame that the window cuts, or ends, is not taken
    walker.Start(m_data, end, at, m_freeRate, end == m_dataSize);
    mad_header h;
    mad_header_init(&h);
    return walker.NextHeader(h) == MadFrameSource::Status::Ok && walker.FrameOffset() == at;
}

// The tag frame's frame count (its own frame included), when the stream's
// bytes can hold it: 0 without a usable count.
std::uint64_t WMp3Decoder::TagFrameCount(const mad_header& first) const
{
    const Mp3TagFrame& tag = m_tagFrame;
    // A Xing/Info count leaves out the tag frame itself.
    if (!(tag.flags & Mp3TagFrame::kXing) || (tag.flags & Mp3TagFrame::kVbri) ||
        !(tag.xingFields & Mp3TagFrame::kFrames) || tag.frames == 0)
        return 0;
    // A count that the stream's bytes cannot hold, even in frames of the
    // lowest bitrate, is not trusted: the data is counted instead. (A live
    // stream's first block is not the whole stream: its count is taken.)
    if (!m_dynamic) {
        const std::uint64_t lowest = (first.flags & MAD_FLAG_LSF_EXT) ? 8000 : 32000;
        const std::uint64_t minBytes =
            std::max<std::uint64_t>(4, std::uint64_t(m_samplesPerFrame) / 8 * lowest / std::max(first.samplerate, 1u));
        if (std::uint64_t(tag.frames) * minBytes > std::uint64_t(m_size) + m_firstFrameSize)
            return 0;
    }
    return std::uint64_t(tag.frames) + 1;
}

// The frame count: the tag's, a count of every frame (scan, a VBR stream, a
// tag that counted a first part only) or an estimate from the size and the
// first frame's bitrate.
bool WMp3Decoder::CountFrames(const mad_header& first, std::uint64_t tagCount, FrameCount& out)
{
    const Mp3TagFrame& tag = m_tagFrame;
    const std::uint32_t spf = m_samplesPerFrame;
    const std::uint32_t rate = first.samplerate;
    out = FrameCount{};
    out.bitrate = first.bitrate;
    // Streams joined end to end keep the first one's tag: where its byte
    // count ends, frames go on. Those are counted; more frames than the tag
    // counted and its count yields to them, as it does to a scan, and the
    // length leaves its padding in (the decoding drops the padding from
    // the end once it meets a frame beyond the count).
    std::uint64_t counted = 0;
    bool countedVbr = false;
    std::uint32_t countedAverage = 0;
    if (tagCount && !m_dynamic && !m_scanFlag && (tag.xingFields & Mp3TagFrame::kBytes) && FramesGoOnPast(tag.bytes)) {
        if (!m_index.Build(counted, countedVbr, countedAverage)) {
            m_error.Set(kMemory);
            return false;
        }
        out.tagCoversAll = counted <= tagCount;
        if (out.tagCoversAll)
            m_index.Reset(m_data, m_dataSize, m_first, m_freeRate);
    }
    if (tagCount && out.tagCoversAll && !m_scanFlag) {
        out.frames = tagCount;
        out.vbr = (tag.flags & Mp3TagFrame::kXingMagic) != 0;
        if (out.vbr) {
            std::uint64_t computed = std::uint64_t(m_size) * rate * 8 / (out.frames * spf);
            if (computed)
                out.bitrate = Clamp32(computed);
        }
        m_tocUsable = (tag.xingFields & Mp3TagFrame::kToc) != 0;
        return true;
    }
    if (!out.tagCoversAll) {
        out.frames = counted;
        out.vbr = countedVbr;
        if (countedAverage)
            out.bitrate = countedAverage;
        return true;
    }
    bool count = m_scanFlag || out.bitrate == 0;
    if (!count) {
        QuickVbrCheck(first, out.vbr);
        count = out.vbr;
    }
    if (count) {
        std::uint32_t average = 0;
        if (!m_index.Build(out.frames, out.vbr, average)) {
            m_error.Set(kMemory);
            return false;
        }
        if (out.frames == 0)
            return false;
        if (average)
            out.bitrate = average;
        if (tagCount && out.frames > tagCount)
            out.tagCoversAll = false;
        return true;
    }
    const std::uint64_t num = std::uint64_t(m_size) * rate * 8;
    const std::uint64_t den = std::uint64_t(spf) * std::max<std::uint64_t>(out.bitrate, 1);
    out.frames = (num + den / 2) / den;  // nearest: the sum of padded CBR frames lies within a byte of it
    out.estimated = true;
    return out.frames != 0;
}

void WMp3Decoder::StartAt(std::uint32_t indexEntry, std::uint32_t discard, std::uint64_t skip)
{
    std::uint32_t offset = indexEntry < m_index.Size() ? m_index[indexEntry] : m_first;
    StartAtOffset(offset, indexEntry, skip);
    m_discard = discard;
}

void WMp3Decoder::StartAtOffset(std::uint64_t offset, std::uint32_t frameNumber, std::uint64_t skip)
{
    m_source.Start(m_data, m_dataSize, static_cast<std::size_t>(offset), m_freeRate);
    mad_frame_finish(&m_frame);
    mad_frame_init(&m_frame);
    mad_synth_init(&m_synth);
    m_frameNumber = frameNumber;
    m_frameNumberExact = true;
    m_discard = 0;
    m_startSkip = skip;
    m_sourceEnded = false;
    ClearPcm();
}

bool WMp3Decoder::SeekTo(std::uint32_t sample)
{
    const std::uint64_t spf = m_samplesPerFrame;
    const std::uint64_t lead = m_lead;
    ClearPcm();
    if (m_reverse) {
        // reverse decoding positions itself from the cursor
        m_reverseCursor = sample;
        m_position = sample;
        return true;
    }
    if (!m_index.Empty()) {
        std::uint64_t decoded = sample + lead;
        std::uint64_t frame = decoded / spf;
        if (frame > 0xFFFFFFFFu)
            return Fail(kSeekRange) != 0;
        Mp3FrameIndex::Reach reach = m_index.Ensure(static_cast<std::uint32_t>(frame));
        if (reach != Mp3FrameIndex::Reach::Yes)
            return Fail(reach == Mp3FrameIndex::Reach::NoMemory ? kMemory : kSeekRange) != 0;
        std::uint32_t from = m_index.PrerollStart(static_cast<std::uint32_t>(frame));
        StartAt(from, static_cast<std::uint32_t>(frame) - from, decoded - frame * spf);
    } else {
        std::uint64_t length = m_format.nLength ? m_format.nLength : 1;
        std::uint64_t offset;
        if (m_tocUsable) {
            double p = double(sample) * 100.0 / double(length);
            int i = std::min(99, static_cast<int>(p));
            double a = m_tagFrame.toc[i];
            double c = i == 99 ? 256.0 : m_tagFrame.toc[i + 1];
            offset = static_cast<std::uint64_t>((double(m_size) + m_firstFrameSize) / 256.0 * (a + (p - i) * (c - a)));
        } else {
            offset = std::uint64_t(sample) * m_size / length;
        }
        // The table's last entries reach past the data (they count the tag
        // frame too): a target in the last frame starts a little before it.
        if (offset >= m_size && sample < m_format.nLength) {
            const std::uint64_t frameBytes = m_frames ? m_size / m_frames : 0;
            offset = m_size > 2 * frameBytes ? m_size - 2 * frameBytes : 0;
        }
        // An offset inside the first frame starts there, exactly: the search
        // from inside it would find the next frame and call it the first.
        if (offset < m_firstFrameSize) {
            StartAt(0, 0, lead + sample);
        } else {
            if (offset >= m_size)
                return Fail(kSeekRange) != 0;
            std::uint32_t frameNumber = m_size ? Clamp32(offset * m_frames / m_size) : 0;
            StartAtOffset(m_first + offset, frameNumber, 0);
            m_frameNumberExact = false;  // a guess from the offset
        }
    }
    m_position = sample;
    m_reverseCursor = sample;
    return true;
}

int WMp3Decoder::SeekSample(std::uint32_t sample)
{
    m_error.Clear();
    if (!m_open)
        return Fail(kSeekRange);
    if (m_dynamic)
        return Fail(kSeekDynamic);
    // An estimate bounds nothing: its frames may be other than the first one
    // promised (parts joined), so the target's frame is found by walking.
    if (m_lengthEstimated ? !WalkToFrameOf(sample) : sample >= m_format.nLength)
        return Fail(OutOfMemory() ? kMemory : kSeekRange);
    m_discard = 0;
    m_startSkip = 0;
    return SeekTo(sample) ? 1 : 0;
}

// A sample of a stream whose length is estimated: its frame is found by
// walking the headers (the frame index, made now if there is none, keeps
// what was walked). The length grows to the frames walked; a walk that meets
// the stream's end has counted them all, and the length is theirs.
bool WMp3Decoder::WalkToFrameOf(std::uint32_t sample)
{
    const std::uint64_t frame = (std::uint64_t(sample) + m_lead) / m_samplesPerFrame;
    if (frame > 0xFFFFFFFFu)
        return false;
    if (!m_index.StartWithFirst()) {
        m_error.Set(kMemory);
        return false;
    }
    const Mp3FrameIndex::Reach reach = m_index.Ensure(static_cast<std::uint32_t>(frame));
    if (reach == Mp3FrameIndex::Reach::NoMemory) {
        m_error.Set(kMemory);
        return false;
    }
    const std::uint64_t walked = std::uint64_t(m_index.Size()) * m_samplesPerFrame;
    const std::uint32_t length = Clamp32(walked > m_lead ? walked - m_lead : 0);
    if (reach == Mp3FrameIndex::Reach::Beyond) {
        m_format.nLength = length;
        return false;
    }
    m_format.nLength = std::max(m_format.nLength, length);
    return sample < m_format.nLength;
}
