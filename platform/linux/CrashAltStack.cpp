/*
 * Gives the constructing thread a 128 KiB mapped alternate signal stack and remembers the one it
 * replaced. Because sigaltstack works per thread, the destructor acts on the thread that runs it:
 * it restores the old stack and unmaps its own only while its stack is still installed and not in
 * use.
 */
#include "platform/linux/CrashAltStack.h"

#include "platform/CrashHandler.h"

#include <sys/mman.h>

namespace platform {

namespace crash {

constexpr std::size_t kAltStackSize = 128 * 1024;

void* InstallAltStack(stack_t* previous)
{
    void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return nullptr;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, previous) != 0) {
        ::munmap(stack, kAltStackSize);
        return nullptr;
    }
    return stack;
}

}  // namespace crash

CrashAltStack::CrashAltStack()
{
    stack_t previous{};
    m_stack = crash::InstallAltStack(&previous);
    m_previousStack = previous.ss_sp;
    m_previousSize = previous.ss_size;
    // Only SS_DISABLE is kept, so when there was no previous stack the destructor hands
    // sigaltstack a disabled one again.
    m_previousFlags = previous.ss_flags & SS_DISABLE;
}

CrashAltStack::~CrashAltStack()
{
    if (!m_stack)
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_stack || (current.ss_flags & SS_ONSTACK))
        return;  // replaced meanwhile, or in use: leave the mapping alone
    stack_t previous{};
    previous.ss_sp = m_previousStack;
    previous.ss_size = m_previousSize;
    previous.ss_flags = m_previousFlags;
    if (::sigaltstack(&previous, nullptr) == 0)
        ::munmap(m_stack, crash::kAltStackSize);
}

}  // namespace platform
