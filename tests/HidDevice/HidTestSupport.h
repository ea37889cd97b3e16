// Helpers shared by the device-link tests: captured log lines and counts of
// the process's open descriptors and threads.
#pragma once
#include "platform/Log.h"
#include "tests/support/ProcessCounts.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace hidtest {

// Captures every log line while alive.
class LogCapture {
public:
    // Installs a sink that captures `this`, so a record logged after this object is gone would
    // touch freed memory. Message and function are appended under one lock, so index i of both
    // vectors describes the same record.
    LogCapture()
    {
        platform::SetLogSink([this](const platform::LogRecord& record) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(record.message);
            m_functions.emplace_back(record.function);
            return true;
        });
    }
    // Clears the sink with an empty callable. Each constructor replaces the sink and each
    // destructor clears it, so two overlapping captures leave neither one attached once the first
    // of them ends.
    ~LogCapture() { platform::SetLogSink({}); }

    // Returns a copy taken under the lock, so the caller can iterate while other threads keep
    // logging.
    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Counts exact whole-line matches: records "x", "x" and "xy" give Count("x") == 2.
    int Count(const std::string& line) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    bool HasFunction(const std::string& function) const
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_functions.begin(), m_functions.end(), function) != m_functions.end();
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_functions.clear();
    }

private:
    // Mutable so the const readers can lock it, because records may arrive from other threads
    // while a test reads.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_functions;
};

using testsupport::OpenFdCount;
using testsupport::SettledThreadCount;
using testsupport::ThreadCount;

}  // namespace hidtest
