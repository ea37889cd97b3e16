#include "platform/CrashDumpReader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

CrashDumpReader::~CrashDumpReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CrashDumpReader::Fail(const char* why)
{
    m_error = why;
    return false;
}

bool CrashDumpReader::Open(const std::string& path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_sections.clear();
    m_complete = false;
    m_error.clear();
    m_header = {};
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return Fail("cannot open the file");
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail("not a regular file");
    m_fileSize = static_cast<std::uint64_t>(st.st_size);

    if (m_fileSize < sizeof m_header || !ReadAt(m_fd, &m_header, sizeof m_header, 0))
        return Fail("shorter than the header");
    if (std::memcmp(m_header.magic, kCrashDumpMagic, sizeof m_header.magic) != 0)
        return Fail("not a crash dump");
    if (m_header.version != kCrashDumpVersion)
        return Fail("unknown version");
    if (m_header.headerSize < sizeof m_header || m_header.headerSize > m_fileSize)
        return Fail("bad header size");

    std::uint64_t offset = m_header.headerSize;
    while (offset < m_fileSize) {
        CrashSectionHeader h{};
        if (m_fileSize - offset < sizeof h || !ReadAt(m_fd, &h, sizeof h, offset))
            return Fail("section header cut short");
        offset += sizeof h;
        if (h.size > m_fileSize - offset)
            return Fail("section reaches past the end of the file");
        m_sections.push_back({static_cast<CrashSection>(h.type), offset, h.size});
        offset += h.size;
        if (static_cast<CrashSection>(h.type) == CrashSection::End) {
            m_complete = true;
            break;
        }
    }
    return true;
}

std::vector<std::uint8_t> CrashDumpReader::Payload(const Section& section, std::uint64_t maxBytes) const
{
    std::vector<std::uint8_t> bytes;
    if (m_fd < 0 || section.size > maxBytes || section.offset > m_fileSize ||
        section.size > m_fileSize - section.offset)
        return bytes;
    bytes.resize(static_cast<std::size_t>(section.size));
    if (!bytes.empty() && !ReadAt(m_fd, bytes.data(), bytes.size(), section.offset))
        bytes.clear();
    return bytes;
}

bool CrashDumpReader::Read(std::uint64_t offset, void* out, std::size_t size) const
{
    if (m_fd < 0 || offset > m_fileSize || size > m_fileSize - offset)
        return false;
    return ReadAt(m_fd, out, size, offset);
}

std::vector<std::string> CrashDumpReader::DescribeBacktrace() const
{
    struct Mapping {
        std::uint64_t start, end, offset;
        std::string path;
    };
    std::vector<Mapping> mappings;
    if (const Section* maps = Find(CrashSection::Maps)) {
        std::vector<std::uint8_t> text = Payload(*maps);
        std::istringstream lines(std::string(text.begin(), text.end()));
        for (std::string line; std::getline(lines, line);) {
            unsigned long long start = 0, end = 0, offset = 0;
            int pathAt = -1;
            if (std::sscanf(line.c_str(), "%llx-%llx %*4s %llx %*s %*s %n", &start, &end, &offset, &pathAt) < 3 ||
                pathAt < 0 || static_cast<std::size_t>(pathAt) >= line.size() || line[pathAt] != '/')
                continue;
            mappings.push_back({start, end, offset, line.substr(static_cast<std::size_t>(pathAt))});
        }
    }

    std::vector<std::string> described;
    const Section* frames = Find(CrashSection::Backtrace);
    if (!frames)
        return described;
    std::vector<std::uint8_t> bytes = Payload(*frames);
    for (std::size_t i = 0; i + sizeof(std::uint64_t) <= bytes.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t address;
        std::memcpy(&address, &bytes[i], sizeof address);
        char text[40];
        std::snprintf(text, sizeof text, "0x%" PRIx64, address);
        std::string line = text;
        for (const Mapping& m : mappings) {
            if (address >= m.start && address < m.end) {
                std::snprintf(text, sizeof text, "+0x%" PRIx64, address - m.start + m.offset);
                line += " " + m.path + text;
                break;
            }
        }
        described.push_back(std::move(line));
    }
    return described;
}

const CrashDumpReader::Section* CrashDumpReader::Find(CrashSection type) const
{
    for (const Section& s : m_sections)
        if (s.type == type)
            return &s;
    return nullptr;
}

}  // namespace platform
