// Reads ID3 tags from a memory block into a TagRecord: ID3v1/v1.1 at the
// end of the block, ID3v2.2, 2.3 and 2.4 at its start. Every length in the
// tag is checked against the bytes present; a frame that does not fit ends
// the walk with what was read so far.
#pragma once
#include "audio/decoders/WAudioDecoder.h"

#include <cstddef>
#include <cstdint>

class ByteReader;

class WTagReader {
public:
    enum Kind { kId3v1 = 1, kId3v2 = 2 };

    WTagReader() = default;
    ~WTagReader();
    WTagReader(const WTagReader&) = delete;
    WTagReader& operator=(const WTagReader&) = delete;

    // Reads the tag of `kind` from data[0, size). The record on success (every
    // entry a valid text, the picture data raw bytes), NULL on failure (then
    // every entry is freed). The record lives until the next Read or the
    // reader's destruction.
    TagRecord* Read(const void* data, std::size_t size, int kind);

    // Frees every entry.
    void Clear();

    // The name of an ID3v1 genre number; numbers from 148 up give "Unknown".
    static const char16_t* GenreName(unsigned number);

private:
    bool ReadV1(const std::uint8_t* data, std::size_t size);
    bool ReadV2(const std::uint8_t* data, std::size_t size);
    bool ReadV22(ByteReader frames);
    bool ReadV23(ByteReader frames);
    bool ReadV24(ByteReader frames, bool extendedHeader);
    // The frames of a 2.3 or 2.4 tag: true when one of them gave an entry.
    bool ReadFrames(ByteReader frames, int version);
    // Handles one frame's data; true when the frame gave a text entry.
    bool HandleFrame(int index, ByteReader data, bool picture);

    TagRecord m_record{};
};
