// A 54-byte PNG (signature, a 1 × 1 IHDR, then the start of a text chunk
// that declares 2^31 − 1 bytes) and a probe of the process's peak memory, for
// the tests that show a PNG loader refusing it without allocating its
// declared size.
#pragma once
#include <sys/resource.h>

#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> OversizedTextChunkPng()
{
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x7F, 0xFF, 0xFF,
            0xFF, 0x74, 0x45, 0x58, 0x74, 0x43, 0x6F, 0x6D, 0x6D, 0x65, 0x6E, 0x74, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F};
}

// How far `run` raised the process's peak resident size, in KB (0 when the
// process had been bigger before: the probe can miss growth, never invent it).
template <class Fn>
long PeakRssGrowthKb(Fn&& run)
{
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    run();
    getrusage(RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss;
}

}  // namespace testsupport
