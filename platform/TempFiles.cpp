/*
 * Finds the folder for temporary files and creates new files in it through mkstemp. CreateTempFile
 * asks TempFolder for the folder on every call, so a change to TMPDIR takes effect on the next
 * file.
 */
#include "platform/TempFiles.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string TempFolder()
{
    const char* env = std::getenv("TMPDIR");
    struct stat st {};
    // Only an absolute TMPDIR that names an existing directory is used; a relative one would
    // depend on the working directory.
    if (env && env[0] == '/' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string folder(env);
        // Trailing slashes are cut so the added "/" gives no double slash: "/var/tmp//" becomes
        // "/var/tmp", while "/" itself stays.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return "/tmp";
}

int CreateTempFile(const std::string& prefix, std::string* path)
{
    if (path)
        path->clear();
    // A slash in the prefix would place the file in another folder, so the call is refused.
    if (prefix.find('/') != std::string::npos)
        return -1;
    std::string pattern = TempFolder() + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());  // mode 0600
    if (fd < 0)
        return -1;
    if (path)
        *path = pattern;
    return fd;
}

}  // namespace platform
