/*
 * Returns milliseconds from the monotonic clock, cut to 32 bits so the count wraps about every
 * 49.7 days, unless a tick source set through SetTickSource replaces it.
 */
#include "platform/Clock.h"

#include <time.h>

namespace platform {

namespace {
std::function<std::uint32_t()>& TickSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}
}  // namespace

std::uint32_t GetTickCount()
{
    if (const auto& source = TickSource())
        return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

void SetTickSource(std::function<std::uint32_t()> source)
{
    TickSource() = std::move(source);
}

}  // namespace platform
