/*
 * Maps a regular file read-only into memory so its bytes can be read in place; Open first drops
 * any earlier mapping, and Close unmaps it and resets size and state.
 */
#include "platform/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool ReadOnlyFileMapping::Open(const std::string& path)
{
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // An empty file gets no mapping, since mmap refuses a zero length: it opens with size 0 and
    // null data.
    if (st.st_size > 0) {
        void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        m_data = static_cast<const std::uint8_t*>(view);
    }
    ::close(fd);  // the mapping keeps the file
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_open = true;
    return true;
}

void ReadOnlyFileMapping::Close()
{
    if (m_data)
        ::munmap(const_cast<std::uint8_t*>(m_data), static_cast<size_t>(m_size));
    m_data = nullptr;
    m_size = 0;
    m_open = false;
}

}  // namespace platform
