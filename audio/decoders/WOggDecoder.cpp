#include "audio/decoders/WOggDecoder.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/PcmConvert.h"
#include "audio/tags/Base64.h"
#include "audio/tags/VorbisCommentTags.h"

#include <cstdio>
#include <cstdlib>

namespace {

using enum OggError;

// vorbisfile asks for elements; only whole elements count.
size_t ReadCallback(void* out, size_t size, size_t count, void* source)
{
    if (size == 0 || count == 0)
        return 0;
    auto* input = static_cast<StreamInput*>(source);
    const size_t want = size * count / size == count ? size * count : 0;
    if (input->Live())
        return input->Read(out, want) / size;
    const size_t left = static_cast<size_t>(input->Size() - input->Tell());
    const size_t whole = std::min(want, left) / size;
    input->Read(out, whole * size);
    return whole;
}

int SeekCallback(void* source, ogg_int64_t offset, int origin)
{
    return static_cast<StreamInput*>(source)->Seek(offset, origin) ? 0 : -1;
}

long TellCallback(void* source)
{
    return static_cast<long>(static_cast<StreamInput*>(source)->Tell());
}

int CloseCallback(void*)
{
    return 0;
}

constexpr int kMaxHoles = 11;

}  // namespace

WOggDecoder::WOggDecoder() = default;

WOggDecoder::~WOggDecoder()
{
    Close();
    Uninitialize();
}

int WOggDecoder::Fail(OggError code)
{
    m_error.Set(code);
    return 0;
}

int WOggDecoder::Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    if (!m_pcm.Reserve(kBlockFrames))
        return Fail(kMemory);
    return 1;
}

int WOggDecoder::Uninitialize()
{
    m_pcm.Release();
    return 1;
}

int WOggDecoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    Close();
    m_error.Clear();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, data, size))
        return Fail(kInvalidStream);
    m_dynamic = dynamic != 0;
    ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
    if (m_dynamic) {
        m_input.OpenQueue(queue);
        callbacks.seek_func = nullptr;
        callbacks.tell_func = nullptr;
        callbacks.close_func = nullptr;
    } else {
        m_input.OpenMemory(data, size);
    }
    if (ov_open_callbacks(&m_input, &m_file, nullptr, 0, callbacks) < 0) {
        m_input.Close();
        return Fail(kInvalidStream);
    }
    m_fileOpen = true;
    const vorbis_info* info = ov_streams(&m_file) >= 1 ? ov_info(&m_file, 0) : nullptr;
    // More than two channels would be read four bytes at a time as if they
    // were stereo frames: refuse them.
    if (!info || info->rate <= 0 || info->channels < 1 || info->channels > 2) {
        Close();
        return Fail(kInvalidStream);
    }
    // vorbisfile may leave a chained file at the start of a later stream
    if (ov_seekable(&m_file) && ov_pcm_tell(&m_file) != 0 && ov_pcm_seek(&m_file, 0) != 0) {
        Close();
        return Fail(kInvalidStream);
    }
    long bitrate = ov_bitrate(&m_file, 0);
    if (bitrate <= 0)
        bitrate = info->bitrate_nominal;
    const ogg_int64_t total = ov_pcm_total(&m_file, 0);
    m_format.nSamplesPerSec = static_cast<std::uint32_t>(info->rate);
    m_format.nChannels = static_cast<std::uint32_t>(info->channels);
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    m_format.nAvgBitrate = bitrate > 0 ? static_cast<std::uint32_t>(bitrate) : 0;
    m_format.fVbr = info->bitrate_upper == info->bitrate_lower ? 0 : 1;
    m_format.nLength = total > 0 ? static_cast<std::uint32_t>(std::min<ogg_int64_t>(total, 0xFFFFFFFF)) : 0;
    m_format.pchDescription = info->channels == 1 ? "VORBIS OGG MONO" : "VORBIS OGG STEREO";
    m_sourceFrameSize = 2u * static_cast<std::uint32_t>(info->channels);
    m_position = m_reverseCursor = 0;
    m_instantBitrate = 0;
    m_link = -1;
    m_holeMet = false;
    m_countedFromStart = true;
    m_pcm.Clear();
    m_open = true;
    return 1;
}

int WOggDecoder::Close()
{
    FreeTagRecord(m_tags);
    if (m_fileOpen)
        ov_clear(&m_file);
    m_fileOpen = false;
    m_input.Close();
    if (m_open) {
        m_format = StreamFormat{};
        m_pcm.Clear();
        m_position = m_reverseCursor = 0;
        m_dynamic = false;
        m_open = false;
    }
    return 1;
}

StreamFormat* WOggDecoder::GetFormat()
{
    return &m_format;
}

TagRecord* WOggDecoder::ReadTags(int, int, int, int, int)
{
    m_error.Clear();
    if (!AllocateTagRecord(m_tags)) {
        Fail(kMemory);
        return nullptr;
    }
    const vorbis_comment* comments = m_fileOpen ? ov_comment(&m_file, 0) : nullptr;
    if (!comments) {
        FreeTagRecord(m_tags);
        Fail(kNoTags);
        return nullptr;
    }
    bool picture = false;
    for (int i = 0; i < comments->comments; ++i) {
        const char* text = comments->user_comments[i];
        const int length = comments->comment_lengths ? comments->comment_lengths[i] : 0;
        if (!text || length <= 0)
            continue;
        CommentMatch match;
        if (!ApplyVorbisComment(m_tags, text, static_cast<std::size_t>(length), kAllCommentKeys, &match)) {
            FreeTagRecord(m_tags);
            Fail(kMemory);
            return nullptr;
        }
        if (picture || (match.kind != CommentKind::CoverArt && match.kind != CommentKind::BlockPicture))
            continue;
        std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        if (!Base64Decode(match.value, match.length, &bytes, &size) || !bytes || size == 0) {
            std::free(bytes);
            continue;
        }
        if (match.kind == CommentKind::CoverArt) {
            picture = SetTagPicture(m_tags, 3, nullptr, 0, nullptr, 0, bytes, size);
            // the MIME text may have come from COVERARTMIME: keep it
            (void)picture;
        } else {
            picture = ReadPictureBlock(m_tags, bytes, size);
        }
        std::free(bytes);
    }
    return &m_tags;
}

Refill WOggDecoder::DecodeBlock()
{
    std::uint32_t frames = kBlockFrames;
    if (m_reverse) {
        if (m_reverseCursor == 0)
            return Refill::End;
        frames = std::min(m_reverseCursor, kBlockFrames);
        m_reverseCursor -= frames;
        if (!ov_seekable(&m_file) || ov_pcm_seek(&m_file, m_reverseCursor) != 0)
            return Refill::Failed;
    }
    std::uint32_t* out = m_pcm.Append(frames);
    if (!out)
        return Refill::Failed;
    auto* bytes = reinterpret_cast<char*>(out);
    const std::uint32_t wanted = frames * m_sourceFrameSize;
    std::uint32_t got = 0;
    int holes = 0;
    bool otherLink = false;
    while (got < wanted) {
        int link = 0;
        const long n = ov_read(&m_file, bytes + got, static_cast<int>(wanted - got), 0, 2, 1, &link);
        if (n == OV_HOLE) {
            m_holeMet = true;
            if (++holes > kMaxHoles)
                break;
            continue;
        }
        holes = 0;
        if (n <= 0)
            break;
        // A chained stream plays its first logical stream only, in a file as
        // live: it ends where data of another one comes. (The stream's own
        // granule positions do not tell where it ends: after a page that
        // could not be read they run ahead of the samples delivered.)
        if (m_link < 0)
            m_link = link;
        if (link != m_link) {
            otherLink = true;
            break;
        }
        got += static_cast<std::uint32_t>(n);
    }
    const std::uint32_t decoded = got / m_sourceFrameSize;
    if (decoded == 0) {
        if (otherLink || !m_dynamic)
            return Refill::End;
        return Refill::NeedData;
    }
    if (m_sourceFrameSize == 2)
        ExpandMono16(out, decoded, out);
    if (m_reverse)
        ReverseFrames(out, decoded);
    m_pcm.Commit(decoded);
    return Refill::Ok;
}

int WOggDecoder::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request || !request->pSamples || !m_open)
        return DECODER_FAILED;
    const bool live = m_dynamic;
    int result = PumpChunk(*request, m_pcm, m_position, m_reverse, [this, live, request] {
        const Refill r = DecodeBlock();
        // A live stream short of a whole chunk waits for more data.
        if (r == Refill::End && live && !request->fInputEnded)
            return Refill::NeedData;
        return r;
    });
    if (live) {
        request->nBlocksConsumed = m_input.TakeBlocksConsumed();
        request->nBlocksQueued = m_input.Queue()->GetCount();
        request->nBytesQueued = m_input.Queue()->GetSize();
    }
    // Played forward from the start to the end, the length is what played:
    // the granule positions it came from may promise pages that could not
    // be read. (A stream that played nothing keeps its length: it failed.)
    if (result == DECODER_END_OF_STREAM && !m_reverse && m_countedFromStart && m_position > 0)
        m_format.nLength = m_position;
    return result;
}

int WOggDecoder::SeekSample(std::uint32_t sample)
{
    m_error.Clear();
    // A refused target leaves the stream where it was: what is held stays
    // until a seek is done.
    if (m_dynamic)
        return Fail(kSeekLive);
    if (!m_open || sample >= m_format.nLength)
        return Fail(kSeekRange);
    if (!ov_seekable(&m_file))
        return Fail(kUnknown);
    if (ov_pcm_seek(&m_file, sample) != 0) {
        // vorbisfile is left anywhere: forward, it goes back to the next
        // frame to hand out; backward, each block seeks by itself.
        if (!m_reverse) {
            m_pcm.Clear();
            ov_pcm_seek(&m_file, m_position);
        }
        m_countedFromStart = m_countedFromStart && m_position == 0;
        return Fail(kUnknown);
    }
    m_pcm.Clear();
    m_position = m_reverseCursor = sample;
    // a granule position, which a lost page makes other than the count
    m_countedFromStart = sample == 0;
    return 1;
}

void WOggDecoder::Destroy()
{
    delete this;
}

std::uint32_t WOggDecoder::GetBitrate(int average)
{
    if (!m_fileOpen)
        return 0;
    if (average)
        return m_format.nAvgBitrate;
    // OV_FALSE (nothing decoded since the last query) is not a bitrate
    const long now = ov_bitrate_instant(&m_file);
    if (now > 0)
        m_instantBitrate = static_cast<std::uint32_t>(now);
    return m_instantBitrate;
}

int WOggDecoder::SetReverse(int reverse)
{
    m_error.Clear();
    if (reverse && m_dynamic)
        return Fail(kReverseLive);
    if (m_reverse != (reverse != 0)) {
        m_countedFromStart = m_countedFromStart && m_position == 0;
        // what is held was decoded for the other direction
        if (m_open) {
            if (reverse)
                m_reverseCursor = m_position;
            else if (m_fileOpen && ov_seekable(&m_file))
                ov_pcm_seek(&m_file, m_position);
        }
        m_pcm.Clear();
    }
    m_reverse = reverse != 0;
    return 1;
}

const char16_t* WOggDecoder::GetErrorText()
{
    return m_error.Text();
}
