/*
 * Reads a whole regular file into anonymous private memory and then makes that memory read-only.
 * It also records the file's device and inode, so a caller can later compare them with
 * IdentifyFile on the path.
 */
#include "platform/PrivateFileCopy.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IdentifyFile(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool PrivateFileCopy::Open(const std::string& path, std::uint64_t maxBytes)
{
    // Closing first means a failed Open always leaves the object closed.
    Close();
    struct stat st {};
    const int fd = OpenRegularFileForReading(path, &st);
    if (fd < 0)
        return false;
    if (st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t got = 0;
    // An empty file maps nothing: m_data stays null and m_size is 0, yet Open still succeeds.
    if (size > 0) {
        // Anonymous memory of its own: a failure is an answer here, never an
        // exception, and the pages go back to the system at close.
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        m_data = static_cast<std::uint8_t*>(memory);
        m_reserved = size;
        // Reads at most the size seen at open. If the file shrank, m_size ends below m_reserved,
        // and Close unmaps by m_reserved.
        while (got < size) {
            const ssize_t n = ::pread(fd, m_data + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(fd);
                Close();
                return false;
            }
            if (n == 0)
                break;  // the file shrank while it was read
            got += static_cast<std::uint64_t>(n);
        }
        ::mprotect(m_data, m_reserved, PROT_READ);
    }
    ::close(fd);
    m_size = got;
    // The identity comes from fstat on the opened descriptor, so it names what was actually read
    // even if the path was replaced afterwards.
    m_identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    m_open = true;
    return true;
}

void PrivateFileCopy::Close()
{
    if (m_data)
        ::munmap(m_data, m_reserved);
    m_data = nullptr;
    m_size = 0;
    m_reserved = 0;
    m_identity = {};
    m_open = false;
}

}  // namespace platform
