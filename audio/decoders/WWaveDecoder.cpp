#include "audio/decoders/WWaveDecoder.h"

#include "audio/ByteReader.h"
#include "audio/decoders/RiffChunk.h"
#include "audio/TextConvert.h"
#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using enum WaveError;

// A live stream's first block must hold this much past each header chunk.
constexpr std::uint64_t kDynamicHeaderReach = 96;

struct FmtChunk {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The sub-format of an extensible `fmt ` chunk that means plain PCM: the
// PCM format tag in the first two bytes of the GUID, then the fixed rest.
constexpr std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible header (ffmpeg writes one for every PCM file above 48 kHz
// or 16 bits, as many recorders do) that holds plain PCM whose every bit
// is a valid one reads as the PCM tag; any other sub-format, or valid bits
// narrower than the container, keeps the extensible tag and is refused.
void ReadExtensible(ByteReader& r, const RiffChunk& chunk, FmtChunk& fmt)
{
    std::uint16_t extension = 0, validBits = 0;
    std::uint32_t channelMask = 0;
    std::uint8_t subFormat[16] = {};
    if (chunk.size < 40 || !r.U16LE(extension) || extension < 22 || !r.U16LE(validBits) || !r.U32LE(channelMask) ||
        !r.Bytes(subFormat, sizeof subFormat))
        return;
    if (std::memcmp(subFormat, kPcmSubFormat, sizeof subFormat) == 0 && validBits == fmt.bits)
        fmt.formatTag = kFormatPcm;
}

bool ReadFmt(const std::uint8_t* data, std::size_t size, const RiffChunk& chunk, FmtChunk& fmt)
{
    ByteReader r(data, size);
    if (chunk.size < 16 || !r.Seek(chunk.dataOffset))
        return false;
    if (!(r.U16LE(fmt.formatTag) && r.U16LE(fmt.channels) && r.U32LE(fmt.rate) && r.U32LE(fmt.byteRate) &&
          r.U16LE(fmt.blockAlign) && r.U16LE(fmt.bits)))
        return false;
    if (fmt.formatTag == kFormatExtensible)
        ReadExtensible(r, chunk, fmt);
    return true;
}

// Declared data sizes that mean "not known": what a streaming writer puts
// in a header it cannot go back and patch.
constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFFu;

// The chunk list of a RIFF WAVE stream: after "RIFF", its size and the form
// type "WAVE", up to the end of the bytes present. The RIFF size is not used
// to bound it: streaming writers leave it unpatched (0, 36, 0xFFFFFFFF),
// some files end one pad byte short of it and others carry bytes after it,
// and every other player opens them all.
bool FindWaveList(const std::uint8_t* data, std::size_t size, std::uint64_t& list, RiffChunk& riff)
{
    ByteReader form(data, size);
    if (!FindRiffChunk(data, size, 0, size, "RIFF", RiffWalk::Header, riff) || !form.Seek(riff.dataOffset) ||
        !form.Match("WAVE", 4))
        return false;
    list = riff.dataOffset + 4;
    return true;
}

// Whether a chunk header starts at `at`: an id of printable characters and
// a size that stays inside the RIFF chunk's end. Only the header is looked
// at, so that a live stream's first block decides as the whole stream does.
bool ChunkStartsAt(const std::uint8_t* data, std::size_t size, std::uint64_t at, std::uint64_t riffEnd)
{
    ByteReader r(data, size);
    std::uint8_t id[4] = {};
    std::uint32_t chunkSize = 0;
    if (!r.Seek(at) || !r.Bytes(id, 4) || !r.U32LE(chunkSize))
        return false;
    for (const std::uint8_t c : id)
        if (c < 0x20 || c > 0x7E)
            return false;
    return at + 8 + chunkSize <= riffEnd;
}

// The chunk's data as a wide text from the ANSI code page, up to its first
// zero byte.
bool SetAnsiTag(TagRecord& tags, int index, const std::uint8_t* text, std::size_t size)
{
    const void* zero = std::memchr(text, 0, size);
    if (zero)
        size = static_cast<const std::uint8_t*>(zero) - text;
    char16_t* wide = AnsiToWide(reinterpret_cast<const char*>(text), static_cast<int>(size));
    if (!wide)
        return false;
    std::free(tags.entry[index]);
    tags.entry[index] = wide;
    return true;
}

}  // namespace

WWaveDecoder::WWaveDecoder() : PcmStreamDecoder(DecoderKind::Wave) {}

WWaveDecoder::~WWaveDecoder()
{
    Close();
    FreeTagRecord(m_tags);
}

int WWaveDecoder::Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    m_error.Clear();
    return 1;
}

int WWaveDecoder::Uninitialize()
{
    m_error.Clear();
    return 1;
}

int WWaveDecoder::OpenStream(WBlockQueue* queue, int dynamic, int, int)
{
    m_error.Clear();
    Close();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!GetFrontBytes(queue, data, size))
        return Fail(kInvalidStream);
    RiffWalk walk = dynamic ? RiffWalk::Header : RiffWalk::Whole;

    // The `fmt ` chunk must lie whole in the bytes present (for a live
    // stream, in its first block), the `data` chunk's header too; the data
    // may run past the end of a complete stream, which then plays what it
    // holds.
    RiffChunk riff, fmtChunk, dataChunk;
    std::uint64_t list = 0;
    if (!FindWaveList(data, size, list, riff))
        return Fail(kInvalidStream);
    if (dynamic && riff.offset + kDynamicHeaderReach > size)
        return Fail(kInvalidStream);
    const std::uint64_t listSize = size - list;
    if (!FindRiffChunk(data, size, list, listSize, "fmt ", walk, fmtChunk) ||
        !FindRiffChunk(data, size, list, listSize, "data", RiffWalk::Header, dataChunk))
        return Fail(kInvalidStream);
    if (dynamic && (fmtChunk.offset + kDynamicHeaderReach > size || dataChunk.offset + kDynamicHeaderReach > size))
        return Fail(kInvalidStream);

    FmtChunk fmt;
    if (!ReadFmt(data, size, fmtChunk, fmt))
        return Fail(kInvalidStream);
    if (fmt.formatTag != kFormatPcm)
        return Fail(kCompressed);
    if (fmt.channels != 1 && fmt.channels != 2)
        return Fail(kChannels);
    if (fmt.bits != 8 && fmt.bits != 16 && fmt.bits != 32)
        return Fail(kBits);
    // The frame size drives every read: it must be exactly one sample per
    // channel, and the rate must be real. Writers that leave the block
    // alignment or the byte rate 0 (a game's sound effects) mean the ones
    // the sample format gives; any other value must agree.
    const std::uint16_t frameSize = static_cast<std::uint16_t>(fmt.channels * fmt.bits / 8);
    if (fmt.blockAlign == 0)
        fmt.blockAlign = frameSize;
    if (fmt.byteRate == 0)
        fmt.byteRate =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(fmt.rate) * frameSize, 0xFFFFFFFFu));
    if (fmt.rate == 0 || fmt.blockAlign != frameSize)
        return Fail(kInvalidStream);

    // A size never patched runs to the end of the input: 0xFFFFFFFF, or 0
    // in a RIFF chunk that does not reach past the data chunk's header.
    std::uint32_t dataStart = static_cast<std::uint32_t>(dataChunk.dataOffset);
    bool sizeUnknown =
        dataChunk.size == kSizeUnknown || (dataChunk.size == 0 && std::uint64_t(riff.size) + 8 <= dataChunk.dataOffset);
    std::uint32_t declared = dataChunk.size;
    // A data size of 0 in a RIFF chunk that reaches past it, with audio
    // rather than a further chunk behind it: a streaming writer that patched
    // the RIFF size (or set it to 0xFFFFFFFF) but never the data size. The
    // audio runs to the RIFF chunk's end, or to the end of the input.
    const std::uint64_t riffEnd = riff.dataOffset + std::uint64_t(riff.size);
    if (dataChunk.size == 0 && !sizeUnknown && !ChunkStartsAt(data, size, dataStart, riffEnd)) {
        if (riff.size == kSizeUnknown)
            sizeUnknown = true;
        else
            declared = riffEnd > dataStart
                ? static_cast<std::uint32_t>(std::min<std::uint64_t>(riffEnd - dataStart, 0xFFFFFFFFu))
                : 0;
    }
    std::uint32_t held = (dynamic ? queue->GetSize() : size);
    held = held > dataStart ? held - dataStart : 0;
    std::uint32_t dataSize = sizeUnknown ? held : std::min(declared, held);

    if (dynamic) {
        // the queue frees its blocks as they are read: the tags are read
        // from a copy of the first block
        try {
            m_liveHead.assign(data, data + size);
        } catch (const std::bad_alloc&) {
            return Fail(kMemory);
        }
        if (!queue->Skip(dataStart)) {
            std::vector<std::uint8_t>().swap(m_liveHead);
            return Fail(kMemory);
        }
    }

    m_queue = queue;
    m_stream = dynamic ? m_liveHead.data() : data;
    m_streamSize = size;
    PcmFrameReader::Layout layout;
    layout.bits = fmt.bits;
    layout.channels = fmt.channels;
    m_reader.Open(queue, dynamic != 0, dynamic ? nullptr : data + dataStart, dataSize, layout);
    if (dynamic && !sizeUnknown)
        m_reader.LimitLive(declared);

    std::snprintf(m_description, sizeof m_description, "WAVE PCM %u-bit UNCOMPRESSED %s", unsigned(fmt.bits),
                  fmt.channels == 1 ? "MONO" : "STEREO");
    m_format.nSamplesPerSec = fmt.rate;
    m_format.nChannels = fmt.channels;
    m_format.nBitsPerSample = 16;
    m_format.nBlockAlign = 4;
    m_format.nAvgBitrate = static_cast<std::uint32_t>(std::uint64_t(fmt.byteRate) * 8);
    m_format.fVbr = 0;
    // A complete stream reports what it holds; a live one what its header
    // declares (0 when that is not known).
    m_format.nLength = (dynamic ? (sizeUnknown ? 0 : declared) : dataSize) / fmt.blockAlign;
    m_format.pchDescription = m_description;
    m_open = true;
    return 1;
}

int WWaveDecoder::Close()
{
    FreeTagRecord(m_tags);
    if (m_open) {
        m_reader.Close();
        m_queue = nullptr;
        m_stream = nullptr;
        m_streamSize = 0;
        std::vector<std::uint8_t>().swap(m_liveHead);
        m_format = StreamFormat{};
        m_description[0] = 0;
        m_open = false;
    }
    return 1;
}

TagRecord* WWaveDecoder::ReadTags(int, int, int, int, int)
{
    m_error.Clear();
    if (!AllocateTagRecord(m_tags)) {
        m_error.Set(kMemory);
        return nullptr;
    }
    const std::uint8_t* data = m_stream;
    std::size_t size = m_streamSize;
    RiffChunk riff;
    std::uint64_t payload = 0;
    if (!m_open || !FindWaveList(data, size, payload, riff)) {
        FreeTagRecord(m_tags);
        m_error.Set(kInvalidStream);
        return nullptr;
    }
    std::uint64_t payloadSize = size - payload;

    RiffChunk disp;
    if (FindRiffChunk(data, size, payload, payloadSize, "DISP", RiffWalk::Whole, disp) && disp.size > 4 &&
        data[disp.dataOffset] == 1)
        SetAnsiTag(m_tags, TAG_TITLE, data + disp.dataOffset + 4, disp.size - 4);

    // The first LIST chunk of type INFO (other lists, e.g. "adtl", may come first).
    RiffChunk list;
    bool found = false;
    std::uint64_t from = payload;
    while (FindRiffChunk(data, size, from, payload + payloadSize - from, "LIST", RiffWalk::Whole, list)) {
        if (list.size >= 4 && std::memcmp(data + list.dataOffset, "INFO", 4) == 0) {
            found = true;
            break;
        }
        from = list.dataOffset + list.size + (list.size & 1);
    }
    if (!found) {
        FreeTagRecord(m_tags);
        m_error.Set(kNoTags);
        return nullptr;
    }
    static const struct {
        const char* id;
        int index;
    } kFields[] = {
        {"IART", TAG_ARTIST}, {"ICMT", TAG_COMMENT}, {"IGNR", TAG_GENRE},
        {"ICRD", TAG_YEAR},   {"INAM", TAG_TITLE},   {"ISBJ", TAG_TRACK},
    };
    for (const auto& field : kFields) {
        RiffChunk sub;
        if (FindRiffChunk(data, size, list.dataOffset + 4, list.size - 4, field.id, RiffWalk::Whole, sub))
            SetAnsiTag(m_tags, field.index, data + sub.dataOffset, sub.size);
    }
    return &m_tags;
}

int WWaveDecoder::DecodeChunk(DecodeRequest* request)
{
    const int result = PcmStreamDecoder::DecodeChunk(request);
    if (result == DECODER_OK) {
        request->nSeekOrigin = m_reader.SeekOrigin();
        request->fReverse = m_reader.Reverse() ? 1 : 0;
    }
    return result;
}
