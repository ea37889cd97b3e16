// The kit's log manager: installed as the process's log sink, it writes each
// line with its tag, level, file, line and function to stderr and, when set,
// to a log file, and keeps the recent lines for inspection.
#pragma once
#include "platform/Log.h"

#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace SOUI {

class SLogManager {
public:
    SLogManager();
    ~SLogManager();  // removes itself as the sink
    SLogManager(const SLogManager&) = delete;
    SLogManager& operator=(const SLogManager&) = delete;

    bool SetLogFile(const std::string& path);
    void SetEchoToStderr(bool on) { m_echo = on; }
    // Lines are formatted "<tag> <level> <message> <function> <file>:<line>".
    std::vector<std::string> RecentLines() const;
    bool Write(const platform::LogRecord& rec);

private:
    mutable std::mutex m_mutex;
    std::ofstream m_file;
    std::deque<std::string> m_recent;
    bool m_echo = true;
};

}  // namespace SOUI
