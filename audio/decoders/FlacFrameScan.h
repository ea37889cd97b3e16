// Native FLAC read straight from a complete stream's bytes, without
// decoding: where the frames start, the number a frame header carries, and
// how many samples the frames span, from the first frame's header and the
// last one's. Each look is bounded by a fixed amount of work, whatever the
// size of the stream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace flacscan {

// A frame header's fields the decoder needs.
struct FrameHeader {
    bool variable = false;     // numbered by first sample, not by frame
    std::uint64_t number = 0;  // frame number, or first sample when variable
    std::uint32_t blockSize = 0;
    std::uint32_t size = 0;  // bytes of the header, CRC-8 included
};

// Reads the frame header at `at`; false when none starts there (no sync,
// reserved codes, or a CRC-8 that does not hold).
bool ReadFrameHeader(const std::uint8_t* data, std::size_t size, std::uint64_t at, FrameHeader& header);

// Offset of the first audio frame of native FLAC bytes: past an ID3v2 tag
// (libFLAC skips one), "fLaC" and the metadata blocks. 0 when the bytes end
// before it or are not shaped so.
std::uint64_t MetadataEnd(const std::uint8_t* data, std::size_t size);

// The first sample of a frame: its number when numbered by sample, else the
// frame number times the stream's fixed block size (0 when the stream has
// none, which libFLAC cannot number either). False when not known.
bool FirstSample(const FrameHeader& header, std::uint32_t fixedBlock, std::uint64_t& sample);

// Samples from the first frame (at `firstFrame`, when a header stands
// there; else from sample 0) to the end of the last frame, found by looking
// back from the end of the bytes for the last header whose frame's CRC-16
// holds, as libFLAC judges a frame. The look covers the last megabyte and
// a bounded number of candidates. False when no such frame is found there.
bool SampleSpan(const std::uint8_t* data, std::size_t size, std::uint64_t firstFrame, std::uint32_t fixedBlock,
                std::uint64_t& samples);

}  // namespace flacscan
