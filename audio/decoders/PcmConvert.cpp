/*
 * Turns 8-, 16-, 24- and 32-bit samples, mono or stereo, into 4-byte frames of two little-endian
 * 16-bit samples, with mono copied to both sides. Each public converter hands Widen or Narrow a
 * per-sample lambda, choosing the walk order by whether its input frame is smaller than 4 bytes so
 * one buffer can serve as source and destination. SwapBytes16 and ReverseFrames then work on that
 * output in place.
 */
#include "audio/decoders/PcmConvert.h"

#include <algorithm>
#include <cstring>

namespace {

inline std::int16_t Load16(const std::uint8_t* p)
{
    // Little-endian: the second byte is the high one.
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

inline void Store16(std::uint8_t* p, std::int16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// Walks from the last input sample to the first so the output (wider) may
// overlay the input. `width` bytes per input sample, `channels` 1 or 2.
template <typename Sample16>
void Widen(const void* src, std::uint32_t frames, void* dst, unsigned width, unsigned channels, Sample16 convert)
{
    auto* in = static_cast<const std::uint8_t*>(src);
    auto* out = static_cast<std::uint8_t*>(dst);
    // Output frame f starts at byte 4f, never below where input frame f starts while input frames
    // are at most 4 bytes, so walking backwards never overwrites a frame not yet read; both
    // samples are read before either is stored.
    for (std::uint32_t f = frames; f-- > 0;) {
        if (channels == 1) {
            std::int16_t s = convert(in + static_cast<size_t>(f) * width);
            Store16(out + static_cast<size_t>(f) * 4 + 2, s);
            Store16(out + static_cast<size_t>(f) * 4, s);
        } else {
            std::int16_t r = convert(in + (static_cast<size_t>(f) * 2 + 1) * width);
            std::int16_t l = convert(in + static_cast<size_t>(f) * 2 * width);
            Store16(out + static_cast<size_t>(f) * 4 + 2, r);
            Store16(out + static_cast<size_t>(f) * 4, l);
        }
    }
}

// Walks first to last: the output is never wider than the input.
template <typename Sample16>
void Narrow(const void* src, std::uint32_t frames, void* dst, unsigned width, unsigned channels, Sample16 convert)
{
    auto* in = static_cast<const std::uint8_t*>(src);
    auto* out = static_cast<std::uint8_t*>(dst);
    // Needs input frames of at least 4 bytes: writing frame f then stays below input frame f+1,
    // and equal sizes (32-bit mono) stay in step.
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (channels == 1) {
            std::int16_t s = convert(in + static_cast<size_t>(f) * width);
            Store16(out + static_cast<size_t>(f) * 4, s);
            Store16(out + static_cast<size_t>(f) * 4 + 2, s);
        } else {
            std::int16_t l = convert(in + static_cast<size_t>(f) * 2 * width);
            std::int16_t r = convert(in + (static_cast<size_t>(f) * 2 + 1) * width);
            Store16(out + static_cast<size_t>(f) * 4, l);
            Store16(out + static_cast<size_t>(f) * 4 + 2, r);
        }
    }
}

// 0 maps to -32768, 128 to 0 and 255 to 32512.
auto FromU8 = [](const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] * 256 - 32768); };
auto FromS8 = [](const std::uint8_t* p) { return static_cast<std::int16_t>(static_cast<std::int8_t>(p[0]) * 256); };
auto From16 = [](const std::uint8_t* p) { return Load16(p); };
// Bytes 1 and 2 hold the top 16 of the 24 bits; byte 0 is dropped, truncating.
auto FromS24 = [](const std::uint8_t* p) { return static_cast<std::int16_t>(p[1] | (p[2] << 8)); };
auto FromS32 = [](const std::uint8_t* p) { return static_cast<std::int16_t>(p[2] | (p[3] << 8)); };

}  // namespace

void ExpandMono16(const void* src, std::uint32_t frames, void* dst)
{
    Widen(src, frames, dst, 2, 1, From16);
}
void ConvertU8Stereo(const void* src, std::uint32_t frames, void* dst)
{
    Widen(src, frames, dst, 1, 2, FromU8);
}
void ConvertU8Mono(const void* src, std::uint32_t frames, void* dst)
{
    Widen(src, frames, dst, 1, 1, FromU8);
}
void ConvertS8Stereo(const void* src, std::uint32_t frames, void* dst)
{
    Widen(src, frames, dst, 1, 2, FromS8);
}
void ConvertS8Mono(const void* src, std::uint32_t frames, void* dst)
{
    Widen(src, frames, dst, 1, 1, FromS8);
}
// Six input bytes per frame shrink to four, so this walks forward.
void ConvertS24Stereo(const void* src, std::uint32_t frames, void* dst)
{
    Narrow(src, frames, dst, 3, 2, FromS24);
}
void ConvertS24Mono(const void* src, std::uint32_t frames, void* dst)
{
    // Three bytes grow to four, so this walks backward.
    Widen(src, frames, dst, 3, 1, FromS24);
}
void ConvertS32Stereo(const void* src, std::uint32_t frames, void* dst)
{
    Narrow(src, frames, dst, 4, 2, FromS32);
}
void ConvertS32Mono(const void* src, std::uint32_t frames, void* dst)
{
    Narrow(src, frames, dst, 4, 1, FromS32);
}

void SwapBytes16(void* data, std::uint32_t frames)
{
    auto* p = static_cast<std::uint8_t*>(data);
    // Two samples per frame, so frames * 2 byte pairs.
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i)
        std::swap(p[i * 2], p[i * 2 + 1]);
}

void ReverseFrames(void* data, std::uint32_t frames)
{
    // Also keeps frames - 1 below from wrapping when frames is 0.
    if (frames < 2)
        return;
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::uint32_t a = 0, b = frames - 1; a < b; ++a, --b) {
        std::uint8_t t[4];
        std::memcpy(t, p + static_cast<size_t>(a) * 4, 4);
        std::memcpy(p + static_cast<size_t>(a) * 4, p + static_cast<size_t>(b) * 4, 4);
        std::memcpy(p + static_cast<size_t>(b) * 4, t, 4);
    }
}
