/*
 * Reads crash dumps in the ELF core layout described in CrashDumpFormat.h. Open checks the ELF and
 * program headers, then hands each note segment to ReadNotes, which fills the header fields. Both
 * record Section entries as file offsets without copying data, and Payload, Read and Find later
 * fetch bytes through the descriptor that stays open. m_complete is cleared when the file ends
 * before a loaded segment does. DescribeBacktrace joins the maps and backtrace sections into
 * readable lines.
 */
#include "platform/CrashDumpReader.h"

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <elf.h>
#include <fcntl.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <unistd.h>

namespace platform {
namespace {

bool ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        // pread may return fewer bytes than asked for, so the loop continues until all are read.
        // End of file (0) or an error fails the whole read. Reading at an offset leaves the file
        // position alone, so the const readers can share the descriptor.
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

CrashDumpReader::~CrashDumpReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CrashDumpReader::Fail(const char* why)
{
    // Keeps the reason for the caller and returns false, so callers can write return Fail(...).
    m_error = why;
    return false;
}

bool CrashDumpReader::Open(const std::string& path)
{
    // All state from an earlier dump is reset, so one reader can open several files.
    if (m_fd >= 0)
        ::close(m_fd);
    m_sections.clear();
    m_complete = false;
    m_error.clear();
    m_header = {};
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return Fail("cannot open the file");
    struct stat st {};
    // Only a regular file's st_size is its real length, and every bounds check below depends on
    // that length.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail("not a regular file");
    m_fileSize = static_cast<std::uint64_t>(st.st_size);

    Elf64_Ehdr ehdr{};
    if (m_fileSize < sizeof ehdr || !ReadAt(m_fd, &ehdr, sizeof ehdr, 0))
        return Fail("shorter than the ELF header");
    if (std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0)
        return Fail("not an ELF file");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr unsigned char kOwnByteOrder = ELFDATA2LSB;
#else
    constexpr unsigned char kOwnByteOrder = ELFDATA2MSB;
#endif
    if (ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_ident[EI_DATA] != kOwnByteOrder)
        return Fail("not a 64-bit file of this machine's byte order");
    if (ehdr.e_type != ET_CORE)
        return Fail("not a core file");
    // Bounds are checked by subtracting from m_fileSize instead of adding to the offset, so large
    // header values cannot overflow past the test.
    if (ehdr.e_phentsize != sizeof(Elf64_Phdr) || ehdr.e_phnum == 0 || ehdr.e_phoff > m_fileSize ||
        static_cast<std::uint64_t>(ehdr.e_phnum) * sizeof(Elf64_Phdr) > m_fileSize - ehdr.e_phoff)
        return Fail("program headers reach past the end of the file");
    m_header.machine = ehdr.e_machine;

    // The dump counts as complete until a loaded segment turns out shorter than its p_filesz.
    m_complete = true;
    bool sawNotes = false;
    for (std::uint32_t i = 0; i < ehdr.e_phnum; ++i) {
        Elf64_Phdr ph{};
        if (!ReadAt(m_fd, &ph, sizeof ph, ehdr.e_phoff + i * sizeof ph))
            return Fail("program header unreadable");
        if (ph.p_type == PT_NOTE) {
            if (ph.p_offset > m_fileSize || ph.p_filesz > m_fileSize - ph.p_offset)
                return Fail("notes reach past the end of the file");
            if (!ReadNotes(ph.p_offset, ph.p_filesz))
                return false;
            sawNotes = true;
        } else if (ph.p_type == PT_LOAD && ph.p_filesz > 0) {
            if (ph.p_filesz > ph.p_memsz)
                return Fail("segment larger in the file than in memory");
            std::uint64_t present = 0;
            // Keeps what the file still holds: with p_offset 4096, p_filesz 8192 and a 10240-byte
            // file, 6144 bytes are present.
            if (ph.p_offset < m_fileSize)
                present = std::min<std::uint64_t>(ph.p_filesz, m_fileSize - ph.p_offset);
            if (present < ph.p_filesz)
                m_complete = false;
            if (present > 0)
                m_sections.push_back({CrashSection::Memory, ph.p_offset, present, ph.p_vaddr});
        }
    }
    if (!sawNotes)
        return Fail("no notes");
    return true;
}

bool CrashDumpReader::ReadNotes(std::uint64_t offset, std::uint64_t size)
{
    // Open has already checked that offset plus size stays within the file, so this sum fits.
    const std::uint64_t end = offset + size;
    bool haveStatus = false;
    while (end - offset >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr h{};
        if (!ReadAt(m_fd, &h, sizeof h, offset))
            return Fail("note unreadable");
        offset += sizeof h;
        // Name and descriptor are padded to 4 bytes: an n_namesz of 5 ("CORE" with its NUL) takes
        // 8 bytes.
        std::uint64_t nameSize = (static_cast<std::uint64_t>(h.n_namesz) + 3) & ~3ull;
        std::uint64_t descSize = (static_cast<std::uint64_t>(h.n_descsz) + 3) & ~3ull;
        // The last note's padding may be missing.
        if (nameSize > end - offset || h.n_descsz > end - offset - nameSize)
            return Fail("note reaches past its segment");
        char owner[8] = {};
        // Names longer than the buffer are not read; owner stays zeroed and matches no known
        // owner.
        if (h.n_namesz > 0 && h.n_namesz <= sizeof owner && !ReadAt(m_fd, owner, h.n_namesz, offset))
            return Fail("note unreadable");
        // Forces a terminator so strcmp stays inside the buffer even for an 8-byte name without a
        // NUL.
        owner[sizeof owner - 1] = 0;
        const std::uint64_t desc = offset + nameSize;
        const std::uint64_t descLength = h.n_descsz;
        // Clamped to the segment end because the last note's padding may be missing.
        offset = std::min(desc + descSize, end);

        // n_namesz counts the terminating NUL, so "CORE" is 5 and the own owner is sizeof
        // kCrashNoteOwner.
        if (h.n_namesz == 5 && std::strcmp(owner, "CORE") == 0) {
            // Only the first NT_PRSTATUS is taken. In the format's note order that is the crashing
            // thread; later ones belong to other threads.
            if (h.n_type == NT_PRSTATUS && !haveStatus && descLength >= sizeof(elf_prstatus)) {
                elf_prstatus status{};
                if (!ReadAt(m_fd, &status, sizeof status, desc))
                    return Fail("note unreadable");
                haveStatus = true;
                m_header.tid = static_cast<std::uint32_t>(status.pr_pid);
                // The prstatus signal is only a fallback. NT_SIGINFO comes later in the note order
                // and overwrites it unconditionally.
                if (m_header.signal == 0)
                    m_header.signal = static_cast<std::uint32_t>(status.pr_cursig);
                // The Registers section points straight at pr_reg inside the note.
                m_sections.push_back(
                    {CrashSection::Registers, desc + offsetof(elf_prstatus, pr_reg), sizeof status.pr_reg, 0});
#if defined(__x86_64__)
                // The register layout depends on the architecture, so the instruction pointer is
                // filled in only when the dump's machine matches the reader's build.
                if (m_header.machine == EM_X86_64)
                    m_header.instructionPointer = reinterpret_cast<const user_regs_struct*>(&status.pr_reg)->rip;
#elif defined(__aarch64__)
                if (m_header.machine == EM_AARCH64)
                    m_header.instructionPointer = status.pr_reg[32];
#endif
            } else if (h.n_type == NT_PRPSINFO && descLength >= sizeof(elf_prpsinfo)) {
                elf_prpsinfo process{};
                if (!ReadAt(m_fd, &process, sizeof process, desc))
                    return Fail("note unreadable");
                m_header.pid = static_cast<std::uint32_t>(process.pr_pid);
            } else if (h.n_type == 0x53494749 /* NT_SIGINFO */ && descLength >= sizeof(siginfo_t)) {
                siginfo_t info{};
                if (!ReadAt(m_fd, &info, sizeof info, desc))
                    return Fail("note unreadable");
                m_header.signal = static_cast<std::uint32_t>(info.si_signo);
                m_header.code = info.si_code;
                m_header.faultAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
            }
        } else if (h.n_namesz == sizeof kCrashNoteOwner && std::strcmp(owner, kCrashNoteOwner) == 0) {
            switch (h.n_type) {
            case kCrashNoteRecord:
                // A record note that is too short is skipped, leaving time and utcOffset at 0.
                if (descLength >= sizeof(CrashDumpRecord)) {
                    CrashDumpRecord record{};
                    if (!ReadAt(m_fd, &record, sizeof record, desc))
                        return Fail("note unreadable");
                    m_header.time = record.time;
                    m_header.utcOffset = record.utcOffset;
                }
                break;
            case kCrashNoteInfo:
                // Recorded with the unpadded descriptor length, so Payload returns exactly the
                // text written.
                m_sections.push_back({CrashSection::Info, desc, descLength, 0});
                break;
            case kCrashNoteMaps:
                m_sections.push_back({CrashSection::Maps, desc, descLength, 0});
                break;
            case kCrashNoteBacktrace:
                m_sections.push_back({CrashSection::Backtrace, desc, descLength, 0});
                break;
            default:
                break;
            }
        }
    }
    return true;
}

std::vector<std::uint8_t> CrashDumpReader::Payload(const Section& section, std::uint64_t maxBytes) const
{
    std::vector<std::uint8_t> bytes;
    // An out-of-range section, or one larger than maxBytes, gives an empty vector, the same result
    // as an empty section.
    if (m_fd < 0 || section.size > maxBytes || section.offset > m_fileSize ||
        section.size > m_fileSize - section.offset)
        return bytes;
    bytes.resize(static_cast<std::size_t>(section.size));
    // A failed read also ends as an empty vector.
    if (!bytes.empty() && !ReadAt(m_fd, bytes.data(), bytes.size(), section.offset))
        bytes.clear();
    return bytes;
}

bool CrashDumpReader::Read(std::uint64_t offset, void* out, std::size_t size) const
{
    // Bounds are checked against the size seen at Open.
    if (m_fd < 0 || offset > m_fileSize || size > m_fileSize - offset)
        return false;
    return ReadAt(m_fd, out, size, offset);
}

std::vector<std::string> CrashDumpReader::DescribeBacktrace() const
{
    struct Mapping {
        std::uint64_t start, end, offset;
        std::string path;
    };
    std::vector<Mapping> mappings;
    if (const Section* maps = Find(CrashSection::Maps)) {
        std::vector<std::uint8_t> text = Payload(*maps);
        std::istringstream lines(std::string(text.begin(), text.end()));
        for (std::string line; std::getline(lines, line);) {
            unsigned long long start = 0, end = 0, offset = 0;
            int pathAt = -1;
            // The fields are start-end, permissions (skipped), offset, device and inode (skipped),
            // and %n marks where the path starts. %n is not counted in the return value, hence <
            // 3. Only paths beginning with '/' are kept, which drops anonymous and bracketed
            // mappings.
            if (std::sscanf(line.c_str(), "%llx-%llx %*4s %llx %*s %*s %n", &start, &end, &offset, &pathAt) < 3 ||
                pathAt < 0 || static_cast<std::size_t>(pathAt) >= line.size() || line[pathAt] != '/')
                continue;
            mappings.push_back({start, end, offset, line.substr(static_cast<std::size_t>(pathAt))});
        }
    }

    std::vector<std::string> described;
    const Section* frames = Find(CrashSection::Backtrace);
    if (!frames)
        return described;
    std::vector<std::uint8_t> bytes = Payload(*frames);
    // Trailing bytes that do not fill a whole 8-byte address are ignored.
    for (std::size_t i = 0; i + sizeof(std::uint64_t) <= bytes.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t address;
        std::memcpy(&address, &bytes[i], sizeof address);
        char text[40];
        std::snprintf(text, sizeof text, "0x%" PRIx64, address);
        std::string line = text;
        for (const Mapping& m : mappings) {
            if (address >= m.start && address < m.end) {
                // The offset in the file is address minus mapping start plus the mapping's file
                // offset. Address 0x7f0000001234 in a mapping at 0x7f0000000000 with offset 0x1000
                // gives +0x2234.
                std::snprintf(text, sizeof text, "+0x%" PRIx64, address - m.start + m.offset);
                line += " " + m.path + text;
                break;
            }
        }
        described.push_back(std::move(line));
    }
    return described;
}

const CrashDumpReader::Section* CrashDumpReader::Find(CrashSection type) const
{
    // Returns the first recorded section of a type, in the order the headers and notes were read.
    for (const Section& s : m_sections)
        if (s.type == type)
            return &s;
    return nullptr;
}

}  // namespace platform
