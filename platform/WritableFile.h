// A file opened for reading and writing, created anew (truncated when it
// exists), for output the engine writes and patches in place.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

class WritableFile {
public:
    WritableFile() = default;
    ~WritableFile() { Close(); }
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    // Creates (or truncates) the file at a UTF-8 path; false when it cannot.
    bool Create(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes moved; fewer than asked only at the end of the file (read) or on
    // an error (write: a full disk, an I/O error).
    std::uint32_t Read(void* buffer, std::uint32_t bytes);
    std::uint32_t Write(const void* buffer, std::uint32_t bytes);
    bool Seek(std::uint64_t offset);
    // The current offset, -1 on failure.
    std::int64_t Tell() const;

private:
    int m_fd = -1;
};

}  // namespace platform
