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
    std::uint32_t size = 0;     // bytes of the header, CRC-8 included
    std::uint32_t largest = 0;  // bytes the whole frame can take at most, stored verbatim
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

// The last frame of a stream, found looking back from the end of its bytes:
// where it ends and the samples from the first frame to its end.
struct LastFrame {
    std::uint64_t samples = 0;
    std::uint64_t end = 0;
};

// The last frame of a stream that is believed: its header and CRC-16 hold,
// as libFLAC judges a frame, and the frame before it ends where it starts
// and is numbered one less (the first frame, at `firstFrame`, needs none).
// Samples count from the first frame's number (from 0 when no header stands
// at `firstFrame`); a span more frames long than the bytes from the first
// frame could hold is none. Looked for first in the last megabyte, then,
// where bytes that hold no frame follow the audio (a file written part way,
// a long tag), by halving the distance between the first frame and the end,
// each look half a window of `window` bytes (at least twice the largest
// frame) searched for two frames in a row. Bounded by a fixed amount of work. False when
// nothing is found.
bool FindAudioEnd(const std::uint8_t* data, std::size_t size, std::uint64_t firstFrame, std::uint32_t fixedBlock,
                  std::size_t window, LastFrame& last);

}  // namespace flacscan
