// Shared body of the decoder fuzz targets: the input is one complete stream
// in a block of exactly its size. Opens it, reads its tags, decodes a bounded
// amount forward, after a seek and in reverse, then the same bytes as a live
// stream fed in pieces.
#pragma once
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// p1..p3 are the decoder's set-up words (rate, channels, bits for raw PCM).
inline void FuzzDecoder(std::uint32_t format, std::uintptr_t p1, std::uintptr_t p2, const std::uint8_t* data,
                        std::size_t size, std::uintptr_t p3 = 0)
{
    if (size == 0 || size > (1u << 20))
        return;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]);
    std::memcpy(block.get(), data, size);
    std::vector<std::int16_t> out(2 * 4096);
    for (int live = 0; live < 2; ++live) {
        WAudioDecoder* d = CreateDecoder(format);
        if (!d)
            return;
        d->Initialize(p1, p2, p3, 0);
        WBlockQueue queue;
        queue.Reset(0);
        std::size_t pushed = live ? std::min<std::size_t>(size, 1 + data[0] * 64) : size;
        queue.PushBack(block.get(), static_cast<std::uint32_t>(pushed));
        if (d->OpenStream(&queue, live, 0, 0)) {
            d->ReadTags(2, 0, 0, 0, 0);
            const std::uint32_t length = d->GetFormat()->nLength;
            for (int pass = 0; pass < (live ? 1 : 3); ++pass) {
                if (pass == 1 && length)
                    d->SeekSample(length / 2);
                if (pass == 2)
                    d->SetReverse(1);
                for (int chunk = 0; chunk < 64; ++chunk) {
                    DecodeRequest r{};
                    r.pSamples = out.data();
                    r.nFrames = 4096;
                    r.fInputEnded = pushed == size;
                    const int result = d->DecodeChunk(&r);
                    if (result == DECODER_NEED_DATA && pushed < size) {
                        const std::size_t n = std::min<std::size_t>(size - pushed, 1024);
                        queue.PushBack(block.get() + pushed, static_cast<std::uint32_t>(n));
                        pushed += n;
                        continue;
                    }
                    if (result != DECODER_OK || r.nFrames > 4096)
                        break;
                }
            }
            d->GetBitrate(0);
        }
        d->Close();
        d->Destroy();
    }
}

// vorbisfile 1.3.7 loses 8 bytes on some failed opens; the leak is the
// library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}
