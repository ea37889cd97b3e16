/*
 * Finds the program's folder from /proc/self/exe and makes the per-user data folder.
 * FromEnvironment takes XDG_DATA_HOME when it is absolute, otherwise HOME plus "/.local/share".
 * MakeUserFolder then creates kUserFolderName under that folder; an empty userFolder means neither
 * gave a usable absolute path or the folder could not be made.
 */
#include "app/startup/AppFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string StripTrailingSlashes(std::string path)
{
    // A lone "/" is kept; "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& path)
{
    struct stat st {};
    // A path that exists but is not a directory fails here.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // EEXIST is accepted, so a folder made by someone else at the same moment still counts as
    // success.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    // readlink does not add a terminator, so the string is built from n bytes.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string AppFolders::MakeUserFolder(const std::string& dataFolder)
{
    const std::string base = StripTrailingSlashes(dataFolder);
    // Relative paths and the root folder are refused.
    if (base.empty() || base[0] != '/' || base == "/")
        return {};
    const std::string folder = base + "/" + kUserFolderName;
    return MakeFolders(folder) ? folder : std::string();
}

AppFolders AppFolders::FromEnvironment()
{
    AppFolders folders;
    folders.programFolder = ExecutableFolder();
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data[0] != '/') {
        const std::string home = StripTrailingSlashes(Env("HOME"));
        data = (home.empty() || home[0] != '/' || home == "/") ? std::string() : home + "/.local/share";
    }
    folders.userFolder = MakeUserFolder(data);
    return folders;
}
