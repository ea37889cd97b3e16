// A read-only view of a whole regular file, as one block of memory.
//
// The file is mapped, not read: opening costs the same for any size, and
// only the pages a reader touches are read and kept. A mapped file that
// another program (or our own output) shrinks, cuts or replaces in place
// would make a read past its new end fault (SIGBUS) and end the process.
// Each view's pages are known to a handler of that signal: a fault inside a
// view puts zero pages in place of the file's from the faulting page to the
// view's end, marks the view cut, and the read goes on, finding zeros. The
// reader looks at WasCut() and ends where the file ended. A fault anywhere
// else goes to the handler that was there before (the crash handler, a
// sanitizer's) or takes the default action.
//
// One page of zeros follows the file's bytes in every view, so a reader
// that looks a few bytes past the end (libmad's guard) finds zeros there.
#pragma once
#include <csignal>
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

class FileView {
public:
    FileView() = default;
    ~FileView() { Close(); }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Maps the regular file at a UTF-8 path (opened as OpenRegularFileForReading
    // opens it, so a FIFO is refused without waiting); false when it cannot.
    // An empty file opens with a null view of size 0.
    bool Open(const std::string& path);
    void Close();

    bool IsOpen() const { return m_open; }
    const std::uint8_t* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }
    // The file the view was made from.
    const FileIdentity& Identity() const { return m_identity; }
    // Whether a read found the file shorter than the view: from the page it
    // touched on, the view holds zeros, not the file.
    bool WasCut() const;

private:
    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;    // the file's bytes
    std::uint64_t m_length = 0;  // the mapped length, zero page included
    int m_slot = -1;             // the view's entry among the guarded ranges
    FileIdentity m_identity;
    bool m_open = false;
};

// For a SIGBUS handler installed over the views' own (the crash handler):
// repairs a fault inside a view as described above; false for any other
// fault. Async-signal-safe.
bool RepairFileViewFault(const siginfo_t* info);

}  // namespace platform
