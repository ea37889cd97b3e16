// The debugger-output channel: diagnostics that have no log to go to. On
// Linux it writes to standard error.
#pragma once

namespace platform {
void OutputDebugStringA(const char* text);
}
