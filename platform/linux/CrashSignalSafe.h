// What the crash handler's code may use once a fatal signal has arrived:
// raw system calls, so that no library wrapper (a sanitizer's interceptors
// included) inspects the memory being dumped, and text built in fixed
// buffers without stdio or the heap. Everything here is async-signal-safe.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::crash {

// ::syscall returns -1 and sets errno on failure, which is what WriteAll's EINTR check reads.
inline long SysWrite(int fd, const void* data, std::size_t size)
{
    return ::syscall(SYS_write, fd, data, size);
}
inline long SysPwrite(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    // Writes at an absolute offset without moving the descriptor's file position.
    return ::syscall(SYS_pwrite64, fd, data, size, static_cast<off_t>(offset));
}
inline long SysRead(int fd, void* data, std::size_t size)
{
    return ::syscall(SYS_read, fd, data, size);
}
inline int SysOpen(const char* path, int flags, int mode = 0)
{
    // The mode matters only with O_CREAT; AT_FDCWD resolves relative paths from the current
    // directory, as open() does.
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
inline void SysClose(int fd)
{
    ::syscall(SYS_close, fd);
}
// The result is discarded: CreateFolderChain calls this on folders that already exist.
inline void SysMkdir(const char* path)
{
    ::syscall(SYS_mkdirat, AT_FDCWD, path, 0700);
}

inline bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    // Short writes resume where they stopped; a zero-byte write counts as failure, so the loop
    // cannot spin forever.
    while (size > 0) {
        long n = SysWrite(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Appends to a zero-terminated buffer, never past its end.
class TextBuffer {
public:
    // Writes the terminator at once, so size must be at least 1.
    TextBuffer(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = 0; }

    TextBuffer& Str(const char* s)
    {
        while (*s)
            Put(*s++);
        return *this;
    }
    TextBuffer& Dec(std::int64_t value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        // The magnitude is taken in unsigned arithmetic, so the most negative value does not
        // overflow; Dec(-7, 3) gives "-007", since the sign goes before the zero padding.
        std::uint64_t v = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        // Padding stops at 20 digits to stay inside the 24-byte array.
        while (n < minDigits && n < 20)
            digits[n++] = '0';
        if (value < 0)
            Put('-');
        while (n > 0)
            Put(digits[--n]);
        return *this;
    }
    TextBuffer& Hex(std::uint64_t value)
    {
        Str("0x");
        bool started = false;
        for (int shift = 60; shift >= 0; shift -= 4) {
            unsigned d = (value >> shift) & 0xF;
            // Leading zero nibbles are skipped; shift 0 still prints one digit, so 0 gives "0x0".
            if (d != 0 || started || shift == 0) {
                Put("0123456789abcdef"[d]);
                started = true;
            }
        }
        return *this;
    }

    bool Overflowed() const { return m_overflow; }
    std::size_t Length() const { return m_length; }
    const char* Data() const { return m_buffer; }

private:
    void Put(char c)
    {
        // One byte is kept for the terminator: with size 4, at most 3 characters fit, and later
        // ones are dropped and flagged.
        if (m_length + 1 >= m_size) {
            m_overflow = true;
            return;
        }
        m_buffer[m_length++] = c;
        m_buffer[m_length] = 0;
    }

    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
    bool m_overflow = false;
};

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t to)
{
    // For example, AlignUp(5000, 4096) is 8192; to must not be zero.
    return (value + to - 1) / to * to;
}

}  // namespace platform::crash
