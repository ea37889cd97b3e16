// The engine decoding a whole file held in memory as the player pulls it:
// the decoder for a format id, 4096 frames of 16-bit stereo a chunk. Shared
// by zr5-audio-cli and the in-process benchmarks, so that both kinds of
// comparison time the same code.
#pragma once
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Calls sink(samples, frames) for each chunk (it returns false to stop);
// *sampleRate, when given, receives the stream's rate. False when the
// stream cannot be opened, decoding fails before the end, the sink stops it
// or nothing was decoded. The bytes stay the caller's.
template <typename Sink>
bool DecodeWhole(std::uint32_t format, const void* bytes, std::size_t size, Sink&& sink,
                 std::uint32_t* sampleRate = nullptr)
{
    constexpr std::uint32_t kChunkFrames = 4096;
    WAudioDecoder* decoder = CreateDecoder(format);
    if (!decoder)
        return false;
    // an Ogg FLAC stream is told apart by the first parameter
    decoder->Initialize(format == sfFLACOgg ? 1 : 0, 0, 0, 0);
    WBlockQueue queue;
    queue.Reset(0);  // refers to the caller's bytes
    queue.PushBack(bytes, static_cast<std::uint32_t>(size));
    bool ok = decoder->OpenStream(&queue, 0, 0, 0) != 0;
    if (ok && sampleRate)
        *sampleRate = decoder->GetFormat()->nSamplesPerSec;
    std::vector<std::int16_t> out(2 * kChunkFrames);
    std::uint64_t frames = 0;
    for (int rc = DECODER_OK; ok && rc == DECODER_OK;) {
        DecodeRequest r{};
        r.pSamples = out.data();
        r.nFrames = kChunkFrames;
        rc = decoder->DecodeChunk(&r);
        if (rc == DECODER_OK) {
            frames += r.nFrames;
            ok = sink(out.data(), r.nFrames);
        } else {
            ok = rc == DECODER_END_OF_STREAM;
        }
    }
    decoder->Close();
    decoder->Destroy();
    return ok && frames > 0;
}

}  // namespace bench
