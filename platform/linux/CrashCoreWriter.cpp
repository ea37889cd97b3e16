/*
 * Writes an ELF core dump of the current process from inside the crash handler to an open
 * descriptor. WriteDump first gathers the mappings and /proc data into the shared scratch state.
 * It then builds the crashing thread's status, the process and signal info and the module's own
 * notes, and sums every note's size before writing anything, because the program headers that come
 * first must carry each segment's file offset. Headers and notes then go out in order through
 * CoreWriter, whose offset and failure flag carry across all writes. Memory is placed by offset
 * after the notes, starting on a page boundary, and the first failed write stops all further
 * output.
 */
#include "platform/linux/CrashCoreWriter.h"

#include "platform/CrashDumpFormat.h"
#include "platform/linux/CrashProcFiles.h"
#include "platform/linux/CrashSignalSafe.h"
#include "platform/linux/CrashState.h"
#include "platform/linux/CrashThreadSnapshots.h"

#include <cstring>

#include <elf.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::crash {

namespace {

constexpr std::uint32_t kNoteFile = 0x46494c45;     // NT_FILE
constexpr std::uint32_t kNoteSiginfo = 0x53494749;  // NT_SIGINFO

// Writes the file sequentially for the headers and notes, and by offset for
// the memory. Any failed write marks the dump as failed.
class CoreWriter {
public:
    // The descriptor is expected at file position 0: Write appends at the current position, while
    // Memory writes at offsets counted from the start of the file.
    explicit CoreWriter(int fd) : m_fd(fd) {}

    bool Ok() const { return m_ok; }
    std::uint64_t Offset() const { return m_offset; }

    // After the first failure every later Write does nothing and the offset stops counting, so
    // Ok() tells whether the whole sequence succeeded.
    void Write(const void* data, std::size_t size)
    {
        if (m_ok && !WriteAll(m_fd, data, size))
            m_ok = false;
        if (m_ok)
            m_offset += size;
    }

    // Sizes must not exceed 8, the length of the zero buffer; the callers pass alignment
    // remainders of 0 to 3 and the single NUL byte of a path.
    void Pad(std::size_t size)
    {
        static const char zeros[8] = {};
        Write(zeros, size);
    }

    // One complete note is the header, the owner name padded to 4 and the descriptor padded to 4,
    // matching NoteSize; a 10-byte descriptor gets 2 padding bytes.
    void Note(const char* owner, std::uint32_t type, const void* desc, std::size_t size)
    {
        NoteHeader(owner, type, size);
        Write(desc, size);
        Pad(AlignUp(size, 4) - size);
    }

    // WriteFileNote calls this alone and streams the descriptor itself; n_namesz counts the NUL,
    // so "CORE" gives 5 and 3 padding bytes.
    void NoteHeader(const char* owner, std::uint32_t type, std::size_t size)
    {
        Elf64_Nhdr h{};
        h.n_namesz = static_cast<Elf64_Word>(std::strlen(owner) + 1);
        h.n_descsz = static_cast<Elf64_Word>(size);
        h.n_type = type;
        Write(&h, sizeof h);
        Write(owner, h.n_namesz);
        Pad(AlignUp(h.n_namesz, 4) - h.n_namesz);
    }

    // Copies process memory to a file offset. The kernel reads it for us, so
    // a page that vanished meanwhile gives EFAULT instead of a second fault;
    // such pages stay holes in the file.
    void Memory(std::uintptr_t address, std::uint64_t size, std::uint64_t at, std::uint64_t pageSize)
    {
        while (m_ok && size > 0) {
            // At most 1 MiB goes out per call; a short count only advances the position, and the
            // loop goes on with the rest.
            std::size_t chunk = size > (1u << 20) ? (1u << 20) : static_cast<std::size_t>(size);
            long n = SysPwrite(m_fd, reinterpret_cast<const void*>(address), chunk, at);
            if (n < 0 && errno == EINTR)
                continue;
            // Skips from the faulting address to the next page boundary: with 4096-byte pages and
            // an address 2048 bytes into a page, 2048 bytes are skipped, clamped to what remains.
            if (n < 0 && errno == EFAULT) {
                std::uint64_t skip = pageSize - (address % pageSize);
                if (skip > size)
                    skip = size;
                address += skip;
                at += skip;
                size -= skip;
                continue;
            }
            // A return of 0 also counts as failure, so the loop cannot spin without progress.
            if (n <= 0) {
                m_ok = false;
                return;
            }
            address += static_cast<std::uint64_t>(n);
            at += static_cast<std::uint64_t>(n);
            size -= static_cast<std::uint64_t>(n);
        }
    }

private:
    int m_fd;
    bool m_ok = true;
    std::uint64_t m_offset = 0;
};

// Must agree byte for byte with what Note writes: for "CORE" and a 10-byte descriptor it gives 12
// + 8 + 12 = 32 bytes.
std::size_t NoteSize(const char* owner, std::size_t size)
{
    return sizeof(Elf64_Nhdr) + AlignUp(std::strlen(owner) + 1, 4) + AlignUp(size, 4);
}

// The NT_FILE descriptor holds a count and a page size, then three 64-bit numbers per file-backed
// region, then the NUL-terminated paths; two files with 10- and 20-character paths give 16 + 48 +
// 11 + 21 = 96 bytes.
std::size_t FileNoteSize()
{
    std::size_t size = 2 * sizeof(std::uint64_t);
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i)
        if (g_scratch.regions[i].isFile)
            size += 3 * sizeof(std::uint64_t) + g_scratch.regions[i].pathLength + 1;
    return size;
}

void WriteFileNote(CoreWriter& out)
{
    std::size_t size = FileNoteSize();
    out.NoteHeader("CORE", kNoteFile, size);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i)
        count += g_scratch.regions[i].isFile ? 1 : 0;
    std::uint64_t head[2] = {count, g_crash.pageSize};
    out.Write(head, sizeof head);
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        if (!r.isFile)
            continue;
        // The file offset is stored in pages, as NT_FILE expects.
        std::uint64_t entry[3] = {r.start, r.end, r.fileOffset / g_crash.pageSize};
        out.Write(entry, sizeof entry);
    }
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        if (!r.isFile)
            continue;
        out.Write(g_scratch.maps + r.pathAt, r.pathLength);
        // Writes each path's NUL terminator, which FileNoteSize counts as the +1.
        out.Pad(1);
    }
    // Pads the total counted by FileNoteSize up to 4 bytes, so the bytes written match NoteSize
    // for this note.
    out.Pad(AlignUp(size, 4) - size);
}

// Large regions: only the runs of resident pages; a batch that mincore()
// refuses (unmapped meanwhile) is skipped.
void WriteResidentPages(CoreWriter& out, const DumpRegion& r)
{
    const std::uint64_t page = g_crash.pageSize;
    for (std::uintptr_t batch = r.start; batch < r.end && out.Ok();) {
        std::uint64_t pages = (r.end - batch) / page;
        if (pages > kResidencyBatch)
            pages = kResidencyBatch;
        std::uintptr_t batchEnd = batch + pages * page;
        // mincore fills one byte per page into the shared residency buffer, and bit 0 of each byte
        // marks a resident page.
        if (::syscall(SYS_mincore, batch, pages * page, g_crash.residency) == 0) {
            std::uint64_t i = 0;
            while (i < pages && out.Ok()) {
                if (!(g_crash.residency[i] & 1)) {
                    ++i;
                    continue;
                }
                std::uint64_t first = i;
                while (i < pages && (g_crash.residency[i] & 1))
                    ++i;
                // Each run lands at its own place within the segment, so pages that are not
                // resident stay holes and the offsets still match the program header.
                std::uintptr_t from = batch + first * page;
                out.Memory(from, (i - first) * page, r.dumpOffset + (from - r.start), page);
            }
        }
        batch = batchEnd;
    }
}

}  // namespace

void WriteDump(int fd, int sig, const siginfo_t* info, const void* context, const timespec& now, long tid)
{
    CoreWriter out(fd);
    // Every size and offset computed below reads the region data in g_scratch, so it is gathered
    // first.
    CollectRegions();
    g_scratch.auxvLength = ReadProcFile("/proc/self/auxv", g_scratch.auxv, sizeof g_scratch.auxv);
    g_scratch.cmdlineLength = ReadProcFile("/proc/self/cmdline", g_scratch.cmdline, sizeof g_scratch.cmdline);

    elf_prstatus status;
    std::memset(&status, 0, sizeof status);
    std::uint64_t ip = 0;
    // The returned machine value becomes e_machine in the ELF header.
    std::uint32_t machine = FillStatus(context, status, &ip);
    status.pr_info.si_signo = sig;
    status.pr_info.si_code = info ? info->si_code : 0;
    status.pr_cursig = static_cast<short>(sig);
    // In a core's status note pr_pid holds a thread id; here it is the crashing thread's.
    status.pr_pid = static_cast<pid_t>(tid);
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    status.pr_sid = ::getsid(0);

    elf_prpsinfo process;
    std::memset(&process, 0, sizeof process);
    process.pr_sname = 'R';
    process.pr_uid = ::getuid();
    process.pr_gid = ::getgid();
    process.pr_pid = ::getpid();
    process.pr_ppid = status.pr_ppid;
    process.pr_pgrp = status.pr_pgrp;
    process.pr_sid = status.pr_sid;
    std::size_t nameLength = std::strlen(g_crash.moduleName);
    // At most sizeof pr_fname - 1 bytes are copied, so the zeroed field keeps a terminating NUL; a
    // 20-character name in the 16-byte field keeps its first 15.
    std::memcpy(process.pr_fname, g_crash.moduleName,
                nameLength < sizeof process.pr_fname ? nameLength : sizeof process.pr_fname - 1);
    // The NUL separators of the command line become spaces, so prog NUL -v NUL reads "prog -v ",
    // and one byte is held back for the terminator.
    std::size_t argsLength =
        g_scratch.cmdlineLength < sizeof process.pr_psargs - 1 ? g_scratch.cmdlineLength : sizeof process.pr_psargs - 1;
    for (std::size_t i = 0; i < argsLength; ++i)
        process.pr_psargs[i] = g_scratch.cmdline[i] ? g_scratch.cmdline[i] : ' ';

    siginfo_t signal;
    std::memset(&signal, 0, sizeof signal);
    if (info)
        std::memcpy(&signal, info, sizeof signal);
    // si_signo is set to sig even when info is null or holds another value.
    signal.si_signo = sig;

    std::size_t fpregsSize = 0;
    const void* fpregs = ContextFpregs(context, &fpregsSize);
    if (fpregs)
        status.pr_fpvalid = 1;

    CrashDumpRecord record{now.tv_sec, g_crash.utcOffset, 0};
    TextBuffer infoText(g_crash.text, sizeof g_crash.text);
    infoText.Str("module=").Str(g_crash.moduleName).Str("\nexe=").Str(g_crash.exePath).Str("\n");
    // Threads that did not report their registers themselves: those the
    // kernel gave a stack pointer and program counter for, and those the
    // dump holds no registers of.
    const std::size_t threadCount = g_crash.threadCount.load();
    // Two passes, one line each: kind 0 lists threads whose snapshot came from the kernel, and
    // kind 1 lists those from neither the kernel nor the signal. A line appears only if some
    // thread matched, such as "threads without registers=4102 4107".
    for (int kind = 0; kind < 2; ++kind) {
        bool any = false;
        for (std::size_t i = 0; i < threadCount; ++i) {
            const int state = g_crash.threads[i].filled.load();
            if (state == kSnapshotFromSignal || (kind == 0) != (state == kSnapshotFromKernel))
                continue;
            infoText
                .Str(any             ? " "
                         : kind == 0 ? "threads with stack and program counter only="
                                     : "threads without registers=")
                .Dec(g_crash.threads[i].tid.load());
            any = true;
        }
        if (any)
            infoText.Str("\n");
    }

    const int frameCount = g_crash.frameCount;
    std::uint64_t frames[kMaxFrames];
    // Frames are stored as 64-bit values, so each takes 8 bytes in the note whatever the pointer
    // width.
    for (int i = 0; i < frameCount; ++i)
        frames[i] = reinterpret_cast<std::uintptr_t>(g_crash.frames[i]);
    std::size_t framesSize = static_cast<std::size_t>(frameCount) * sizeof frames[0];

    // The other threads that answered, each with its own status note (and
    // floating-point note) after everything of the crashing thread's.
    std::size_t threadNotesSize = 0;
    // Must count exactly the notes the loop after the backtrace writes, under the same HasSnapshot
    // and x86_64 conditions; otherwise notesSize and every data offset would be wrong.
    for (std::size_t i = 0; i < threadCount; ++i) {
        const ThreadSnapshot& t = g_crash.threads[i];
        if (!HasSnapshot(t))
            continue;
        threadNotesSize += NoteSize("CORE", sizeof t.status);
#if defined(__x86_64__)
        if (t.hasFpregs)
            threadNotesSize += NoteSize("CORE", sizeof t.fpregs);
#endif
    }
    // This is the sum of every note in the order written below; it sets the PT_NOTE size and where
    // the memory data starts, so any note written there must be counted here.
    std::size_t notesSize = threadNotesSize + NoteSize("CORE", sizeof status) + NoteSize("CORE", sizeof process) +
        NoteSize("CORE", sizeof signal) + NoteSize("CORE", g_scratch.auxvLength) +
        (fpregs ? NoteSize("CORE", fpregsSize) : 0) + NoteSize("CORE", FileNoteSize()) +
        NoteSize(kCrashNoteOwner, sizeof record) + NoteSize(kCrashNoteOwner, infoText.Length()) +
        NoteSize(kCrashNoteOwner, g_scratch.mapsLength) + NoteSize(kCrashNoteOwner, framesSize);

    // One PT_NOTE header plus one PT_LOAD header per region.
    const std::size_t headerCount = 1 + g_scratch.regionCount;
    const std::uint64_t notesAt = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
    // For example, 10 regions give notesAt = 64 + 11 × 56 = 680, and with 5000 bytes of notes the
    // data starts at 8192 for 4096-byte pages.
    std::uint64_t dataAt = AlignUp(notesAt + notesSize, g_crash.pageSize);
    // Segments without bytes in the file still get the offset where they
    // would start, as debuggers expect.
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        DumpRegion& r = g_scratch.regions[i];
        r.dumpOffset = dataAt;
        if (r.dumped)
            dataAt += r.end - r.start;
    }

    Elf64_Ehdr ehdr{};
    std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
    ehdr.e_ident[EI_CLASS] = ELFCLASS64;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
#else
    ehdr.e_ident[EI_DATA] = ELFDATA2MSB;
#endif
    ehdr.e_ident[EI_VERSION] = EV_CURRENT;
    ehdr.e_ident[EI_OSABI] = ELFOSABI_NONE;
    ehdr.e_type = ET_CORE;
    ehdr.e_machine = static_cast<Elf64_Half>(machine);
    ehdr.e_version = EV_CURRENT;
    ehdr.e_phoff = sizeof(Elf64_Ehdr);
    ehdr.e_ehsize = sizeof(Elf64_Ehdr);
    ehdr.e_phentsize = sizeof(Elf64_Phdr);
    ehdr.e_phnum = headerCount < PN_XNUM ? static_cast<Elf64_Half>(headerCount) : PN_XNUM;
    out.Write(&ehdr, sizeof ehdr);
    if (ehdr.e_phnum == PN_XNUM)
        return;  // more mappings than the short header can count; not written

    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    note.p_offset = notesAt;
    note.p_filesz = notesSize;
    note.p_align = 4;
    out.Write(&note, sizeof note);
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_flags = r.flags;
        load.p_offset = r.dumpOffset;
        load.p_vaddr = r.start;
        load.p_memsz = r.end - r.start;
        // Regions that are not dumped keep their full memory size but have no bytes in the file.
        load.p_filesz = r.dumped ? load.p_memsz : 0;
        load.p_align = g_crash.pageSize;
        out.Write(&load, sizeof load);
    }

    out.Note("CORE", NT_PRSTATUS, &status, sizeof status);
    out.Note("CORE", NT_PRPSINFO, &process, sizeof process);
    out.Note("CORE", kNoteSiginfo, &signal, sizeof signal);
    out.Note("CORE", NT_AUXV, g_scratch.auxv, g_scratch.auxvLength);
    if (fpregs)
        out.Note("CORE", NT_FPREGSET, fpregs, fpregsSize);
    WriteFileNote(out);
    out.Note(kCrashNoteOwner, kCrashNoteRecord, &record, sizeof record);
    out.Note(kCrashNoteOwner, kCrashNoteInfo, infoText.Data(), infoText.Length());
    // The memory map before the unwinder's frames: it is what makes the rest
    // readable.
    out.Note(kCrashNoteOwner, kCrashNoteMaps, g_scratch.maps, g_scratch.mapsLength);
    out.Note(kCrashNoteOwner, kCrashNoteBacktrace, frames, framesSize);
    for (std::size_t i = 0; i < threadCount; ++i) {
        const ThreadSnapshot& t = g_crash.threads[i];
        if (!HasSnapshot(t))
            continue;
        out.Note("CORE", NT_PRSTATUS, &t.status, sizeof t.status);
#if defined(__x86_64__)
        if (t.hasFpregs)
            out.Note("CORE", NT_FPREGSET, &t.fpregs, sizeof t.fpregs);
#endif
    }

    // Output stops at the first failed write; resident-only regions are written through mincore,
    // and the others are copied whole.
    for (std::size_t i = 0; i < g_scratch.regionCount && out.Ok(); ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        if (!r.dumped)
            continue;
        if (r.residentOnly)
            WriteResidentPages(out, r);
        else
            out.Memory(r.start, r.end - r.start, r.dumpOffset, g_crash.pageSize);
    }
    // Holes at the end (pages not read) still belong to the file: a complete
    // dump reaches its last segment's end.
    if (out.Ok())
        ::syscall(SYS_ftruncate, fd, static_cast<off_t>(dataAt));
}

}  // namespace platform::crash
