/*
 * Reports simulator sockets appearing and disappearing at a fixed list of paths, using inotify on
 * their folders. The worker thread first looks at each path once, then waits on the inotify
 * descriptor and a stop eventfd. A create or move-in calls Arrived, which retries enumeration
 * until the socket's hello answers. A delete or move-out reports a removal with the ids remembered
 * at arrival. Callbacks run on the worker thread, the only one that touches m_ids.
 */
#include "platform/HidSocketWatcher.h"

#include "platform/linux/HidrawBackend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace platform {

namespace {

// The folder to watch for a path: "/run/a.sock" gives "/run", "/a.sock" gives "/", and a bare
// "a.sock" gives ".".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class HidSocketWatcher : public HidMonitor {
public:
    HidSocketWatcher(HidChangeCallback callback, std::vector<std::string> paths, int inotifyFd, int stopFd)
        : m_callback(std::move(callback)), m_paths(std::move(paths)), m_inotify(inotifyFd), m_stop(stopFd)
    {
        // One watch per distinct folder, since events carry the watch descriptor rather than the
        // path. A folder whose watch fails stays out of m_watches, so its paths are seen only by
        // the first look in Run.
        for (const std::string& path : m_paths) {
            const std::string folder = FolderOf(path);
            if (m_watches.count(folder))
                continue;
            const int wd =
                inotify_add_watch(m_inotify, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
            if (wd >= 0)
                m_watches[folder] = wd;
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~HidSocketWatcher() override
    {
        // Wakes the thread through the eventfd and joins it before closing the descriptors it
        // polls.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_stop, &one, sizeof one);
        m_thread.join();
        close(m_inotify);
        close(m_stop);
    }

private:
    // Doubles as the 50 ms sleep in Arrived. It polls but never reads the eventfd, so a stop seen
    // here stays pending and Run's next poll returns as well.
    bool Stopping(int waitMs)
    {
        pollfd p{m_stop, POLLIN, 0};
        return poll(&p, 1, waitMs) > 0;
    }

    const std::string* Watched(const std::string& folder, const char* name) const
    {
        for (const std::string& path : m_paths)
            if (FolderOf(path) == folder && NameOf(path) == name)
                return &path;
        return nullptr;
    }

    std::string FolderOfWatch(int wd) const
    {
        for (const auto& [folder, w] : m_watches)
            if (w == wd)
                return folder;
        return {};
    }

    void Arrived(const std::string& path)
    {
        // Seen already: the look at start and the event of the same socket.
        if (m_ids.count(path))
            return;
        // The file appears at bind(); the card answers once it listens.
        for (int attempt = 0; attempt < 40; ++attempt) {
            // Gives up once the file is gone or is not a socket. Each try runs a full system
            // enumeration, whose socket probes have their own timeouts; 40 tries 50 ms apart add
            // about two seconds of waiting on top.
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
                return;
            for (const HidDeviceInfo& info : SystemHidBackend().Enumerate()) {
                if (info.path == path) {
                    m_ids[path] = info;
                    m_callback(HidChange::Arrival, info);
                    return;
                }
            }
            if (Stopping(50))
                return;
        }
    }

    void Run()
    {
        // A card plugged in before the watch began (the simulator started
        // before the program) is reported like one arriving now: the program
        // may have looked before its socket answered. The watch is already in
        // place, so nothing is missed between this look and the events.
        for (const std::string& path : m_paths) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                Arrived(path);
        }
        alignas(inotify_event) std::array<char, 4096> buffer;
        for (;;) {
            pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_inotify, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            // The inotify descriptor is non-blocking, so a read with nothing queued returns -1 and
            // the loop waits again.
            const ssize_t got = read(m_inotify, buffer.data(), buffer.size());
            if (got <= 0)
                continue;
            // Each record is the fixed header plus event->len name bytes. A record reaching past
            // the bytes read is skipped, which also ends the loop. A len of 0 marks an event on
            // the folder itself, which has no name to match.
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (at > got || event->len == 0)
                    continue;
                const std::string* path = Watched(FolderOfWatch(event->wd), event->name);
                if (!path)
                    continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    Arrived(*path);
                } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    // A socket removed before it ever answered is reported with zero ids.
                    HidDeviceInfo info = m_ids.count(*path) ? m_ids[*path] : HidDeviceInfo{*path, 0, 0};
                    m_ids.erase(*path);
                    m_callback(HidChange::Removal, info);
                }
            }
        }
    }

    HidChangeCallback m_callback;
    std::vector<std::string> m_paths;
    int m_inotify;
    int m_stop;
    std::map<std::string, int> m_watches;
    std::map<std::string, HidDeviceInfo> m_ids;
    std::thread m_thread;
};

}  // namespace

// Null when there is nothing to watch, no callback, or a descriptor cannot be made; otherwise the
// watcher owns both descriptors and closes them.
std::unique_ptr<HidMonitor> CreateHidSocketWatcher(HidChangeCallback callback, std::vector<std::string> paths)
{
    if (paths.empty() || !callback)
        return nullptr;
    const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in < 0)
        return nullptr;
    const int stop = eventfd(0, EFD_CLOEXEC);
    if (stop < 0) {
        close(in);
        return nullptr;
    }
    return std::make_unique<HidSocketWatcher>(std::move(callback), std::move(paths), in, stop);
}

std::vector<std::string> HidSocketPathsFromEnvironment()
{
    return SimulatorSocketPaths();
}

}  // namespace platform
