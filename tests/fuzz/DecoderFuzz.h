// Drives one decoder over fuzz input the way the player does: as a file
// (open, tags, decode forward, seek, decode backward) or as a live stream fed
// in pieces. The first byte chooses the mode, the piece sizes and the PCM
// set-up; the rest is the stream. Every call's result is ignored: the input
// is garbage, only crashes, hangs and bad reads count.
#pragma once
#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzz {

inline void DecodeSome(WAudioDecoder& decoder, int chunks, std::uint32_t frames, bool inputEnded)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < chunks; ++i) {
        DecodeRequest request{};
        request.pSamples = out.data();
        request.nFrames = frames;
        request.fInputEnded = inputEnded;
        if (decoder.DecodeChunk(&request) != DECODER_OK || request.nFrames == 0 || request.nFrames > frames)
            return;
    }
}

inline void FuzzDecoder(std::uint32_t format, const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    // An exact-size copy: a read past the stream's end is a read past the block.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);

    WAudioDecoder* decoder = CreateDecoder(format);
    if (!decoder)
        return;
    if (format == sfPCM)
        decoder->Initialize(8000 + (mode & 3) * 20000, 1 + ((mode >> 2) & 1), (mode & 8) ? 16 : 8, (mode >> 4) & 1);
    else
        decoder->Initialize(0, 0, 0, 0);

    const bool live = mode & 0x80;
    const std::uint32_t frames = 1 + (mode & 0x3F) * 37;
    WBlockQueue queue;
    queue.Reset(live ? 1 : 0);
    std::size_t pushed = live ? std::min<std::size_t>(size, 512 + (mode & 0x0F) * 256) : size;
    queue.PushBack(block.get(), static_cast<std::uint32_t>(pushed));
    if (decoder->OpenStream(&queue, live ? 1 : 0, 0, 0) == 1) {
        decoder->ReadTags(1, 0, 0, 0, 0);
        decoder->ReadTags(2, 0, 0, 0, 0);
        decoder->GetBitrate(0);
        decoder->GetBitrate(1);
        if (live) {
            std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
            for (int i = 0; i < 400; ++i) {
                DecodeRequest request{};
                request.pSamples = out.data();
                request.nFrames = frames;
                request.fInputEnded = pushed == size;
                const int result = decoder->DecodeChunk(&request);
                if (result == DECODER_NEED_DATA && pushed < size) {
                    const std::size_t n = std::min<std::size_t>(size - pushed, 1 + frames * 3);
                    queue.PushBack(block.get() + pushed, static_cast<std::uint32_t>(n));
                    pushed += n;
                    continue;
                }
                if (result != DECODER_OK)
                    break;
            }
        } else {
            const std::uint32_t length = decoder->GetFormat()->nLength;
            DecodeSome(*decoder, 200, frames, true);
            if (length) {
                decoder->SeekSample(length / 2);
                DecodeSome(*decoder, 20, frames, true);
                decoder->SeekSample(length);
                DecodeSome(*decoder, 4, frames, true);
                decoder->SetReverse(1);
                decoder->SeekSample(length - 1);
                DecodeSome(*decoder, 20, frames, true);
            }
        }
    }
    decoder->Close();
    decoder->Destroy();
}

}  // namespace fuzz
