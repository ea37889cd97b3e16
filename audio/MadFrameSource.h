// Feeds libmad from a complete stream held in memory and walks it frame by
// frame. libmad decodes a frame only when 8 bytes follow it in its buffer;
// when it runs short, the unread rest is copied once into a buffer of our own
// with a sync-word guard (0xFF 0xE0 and six zero bytes) behind it, so the
// last frame still decodes and no read ever leaves the stream's bytes.
#pragma once
#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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
    };

    // Restarts libmad (empty bit reservoir) on data[offset, size). The bytes
    // must stay valid while the source reads them. `freeRate` is the stream's
    // free-format bitrate, if known.
    void Start(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned long freeRate = 0);

    // The next frame header only (no audio data, no reservoir).
    Status NextHeader(mad_header& header);
    // The next whole frame; recoverable sync errors are skipped.
    Status NextFrame(mad_frame& frame);

    // Offset of the frame read last, from the start of the data, and its size.
    std::size_t FrameOffset() const;
    std::size_t FrameSize() const;
    unsigned long FreeRate() const { return m_stream.freerate; }

private:
    template <typename Decode>
    Status Next(Decode decode);
    bool SwitchToTail();

    mad_stream m_stream{};
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::vector<std::uint8_t> m_tail;
    std::size_t m_tailBase = 0;
    bool m_inTail = false;
};
