#include "audio/decoders/FlacFrameScan.h"

#include "audio/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace flacscan {

namespace {

// The least distance back from the end over which the last frame is looked
// for before halving: room for a short tag behind the frames.
constexpr std::size_t kTailWindow = 64u << 10;
// Bytes the CRC-16 checks of the candidates may cover in all, so that a
// tail full of false headers costs no more than a few milliseconds.
constexpr std::size_t kCrcBudget = 16u << 20;

std::uint8_t Crc8(const std::uint8_t* data, std::size_t size)
{
    unsigned crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1;
        crc &= 0xFF;
    }
    return static_cast<std::uint8_t>(crc);
}

// CRC-16 of FLAC frames (polynomial 0x8005, from 0), four bytes a step:
// table k gives a byte's CRC followed by k zero bytes, so a step's four
// lookups do not wait on one another (a byte at a time, each waits on the
// last, several times slower over the tens of kilobytes a frame takes).
class Crc16 {
public:
    Crc16()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i << 8;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
            m_table[0][i] = static_cast<std::uint16_t>(crc);
        }
        for (unsigned k = 1; k < 4; ++k)
            for (unsigned i = 0; i < 256; ++i)
                m_table[k][i] = Byte(m_table[k - 1][i], 0);
    }

    unsigned Byte(unsigned crc, std::uint8_t byte) const
    {
        return ((crc << 8) ^ m_table[0][(crc >> 8) ^ byte]) & 0xFFFF;
    }

    unsigned Step(unsigned crc, const std::uint8_t* p) const
    {
        return m_table[3][(crc >> 8) ^ p[0]] ^ m_table[2][(crc & 0xFF) ^ p[1]] ^ m_table[1][p[2]] ^ m_table[0][p[3]];
    }

    // The CRC of [from, to), from `crc`.
    unsigned Range(unsigned crc, const std::uint8_t* from, const std::uint8_t* to) const
    {
        for (; to - from >= 4; from += 4)
            crc = Step(crc, from);
        for (; from < to; ++from)
            crc = Byte(crc, *from);
        return crc;
    }

    // The first `end` in (`from` + `least`, `to`] where the CRC of [from,
    // end) is 0; 0 when none is. The CRC comes to 0 inside a step where the
    // step's result is the CRC from 0 of the bytes after that place alone.
    std::size_t FirstZero(const std::uint8_t* data, std::size_t from, std::size_t to, std::size_t least) const
    {
        unsigned crc = 0;
        std::size_t i = from;
        for (; to - i >= 4; i += 4) {
            const std::uint8_t* p = data + i;
            const unsigned last = m_table[0][p[3]];
            const unsigned lastTwo = last ^ m_table[1][p[2]];
            const unsigned next = m_table[3][(crc >> 8) ^ p[0]] ^ m_table[2][(crc & 0xFF) ^ p[1]] ^ lastTwo;
            if (next == (lastTwo ^ m_table[2][p[1]]) || next == lastTwo || next == last || next == 0) {
                for (std::size_t k = 0; k < 4; ++k) {
                    crc = Byte(crc, p[k]);
                    if (!crc && i + k + 1 - from > least)
                        return i + k + 1;
                }
            }
            crc = next;
        }
        for (; i < to; ++i) {
            crc = Byte(crc, data[i]);
            if (!crc && i + 1 - from > least)
                return i + 1;
        }
        return 0;
    }

private:
    std::uint16_t m_table[4][256];
};

const Crc16& FrameCrc()
{
    static const Crc16 crc;
    return crc;
}

// Where the frame whose header starts at `at` ends: the first place past
// the header where the CRC-16 of the bytes from `at` on, footer included,
// comes to 0. 0 when none does before the bytes (or the budget) end.
std::size_t FrameEnd(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t headerSize,
                     std::size_t& budget)
{
    const std::size_t to = at + std::min(budget, size > at ? size - at : 0);
    const std::size_t end = FrameCrc().FirstZero(data, at, to, headerSize + 1);
    budget -= (end ? end : to) - at;
    return end;
}

}  // namespace

bool ReadFrameHeader(const std::uint8_t* data, std::size_t size, std::uint64_t at, FrameHeader& header)
{
    ByteReader r(data, size);
    std::uint8_t b[4] = {};
    if (!r.Seek(at) || !r.Bytes(b, 4) || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8)
        return false;
    const unsigned blockCode = b[2] >> 4, rateCode = b[2] & 0x0F;
    const unsigned channels = b[3] >> 4, widthCode = (b[3] >> 1) & 7;
    // codes libFLAC cannot parse: the frame is skipped, not played
    if (blockCode == 0 || rateCode == 15 || channels > 10 || widthCode == 3 || (b[3] & 1))
        return false;
    header.variable = b[1] & 1;
    std::uint8_t lead = 0;
    if (!r.U8(lead))
        return false;
    unsigned more = 0;
    while (more < 8 && (lead & (0x80u >> more)))
        ++more;
    if (more == 1 || more == 8)
        return false;
    more = more ? more - 1 : 0;
    std::uint64_t number = lead & (0x7Fu >> (more ? more + 1 : 0));
    for (unsigned i = 0; i < more; ++i) {
        std::uint8_t next = 0;
        if (!r.U8(next) || (next & 0xC0) != 0x80)
            return false;
        number = number << 6 | (next & 0x3F);
    }
    header.number = number;
    std::uint32_t block = 0;
    if (blockCode == 1)
        block = 192;
    else if (blockCode <= 5)
        block = 576u << (blockCode - 2);
    else if (blockCode >= 8)
        block = 256u << (blockCode - 8);
    else {
        std::uint8_t hi = 0, lo = 0;
        if (!r.U8(lo))
            return false;
        if (blockCode == 7) {
            hi = lo;
            if (!r.U8(lo))
                return false;
        }
        block = (static_cast<std::uint32_t>(hi) << 8 | lo) + 1;
    }
    if (rateCode >= 12 && !r.Skip(rateCode == 12 ? 1 : 2))
        return false;
    std::uint8_t crc = 0;
    const std::size_t length = r.Position() - static_cast<std::size_t>(at);
    if (!r.U8(crc) || Crc8(data + at, length) != crc)
        return false;
    header.blockSize = block;
    header.size = static_cast<std::uint32_t>(length + 1);
    // verbatim subframes of the widest samples (a side channel one bit
    // wider), each with its header byte and wasted-bits code, and the CRC-16
    static constexpr unsigned kBits[8] = {32, 8, 12, 0, 16, 20, 24, 32};
    const std::uint64_t subframes = channels < 8 ? channels + 1 : 2;
    const std::uint64_t bits = std::uint64_t{block} * (kBits[widthCode] + 1) + 40;
    header.largest = static_cast<std::uint32_t>(header.size + subframes * ((bits + 7) / 8) + 2);
    return true;
}

std::uint64_t MetadataEnd(const std::uint8_t* data, std::size_t size)
{
    ByteReader r(data, size);
    if (r.PeekMatch("ID3", 3)) {
        std::uint8_t flags = 0, b[4] = {};
        if (!r.Skip(5) || !r.U8(flags) || !r.Bytes(b, 4))
            return 0;
        const std::uint64_t tag = (b[0] & 0x7Fu) << 21 | (b[1] & 0x7Fu) << 14 | (b[2] & 0x7Fu) << 7 | (b[3] & 0x7Fu);
        if (!r.Skip(tag + ((flags & 0x10) ? 10 : 0)))
            return 0;
    }
    if (!r.Match("fLaC", 4))
        return 0;
    for (;;) {
        std::uint8_t type = 0;
        std::uint32_t length = 0;
        if (!r.U8(type) || !r.U24BE(length) || !r.Skip(length))
            return 0;
        if (type & 0x80)
            return r.Position();
    }
}

bool FirstSample(const FrameHeader& header, std::uint32_t fixedBlock, std::uint64_t& sample)
{
    if (header.variable) {
        sample = header.number;
        return true;
    }
    if (!fixedBlock || header.number > 0xFFFFFFFFu)
        return false;
    sample = header.number * fixedBlock;
    return true;
}

namespace {

// The fewest bytes a frame takes (a header of 6, a constant subframe of 2,
// the CRC-16), and the most samples it holds.
constexpr std::uint64_t kSmallestFrame = 10;
constexpr std::uint64_t kLargestBlock = 65535;

// Frames looked at in the bytes of one stream, within one budget of work.
class Scan {
public:
    Scan(const std::uint8_t* data, std::size_t size, std::uint64_t firstFrame, std::uint32_t fixedBlock,
         std::size_t window)
        : m_data(data), m_size(size), m_firstFrame(firstFrame), m_fixedBlock(fixedBlock), m_window(window)
    {
    }

    // Reads the first frame's number; false when a header stands there that
    // cannot be numbered.
    bool Begin()
    {
        FrameHeader header;
        return !m_firstFrame || !ReadFrameHeader(m_data, m_size, m_firstFrame, header) ||
            StartOf(header, m_firstSample);
    }

    bool Spent() const { return m_budget == 0; }

    // The last believed frame starting in [from, to).
    bool LastIn(std::size_t from, std::size_t to, LastFrame& last)
    {
        from = std::max<std::size_t>(from, static_cast<std::size_t>(m_firstFrame));
        while (to > from && m_budget) {
            const void* hit = memrchr(m_data + from, 0xFF, to - from);
            if (!hit)
                return false;
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data);
            FrameHeader header;
            if (ReadFrameHeader(m_data, m_size, at, header) && Believed(at, header, last))
                return true;
            to = at;
        }
        return false;
    }

    // Two frame headers in a row, the first starting in [from, to): the
    // second within the first's largest size, numbered next. (A look for
    // where frames are; the frames' CRC-16 is not worth its cost here.)
    bool PairIn(std::size_t from, std::size_t to)
    {
        to = std::min(to, m_size);
        while (from < to && m_budget) {
            FrameHeader header;
            std::uint64_t start = 0;
            const std::size_t at = NextHeader(from, to, header);
            if (at == to)
                return false;
            from = at + 1;
            if (!StartOf(header, start))
                continue;
            const std::size_t limit = std::min(m_size, at + header.largest + 1);
            for (std::size_t next = at + header.size; next < limit && m_budget;) {
                FrameHeader following;
                std::uint64_t nextStart = 0;
                next = NextHeader(next, limit, following);
                if (next < limit && StartOf(following, nextStart) && nextStart == start + header.blockSize)
                    return true;
                ++next;
            }
        }
        return false;
    }

private:
    // The first frame header starting in [from, to); `to` when none does.
    std::size_t NextHeader(std::size_t from, std::size_t to, FrameHeader& header)
    {
        while (from < to && m_budget) {
            const void* hit = std::memchr(m_data + from, 0xFF, to - from);
            if (!hit)
                return to;
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data);
            --m_budget;
            if (ReadFrameHeader(m_data, m_size, at, header))
                return at;
            from = at + 1;
        }
        return to;
    }

    // libFLAC numbers every frame by sample where the stream's blocks vary
    bool StartOf(FrameHeader header, std::uint64_t& sample) const
    {
        header.variable = header.variable || !m_fixedBlock;
        return FirstSample(header, m_fixedBlock, sample);
    }

    bool Believed(std::size_t at, const FrameHeader& header, LastFrame& last)
    {
        std::uint64_t start = 0;
        if (!StartOf(header, start) || start < m_firstSample)
            return false;
        const std::size_t end = FrameEnd(m_data, std::min(m_size, at + header.largest), at, header.size, m_budget);
        if (!end || (at != m_firstFrame && !FollowsAFrame(at, start)))
            return false;
        const std::uint64_t samples = start + header.blockSize - m_firstSample;
        const std::uint64_t fewestFrames = samples / (m_fixedBlock ? m_fixedBlock : kLargestBlock);
        if (fewestFrames > (end - m_firstFrame) / kSmallestFrame)
            return false;  // more frames than the bytes could hold
        last.samples = samples;
        last.end = end;
        return true;
    }

    // A frame ends at `at` whose samples end where the frame at `at` starts.
    bool FollowsAFrame(std::size_t at, std::uint64_t start)
    {
        // the frame before starts within a window
        const std::size_t floor =
            std::max<std::size_t>(static_cast<std::size_t>(m_firstFrame), at > m_window ? at - m_window : 0);
        for (std::size_t to = at; to > floor && m_budget;) {
            const void* hit = memrchr(m_data + floor, 0xFF, to - floor);
            if (!hit)
                return false;
            const auto p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data);
            to = p;
            --m_budget;
            FrameHeader before;
            std::uint64_t beforeStart = 0;
            if (!ReadFrameHeader(m_data, m_size, p, before) || !StartOf(before, beforeStart) ||
                beforeStart + before.blockSize != start)
                continue;
            const std::size_t length = std::min(at - p, m_budget);
            m_budget -= length;
            if (length == at - p && FrameCrc().Range(0, m_data + p, m_data + at) == 0)
                return true;
        }
        return false;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint64_t m_firstFrame;
    std::uint32_t m_fixedBlock;
    std::size_t m_window;  // holds a whole frame
    std::uint64_t m_firstSample = 0;
    std::size_t m_budget = kCrcBudget;
};

}  // namespace

bool FindAudioEnd(const std::uint8_t* data, std::size_t size, std::uint64_t firstFrame, std::uint32_t fixedBlock,
                  std::size_t window, LastFrame& last)
{
    Scan scan(data, size, firstFrame, fixedBlock, window);
    if (!scan.Begin())
        return false;
    const std::size_t reach = std::max(window, kTailWindow);
    const std::size_t tail = size > reach ? size - reach : 0;
    if (scan.LastIn(tail, size, last))
        return true;
    // frames from `low` on; none from `high` on
    std::size_t low = static_cast<std::size_t>(firstFrame), high = tail;
    while (high > low && high - low > window && !scan.Spent()) {
        const std::size_t middle = low + (high - low) / 2;
        // a frame starts within any span of the largest frame's size; a
        // shorter look touches fewer pages of a mapped file
        if (scan.PairIn(middle, middle + window / 2))
            low = middle;
        else
            high = middle;
    }
    return scan.LastIn(low, std::min(size, high + window), last);
}

}  // namespace flacscan
