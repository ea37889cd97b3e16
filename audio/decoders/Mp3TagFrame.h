// The Xing/Info, LAME and VBRI headers that an encoder puts in the first
// frame of an MPEG layer III stream (a frame that holds no audio). They give
// the exact frame count, a seek table, and the encoder delay and end padding
// to trim for gapless play.
#pragma once
#include <cstddef>
#include <cstdint>

struct Mp3TagFrame {
    enum Flags : std::uint32_t {
        kXing = 1,           // Xing/Info body parsed
        kLame = 2,           // LAME-format tag (any encoder) with a matching CRC
        kVbri = 4,           // Fraunhofer VBRI header
        kXingMagic = 0x100,  // "Xing" (variable bitrate) rather than "Info"
    };
    enum XingFields : std::uint32_t { kFrames = 1, kBytes = 2, kToc = 4, kScale = 8 };

    std::uint32_t flags = 0;
    std::uint32_t xingFields = 0;
    std::uint32_t frames = 0;
    std::uint32_t bytes = 0;
    std::uint8_t toc[100] = {};
    std::uint32_t scale = 0;
    std::uint32_t delay = 0;    // LAME encoder delay, or the VBRI delay
    std::uint32_t padding = 0;  // LAME end padding
    char encoder[21] = {};

    bool Found() const { return (flags & (kXing | kLame | kVbri)) != 0; }
};

// What the parser needs of the frame's header.
struct Mp3FrameShape {
    bool mpeg1 = true;  // false: MPEG-2 or 2.5 (half-rate side information)
    bool mono = false;  // single channel
    bool crc = false;   // protection bit: a 16-bit CRC follows the header
};

// Reads the tag headers from the bytes of one layer III frame. False (and
// an empty record) when the frame carries none.
bool ParseMp3TagFrame(const std::uint8_t* frame, std::size_t size, const Mp3FrameShape& shape, Mp3TagFrame& out);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0), as used by the
// LAME tag.
std::uint16_t Crc16Arc(const std::uint8_t* data, std::size_t size);
