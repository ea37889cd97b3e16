// Alternate signal stacks: the crash handler runs on one, so that a stack
// overflow can still be reported.
#pragma once
#include <csignal>

namespace platform::crash {

// Maps a stack and makes it the thread's alternate signal stack; nullptr
// when either fails. The previous one goes to `previous` when given.
void* InstallAltStack(stack_t* previous);

}  // namespace platform::crash
