#include "audio/decoders/WFLACDecoder.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/FlacFrameScan.h"
#include "audio/tags/VorbisCommentTags.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using enum FlacError;

// Bytes a live stream must have queued before one frame is decoded: libFLAC
// takes a dry queue for the end of the stream, so a whole frame has to be
// there. At least the largest frame the stream declares.
constexpr std::uint32_t kLiveMinimum = 20000;
// A live native stream keeps every byte since its start up to this much, so
// that a step that found the queue short is undone by decoding again from the
// start, as the whole stream would be decoded; past it, only the bytes since
// the last frame.
constexpr std::size_t kLiveReplayLimit = 32u << 20;
// libFLAC reads ahead of the frame it decodes, up to its buffer's size in
// one read: on a live stream that read too must find the bytes queued.
constexpr std::uint32_t kFlacReadAhead = 8192;
// Bytes of a live stream's first block that libFLAC may read one at a time
// past the metadata's parsed end (a fraction of a second of calls).
constexpr std::uint64_t kMetadataByteReads = 1u << 20;
// In Ogg a frame comes out only once the page its last byte lies in is read
// whole, and libFLAC's Ogg layer fills each read as far as it can and takes
// one dry read for the end of the stream for good: a live Ogg stream also
// waits for the most two pages and one read can add around a frame (a page
// holds at most 27 + 255 + 255 * 255 bytes; ffmpeg writes pages of some 29 KB).
constexpr std::uint32_t kOggPageMax = 27 + 255 + 255 * 255;
constexpr std::uint32_t kOggReadAhead = 2 * kOggPageMax + 8192;

// The metadata chain reads the tags through FLAC's I/O callbacks over memory.
size_t ChainRead(void* out, size_t size, size_t count, FLAC__IOHandle handle)
{
    if (size == 0 || count == 0 || size * count / size != count)
        return 0;
    return static_cast<StreamInput*>(handle)->Read(out, size * count) / size;
}

int ChainSeek(FLAC__IOHandle handle, FLAC__int64 offset, int origin)
{
    return static_cast<StreamInput*>(handle)->Seek(offset, origin) ? 0 : -1;
}

FLAC__int64 ChainTell(FLAC__IOHandle handle)
{
    return static_cast<FLAC__int64>(static_cast<StreamInput*>(handle)->Tell());
}

int ChainEof(FLAC__IOHandle handle)
{
    return static_cast<StreamInput*>(handle)->AtEnd() ? 1 : 0;
}

}  // namespace

WFLACDecoder::WFLACDecoder(bool ogg) : m_ogg(ogg) {}

WFLACDecoder::~WFLACDecoder()
{
    Close();
    Uninitialize();
}

int WFLACDecoder::Fail(FlacError code)
{
    m_error.Set(code);
    return 0;
}

int WFLACDecoder::Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    if (!m_decoder)
        m_decoder = FLAC__stream_decoder_new();
    if (!m_decoder)
        return Fail(kMemory);
    return 1;
}

int WFLACDecoder::Uninitialize()
{
    if (m_decoder)
        FLAC__stream_decoder_delete(m_decoder);
    m_decoder = nullptr;
    return 1;
}

// ------------------------------------------------------------ callbacks

FLAC__StreamDecoderReadStatus WFLACDecoder::ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                         void* client)
{
    auto* self = static_cast<WFLACDecoder*>(client);
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // Reading the metadata of a live native stream stops where the frames
    // start, whatever the first block holds beyond: libFLAC's reads then
    // fall on the same bytes as when the whole stream is queued at once, and
    // so does its search for frames in damaged data. Where libFLAC reads on
    // past the end the blocks' lengths give (it reads a STREAMINFO block
    // shorter than its fields whole, and goes on after a block it could not
    // read), it is given one byte per read within the first block: it then
    // holds nothing it did not ask for, however the stream was queued. So
    // many reads are bounded (kMetadataByteReads); past them reads are whole.
    const std::uint64_t from = self->m_rewindable ? self->m_rewind.Tell() : self->m_input.Tell();
    if (self->m_readingLiveMetadata) {
        const std::uint64_t at = from;
        const std::uint64_t end = self->m_liveMetadataEnd;
        if (at < end)
            *bytes = static_cast<size_t>(std::min<std::uint64_t>(*bytes, end - at));
        else if (at < self->m_headSize && at - end < kMetadataByteReads)
            *bytes = 1;
    }
    *bytes =
        self->m_rewindable ? self->m_rewind.Read(self->m_input, buffer, *bytes) : self->m_input.Read(buffer, *bytes);
    if (self->m_repair.Active())
        self->m_repair.Apply(from, buffer, *bytes);
    return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus WFLACDecoder::SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    auto* self = static_cast<WFLACDecoder*>(client);
    // live, libFLAC goes back to the last frame sync it saw after damage
    if (self->m_rewindable)
        return self->m_rewind.SeekTo(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                             : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    if (offset > self->m_input.Size() || !self->m_input.Seek(static_cast<std::int64_t>(offset), SEEK_SET))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus WFLACDecoder::TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    const auto* self = static_cast<WFLACDecoder*>(client);
    *offset = self->m_rewindable ? self->m_rewind.Tell() : self->m_input.Tell();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus WFLACDecoder::LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                             void* client)
{
    // libFLAC's seek searches the bytes up to the length it is given
    const auto* self = static_cast<WFLACDecoder*>(client);
    if (self->m_rewindable)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = self->m_audioEnd ? std::min<std::uint64_t>(self->m_audioEnd, self->m_input.Size()) : self->m_input.Size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool WFLACDecoder::EofCallback(const FLAC__StreamDecoder*, void* client)
{
    // a live stream ends where a read finds nothing more to come
    const auto* self = static_cast<WFLACDecoder*>(client);
    return !self->m_rewindable && self->m_input.AtEnd();
}

FLAC__StreamDecoderWriteStatus WFLACDecoder::WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                           const FLAC__int32* const buffer[], void* client)
{
    auto* self = static_cast<WFLACDecoder*>(client);
    const FLAC__FrameHeader& h = frame->header;
    self->m_metAudio = true;
    if (self->m_fillAfterRewind && !self->FillGapAfterRewind(h)) {
        self->m_writeFailed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    self->m_lastWritten = {true, h.number.sample_number, h.blocksize, h.sample_rate, h.channels, h.bits_per_sample};
    if (!self->m_firstSampleKnown) {
        self->m_firstSampleKnown = true;
        self->m_firstSample = h.number.sample_number;
    }
    // a block that does not match the stream is left out
    const bool matches = self->m_infoAccepted && h.bits_per_sample == self->m_format.nBitsPerSample &&
        h.sample_rate == self->m_format.nSamplesPerSec && h.channels == self->m_format.nChannels;
    if (!matches)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    std::uint32_t* out = self->m_pcm.Append(h.blocksize);
    if (!out) {
        self->m_writeFailed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    self->m_framesSinceSeek = true;
    const unsigned shift = h.bits_per_sample == 8 ? 8 : 0;
    const unsigned drop = h.bits_per_sample == 24 ? 8 : 0;
    const FLAC__int32* left = buffer[0];
    const FLAC__int32* right = h.channels == 2 ? buffer[1] : buffer[0];
    for (unsigned i = 0; i < h.blocksize; ++i) {
        const auto l = static_cast<std::uint16_t>(static_cast<std::int16_t>((left[i] * (1 << shift)) >> drop));
        const auto r = static_cast<std::uint16_t>(static_cast<std::int16_t>((right[i] * (1 << shift)) >> drop));
        out[i] = l | (static_cast<std::uint32_t>(r) << 16);
    }
    self->m_pcm.Commit(h.blocksize);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC's own rule for frames missing between two it decoded: silence of
// the last frame's shape up to the next one's first sample, at most 5 seconds
// or 50 blocks, where both frames agree in rate, channels and width.
bool WFLACDecoder::FillGapAfterRewind(const FLAC__FrameHeader& next)
{
    m_fillAfterRewind = false;
    const WrittenFrame& last = m_lastWritten;
    if (!last.set || last.sample + last.blockSize >= next.number.sample_number || last.rate != next.sample_rate ||
        last.channels != next.channels || last.bits != next.bits_per_sample || last.blockSize < 16)
        return true;
    std::uint64_t gap = next.number.sample_number - (last.sample + last.blockSize);
    gap = std::min<std::uint64_t>({gap, std::uint64_t{5} * last.rate, std::uint64_t{50} * last.blockSize});
    const bool matches = m_infoAccepted && last.bits == m_format.nBitsPerSample &&
        last.rate == m_format.nSamplesPerSec && last.channels == m_format.nChannels;
    if (!matches || gap == 0)
        return true;
    std::uint32_t* out = m_pcm.Append(static_cast<std::size_t>(gap));
    if (!out)
        return false;
    std::fill(out, out + gap, 0u);
    m_pcm.Commit(static_cast<std::size_t>(gap));
    m_framesSinceSeek = true;
    return true;
}

void WFLACDecoder::MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    auto* self = static_cast<WFLACDecoder*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || self->m_infoAccepted)
        return;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    if (info.sample_rate == 0) {
        self->m_infoError = kBadRate;
        return;
    }
    if (info.channels != 1 && info.channels != 2) {
        self->m_infoError = kBadChannels;
        return;
    }
    if (info.bits_per_sample != 8 && info.bits_per_sample != 16 && info.bits_per_sample != 24) {
        self->m_infoError = kBadBits;
        return;
    }
    StreamFormat& f = self->m_format;
    f.nSamplesPerSec = info.sample_rate;
    f.nChannels = info.channels;
    f.nBitsPerSample = info.bits_per_sample;
    f.nBlockAlign = 4;
    f.fVbr = 1;
    f.nLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(info.total_samples, 0xFFFFFFFFu));
    if (self->m_ogg)
        f.pchDescription = info.channels == 1 ? "FLAC OGG MONO" : "FLAC OGG STEREO";
    else
        f.pchDescription = info.channels == 1 ? "FLAC MONO" : "FLAC STEREO";
    self->m_totalSamples = info.total_samples;
    self->m_fixedBlock = info.min_blocksize == info.max_blocksize ? info.max_blocksize : 0;
    // where STREAMINFO does not state it, a frame of the largest block
    // stored verbatim (a side channel one bit wider)
    self->m_largestFrame = info.max_framesize
        ? info.max_framesize
        : info.max_blocksize * info.channels * (info.bits_per_sample + 1) / 8 + 64;
    const std::uint32_t largest = self->m_largestFrame;
    self->m_liveThreshold = self->m_ogg ? std::max(kLiveMinimum, largest + 64) + kOggReadAhead
                                        : std::max(kLiveMinimum, largest + 64 + kFlacReadAhead);
    self->m_infoAccepted = true;
}

void WFLACDecoder::ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    // Lost sync and bad frames are skipped by libFLAC itself; they are
    // still bytes of the stream that were not nothing.
    static_cast<WFLACDecoder*>(client)->m_metAudio = true;
}

// ------------------------------------------------------------ opening

int WFLACDecoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    Close();
    m_error.Clear();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, data, size))
        return Fail(kInvalidStream);
    if (!m_decoder)
        return Fail(kInitFailed);
    m_dynamic = dynamic != 0;
    FlacError failed = AttachInput(queue, data, size);
    if (failed == kNone)
        failed = StartLibrary();
    if (failed == kNone)
        failed = ReadMetadata();
    if (failed != kNone) {
        Close();
        return Fail(failed);
    }
    if (!m_dynamic) {
        std::size_t audio = 0;
        m_bytesPastHeaders = m_ogg ? oggflac::FirstAudioPage(m_head, m_headSize, audio)
                                   : flacscan::MetadataEnd(m_head, m_headSize) < m_headSize;
    }
    m_measurePending = true;
    m_position = m_reverseCursor = 0;
    m_open = true;
    return 1;
}

// The length and the bitrate, at the first call that needs them: an open
// for the tags alone (a file list's tag read) does not look for the end of
// the frames of a stream that leaves its total unstated.
void WFLACDecoder::Measure()
{
    if (!m_measurePending)
        return;
    m_measurePending = false;
    if (!m_dynamic && m_totalSamples == 0)
        MeasureFromFrames();
    const std::uint64_t seconds = m_totalSamples / m_format.nSamplesPerSec;
    m_bitrate = seconds ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                              static_cast<std::uint64_t>(m_headSize) * 8 / seconds, 0xFFFFFFFFu))
                        : 0;
    m_format.nAvgBitrate = m_bitrate;
}

// The bytes libFLAC reads: the queue of a live stream (its first block kept
// for the tags), or the complete stream in place.
FlacError WFLACDecoder::AttachInput(WBlockQueue* queue, const std::uint8_t* data, std::uint32_t size)
{
    if (m_dynamic) {
        try {
            m_liveHead.assign(data, data + size);
        } catch (const std::bad_alloc&) {
            return kMemory;
        }
        m_head = m_liveHead.data();
        m_input.OpenQueue(queue);
        m_liveMetadataEnd = m_ogg ? 0 : flacscan::MetadataEnd(data, size);
        m_readingLiveMetadata = !m_ogg;
        m_rewindable = !m_ogg;
    } else {
        m_head = data;
        m_input.OpenMemory(data, size);
        if (m_ogg)
            m_repair.Prepare(data, size);
    }
    m_headSize = size;
    return kNone;
}

// libFLAC on the input: a live stream can neither seek nor tell.
FlacError WFLACDecoder::StartLibrary()
{
    m_infoAccepted = false;
    m_infoError = kNone;
    m_writeFailed = false;
    m_metAudio = false;
    const auto read = ReadCallback;
    // A live native stream tells where libFLAC stands and goes back within
    // what it keeps since the last frame: libFLAC steps back so after
    // damage, where its own buffer no longer holds the place.
    const bool seekable = !m_dynamic || !m_ogg;
    const auto seek = seekable ? SeekCallback : nullptr;
    const auto tell = seekable ? TellCallback : nullptr;
    const auto length = seekable ? LengthCallback : nullptr;
    const auto eof = seekable ? EofCallback : nullptr;
    const FLAC__StreamDecoderInitStatus status = m_ogg
        ? FLAC__stream_decoder_init_ogg_stream(m_decoder, read, seek, tell, length, eof, WriteCallback,
                                               MetadataCallback, ErrorCallback, this)
        : FLAC__stream_decoder_init_stream(m_decoder, read, seek, tell, length, eof, WriteCallback, MetadataCallback,
                                           ErrorCallback, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return kInitFailed;
    m_decoderInitialised = true;
    return kNone;
}

// The metadata, up to the first frame.
FlacError WFLACDecoder::ReadMetadata()
{
    if (m_dynamic && m_ogg)
        m_input.Record();
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(m_decoder) ||
        FLAC__stream_decoder_process_until_end_of_metadata(m_decoder);
    m_readingLiveMetadata = false;
    // A live stream's first block must hold the whole metadata: a queue that
    // ran dry on the way is the end of the stream to libFLAC.
    if (ok && m_dynamic && FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
        ok = false;
    // libFLAC's Ogg layer reads on past the metadata into the first audio
    // page and, finding the queue dry inside it, would end the stream there
    // for good. It is started afresh on that page: what it took of the page
    // is read again, then the queue.
    std::size_t audio = 0;
    if (ok && m_dynamic && m_ogg && m_input.RanDry()) {
        ok = !m_input.RecordFailed() && oggflac::FirstAudioPage(m_input.Recorded(), m_input.RecordedSize(), audio) &&
            FLAC__stream_decoder_flush(m_decoder);
        if (ok)
            m_input.Replay(audio);
    } else {
        m_input.StopRecording();
    }
    // A refused STREAMINFO keeps its own reason (rate, channels, width);
    // anything else is not a FLAC stream.
    if (!ok || !m_infoAccepted)
        return m_infoError != kNone ? m_infoError : kInvalidStream;
    return kNone;
}

// STREAMINFO's total 0 means "not known" (ffmpeg's Ogg FLAC, FLAC written to
// a pipe). A complete stream's length is then estimated from its frames' own
// numbering, read without decoding them and at a fixed cost whatever the
// stream's size: in native FLAC from the first frame's header to the last
// one believed, in Ogg from the first audio page's start to the last page's
// granule position. For an intact stream that is what forward play delivers,
// and its seeks and reverse play are those of a stream that states its
// total. Damage, streams joined end to end, or bytes behind the audio can
// make the two differ, so the estimate limits nothing: forward play goes on
// to the stream's end, where the length becomes what was decoded. Where no
// frame is found at the end, the length is 0 until then.
void WFLACDecoder::MeasureFromFrames()
{
    m_lengthEstimated = true;
    m_unstated = true;
    m_audioEndLooked = true;
    std::uint64_t total = 0;
    std::size_t end = 0;
    if (m_ogg) {
        std::uint32_t serial = 0;
        std::uint64_t last = 0, start = 0;
        if (!oggflac::FirstSerial(m_head, m_headSize, serial) ||
            !oggflac::LastGranule(m_head, m_headSize, serial, last, end) ||
            !oggflac::StartGranule(m_head, m_headSize, serial, start) || start > last)
            return;
        total = last - start;
        // no more frames than the bytes could hold (a frame of 65535 samples
        // takes at least 10 bytes)
        if (total / 65535 > m_headSize / 10)
            return;
    } else {
        flacscan::LastFrame last;
        if (!flacscan::FindAudioEnd(m_head, m_headSize, flacscan::MetadataEnd(m_head, m_headSize), m_fixedBlock,
                                    ScanWindow(), last))
            return;
        total = last.samples;
        end = static_cast<std::size_t>(last.end);
    }
    m_totalSamples = total;
    m_format.nLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    m_audioEnd = end;
}

// Bytes that hold a frame start wherever frames are: twice the largest frame.
std::size_t WFLACDecoder::ScanWindow() const
{
    return 2 * std::size_t{m_largestFrame} + 64;
}

// Forward decoding reached the end of an unstated length: the length is
// what was decoded, more or less than the estimate.
void WFLACDecoder::SettleLength()
{
    if (!m_lengthEstimated || m_dynamic)
        return;
    m_totalSamples = m_decodeAt;
    m_format.nLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_decodeAt, 0xFFFFFFFFu));
    m_lengthEstimated = false;
}

// libFLAC's seek halves the distance between the first frame and the length
// its callback reports, and searches each probe's bytes for a frame: bytes
// without frames behind the audio (a file written part way, a long tag) are
// searched again and again. Once, before the first seek, the end of the
// frames is looked for; it bounds the search where the frames found reach
// the stated total.
void WFLACDecoder::BoundSeeks()
{
    if (m_audioEndLooked)
        return;
    m_audioEndLooked = true;
    if (m_ogg) {
        std::uint32_t serial = 0;
        std::uint64_t granule = 0;
        std::size_t end = 0;
        if (oggflac::FirstSerial(m_head, m_headSize, serial) &&
            oggflac::LastGranule(m_head, m_headSize, serial, granule, end) && granule >= m_totalSamples)
            m_audioEnd = end;
        return;
    }
    flacscan::LastFrame last;
    if (flacscan::FindAudioEnd(m_head, m_headSize, flacscan::MetadataEnd(m_head, m_headSize), m_fixedBlock,
                               ScanWindow(), last) &&
        last.samples >= m_totalSamples)
        m_audioEnd = last.end;
}

int WFLACDecoder::Close()
{
    FreeTagRecord(m_tags);
    m_pcm.Release();
    if (m_decoderInitialised && m_decoder)
        FLAC__stream_decoder_finish(m_decoder);
    m_decoderInitialised = false;
    m_input.Close();
    std::vector<std::uint8_t>().swap(m_liveHead);
    m_head = nullptr;
    m_headSize = 0;
    m_format = StreamFormat{};
    m_infoAccepted = false;
    m_totalSamples = 0;
    m_position = m_reverseCursor = 0;
    m_dynamic = false;
    m_liveMetadataEnd = 0;
    m_readingLiveMetadata = false;
    m_rewind.Clear();
    m_rewindable = false;
    m_stopped = kNone;
    m_lastWritten = m_lastWrittenAtStep = WrittenFrame{};
    m_fillAfterRewind = false;
    m_restartPending = false;
    m_skip = 0;
    m_repair.Clear();
    m_lengthEstimated = false;
    m_unstated = false;
    m_firstSampleKnown = false;
    m_firstSample = 0;
    m_audioEnd = 0;
    m_audioEndLooked = false;
    m_largestFrame = 0;
    m_bytesPastHeaders = false;
    m_decodeAt = 0;
    m_framesSinceSeek = false;
    m_bitrate = 0;
    m_measurePending = false;
    m_open = false;
    return 1;
}

StreamFormat* WFLACDecoder::GetFormat()
{
    Measure();
    return &m_format;
}

TagRecord* WFLACDecoder::ReadTags(int, int, int, int, int)
{
    m_error.Clear();
    if (!AllocateTagRecord(m_tags)) {
        Fail(kMemory);
        return nullptr;
    }
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    StreamInput source;
    source.OpenMemory(m_head, m_headSize);
    const FLAC__IOCallbacks io{ChainRead, nullptr, ChainSeek, ChainTell, ChainEof, nullptr};
    const bool read = chain && m_head &&
        (m_ogg ? FLAC__metadata_chain_read_ogg_with_callbacks(chain, &source, io)
               : FLAC__metadata_chain_read_with_callbacks(chain, &source, io));
    FLAC__Metadata_Iterator* it = read ? FLAC__metadata_iterator_new() : nullptr;
    if (!it) {
        if (chain)
            FLAC__metadata_chain_delete(chain);
        FreeTagRecord(m_tags);
        Fail(read ? kMemory : kNoTags);
        return nullptr;
    }
    FLAC__metadata_iterator_init(it, chain);
    bool picture = false;
    bool ok = true;
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        if (!block)
            continue;
        if (block->type == FLAC__METADATA_TYPE_PICTURE && !picture) {
            const FLAC__StreamMetadata_Picture& p = block->data.picture;
            const char* mime = p.mime_type ? p.mime_type : "";
            const char* description =
                reinterpret_cast<const char*>(p.description ? p.description : reinterpret_cast<const FLAC__byte*>(""));
            picture = true;
            // libFLAC stores the block's 32-bit type as read, also one beyond
            // its enumeration: take the bits, not the enumerator.
            std::uint32_t type = 0;
            static_assert(sizeof p.type == sizeof type);
            std::memcpy(&type, &p.type, sizeof type);
            if (!SetTagPicture(m_tags, type, mime, std::strlen(mime), description, std::strlen(description), p.data,
                               p.data ? p.data_length : 0)) {
                // no room for the data: the picture is reported empty
                SetTagText(m_tags, TAG_PICTURE_DATA_SIZE, u"0", 1);
            }
        } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < vc.num_comments && ok; ++i)
                ok = ApplyVorbisComment(m_tags, reinterpret_cast<const char*>(vc.comments[i].entry),
                                        vc.comments[i].length, kFlacCommentKeys);
        }
    } while (ok && FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    FLAC__metadata_chain_delete(chain);
    if (!ok) {
        FreeTagRecord(m_tags);
        Fail(kMemory);
        return nullptr;
    }
    return &m_tags;
}

// ------------------------------------------------------------ decoding

bool WFLACDecoder::SeekDecoder(std::uint64_t sample)
{
    m_pcm.Clear();
    if (sample == 0)
        return Rewind();
    BoundSeeks();
    if (m_unstated && !LearnFirstSample())
        return false;
    const std::uint64_t numbered = m_unstated ? sample + m_firstSample : sample;
    if (FLAC__stream_decoder_seek_absolute(m_decoder, numbered)) {
        // libFLAC has written the samples of the target's frame from it on
        m_decodeAt = sample + m_pcm.Count();
        m_framesSinceSeek = !m_pcm.Empty();
        m_stopped = kNone;
        return true;
    }
    if (FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) {
        FLAC__stream_decoder_flush(m_decoder);
        FLAC__stream_decoder_reset(m_decoder);
    }
    m_pcm.Clear();
    return false;
}

// Back to the first frame as at open, whatever the length says: libFLAC
// starts over from the first byte and reads the metadata again.
bool WFLACDecoder::Rewind()
{
    m_decodeAt = 0;
    m_framesSinceSeek = false;
    m_stopped = kNone;
    if (FLAC__stream_decoder_reset(m_decoder) && FLAC__stream_decoder_process_until_end_of_metadata(m_decoder))
        return true;
    FLAC__stream_decoder_flush(m_decoder);
    return false;
}

// Forward decoding fails for good: the calls after a chunk that handed out
// what was decoded before the failure fail too, with the same text.
Refill WFLACDecoder::Stop(FlacError code)
{
    m_stopped = code;
    m_error.Set(code);
    return Refill::Failed;
}

std::uint64_t WFLACDecoder::LivePending() const
{
    return m_input.Pending() + m_rewind.Unserved();
}

// A step of a live stream that found the queue short is undone: what it
// decoded is dropped, and once twice as much is queued, libFLAC decodes again
// from the stream's start (its reads then fall as when the whole stream is
// there), or, where the start is no longer kept, from the end of the last
// frame after a flush. Ogg's pages cannot be read again so: the stream fails.
Refill WFLACDecoder::UndoShortStep()
{
    m_pcm.Clear();
    m_lastWritten = m_lastWrittenAtStep;
    if (!m_rewindable || m_rewind.Failed())
        return Stop(kInvalidStream);
    m_input.ClearRanDry();
    m_liveThreshold = m_liveThreshold > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * m_liveThreshold;
    if (m_rewind.FromStart()) {
        m_restartPending = true;
        return Refill::NeedData;
    }
    if (!FLAC__stream_decoder_flush(m_decoder))
        return Stop(kInvalidStream);
    m_rewind.Rewind();
    m_fillAfterRewind = m_lastWritten.set;
    return Refill::NeedData;
}

// libFLAC from the first byte again, through the metadata as at open; the
// samples already handed out are decoded again and dropped.
bool WFLACDecoder::RestartLive()
{
    m_restartPending = false;
    m_rewind.Rewind();
    m_lastWritten = m_lastWrittenAtStep = WrittenFrame{};
    m_skip = m_decodeAt;
    if (!FLAC__stream_decoder_reset(m_decoder))
        return false;
    m_readingLiveMetadata = true;
    const bool ok = FLAC__stream_decoder_process_until_end_of_metadata(m_decoder);
    m_readingLiveMetadata = false;
    return ok;
}

// The first frame's number, decoded from the start where no frame has been
// yet (its samples are dropped: the caller seeks on).
bool WFLACDecoder::LearnFirstSample()
{
    if (m_firstSampleKnown)
        return true;
    if (!Rewind())
        return false;
    while (!m_firstSampleKnown && !m_writeFailed &&
           FLAC__stream_decoder_get_state(m_decoder) != FLAC__STREAM_DECODER_END_OF_STREAM &&
           FLAC__stream_decoder_process_single(m_decoder)) {}
    m_pcm.Clear();
    return m_firstSampleKnown;
}

Refill WFLACDecoder::DecodeForward(bool inputEnded)
{
    if (m_stopped != kNone)
        return Stop(m_stopped);
    if (m_dynamic && !inputEnded && LivePending() < m_liveThreshold)
        return Refill::NeedData;
    if (m_restartPending && !RestartLive())
        return Stop(kInvalidStream);
    if (FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        SettleLength();
        return Refill::End;
    }
    const bool open = m_dynamic && !inputEnded;
    if (open)
        m_input.ClearShortRead();
    m_lastWrittenAtStep = m_lastWritten;
    if (!FLAC__stream_decoder_process_single(m_decoder) || m_writeFailed)
        return Stop(m_writeFailed ? kMemory : kInvalidStream);
    // A queue that ran dry while more is to come has ended the stream inside
    // libFLAC. A native stream's read that got less than it asked for is as
    // bad: where libFLAC looks for the next frame in damaged data depends on
    // how its reads fell, so what it decoded may not be what the same bytes
    // give when they are all there. The wait covers a whole frame and a read,
    // so only a frame larger than the stream declares, or damage that
    // libFLAC reads far into, comes to this.
    if (open && (m_input.RanDry() || (!m_ogg && m_input.ReadShort())))
        return UndoShortStep();
    FLAC__uint64 at = 0;
    if (m_rewindable && m_rewind.Size() > kLiveReplayLimit && FLAC__stream_decoder_get_decode_position(m_decoder, &at))
        m_rewind.KeepFrom(at);
    m_skip -= m_pcm.Drop(static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, m_pcm.Count())));
    m_decodeAt += m_pcm.Count();
    if (m_pcm.Empty() && FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        SettleLength();
        return Refill::End;
    }
    return Refill::Ok;
}

Refill WFLACDecoder::DecodeBackward()
{
    if (m_reverseCursor == 0)
        return Refill::End;
    const std::uint32_t block = std::min(m_reverseCursor, kReverseFrames);
    const std::uint32_t start = m_reverseCursor - block;
    if (!SeekDecoder(start)) {
        m_error.Set(kUnknown);
        return Refill::Failed;
    }
    while (m_pcm.Count() < block && !m_writeFailed) {
        if (FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM ||
            !FLAC__stream_decoder_process_single(m_decoder))
            break;
    }
    if (m_pcm.Empty()) {
        m_error.Set(m_writeFailed ? kMemory : kInvalidStream);
        return Refill::Failed;
    }
    m_pcm.Keep(block);
    m_pcm.Reverse();
    m_reverseCursor = start;
    return Refill::Ok;
}

int WFLACDecoder::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request || !request->pSamples || !m_open)
        return DECODER_FAILED;
    Measure();
    const bool inputEnded = request->fInputEnded != 0;
    const int result = PumpChunk(*request, m_pcm, m_position, m_reverse, [this, inputEnded] {
        return m_reverse ? DecodeBackward() : DecodeForward(inputEnded);
    });
    if (m_dynamic) {
        request->nBlocksConsumed = m_input.TakeBlocksConsumed();
        request->nBlocksQueued = m_input.Queue()->GetCount();
        request->nBytesQueued = m_input.Queue()->GetSize();
    }
    return result;
}

int WFLACDecoder::SeekSample(std::uint32_t sample)
{
    m_error.Clear();
    if (m_dynamic)
        return Fail(kSeekLive);
    Measure();
    // the start is always there, whatever the length says
    if (!m_open || (sample >= m_totalSamples && sample != 0))
        return Fail(kSeekRange);
    // Before its first frame libFLAC already stands where a seek to 0 would
    // put it, and its seek in a stream that states no total searches the
    // whole stream for the target: a cost that grows with the file.
    const bool atStart = !m_framesSinceSeek && m_decodeAt == 0 && m_pcm.Empty() &&
        FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
    if (sample == 0 && !m_reverse && atStart) {
        m_position = m_reverseCursor = 0;
        return 1;
    }
    if (!SeekDecoder(sample)) {
        // A refused target leaves the stream where it was (libFLAC starts
        // over from the beginning after a failed seek): forward, the next
        // frame to hand out is decoded again; backward, the next block
        // seeks by itself.
        if (!m_reverse && m_position < m_totalSamples)
            SeekDecoder(m_position);
        return Fail(kUnknown);
    }
    if (m_reverse)
        m_pcm.Clear();
    m_position = m_reverseCursor = sample;
    return 1;
}

void WFLACDecoder::Destroy()
{
    delete this;
}

std::uint32_t WFLACDecoder::GetBitrate(int)
{
    Measure();
    return m_bitrate;
}

int WFLACDecoder::SetReverse(int reverse)
{
    m_error.Clear();
    if (reverse && m_dynamic)
        return Fail(kReverseLive);
    Measure();
    if (m_reverse != (reverse != 0) && m_open) {
        // what is held was decoded for the other direction
        m_pcm.Clear();
        if (reverse)
            m_reverseCursor = m_position;
        else if (m_position < m_totalSamples)
            SeekDecoder(m_position);
    }
    m_reverse = reverse != 0;
    return 1;
}

const char16_t* WFLACDecoder::GetErrorText()
{
    return m_error.Text();
}
