// The engine's decoder contract: every source format is read by an object
// behind WAudioDecoder. The player creates the decoder for a stream's format
// id, hands it the stream's bytes as a WBlockQueue and pulls 16-bit stereo
// PCM (4 bytes a frame, left then right) chunk by chunk.
//
// Calling order: create; Initialize (once per object); SetReverse (may come
// before any stream is open; the setting is kept); OpenStream; GetFormat;
// then any DecodeChunk, SeekSample, SetReverse, GetBitrate, ReadTags; Close;
// Destroy. A closed decoder may be opened again on a new queue. After any
// failure GetErrorText gives its text. No operation throws. Not thread-safe:
// the player serialises every call under its decoding lock.
#pragma once
#include <cstdint>

class WBlockQueue;

// Format ids of the player's decoder factory.
enum DecoderFormat : std::uint32_t {
    sfMp3 = 1,
    sfOgg = 2,
    sfWav = 3,
    sfPCM = 4,
    sfFLAC = 5,
    sfFLACOgg = 6,
    sfAC3 = 7,
    sfAacADTS = 8,
    sfWaveIn = 9,
};

// Filled by a decoder when a stream opens; all zero while closed.
struct StreamFormat {
    std::uint32_t nSamplesPerSec;  // sample rate, Hz
    std::uint32_t nChannels;       // channels of the source (1 or 2)
    std::uint32_t nBitsPerSample;  // 16 (FLAC: the source's width)
    std::uint32_t nBlockAlign;     // 4, or the samples of one MPEG frame
    std::uint32_t nAvgBitrate;     // bits per second
    std::uint32_t fVbr;            // 1 when the bitrate varies
    std::uint32_t nLength;         // length in frames; 0 when unknown
    const char* pchDescription;    // decoder-owned 8-bit description
};

// The player's request for one chunk of PCM.
struct DecodeRequest {
    std::uint32_t nReserved;        // not used by decoders
    std::uint32_t nBlocksQueued;    // out: blocks still in the input queue (dynamic)
    std::uint32_t nBytesQueued;     // out: bytes still in the input queue (dynamic)
    std::uint32_t nBlocksConsumed;  // out: input blocks used up in this call
    void* pSamples;                 // in: output buffer
    std::uint32_t nFrames;          // in: frames wanted; out: frames written
    std::uint32_t nStartPos;        // out: position of the first frame written
    std::uint32_t nEndPos;          // out: position after the chunk, in playing order
    std::uint32_t nSeekOrigin;      // out: sample index of the last seek (WAVE only)
    std::uint32_t fReverse;         // out: 1 while reverse mode is on (WAVE only)
    std::int32_t nSongIndex;        // the player's song counter; decoders leave it
    std::uint32_t fInputEnded;      // in: the producer of a dynamic stream is done
};

// DecodeChunk results.
enum DecodeResult : int {
    DECODER_OK = 0,
    DECODER_END_OF_STREAM = 1,
    DECODER_FAILED = 2,
    DECODER_NEED_DATA = 3,
};

// Indices of the tag record's 20 entries.
enum TagIndex {
    TAG_TITLE = 0,
    TAG_ARTIST,
    TAG_ALBUM,
    TAG_GENRE,
    TAG_COMMENT,
    TAG_YEAR,
    TAG_TRACK,
    TAG_COMPOSER,
    TAG_ORIGINAL_ARTIST,
    TAG_COPYRIGHT,
    TAG_URL,
    TAG_ENCODER,
    TAG_PUBLISHER,
    TAG_BPM,
    TAG_ALBUM_ARTIST,
    TAG_PICTURE_MIME,
    TAG_PICTURE_TYPE,
    TAG_PICTURE_DESCRIPTION,
    TAG_PICTURE_DATA,       // raw bytes, not text
    TAG_PICTURE_DATA_SIZE,  // decimal text
    TAG_COUNT
};

// 20 entries, each NULL or a malloc'd buffer owned by whoever filled it.
// All but TAG_PICTURE_DATA are zero-terminated UTF-16 texts.
struct TagRecord {
    char16_t* entry[TAG_COUNT];
};

// Allocates all 20 entries as empty texts, all or nothing (on failure the
// ones made are freed and false is returned). Frees what was there before.
bool AllocateTagRecord(TagRecord& record);
// Frees every non-NULL entry and sets it to NULL.
void FreeTagRecord(TagRecord& record);
// Replaces one entry with a malloc'd copy of a UTF-16 text of `length` units
// (or raw bytes for TAG_PICTURE_DATA, `length` bytes). False when memory runs out.
bool SetTagText(TagRecord& record, int index, const char16_t* text, std::uint32_t length);
bool SetTagBytes(TagRecord& record, int index, const void* data, std::uint32_t size);

class WAudioDecoder {
public:
    virtual ~WAudioDecoder() = default;

    virtual int Initialize(std::uintptr_t param1, std::uintptr_t param2, std::uintptr_t param3,
                           std::uintptr_t param4) = 0;
    virtual int Uninitialize() = 0;
    virtual int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) = 0;
    virtual int Close() = 0;
    virtual StreamFormat* GetFormat() = 0;
    virtual TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) = 0;
    virtual int DecodeChunk(DecodeRequest* request) = 0;
    virtual int SeekSample(std::uint32_t sample) = 0;
    // Runs the destructor and frees the object.
    virtual void Destroy() = 0;
    virtual std::uint32_t GetBitrate(int average) = 0;
    virtual int SetReverse(int reverse) = 0;
    virtual const char16_t* GetErrorText() = 0;
};

// The player's factory: the decoder for a format id, or NULL (unknown id,
// decoder not available in this build, or memory exhausted).
WAudioDecoder* CreateDecoder(std::uint32_t formatId);
