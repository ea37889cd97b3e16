// Helpers shared by the device-link tests: captured log lines and counts of
// the process's open descriptors and threads.
#pragma once
#include "platform/Log.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>

namespace hidtest {

// Captures every log line while alive.
class LogCapture {
public:
    LogCapture()
    {
        platform::SetLogSink([this](const platform::LogRecord& record) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(record.message);
            m_functions.emplace_back(record.function);
            return true;
        });
    }
    ~LogCapture() { platform::SetLogSink({}); }

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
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
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_functions;
};

inline int CountEntries(const char* folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return count;
}

inline int OpenFdCount() { return CountEntries("/proc/self/fd"); }
inline int ThreadCount() { return CountEntries("/proc/self/task"); }

// A joined thread can still be listed in /proc/self/task for a moment while
// the kernel reaps it; give the count a bounded while to settle on `expected`.
inline int SettledThreadCount(int expected)
{
    int count = ThreadCount();
    for (int i = 0; i < 200 && count != expected; ++i) {
        usleep(10000);
        count = ThreadCount();
    }
    return count;
}

}  // namespace hidtest
