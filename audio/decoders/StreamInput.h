// The bytes a callback-driven library (vorbisfile, libFLAC) reads: either a
// complete stream in one memory block, with seek, tell and length, or a live
// stream consumed from the input queue, which has none of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class WBlockQueue;

class StreamInput {
public:
    void OpenMemory(const std::uint8_t* data, std::uint32_t size);
    void OpenQueue(WBlockQueue* queue);
    void Close();

    bool Live() const { return m_queue != nullptr; }
    // Copies up to n bytes and moves on; 0 at the end (or, live, when
    // nothing is queued).
    std::size_t Read(void* out, std::size_t n);
    // fseek's contract over memory: SEEK_SET, SEEK_CUR or SEEK_END; a target
    // before the start or past the end fails. Always fails on a live stream.
    bool Seek(std::int64_t offset, int origin);
    std::uint64_t Tell() const { return m_cursor; }
    std::uint64_t Size() const { return m_size; }
    bool AtEnd() const { return m_cursor >= m_size; }

    // Queue blocks used up by reads since the last call.
    std::uint32_t TakeBlocksConsumed();
    WBlockQueue* Queue() const { return m_queue; }

    // Live: whether a read found nothing queued.
    bool RanDry() const { return m_ranDry; }
    void ClearRanDry() { m_ranDry = false; }
    // Live: whether a read since the last ClearShortRead got less than it
    // asked for (nothing included).
    bool ReadShort() const { return m_readShort; }
    void ClearShortRead() { m_readShort = false; }
    // Live: bytes a read can still give (replayed and queued).
    std::uint64_t Pending() const;
    // Live: keeps a copy of what reads take from the queue from now on, until
    // Replay or StopRecording (which drops it).
    void Record();
    void StopRecording();
    bool RecordFailed() const { return m_recordFailed; }
    const std::uint8_t* Recorded() const { return m_recorded.data(); }
    std::size_t RecordedSize() const { return m_recorded.size(); }
    // Live: the recorded bytes from `from` on are read again before the
    // queue, and reads may run dry anew. Recording stops.
    void Replay(std::size_t from);

private:
    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_cursor = 0;
    WBlockQueue* m_queue = nullptr;
    std::uint32_t m_blocksConsumed = 0;
    bool m_ranDry = false;
    bool m_readShort = false;
    bool m_recording = false;
    bool m_recordFailed = false;
    std::vector<std::uint8_t> m_recorded;
    std::size_t m_replayAt = 0;  // next recorded byte to read again
};
