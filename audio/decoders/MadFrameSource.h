// Feeds libmad and walks the stream frame by frame, either over a complete
// stream held in memory or over a live stream read from the input queue
// into a staging buffer of our own. libmad decodes a frame only when 8 bytes
// follow it in its buffer; at the end of the input the unread rest is copied
// once into a buffer with a sync-word guard (a sync word that is no header)
// behind it, so the last frame still decodes and no read ever leaves the
// stream's bytes. A last frame cut short by the end of the input gets its
// missing bytes as zeros in that buffer, so it decodes to its full length.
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
    // free-format bitrate, if known.
    void Start(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned long freeRate = 0);
    // Restarts libmad on a live stream: frames are read from the queue as
    // they are needed. False when the staging buffer cannot be allocated.
    bool StartLive(WBlockQueue* queue, unsigned long freeRate = 0);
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
    unsigned long FreeRate() const { return m_stream.freerate; }

private:
    // A new buffer that continues the stream, keeping libmad's sync state.
    void Continue(const unsigned char* data, std::size_t size);
    template <typename Decode>
    Status Next(Decode decode);
    bool SwitchToTail();
    Status RefillLive();
    std::size_t MissingBytesOfCutFrame(const std::uint8_t* rest, std::size_t size) const;
    bool PassOverFrameCutByTheEnd();
    bool FreeFormatNeedsData(int synced) const;
    bool InGuard() const;

    mad_stream m_stream{};
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::vector<std::uint8_t> m_tail;
    std::size_t m_tailBase = 0;
    bool m_inTail = false;
    // Header bytes of the frame read last, to tell a frame cut by the end
    // of the input from bytes that only look like a header.
    std::uint8_t m_lastHeader[4] = {};
    bool m_haveLastHeader = false;
    WBlockQueue* m_queue = nullptr;  // live stream
    bool m_inputEnded = false;
    std::uint32_t m_blocksConsumed = 0;
};
