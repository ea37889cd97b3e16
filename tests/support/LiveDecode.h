// Feeding a decoder a live stream as a producer does: the input is queued
// piece by piece whenever the decoder asks for more data, and marked ended
// once all of it is queued. Shared by the decoder tests and the decoder fuzz
// harness, so it uses no test framework: what to check on each answer is the
// caller's.
#pragma once
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace testsupport {

// A live stream's input and how much of it is queued so far.
struct LiveInput {
    WBlockQueue& queue;
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pushed = 0;

    // Queues the next `n` bytes, or what is left of the input.
    void Queue(std::size_t n)
    {
        n = std::min(n, size - pushed);
        queue.PushBack(bytes + pushed, static_cast<std::uint32_t>(n));
        pushed += n;
    }
    bool Ended() const { return pushed == size; }
};

namespace detail {
template <class T>
auto Draw(T& value)
{
    if constexpr (std::is_invocable_v<T&>)
        return value();
    else
        return value;
}
}  // namespace detail

// Decodes `input` into `samples`: each call asks for `frames` frames, the
// input marked ended once it is all queued. `onResult(request, result)` sees
// every answer first and returns false to stop. On DECODER_NEED_DATA the
// next `piece` bytes are queued (nothing once all is queued, so a decoder
// that asks again is asked again). `frames` and `piece` are numbers, or
// callables drawn once per call and once per piece. Stops on a result other
// than DECODER_OK and DECODER_NEED_DATA, when onResult says so, or after
// `maxCalls` calls; returns the last result.
template <class Frames, class Piece, class OnResult>
int DecodeLive(WAudioDecoder& decoder, LiveInput& input, void* samples, Frames frames, Piece piece, OnResult onResult,
               std::size_t maxCalls)
{
    int result = DECODER_OK;
    for (std::size_t call = 0; call < maxCalls; ++call) {
        DecodeRequest r{};
        r.pSamples = samples;
        r.nFrames = static_cast<std::uint32_t>(detail::Draw(frames));
        r.fInputEnded = input.Ended() ? 1 : 0;
        result = decoder.DecodeChunk(&r);
        if (!onResult(static_cast<const DecodeRequest&>(r), result))
            break;
        if (result == DECODER_NEED_DATA)
            input.Queue(static_cast<std::size_t>(detail::Draw(piece)));
        else if (result != DECODER_OK)
            break;
    }
    return result;
}

}  // namespace testsupport
