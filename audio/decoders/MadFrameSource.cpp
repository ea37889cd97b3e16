#include "audio/decoders/MadFrameSource.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <new>

namespace {

// Errors found while looking for a header: the frame was not consumed.
bool IsSyncError(mad_error error)
{
    switch (error) {
    case MAD_ERROR_LOSTSYNC:
    case MAD_ERROR_BADLAYER:
    case MAD_ERROR_BADBITRATE:
    case MAD_ERROR_BADSAMPLERATE:
    case MAD_ERROR_BADEMPHASIS:
        return true;
    default:
        return false;
    }
}

// Put behind the end of the audio: a sync word, so that libmad takes a last
// frame it finds while searching (it wants one behind such a frame), but no
// header, also with a 0xFF before it (FF FF F0: a bad bitrate; FF F0 00: a
// bad layer), so that no frame is ever measured against it. A frame that
// ends anywhere but at the guard's start is not taken for its sake
// (`JudgeFrameMetWhileSearching`).
constexpr std::uint8_t kGuard[MAD_BUFFER_GUARD] = {0xFF, 0xFF, 0xF0, 0, 0, 0, 0, 0};

// libmad counts a buffer's bits in 32 bits: from 512 MiB on it reports every
// buffer short of data. A complete stream is shown to it in windows of this
// many bytes; one moves on, from where libmad stopped, whenever it runs out.
constexpr std::size_t kWindowBytes = std::size_t(8) << 20;

// Bytes of an ID3v1 tag, which a stream may end in.
constexpr std::size_t kId3v1Bytes = 128;

bool IsId3v1(const std::uint8_t* tag)
{
    return std::memcmp(tag, "TAG", 3) == 0;
}

// Longer than any frame libmad measures at a known rate (the largest fixed
// rate gives 1729 bytes; a free-format rate is bounded by how far libmad
// looks for the next header).
constexpr std::size_t kMaxFrameBytes = 8192;

// Version, layer and sample rate: what every frame of one stream shares.
bool SameKind(const std::uint8_t* a, const std::uint8_t* b)
{
    return (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// Four bytes that libmad decodes as a frame header: a sync word, a version
// that exists (MPEG-2.5 has no ID bit set), a layer, a bitrate index and a
// sample rate index that are not reserved.
bool IsHeader(const std::uint8_t* p)
{
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && ((p[1] >> 3) & 3) != 1 && ((p[1] >> 1) & 3) != 0 &&
        (p[2] >> 4) != 15 && ((p[2] >> 2) & 3) != 3;
}

}  // namespace

MadFrameSource::MadFrameSource()
{
    mad_stream_init(&m_stream);
}

MadFrameSource::~MadFrameSource()
{
    mad_stream_finish(&m_stream);
}

void MadFrameSource::Start(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned long freeRate,
                           bool streamEnds)
{
    mad_stream_finish(&m_stream);
    mad_stream_init(&m_stream);
    m_stream.freerate = freeRate;
    m_data = data;
    m_size = size;
    m_queue = nullptr;
    m_inTail = false;
    m_streamEnds = streamEnds;
    m_padded = false;
    m_tailBase = 0;
    m_audioBytes = 0;
    m_tail.clear();
    m_held = 0;
    m_allShown = false;
    m_streamBytes = 0;
    m_haveLastHeader = false;
    if (offset > size)
        offset = size;
    mad_stream_buffer(&m_stream, data + offset, std::min(size - offset, kWindowBytes));
}

// A complete stream whose window ends before its audio: the next window,
// from where libmad stopped, in the state it stopped in.
bool MadFrameSource::MoveWindow()
{
    const std::uint8_t* end = m_data + m_size;
    if (m_queue || m_inTail || !m_data || m_stream.bufend >= end || !m_stream.next_frame)
        return false;
    const std::uint8_t* from = m_stream.next_frame;
    Continue(from, std::min(static_cast<std::size_t>(end - from), kWindowBytes));
    return true;
}

bool MadFrameSource::StartLive(WBlockQueue* queue, unsigned long freeRate, std::uint64_t before)
{
    Start(nullptr, 0, 0, freeRate);
    try {
        m_tail.assign(kStagingBytes + MAD_BUFFER_GUARD, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_queue = queue;
    m_streamBytes = before;
    m_blocksConsumed = 0;
    m_inputEnded = false;
    mad_stream_buffer(&m_stream, m_tail.data(), 0);
    return true;
}

std::uint32_t MadFrameSource::TakeBlocksConsumed()
{
    std::uint32_t n = m_blocksConsumed;
    m_blocksConsumed = 0;
    return n;
}

// libmad takes the start of every buffer it is given for a frame start; the
// new buffer instead goes on in the state libmad had before it ran out of
// data (`Next` puts it back), as it would have in one buffer: a stream that
// was searching for its next frame goes on searching (and so checks that a
// header follows the frame it finds), a stream in sync takes the frame that
// was cut as it stands.
void MadFrameSource::Continue(const unsigned char* data, std::size_t size)
{
    const int synced = m_stream.sync;
    mad_stream_buffer(&m_stream, data, size);
    m_stream.sync = synced;
}

// Moves the unread rest to the front of the staging buffer and tops it up
// from the queue. The last 128 bytes staged are held back from libmad until
// the input has ended: then they are dropped if they are an ID3v1 tag, and
// libmad sees the audio to its end, as in a complete stream's buffer; when
// it runs out there, the guard goes behind the audio.
MadFrameSource::Status MadFrameSource::RefillLive()
{
    if (m_inTail)
        return Status::End;
    const unsigned char* from = m_stream.next_frame ? m_stream.next_frame : m_tail.data();
    // the held bytes lie right behind what libmad sees
    std::size_t rest = static_cast<std::size_t>(m_stream.bufend - from) + m_held;
    if (rest > kStagingBytes)
        rest = kStagingBytes;
    std::memmove(m_tail.data(), from, rest);
    if (m_allShown)
        return PutGuardBehind(rest) ? Status::Ok : Status::Error;
    std::uint32_t got = 0;
    if (rest < kStagingBytes && m_queue) {
        std::uint32_t used = 0;
        got = m_queue->Read(m_tail.data() + rest, static_cast<std::uint32_t>(kStagingBytes - rest), &used);
        m_blocksConsumed += used;
        m_streamBytes += got;
    }
    if (got) {
        ShowAllButHeld(rest + got);
        return Status::Ok;
    }
    if (rest == kStagingBytes)  // a full buffer without one whole frame
        return Status::Error;
    if (!m_inputEnded) {
        ShowAllButHeld(rest);
        return Status::NeedData;
    }
    std::size_t audio = rest;
    if (rest >= kId3v1Bytes && m_streamBytes > kId3v1Bytes && IsId3v1(m_tail.data() + rest - kId3v1Bytes))
        audio -= kId3v1Bytes;
    m_held = 0;
    m_allShown = true;
    Continue(m_tail.data(), audio);
    return Status::Ok;
}

// libmad sees the staged bytes but the last 128.
void MadFrameSource::ShowAllButHeld(std::size_t bytes)
{
    const std::size_t shown = bytes > kId3v1Bytes ? bytes - kId3v1Bytes : 0;
    m_held = bytes - shown;
    Continue(m_tail.data(), shown);
}

// The last buffer: m_tail holds the rest of the audio at its front; the
// guard goes behind it.
bool MadFrameSource::PutGuardBehind(std::size_t audioBytes)
{
    try {
        m_tail.resize(audioBytes + sizeof kGuard);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(m_tail.data() + audioBytes, kGuard, sizeof kGuard);
    m_audioBytes = audioBytes;
    m_inTail = true;
    m_padded = false;
    Continue(m_tail.data(), m_tail.size());
    return true;
}

bool MadFrameSource::EndsInId3v1(const std::uint8_t* data, std::uint64_t size)
{
    return data && size > kId3v1Bytes && IsId3v1(data + (size - kId3v1Bytes));
}

// A frame in sync (`size` bytes of it are there) whose header agrees with
// the frame before it, and which the end of the audio cuts short: the bytes
// it lacks. 0 for anything else (damage, a tag, a frame met while searching:
// bytes that look like a header are not taken for a frame on their own).
std::size_t MadFrameSource::MissingBytesOfCutFrame(const std::uint8_t* frame, std::size_t size) const
{
    if (!m_stream.sync || !m_haveLastHeader || size < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0 ||
        !SameKind(frame, m_lastHeader))
        return 0;
    std::vector<std::uint8_t> probe;
    try {
        probe.assign(size + kMaxFrameBytes + MAD_BUFFER_GUARD, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(probe.data(), frame, size);
    mad_stream s;
    mad_stream_init(&s);
    s.freerate = m_stream.freerate;
    mad_stream_buffer(&s, probe.data(), probe.size());
    s.sync = 1;  // measured at its place, not searched for
    mad_header h;
    mad_header_init(&h);
    std::size_t missing = 0;
    if (mad_header_decode(&h, &s) == 0 && s.this_frame == probe.data()) {
        const std::size_t length = static_cast<std::size_t>(s.next_frame - s.this_frame);
        if (length > size)
            missing = length - size;
    }
    mad_stream_finish(&s);
    return missing;
}

// In the last buffer, a frame in sync of the stream's kind that runs past
// the end of the audio: its missing bytes become zeros (once: only the last
// frame can be cut) and it is read again. A frame with fewer bytes there
// than libmad wants behind one (8) is only its header: it is not made up.
bool MadFrameSource::PadFrameCutByTheEnd()
{
    const unsigned char* header = m_stream.this_frame;
    if (m_padded || !header || m_stream.next_frame != header || header >= AudioEnd())
        return false;
    const std::size_t at = static_cast<std::size_t>(header - m_tail.data());
    const std::size_t present = m_audioBytes - at;
    if (present < MAD_BUFFER_GUARD)
        return false;
    const std::size_t missing = MissingBytesOfCutFrame(header, present);
    if (!missing)
        return false;
    try {
        m_tail.resize(m_audioBytes + missing + sizeof kGuard);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memset(m_tail.data() + m_audioBytes, 0, missing);
    std::memcpy(m_tail.data() + m_audioBytes + missing, kGuard, sizeof kGuard);
    m_padded = true;
    Continue(m_tail.data() + at, m_tail.size() - at);
    return true;
}

// libmad takes a frame it meets while searching when the two bytes behind
// it look like a sync word. Here a whole header must stand there, inside the
// audio, or the audio must end right there: bytes behind the end (the guard,
// a tag, the rest of a live stream's input) make no frame. The search goes on
// from the byte after a frame that fails, as libmad's does. Where the data
// end but the stream goes on, the bytes behind the frame are not there to
// tell: undecided.
MadFrameSource::Found MadFrameSource::JudgeFrameMetWhileSearching()
{
    if (m_stream.sync)
        return Found::Take;
    mad_stream probe = m_stream;  // header decoding touches none of the buffers
    mad_header h;
    mad_header_init(&h);
    if (mad_header_decode(&h, &probe) != 0)
        return Found::Take;  // libmad's own answer follows
    const unsigned char* behind = probe.next_frame;
    const unsigned char* end = AudioEnd();
    const bool headerRoom = behind < end && end - behind >= 4;
    if (!m_streamEnds && !headerRoom)
        return Found::Undecided;
    if (behind == end || (headerRoom && IsHeader(behind)))
        return Found::Take;
    m_stream.this_frame = probe.this_frame;
    m_stream.next_frame = probe.this_frame + 1;
    return Found::PassOver;
}

// In the last buffer, a header whose frame runs past the end of the input
// (one met while searching, or one of another kind than the stream's: a cut
// frame of the stream's own kind got its missing bytes) is no frame that
// can be decoded. The search goes on from the byte after it, as it would
// with data behind it, rather than the stream ending there with frames
// still ahead.
bool MadFrameSource::PassOverFrameCutByTheEnd()
{
    const unsigned char* header = m_stream.this_frame;
    if (!header || m_stream.next_frame != header || header + 1 >= m_stream.bufend || InGuard())
        return false;
    m_stream.next_frame = header + 1;
    m_stream.sync = 0;
    m_stream.error = MAD_ERROR_NONE;
    return true;
}

bool MadFrameSource::SwitchToTail()
{
    if (m_inTail || !m_stream.next_frame)
        return false;
    const std::uint8_t* from = m_stream.next_frame;
    const std::uint8_t* end = m_stream.bufend;
    if (from >= end)
        return false;
    try {
        m_tail.assign(from, end);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_tailBase = static_cast<std::size_t>(from - m_data);
    return PutGuardBehind(static_cast<std::size_t>(end - from));
}

// libmad measures a free-format rate at every free-format header it meets
// while searching, also at one it then rejects (no header behind it, or not
// all of it in the buffer) before it goes on to the next, in the same call or
// after more data came; and where a search stops depends on where the buffer
// ends. So that every walk over the same bytes keeps the same rate, only a
// free-format frame that is taken (damaged or not) sets it.
void MadFrameSource::KeepFreeRateOfTakenFrames(int decoded, const mad_header& header, unsigned long before)
{
    const mad_error error = m_stream.error;
    const bool taken = decoded == 0 || (MAD_RECOVERABLE(error) && !IsSyncError(error));
    if (!taken || !(header.flags & MAD_FLAG_FREEFORMAT))
        m_stream.freerate = before;
}

template <typename Decode>
MadFrameSource::Status MadFrameSource::Next(Decode decode, const mad_header& header)
{
    if (!m_data && !m_queue)
        return Status::End;
    int stalls = 0;
    for (;;) {
        const Found found = JudgeFrameMetWhileSearching();
        if (found == Found::PassOver)
            continue;
        if (found == Found::Undecided)
            return Status::End;
        const unsigned char* before = m_stream.next_frame;
        const int synced = m_stream.sync;
        const unsigned long freeRate = m_stream.freerate;
        const int decoded = decode();
        KeepFreeRateOfTakenFrames(decoded, header, freeRate);
        if (decoded == 0) {
            if (InGuard())
                return Status::End;
            std::memcpy(m_lastHeader, m_stream.this_frame, sizeof m_lastHeader);
            m_haveLastHeader = true;
            return Status::Ok;
        }
        // Data that end where the stream goes on (a live stream's first
        // block) cannot tell whether a header to measure a free-format frame
        // against lies behind them: undecided, as for a frame running past them.
        if (m_stream.error == MAD_ERROR_LOSTSYNC && !m_streamEnds && FreeFormatMeasureFailed(synced))
            return Status::End;
        if (m_stream.error == MAD_ERROR_LOSTSYNC && FreeFormatNeedsData(synced)) {
            m_stream.next_frame = m_stream.this_frame;
            m_stream.error = MAD_ERROR_BUFLEN;
        }
        if (m_stream.error == MAD_ERROR_BUFLEN) {
            // libmad drops its sync whenever a frame runs past the buffer;
            // the frame is read again from the next buffer, in the state
            // it was met in
            m_stream.sync = synced;
            if (m_inTail) {
                if (PadFrameCutByTheEnd() || (m_streamEnds && PassOverFrameCutByTheEnd()))
                    continue;
                return Status::End;
            }
            if (m_queue) {
                Status st = RefillLive();
                if (st != Status::Ok)
                    return st;
            } else if (!MoveWindow() && !SwitchToTail()) {
                return Status::End;
            }
            continue;
        }
        if (!MAD_RECOVERABLE(m_stream.error))
            return Status::Error;
        if (!IsSyncError(m_stream.error))
            return InGuard() ? Status::End : Status::BadFrame;
        // libmad moves on by at least one byte per sync error; guard anyway
        if (m_stream.next_frame == before && ++stalls > 2)
            return Status::Error;
    }
}

MadFrameSource::Status MadFrameSource::NextHeader(mad_header& header)
{
    return Next([&] { return mad_header_decode(&header, &m_stream); }, header);
}

MadFrameSource::Status MadFrameSource::NextFrame(mad_frame& frame)
{
    return Next([&] { return mad_frame_decode(&frame, &m_stream); }, frame.header);
}

// libmad measures a free-format frame by looking for the next header in the
// bytes it holds, at least 8 before their end, and calls the frame lost when
// it finds none: the frame it just met. `synced`: libmad's sync state when
// it met the header. It measures a frame only when searching or with no rate
// known (layer III: none above 640 kbit/s), and a failed measure leaves it
// one byte past the header; other losses of sync are not for want of a
// header.
bool MadFrameSource::FreeFormatMeasureFailed(int synced) const
{
    const unsigned char* h = m_stream.this_frame;
    if (!h || m_stream.bufend - h < 4 || m_stream.next_frame != h + 1)
        return false;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[2] >> 4) != 0)
        return false;
    const bool layer3 = ((h[1] >> 1) & 3) == 1;
    return !synced || m_stream.freerate == 0 || (layer3 && m_stream.freerate > 640000);
}

// A failed measure of a live stream, which holds only what has come so far:
// the frame is measured again once more data are in, as in one buffer,
// until the staging buffer is full or the input has ended (then the measure
// stands, as in one buffer).
bool MadFrameSource::FreeFormatNeedsData(int synced) const
{
    if (m_inTail)
        return false;
    const std::size_t shown = static_cast<std::size_t>(m_stream.bufend - m_stream.this_frame);
    // a complete stream's window that ends within a frame's reach of the header
    if (!m_queue)
        return m_data && m_stream.bufend < m_data + m_size && shown < kMaxFrameBytes + MAD_BUFFER_GUARD &&
            FreeFormatMeasureFailed(synced);
    if (m_allShown)
        return false;
    return shown + m_held < kStagingBytes && FreeFormatMeasureFailed(synced);
}

// Where the audio ends: in the last buffer, before the zeros and the guard;
// before it, at the end of a complete stream's data (its window may end
// sooner), or of a live stream's staging buffer.
const unsigned char* MadFrameSource::AudioEnd() const
{
    if (m_inTail)
        return m_tail.data() + m_audioBytes;
    return m_queue || !m_data ? m_stream.bufend : m_data + m_size;
}

// A "frame" that starts behind the end of the audio (the zeros, the guard).
bool MadFrameSource::InGuard() const
{
    return m_inTail && m_stream.this_frame >= AudioEnd();
}

std::size_t MadFrameSource::FrameOffset() const
{
    const std::uint8_t* frame = m_stream.this_frame;
    if (m_queue)  // live: offsets into the staging buffer only
        return static_cast<std::size_t>(frame - m_tail.data());
    if (m_inTail)
        return m_tailBase + static_cast<std::size_t>(frame - m_tail.data());
    return static_cast<std::size_t>(frame - m_data);
}

std::size_t MadFrameSource::FrameSize() const
{
    return static_cast<std::size_t>(m_stream.next_frame - m_stream.this_frame);
}

bool MadFrameSource::FrameWasCut() const
{
    return m_inTail && m_stream.next_frame > AudioEnd();
}
