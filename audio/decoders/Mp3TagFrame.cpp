#include "audio/decoders/Mp3TagFrame.h"

#include "audio/ByteReader.h"

#include <algorithm>
#include <cstring>

std::uint16_t Crc16Arc(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

namespace {

constexpr std::size_t kVbriOffset = 36;  // from the frame start, whatever the mode
constexpr std::size_t kLameTagSize = 36;
constexpr std::size_t kWholeSpan = 190;

bool ReadXingBody(ByteReader& r, Mp3TagFrame& out)
{
    if (!r.U32BE(out.xingFields))
        return false;
    if ((out.xingFields & Mp3TagFrame::kFrames) && !r.U32BE(out.frames))
        return false;
    if ((out.xingFields & Mp3TagFrame::kBytes) && !r.U32BE(out.bytes))
        return false;
    if ((out.xingFields & Mp3TagFrame::kToc) && !r.Bytes(out.toc, sizeof out.toc))
        return false;
    if ((out.xingFields & Mp3TagFrame::kScale) && !r.U32BE(out.scale))
        return false;
    return true;
}

// Encoder text: up to 20 printable bytes.
void ReadEncoderText(const ByteReader& r, Mp3TagFrame& out)
{
    std::size_t n = 0;
    const std::uint8_t* p = r.Current();
    while (n < 20 && n < r.Remaining() && p[n] >= 0x20 && p[n] <= 0x7E) {
        out.encoder[n] = static_cast<char>(p[n]);
        ++n;
    }
    out.encoder[n] = 0;
}

// The checksum ffmpeg writes into the tag: over the frame's first
// kWholeSpan bytes whatever the mode, taken while its own field (at
// `field`) still held zeros.
std::uint16_t CrcWithZeroField(const std::uint8_t* frame, std::size_t field)
{
    std::uint8_t copy[kWholeSpan];
    std::memcpy(copy, frame, kWholeSpan);
    if (field < kWholeSpan)
        std::memset(copy + field, 0, std::min<std::size_t>(2, kWholeSpan - field));
    return Crc16Arc(copy, kWholeSpan);
}

// The LAME tag at the reader's position. Its checksum covers the first
// `crcSpan` bytes of the frame (LAME: the bytes before the field, by mode),
// or the first 190 with the field zeroed (ffmpeg, in every mode); the two
// agree for MPEG-1 stereo.
bool ReadLameTag(ByteReader r, const std::uint8_t* frame, std::size_t size, std::size_t crcSpan, Mp3TagFrame& out)
{
    if (size < 192 || crcSpan > size)
        return false;
    ByteReader tag;
    if (!r.Sub(kLameTagSize, tag))
        return false;
    const std::uint8_t* t = tag.Data();
    if ((t[9] >> 4) == 15)
        return false;
    std::uint16_t stored = static_cast<std::uint16_t>((t[34] << 8) | t[35]);
    const std::size_t field = static_cast<std::size_t>(t + 34 - frame);
    if (stored != Crc16Arc(frame, crcSpan) && stored != CrcWithZeroField(frame, field))
        return false;
    out.delay = (std::uint32_t(t[21]) << 4) | (t[22] >> 4);
    out.padding = (std::uint32_t(t[22] & 0x0F) << 8) | t[23];
    return true;
}

}  // namespace

bool ParseMp3TagFrame(const std::uint8_t* frame, std::size_t size, const Mp3FrameShape& shape, Mp3TagFrame& out)
{
    out = Mp3TagFrame();
    ByteReader all(frame, size);
    std::size_t side = shape.mpeg1 ? (shape.mono ? 17 : 32) : (shape.mono ? 9 : 17);
    std::size_t start = 4 + (shape.crc ? 2 : 0) + side;
    std::size_t crcSpan = shape.mpeg1 ? (shape.mono ? 175 : 190) : (shape.mono ? 167 : 175);

    ByteReader r;
    bool atStart = all.SubAt(start, size > start ? size - start : 0, r) && r.Has(4);
    // with CRC protection encoders still put the header right after the
    // unprotected side information, two bytes earlier
    if (shape.crc && !(r.PeekMatch("Xing", 4) || r.PeekMatch("Info", 4) || r.PeekMatch("LAME", 4)))
        atStart = all.SubAt(start - 2, size > start - 2 ? size - (start - 2) : 0, r) && r.Has(4);
    if (atStart) {
        bool xing = r.PeekMatch("Xing", 4);
        bool info = r.PeekMatch("Info", 4);
        if (xing || info) {
            r.Skip(4);
            if (xing)
                out.flags |= Mp3TagFrame::kXingMagic;
            if (ReadXingBody(r, out))
                out.flags |= Mp3TagFrame::kXing;
        }
        if ((out.flags & Mp3TagFrame::kXing) || r.PeekMatch("LAME", 4)) {
            if (r.Has(20)) {
                ReadEncoderText(r, out);
                // The LAME-format extension is taken whatever the encoder's
                // name (ffmpeg writes "Lavc..."): its checksum vouches for it.
                if (ReadLameTag(r, frame, size, crcSpan, out)) {
                    out.flags |= Mp3TagFrame::kLame;
                    out.encoder[9] = 0;
                } else if (char* u = std::strchr(out.encoder, 'U')) {
                    *u = 0;  // LAME pads with 0x55
                }
            }
            if (out.flags & (Mp3TagFrame::kXing | Mp3TagFrame::kLame))
                return true;
        }
    }

    ByteReader v;
    if (all.SubAt(kVbriOffset, size > kVbriOffset ? size - kVbriOffset : 0, v) && v.Match("VBRI", 4)) {
        std::uint16_t version = 0, delay = 0, quality = 0;
        std::uint32_t bytes = 0, frames = 0;
        if (v.U16BE(version) && v.U16BE(delay) && v.U16BE(quality) && v.U32BE(bytes) && v.U32BE(frames)) {
            out = Mp3TagFrame();
            out.flags = Mp3TagFrame::kVbri | Mp3TagFrame::kXing;
            out.delay = delay;
            out.bytes = bytes;
            out.frames = frames;
            return true;
        }
    }
    out = Mp3TagFrame();
    return false;
}
