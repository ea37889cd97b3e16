/*
 * Diagnostic lines go to one process-wide sink guarded by a mutex. Only when no sink is installed,
 * or the sink returns false, is the line formatted for OutputDebugStringA.
 */
#include "platform/Log.h"

#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {
std::mutex g_sinkMutex;
LogSink g_sink;
}  // namespace

void SetLogSink(LogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

bool WriteLog(const LogRecord& record)
{
    LogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        // The sink is copied under the lock and called after the lock is released, so a sink may
        // log or call SetLogSink without deadlocking on the mutex.
        sink = g_sink;
    }
    return sink && sink(record);
}

void LogLine(const char* file, int line, const char* function, const char* message)
{
    LogRecord record;
    record.file = file;
    record.line = line;
    record.function = function;
    record.message = message;
    if (WriteLog(record))
        return;
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s %s:%d\n", message, function, file, line);
    OutputDebugStringA(text);
}

void LogFormatted(const char* file, int line, const char* function, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    // A formatted message longer than 1023 characters is cut short.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LogLine(file, line, function, message);
}

}  // namespace platform
