// RIFF/WAVE files of uncompressed PCM through a memory mapping of the whole
// file. Reading never copies: the data pointer points into the mapping and
// stays valid until Close. A new file is created at 10 MiB so that appending
// needs no remapping; Close fixes the header's sizes and cuts the file to
// its real length.
//
// Opening an existing file reads it: the file is mapped read-only and is
// never changed, also when it fails to parse. Only a missing or empty file,
// opened with a format, is created for writing.
#pragma once
#include "platform/Text.h"
#include "platform/Types.h"

#include <cstdint>

#pragma pack(push, 1)
// The PCM format in the layout of the original platform's WAVEFORMATEX.
struct WaveFormatEx {
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD samplesPerSec = 0;
    DWORD avgBytesPerSec = 0;
    WORD blockAlign = 0;
    WORD bitsPerSample = 0;
    WORD extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18, "WAVEFORMATEX layout");

class CWaveFile {
public:
    static constexpr DWORD kNewFileMapping = 10 * 1024 * 1024;
    static constexpr DWORD kCanonicalHeader = 44;

    CWaveFile() = default;
    virtual ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // An existing non-empty file is parsed (read mode, format copied out when
    // given). A missing or empty file with a format is created in write mode
    // with the canonical header; without a format it is FALSE and nothing is
    // created. TRUE at once when a file is open already.
    BOOL Open(const WString& path, WaveFormatEx* format) { return OpenFile(path, format, true); }
    // Opens an existing file for reading only: never creates one.
    BOOL OpenForRead(const WString& path, WaveFormatEx* format) { return OpenFile(path, format, false); }
    void Close();

    // The chunk with the four-character id within [start, start + length), or
    // null (also when its body does not end within the range).
    const BYTE* FindChunk(const char* id, const BYTE* start, std::uint64_t length) const;
    BOOL ParseHeader(std::uint64_t size, WaveFormatEx* format);
    BOOL WriteHeader();
    // The canonical 44-byte header of PCM in `format` with dataLength bytes
    // of sound (tag 1; byte rate and block align computed from the format).
    static void FillCanonicalHeader(BYTE* header, const WaveFormatEx& format, DWORD dataLength);
    // In write mode with a header: sets the RIFF and data sizes and leaves
    // write mode.
    void FixHeader();

    // Appends at the write cursor what fits in the mapping; the count written,
    // or -1 when not in write mode.
    int Write(const BYTE* data, DWORD length);
    // Copies up to length bytes from the start of the data; the count copied.
    int Read(BYTE* buffer, DWORD length) const;
    // Fixes the header, cuts the file to header + data and maps that.
    BOOL ReopenForRead();
    // Maps a file created here again at a larger size and goes on writing
    // after the data.
    BOOL Remap(DWORD newSize);
    // Writes header + data (with fixed sizes) into a new file at path.
    BOOL SaveCopyAs(const WString& path) const;

    const BYTE* GetData() const { return m_data; }
    DWORD GetDataLength() const { return m_dataLength; }
    DWORD GetHeaderLength() const { return m_headerLength; }
    DWORD GetSampleFrames() const { return m_format.blockAlign ? m_dataLength / m_format.blockAlign : 0; }
    DWORD GetTotalLength() const { return m_headerLength + m_dataLength; }
    const WaveFormatEx& GetFormat() const { return m_format; }
    BOOL HasHeader() const { return m_hasHeader; }
    BOOL IsWriting() const { return m_writeCursor != nullptr; }

private:
    BOOL OpenFile(const WString& path, WaveFormatEx* format, bool mayCreate);
    BOOL Map(DWORD size, bool writable);
    void Unmap();

    int m_fd = -1;
    bool m_writable = false;  // the file was created here and may be changed
    BYTE* m_view = nullptr;
    const BYTE* m_data = nullptr;
    BYTE* m_writeCursor = nullptr;
    WaveFormatEx m_format;
    DWORD m_mappedSize = 0;
    BOOL m_hasHeader = FALSE;
    DWORD m_dataLength = 0;
    DWORD m_headerLength = 0;
};
