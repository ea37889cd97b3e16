/*
 * Keeps one descriptor and one shared mapping of the whole file; the data pointer and the write
 * cursor point into that mapping, so Unmap clears them and each remap sets them again from saved
 * lengths. In read mode ParseHeader locates the fmt and data chunks; in write mode WriteHeader
 * lays out the canonical header and Write appends at the cursor. FixHeader writes the real sizes,
 * and Close runs it before cutting a created file to header plus data.
 */
#include "app/card/CWaveFile.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little-endian, as RIFF stores numbers: bytes 10 00 00 00 read as 16.
std::uint32_t ReadU32(const BYTE* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t ReadU16(const BYTE* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void WriteU32(BYTE* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

void WriteU16(BYTE* p, std::uint16_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

}  // namespace

CWaveFile::~CWaveFile()
{
    Close();
}

BOOL CWaveFile::Map(DWORD size, bool writable)
{
    if (size == 0)
        return FALSE;
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = mmap(nullptr, size, protection, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
        return FALSE;
    m_view = static_cast<BYTE*>(view);
    m_mappedSize = size;
    return TRUE;
}

void CWaveFile::Unmap()
{
    if (m_view)
        munmap(m_view, m_mappedSize);
    m_view = nullptr;
    m_data = nullptr;
    m_writeCursor = nullptr;
    m_mappedSize = 0;
}

BOOL CWaveFile::OpenFile(const WString& path, WaveFormatEx* format, bool mayCreate)
{
    // An already open file gives TRUE without looking at path or format.
    if (m_view)
        return TRUE;
    if (path.empty())
        return FALSE;
    const std::string file = platform::Utf16ToUtf8(path);
    struct stat status {};
    const bool exists = stat(file.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode))
        return FALSE;

    if (exists && status.st_size > 0) {
        // Read mode: the file is only looked at.
        if (static_cast<std::uint64_t>(status.st_size) > 0xFFFFFFFFull)
            return FALSE;
        // Opened as every file is opened for reading: a FIFO put in its
        // place since the look above is refused, not waited on.
        m_fd = platform::OpenRegularFileForReading(file, &status);
        if (m_fd < 0)
            return FALSE;
        m_writable = false;
        // The size is checked again on the status of the opened descriptor, because the file may
        // have changed since stat.
        if (status.st_size <= 0 || static_cast<std::uint64_t>(status.st_size) > 0xFFFFFFFFull) {
            Close();
            return FALSE;
        }
        if (!Map(static_cast<DWORD>(status.st_size), false) ||
            !ParseHeader(static_cast<std::uint64_t>(status.st_size), format)) {
            Close();
            return FALSE;
        }
        return TRUE;
    }

    if (!format || !mayCreate)
        return FALSE;  // nothing to read, and no format to write with
    // No O_TRUNC is needed: this point is reached only for a missing or empty file.
    m_fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return FALSE;
    m_writable = true;
    if (ftruncate(m_fd, kNewFileMapping) != 0 || !Map(kNewFileMapping, true)) {
        Close();
        return FALSE;
    }
    m_format = *format;
    m_format.extraSize = 0;
    return WriteHeader();
}

const BYTE* CWaveFile::FindChunk(const char* id, const BYTE* start, std::uint64_t length) const
{
    if (!id || !start || length <= 7)
        return nullptr;
    // Each chunk is an 8-byte head (id, little-endian size) and a body padded to even length: a
    // "fmt " chunk of size 16 at 0 puts the next at 24, one of size 17 puts it at 26.
    std::uint64_t position = 0;
    while (position + 8 <= length) {
        const BYTE* chunk = start + position;
        const std::uint64_t size = ReadU32(chunk + 4);
        // A chunk whose size reaches past the range ends the walk, so it hides every chunk after
        // it.
        if (size + 8 > length)
            return nullptr;
        if (std::memcmp(chunk, id, 4) == 0)
            return position + 8 + size <= length ? chunk : nullptr;
        position += 8 + size + (size & 1);
    }
    return nullptr;
}

BOOL CWaveFile::ParseHeader(std::uint64_t size, WaveFormatEx* format)
{
    if (!m_view || size > m_mappedSize)
        return FALSE;
    const BYTE* riff = FindChunk("RIFF", m_view, size);
    // The RIFF chunk must start the file; its size counts "WAVE" and the chunks after it, which is
    // why the body searched is riffSize - 4 bytes from offset 12.
    if (riff != m_view || size < 12)
        return FALSE;
    const std::uint64_t riffSize = ReadU32(riff + 4);
    if (size < riffSize + 8 || riffSize < 4 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return FALSE;
    const BYTE* body = m_view + 12;
    const std::uint64_t bodyLength = riffSize - 4;
    const BYTE* fmt = FindChunk("fmt ", body, bodyLength);
    const BYTE* data = FindChunk("data", body, bodyLength);
    if (!fmt || !data || ReadU32(fmt + 4) < 16)
        return FALSE;

    WaveFormatEx parsed;
    parsed.formatTag = ReadU16(fmt + 8);
    parsed.channels = ReadU16(fmt + 10);
    parsed.samplesPerSec = ReadU32(fmt + 12);
    parsed.avgBytesPerSec = ReadU32(fmt + 16);
    parsed.blockAlign = ReadU16(fmt + 20);
    parsed.bitsPerSample = ReadU16(fmt + 22);
    parsed.extraSize = 0;
    if (parsed.formatTag != 1 || (parsed.channels != 1 && parsed.channels != 2) ||
        (parsed.bitsPerSample != 8 && parsed.bitsPerSample != 16 && parsed.bitsPerSample != 32))
        return FALSE;
    // Block align and byte rate are what frames are counted and timed by.
    const std::uint64_t blockAlign = static_cast<std::uint64_t>(parsed.channels) * parsed.bitsPerSample / 8;
    // Example: stereo 16-bit at 44100 Hz needs block align 4 and byte rate 176400; any other pair
    // is refused.
    if (parsed.blockAlign == 0 || parsed.blockAlign != blockAlign || parsed.samplesPerSec == 0 ||
        parsed.avgBytesPerSec != static_cast<std::uint64_t>(parsed.samplesPerSec) * blockAlign)
        return FALSE;

    m_format = parsed;
    if (format)
        *format = parsed;
    m_data = data + 8;
    m_dataLength = ReadU32(data + 4);
    // Offset of the data body: 44 for a canonical file, other values when other chunks come first.
    m_headerLength = static_cast<DWORD>(m_data - m_view);
    m_hasHeader = TRUE;
    // No cursor means read mode: Write refuses and FixHeader does nothing.
    m_writeCursor = nullptr;
    return TRUE;
}

void CWaveFile::FillCanonicalHeader(BYTE* h, const WaveFormatEx& format, DWORD dataLength)
{
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts the 4 bytes of "WAVE", the 24-byte fmt chunk and the 8-byte data head
    // besides the data: 1000 data bytes give 1036.
    WriteU32(h + 4, dataLength + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    WriteU32(h + 16, 16);
    WriteU16(h + 20, 1);
    WriteU16(h + 22, format.channels);
    WriteU32(h + 24, format.samplesPerSec);
    // Mono 16-bit at 48000 Hz gives byte rate 96000 and block align 2; tag and fmt size are
    // written as 1 and 16 whatever the format says.
    WriteU32(h + 28,
             static_cast<std::uint32_t>(static_cast<std::uint64_t>(format.samplesPerSec) * format.bitsPerSample *
                                        format.channels / 8));
    WriteU16(h + 32, static_cast<std::uint16_t>(format.channels * (format.bitsPerSample / 8)));
    WriteU16(h + 34, format.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    WriteU32(h + 40, dataLength);
}

BOOL CWaveFile::WriteHeader()
{
    if (!m_view || !m_writable || m_mappedSize < kCanonicalHeader)
        return FALSE;
    FillCanonicalHeader(m_view, m_format, 0);
    // FillCanonicalHeader stored 36 here; with both sizes zero, ParseHeader refuses the file (RIFF
    // size under 4) until FixHeader writes the real ones.
    WriteU32(m_view + 4, 0);  // sizes stay 0 until FixHeader
    m_writeCursor = m_view + kCanonicalHeader;
    m_data = m_writeCursor;
    m_hasHeader = TRUE;
    m_dataLength = 0;
    m_headerLength = kCanonicalHeader;
    return TRUE;
}

void CWaveFile::FixHeader()
{
    if (!m_writeCursor || !m_hasHeader || !m_view)
        return;
    // Offsets 4 and 40 hold because only created files, laid out by WriteHeader, get a cursor;
    // clearing it makes later Write calls return -1.
    WriteU32(m_view + 4, m_dataLength + 36);
    WriteU32(m_view + 40, m_dataLength);
    m_writeCursor = nullptr;
}

int CWaveFile::Write(const BYTE* data, DWORD length)
{
    if (!m_writeCursor || (!data && length > 0))
        return -1;
    const std::uint64_t room = m_mappedSize - static_cast<std::uint64_t>(m_writeCursor - m_view);
    // Only what fits is copied, so a short count means the mapping is full: with 10485700 data
    // bytes in a new file 16 bytes remain, and writing 100 returns 16.
    const DWORD count = static_cast<DWORD>(std::min<std::uint64_t>({room, length, 0x7FFFFFFFu}));
    std::memcpy(m_writeCursor, data, count);
    m_writeCursor += count;
    m_dataLength += count;
    return static_cast<int>(count);
}

int CWaveFile::Read(BYTE* buffer, DWORD length) const
{
    if (!m_data || !buffer)
        return 0;
    // Every read starts at the beginning of the data; there is no read position.
    const DWORD count = std::min<DWORD>({length, m_dataLength, 0x7FFFFFFFu});
    std::memcpy(buffer, m_data, count);
    return static_cast<int>(count);
}

BOOL CWaveFile::ReopenForRead()
{
    if (!m_view || !m_writable || !m_hasHeader)
        return FALSE;
    FixHeader();
    // The lengths are taken before Unmap clears the data pointer; when truncation or mapping
    // fails, the file is left unmapped.
    const DWORD total = m_headerLength + m_dataLength;
    const DWORD header = m_headerLength;
    Unmap();
    if (ftruncate(m_fd, total) != 0 || !Map(total, true))
        return FALSE;
    m_data = m_view + header;
    return TRUE;
}

BOOL CWaveFile::Remap(DWORD newSize)
{
    if (!m_view || !m_writable || !m_hasHeader)
        return FALSE;
    const std::uint64_t used = static_cast<std::uint64_t>(m_headerLength) + m_dataLength;
    // The new size may neither cut data already written nor shrink the current mapping.
    if (newSize < used || newSize < m_mappedSize)
        return FALSE;
    const DWORD header = m_headerLength;
    const DWORD dataLength = m_dataLength;
    Unmap();
    if (ftruncate(m_fd, newSize) != 0 || !Map(newSize, true))
        return FALSE;
    m_data = m_view + header;
    // The cursor is set again, so writing resumes even after FixHeader ended it.
    m_writeCursor = m_view + header + dataLength;
    return TRUE;
}

BOOL CWaveFile::SaveCopyAs(const WString& path) const
{
    if (!m_view || !m_hasHeader || path.empty())
        return FALSE;
    const DWORD total = m_headerLength + m_dataLength;
    const std::string file = platform::Utf16ToUtf8(path);
    // O_TRUNC empties any existing file at path before it is sized to header plus data.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return FALSE;
    BOOL ok = FALSE;
    if (ftruncate(fd, total) == 0) {
        void* copy = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (copy != MAP_FAILED) {
            BYTE* out = static_cast<BYTE*>(copy);
            std::memcpy(out, m_view, total);
            if (m_writeCursor) {  // sizes are fixed in the copy, not here
                WriteU32(out + 4, m_dataLength + 36);
                WriteU32(out + 40, m_dataLength);
            }
            // MS_SYNC waits until the copy is written out; the result is FALSE when that fails.
            ok = msync(copy, total, MS_SYNC) == 0;
            munmap(copy, total);
        }
    }
    close(fd);
    return ok;
}

void CWaveFile::Close()
{
    // FixHeader runs first so the sizes are in the mapping before it is released.
    FixHeader();
    const DWORD total = m_headerLength + m_dataLength;
    Unmap();
    if (m_fd >= 0) {
        // Only a file made here is cut; a file that was read stays as it was.
        if (m_writable && m_hasHeader && ftruncate(m_fd, total) != 0) {
            // The file keeps its pre-sized length; the header is still right.
        }
        close(m_fd);
        m_fd = -1;
    }
    m_writable = false;
    m_dataLength = 0;
    m_headerLength = 0;
    m_mappedSize = 0;
    m_hasHeader = FALSE;
}
