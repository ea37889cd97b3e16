// Ogg pages of an Ogg FLAC stream read straight from its bytes, beside
// libFLAC's own Ogg layer: where the audio pages start, and the last granule
// position (the stream's length). Each look is bounded by a fixed amount of work, whatever
// the size of the stream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace oggflac {

// One Ogg page's header fields.
struct OggPage {
    std::size_t offset = 0;
    std::uint64_t granule = 0;  // all ones: no packet ends on the page
    std::uint32_t serial = 0;
    std::uint8_t flags = 0;
    std::uint8_t segments = 0;
    std::size_t end = 0;  // past its body, once read whole
};

// Offset of the first audio page in Ogg bytes: the first page whose granule
// position is not 0 (the header pages carry 0, and audio starts on a fresh
// page). False when the bytes end before it.
bool FirstAudioPage(const std::uint8_t* data, std::size_t size, std::size_t& at);

// The granule position of the last whole page of stream `serial` that
// states one, looked for back from the end over the last megabyte: where
// the last frame ends, in samples. False when none is found there.
bool LastGranule(const std::uint8_t* data, std::size_t size, std::uint32_t serial, std::uint64_t& granule);

// Serial number of the page at offset 0; false when no page stands there.
bool FirstSerial(const std::uint8_t* data, std::size_t size, std::uint32_t& serial);

}  // namespace oggflac
