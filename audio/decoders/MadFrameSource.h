// Feeds libmad and walks the stream frame by frame, either over a complete
// stream held in memory or over a live stream read from the input queue
// into a staging buffer of our own. Both walks take the same frames from the
// same bytes:
// - The audio ends before an ID3v1 tag. A live stream holds back its last
//   128 bytes from libmad until the input has ended and it is known whether
//   they are the tag.
// - libmad is shown a complete stream in windows of some megabytes (it
//   cannot count the bits of a buffer of 512 MiB or more); a window moves on
//   wherever libmad runs out, in the state it was in, as in one buffer.
// - libmad decodes a frame only when 8 bytes follow it in its buffer; at the
//   end of the audio the unread rest is copied once into a buffer with a
//   guard behind it (a sync word that is no header), so the last frame still
//   decodes and no read ever leaves the stream's bytes. A last frame in sync
//   that the end cuts short gets its missing bytes as zeros, so it decodes
//   to its full length.
// - A frame met while searching (at the start, after damage) is taken only
//   where a frame header, or the end of the audio, stands right behind it:
//   nothing behind the end (the guard, the tag) makes it a frame.
#pragma once
#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class WBlockQueue;

class MadFrameSource {
public:
    MadFrameSource();
    ~MadFrameSource();
    MadFrameSource(const MadFrameSource&) = delete;
    MadFrameSource& operator=(const MadFrameSource&) = delete;

    enum class Status {
        Ok,        // a frame (or header) was read
        BadFrame,  // the header was read but its audio data is damaged (recoverable)
        End,       // no further frame
        Error,     // unrecoverable
        NeedData,  // live stream: the queue is empty and the producer not done
    };

    // Bytes of the staging buffer of a live stream.
    static constexpr std::size_t kStagingBytes = 23044;

    // Restarts libmad (empty bit reservoir) on data[offset, size). The bytes
    // must stay valid while the source reads them. `freeRate` is the stream's
    // free-format bitrate, if known. `streamEnds`: false when the stream
    // goes on behind the data (a live stream's first block): the walk stops
    // at a frame met while searching that runs past the data's end or ends
    // with it, and at a free-format frame met while searching that no header
    // in the data measures, since the bytes that would tell whether it is
    // one are not there.
    void Start(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned long freeRate = 0,
               bool streamEnds = true);
    // Restarts libmad on a live stream: frames are read from the queue as
    // they are needed. `before`: bytes of the stream before the queue's
    // first (they count towards the size an ID3v1 tag needs behind it).
    // False when the staging buffer cannot be allocated.
    bool StartLive(WBlockQueue* queue, unsigned long freeRate = 0, std::uint64_t before = 0);
    // Live stream: whether the producer has said that no more data comes.
    void SetInputEnded(bool ended) { m_inputEnded = ended; }
    // Live stream: input blocks used up since the last call, and resets it.
    std::uint32_t TakeBlocksConsumed();

    // The next frame header only (no audio data, no reservoir).
    Status NextHeader(mad_header& header);
    // The next whole frame; recoverable sync errors are skipped.
    Status NextFrame(mad_frame& frame);

    // Offset of the frame read last, from the start of the data, and its size.
    std::size_t FrameOffset() const;
    std::size_t FrameSize() const;
    // Whether the frame read last runs past the end of the audio (its
    // missing bytes were zeros): it was never whole in the stream.
    bool FrameWasCut() const;

    // Whether a complete stream of `size` bytes ends in an ID3v1 tag.
    static bool EndsInId3v1(const std::uint8_t* data, std::uint64_t size);
    unsigned long FreeRate() const { return m_stream.freerate; }

private:
    // A new buffer that continues the stream, keeping libmad's sync state.
    void Continue(const unsigned char* data, std::size_t size);
    template <typename Decode>
    Status Next(Decode decode, const mad_header& header);
    void KeepFreeRateOfTakenFrames(int decoded, const mad_header& header, unsigned long before);
    bool MoveWindow();
    bool SwitchToTail();
    bool PutGuardBehind(std::size_t audioBytes);
    Status RefillLive();
    void ShowAllButHeld(std::size_t bytes);
    std::size_t MissingBytesOfCutFrame(const std::uint8_t* frame, std::size_t size) const;
    bool PadFrameCutByTheEnd();
    bool PassOverFrameCutByTheEnd();
    enum class Found { Take, PassOver, Undecided };
    Found JudgeFrameMetWhileSearching();
    bool FreeFormatMeasureFailed(int synced) const;
    bool FreeFormatNeedsData(int synced) const;
    const unsigned char* AudioEnd() const;
    bool InGuard() const;

    mad_stream m_stream{};
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    // The last buffer: the rest of the audio, zeros for a cut frame, the
    // guard. (A live stream's staging buffer, which becomes the last.)
    std::vector<std::uint8_t> m_tail;
    std::size_t m_tailBase = 0;    // offset of the last buffer in the data
    std::size_t m_audioBytes = 0;  // of the last buffer
    bool m_inTail = false;
    bool m_streamEnds = true;
    bool m_padded = false;  // the last buffer holds zeros for a cut frame
    // Header bytes of the frame read last, to tell a frame cut by the end
    // of the input from bytes that only look like a header.
    std::uint8_t m_lastHeader[4] = {};
    bool m_haveLastHeader = false;
    WBlockQueue* m_queue = nullptr;   // live stream
    std::size_t m_held = 0;           // staged bytes behind what libmad sees
    bool m_allShown = false;          // the input has ended: libmad sees the audio to its end
    std::uint64_t m_streamBytes = 0;  // bytes of the live stream so far
    bool m_inputEnded = false;
    std::uint32_t m_blocksConsumed = 0;
};
