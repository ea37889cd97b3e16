// A read-only view of a whole file (mmap). An empty file opens with a null
// view of size 0; the view lives until Close or destruction.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

class ReadOnlyFileMapping {
public:
    ReadOnlyFileMapping() = default;
    ~ReadOnlyFileMapping() { Close(); }
    ReadOnlyFileMapping(const ReadOnlyFileMapping&) = delete;
    ReadOnlyFileMapping& operator=(const ReadOnlyFileMapping&) = delete;

    // Opens and maps a file given as a UTF-8 path; false when it cannot be
    // opened, is not a regular file or cannot be mapped.
    bool Open(const std::string& path);
    void Close();

    bool IsOpen() const { return m_open; }
    const std::uint8_t* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }

private:
    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
    bool m_open = false;
};

}  // namespace platform
