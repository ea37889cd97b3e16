// A stage of the processing chain between the decoder and wave output.
//
// Stages form a singly linked list. Configure, Enable, Clear and Flush take a
// broadcast flag first: a stage does its own work and then, when the flag is
// non-zero and it has a next stage, repeats the operation there and returns
// that result. Messages have the form "Class::Operation->Text." and travel to
// the report buffer handed down from the head, so every message from further
// down ends in the head's szMessage when the head has no pReport.
#pragma once
#include "audio/chain/ChunkRecord.h"
#include "audio/chain/WChunkQueue.h"

#include <atomic>
#include <cstdint>

using ChunkOutputFunction = int (*)(ChunkRecord* chunk);

class WAudioProcessor {
public:
    WAudioProcessor() = default;
    virtual ~WAudioProcessor() = default;
    WAudioProcessor(const WAudioProcessor&) = delete;
    WAudioProcessor& operator=(const WAudioProcessor&) = delete;

    // Processes one chunk and passes it on; non-zero on success.
    virtual int PushData(ChunkRecord* chunk);
    // A pass-through hook; nothing in the engine calls it.
    virtual int Command(std::uint32_t word1, std::uint32_t word2, std::uint32_t word3);
    virtual int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample);
    virtual int Enable(int broadcast, int on);
    // Drops everything held or queued, without output.
    virtual int Clear(int broadcast);
    // Pushes out everything held, as one final chunk.
    virtual int Flush(int broadcast);

    int SetNext(WAudioProcessor* next);
    int SetOutputFunction(ChunkOutputFunction function);

    WAudioProcessor* GetNext() const { return pNext; }
    const char* GetMessage() const { return szMessage; }
    void SetReportBuffer(char* report) { pReport = report; }
    bool IsEnabled() const { return fEnabled != 0; }

protected:
    // Formats into szMessage and copies it to pReport when set.
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats into szMessage only.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Points the next stage's report buffer at ours (or at our szMessage).
    void HandOverReport();
    // pReport, read atomically: the stage before may hand it down from another thread.
    char* ReportTarget();

    // The shared format check. `className` names the stage in its messages
    // (NULL: check silently, as the output stage does); `channelWord` is the
    // stage's spelling of "Number". Returns 0 for rate 0 or channels other than
    // 1 and 2 (nothing stored); odd bit depths are reported and accepted.
    int CheckAndStoreFormat(const char* className, const char* channelWord, std::uint32_t sampleRate,
                            std::uint32_t channels, std::uint32_t bitsPerSample);

    // Passes a chunk to the next stage, the output function or the own queue.
    // `operation` names the caller in the failure messages.
    int PassOn(ChunkRecord* chunk, const char* className, const char* operation);

    // Shifts a chunk's positions for frames held inside the stage: by the
    // frames held before the chunk went in (start) and after (end), never below 0.
    static void LatencyShift(ChunkRecord* chunk, std::uint32_t heldBefore, std::uint32_t heldAfter);

    // Repeats an operation on the next stage when broadcast; else `own`.
    template <typename Op>
    int Forward(int broadcast, int own, Op op)
    {
        if (broadcast && pNext) {
            HandOverReport();
            return op(pNext);
        }
        return own;
    }

    char* pReport = nullptr;  // read and handed down through ReportTarget/HandOverReport only
    char szMessage[128] = {};
    WAudioProcessor* pNext = nullptr;
    ChunkOutputFunction pfnOutput = nullptr;
    std::uint32_t nSampleRate = 0;
    std::uint32_t nChannels = 0;
    std::uint32_t nBitsPerSample = 0;
    std::uint32_t nBytesPerFrame = 0;
    // Written under the stage's lock; read by the player's status getter,
    // which takes none.
    std::atomic<int> fEnabled{0};
    WChunkQueue queue;
};

// The ends of the chain have no processing of their own: Enable and Flush
// only forward when broadcast, Clear empties the stage's queue and forwards.
class WPassThroughProcessor : public WAudioProcessor {
public:
    int Enable(int broadcast, int on) override;
    int Clear(int broadcast) override;
    int Flush(int broadcast) override;
};

// The head of the chain: it only forwards.
class WInputProcessor : public WPassThroughProcessor {
public:
    int PushData(ChunkRecord* chunk) override;
    int Command(std::uint32_t word1, std::uint32_t word2, std::uint32_t word3) override;
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t bitsPerSample) override;
};

// The tail of the chain: it queues finished PCM until the player pulls it.
class WOutputProcessor : public WPassThroughProcessor {
public:
    int PushData(ChunkRecord* chunk) override;
    int Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                  std::uint32_t bitsPerSample) override;

    // The player's only way to read the chain's output.
    std::uint32_t PullData(ChunkRecord* dst) { return queue.Pull(dst); }
    std::uint32_t GetQueuedFrames() const { return queue.GetFrames(); }
};
