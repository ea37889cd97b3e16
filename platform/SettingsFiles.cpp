#include "platform/SettingsFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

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

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mark of the program's temporaries: "." + the file's name (its first 200
// bytes) + kUnfinishedSave + six letters or digits. Hidden, and named for
// what it is, so no copy a person makes beside the file looks like one.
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

// Locks fd, a temporary a save has just made, so that a sweep passes over it.
// True when the lock is held and the file is still the one named temp (a
// named temporary is seen by a sweep from its creation on, and may be taken
// and removed before the lock).
bool LockTemporary(int fd, const std::string& temp)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    if (temp.empty())
        return true;
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(temp.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino;
}

// A new file under a marked name beside target, locked; -1 when none can be
// made.
int CreateNamed(const std::string& target, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = UnfinishedSaveName(target);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return -1;
        if (fd < 0)
            continue;
        if (LockTemporary(fd, temp))
            return fd;
        ::close(fd);  // a sweep took it between its creation and the lock: the sweep removes it
    }
    return -1;
}

// Fills a new temporary of target: given target's permissions, written and
// synced.
bool FillTemporary(int fd, const std::string& target, const std::string& bytes)
{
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

}  // namespace

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& bytes, bool& exists)
{
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > maxBytes) {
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
        if (bytes.size() > maxBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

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

bool ReplaceFile(const std::string& target, const std::string& bytes)
{
    std::string temp;
    int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Locked before it has a name, so no sweep ever sees it unlocked.
        if (!LockTemporary(fd, {}) || !FillTemporary(fd, target, bytes)) {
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

std::string KeepCopyUnderFreeName(const std::string& path, const std::string& suffix)
{
    for (int n = 1; n <= 99; ++n) {
        std::string name = path + suffix + (n == 1 ? std::string() : std::to_string(n));
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        // A second name for the present file (a link's target): the next
        // write puts a new file in its place and this name keeps the old one.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT)
            return {};
        // The target on another file system, or no hard links there.
        return CopyToNewFile(path, name) ? name : std::string();
    }
    return {};
}

}  // namespace platform
