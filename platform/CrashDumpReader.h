// Reads the crash dump files that the crash handler writes (ELF core files,
// layout in CrashDumpFormat.h). A dump is untrusted input: every size is
// checked against the file before anything is read.
#pragma once
#include "platform/CrashDumpFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The parts of a dump a reader looks at.
enum class CrashSection {
    Info,       // the "module=…\nexe=…\n" text
    Registers,  // the crashing thread's general registers (elf_gregset_t)
    Maps,       // the text of /proc/self/maps at the crash
    Backtrace,  // u64 return addresses, innermost first
    Memory,     // bytes of the process's memory starting at `address`
};

class CrashDumpReader {
public:
    struct Section {
        CrashSection type = CrashSection::Info;
        std::uint64_t offset = 0;  // of the payload in the file
        std::uint64_t size = 0;
        std::uint64_t address = 0;  // Memory: where the bytes were mapped
    };

    CrashDumpReader() = default;
    ~CrashDumpReader();
    CrashDumpReader(const CrashDumpReader&) = delete;
    CrashDumpReader& operator=(const CrashDumpReader&) = delete;

    // Opens the file and walks its program headers and notes. False, with
    // Error() saying why, when the file cannot be read, is not a 64-bit core
    // file of this machine's byte order, or its headers or notes reach past
    // the end of the file. A dump whose memory is cut short opens with
    // Complete() false, its Memory sections cut to what is there.
    bool Open(const std::string& path);

    const CrashDumpHeader& Header() const { return m_header; }
    const std::vector<Section>& Sections() const { return m_sections; }
    bool Complete() const { return m_complete; }
    const std::string& Error() const { return m_error; }

    // The payload of a section; empty when it cannot be read or is larger
    // than maxBytes.
    std::vector<std::uint8_t> Payload(const Section& section, std::uint64_t maxBytes = 64u << 20) const;
    // Reads `size` bytes at a file offset; false when they are not all there.
    bool Read(std::uint64_t offset, void* out, std::size_t size) const;
    // The crashing thread's return addresses, innermost first, each as
    // "0x<address> <mapped file>+0x<offset in that file>" (the form that
    // addr2line -e <file> takes), or the bare address when the memory map
    // does not place it in a file.
    std::vector<std::string> DescribeBacktrace() const;

    // The first section of a type, or nullptr.
    const Section* Find(CrashSection type) const;

private:
    bool Fail(const char* why);
    bool ReadNotes(std::uint64_t offset, std::uint64_t size);

    int m_fd = -1;
    std::uint64_t m_fileSize = 0;
    CrashDumpHeader m_header{};
    std::vector<Section> m_sections;
    bool m_complete = false;
    std::string m_error;
};

}  // namespace platform
