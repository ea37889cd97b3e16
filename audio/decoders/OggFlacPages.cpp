#include "audio/decoders/OggFlacPages.h"

#include "audio/ByteReader.h"
#include "audio/decoders/FlacFrameScan.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace oggflac {

namespace {

constexpr std::size_t kHeaderSize = 27;
// How far back from the end the last page is looked for, and how far past
// damaged header pages the first audio page: pages hold at most
// 27 + 255 + 255 * 255 bytes; header pages may carry a picture of some
// megabytes.
constexpr std::size_t kTailWindow = 1u << 20;
constexpr std::size_t kAudioSearch = 16u << 20;
// Bytes the CRC checks of one look may cover in all.
constexpr std::size_t kCrcBudget = 16u << 20;

struct Crc32Table {
    std::uint32_t entry[256];
    Crc32Table()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i << 24;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            entry[i] = crc;
        }
    }
};

// The page CRC over [begin, end), the CRC field (bytes 22 to 25) taken as 0.
std::uint32_t PageCrc(const std::uint8_t* page, std::size_t size)
{
    static const Crc32Table table;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = (crc << 8) ^ table.entry[(crc >> 24) ^ byte];
    }
    return crc;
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

bool LastGranule(const std::uint8_t* data, std::size_t size, std::uint32_t serial, std::uint64_t& granule,
                 std::size_t& end)
{
    const std::size_t floor = size > kTailWindow ? size - kTailWindow : 0;
    std::size_t budget = kCrcBudget;
    for (std::size_t at = size; at-- > floor && budget;) {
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
