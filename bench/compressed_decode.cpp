// Decoding each compressed format (44.1 kHz stereo) to 16-bit PCM, ours
// against a peer, like with like (see BenchSupport.h), 60 s in process and
// 300 s as processes (so that start-up is a small part; it is printed apart,
// from a 1 s file):
// - InProcess/<format>: our decoder against the library it calls, used bare
//   (libvorbisfile, libFLAC, libfaad, liba52): the floor, so the ratio is
//   the cost of our wrapper. Both sides read the file inside the timing.
// - Process/<format>: `zr5-audio-cli decode` against `ffmpeg -f s16le` (one
//   thread), each a whole process writing its PCM to /dev/null.
// Each row's ours_over_peer counter is our time over the peer's (above 1:
// we take longer).
#include "bench/BenchSupport.h"

#include <FLAC/stream_decoder.h>
#include <neaacdec.h>
#include <vorbis/vorbisfile.h>
extern "C" {
#include <a52dec/a52.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Format {
    const char* name;
    std::uint32_t id;
    const char* encode;  // %i the sweep, %o the output
};

const Format kFormats[] = {
    {"ogg", sfOgg, "oggenc -Q -q 4 -o %o %i"},
    {"flac", sfFLAC, "flac -s -5 -o %o %i"},
    {"oga", sfFLACOgg, "flac -s --ogg -5 -o %o %i"},
    {"aac", sfAacADTS, "ffmpeg -nostdin -v error -i %i -c:a aac -b:a 128k -f adts %o"},
    {"ac3", sfAC3, "ffmpeg -nostdin -v error -i %i -c:a ac3 -b:a 192k %o"},
};

std::string Path(const Format& f, int seconds = 60)
{
    const std::string s = std::to_string(seconds);
    return bench::Encoded(seconds, "sweep" + s + "." + f.name, f.encode);
}

bool FfmpegProcess(const std::string& path)
{
    return bench::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-f", "s16le", "-"});
}

FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void*)
{
    benchmark::DoNotOptimize(buffer[0][frame->header.blocksize - 1]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool BareVorbis(const std::string& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return false;
    std::vector<char> pcm(1 << 16);
    int link = 0;
    long got = 0;
    while ((got = ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &link)) > 0)
        benchmark::DoNotOptimize(pcm.data());
    ov_clear(&vf);
    return got == 0;
}

bool BareFlac(const std::string& path, bool ogg)
{
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_file(d, path.c_str(), FlacWrite, nullptr, FlacError, nullptr)
                          : FLAC__stream_decoder_init_file(d, path.c_str(), FlacWrite, nullptr, FlacError, nullptr);
    const bool ok = init == FLAC__STREAM_DECODER_INIT_STATUS_OK && FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_delete(d);
    return ok;
}

bool BareAac(const std::string& path)
{
    auto bytes = bench::ReadAll(path);
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr c = NeAACDecGetCurrentConfiguration(h);
    c->outputFormat = FAAD_FMT_16BIT;
    c->downMatrix = 1;
    c->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(h, c);
    unsigned long rate = 0;
    unsigned char channels = 0;
    long at = NeAACDecInit(h, bytes.data(), static_cast<unsigned long>(bytes.size()), &rate, &channels);
    const bool ok = at >= 0;
    NeAACDecFrameInfo info{};
    while (at >= 0 && static_cast<std::size_t>(at) < bytes.size()) {
        void* out = NeAACDecDecode(h, &info, bytes.data() + at, static_cast<unsigned long>(bytes.size() - at));
        benchmark::DoNotOptimize(out);
        if (!info.bytesconsumed)
            break;
        at += static_cast<long>(info.bytesconsumed);
    }
    NeAACDecClose(h);
    return ok;
}

bool BareAc3(const std::string& path)
{
    auto bytes = bench::ReadAll(path);
    std::vector<std::uint8_t> frame(4096);
    a52_state_t* s = a52_init(0);
    std::size_t at = 0;
    while (at + 7 <= bytes.size()) {
        int flags = 0, rate = 0, bitrate = 0;
        const int n = a52_syncinfo(bytes.data() + at, &flags, &rate, &bitrate);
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
    return true;
}

// The library alone, as plainly as it is used.
bool Bare(const Format& f, const std::string& path)
{
    switch (f.id) {
    case sfOgg:
        return BareVorbis(path);
    case sfFLAC:
    case sfFLACOgg:
        return BareFlac(path, f.id == sfFLACOgg);
    case sfAacADTS:
        return BareAac(path);
    default:
        return BareAc3(path);
    }
}

const int registered = [] {
    for (const Format& f : kFormats) {
        auto run = [f](benchmark::State& state, bool process) {
            const std::string path = Path(f, process ? 300 : 60);
            const std::string shortPath = process ? Path(f, 1) : path;
            if (path.empty() || shortPath.empty()) {
                state.SkipWithError("no fixture (sox and the format's encoder needed)");
                return;
            }
            if (!process) {
                bench::Paired(
                    state, [&] { return bench::EngineDecode(f.id, path); }, [&] { return Bare(f, path); });
                return;
            }
            bench::Paired(
                state,
                [&] {
                    return bench::RunProcess({bench::Cli(), "decode", path});
                },
                [&] { return FfmpegProcess(path); });
            bench::StartUp(
                state,
                [&] {
                    return bench::RunProcess({bench::Cli(), "decode", shortPath});
                },
                [&] { return FfmpegProcess(shortPath); });
        };
        bench::Comparison(std::string("InProcess/") + f.name, [run](benchmark::State& s) { run(s, false); });
        bench::Comparison(std::string("Process/") + f.name, [run](benchmark::State& s) { run(s, true); });
    }
    return 0;
}();

}  // namespace
