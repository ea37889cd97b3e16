// Helpers shared by the audio tests: fixtures made with Debian tools and
// cached in the test's scratch folder, file I/O, and decoding a whole stream.
#pragma once
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"
#include "tests/support/LiveDecode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiotest {

// The scratch folder of this test executable (created on first use).
const std::string& TmpDir();

// Path of a fixture in the scratch folder; runs `command` (a shell command
// in which "%o" stands for that path) when the file does not exist yet.
// Fails the calling test (returns "") when the command fails.
std::string MakeFixture(const std::string& name, const std::string& command);

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Owns a decoder from the factory: closes and destroys it.
struct DecoderDeleter {
    void operator()(WAudioDecoder* d) const
    {
        d->Close();
        d->Destroy();
    }
};
using DecoderPtr = std::unique_ptr<WAudioDecoder, DecoderDeleter>;

// A decoder from the factory opened on a whole stream held in memory (the
// queue refers to `bytes`). Ogg FLAC is set up for its container.
struct Opened {
    std::vector<std::uint8_t> bytes;
    WBlockQueue queue;
    DecoderPtr decoder;
    int result = 0;  // OpenStream's answer; 0 when there is no decoder or no data

    Opened(std::vector<std::uint8_t> data, std::uint32_t format);
    Opened(const std::string& path, std::uint32_t format);
};

// A decoder from the factory opened on a live stream over `bytes`, whose
// first `first` bytes are queued before it opens (the queue copies the
// blocks unless `copyMode` is 0).
struct LiveOpened {
    std::vector<std::uint8_t> bytes;
    WBlockQueue queue;
    testsupport::LiveInput input;
    DecoderPtr decoder;
    int result = 0;  // OpenStream's answer

    LiveOpened(std::vector<std::uint8_t> data, std::uint32_t format, std::size_t first, int copyMode = 1);
};

// Plays an opened live stream to its end in chunks of `chunk` frames,
// queueing the next `piece` bytes whenever the decoder asks for data; fails
// the test when it asks after the whole input is queued or when a chunk does
// not start where the last one ended. Returns the interleaved stereo
// samples and, optionally, the last result.
std::vector<std::int16_t> PlayInPieces(LiveOpened& live, std::uint32_t chunk, std::size_t piece,
                                       int* lastResult = nullptr);

// A decoder's error text for comparisons; "(null)" for NULL.
std::u16string Text(const char16_t* t);

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);

// 16-bit stereo samples decoded by ffmpeg (its own decoder, its own gapless
// handling), channels as in the source: mono sources give one channel.
std::vector<std::int16_t> FfmpegDecode(const std::string& path, int* channels = nullptr);

// Decodes until the end (or failure) in chunks of `chunk` frames; returns the
// interleaved stereo samples and, optionally, the last result.
std::vector<std::int16_t> DecodeAll(WAudioDecoder& decoder, std::uint32_t chunk = 1152, int* lastResult = nullptr,
                                    std::vector<DecodeRequest>* requests = nullptr);

// Little builders for hand-made containers.
void Put16LE(std::vector<std::uint8_t>& out, std::uint32_t v);
void Put32LE(std::vector<std::uint8_t>& out, std::uint32_t v);
void Put32BE(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutText(std::vector<std::uint8_t>& out, const std::string& text);
// A RIFF chunk (id, size, data, pad byte when odd).
void PutChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& data);

// Ogg pages: offset, header size (with the lacing table) and body size.
struct OggPageSpan {
    std::size_t offset;
    std::size_t header;
    std::size_t body;
};
// The pages of Ogg bytes, from the first one on while they follow each other.
std::vector<OggPageSpan> OggPages(const std::vector<std::uint8_t>& b);
// Writes a page's CRC (polynomial 0x04C11DB7, not reflected, over the page
// with its CRC field zero).
void FixOggPageCrc(std::vector<std::uint8_t>& b, const OggPageSpan& page);

// The shape of a hand-made WAVE image.
struct WaveLayout {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    int blockAlign = -1;               // -1: channels * bits / 8
    std::vector<std::uint8_t> before;  // chunks between fmt and data
    std::vector<std::uint8_t> after;   // chunks after data
    std::int64_t dataSizeDelta = 0;    // added to the declared data size
};

// A RIFF WAVE image: a 16-byte fmt chunk, then the data chunk holding
// `samples` (as raw bytes).
std::vector<std::uint8_t> BuildWave(const WaveLayout& layout, const std::vector<std::uint8_t>& samples);

}  // namespace audiotest
