// The crash dump reader over arbitrary bytes: any file opens or is refused
// with a reason, and what it finds never reaches past the file's end.
#include "platform/CrashDumpReader.h"

#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fd = ::memfd_create("crash-dump", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    platform::CrashDumpReader dump;
    bool opened = dump.Open("/proc/self/fd/" + std::to_string(fd));
    if (!opened && dump.Error().empty())
        std::abort();
    for (const auto& section : dump.Sections()) {
        if (section.offset > size || section.size > size - section.offset)
            std::abort();
        if (dump.Payload(section, 1 << 20).size() != (section.size <= (1u << 20) ? section.size : 0))
            std::abort();
    }
    dump.DescribeBacktrace();
    ::close(fd);
    return 0;
}
