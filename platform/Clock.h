// Milliseconds since an arbitrary start, from the monotonic clock, wrapping
// at 32 bits like the tick count the program was designed with.
#pragma once
#include <cstdint>

namespace platform {
std::uint32_t GetTickCount();
}
