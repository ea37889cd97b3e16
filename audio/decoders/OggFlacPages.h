// Ogg pages of an Ogg FLAC stream read straight from its bytes, beside
// libFLAC's own Ogg layer: where the audio pages start, the last granule
// position (the stream's length), and a stand-in for header pages that
// cannot be read. Each look is bounded by a fixed amount of work, whatever
// the size of the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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
// states one: where the last frame ends, in samples; and where that page
// ends. Looked for back from the end over room for two pages, then, where
// bytes that hold no page follow the audio, by halving the distance between
// the start and that room. Bounded by a fixed amount of work. False
// when none is found.
bool LastGranule(const std::uint8_t* data, std::size_t size, std::uint32_t serial, std::uint64_t& granule,
                 std::size_t& end);

// Where the audio of stream `serial` starts, in the samples its granule
// positions count: the first whole audio page's granule position less the
// samples of the frames that end on it (a capture begun mid-stream does not
// start at 0). False when no such page is found near the start.
bool StartGranule(const std::uint8_t* data, std::size_t size, std::uint32_t serial, std::uint64_t& start);

// A complete Ogg FLAC stream whose header pages after the first cannot all
// be read (a broken capture, a CRC that does not hold) would have libFLAC
// take its first audio frame for a metadata block. Reads of the stream's
// first bytes are then served from a stand-in: the first page with its
// STREAMINFO marked as the last metadata block (CRC made anew), and zeros up
// to the first whole audio page behind the damage, which libogg passes over.
// The offsets stay those of the stream, so libFLAC's seeks are unchanged;
// what the lost pages held (the comments, a picture) is lost.
class HeaderRepair {
public:
    // Looks at the first pages of `data`; true when a stand-in is needed and
    // was made.
    bool Prepare(const std::uint8_t* data, std::size_t size);
    void Clear();
    bool Active() const { return m_audioStart != 0; }
    // Puts the stand-in over `n` bytes read from offset `at` into `buffer`.
    void Apply(std::uint64_t at, std::uint8_t* buffer, std::size_t n) const;

private:
    std::vector<std::uint8_t> m_firstPage;  // patched
    std::size_t m_audioStart = 0;           // 0: no stand-in
};

// Serial number of the page at offset 0; false when no page stands there.
bool FirstSerial(const std::uint8_t* data, std::size_t size, std::uint32_t& serial);

}  // namespace oggflac
