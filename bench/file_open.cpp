// What opening a file costs: the time from OpenFile to the first buffer
// handed to the (simulated) device, the time of QueueFile and of a file tag
// read, and how much the process's resident memory grows by them (in all,
// and the part that is the program's own memory rather than the file's
// pages), for a 1 GB WAVE file, a 100 MB FLAC file, and 10 minutes of FLAC
// whose STREAMINFO states no total (written to a pipe, and ffmpeg's Ogg
// FLAC), whose length the decoder finds at open, each beside the same audio
// with its total stated; the ratio of the two is printed after the table.
//
// Side by side with a baseline: another build of this same program against
// an earlier engine, named by ZR5_FILE_OPEN_BASELINE (or --baseline PATH).
// Each measurement is a fresh process of its own (whole process against
// whole process: the memory figures are the process's), ours and the
// baseline's in turn, the one starting first alternating; the medians are
// printed. The files are read once before the runs, so that both sides find
// them in the page cache.
//
//   bench_file_open [--baseline PATH] [--runs N]
//   bench_file_open --measure FILE      (one measurement, one line)
#include "audio/QEAudio.h"
#include "audio/player/DAv3e.h"
#include "bench/BenchSupport.h"
#include "platform/sim/SimWaveOut.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Resident kilobytes of the process: all, and its anonymous part.
struct Resident {
    double all = 0;
    double anon = 0;
};

Resident ResidentNow()
{
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            r.all = std::stod(line.substr(6));
        else if (line.rfind("RssAnon:", 0) == 0)
            r.anon = std::stod(line.substr(8));
    }
    return r;
}

// One measurement in this process; prints "key=value" pairs on one line.
int Measure(const std::string& file)
{
    auto sim = std::make_shared<platform::SimWaveOutSystem>();
    sim->SetManual(true);  // the ring fills and waits: nothing more is decoded
    auto* player = static_cast<DAv3e*>(CreateQEAudio());
    player->SetWaveOutSystem(sim);
    const std::u16string path(file.begin(), file.end());
    const Resident before = ResidentNow();

    const auto t0 = Clock::now();
    if (!player->OpenFile(path.c_str(), 0) || !player->Play()) {
        std::fprintf(stderr, "open failed: %s\n", player->GetErrorTextA());
        return 1;
    }
    const bool first = sim->WaitWritten(1, 60000);
    const auto t1 = Clock::now();
    if (!first) {
        std::fprintf(stderr, "no buffer within 60 s\n");
        return 1;
    }
    const int queued = player->QueueFile(path.c_str(), 0);
    const auto t2 = Clock::now();
    libQEAudio::FullTagInfo tags{};
    player->ReadFileFullTags(path.c_str(), 0, &tags, 0x20000);
    const auto t3 = Clock::now();
    const Resident after = ResidentNow();
    std::printf("open_first_ms=%.3f queue_ms=%.3f tags_ms=%.3f rss_mb=%.1f anon_mb=%.1f queued=%d\n", Ms(t0, t1),
                Ms(t1, t2), Ms(t2, t3), (after.all - before.all) / 1024, (after.anon - before.anon) / 1024, queued);
    player->CloseStream();
    player->Destroy();
    return 0;
}

// Runs `program --measure file` and reads its figures; empty on failure.
std::map<std::string, double> RunMeasure(const std::string& program, const std::string& file)
{
    const std::string out = bench::InFolder("file-open-measure.txt");
    const std::string cmd = "'" + program + "' --measure '" + file + "' > '" + out + "'";
    std::map<std::string, double> figures;
    if (std::system(cmd.c_str()) != 0)
        return figures;
    std::ifstream in(out);
    std::string pair;
    while (in >> pair) {
        const auto eq = pair.find('=');
        if (eq != std::string::npos)
            figures[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
    }
    return figures;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string SelfPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void WarmUp(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {}
}

}  // namespace

int main(int argc, char** argv)
{
    std::string baseline = getenv("ZR5_FILE_OPEN_BASELINE") ? getenv("ZR5_FILE_OPEN_BASELINE") : "";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--measure" && i + 1 < argc)
            return Measure(argv[i + 1]);
        if (a == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    // 1 GB of WAVE: a 10-minute sweep (105 MB) repeated ten times; 100 MB
    // of FLAC: 18 minutes of white noise, which hardly compresses.
    const std::string sweep = bench::SweepWave(600);
    const std::string wave = sweep.empty() ? "" : bench::Fixture("open-1g.wav", "sox '" + sweep + "' %o repeat 9");
    const std::string flac =
        bench::Fixture("open-100m.flac", "sox -q -R -n -r 44100 -c 2 -b 16 %o synth 1080 whitenoise vol 0.5");
    // ffmpeg cannot go back to fill in the total through a pipe, nor ever
    // in Ogg.
    const auto unstated = [&](const char* name, const char* format) {
        return sweep.empty()
            ? std::string()
            : bench::Fixture(name, "ffmpeg -v error -i '" + sweep + "' -c:a flac -f " + format + " - | cat > %o");
    };
    const std::string piped = unstated("open-600s-piped.flac", "flac");
    const std::string oga = unstated("open-600s.oga", "ogg");
    // The same audio with its total stated: ffmpeg writing to a file goes
    // back to fill it in; in Ogg only flac does.
    const std::string stated =
        sweep.empty() ? "" : bench::Fixture("open-600s.flac", "ffmpeg -v error -i '" + sweep + "' -c:a flac %o");
    const std::string statedOga =
        sweep.empty() ? "" : bench::Fixture("open-600s-stated.oga", "flac -s --ogg -o %o '" + sweep + "'");
    if (wave.empty() || flac.empty() || piped.empty() || oga.empty() || stated.empty() || statedOga.empty()) {
        std::fprintf(stderr, "fixtures could not be made (sox, flac, ffmpeg)\n");
        return 1;
    }
    const std::string self = SelfPath();
    std::printf("load: %s",
                [] {
                    std::ifstream in("/proc/loadavg");
                    std::string s;
                    std::getline(in, s);
                    return s + "\n";
                }()
                    .c_str());
    std::printf("%-20s %8s | %-40s | %-40s\n", "file", "MB", "ours: open+1st ms  queue ms  tags ms  RSS MB (anon)",
                baseline.empty() ? "baseline: none given" : "baseline: open+1st ms  queue ms  tags ms  RSS MB (anon)");
    std::map<std::string, std::map<std::string, double>> medians;  // ours, by file
    for (const std::string& file : {wave, flac, stated, piped, statedOga, oga}) {
        WarmUp(file);
        std::map<std::string, std::vector<double>> ours, base;
        for (int r = 0; r < runs; ++r) {
            const bool oursFirst = r % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                const bool isOurs = (side == 0) == oursFirst;
                if (!isOurs && baseline.empty())
                    continue;
                for (const auto& [k, v] : RunMeasure(isOurs ? self : baseline, file))
                    (isOurs ? ours : base)[k].push_back(v);
            }
        }
        auto row = [](std::map<std::string, std::vector<double>>& m) {
            if (m.empty())
                return std::string("-");
            char text[160];
            std::snprintf(text, sizeof text, "%10.2f %9.2f %8.2f %7.1f (%6.1f)", Median(m["open_first_ms"]),
                          Median(m["queue_ms"]), Median(m["tags_ms"]), Median(m["rss_mb"]), Median(m["anon_mb"]));
            return std::string(text);
        };
        const double mb = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
        const std::string name = std::filesystem::path(file).filename().string();
        std::printf("%-20s %8.0f | %-40s | %-40s\n", name.c_str(), mb, row(ours).c_str(), row(base).c_str());
        for (const char* key : {"open_first_ms", "tags_ms"})
            medians[file][key] = Median(ours[key]);
    }
    // No total against the total stated, ours: open + first buffer, tag read.
    for (const auto& [without, with] : {std::pair{piped, stated}, std::pair{oga, statedOga}}) {
        const auto ratio = [&](const char* key) {
            const double base = medians[with][key];
            return base > 0 ? medians[without][key] / base : 0.0;
        };
        std::printf("no total / total stated, %s: open+1st %.2f, tags %.2f\n",
                    std::filesystem::path(without).filename().string().c_str(), ratio("open_first_ms"),
                    ratio("tags_ms"));
    }
    return 0;
}
