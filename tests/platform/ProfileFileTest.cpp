/*
 * Tests ProfileFile, which reads and rewrites INI-style files of bracketed sections and key=value
 * lines. The fixture gives each test an empty folder named after the test. Its helpers read and
 * write the raw bytes, so results are compared byte for byte, including the UTF-16LE byte order
 * mark and CRLF line ends that Utf16File builds. The tests cover case-insensitive lookup, where
 * new keys and sections land, integer and checksummed struct parsing, batches, damage detection
 * and recovery, closing sections, symbolic links, and killed writes whose marked temporaries the
 * sweep removes.
 */
#include "platform/ProfileFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SyscallFaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::ProfileFile;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is removed and recreated so that files from an earlier run of the same test
        // cannot change what it sees.
        m_dir = fs::path(ZR5_TEST_TMP_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = (m_dir / "test.ini").string();
    }
    std::string ReadBytes() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const std::string& bytes) const { std::ofstream(m_path, std::ios::binary) << bytes; }
    // Builds a file body of the FF FE mark followed by each UTF-16 code unit, low byte first.
    static std::string Utf16File(const std::u16string& text)
    {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(ProfileFileTest, NewFileIsUtf16WithByteOrderMarkAndKeepsOrder)
{
    ProfileFile file(m_path);
    ASSERT_TRUE(file.WriteInt(u"Config", u"Volume", 76));
    ASSERT_TRUE(file.WriteString(u"DIY", u"count", u"0"));
    // "config" matches the existing "Config", so TopMost is appended to that section rather than
    // starting a new one.
    ASSERT_TRUE(file.WriteInt(u"config", u"TopMost", 0));  // other case: same section, key at its end
    EXPECT_EQ(ReadBytes(), Utf16File(u"[Config]\r\nVolume=76\r\nTopMost=0\r\n[DIY]\r\ncount=0\r\n"));
    EXPECT_TRUE(fs::is_regular_file(m_path));
    // Exactly one entry in the folder means the save left no temporary beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1) << "temporary file left";
}

TEST_F(ProfileFileTest, LookupIgnoresCaseAndTrims)
{
    // Covers a leading comment, spaces inside and around the header, and padding around key and
    // value; trimming removes only the outer spaces, so the space inside the value stays.
    WriteBytes(Utf16File(u"; note\r\n [ Config ] \r\n  VoLuMe =  42  \r\nName= 主持 专用 \r\n"));
    ProfileFile file(m_path);
    EXPECT_EQ(file.GetInt(u"CONFIG", u"volume", 7), 42);
    EXPECT_EQ(file.GetString(u"config", u"name"), u"主持 专用");
    EXPECT_EQ(file.GetString(u"config", u"missing", u"def"), u"def");
    EXPECT_EQ(file.GetString(u"other", u"name", u"d"), u"d");
}

TEST_F(ProfileFileTest, EightBitFileReadsAsUtf8AndStaysEightBit)
{
    // No byte order mark and LF line ends, so the file is read as 8-bit text.
    WriteBytes("[Config]\nVolume=12\nName=\xE4\xB8\xBB\n");
    ProfileFile file(m_path);
    EXPECT_EQ(file.GetInt(u"Config", u"Volume", 0), 12);
    EXPECT_EQ(file.GetString(u"Config", u"Name"), u"主");
    ASSERT_TRUE(file.WriteInt(u"Config", u"Volume", 13));
    // The rewrite keeps the 8-bit encoding but writes every line end as CRLF.
    EXPECT_EQ(ReadBytes(), "[Config]\r\nVolume=13\r\nName=\xE4\xB8\xBB\r\n");
}

TEST_F(ProfileFileTest, NewKeyGoesAfterLastEntryOfItsSectionAndDeleteSectionRemovesAll)
{
    // [A] and [a] differ only in case; the new key goes right after x, before the blank line, in
    // the first matching section.
    WriteBytes(Utf16File(u"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n"));
    ProfileFile file(m_path);
    ASSERT_TRUE(file.WriteString(u"A", u"w", u"4"));
    // A section that does not exist yet is appended at the end of the file.
    ASSERT_TRUE(file.WriteString(u"C", u"v", u"5"));
    EXPECT_EQ(ReadBytes(), Utf16File(u"[A]\r\nx=1\r\nw=4\r\n\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n[C]\r\nv=5\r\n"));
    // Every section whose name matches without regard to case is removed, together with the blank
    // line that followed [A].
    ASSERT_TRUE(file.DeleteSection(u"a"));
    EXPECT_EQ(ReadBytes(), Utf16File(u"[B]\r\ny=2\r\n[C]\r\nv=5\r\n"));
    // Deleting an absent section still reports success.
    EXPECT_TRUE(file.DeleteSection(u"absent"));
    ASSERT_TRUE(file.DeleteKey(u"b", u"Y"));
    EXPECT_EQ(file.Keys(u"B").size(), 0u);
    EXPECT_EQ(file.Keys(u"C"), std::vector<std::u16string>{u"v"});
}

TEST_F(ProfileFileTest, RefusesTextThatWouldBreakTheLineStructure)
{
    ProfileFile file(m_path);
    // Each of these would change how the file splits into lines, keys or headers: a line break in
    // a value, '=' in a key, ']' in a section name, or an empty key. Since all are refused, no
    // file is ever created.
    EXPECT_FALSE(file.WriteString(u"S", u"k", u"a\nb"));
    EXPECT_FALSE(file.WriteString(u"S", u"k=1", u"v"));
    EXPECT_FALSE(file.WriteString(u"S]", u"k", u"v"));
    EXPECT_FALSE(file.WriteString(u"S", u"", u"v"));
    EXPECT_FALSE(fs::exists(m_path));
}

// The expected values show hex with a 0x prefix, parsing that stops at the first non-digit, 0 for
// text with no digits, the default for an empty value, and clamping to the int range on overflow.
TEST_F(ProfileFileTest, IntegersParseLikeTheProfileFunctions)
{
    struct Case {
        const char16_t* text;
        int expected;
    } cases[] = {
        {u"76", 76},
        {u"-5", -5},
        {u"0x1F", 31},
        {u"12abc", 12},
        {u"abc", 0},
        {u"", 9},
        {u"99999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},
    };
    // One object reads a file that is rewritten between reads, so each GetInt must see the current
    // bytes on disk.
    ProfileFile file(m_path);
    for (const Case& c : cases) {
        WriteBytes(Utf16File(u"[S]\r\nk=" + std::u16string(c.text) + u"\r\n"));
        EXPECT_EQ(file.GetInt(u"S", u"k", 9), c.expected)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
    EXPECT_EQ(file.GetInt(u"S", u"missing", 9), 9);
}

TEST_F(ProfileFileTest, StructsCarryHexAndChecksumAndRefuseDamage)
{
    const std::uint8_t data[] = {0x10, 0x0E, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00};
    // Each byte becomes two upper-case hex digits, followed by one checksum byte; here 0x10 + 0x0E
    // + 0x61 = 0x7F.
    EXPECT_EQ(ProfileFile::EncodeStruct(data, sizeof data), u"100E0000610000007F");

    ProfileFile file(m_path);
    ASSERT_TRUE(file.WriteStruct(u"HotKey", u"0", data, sizeof data));
    std::uint8_t back[8] = {};
    ASSERT_TRUE(file.GetStruct(u"HotKey", u"0", back, sizeof back));
    EXPECT_EQ(0, std::memcmp(back, data, sizeof data));

    struct Case {
        const char16_t* text;
        bool ok;
    } cases[] = {
        {u"100e0000610000007f", true},    // lower case is accepted on read
        {u"100E0000610000007E", false},   // checksum
        {u"100E00006100000007F", false},  // length
        {u"100E000061000000", false},     // no checksum
        {u"100E00006100G0007F", false},   // non-hex
    };
    for (const Case& c : cases) {
        // Only out[0] is preset to 0xAA, as the marker that shows whether a failed decode wrote
        // anything.
        std::uint8_t out[8] = {0xAA};
        EXPECT_EQ(ProfileFile::DecodeStruct(c.text, out, sizeof out), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out[0], 0xAA) << "output touched on failure";
        }
    }
    // A buffer size that differs from the stored length is refused, and so is a key that is
    // missing.
    EXPECT_FALSE(file.GetStruct(u"HotKey", u"0", back, 7));
    EXPECT_FALSE(file.GetStruct(u"HotKey", u"1", back, 8));
}

TEST_F(ProfileFileTest, OddByteCountAndOversizeFilesDoNotCrash)
{
    // A stray odd byte after the UTF-16 text does not stop the whole lines before it from being
    // read.
    WriteBytes(Utf16File(u"[S]\r\nk=1\r\n") + "\x41");
    ProfileFile file(m_path);
    EXPECT_EQ(file.GetInt(u"S", u"k", 0), 1);

    // Past kMaxFileBytes, reads return the default and writes are refused, and the file keeps its
    // size.
    WriteBytes(std::string(ProfileFile::kMaxFileBytes + 1, 'a'));
    EXPECT_EQ(file.GetInt(u"S", u"k", 5), 5);
    EXPECT_FALSE(file.WriteInt(u"S", u"k", 1));
    EXPECT_EQ(fs::file_size(m_path), ProfileFile::kMaxFileBytes + 1);
}

// With no path the content lives only in the object.
TEST(ProfileFileMemory, KeepsContentWithoutAFile)
{
    ProfileFile file;
    EXPECT_TRUE(file.InMemory());
    ASSERT_TRUE(file.WriteInt(u"Config", u"Volume", 33));
    EXPECT_EQ(file.GetInt(u"config", u"volume", 0), 33);
    ASSERT_TRUE(file.DeleteSection(u"Config"));
    EXPECT_EQ(file.GetInt(u"config", u"volume", 1), 1);
}

}  // namespace

namespace {

// Inside a Batch, reads see the pending changes while the file on disk stays as it was. Commit
// writes everything in one replacement. A Batch that ends without Commit discards its changes, so
// c returns to 3.
TEST_F(ProfileFileTest, BatchReplacesTheFileOnceOnCommit)
{
    ProfileFile file(m_path);
    ASSERT_TRUE(file.WriteInt(u"S", u"a", 1));
    const std::string before = ReadBytes();
    {
        ProfileFile::Batch batch(file);
        ASSERT_TRUE(file.WriteInt(u"S", u"b", 2));
        ASSERT_TRUE(file.DeleteSection(u"S"));
        ASSERT_TRUE(file.WriteInt(u"T", u"c", 3));
        EXPECT_EQ(file.GetInt(u"T", u"c", 0), 3);
        EXPECT_EQ(ReadBytes(), before);
        ASSERT_TRUE(batch.Commit());
    }
    EXPECT_EQ(ReadBytes(), Utf16File(u"[T]\r\nc=3\r\n"));
    {
        ProfileFile::Batch dropped(file);
        ASSERT_TRUE(file.WriteInt(u"T", u"c", 4));
    }
    EXPECT_EQ(file.GetInt(u"T", u"c", 0), 3);
}

}  // namespace

namespace {

// Empty covers zero bytes, byte order marks alone, and whitespace lines. Damaged covers control or
// NUL bytes, invalid UTF-8, text with no section header, UTF-16 cut inside a code unit, UTF-16
// without its mark, and a NUL inside a UTF-16 line.
TEST_F(ProfileFileTest, InspectTellsMissingEmptyReadableAndDamaged)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        ProfileFile::State state;
    } cases[] = {
        {"zero bytes", ""s, ProfileFile::State::Empty},
        {"UTF-16 mark only", "\xFF\xFE"s, ProfileFile::State::Empty},
        {"blank lines and marks", "\xEF\xBB\xBF\xEF\xBB\xBF \r\n\t\r\n"s, ProfileFile::State::Empty},
        {"UTF-16 profile", "\xFF\xFE[\0A\0]\0\r\0\n\0"s, ProfileFile::State::Readable},
        {"UTF-8 profile after two marks", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nx=1\n"s, ProfileFile::State::Readable},
        {"profile with a comment first", "; note\n[A]\nx=1\n"s, ProfileFile::State::Readable},
        {"binary", "\x01\x02\x00\x7F[A]\n"s, ProfileFile::State::Damaged},
        {"not UTF-8", "[A]\nx=\xC3\x28\n"s, ProfileFile::State::Damaged},
        {"text without any section", "hello world\nx=1\n"s, ProfileFile::State::Damaged},
        {"UTF-16 cut in a character", "\xFF\xFE[\0A\0]"s, ProfileFile::State::Damaged},
        {"UTF-16 without its mark", "[\0A\0]\0"s, ProfileFile::State::Damaged},
        {"UTF-16 with one NUL", "\xFF\xFE[\0A\0]\0\r\0\n\0x\0=\0\0\0\r\0\n\0"s, ProfileFile::State::Damaged},
    };
    ProfileFile file(m_path);
    // Nothing has been written yet, so the path does not exist.
    EXPECT_EQ(file.Inspect(), ProfileFile::State::Missing);
    for (const Case& c : cases) {
        WriteBytes(c.bytes);
        EXPECT_EQ(file.Inspect(), c.state) << c.what;
    }
    WriteBytes(std::string(ProfileFile::kMaxFileBytes + 1, 'x'));
    EXPECT_EQ(file.Inspect(), ProfileFile::State::Damaged) << "too large";
}

TEST_F(ProfileFileTest, KeepCopyKeepsTheBytesUnderTheFirstFreeNameAndAWriteLeavesThemAlone)
{
    ProfileFile file(m_path);
    WriteBytes("junk one");
    // The first free name is path + ".damaged", then numbered suffixes from 2.
    EXPECT_EQ(file.KeepCopy(), m_path + ".damaged");
    EXPECT_TRUE(file.Clear());
    WriteBytes("junk two");
    EXPECT_EQ(file.KeepCopy(), m_path + ".damaged2");
    ASSERT_TRUE(file.WriteInt(u"A", u"x", 1));
    std::ifstream one(m_path + ".damaged", std::ios::binary), two(m_path + ".damaged2", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(one), {}), "junk one");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(two), {}), "junk two");
    fs::remove(m_path);
    // With no file there is nothing to copy, and an empty path is returned.
    EXPECT_EQ(file.KeepCopy(), "") << "nothing to keep";
}

// A damaged file still gives every line that is whole.
TEST_F(ProfileFileTest, DamagedFileReadsItsWholeLines)
{
    using namespace std::string_literals;
    // This text has junk before the first header, a control character in a value, stray text with
    // no '=', a comment, and a last line with no line end.
    WriteBytes(Utf16File(u"junk before\r\n[A]\r\nx=1\r\ny=\u0001\r\nstray text\r\n; note\r\nz=3\r\nw=4"));
    ProfileFile file(m_path);
    EXPECT_EQ(file.Inspect(), ProfileFile::State::Damaged);
    EXPECT_EQ(file.GetInt(u"A", u"x", 0), 1);
    EXPECT_EQ(file.GetString(u"A", u"y", u"none"), u"none");
    EXPECT_EQ(file.GetInt(u"A", u"z", 0), 3);
    EXPECT_EQ(file.GetInt(u"A", u"w", 0), 4) << "an unterminated last line is a line";
    // Rewrite keeps only the whole lines, comments included, and drops the rest, so the result
    // inspects as Readable.
    ASSERT_TRUE(file.Rewrite());
    EXPECT_EQ(ReadBytes(), Utf16File(u"[A]\r\nx=1\r\n; note\r\nz=3\r\nw=4\r\n"));
    EXPECT_EQ(file.Inspect(), ProfileFile::State::Readable);

    // An odd byte count and an 8-bit line that is not UTF-8.
    WriteBytes(Utf16File(u"[A]\r\nx=1\r\n") + "\x41"s);
    EXPECT_EQ(file.Inspect(), ProfileFile::State::Damaged);
    EXPECT_EQ(file.GetInt(u"A", u"x", 0), 1);
    WriteBytes("[A]\nx=\xC3\x28\ny=2\n");
    EXPECT_EQ(file.Inspect(), ProfileFile::State::Damaged);
    EXPECT_EQ(file.GetInt(u"A", u"y", 0), 2);
    // The invalid UTF-8 line is also the unterminated last one; only it is dropped, and y still
    // reads.
    WriteBytes("[A]\ny=2\nx=\xC3\x28");  // the line left out is the cut one
    EXPECT_EQ(file.GetInt(u"A", u"y", 0), 2);
}

// With a closing section named, a file without it was cut short: it is
// damaged, and an unterminated last line is where the cut fell (left out,
// its entry named). A file that has the section is whole, last line and all.
TEST_F(ProfileFileTest, AFileWithoutItsClosingSectionWasCutShort)
{
    const struct {
        const char* what;
        std::u16string text;
        ProfileFile::State state;
        int y;  // [A] y, -1 when absent
        std::optional<std::pair<WString, WString>> cut;
    } cases[] = {
        {"closed, no final break", u"[A]\r\ny=2\r\n[End]\r\nz=1", ProfileFile::State::Readable, 2, std::nullopt},
        {"cut inside an entry", u"[A]\r\nx=1\r\ny=2", ProfileFile::State::Damaged, -1,
         std::pair{WString(u"A"), WString(u"y")}},
        {"cut at a line end", u"[A]\r\nx=1\r\ny=2\r\n", ProfileFile::State::Damaged, 2, std::nullopt},
        {"cut inside a header", u"[A]\r\ny=2\r\n[En", ProfileFile::State::Damaged, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Utf16File(c.text));
        ProfileFile file(m_path);
        // Must be set before Inspect and the reads, since it decides whether a file missing [End]
        // counts as cut.
        file.SetClosingSection(u"End");
        EXPECT_EQ(file.Inspect(), c.state);
        EXPECT_EQ(file.GetInt(u"A", u"y", -1), c.y);
        // CutEntry names the section and key of the unterminated entry left out. It is empty when
        // the cut falls at a line end or inside a header.
        EXPECT_EQ(file.CutEntry(), c.cut);
    }
}

// A write through a symbolic link replaces the link's target, in the target's
// folder, and leaves the link a link; a dangling link's target is created.
TEST_F(ProfileFileTest, WritesGoThroughSymbolicLinks)
{
    const fs::path elsewhere = m_dir / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / "real.ini";
    std::ofstream(target, std::ios::binary) << "[A]\r\nx=1\r\n";
    // The chain is test.ini to hop.ini to elsewhere/real.ini, with both links relative to their
    // folder.
    fs::create_symlink("hop.ini", m_path);  // relative, to a second link
    fs::create_symlink("elsewhere/real.ini", m_dir / "hop.ini");
    ProfileFile file(m_path);
    ASSERT_TRUE(file.WriteInt(u"A", u"x", 2));
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_TRUE(fs::is_symlink(m_dir / "hop.ini"));
    EXPECT_EQ(ProfileFile(target.string()).GetInt(u"A", u"x", 0), 2);
    // Three entries are the two links and the elsewhere folder, so the save put its temporary
    // beside the target and left none behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 3) << "no temporary left";

    // ofstream follows the links, so the junk lands in the target. KeepCopy then makes a regular
    // file named after the link path.
    WriteBytes("junk");
    EXPECT_EQ(file.KeepCopy(), m_path + ".damaged");
    EXPECT_FALSE(fs::is_symlink(m_path + ".damaged"));
    ASSERT_TRUE(file.Clear());
    EXPECT_TRUE(fs::is_symlink(m_path));
    std::ifstream kept(m_path + ".damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "junk");

    // With the target gone the link dangles, and the write creates the target through it.
    fs::remove(target);
    ASSERT_TRUE(file.WriteInt(u"A", u"x", 5)) << "a dangling link's target is made";
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_EQ(ProfileFile(target.string()).GetInt(u"A", u"x", 0), 5);

    fs::remove(m_dir / "hop.ini");
    // hop.ini now points back at test.ini, so resolving the link never ends, and the write must
    // fail and leave the link in place.
    fs::create_symlink("test.ini", m_dir / "hop.ini");  // a loop
    EXPECT_FALSE(file.WriteInt(u"A", u"x", 6));
    EXPECT_TRUE(fs::is_symlink(m_path));
}

TEST_F(ProfileFileTest, Utf16ModeRewritesAnEightBitFileAsUtf16AndLeadingMarksNeverWin)
{
    // Two UTF-8 marks: the first section must still be read as [Config], and
    // what is written must be what the next read sees.
    WriteBytes("\xEF\xBB\xBF\xEF\xBB\xBF[Config]\r\nVolume=10\r\n");
    // Utf16 mode writes UTF-16 even when the file read was 8-bit. A repeated mark must not end up
    // as part of the first section name, or the write would add a second [Config].
    ProfileFile file(m_path, ProfileFile::WriteMode::Utf16);
    EXPECT_EQ(file.GetInt(u"Config", u"Volume", 0), 10);
    ASSERT_TRUE(file.WriteInt(u"Config", u"Volume", 20));
    EXPECT_EQ(ReadBytes(), Utf16File(u"[Config]\r\nVolume=20\r\n"));
    EXPECT_EQ(ProfileFile(m_path).GetInt(u"Config", u"Volume", 0), 20);

    // The same for UTF-16 with a repeated mark.
    WriteBytes(Utf16File(u"\uFEFF[Config]\r\nVolume=30\r\n"));
    ASSERT_TRUE(file.WriteInt(u"Config", u"Volume", 40));
    EXPECT_EQ(ReadBytes(), Utf16File(u"[Config]\r\nVolume=40\r\n"));
}

// A write killed on its way leaves the file as it was and at most one file
// beside it, under the mark the next start's sweep takes away: nothing when
// killed while writing an unnamed temporary, the marked temporary when
// killed at the rename or while writing without unnamed temporaries.
TEST_F(ProfileFileTest, AKilledWriteLeavesOnlyAMarkedTemporaryThatTheSweepRemoves)
{
    // A file name of 250 bytes: the mark keeps its temporaries' names within
    // the 255 bytes a name may have.
    const std::string longName = std::string(246, 'n') + ".ini";
    const struct {
        const char* what;
        std::vector<long> killAt;
        bool unnamed;  // the file system has unnamed temporaries
        bool leftOver;
        std::string name = "test.ini";
    } cases[] = {
        {"killed writing unnamed", {SYS_fsync}, true, false},
        {"killed writing named", {SYS_fsync}, false, true},
        {"killed at the rename", testsupport::RenameCalls(), true, true},
        {"killed at the rename, named", testsupport::RenameCalls(), false, true},
        {"not killed, named", {}, false, false},
        {"a long name killed at the rename", testsupport::RenameCalls(), true, true, longName},
        {"a long name killed writing named", {SYS_fsync}, false, true, longName},
        {"a long name not killed, named", {}, false, false, longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = (m_dir / c.name).string();
        WriteBytes(Utf16File(u"[A]\r\nx=1\r\n"));
        // The write runs in a child process. InstallSyscallFaults makes the listed system calls
        // kill it with SIGSYS; its second argument is true when the file system should act as if
        // it had no unnamed temporaries. The child exits with 3 when the faults could not be
        // installed and 4 when the write fails.
        const testsupport::ChildResult child = testsupport::RunInChild([&] {
            if (!testsupport::InstallSyscallFaults(c.killAt, !c.unnamed))
                return 3;
            return ProfileFile(m_path).WriteInt(u"A", u"x", 2) ? 0 : 4;
        });
        // Without faults the child must exit cleanly; with them it must die by SIGSYS and not fail
        // in some other way.
        ASSERT_TRUE(c.killAt.empty() ? child.Exited(0) : child.Signalled(SIGSYS)) << child.status;
        // A killed write leaves the old value 1, and a completed one gives 2.
        EXPECT_EQ(ProfileFile(m_path).GetInt(u"A", u"x", 0), c.killAt.empty() ? 2 : 1);
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(m_dir))
            if (entry.path() != m_path)
                beside.push_back(entry.path().filename().string());
        ASSERT_EQ(beside.size(), c.leftOver ? 1u : 0u);
        if (c.leftOver) {
            // A temporary is named with a dot, at most the first 200 bytes of the file name, then
            // ".unfinished-save-". For the 250-byte name this keeps it within 255 bytes, and the
            // sweep removes exactly that one file.
            EXPECT_EQ(beside[0].rfind("." + c.name.substr(0, 200) + ".unfinished-save-", 0), 0u) << beside[0];
            EXPECT_EQ(ProfileFile(m_path).RemoveLeftoverTemporaries(), 1);
            EXPECT_FALSE(fs::exists(m_dir / beside[0]));
        }
    }
}

// The sweep takes marked regular files only: not the file itself under a
// marked second name, not a marked folder or link, not a temporary that a
// write in progress (here, another process's) holds; the user's copies,
// however they are named, stay.
TEST_F(ProfileFileTest, TheSweepTakesOnlyMarkedTemporariesNoWriteHolds)
{
    WriteBytes(Utf16File(u"[A]\r\nx=1\r\n"));
    // None of these match the mark exactly. They lack the leading dot, have a five- or
    // seven-character tail, have an underscore in the tail, or are made for another file's name;
    // the held and free names show a six-character tail of letters and digits.
    const std::set<std::string> users{"test.ini.backup",
                                      "test.ini.old001",
                                      "test.ini.AbC9xZ",
                                      "test.ini.bak",
                                      "test.ini.unfinished-save-Ab12Cd",
                                      ".test.ini.unfinished-save-Ab12C",
                                      ".test.ini.unfinished-save-Ab12Cde",
                                      ".test.ini.unfinished-save-Ab_2Cd",
                                      ".other.ini.unfinished-save-Ab12Cd"};
    for (const std::string& name : users)
        std::ofstream(m_dir / name) << "the user's";
    const fs::path held = m_dir / ".test.ini.unfinished-save-Held00";
    const fs::path free = m_dir / ".test.ini.unfinished-save-Free00";
    std::ofstream(held) << "a save in progress";
    std::ofstream(free) << "a killed save";
    fs::create_directory(m_dir / ".test.ini.unfinished-save-Dir000");
    fs::create_symlink("test.ini.backup", m_dir / ".test.ini.unfinished-save-Lnk000");
    // A hard link to the profile itself carries the mark but is the user's file, so the sweep
    // leaves it.
    fs::create_hard_link(m_path, m_dir / ".test.ini.unfinished-save-Hard00");

    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An exclusive flock stands in for a save in progress; the sweep skips a temporary while
    // another holder locks it.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ProfileFile file(m_path);
    EXPECT_EQ(file.RemoveLeftoverTemporaries(), 1);
    EXPECT_FALSE(fs::exists(free));
    EXPECT_TRUE(fs::exists(held));
    ::close(holder);
    EXPECT_EQ(file.RemoveLeftoverTemporaries(), 1) << "its writer gone, the held one goes too";
    EXPECT_FALSE(fs::exists(held));

    for (const std::string& name : users)
        EXPECT_TRUE(fs::exists(m_dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(m_dir / ".test.ini.unfinished-save-Dir000"));
    EXPECT_TRUE(fs::is_symlink(m_dir / ".test.ini.unfinished-save-Lnk000"));
    EXPECT_TRUE(fs::exists(m_dir / ".test.ini.unfinished-save-Hard00"));
    EXPECT_EQ(file.GetInt(u"A", u"x", 0), 1);
}

}  // namespace
