// A volume drag of 100 slider steps: how many times the settings file is
// replaced, and what the drag costs, with the writes coalesced as the pad
// does (a pause timer restarted at each step, one flush after the drag) and,
// for comparison, with a write at every step. The replacements are counted
// by inotify on the settings folder (each write is a rename into place).
#include "app/startup/CMoodApp.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ReplacementCounter {
public:
    explicit ReplacementCounter(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~ReplacementCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Settings-file replacements since the last call.
    int Take()
    {
        int n = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "zr5config.ini")
                    ++n;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd;
};

struct Scratch {
    Scratch()
    {
        char pattern[] = "/tmp/zr5-bench-settings.XXXXXX";
        root = ::mkdtemp(pattern) ? pattern : "/tmp";
        fs::create_directories(root + "/program");
        fs::create_directories(root + "/user");
    }
    ~Scratch() { fs::remove_all(root); }
    std::string root;
};

void Drag(benchmark::State& state, bool coalesced)
{
    Scratch scratch;
    CMoodApp app(AppFolders{scratch.root + "/program", scratch.root + "/user"});
    app.LoadOrCreateSettings();
    int scheduled = 0;
    if (coalesced)
        app.SetWriteScheduler([&scheduled] { ++scheduled; });  // the pad restarts its pause timer
    ReplacementCounter counter(scratch.root + "/user");
    counter.Take();
    int writes = 0, drags = 0;
    for (auto _ : state) {
        for (int step = 0; step < 100; ++step)
            app.SetVolume((step * 7 + drags) % 101);
        app.FlushSettings();  // the pause timer fires once after the drag
        ++drags;
        writes += counter.Take();
    }
    state.counters["writes_per_100_steps"] = benchmark::Counter(static_cast<double>(writes) / drags);
}

void BM_VolumeDrag_Coalesced(benchmark::State& state)
{
    Drag(state, true);
}
void BM_VolumeDrag_WriteEveryStep(benchmark::State& state)
{
    Drag(state, false);
}

BENCHMARK(BM_VolumeDrag_Coalesced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeDrag_WriteEveryStep)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
