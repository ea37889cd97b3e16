// Counts of the process's open descriptors and threads, for tests that check
// that everything a component started was closed or joined again.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <thread>

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer starts a background thread of its own along with the
// process's first thread; have it running before anything is counted.
inline const bool kSanitizerThreadStarted = [] {
    std::thread([] {}).join();
    return true;
}();
#endif

inline int CountEntries(const char* folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return count;
}

inline int OpenFdCount()
{
    return CountEntries("/proc/self/fd");
}
inline int ThreadCount()
{
    return CountEntries("/proc/self/task");
}

// A joined thread can still be listed in /proc/self/task for a moment while
// the kernel reaps it; give the count a bounded while to settle on `expected`.
inline int SettledThreadCount(int expected)
{
    int count = ThreadCount();
    for (int i = 0; i < 200 && count != expected; ++i) {
        usleep(10000);
        count = ThreadCount();
    }
    return count;
}

}  // namespace testsupport
