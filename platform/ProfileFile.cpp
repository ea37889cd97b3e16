#include "platform/ProfileFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool ReadWholeFile(const std::string& path, std::string& bytes, bool& exists)
{
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > ProfileFile::kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > ProfileFile::kMaxFileBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Profile text holds no control characters but tab and line breaks; a NUL
// or the like means binary data, or UTF-16 read without its byte-order mark.
bool HasControlCharacters(std::u16string_view text)
{
    for (char16_t c : text)
        if ((c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7F)
            return true;
    return false;
}

// Strict UTF-8: no stray continuation bytes, overlong forms, surrogates or
// values past U+10FFFF.
bool IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        unsigned value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, value = c & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i <= static_cast<size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            value = value << 6 | (d & 0x3F);
        }
        if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write replaces: the final target of a chain of symbolic links,
// or the path itself when it is no link (or nothing yet: the target a
// dangling link names). Empty for a loop or a chain too long.
std::string WriteTarget(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[4096];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
            return {};
        const std::string link(buffer, static_cast<size_t>(n));
        current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
    }
    return {};
}

// The mark of the program's temporaries: "." + the file's name (its first
// 200 bytes) + kUnfinishedSave + six letters or digits. Hidden, and named for what it
// is, so no copy a person makes beside the file looks like one.
constexpr std::string_view kUnfinishedSave = ".unfinished-save-";
constexpr size_t kMarkRandomChars = 6;

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's name as its temporaries' mark holds it: cut, so that a marked
// name stays within the 255 bytes of a file name however long the file's.
std::string NameInMark(const std::string& target)
{
    return NameOf(target).substr(0, 200);
}

bool IsAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsUnfinishedSaveOf(std::string_view name, const std::string& fileName)
{
    const size_t prefix = 1 + fileName.size() + kUnfinishedSave.size();
    if (name.size() != prefix + kMarkRandomChars || name.front() != '.' ||
        name.substr(1, fileName.size()) != fileName ||
        name.substr(1 + fileName.size(), kUnfinishedSave.size()) != kUnfinishedSave)
        return false;
    for (char c : name.substr(prefix))
        if (!IsAlphanumeric(c))
            return false;
    return true;
}

// A new marked name for a temporary of target, in its folder.
std::string UnfinishedSaveName(const std::string& target)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kMarkRandomChars] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: any spread will do, a taken name is tried again.
        std::uint64_t mix = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char& r : random) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            r = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name = FolderOf(target) + "/." + NameInMark(target) + std::string(kUnfinishedSave);
    for (unsigned char r : random)
        name.push_back(kChars[r % (sizeof kChars - 1)]);
    return name;
}

// Gives the open unnamed file fd a marked name beside target.
bool LinkUnnamed(int fd, const std::string& target, std::string& temp)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = UnfinishedSaveName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return false;
}

// A new file under a marked name beside target; -1 when none can be made.
int CreateNamed(const std::string& target, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = UnfinishedSaveName(target);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Fills a new temporary of target: locked (a sweep passes over a file a
// save holds), given target's permissions, written and synced.
bool FillTemporary(int fd, const std::string& target, const std::string& bytes)
{
    ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: no one else holds it
    struct stat st {};
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    return WriteAll(fd, bytes) && ::fsync(fd) == 0;
}

// Renames the temporary over target (the lock held until then); removes it
// when that fails. Closes fd.
bool RenameOver(int fd, const std::string& temp, const std::string& target)
{
    bool ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return ok;
}

// Replaces target with bytes in one step: the new file is written and
// synced under no name where the file system allows it (O_TMPFILE), else
// under a marked name, then renamed over target. A save killed on the way
// leaves nothing, or one marked file (killed between the link and the
// rename, or while writing without O_TMPFILE) that RemoveUnfinishedSaves
// takes away.
bool ReplaceFile(const std::string& target, const std::string& bytes)
{
    std::string temp;
    int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!FillTemporary(fd, target, bytes)) {
            ::close(fd);
            return false;
        }
        if (LinkUnnamed(fd, target, temp))
            return RenameOver(fd, temp, target);
        ::close(fd);  // no way to name it (no /proc): write it named
    }
    fd = CreateNamed(target, temp);
    if (fd < 0)
        return false;
    if (!FillTemporary(fd, target, bytes)) {
        ::unlink(temp.c_str());
        ::close(fd);
        return false;
    }
    return RenameOver(fd, temp, target);
}

// Removes the marked temporaries of target that saves killed before their
// rename left in its folder: regular files only, never target itself under
// a marked second name, never one a live save holds locked.
int RemoveUnfinishedSaves(const std::string& target)
{
    const std::string fileName = NameInMark(target);
    const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(::dup(dirFd));
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    struct stat self {};
    const bool selfKnown = ::stat(target.c_str(), &self) == 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        struct stat st {};
        if (!IsUnfinishedSaveOf(name, fileName) || ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || (selfKnown && st.st_dev == self.st_dev && st.st_ino == self.st_ino))
            continue;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Still the file looked at, and no save holds it.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    ::close(dirFd);
    return removed;
}

// Copies a file's bytes to a new file (never over an existing one).
bool CopyToNewFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, std::string(buffer, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// The lines of a text as ProfileDocument splits them (CR, LF or CR LF);
// terminated tells whether the last one ends with a line break.
template <typename Char>
std::vector<std::basic_string_view<Char>> SplitLines(std::basic_string_view<Char> text, bool& terminated)
{
    static constexpr Char kBreaks[] = {Char('\r'), Char('\n'), Char(0)};
    std::vector<std::basic_string_view<Char>> lines;
    terminated = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(kBreaks, start);
        if (end == std::basic_string_view<Char>::npos) {
            lines.push_back(text.substr(start));
            terminated = false;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        if (text[end] == Char('\r') && end + 1 < text.size() && text[end + 1] == Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

}  // namespace

ProfileFile::Loaded ProfileFile::Load() const
{
    Loaded loaded;
    if (InMemory()) {
        loaded.doc = m_memory;
        return loaded;
    }
    std::string bytes;
    bool exists = false;
    if (!ReadWholeFile(m_path, bytes, exists)) {
        loaded.ok = false;
        return loaded;
    }
    if (!exists)
        return loaded;
    loaded.exists = true;

    // Line by line: a line that is not text is left out, the rest is read.
    std::vector<WString> lines;
    bool terminated = true;
    bool lastLineKept = true;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        loaded.encoding = Encoding::Utf16;
        loaded.damaged = bytes.size() % 2 != 0;
        WString text;
        text.reserve((bytes.size() - 2) / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        for (std::u16string_view line : SplitLines<char16_t>(text, terminated))
            lines.emplace_back(line);
    } else {
        loaded.encoding = Encoding::Utf8;
        for (std::string_view line : SplitLines<char>(bytes, terminated)) {
            std::optional<WString> text = IsValidUtf8(line) ? MultiByteToWide(CP_UTF8, line) : std::nullopt;
            lastLineKept = text.has_value();
            if (!text) {
                loaded.damaged = true;
                continue;
            }
            lines.push_back(std::move(*text));
        }
    }
    WString kept;
    size_t keptLast = 0;  // where the last kept line starts in kept
    bool lastLineInKept = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (HasControlCharacters(lines[i])) {
            loaded.damaged = true;
            continue;
        }
        keptLast = kept.size();
        lastLineInKept = i + 1 == lines.size() && lastLineKept;
        kept += lines[i];
        kept += u"\r\n";
    }
    loaded.doc = ProfileDocument::Parse(kept);
    if (!m_closingSection.empty() && !loaded.doc.IsBlank() && !loaded.doc.HasSection(m_closingSection)) {
        loaded.damaged = true;
        if (!terminated && lastLineInKept && !TrimBlanks(lines.back()).empty()) {
            const std::u16string_view cut = TrimBlanks(lines.back());
            kept.resize(keptLast);
            loaded.doc = ProfileDocument::Parse(kept);
            // An entry cut off: its key and the section it stood in.
            const size_t eq = cut.find(u'=');
            std::optional<WString> section = loaded.doc.LastSectionName();
            if (section && cut.front() != u'[' && cut.front() != u';' && eq != std::u16string_view::npos &&
                !TrimBlanks(cut.substr(0, eq)).empty())
                loaded.cutEntry = std::pair{*section, WString(TrimBlanks(cut.substr(0, eq)))};
        }
    }
    if (loaded.damaged)
        loaded.doc.KeepOnlySectionContent();
    return loaded;
}

ProfileFile::State ProfileFile::Inspect() const
{
    const Loaded loaded = Load();
    if (InMemory())
        return loaded.doc.Empty() ? State::Missing : State::Readable;
    if (!loaded.ok || loaded.damaged)
        return State::Damaged;
    if (!loaded.exists)
        return State::Missing;
    if (loaded.doc.IsBlank())
        return State::Empty;
    return loaded.doc.HasAnySection() ? State::Readable : State::Damaged;
}

std::string ProfileFile::KeepCopy() const
{
    if (InMemory())
        return {};
    for (int n = 1; n <= 99; ++n) {
        std::string name = m_path + ".damaged" + (n == 1 ? std::string() : std::to_string(n));
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        // A second name for the present file (a link's target): the next
        // write puts a new file in its place and this name keeps the old one.
        if (::linkat(AT_FDCWD, m_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT)
            return {};
        // The target on another file system, or no hard links there.
        return CopyToNewFile(m_path, name) ? name : std::string();
    }
    return {};
}

bool ProfileFile::Rewrite()
{
    Loaded loaded = Load();
    if (!loaded.ok)
        loaded.doc = ProfileDocument();
    loaded.doc.KeepOnlySectionContent();
    return Store(loaded.doc, loaded.encoding);
}

int ProfileFile::RemoveLeftoverTemporaries() const
{
    if (InMemory())
        return 0;
    const std::string target = WriteTarget(m_path);
    return target.empty() ? 0 : RemoveUnfinishedSaves(target);
}

bool ProfileFile::Clear()
{
    return Store(ProfileDocument(), Load().encoding);
}

bool ProfileFile::Store(const ProfileDocument& doc, Encoding encoding)
{
    if (InMemory()) {
        m_memory = doc;
        return true;
    }
    if (m_writeMode == WriteMode::Utf16)
        encoding = Encoding::Utf16;
    const WString text = doc.Serialize();
    std::string bytes;
    if (encoding == Encoding::Utf16) {
        bytes.reserve(2 + text.size() * 2);
        bytes.push_back(static_cast<char>(0xFF));
        bytes.push_back(static_cast<char>(0xFE));
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
    } else {
        bytes = Utf16ToUtf8(text);
    }
    if (bytes.size() > kMaxFileBytes)
        return false;

    // Through a link: the temporary file goes beside the link's target, so
    // the rename replaces the target and the link stays a link.
    const std::string target = WriteTarget(m_path);
    return !target.empty() && ReplaceFile(target, bytes);
}

std::optional<std::pair<WString, WString>> ProfileFile::CutEntry() const
{
    Loaded scratch;
    return Current(scratch).cutEntry;
}

bool ProfileFile::HasSection(std::u16string_view section) const
{
    Loaded scratch;
    return Current(scratch).doc.HasSection(section);
}

const ProfileFile::Loaded& ProfileFile::Current(Loaded& scratch) const
{
    if (m_batch)
        return *m_batch;
    scratch = Load();
    return scratch;
}

template <typename Edit>
bool ProfileFile::Modify(Edit edit)
{
    if (m_batch)
        return m_batch->ok && edit(m_batch->doc);
    Loaded loaded = Load();
    if (!loaded.ok)
        return false;
    if (!edit(loaded.doc))
        return false;
    return Store(loaded.doc, loaded.encoding);
}

ProfileFile::Batch::Batch(ProfileFile& file) : m_file(file)
{
    if (!m_file.m_batch) {
        m_file.m_batch = m_file.Load();
        m_open = true;
    }
}

ProfileFile::Batch::~Batch()
{
    if (m_open)
        m_file.m_batch.reset();
}

bool ProfileFile::Batch::Commit()
{
    if (!m_open)
        return false;
    Loaded loaded = std::move(*m_file.m_batch);
    m_file.m_batch.reset();
    m_open = false;
    return loaded.ok && m_file.Store(loaded.doc, loaded.encoding);
}

WString ProfileFile::GetString(std::u16string_view section, std::u16string_view key, std::u16string_view def) const
{
    Loaded scratch;
    const Loaded& loaded = Current(scratch);
    if (auto value = loaded.doc.Get(section, key))
        return *value;
    return WString(TrimBlanks(def));
}

int ProfileFile::GetInt(std::u16string_view section, std::u16string_view key, int def) const
{
    Loaded scratch;
    std::optional<WString> value = Current(scratch).doc.Get(section, key);
    if (!value || value->empty())
        return def;
    std::u16string_view t = *value;
    bool negative = false;
    if (!t.empty() && (t[0] == u'-' || t[0] == u'+')) {
        negative = t[0] == u'-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X') && HexDigitValue(t[2]) >= 0) {
        base = 16;
        t.remove_prefix(2);
    }
    long long magnitude = 0;
    for (char16_t c : t) {
        int d = HexDigitValue(c);
        if (d < 0 || d >= base)
            break;
        magnitude = magnitude * base + d;
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    long long v = negative ? -magnitude : magnitude;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

bool ProfileFile::GetStruct(std::u16string_view section, std::u16string_view key, void* out, size_t size) const
{
    Loaded scratch;
    std::optional<WString> value = Current(scratch).doc.Get(section, key);
    return value && DecodeStruct(*value, out, size);
}

std::vector<WString> ProfileFile::Keys(std::u16string_view section) const
{
    Loaded scratch;
    return Current(scratch).doc.Keys(section);
}

bool ProfileFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    return Modify([&](ProfileDocument& doc) { return doc.Set(section, key, value); });
}

bool ProfileFile::WriteInt(std::u16string_view section, std::u16string_view key, int value)
{
    return WriteString(section, key, Utf8ToUtf16(std::to_string(value)));
}

bool ProfileFile::WriteStruct(std::u16string_view section, std::u16string_view key, const void* data, size_t size)
{
    return WriteString(section, key, EncodeStruct(data, size));
}

bool ProfileFile::DeleteKey(std::u16string_view section, std::u16string_view key)
{
    return Modify([&](ProfileDocument& doc) { return doc.Remove(section, key); });
}

bool ProfileFile::DeleteSection(std::u16string_view section)
{
    bool absent = false;
    bool ok = Modify([&](ProfileDocument& doc) {
        absent = !doc.RemoveSection(section);
        return !absent;
    });
    return ok || absent;
}

bool ProfileFile::MoveSectionToEnd(std::u16string_view section)
{
    return Modify([&](ProfileDocument& doc) { return doc.MoveSectionToEnd(section); });
}

WString ProfileFile::EncodeStruct(const void* data, size_t size)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    WString text;
    text.reserve(size * 2 + 2);
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
        sum += bytes[i];
    }
    text.push_back(digits[(sum >> 4) & 15]);
    text.push_back(digits[sum & 15]);
    return text;
}

bool ProfileFile::DecodeStruct(std::u16string_view text, void* out, size_t size)
{
    if (text.size() != size * 2 + 2)
        return false;
    std::vector<unsigned char> bytes(size + 1);
    unsigned sum = 0;
    for (size_t i = 0; i <= size; ++i) {
        int hi = HexDigitValue(text[2 * i]);
        int lo = HexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
        if (i < size)
            sum += bytes[i];
    }
    if ((sum & 0xFF) != bytes[size])
        return false;
    if (size > 0)
        std::memcpy(out, bytes.data(), size);
    return true;
}

}  // namespace platform
