// A read-only view of a whole regular file, as one block of memory.
//
// The file is mapped, not read: opening costs the same for any size, and
// only the pages a reader touches are read and kept. An open view holds no
// descriptor (a player may queue thousands of files), only its mappings. A
// mapped file that another program (or our own output) shrinks, cuts or
// replaces in place would make a read past its new end fault (SIGBUS) and
// end the process. Each view's pages are known to a handler of that signal:
// a hardware fault inside a view puts zero pages in place of the file's from
// the faulting page to the view's end, and the read goes on, finding zeros.
//
// A cut belongs to the read that met it: a FileViewRead around one read (a
// decode, a tag read) says whether that read met it, and the view is the
// file's again before and after it, so a later read of the intact part works
// and a later read past the cut faults anew. The file's pages are mapped
// again from a page of it that the view keeps mapped apart, so this holds
// whatever became of the file's name (renamed, replaced, deleted). Any other
// SIGBUS (one sent by a program, a fault outside every view) goes on as if
// the views' handler were not there: to the handler that was there before
// (the crash handler, a sanitizer's) or the default action, which ends the
// process.
//
// One page of zeros follows the file's bytes in every view, so a reader
// that looks a few bytes past the end (libmad's guard) finds zeros there.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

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
    // Whether any read since the view was opened found the file shorter than
    // the view (for a reader that reads the whole view once).
    bool WasCut() const;

private:
    friend class FileViewRead;
    // Faults repaired in the view since it was opened.
    std::uint32_t Repairs() const;
    // Maps the file again where faults put zero pages; false when zero pages
    // stay (the mapping failed).
    bool RestoreCutPages() const;
    // A descriptor of the view's file opened by the name it was opened by;
    // -1 when that name no longer leads to it (renamed, replaced, deleted).
    int Reopen() const;

    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;    // the file's bytes
    std::uint64_t m_length = 0;  // the mapped length, zero page included
    int m_slot = -1;             // the view's entry among the guarded ranges
    // The file's first page, mapped shared on its own and never read: the
    // file's pages are mapped again from it over zero pages, with no
    // descriptor and no name needed.
    void* m_anchor = nullptr;
    std::string m_path;
    FileIdentity m_identity;
    bool m_open = false;
};

// One read of a view, from start to end on one thread; the reads of one
// view are serialised by its users (the player's decoding lock). At its start
// and at its end the view is the file's again wherever an earlier read met
// the cut; should that fail, the zero pages stay, and a read that began with
// them in place is told of a cut. A null or closed view is a read of no file:
// it never meets a cut.
class FileViewRead {
public:
    enum class Check {
        Faults,  // a fault repaired during the read
        // That, or the file's bytes under the view not all there, or
        // written anew, during the read: the end of a cut's last page reads
        // as zeros without a fault, so a read that returns the bytes it read
        // (a tag read) needs this. The file is looked at through a
        // descriptor held for the read. A file that only grew past the view
        // (a recording, a download) left the bytes the read used as they
        // were: no cut. A change that did not grow it (a write over its
        // bytes, a cut refilled) is one, and so is growth that wrote the
        // view's last bytes anew (a cut refilled past the view's end). When
        // the name no longer leads to the view's file, faults alone judge.
        FaultsOrFile
    };
    explicit FileViewRead(const FileView* view, Check check = Check::Faults);
    ~FileViewRead();
    FileViewRead(const FileViewRead&) = delete;
    FileViewRead& operator=(const FileViewRead&) = delete;

    // Whether the read found zeros (or, checking the file, may have found
    // bytes) where the file's bytes were not: it met the cut, and fails.
    bool MetCut() const;

private:
    // The file's size and the time its bytes last changed (a cut, a write);
    // a size of -1 when they cannot be had. Not the inode's change time,
    // which a rename over the file's name or a new link moves as well.
    struct FileStamp {
        std::int64_t size = -1;
        std::int64_t modified = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp Stamp() const;
    // The stamp once a write under way has ended.
    FileStamp SettledStamp() const;
    // Whether the file grew since the read began, `now` its stamp.
    bool GrewSinceStart(FileStamp now) const;
    // The view's last bytes as the file has them now: a file cut below the
    // view's end and grown again past it has them written anew.
    static constexpr std::uint64_t kTail = 4096;
    std::vector<std::uint8_t> Tail() const;

    const FileView* m_view;
    Check m_check;
    std::uint32_t m_repairs = 0;
    bool m_beganCut = false;  // zero pages were still in the view at the start
    int m_fd = -1;            // the view's file while the read lasts (FaultsOrFile)
    FileStamp m_before;
    std::vector<std::uint8_t> m_tail;
};

// For a SIGBUS handler installed over the views' own (the crash handler):
// repairs a hardware fault (BUS_ADRERR, sent by the kernel) inside a view as
// described above; false for any other signal. Async-signal-safe.
bool RepairFileViewFault(const siginfo_t* info);

}  // namespace platform
