/*
 * Decodes on a worker thread started by StartDecode, which first ends any previous run through
 * Cleanup and hands the worker the temporary file's descriptor. The worker writes a blank header,
 * streams PCM into the file, writes the real header at offset 0, closes the descriptor, removes
 * the file on any failure and posts one event tagged with its run id.
 */
#include "app/card/CLibmadDecoder.h"
#include "platform/CrashHandler.h"

#include "app/card/CWaveFile.h"
#include "kit/SNotifyCenter.h"
#include "platform/FileView.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may store fewer bytes than asked; an interrupted call is retried, while an
// error or a zero-byte write ends it with false.
bool WriteAll(int fd, const BYTE* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CLibmadDecoder::CLibmadDecoder() = default;

CLibmadDecoder::~CLibmadDecoder()
{
    Cleanup();
}

void CLibmadDecoder::Cleanup()
{
    // The decode loop polls m_stop, so the join returns soon; the flag is cleared after the join
    // so the next run does not start already stopped.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
    if (!m_wavePath.empty()) {
        ::unlink(m_wavePath.c_str());
        m_wavePath.clear();
    }
}

BOOL CLibmadDecoder::StartDecode(int secondsLimit, const WString& sourcePath)
{
    Cleanup();
    ++m_run;
    std::string wavePath;
    const int fd = platform::CreateTempFile(kDecodeTempPrefix, &wavePath);
    if (fd < 0)
        return FALSE;
    m_wavePath = wavePath;
    try {
        // The worker owns fd from here and closes it; when the thread cannot be started, the file
        // is closed and removed here instead.
        m_thread = std::thread(&CLibmadDecoder::DecodeThreadProc, this, m_run, platform::Utf16ToUtf8(sourcePath),
                               wavePath, fd, secondsLimit);
    } catch (...) {
        ::close(fd);
        ::unlink(wavePath.c_str());
        m_wavePath.clear();
        return FALSE;
    }
    return TRUE;
}

void CLibmadDecoder::Post(EventDecoderFinsh* evt)
{
    if (m_poster)
        m_poster(evt);
    else if (SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr())
        centre->FireEventAsync(evt);
    // Drops the reference the event was made with; with neither a poster nor a notify centre the
    // event is released undelivered.
    evt->Release();
}

void CLibmadDecoder::DecodeThreadProc(unsigned run, std::string source, std::string wavePath, int fd, int secondsLimit)
{
    platform::CrashAltStack altStack;  // a stack overflow here is still dumped
    // The engine's view of the file: only regular files, mapped, with zeros
    // after the end (libmad's guard); a file cut while it is decoded reads
    // as zeros from there and fails the decode.
    platform::FileView view;
    const bool input =
        view.Open(source) && view.Size() > 0 && view.Size() < std::numeric_limits<std::size_t>::max() / 2;

    BYTE header[44] = {};
    bool written = WriteAll(fd, header, sizeof header);
    std::uint64_t dataBytes = 0;
    const Mp3PcmSink sink = [&](const Mp3PcmFormat&, const BYTE* bytes, std::size_t length) {
        // The RIFF size is data plus 36 and must fit 32 bits, so the sink refuses bytes once data
        // would pass 0xFFFFFFFF - 36 = 4294967259.
        if (dataBytes + length > std::numeric_limits<std::uint32_t>::max() - 36 || !WriteAll(fd, bytes, length))
            return false;
        dataBytes += length;
        return true;
    };
    Mp3DecodeOutcome outcome;
    if (written && input)
        outcome = DecodeMp3ToPcm16(view.Data(), static_cast<std::size_t>(view.Size()), secondsLimit, sink, &m_stop);

    bool ok = written && input && !view.WasCut() && outcome.samples > 0 && !outcome.sinkFailed && !outcome.stopped;
    view.Close();
    if (ok) {
        WaveFormatEx format;
        format.formatTag = 1;
        format.channels = static_cast<WORD>(outcome.format.channels);
        format.samplesPerSec = outcome.format.sampleRate;
        format.bitsPerSample = 16;
        CWaveFile::FillCanonicalHeader(header, format, static_cast<DWORD>(dataBytes));
        ok = ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        // Nothing half-written is left behind for the window to read.
        ::unlink(wavePath.c_str());
        wavePath.clear();
    }
    Post(new EventDecoderFinsh(this, run, std::move(wavePath), ok ? TRUE : FALSE, ok && outcome.cut ? TRUE : FALSE));
}
