// A private, read-only copy of a whole file's bytes, read once at open.
//
// The engine's decoders read their input as one block of memory. A mapping
// of the file itself would fault (SIGBUS) as soon as another process, or
// our own output, shrinks the file; the copy cannot: once it is made, what
// happens to the file no longer matters. A file that shrinks while it is
// copied gives the bytes that were there.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Which file a name stands for: equal for two names of the same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the file a name stands for; false when there is none.
bool IdentifyFile(const std::string& path, FileIdentity& identity);

class PrivateFileCopy {
public:
    PrivateFileCopy() = default;
    ~PrivateFileCopy() { Close(); }
    PrivateFileCopy(const PrivateFileCopy&) = delete;
    PrivateFileCopy& operator=(const PrivateFileCopy&) = delete;

    // Copies the regular file at `path` (bytes as the file system takes
    // them); false when it cannot be opened or read, is not a regular file,
    // or is larger than `maxBytes`. An empty file opens with a null view of
    // size 0.
    bool Open(const std::string& path, std::uint64_t maxBytes);
    void Close();

    bool IsOpen() const { return m_open; }
    const std::uint8_t* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }
    // The file the copy was made from.
    const FileIdentity& Identity() const { return m_identity; }

private:
    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;      // bytes copied
    std::uint64_t m_reserved = 0;  // bytes of the memory holding them
    FileIdentity m_identity;
    bool m_open = false;
};

}  // namespace platform
