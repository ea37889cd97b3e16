#include "platform/WritableFile.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WritableFile::Create(const std::string& path)
{
    Close();
    // Only a regular file is created or emptied: writes into a FIFO would
    // block once the pipe is full, and a device must not be truncated. The
    // open itself does not wait (a FIFO put in place since the look), and
    // what it opened is looked at again before it is emptied.
    if (!MayCreateRegularFile(path))
        return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void WritableFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

// Repeats a read or write until all bytes moved, the end, or an error.
template <typename Buffer, typename Call>
std::uint32_t MoveAll(int fd, Buffer* buffer, std::uint32_t bytes, Call call)
{
    std::uint32_t done = 0;
    while (fd >= 0 && done < bytes) {
        const ssize_t n = call(fd, buffer + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

}  // namespace

std::uint32_t WritableFile::Read(void* buffer, std::uint32_t bytes)
{
    return MoveAll(m_fd, static_cast<char*>(buffer), bytes, &::read);
}

std::uint32_t WritableFile::Write(const void* buffer, std::uint32_t bytes)
{
    return MoveAll(m_fd, static_cast<const char*>(buffer), bytes, &::write);
}

bool WritableFile::Seek(std::uint64_t offset)
{
    return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t WritableFile::Tell() const
{
    return m_fd >= 0 ? static_cast<std::int64_t>(::lseek(m_fd, 0, SEEK_CUR)) : -1;
}

}  // namespace platform
