/*
 * Implements the plumbing that all chain stages share: default operations, linking, message
 * formatting, report-buffer hand-down, the format check, chunk delivery and position shifting,
 * plus the pass-through ends. A stage's PushData works on a chunk, and PassOn then delivers it to
 * the next stage, to an output function or to the stage's own queue, in that order of preference.
 * Before each call down the chain, HandOverReport points the next stage's report buffer at the
 * caller's, so Report from any stage writes into one shared buffer.
 */
#include "audio/chain/WAudioProcessor.h"

#include <atomic>

#include <cstdarg>
#include <cstdio>
#include <cstring>

int WAudioProcessor::PushData(ChunkRecord*)
{
    // The base stage accepts nothing: a chunk pushed here is refused with 0 and no message.
    return 0;
}

int WAudioProcessor::Command(std::uint32_t, std::uint32_t, std::uint32_t)
{
    return 0;
}

int WAudioProcessor::Configure(int, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return 0;
}

int WAudioProcessor::Enable(int, int)
{
    Note("WAudioEffect::Enable->Not implemented in this class.");
    return 0;
}

int WAudioProcessor::Clear(int)
{
    Note("WAudioEffect::Clear->Not implemented in this class.");
    return 0;
}

int WAudioProcessor::Flush(int)
{
    Note("WAudioEffect::Flush->Not implemented in this class.");
    return 0;
}

int WAudioProcessor::SetNext(WAudioProcessor* next)
{
    // The stage being unlinked stops writing into this stage's report buffer.
    if (pNext)
        std::atomic_ref<char*>(pNext->pReport).store(nullptr, std::memory_order_relaxed);
    pNext = next;
    // A stage has either a next stage or an output function, never both: setting one clears the
    // other.
    pfnOutput = nullptr;
    return 1;
}

int WAudioProcessor::SetOutputFunction(ChunkOutputFunction function)
{
    if (pNext)
        std::atomic_ref<char*>(pNext->pReport).store(nullptr, std::memory_order_relaxed);
    pNext = nullptr;
    pfnOutput = function;
    return 1;
}

void WAudioProcessor::Note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf truncates to 127 characters plus the terminator, so a report target must hold 128
    // bytes.
    std::vsnprintf(szMessage, sizeof szMessage, format, args);
    va_end(args);
}

void WAudioProcessor::Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(szMessage, sizeof szMessage, format, args);
    va_end(args);
    char* report = ReportTarget();
    // Skipped when the target is this stage's own szMessage, which already holds the text.
    if (report && report != szMessage)
        std::memcpy(report, szMessage, std::strlen(szMessage) + 1);
}

char* WAudioProcessor::ReportTarget()
{
    return std::atomic_ref<char*>(pReport).load(std::memory_order_relaxed);
}

void WAudioProcessor::HandOverReport()
{
    // The pushing thread and a thread that flushes on a settings change both
    // pass chunks on, so both hand the same buffer down: atomically.
    if (pNext) {
        char* report = ReportTarget();
        std::atomic_ref<char*>(pNext->pReport).store(report ? report : szMessage, std::memory_order_relaxed);
    }
}

int WAudioProcessor::CheckAndStoreFormat(const char* className, const char* channelWord, std::uint32_t sampleRate,
                                         std::uint32_t channels, std::uint32_t bitsPerSample)
{
    if (sampleRate == 0) {
        if (className)
            Report("%s::Configure->Sample rate can't be %u.", className, sampleRate);
        return 0;
    }
    if (channels != 1 && channels != 2) {
        if (className)
            Report("%s::Configure->%s of channels can't be %u.", className, channelWord, channels);
        return 0;
    }
    // Only a report, no early return: 12 bits is stored, and nBytesPerFrame becomes channels × 1
    // by integer division.
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && className)
        Report("%s::Configure->Bit per sample can't be %u.", className, bitsPerSample);
    nSampleRate = sampleRate;
    nChannels = channels;
    nBitsPerSample = bitsPerSample;
    // Example: 2 channels of 16 bits give 4 bytes per frame.
    nBytesPerFrame = channels * (bitsPerSample / 8);
    return 1;
}

int WAudioProcessor::PassOn(ChunkRecord* chunk, const char* className, const char* operation)
{
    if (pNext) {
        HandOverReport();
        return pNext->PushData(chunk);
    }
    if (pfnOutput) {
        // A zero from the output function becomes a failure with a message; the chunk is not
        // queued in its place.
        if (pfnOutput(chunk))
            return 1;
        Report("%s::%s->Output function return 0.", className, operation);
        return 0;
    }
    if (queue.Add(chunk))
        return 1;
    Report("%s::%s->Can't add data to queue.", className, operation);
    return 0;
}

void WAudioProcessor::LatencyShift(ChunkRecord* chunk, std::uint32_t heldBefore, std::uint32_t heldAfter)
{
    // An end below the start marks reverse play, where positions count down, so held frames move
    // both positions up: start 5000 and end 4000, with 100 frames held before and 300 after, give
    // 5100 and 4300.
    if (chunk->nEndPos < chunk->nStartPos) {
        chunk->nStartPos += heldBefore;
        chunk->nEndPos += heldAfter;
        return;
    }
    // Forward play: start 1000 and end 2000, with nothing held before and 512 frames after, give
    // 1000 and 1488; a position smaller than its held count clamps to 0.
    chunk->nStartPos = chunk->nStartPos >= heldBefore ? chunk->nStartPos - heldBefore : 0;
    chunk->nEndPos = chunk->nEndPos >= heldAfter ? chunk->nEndPos - heldAfter : 0;
}

// ---- the ends ------------------------------------------------------------

int WPassThroughProcessor::Enable(int broadcast, int on)
{
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Enable(broadcast, on); });
}

int WPassThroughProcessor::Clear(int broadcast)
{
    // The queue is emptied before forwarding, so the stage clears even when broadcast is 0.
    queue.Clear();
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Clear(broadcast); });
}

int WPassThroughProcessor::Flush(int broadcast)
{
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Flush(broadcast); });
}

// ---- the head -------------------------------------------------------------

int WInputProcessor::PushData(ChunkRecord* chunk)
{
    // The head has no queue and no output function, so without a next stage it refuses the chunk.
    if (!pNext)
        return 0;
    HandOverReport();
    return pNext->PushData(chunk);
}

int WInputProcessor::Command(std::uint32_t word1, std::uint32_t word2, std::uint32_t word3)
{
    // Unlike PushData, a command with no next stage counts as success.
    if (!pNext)
        return 1;
    HandOverReport();
    return pNext->Command(word1, word2, word3);
}

int WInputProcessor::Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                               std::uint32_t bitsPerSample)
{
    // The head neither checks nor stores the format; it only forwards when broadcast.
    return Forward(broadcast, 1, [&](WAudioProcessor* next) {
        return next->Configure(broadcast, sampleRate, channels, bitsPerSample);
    });
}

// ---- the tail -------------------------------------------------------------

int WOutputProcessor::PushData(ChunkRecord* chunk)
{
    if (pNext) {
        HandOverReport();
        return pNext->PushData(chunk);
    }
    if (queue.Add(chunk))
        return 1;
    Report("WOutputProcessor::PushData->Can't add data to queue.");
    return 0;
}

int WOutputProcessor::Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                                std::uint32_t bitsPerSample)
{
    // A silent check: rate 0, or channels other than 1 and 2, fail with no message, and odd bit
    // depths are stored with no message either.
    if (!CheckAndStoreFormat(nullptr, nullptr, sampleRate, channels, bitsPerSample))
        return 0;
    return Forward(broadcast, 1, [&](WAudioProcessor* next) {
        return next->Configure(broadcast, sampleRate, channels, bitsPerSample);
    });
}
