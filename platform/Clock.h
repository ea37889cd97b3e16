// Milliseconds since an arbitrary start, from the monotonic clock, wrapping
// at 32 bits like the tick count the program was designed with.
#pragma once
#include <cstdint>
#include <functional>

namespace platform {
std::uint32_t GetTickCount();

// Replaces the clock that GetTickCount reads, for tests that run on a virtual
// clock (the headless window backend's); an empty function restores the
// monotonic clock. Set it on the UI thread before anything reads the clock.
void SetTickSource(std::function<std::uint32_t()> source);
}  // namespace platform
