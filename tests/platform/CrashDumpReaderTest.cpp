/*
 * Builds small 64-bit little-endian ELF core files in memory, writes them to the test folder and
 * opens them with CrashDumpReader. CoreFile lays out the header, three program headers, the notes
 * and then the memory bytes, and CoreFixture chooses the maps text, the backtrace words and the
 * memory contents. The tests check that the header fields are read from the notes, that sections
 * point at the right bytes, that return addresses are described through the maps text, and how
 * damaged files behave: either Open fails with an error, or it opens but the dump is not Complete.
 * In every case no section reaches past the end of the file.
 */
#include "platform/CrashDumpReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <elf.h>
#include <sys/procfs.h>

namespace fs = std::filesystem;
using platform::CrashDumpReader;
using platform::CrashSection;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object's bytes as they lie in memory, with no byte swapping.
template <typename T>
void Append(Bytes& out, const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

void AppendNote(Bytes& out, const std::string& owner, std::uint32_t type, const std::string& desc)
{
    // The name size counts the terminating zero byte.
    Elf64_Nhdr h{static_cast<Elf64_Word>(owner.size() + 1), static_cast<Elf64_Word>(desc.size()), type};
    Append(out, h);
    out.insert(out.end(), owner.begin(), owner.end());
    // The added 1 leaves a zero byte after the name, and the rounding pads to 4: after a 12-byte
    // header, "CORE" ends at 16, and (16 + 1 + 3) & ~3 gives 20.
    out.resize((out.size() + 1 + 3) & ~std::size_t{3});
    out.insert(out.end(), desc.begin(), desc.end());
    // The descriptor is padded to 4 bytes too, so the next note starts aligned.
    out.resize((out.size() + 3) & ~std::size_t{3});
}

template <typename T>
std::string AsText(const T& value)
{
    // Raw bytes of a struct, used as a note's descriptor.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// maps is the maps text, frames holds raw 8-byte return addresses, and memory is the file content
// of the loaded segment at memoryAddress.
struct CoreFixture {
    std::string maps;
    std::string frames;
    std::string memory = "memory-bytes";
    std::uint64_t memoryAddress = 0x500000;
};

// A small core file as the handler lays it out: the notes, then one memory
// segment with bytes and one without.
Bytes CoreFile(const CoreFixture& f = {})
{
    // The reader takes the thread id from the status note's pr_pid (4321), the process id from the
    // process-info note (1234), and the signal and code from the third note.
    Bytes notes;
    elf_prstatus status{};
    status.pr_pid = 4321;
    status.pr_cursig = 11;
    AppendNote(notes, "CORE", NT_PRSTATUS, AsText(status));
    elf_prpsinfo process{};
    process.pr_pid = 1234;
    AppendNote(notes, "CORE", NT_PRPSINFO, AsText(process));
    siginfo_t info{};
    info.si_signo = 11;
    info.si_code = SEGV_MAPERR;
    AppendNote(notes, "CORE", 0x53494749, AsText(info));
    // The two numbers come back as Header().time and Header().utcOffset.
    AppendNote(notes, "ZR5", platform::kCrashNoteRecord, AsText(platform::CrashDumpRecord{1804237447, 3600, 0}));
    AppendNote(notes, "ZR5", platform::kCrashNoteInfo, "module=m\nexe=/x/m\n");
    AppendNote(notes, "ZR5", platform::kCrashNoteMaps, f.maps);
    AppendNote(notes, "ZR5", platform::kCrashNoteBacktrace, f.frames);

    Bytes out;
    Elf64_Ehdr ehdr{};
    std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
    ehdr.e_ident[EI_CLASS] = ELFCLASS64;
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
    ehdr.e_ident[EI_VERSION] = EV_CURRENT;
    ehdr.e_type = ET_CORE;
    ehdr.e_machine = EM_X86_64;
    ehdr.e_version = EV_CURRENT;
    ehdr.e_phoff = sizeof ehdr;
    ehdr.e_ehsize = sizeof ehdr;
    ehdr.e_phentsize = sizeof(Elf64_Phdr);
    ehdr.e_phnum = 3;
    Append(out, ehdr);
    // Notes start right after the ELF header and the three program headers.
    const std::uint64_t notesAt = sizeof ehdr + 3 * sizeof(Elf64_Phdr);
    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    note.p_offset = notesAt;
    note.p_filesz = notes.size();
    Append(out, note);
    // This segment holds f.memory in the file but covers 4096 bytes of memory.
    Elf64_Phdr loaded{};
    loaded.p_type = PT_LOAD;
    loaded.p_offset = notesAt + notes.size();
    loaded.p_vaddr = f.memoryAddress;
    loaded.p_filesz = f.memory.size();
    loaded.p_memsz = 4096;
    Append(out, loaded);
    // With no file size, this segment has no bytes in the file and is not reported as Memory.
    Elf64_Phdr fileBacked{};
    fileBacked.p_type = PT_LOAD;
    fileBacked.p_vaddr = 0x400000;
    fileBacked.p_memsz = 4096;
    Append(out, fileBacked);
    // The memory bytes form the file's tail, which the damage cases cut.
    out.insert(out.end(), notes.begin(), notes.end());
    out.insert(out.end(), f.memory.begin(), f.memory.end());
    return out;
}

std::string WriteFixture(const Bytes& bytes)
{
    // ZR5_TEST_TMP_DIR comes from the build.
    fs::create_directories(ZR5_TEST_TMP_DIR);
    // Named after the test: CTest runs the tests of this file in parallel.
    std::string path =
        std::string(ZR5_TEST_TMP_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dmp";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Open reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(CrashDumpReader, ReadsTheNotesAndMemoryOfACoreFile)
{
    CoreFixture f;
    f.maps = "00400000-00401000 r-xp 00000000 00:00 0 /x/m\n";
    CrashDumpReader dump;
    // On failure, Error() says why Open refused the file.
    ASSERT_TRUE(dump.Open(WriteFixture(CoreFile(f)))) << dump.Error();
    EXPECT_TRUE(dump.Complete());
    EXPECT_EQ(dump.Header().signal, 11u);
    EXPECT_EQ(dump.Header().code, SEGV_MAPERR);
    EXPECT_EQ(dump.Header().pid, 1234u);
    EXPECT_EQ(dump.Header().tid, 4321u);
    EXPECT_EQ(dump.Header().time, 1804237447);
    EXPECT_EQ(dump.Header().utcOffset, 3600);
    EXPECT_EQ(dump.Header().machine, static_cast<std::uint32_t>(EM_X86_64));
    auto info = dump.Payload(*dump.Find(CrashSection::Info));
    EXPECT_EQ(std::string(info.begin(), info.end()), "module=m\nexe=/x/m\n");
    ASSERT_NE(dump.Find(CrashSection::Registers), nullptr);
    // The Registers section is the general register set of the status note.
    EXPECT_EQ(dump.Find(CrashSection::Registers)->size, sizeof(elf_gregset_t));

    // Only the segment with bytes in the file is memory to read.
    const auto* memory = dump.Find(CrashSection::Memory);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->address, 0x500000u);
    auto bytes = dump.Payload(*memory);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "memory-bytes");
    EXPECT_EQ(std::count_if(dump.Sections().begin(), dump.Sections().end(),
                            [](const auto& s) { return s.type == CrashSection::Memory; }),
              1);
    // The maps text is longer than the 4-byte bound, so Payload gives nothing rather than a cut
    // copy.
    EXPECT_TRUE(dump.Payload(*dump.Find(CrashSection::Maps), 4).empty());  // over the caller's bound
}

TEST(CrashDumpReader, DescribesReturnAddressesByMappedFile)
{
    CoreFixture f;
    // Fields are range, permissions, file offset, device, inode and path, and a path may hold
    // spaces. The heap line names no file, and the last line cannot be parsed.
    f.maps = "00400000-00401000 r-xp 00000000 08:01 41 /x/m\n"
             "7f0000000000-7f0000001000 r-xp 00002000 08:01 42 /lib/with space.so\n"
             "00500000-00501000 rw-p 00000000 00:00 0 [heap]\n"
             "cut-short line\n";
    // 0x400123 lies in /x/m at offset 0 and gives +0x123. 0x7f0000000010 lies 0x10 into a mapping
    // at file offset 0x2000 and gives +0x2010. The heap address and 0x10 match no file and stay
    // bare.
    for (std::uint64_t address : {0x400123ull, 0x7f0000000010ull, 0x500000ull, 0x10ull})
        f.frames.append(reinterpret_cast<const char*>(&address), sizeof address);
    f.frames += "xyz";  // a partial trailing word is ignored

    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(WriteFixture(CoreFile(f)))) << dump.Error();
    auto described = dump.DescribeBacktrace();
    ASSERT_EQ(described.size(), 4u);
    EXPECT_EQ(described[0], "0x400123 /x/m+0x123");
    EXPECT_EQ(described[1], "0x7f0000000010 /lib/with space.so+0x2010");
    EXPECT_EQ(described[2], "0x500000");
    EXPECT_EQ(described[3], "0x10");
}

TEST(CrashDumpReader, DamagedFiles)
{
    const std::size_t ehdr = sizeof(Elf64_Ehdr);
    const std::size_t notesAt = ehdr + 3 * sizeof(Elf64_Phdr);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool opens;
        bool complete;
    } cases[] = {
        {"intact", [](Bytes&) {}, true, true},
        {"empty file", [](Bytes& b) { b.clear(); }, false, false},
        {"cut inside the ELF header", [&](Bytes& b) { b.resize(ehdr - 1); }, false, false},
        {"wrong magic", [](Bytes& b) { b[1] = 'X'; }, false, false},
        {"32-bit class", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, false, false},
        {"an executable, not a core", [](Bytes& b) { b[offsetof(Elf64_Ehdr, e_type)] = ET_EXEC; }, false, false},
        {"program header size wrong", [](Bytes& b) { b[offsetof(Elf64_Ehdr, e_phentsize)] = 40; }, false, false},
        {"program headers past the end",
         [](Bytes& b) {
             // 0xFFFF program headers cannot fit in the file.
             b[offsetof(Elf64_Ehdr, e_phnum)] = 0xFF;
             b[offsetof(Elf64_Ehdr, e_phnum) + 1] = 0xFF;
         },
         false, false},
        {"cut inside the program headers", [&](Bytes& b) { b.resize(notesAt - 8); }, false, false},
        {"notes past the end of the file",
         [&](Bytes& b) { std::memset(&b[ehdr + offsetof(Elf64_Phdr, p_filesz)], 0x7F, 7); }, false, false},
        {"a note's size past its segment",
         [&](Bytes& b) { std::memset(&b[notesAt + offsetof(Elf64_Nhdr, n_descsz)], 0xFF, 4); }, false, false},
        {"cut inside the notes", [&](Bytes& b) { b.resize(notesAt + 40); }, false, false},
        {"memory cut short", [&](Bytes& b) { b.resize(b.size() - 4); }, true, false},
        {"memory missing", [&](Bytes& b) { b.resize(b.size() - CoreFixture{}.memory.size()); }, true, false},
        {"file size larger than memory size",
         [&](Bytes& b) { std::memset(&b[ehdr + sizeof(Elf64_Phdr) + offsetof(Elf64_Phdr, p_memsz)], 0, 8); }, false,
         false},
    };
    // Each case damages a fresh copy of the intact file.
    for (const auto& c : cases) {
        Bytes bytes = CoreFile();
        c.damage(bytes);
        CrashDumpReader dump;
        EXPECT_EQ(dump.Open(WriteFixture(bytes)), c.opens) << c.name << ": " << dump.Error();
        if (c.opens) {
            EXPECT_EQ(dump.Complete(), c.complete) << c.name;
            // A dump that opens has its notes, so the signal is read even when memory is short.
            EXPECT_EQ(dump.Header().signal, 11u) << c.name;
        } else {
            EXPECT_FALSE(dump.Error().empty()) << c.name;
        }
        // What is there is never read past the end of the file.
        for (const auto& s : dump.Sections())
            EXPECT_LE(s.offset + s.size, bytes.size()) << c.name;
    }
}

}  // namespace
