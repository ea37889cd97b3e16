// Opening streams: format detection, decoder choice, file views, memory and
// managed streams, the gapless follower queue, closing and the output ring.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"
#include "audio/wavein/RecordingSource.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "platform/Types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kMaxSampleRate = 768000;

// The most the output ring may take: a quarter of the machine's memory.
std::uint64_t RingMemoryLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return std::uint64_t(1) << 30;
    return std::uint64_t(pages) * std::uint64_t(size) / 4;
}

bool EqualsNoCase(std::u16string_view a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<unsigned char>(b[i]))
            return false;
    }
    return true;
}

// Reads exactly 4 bytes at an offset; false when the file is shorter.
bool ReadMagic(int fd, off_t offset, char out[4])
{
    return pread(fd, out, 4, offset) == 4;
}

}  // namespace

// ---------------------------------------------------------------- detection

std::uint32_t DAv3e::FormatFor(const FilePath& path, std::uint32_t format)
{
    if (format != 0 && format != 1000)
        return format;
    return static_cast<std::uint32_t>(DetectPath(path));
}

int DAv3e::DetectFormat(const char16_t* path)
{
    return DetectPath(FilePath::FromWide(path));
}

int DAv3e::DetectPath(const FilePath& path)
{
    ClearError();
    if (path.IsNull()) {
        SetError(errParameter);
        return 0;
    }
    const std::u16string_view text(path.Text());
    if (text.substr(0, 9) == u"wavein://")
        return ParseWaveInText(path.Text());

    const std::size_t dot = text.rfind(u'.');
    if (dot != std::u16string_view::npos) {
        const std::u16string_view ext = text.substr(dot + 1);
        static const struct {
            const char* ext;
            int format;
        } kExtensions[] = {{"mp3", sfMp3}, {"mp2", sfMp3},   {"mp1", sfMp3},     {"aac", sfAacADTS}, {"ogg", sfOgg},
                           {"wav", sfWav}, {"flac", sfFLAC}, {"oga", sfFLACOgg}, {"ac3", sfAC3}};
        for (const auto& e : kExtensions)
            if (EqualsNoCase(ext, e.ext))
                return e.format;
    }

    // Only a regular file holds a stream; a FIFO is refused without waiting for a writer.
    const int fd = path.HasName() ? platform::OpenRegularFileForReading(path.Name()) : -1;
    if (fd < 0) {
        SetError(errFileOpen);
        return 0;
    }
    int format = 0;
    char magic[4];
    if (ReadMagic(fd, 0, magic) && std::memcmp(magic, "OggS", 4) == 0) {
        char flac[4];
        format = ReadMagic(fd, 29, flac) && std::memcmp(flac, "FLAC", 4) == 0 ? sfFLACOgg : sfOgg;
    } else if (ReadMagic(fd, 0, magic)) {
        if (std::memcmp(magic, "RIFF", 4) == 0)
            format = sfWav;
        else if (std::memcmp(magic, "fLaC", 4) == 0)
            format = sfFLAC;
    }
    close(fd);
    if (!format)
        SetError(errUnknownFormat);
    return format;
}

int DAv3e::ParseWaveInText(const char16_t* path)
{
    m_lineInName.clear();
    const std::u16string_view text(path);
    m_lineInSource = 15;
    m_lineInVolume = 200;
    std::u16string_view rest = text.substr(9);
    while (!rest.empty()) {
        const std::size_t semi = rest.find(u';');
        const std::u16string_view piece = rest.substr(0, semi);
        rest = semi == std::u16string_view::npos ? std::u16string_view() : rest.substr(semi + 1);
        const std::size_t eq = piece.find(u'=');
        if (eq == std::u16string_view::npos)
            continue;
        const std::u16string_view key = piece.substr(0, eq);
        const std::u16string_view value = piece.substr(eq + 1);
        if (EqualsNoCase(key, "src")) {
            for (std::uint32_t i = 0; i < kRecordingSourceCount; ++i) {
                if (EqualsNoCase(value, kRecordingSources[i].key)) {
                    m_lineInSource = i;
                    break;
                }
            }
        } else if (EqualsNoCase(key, "name")) {
            const std::size_t close = value.find(u')', 1);
            if (!value.empty() && value[0] == u'(' && close != std::u16string_view::npos) {
                auto ansi = platform::WideToMultiByte(CP_ACP, value.substr(1, close - 1));
                if (ansi)
                    m_lineInName = *ansi;
            }
        } else if (EqualsNoCase(key, "volume")) {
            const std::string number = platform::Utf16ToUtf8(value);
            m_lineInVolume = static_cast<std::uint32_t>(std::atoi(number.c_str()));
        }
    }
    return sfWaveIn;
}

// ---------------------------------------------------------------- decoder choice

void DAv3e::DecoderWords(std::uint32_t format, std::uintptr_t words[4]) const
{
    switch (format) {
    case sfMp3:
    case sfAC3:
        words[0] = m_optDecoder1;
        words[1] = m_optDecoder2;
        break;
    case sfFLACOgg:
        words[0] = 1;
        break;
    case sfWaveIn:
        // filled by ChooseDecoder from the input device and the "wavein://" keys
        words[0] = reinterpret_cast<std::uintptr_t>(&m_lineInOptions);
        break;
    case sfPCM:
        words[0] = m_optPcmRate;
        words[1] = m_optPcmChannels;
        words[2] = m_optPcmBits;
        words[3] = m_optPcmBigEndian;
        break;
    default:
        break;
    }
}

int DAv3e::ChooseDecoder(std::uint32_t format)
{
    if (format == m_format && format != sfWaveIn && m_decoder)
        return 1;
    Stop();
    CloseStream();
    ClearError();
    DecoderPtr decoder(format >= 1 && format <= 9 ? m_decoderSource(format) : nullptr);
    if (!decoder) {
        SetError(errDecoderCreation);
        return 0;
    }
    m_decoder = std::move(decoder);
    // Until the new decoder is set up, no format is current: a failure here
    // leaves nothing half-made behind for the next open.
    m_format = 0;
    if (format == sfWaveIn)
        m_lineInOptions =
            LineInOptions{m_inputDevice,  m_lineInSource, m_lineInName.empty() ? nullptr : m_lineInName.c_str(),
                          m_lineInVolume, m_optLineInMs,  &WaveInLayer()};
    std::uintptr_t words[4] = {0, 0, 0, 0};
    DecoderWords(format, words);
    if (!m_decoder->Initialize(words[0], words[1], words[2], words[3])) {
        SetDecoderError(m_decoder.get());
        m_decoder.reset();
        return 0;
    }
    m_format = format;
    if (m_reverse)
        m_decoder->SetReverse(1);
    return 1;
}

bool DAv3e::LoadFile(const FilePath& path, platform::FileView& file, WBlockQueue& queue)
{
    file.Close();
    queue.Reset(0);
    if (!path.HasName() || !file.Open(path.Name()))
        return false;
    // The queue counts in 32 bits: larger files cannot be referenced as one block.
    if (file.Size() == 0 || file.Size() > 0xFFFFFFF0u ||
        !queue.PushBack(file.Data(), static_cast<std::uint32_t>(file.Size()))) {
        file.Close();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- opening

int DAv3e::OpenFile(const char16_t* path, std::uint32_t format)
{
    return OpenPath(FilePath::FromWide(path), format);
}

int DAv3e::OpenPath(const FilePath& path, std::uint32_t format)
{
    if (RefuseOnWorkerThread() || RefuseWhileDestroying())
        return 0;
    std::lock_guard control(m_controlLock);
    // Looked at again under the lock, which Destroy takes to close.
    if (RefuseWhileDestroying())
        return 0;
    CloseStream();
    if (path.IsNull()) {
        SetError(errParameter);
        return 0;
    }
    ClearError();
    m_managed = false;
    if (format == 0 || format == 1000) {
        format = FormatFor(path, format);
        if (!format)
            return 0;
    } else if (format == sfWaveIn) {
        DetectPath(path);
    }
    if (!ChooseDecoder(format))
        return 0;
    if (!m_decoder) {
        SetError(errNoDecoder);
        return 0;
    }
    if (format != sfWaveIn) {
        // Loaded outside the input lock (which an append or a backlog query
        // takes), then put in place under it.
        auto file = std::make_unique<platform::FileView>();
        auto queue = std::make_unique<WBlockQueue>();
        if (!LoadFile(path, *file, *queue)) {
            SetError(errFileOpen);
            return 0;
        }
        std::lock_guard input(m_inputLock);
        m_inputFile.swap(file);
        m_input.swap(queue);
    }
    if (!m_decoder->OpenStream(m_input.get(), 0, 0, 0)) {
        SetDecoderError(m_decoder.get());
        DropInput();
        return 0;
    }
    if (!SetUpOutput()) {
        m_decoder->Close();
        DropInput();
        return 0;
    }
    return 1;
}

int DAv3e::OpenMemory(int copy, int managed, const void* data, std::uint32_t size, std::uint32_t format)
{
    if (RefuseOnWorkerThread() || RefuseWhileDestroying())
        return 0;
    std::lock_guard control(m_controlLock);
    if (RefuseWhileDestroying())
        return 0;
    CloseStream();
    ClearError();
    if (!data || size == 0) {
        SetError(errParameter);
        return 0;
    }
    if (format == 0 || format == 1000) {
        SetError(errUnknownFormat);
        return 0;
    }
    if (!ChooseDecoder(format))
        return 0;
    if (!m_decoder) {
        SetError(errNoDecoder);
        return 0;
    }
    {
        std::lock_guard input(m_inputLock);
        m_input->Reset(copy ? 1 : 0);
        if (!m_input->PushBack(data, size)) {
            SetError(errMemory);
            return 0;
        }
    }
    if (!m_decoder->OpenStream(m_input.get(), managed ? 1 : 0, 0, 0)) {
        SetDecoderError(m_decoder.get());
        DropInput();
        return 0;
    }
    m_managed = managed != 0;
    m_inputEnded = false;
    if (!SetUpOutput()) {
        m_decoder->Close();
        DropInput();
        m_managed = false;
        return 0;
    }
    if (m_managed) {
        std::lock_guard input(m_inputLock);
        m_acceptInput = true;
    }
    return 1;
}

void DAv3e::DropInput()
{
    std::lock_guard input(m_inputLock);
    m_acceptInput = false;
    m_inputFile->Close();
    m_input->Clear();
    m_input->Reset(0);
}

int DAv3e::AppendStreamData(const void* data, std::uint32_t size)
{
    ClearError();
    {
        // The decoder reads this queue on the playback thread, and opening
        // and closing fill and clear it, all under the same lock. A stream
        // that has begun to close takes nothing more (in reference mode the
        // block would be left pointed to).
        std::lock_guard lock(m_inputLock);
        if (m_acceptInput) {
            if (data && size) {
                m_inputEnded = false;
                if (!m_input->PushBack(data, size)) {
                    SetError(errMemory);
                    return 0;
                }
            } else {
                m_inputEnded = true;
            }
            m_wake.Set();
            return 1;
        }
    }
    if (!RequireOpen())
        return 0;
    SetError(m_managed ? errStreamClosed : errNotManagedStream);
    return 0;
}

int DAv3e::IsBlockQueued(const void* data)
{
    if (!m_open || !m_managed)
        return 1;
    std::lock_guard lock(m_inputLock);
    return m_input->IsQueued(data) ? 1 : 0;
}

std::uint32_t DAv3e::GetStreamBacklog(std::uint32_t* words)
{
    ClearError();
    if (!words)
        return 0;
    words[0] = 0;
    words[1] = 0;
    if (!m_open || !m_managed)
        return 0;
    std::lock_guard lock(m_inputLock);
    words[0] = m_input->GetCount();
    words[1] = m_input->GetSize();
    return words[1];
}

// ---------------------------------------------------------------- gapless followers

int DAv3e::QueueFile(const char16_t* path, std::uint32_t format)
{
    return QueuePath(FilePath::FromWide(path), format);
}

int DAv3e::QueuePath(const FilePath& path, std::uint32_t format)
{
    ClearError();
    // One look at the stream decides: a follower joins the stream open now,
    // and one whose stream closes while it is being made is dropped. A
    // callback finds nothing to follow once its stream is closed: it does
    // not open the file in the application's place.
    if (RefuseWhileDestroying())
        return 0;
    const std::uint32_t serial = m_streamSerial;
    const bool open = m_open;
    if (!open && (IsPlaybackThread() || OnCallbackThread())) {
        SetError(errParameter);
        return 0;
    }
    if (path.IsNull()) {
        SetError(errParameter);
        return 0;
    }
    // A closed player opens the file, whatever an earlier open left behind
    // (a refused decoder set-up leaves no decoder).
    if (!open)
        return OpenPath(path, format);

    if (format == 0 || format == 1000) {
        format = static_cast<std::uint32_t>(DetectPath(path));
        if (!format) {
            SetError(errUnknownFormat);
            return 0;
        }
    }
    // A follower is set up with the words an open of its format uses (the
    // options cannot change while a stream is open, so for the current
    // format they are the current stream's words).
    std::uintptr_t words[4] = {0, 0, 0, 0};
    DecoderWords(format, words);
    Follower follower;
    follower.format = format;
    follower.decoder.reset(format >= 1 && format <= 8 ? m_decoderSource(format) : nullptr);
    if (!follower.decoder) {
        SetError(errNoDecoder);
        return 0;
    }
    if (!follower.decoder->Initialize(words[0], words[1], words[2], words[3])) {
        SetDecoderError(follower.decoder.get());
        return 0;
    }
    follower.queue = std::make_unique<WBlockQueue>();
    follower.file = std::make_unique<platform::FileView>();
    if (!LoadFile(path, *follower.file, *follower.queue)) {
        SetError(errFileOpen);
        return 0;
    }
    if (!follower.decoder->OpenStream(follower.queue.get(), 0, 0, 0)) {
        SetError(errFileOpen);
        return 0;
    }
    const StreamFormat* f = follower.decoder->GetFormat();
    if (!f || !follower.decoder->SeekSample(0)) {
        SetDecoderError(follower.decoder.get());
        follower.decoder->Close();
        return 0;
    }
    if (f->nSamplesPerSec != CurrentFormat().nSamplesPerSec) {
        SetError(errSampleRate);
        follower.decoder->Close();
        return 0;
    }
    std::lock_guard lock(m_inputLock);
    if (serial != m_streamSerial || !m_open) {
        SetError(errStreamClosed);
        follower.decoder->Close();
        return 0;
    }
    m_followers.push_back(std::move(follower));
    PublishFollowerCount();
    return 1;
}

void DAv3e::DropFollowers()
{
    std::lock_guard lock(m_inputLock);
    for (auto& f : m_followers)
        if (f.decoder)
            f.decoder->Close();
    m_followers.clear();
    PublishFollowerCount();
    ++m_streamSerial;
}

// ---------------------------------------------------------------- closing

int DAv3e::CloseStream()
{
    ClearError();
    if (RefuseOnWorkerThread())
        return 0;
    // Held from the stop to marking the stream closed: nothing starts a
    // thread on a stream being closed.
    std::lock_guard control(m_controlLock);
    if (m_open) {
        {
            std::lock_guard input(m_inputLock);
            m_acceptInput = false;
        }
        // Stopped before the set-up lock is taken: a callback of the ending
        // playback may draw the spectrum graph, which takes it.
        Stop();
        ClearError();
        std::lock_guard setup(m_setupLock);
        FreeRing();
        {
            // Written by the playback thread at a gapless change: cleared
            // once it has ended, and before the decoder's own record (which
            // the getters may be reading through it) is closed.
            std::lock_guard format(m_formatLock);
            m_currentFormat = nullptr;
            m_formatSource = nullptr;
            m_streamFormat = {};
            m_previousDescription.clear();
        }
        {
            // A tag read from a callback looks at the stream under this lock.
            std::lock_guard decode(m_decodeLock);
            m_open = false;
            if (m_decoder)
                m_decoder->Close();
        }
        DropFollowers();
        m_work.clear();
        m_work.shrink_to_fit();
        m_position = 0;
        m_songCounter = 0;
        m_songSounding = 0;
        m_songSeen = 0;
        m_managed = false;
    }
    // Only the caller's descriptions: another thread's may be read right now.
    ForgetDescriptions(std::this_thread::get_id());
    ForgetOutputFile();
    ForgetTags();
    DropInput();
    return 1;
}

std::uint32_t DAv3e::FramesPerBuffer()
{
    std::lock_guard level(m_levelLock);
    return m_framesPerBuffer;
}

void DAv3e::FreeRing()
{
    std::lock_guard level(m_levelLock);
    std::vector<RingBuffer>().swap(m_ring);
    m_levelLeft.clear();
    m_levelRight.clear();
    m_framesPerBuffer = 0;
    m_bytesPerBuffer = 0;
}

// ---------------------------------------------------------------- output set-up

int DAv3e::SetUpOutput()
{
    std::lock_guard setup(m_setupLock);
    const StreamFormat* f = m_decoder->GetFormat();
    if (!f) {
        SetDecoderError(m_decoder.get());
        return 0;
    }
    // A copy of the decoder's record; a length it learns as it reads is
    // taken after each decode.
    SetCurrentFormat(f);
    const std::uint32_t rate = f->nSamplesPerSec;
    auto fail = [&](unsigned code) {
        SetError(code);
        FreeRing();
        SetCurrentFormat(nullptr);
        return 0;
    };
    // The chain, the ring and the device always carry 16-bit stereo.
    if (rate == 0 || rate > kMaxSampleRate || !m_chainHead.Configure(1, rate, 2, 16))
        return fail(errUnknown);

    // Buffers of 50 ms; a rate below 20 Hz would give buffers of no frames.
    const std::uint32_t frames = rate * 50 / 1000;
    if (frames == 0)
        return fail(errUnknown);
    m_playToDevice = m_optBufferMs != 0;
    m_bufferMs = m_optBufferMs ? m_optBufferMs : 500;
    if (m_playToDevice && m_bufferMs < 100)
        return fail(errParameter);
    // Any length from 100 ms up is kept as asked; a ring that memory cannot
    // hold fails here with the memory error (checked before allocating, so
    // that an absurd length never reaches the allocator's overcommit).
    const std::uint64_t count64 = (std::uint64_t(m_bufferMs) + 25) / 50;
    if (count64 * frames * 4 > RingMemoryLimit())
        return fail(errMemory);
    const auto count = static_cast<std::uint32_t>(count64);
    try {
        std::vector<std::int16_t> levelLeft(frames, 0);
        std::vector<std::int16_t> levelRight(frames, 0);
        m_work.assign(frames * 4, 0);
        std::vector<RingBuffer> ring(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            ring[i].data.assign(frames * 4, 0);
            ring[i].trailer.index = i;
            ring[i].header.data = ring[i].data.data();
            ring[i].header.length = frames * 4;
            ring[i].header.user = i;
        }
        std::lock_guard level(m_levelLock);
        m_levelLeft.swap(levelLeft);
        m_levelRight.swap(levelRight);
        m_framesPerBuffer = frames;
        m_bytesPerBuffer = frames * 4;
        m_ring.swap(ring);
    } catch (const CNewException&) {
        return fail(errMemory);
    } catch (const std::bad_alloc&) {
        return fail(errMemory);
    }
    m_bufferReturned.Reset();
    m_waveFormat = {rate, 2, 16};

    ClearFade();
    m_decoder->SeekSample(0);
    PublishBitrates();
    m_position = 0;
    m_songCounter = 0;
    m_songSounding = 0;
    m_songSeen = 0;
    m_paused = false;
    m_playing = false;
    m_open = true;
    return 1;
}
