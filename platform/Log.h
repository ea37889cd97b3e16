// The one place diagnostics go. The window kit installs its log manager as
// the sink; until then (or when the sink refuses a line) callers fall back to
// the debugger output channel.
#pragma once
#include <functional>

namespace platform {

struct LogRecord {
    int logger = 0;
    int level = 4;
    const char* tag = "soui";
    const char* file = "";
    int line = 0;
    const char* function = "";
    const char* message = "";
};

using LogSink = std::function<bool(const LogRecord&)>;

// Installs (or, with an empty function, removes) the process's log sink.
void SetLogSink(LogSink sink);

// Hands the record to the sink; false when there is none or it refused.
bool WriteLog(const LogRecord& record);

// WriteLog, else OutputDebugStringA("<message> <function> <file>:<line>\n").
void LogLine(const char* file, int line, const char* function, const char* message);

}  // namespace platform

// Formats printf-style and logs with the caller's file, line and function.
#define ZR5_LOG(...) ::platform::LogFormatted(__FILE__, __LINE__, __func__, __VA_ARGS__)

namespace platform {
void LogFormatted(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
}
