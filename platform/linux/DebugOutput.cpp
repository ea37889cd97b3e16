/*
 * Sends debug text to standard error, ignoring a null pointer.
 */
#include "platform/DebugOutput.h"

#include <cstdio>

namespace platform {

void OutputDebugStringA(const char* text)
{
    if (text)
        std::fputs(text, stderr);
}

}  // namespace platform
