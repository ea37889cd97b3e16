/*
 * Turns each log record into one line and, under one mutex, echoes it to stderr, appends it to the
 * open log file and keeps it among the recent lines. The constructor installs Write as the
 * platform log sink, and the destructor clears that sink again.
 */
#include "kit/SLogManager.h"

#include <cstdio>

namespace SOUI {

SLogManager::SLogManager()
{
    platform::SetLogSink([this](const platform::LogRecord& r) { return Write(r); });
}

SLogManager::~SLogManager()
{
    // The sink is cleared here, while the members still exist, so no record reaches Write on a
    // half-destroyed object.
    platform::SetLogSink({});
}

bool SLogManager::SetLogFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_file.close();
    m_file.open(path, std::ios::app);
    return m_file.is_open();
}

bool SLogManager::Write(const platform::LogRecord& r)
{
    // Null fields become empty text, so the line keeps all of its space-separated slots.
    std::string line = std::string(r.tag ? r.tag : "") + " " + std::to_string(r.level) + " " +
        (r.message ? r.message : "") + " " + (r.function ? r.function : "") + " " + (r.file ? r.file : "") + ":" +
        std::to_string(r.line);
    std::lock_guard lock(m_mutex);
    if (m_echo)
        std::fprintf(stderr, "%s\n", line.c_str());
    if (m_file.is_open()) {
        m_file << line << '\n';
        m_file.flush();
    }
    m_recent.push_back(line);
    // Once the 201st line arrives, the oldest is dropped, so RecentLines returns at most 200.
    if (m_recent.size() > 200)
        m_recent.pop_front();
    return true;
}

std::vector<std::string> SLogManager::RecentLines() const
{
    std::lock_guard lock(m_mutex);
    return {m_recent.begin(), m_recent.end()};
}

}  // namespace SOUI
