// The playback thread: it decodes, runs the chain and feeds the wave
// output; with the wave-output callback and the bitrates it publishes. The
// operations that start, stop, pause, seek and reverse it are in
// DAv3eControl.cpp.
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"
#include "platform/Clock.h"
#include "platform/Types.h"

using namespace libQEAudio;

namespace {
bool IsFree(const platform::WaveBuffer& header, const std::atomic<bool>& pending)
{
    return !pending && (header.flags == 0 || (header.flags & platform::WaveBufferDone));
}
}  // namespace

// ---------------------------------------------------------------- the thread

void DAv3e::PlaybackThread()
{
    m_threadId = std::this_thread::get_id();
    auto refuse = [&](int startResult) {
        {
            std::lock_guard lock(m_volumeLock);
            ClearFade();
        }
        m_loop.active = false;
        m_playing = false;
        m_paused = false;
        Raise(MsgStopAsync, MsgStop);
        m_startResult = startResult;
        m_threadId = std::thread::id();
        m_threadUp.Set();
    };
    // A start refused by the application leaves the player open and idle,
    // and Play reports why it failed.
    if (CallSync(MsgPlay) == 1) {
        SetErrorText(u"The application refused the start.");
        return refuse(0);
    }
    Post(MsgPlayAsync);
    if (!StartOutput())
        return refuse(0);
    if (m_playToDevice) {
        std::lock_guard lock(m_waveLock);
        m_device = m_waveOut->Open(m_outputDevice, m_waveFormat, &DAv3e::WaveOutProc, this);
        if (!m_device) {
            SetError(errWaveOut);
            FinishOutput();
            return refuse(0);
        }
    }
    m_previousSongFrames = 0;
    m_fillSong = m_songCounter;
    m_fillIndex = 0;
    m_fillOffset = 0;
    m_bufferReturned.Reset();
    {
        std::lock_guard lock(m_volumeLock);
        m_fade.notices = 0;
    }
    m_loop.startSent = false;
    m_loop.endSent = false;
    m_bytesWritten = 0;
    m_bytesPlayed = 0;
    m_soundingIndex = 0;
    m_playing = true;
    m_paused = false;
    m_startResult = 1;
    m_threadUp.Set();

    for (;;) {
        DecodeRequest request{};
        int result;
        const char16_t* failure = nullptr;  // the decoder's text when it failed
        {
            std::lock_guard decode(m_decodeLock);
            if (!m_run)
                break;
            if (m_clearChain) {
                std::lock_guard wave(m_waveLock);
                m_chainHead.Clear(1);
                m_previousSongFrames = 0;
                m_clearChain = false;
                m_feed = true;
            }
            request.pSamples = m_work.data();
            request.nFrames = m_framesPerBuffer;
            std::unique_lock input(m_inputLock);
            // Cleared before the decode, so that data pushed after it wakes the wait below.
            m_wake.Reset();
            request.fInputEnded = m_inputEnded ? 1 : 0;
            {
                // A file cut while it plays reads as zeros past its new end:
                // when this decode met them, nothing it decoded is played and
                // the song ends there. A cut met by another read (a tag read,
                // a seek) is that read's.
                const platform::FileViewRead read(m_inputFile.get());
                result = m_decoder->DecodeChunk(&request);
                if (read.MetCut())
                    result = DECODER_END_OF_STREAM;
            }
            if (result == DECODER_FAILED)
                failure = m_decoder->GetErrorText();
            PublishBitrates();
            request.nSongIndex = m_songCounter;
            input.unlock();
            TakeDecoderLength();
        }
        if (result == DECODER_OK) {
            if (m_managed && request.nBlocksConsumed)
                Raise(MsgInputConsumedAsync, MsgInputConsumed, request.nBlocksQueued, request.nBytesQueued);
            if (FeedStep(request, 0))
                break;
        } else if (result == DECODER_END_OF_STREAM) {
            bool switched = false;
            {
                std::lock_guard decode(m_decodeLock);
                if (m_run && m_followerCount != 0) {
                    SwitchToFollower();
                    switched = true;
                }
            }
            if (switched)
                continue;
            // A loop whose end lies in the stream's last chunk is at its end
            // now: its next cycle starts here.
            if (m_feed && m_loop.active && m_loop.framesDone >= m_loop.length) {
                const int next = EndLoopCycle(true);
                if (next == 0)
                    continue;
                if (next == 2)
                    break;
            }
            request.nFrames = 0;
            FeedStep(request, 1);
            // A seek while the last buffers play out goes on from its new position.
            WaitForBuffers();
            if (m_run && m_clearChain)
                continue;
            break;
        } else if (result == DECODER_NEED_DATA) {
            if (request.nBlocksConsumed)
                Raise(MsgInputConsumedAsync, MsgInputConsumed, request.nBlocksQueued, request.nBytesQueued);
            const int answer = Raise(MsgInputNeededAsync, MsgInputNeeded);
            if (answer == 0)
                m_wake.Wait();
            else if (answer != 2)
                break;
        } else {
            // Playback ends on a failing decoder with its reason (a line-in
            // device gone, a stream that cannot be read on), not in silence.
            SetErrorText(failure);
            break;
        }
    }
    DrainAndCloseDevice();
    FinishOutput();
    EndOfPlay();
}

// Returns 0 to go on, 1 to end playback normally, 2 on an error.
int DAv3e::FeedStep(DecodeRequest& request, int final)
{
    if (!m_feed)
        return 0;
    std::uint32_t frames = request.nFrames;
    std::uint32_t endPos = request.nEndPos;
    if (!final)
        FadeStep(request.nStartPos);
    if (!final && m_loop.active) {
        if (!m_loop.startSent) {
            m_loop.startSent = true;
            Raise(MsgLoopStartAsync, MsgLoopStart);
        }
        if (m_loop.framesDone >= m_loop.length) {
            const int next = EndLoopCycle(false);
            if (next != 1)
                return next;  // 0: the chunk decoded past the loop's end is dropped
            final = 1;
            frames = 0;
        } else {
            if (m_loop.framesDone + frames > m_loop.length) {
                frames = m_loop.length - m_loop.framesDone;
                endPos = request.nStartPos <= request.nEndPos ? request.nStartPos + frames : request.nStartPos - frames;
            }
            m_loop.framesDone += frames;
        }
    }
    {
        std::lock_guard wave(m_waveLock);
        if (m_feed) {
            if (!final) {
                if (frames) {
                    ChunkRecord chunk{m_work.data(),
                                      frames,
                                      request.nStartPos,
                                      endPos,
                                      4,
                                      static_cast<std::int32_t>(request.fReverse),
                                      request.nSongIndex};
                    if (!m_chainHead.PushData(&chunk))
                        return 2;
                }
            } else {
                m_chainHead.Flush(1);
            }
        }
    }
    for (;;) {
        RingBuffer& rb = m_ring[m_fillIndex];
        while (!IsFree(rb.header, rb.pending))
            m_bufferReturned.Wait();
        // Before the lock: the callback of a song change may call the player.
        NoteSongChange();
        std::unique_lock wave(m_waveLock);
        if (!m_feed)
            return 0;
        if (m_device)
            m_device->Unprepare(&rb.header);
        ChunkRecord pulled{};
        pulled.pData = rb.data.data() + m_fillOffset;
        pulled.nFrames = (m_bytesPerBuffer - m_fillOffset) / 4;
        std::uint32_t got;
        {
            std::lock_guard level(m_levelLock);
            got = m_chainTail.PullData(&pulled);
        }
        if (got) {
            // Frames flushed out of the chain at a gapless change still
            // belong to the previous song; a buffer is labelled with the song
            // of its last frame, whose end position it reports.
            const std::uint32_t previous = m_previousSongFrames;
            m_previousSongFrames = previous - std::min(previous, got);
            m_fillSong = previous >= got ? m_songCounter - 1 : m_songCounter.load();
            if (m_fillOffset == 0)
                rb.trailer.startPos = pulled.nStartPos;
            rb.trailer.endPos = pulled.nEndPos;
            m_fillOffset += got * 4;
        }
        if (m_fillOffset < m_bytesPerBuffer) {
            if (!final)
                return 0;
            if (m_fillOffset == 0)
                return 1;
        }
        const std::uint32_t bytes = m_fillOffset;
        {
            std::lock_guard level(m_levelLock);
            ApplyVolumeAndMix(rb.data.data(), bytes);
        }
        if (!EncodeOutput(rb.data.data(), bytes))
            return 2;
        rb.trailer.songIndex = m_fillSong;
        rb.header.flags = 0;
        rb.header.length = bytes;
        bool skipDevice = !m_device;
        if (WantsSync(MsgBufferReady)) {
            // The callback runs without the lock: it may call what Stop,
            // SeekTo and CloseStream wait for while they hold it. A stop or
            // seek meanwhile drops the buffer, as it drops every other.
            wave.unlock();
            const int answer = CallSync(MsgBufferReady, reinterpret_cast<std::uintptr_t>(rb.data.data()), bytes);
            wave.lock();
            if (answer == 2)
                return 1;
            if (!m_feed)
                return 0;
            if (answer == 1)
                skipDevice = true;
        }
        if (skipDevice) {
            // Nothing will report this buffer as played: it counts as played now.
            m_position = rb.trailer.endPos;
            m_songSounding = rb.trailer.songIndex;
        } else {
            if (!m_device->Prepare(&rb.header))
                return 2;
            rb.pending = true;
            if (!m_device->Write(&rb.header)) {
                rb.pending = false;
                m_device->Unprepare(&rb.header);
                return 2;
            }
        }
        m_bytesWritten += bytes;
        m_fillIndex = (m_fillIndex + 1) % static_cast<std::uint32_t>(m_ring.size());
        m_fillOffset = 0;
        wave.unlock();
        if (!m_feed)
            return 0;
    }
}

// On the playback thread, once the loop's frames are done: seeks back for
// the next cycle, or ends the loop (going on from its end with continue-after
// unless the stream ends there). Returns 0 to go on decoding, 1 to play out
// what is gathered and end, 2 on an error.
int DAv3e::EndLoopCycle(bool atStreamEnd)
{
    if (m_loop.cyclesDone + 1 < m_loop.cycles) {
        std::lock_guard decode(m_decodeLock);
        std::lock_guard wave(m_waveLock);
        if (m_feed) {
            if (!m_decoder->SeekSample(m_loop.start))
                return 2;
            ++m_loop.cyclesDone;
            m_loop.framesDone = 0;
            m_chainHead.Clear(1);
            // What the fill buffer has gathered is the end of the cycle just
            // done: it is kept, so every cycle plays whole.
        }
        return 0;
    }
    m_loop.endSent = true;
    Raise(MsgLoopEndAsync, MsgLoopEnd);
    ++m_loop.cyclesDone;
    m_loop.active = false;
    // The last cycle's tail still sits in the chain and the fill buffer:
    // without continue-after it is written out as at the end of the stream.
    if (!m_loop.continueAfter || (atStreamEnd && m_loop.end >= CurrentFormat().nLength))
        return 1;
    // The chunk in hand starts where the cut one ended, past the loop's end:
    // go on from the loop's end itself instead.
    std::lock_guard decode(m_decodeLock);
    return m_decoder->SeekSample(m_loop.end) ? 0 : 2;
}

// On the playback thread: a gapless follower has begun to sound.
void DAv3e::NoteSongChange()
{
    const std::int32_t sounding = m_songSounding;
    if (sounding == m_songSeen)
        return;
    if (const StreamFormat* f = m_decoder->GetFormat())
        SetCurrentFormat(f);
    {
        std::unique_lock volume(m_volumeLock);
        ClearFade();
        CloseFadeNotice(volume);
    }
    // One message per follower: a follower shorter than a buffer may begin
    // and end between two looks.
    const std::int32_t first = sounding > m_songSeen ? m_songSeen + 1 : sounding;
    for (std::int32_t song = first; song <= sounding; ++song) {
        m_songSeen = song;
        const std::uint32_t waiting = m_followerCount;
        Raise(MsgSongChangedAsync, MsgSongChanged, static_cast<std::uintptr_t>(song), waiting);
    }
}

// Called on the playback thread under the decoding lock.
void DAv3e::SwitchToFollower()
{
    Follower next;
    {
        std::lock_guard input(m_inputLock);
        next = std::move(m_followers.front());
        m_followers.pop_front();
        PublishFollowerCount();
    }
    {
        std::lock_guard wave(m_waveLock);
        // The tempo stage keeps what it holds: the next song goes on in the
        // same stretch, without the silence a drain pushes through.
        m_soundTouch.SetSongChange(true);
        m_chainHead.Flush(1);
        m_soundTouch.SetSongChange(false);
        m_previousSongFrames = m_chainTail.GetQueuedFrames();
    }
    ++m_songCounter;
    {
        // Details and positions stay those of the song still sounding until
        // its last buffer has played; the description outlives the old decoder.
        std::lock_guard format(m_formatLock);
        m_previousDescription = m_streamFormat.pchDescription ? m_streamFormat.pchDescription : "";
        m_streamFormat.pchDescription = m_previousDescription.c_str();
        m_currentFormat = &m_streamFormat;
        m_formatSource = nullptr;
    }
    // Nothing points into the old decoder's record any more.
    m_decoder->Close();
    std::lock_guard input(m_inputLock);
    m_decoder = std::move(next.decoder);
    m_inputFile = std::move(next.file);
    m_input = std::move(next.queue);
    m_format = next.format;
    PublishBitrates();
}

// Waits for every buffer to come back, within an overall limit after which
// the device is reset, then closes the device.
void DAv3e::DrainAndCloseDevice()
{
    if (!m_device)
        return;
    WaitForBuffers();
    // A follower whose buffers all came back after the last write.
    NoteSongChange();
    std::unique_ptr<platform::WaveOutDevice> device;
    {
        std::lock_guard wave(m_waveLock);
        device = std::move(m_device);
    }
    device.reset();
}

void DAv3e::WaitForBuffers()
{
    if (!m_device)
        return;
    // The limit counts playing time only: a paused device holds its
    // buffers for as long as the pause lasts.
    const std::uint64_t limit = std::uint64_t(m_bufferMs) * 2 + 2000;
    std::uint32_t last = platform::GetTickCount();
    bool lastPaused = m_paused;
    std::uint64_t waited = 0;
    for (RingBuffer& rb : m_ring) {
        while (!IsFree(rb.header, rb.pending)) {
            // A span that began or ended paused is not counted.
            const std::uint32_t now = platform::GetTickCount();
            const bool paused = m_paused;
            if (!paused && !lastPaused)
                waited += now - last;
            last = now;
            lastPaused = paused;
            if (waited > limit) {
                std::lock_guard wave(m_waveLock);
                m_device->Reset();
            } else {
                m_bufferReturned.Wait(50);
            }
            // The followers that begin to sound in the last ring length are
            // announced as they do, not when playback ends; not while a stop
            // or seek returns the buffers unplayed.
            if (m_feed)
                NoteSongChange();
        }
        std::lock_guard wave(m_waveLock);
        m_device->Unprepare(&rb.header);
        rb.header.flags = 0;
    }
}

void DAv3e::EndOfPlay()
{
    {
        std::unique_lock volume(m_volumeLock);
        CloseFadeNotice(volume);
        ClearFade();
    }
    if (m_loop.startSent && !m_loop.endSent) {
        m_loop.endSent = true;
        Raise(MsgLoopEndAsync, MsgLoopEnd);
    }
    m_playing = false;
    m_paused = false;
    m_loop.active = false;
    {
        std::lock_guard decode(m_decodeLock);
        m_decoder->SeekSample(0);
        std::lock_guard wave(m_waveLock);
        m_chainHead.Clear(1);
    }
    m_position = 0;
    m_bytesWritten = 0;
    m_bytesPlayed = 0;
    Raise(MsgStopAsync, MsgStop);
    m_threadId = std::thread::id();
}

// Runs on a thread of the wave-output layer: only counters, flags and the event.
void DAv3e::WaveOutProc(void* context, platform::WaveOutMessage message, platform::WaveBuffer* buffer)
{
    auto* self = static_cast<DAv3e*>(context);
    switch (message) {
    case platform::WaveOutMessage::Open:
        self->m_soundingIndex = 0;
        self->m_bytesWritten = 0;
        self->m_bytesPlayed = 0;
        break;
    case platform::WaveOutMessage::Close:
        self->m_soundingIndex = 0;
        self->m_bytesWritten = 0;
        self->m_bytesPlayed = 0;
        self->m_bufferReturned.Set();
        break;
    case platform::WaveOutMessage::Done: {
        const BufferTrailer& trailer = self->m_ring[buffer->user].trailer;
        const auto count = static_cast<std::uint32_t>(self->m_ring.size());
        self->m_soundingIndex = (trailer.index + 1) % count;
        self->m_bytesPlayed += buffer->length;
        self->m_songSounding = trailer.songIndex;
        self->m_position = trailer.endPos;
        self->m_ring[buffer->user].pending = false;
        self->m_bufferReturned.Set();
        break;
    }
    }
}

// ---------------------------------------------------------------- bitrate

std::uint32_t DAv3e::GetCurrentBitrate(int average)
{
    if (!m_open || !m_playing)
        return 0;
    return (average ? m_bitrateAverage : m_bitrateLast) / 1000;
}

void DAv3e::PublishBitrates()
{
    m_bitrateAverage = m_decoder ? m_decoder->GetBitrate(1) : 0;
    m_bitrateLast = m_decoder ? m_decoder->GetBitrate(0) : 0;
}
