// The engine's encoder contract: an encoder turns interleaved 16-bit PCM
// into one output format and does all its I/O through four callbacks that
// its owner hands it, so it never knows what it writes to.
//
// Calling order: create; Initialize; any number of Encode (frames 0 ends
// the stream and flushes); Finish (completes the file: sizes patched,
// trailers written); Destroy. Finishing twice, or finishing an encoder that
// never became ready, does nothing. After a failure GetErrorText gives the
// encoder's text.
//
// Unlike a fire-and-forget writer, every encoder checks its writes: a write
// callback that reports fewer bytes than asked (a full disk, an I/O error)
// or a codec that refuses makes Encode or Finish return 0, so a short file
// is never mistaken for a complete one.
#pragma once
#include <cstdint>

// The callbacks; each takes the owner's handle last.
struct EncoderIo {
    // Bytes read into the buffer (0 at the end or on failure).
    std::uint32_t (*read)(void* buffer, std::uint32_t bytes, void* user) = nullptr;
    // Bytes written (fewer than asked: failure).
    std::uint32_t (*write)(const void* buffer, std::uint32_t bytes, void* user) = nullptr;
    // Moves to an offset from the start; false on failure.
    bool (*seek)(std::uint64_t offset, void* user) = nullptr;
    // The current offset, or -1 on failure.
    std::int64_t (*tell)(void* user) = nullptr;
    void* user = nullptr;
};

class WAudioEncoder {
public:
    virtual ~WAudioEncoder() = default;

    virtual int Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                           const EncoderIo& io) = 0;
    virtual int Finish() = 0;
    // `frames` frames of interleaved 16-bit samples; 0 ends the stream.
    virtual int Encode(const void* samples, std::uint32_t frames) = 0;
    // Runs the destructor (which finishes) and frees the object.
    virtual void Destroy() = 0;
    virtual const char16_t* GetErrorText() = 0;
};

// Encoder ids of the player's output file.
enum EncoderId : std::uint32_t {
    encMp3 = 1,
    encVorbis = 2,
    encWave = 3,
    encPcm = 4,
    encFlac = 5,
    encOggFlac = 6,
    encAacAdts = 8,
};

// True for the ids the factory knows.
bool IsEncoderId(std::uint32_t id);
// The encoder for an id, or NULL (unknown id, or memory exhausted).
WAudioEncoder* CreateEncoder(std::uint32_t id);

WAudioEncoder* CreateMp3Encoder();
WAudioEncoder* CreateVorbisEncoder();
WAudioEncoder* CreateWaveEncoder();
WAudioEncoder* CreatePcmEncoder();
WAudioEncoder* CreateFlacEncoder();
WAudioEncoder* CreateOggFlacEncoder();
WAudioEncoder* CreateAacEncoder();
