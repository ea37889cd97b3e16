// Decoding 60 s of each compressed format: our decoder against the library
// it calls used bare (the floor), and against ffmpeg decoding the same file
// to /dev/null (a process: its time includes start-up). The last benchmark
// reports, per format, ours over bare and ours over ffmpeg (mean times per
// decode; > 1: we take longer).
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <neaacdec.h>
#include <vorbis/vorbisfile.h>
extern "C" {
#include <a52dec/a52.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Format {
    const char* name;
    std::uint32_t id;
    const char* encode;  // %i source, %o output
};

const Format kFormats[] = {
    {"ogg", sfOgg, "oggenc -Q -q 4 -o %o %i"},
    {"flac", sfFLAC, "flac -s -5 -o %o %i"},
    {"oga", sfFLACOgg, "flac -s --ogg -5 -o %o %i"},
    {"aac", sfAacADTS, "ffmpeg -nostdin -v error -i %i -c:a aac -b:a 128k -f adts %o"},
    {"ac3", sfAC3, "ffmpeg -nostdin -v error -i %i -c:a ac3 -b:a 192k %o"},
};

std::string Path(const Format& f)
{
    const std::string dir = std::filesystem::temp_directory_path().string() + "/zr5-bench";
    std::filesystem::create_directories(dir);
    const std::string wav = dir + "/bench60.wav";
    if (!std::filesystem::exists(wav)
        && std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + wav + "' synth 60 sine 200:4000 sine 333 remix - vol 0.5").c_str()) != 0)
        return "";
    const std::string out = dir + "/bench60." + f.name;
    if (!std::filesystem::exists(out)) {
        std::string cmd = f.encode;
        cmd.replace(cmd.find("%i"), 2, "'" + wav + "'");
        cmd.replace(cmd.find("%o"), 2, "'" + out + "'");
        if (std::system(cmd.c_str()) != 0)
            return "";
    }
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Mean {
    double seconds = 0;
    long runs = 0;
    double Value() const { return runs ? seconds / runs : 0; }
};
std::map<std::string, Mean> g_means;

template <typename F>
void Timed(const std::string& key, F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    Mean& m = g_means[key];
    m.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++m.runs;
}

void Ours(benchmark::State& state, const Format& f)
{
    const auto bytes = Bytes(Path(f));
    if (bytes.empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    std::vector<std::int16_t> out(4096 * 2);
    for (auto _ : state)
        Timed(std::string("ours.") + f.name, [&] {
            WAudioDecoder* d = CreateDecoder(f.id);
            d->Initialize(f.id == sfFLACOgg ? 1 : 0, 0, 0, 0);
            WBlockQueue queue;
            queue.Reset(0);
            queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            d->OpenStream(&queue, 0, 0, 0);
            for (;;) {
                DecodeRequest r{};
                r.pSamples = out.data();
                r.nFrames = 4096;
                if (d->DecodeChunk(&r) != DECODER_OK)
                    break;
                benchmark::DoNotOptimize(out.data());
            }
            d->Close();
            d->Destroy();
        });
}

FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void*)
{
    benchmark::DoNotOptimize(buffer[0][frame->header.blocksize - 1]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// The library alone, as plainly as it is used.
void Bare(benchmark::State& state, const Format& f)
{
    const std::string path = Path(f);
    const auto bytes = Bytes(path);
    if (bytes.empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    std::vector<std::uint8_t> frame(4096);
    std::vector<char> pcm(1 << 16);
    for (auto _ : state)
        Timed(std::string("bare.") + f.name, [&] {
            if (f.id == sfOgg) {
                OggVorbis_File vf;
                if (ov_fopen(path.c_str(), &vf) != 0)
                    return;
                int link = 0;
                while (ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &link) > 0)
                    benchmark::DoNotOptimize(pcm.data());
                ov_clear(&vf);
            } else if (f.id == sfFLAC || f.id == sfFLACOgg) {
                FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
                const auto init = f.id == sfFLAC ? FLAC__stream_decoder_init_file(d, path.c_str(), FlacWrite, nullptr, FlacError, nullptr)
                                                 : FLAC__stream_decoder_init_ogg_file(d, path.c_str(), FlacWrite, nullptr, FlacError, nullptr);
                if (init == FLAC__STREAM_DECODER_INIT_STATUS_OK)
                    FLAC__stream_decoder_process_until_end_of_stream(d);
                FLAC__stream_decoder_delete(d);
            } else if (f.id == sfAacADTS) {
                NeAACDecHandle h = NeAACDecOpen();
                NeAACDecConfigurationPtr c = NeAACDecGetCurrentConfiguration(h);
                c->outputFormat = FAAD_FMT_16BIT;
                c->downMatrix = 1;
                c->dontUpSampleImplicitSBR = 1;
                NeAACDecSetConfiguration(h, c);
                unsigned long rate = 0;
                unsigned char channels = 0;
                auto* data = const_cast<std::uint8_t*>(bytes.data());
                long at = NeAACDecInit(h, data, static_cast<unsigned long>(bytes.size()), &rate, &channels);
                NeAACDecFrameInfo info{};
                while (at >= 0 && static_cast<std::size_t>(at) < bytes.size()) {
                    void* out = NeAACDecDecode(h, &info, data + at, static_cast<unsigned long>(bytes.size() - at));
                    benchmark::DoNotOptimize(out);
                    if (!info.bytesconsumed)
                        break;
                    at += static_cast<long>(info.bytesconsumed);
                }
                NeAACDecClose(h);
            } else {
                a52_state_t* s = a52_init(0);
                std::size_t at = 0;
                while (at + 7 <= bytes.size()) {
                    int flags = 0, rate = 0, bitrate = 0;
                    const int n = a52_syncinfo(const_cast<std::uint8_t*>(bytes.data() + at), &flags, &rate, &bitrate);
                    if (!n || at + n > bytes.size()) {
                        ++at;
                        continue;
                    }
                    std::memcpy(frame.data(), bytes.data() + at, static_cast<std::size_t>(n));
                    flags = A52_STEREO;
                    sample_t level = 1;
                    if (a52_frame(s, frame.data(), &flags, &level, 384) == 0)
                        for (int b = 0; b < 6; ++b) {
                            a52_block(s);
                            benchmark::DoNotOptimize(a52_samples(s));
                        }
                    at += static_cast<std::size_t>(n);
                }
                a52_free(s);
            }
        });
}

void Ffmpeg(benchmark::State& state, const Format& f)
{
    const std::string path = Path(f);
    if (path.empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -f s16le - > /dev/null";
    for (auto _ : state) {
        int rc = 0;
        Timed(std::string("ffmpeg.") + f.name, [&] { rc = std::system(cmd.c_str()); });
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

void Ratios(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_means.size());
    for (const Format& f : kFormats) {
        const double ours = g_means[std::string("ours.") + f.name].Value();
        const double bare = g_means[std::string("bare.") + f.name].Value();
        const double ffmpeg = g_means[std::string("ffmpeg.") + f.name].Value();
        if (ours > 0 && bare > 0)
            state.counters[std::string(f.name) + "_ours_over_bare"] = ours / bare;
        if (ours > 0 && ffmpeg > 0)
            state.counters[std::string(f.name) + "_ours_over_ffmpeg"] = ours / ffmpeg;
    }
}

const int registered = [] {
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("Ours/") + f.name).c_str(), Ours, f)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Bare/") + f.name).c_str(), Bare, f)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Ffmpeg/") + f.name).c_str(), Ffmpeg, f)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("Ratios", Ratios)->Iterations(1);
    return 0;
}();

}  // namespace
