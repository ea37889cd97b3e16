// Sample-format converters shared by the decoders. Each writes 16-bit
// stereo frames. The widening ones walk from the last sample to the first, so
// source and destination may be one buffer with room for the output. None
// rounds, dithers or clips.
#pragma once
#include <cstdint>

void ExpandMono16(const void* src, std::uint32_t frames, void* dst);
void ConvertU8Stereo(const void* src, std::uint32_t frames, void* dst);
void ConvertU8Mono(const void* src, std::uint32_t frames, void* dst);
void ConvertS8Stereo(const void* src, std::uint32_t frames, void* dst);
void ConvertS8Mono(const void* src, std::uint32_t frames, void* dst);
// 24-bit little-endian samples, 3 bytes each: the high 16 bits are kept.
void ConvertS24Stereo(const void* src, std::uint32_t frames, void* dst);
void ConvertS24Mono(const void* src, std::uint32_t frames, void* dst);
// The high 16 bits of each 32-bit sample, first frame first.
void ConvertS32Stereo(const void* src, std::uint32_t frames, void* dst);
void ConvertS32Mono(const void* src, std::uint32_t frames, void* dst);
// Swaps the bytes of every sample of 16-bit stereo frames, in place.
void SwapBytes16(void* data, std::uint32_t frames);
// Reverses the order of 4-byte frames in place; fewer than 2 does nothing.
void ReverseFrames(void* data, std::uint32_t frames);
