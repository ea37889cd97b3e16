#include "audio/decoders/OggFlacPages.h"

#include "audio/ByteReader.h"
#include "audio/decoders/FlacFrameScan.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace oggflac {

namespace {

constexpr std::size_t kHeaderSize = 27;
constexpr std::size_t kLargestPage = kHeaderSize + 255 + 255 * 255;
// Bytes that hold the start of two pages in a row wherever pages are.
constexpr std::size_t kPairWindow = 2 * kLargestPage;
// How far back from the end the last page is looked for before halving
// (room for the last page and a short tag behind it), and how far past
// damaged header pages the first audio page (header pages may carry a
// picture of some megabytes).
constexpr std::size_t kTailWindow = kPairWindow;
constexpr std::size_t kAudioSearch = 16u << 20;
// Bytes the CRC checks of one look may cover in all.
constexpr std::size_t kCrcBudget = 16u << 20;

// The Ogg page CRC (polynomial 0x04C11DB7, from 0), four bytes a step:
// table k gives a byte's CRC followed by k zero bytes, so a step's lookups
// do not wait on one another (pages run to 64 KB; a byte at a time is
// several times slower).
class Crc32 {
public:
    Crc32()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i << 24;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            m_table[0][i] = crc;
        }
        for (unsigned k = 1; k < 4; ++k)
            for (unsigned i = 0; i < 256; ++i)
                m_table[k][i] = (m_table[k - 1][i] << 8) ^ m_table[0][m_table[k - 1][i] >> 24];
    }

    std::uint32_t Range(std::uint32_t crc, const std::uint8_t* from, const std::uint8_t* to) const
    {
        for (; to - from >= 4; from += 4)
            crc = m_table[3][(crc >> 24) ^ from[0]] ^ m_table[2][((crc >> 16) & 0xFF) ^ from[1]] ^
                m_table[1][((crc >> 8) & 0xFF) ^ from[2]] ^ m_table[0][(crc & 0xFF) ^ from[3]];
        for (; from < to; ++from)
            crc = (crc << 8) ^ m_table[0][(crc >> 24) ^ *from];
        return crc;
    }

private:
    std::uint32_t m_table[4][256];
};

// The page CRC over [begin, end), the CRC field (bytes 22 to 25) taken as 0.
std::uint32_t PageCrc(const std::uint8_t* page, std::size_t size)
{
    static const Crc32 crc;
    static constexpr std::uint8_t kZeros[4] = {};
    const std::size_t field = std::min<std::size_t>(size, 22), zeros = std::min<std::size_t>(size - field, 4);
    const std::uint32_t head = crc.Range(crc.Range(0, page, page + field), kZeros, kZeros + zeros);
    return crc.Range(head, page + field + zeros, page + size);
}

// Reads the fixed part of the page header at the reader's place. False when
// the bytes end inside it or hold no page there.
bool ReadPageHeader(ByteReader& r, OggPage& page)
{
    page.offset = r.Position();
    std::uint32_t granuleLow = 0, granuleHigh = 0;
    if (!r.Match("OggS", 4) || !r.Skip(1) || !r.U8(page.flags) || !r.U32LE(granuleLow) || !r.U32LE(granuleHigh) ||
        !r.U32LE(page.serial) || !r.Skip(8) || !r.U8(page.segments))
        return false;
    page.granule = static_cast<std::uint64_t>(granuleHigh) << 32 | granuleLow;
    return true;
}

// Moves past the lacing values and the body of the page whose header was
// just read. False when the bytes end first.
bool SkipPageBody(ByteReader& r, const OggPage& page)
{
    std::uint64_t body = 0;
    for (unsigned i = 0; i < page.segments; ++i) {
        std::uint8_t lace = 0;
        if (!r.U8(lace))
            return false;
        body += lace;
    }
    return r.Skip(body);
}

// The whole page at `at`, its CRC checked within a budget of CRC bytes.
// False when none stands there.
bool ReadPageWithin(const std::uint8_t* data, std::size_t size, std::size_t at, OggPage& page, std::size_t& budget)
{
    ByteReader r(data, size);
    if (!r.Seek(at) || !ReadPageHeader(r, page) || !SkipPageBody(r, page))
        return false;
    const std::size_t length = r.Position() - at;
    if (length > budget)
        return false;
    budget -= length;
    const std::uint8_t* c = data + at + 22;
    const std::uint32_t stored =
        static_cast<std::uint32_t>(c[0]) | c[1] << 8 | c[2] << 16 | static_cast<std::uint32_t>(c[3]) << 24;
    if (PageCrc(data + at, length) != stored)
        return false;
    page.end = r.Position();
    return true;
}

bool IsCapture(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    return at + 4 <= size && std::memcmp(data + at, "OggS", 4) == 0;
}

}  // namespace

bool FirstAudioPage(const std::uint8_t* data, std::size_t size, std::size_t& at)
{
    ByteReader r(data, size);
    OggPage page;
    while (ReadPageHeader(r, page)) {
        if (page.granule) {
            at = page.offset;
            return true;
        }
        if (!SkipPageBody(r, page))
            return false;
    }
    return false;
}

bool FirstSerial(const std::uint8_t* data, std::size_t size, std::uint32_t& serial)
{
    ByteReader r(data, size);
    OggPage page;
    if (!ReadPageHeader(r, page))
        return false;
    serial = page.serial;
    return true;
}

namespace {

// The last whole page of stream `serial` stating a granule position that
// starts in [from, to), looked for back from `to`.
bool LastGranuleIn(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t to, std::uint32_t serial,
                   std::uint64_t& granule, std::size_t& end, std::size_t& budget)
{
    for (to = std::min(to, size); to > from && budget;) {
        const void* hit = memrchr(data + from, 'O', to - from);
        if (!hit)
            return false;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        to = at;
        OggPage page;
        if (IsCapture(data, size, at) && ReadPageWithin(data, size, at, page, budget) && page.serial == serial &&
            page.granule != ~std::uint64_t{0}) {
            granule = page.granule;
            end = page.end;
            return true;
        }
    }
    return false;
}

// A page of stream `serial` starting in [from, to) and another page right
// behind it (of any stream: streams may be interleaved): a look for where
// pages are, which their CRC is not worth here.
bool PagePairIn(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t to, std::uint32_t serial)
{
    to = std::min(to, size);
    while (from < to) {
        const void* hit = std::memchr(data + from, 'O', to - from);
        if (!hit)
            return false;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        from = at + 1;
        ByteReader r(data, size);
        OggPage page, next;
        if (r.Seek(at) && ReadPageHeader(r, page) && page.serial == serial && SkipPageBody(r, page) &&
            ReadPageHeader(r, next))
            return true;
    }
    return false;
}

}  // namespace

bool LastGranule(const std::uint8_t* data, std::size_t size, std::uint32_t serial, std::uint64_t& granule,
                 std::size_t& end)
{
    std::size_t budget = kCrcBudget;
    const std::size_t tail = size > kTailWindow ? size - kTailWindow : 0;
    if (LastGranuleIn(data, size, tail, size, serial, granule, end, budget))
        return true;
    // Bytes that hold no page follow the audio (a long tag, a file written
    // part way): the end of the pages is found by halving the distance
    // between the first page and the tail, each look a window that holds
    // the start of two pages in a row wherever pages are.
    std::size_t low = 0, high = tail;
    while (high > low && high - low > kPairWindow) {
        const std::size_t middle = low + (high - low) / 2;
        if (PagePairIn(data, size, middle, middle + kPairWindow, serial))
            low = middle;
        else
            high = middle;
    }
    return LastGranuleIn(data, size, low, high + kPairWindow, serial, granule, end, budget);
}

bool StartGranule(const std::uint8_t* data, std::size_t size, std::uint32_t serial, std::uint64_t& start)
{
    const std::size_t limit = std::min(size, kAudioSearch);
    std::size_t budget = kCrcBudget;
    for (std::size_t at = 0; at < limit && budget;) {
        OggPage page;
        if (!IsCapture(data, size, at) || !ReadPageWithin(data, size, at, page, budget)) {
            ++at;  // damaged: the next capture
            continue;
        }
        at = page.end;
        // audio starts on a fresh page; header pages carry 0, or all ones
        // where no packet ends on them
        if (page.serial != serial || page.granule == 0 || page.granule == ~std::uint64_t{0} || (page.flags & 1))
            continue;
        const std::uint8_t* lacing = data + page.offset + kHeaderSize;
        std::size_t packet = page.offset + kHeaderSize + page.segments, length = 0;
        std::uint64_t samples = 0;
        for (unsigned i = 0; i < page.segments; ++i) {
            length += lacing[i];
            if (lacing[i] == 255 || length == 0)
                continue;  // the packet goes on, or is empty (ffmpeg ends a stream so)
            flacscan::FrameHeader header;
            if (!flacscan::ReadFrameHeader(data + packet, length, 0, header))
                return false;
            samples += header.blockSize;
            packet += length;
            length = 0;
        }
        if (samples > page.granule)
            return false;
        start = page.granule - samples;
        return true;
    }
    return false;
}

void HeaderRepair::Clear()
{
    std::vector<std::uint8_t>().swap(m_firstPage);
    m_audioStart = 0;
}

bool HeaderRepair::Prepare(const std::uint8_t* data, std::size_t size)
{
    Clear();
    // The first page: the mapping's first packet, whose STREAMINFO block
    // header stands 13 bytes into the body.
    OggPage first;
    std::size_t budget = kCrcBudget;
    if (!ReadPageWithin(data, size, 0, first, budget))
        return false;
    const std::size_t body = kHeaderSize + first.segments;
    if (first.end < body + 13 + 4 + 34 ||
        std::memcmp(data + body,
                    "\x7F"
                    "FLAC",
                    5) != 0 ||
        std::memcmp(data + body + 9, "fLaC", 4) != 0 || (data[body + 13] & 0x7F) != 0)
        return false;
    if (data[body + 13] & 0x80)
        return false;  // no more metadata blocks: no header page to lose
    // The header pages of its stream, one after the other, up to the first
    // audio page; pages of other streams between them are passed over.
    std::size_t at = first.end;
    for (;;) {
        OggPage page;
        if (!ReadPageWithin(data, size, at, page, budget))
            break;
        // header pages carry 0, or all ones where no packet ends on them
        if (page.serial == first.serial && page.granule != 0 && page.granule != ~std::uint64_t{0})
            return false;  // every header page read whole
        at = page.end;
    }
    if (at >= size || budget == 0)
        return false;  // the stream ends before any audio, or too much to check
    // The first whole audio page behind the damage, starting a packet.
    const std::size_t limit = at + std::min(kAudioSearch, size - at);
    std::size_t audio = 0;
    budget = kCrcBudget;
    for (std::size_t c = at + 1; c < limit && !audio && budget; ++c) {
        OggPage page;
        if (IsCapture(data, size, c) && ReadPageWithin(data, size, c, page, budget) && page.serial == first.serial &&
            page.granule != 0 && page.granule != ~std::uint64_t{0} && !(page.flags & 1))
            audio = c;
    }
    if (!audio)
        return false;
    try {
        m_firstPage.assign(data, data + first.end);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_firstPage[body + 13] |= 0x80;
    const std::uint32_t crc = PageCrc(m_firstPage.data(), m_firstPage.size());
    for (int i = 0; i < 4; ++i)
        m_firstPage[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    m_audioStart = audio;
    return true;
}

void HeaderRepair::Apply(std::uint64_t at, std::uint8_t* buffer, std::size_t n) const
{
    for (std::size_t i = 0; i < n && at + i < m_audioStart; ++i) {
        const std::uint64_t pos = at + i;
        buffer[i] = pos < m_firstPage.size() ? m_firstPage[static_cast<std::size_t>(pos)] : 0;
    }
}

}  // namespace oggflac
