// Decoding an MP3 (LAME -V 2, 44.1 kHz stereo) to 16-bit PCM, ours against
// a peer, like with like (see BenchSupport.h), 60 s in process and 300 s as
// processes (so that start-up is a small part; it is printed apart, from a
// 1 s file):
// - InProcess/libmpg123: our decoder (libmad underneath) against libmpg123,
//   the library of the mpg123 command, both reading the file into memory
//   and decoding it in this process;
// - InProcess/libmad: our decoder against libmad called bare (the floor:
//   the cost of our wrapper around the library we use);
// - Process/mpg123 and Process/ffmpeg: `zr5-audio-cli decode` against
//   `mpg123 -s` and `ffmpeg -f s16le` (one thread), each a whole process
//   writing its PCM to /dev/null.
// Each row's ours_over_peer counter is our time over the peer's (above 1:
// we take longer).
#include "bench/BenchSupport.h"

#include <mad.h>
#include <mpg123.h>

#include <string>
#include <vector>

namespace {

const std::string& Mp3Path()
{
    static const std::string path = bench::Encoded(60, "sweep60.mp3", "lame --quiet -V 2 %i %o");
    return path;
}

const std::string& LongMp3Path()
{
    static const std::string path = bench::Encoded(300, "sweep300.mp3", "lame --quiet -V 2 %i %o");
    return path;
}

const std::string& ShortMp3Path()
{
    static const std::string path = bench::Encoded(1, "sweep1.mp3", "lame --quiet -V 2 %i %o");
    return path;
}

bool OurDecoder()
{
    return bench::EngineDecode(sfMp3, Mp3Path());
}

// libmpg123 fed the whole file, read out as 16-bit stereo.
bool Mpg123Library()
{
    const auto bytes = bench::ReadAll(Mp3Path());
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        return false;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> out(4096 * 4);
    std::size_t total = 0;
    int rc = mpg123_open_feed(h);
    if (rc == MPG123_OK)
        rc = mpg123_feed(h, bytes.data(), bytes.size());
    while (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
        std::size_t done = 0;
        rc = mpg123_read(h, out.data(), out.size(), &done);
        total += done;
        benchmark::DoNotOptimize(out.data());
    }
    mpg123_delete(h);
    return (rc == MPG123_NEED_MORE || rc == MPG123_DONE) && total > 0;
}

std::int16_t ToPcm16(mad_fixed_t s)
{
    s += 1L << (MAD_F_FRACBITS - 16);
    s = s >= MAD_F_ONE ? MAD_F_ONE - 1 : s < -MAD_F_ONE ? -MAD_F_ONE : s;
    return static_cast<std::int16_t>(s >> (MAD_F_FRACBITS + 1 - 16));
}

// libmad's frame loop over the whole file, rounded to 16 bits.
bool BareLibmad()
{
    const auto bytes = bench::ReadAll(Mp3Path());
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, bytes.data(), bytes.size());
    std::vector<std::int16_t> out(1152 * 2);
    std::uint64_t frames = 0;
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error))
                continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        const unsigned n = synth.pcm.length;
        const bool stereo = synth.pcm.channels == 2;
        for (unsigned i = 0; i < n; ++i) {
            out[2 * i] = ToPcm16(synth.pcm.samples[0][i]);
            out[2 * i + 1] = ToPcm16(synth.pcm.samples[stereo ? 1 : 0][i]);
        }
        frames += n;
        benchmark::DoNotOptimize(out.data());
    }
    const bool ended = stream.error == MAD_ERROR_BUFLEN;
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return ended && frames > 0;
}

bool OurProcess(const std::string& path)
{
    return bench::RunProcess({bench::Cli(), "decode", path});
}

bool Mpg123Process(const std::string& path)
{
    return bench::RunProcess({"mpg123", "-q", "-s", path});
}

bool FfmpegProcess(const std::string& path)
{
    return bench::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-f", "s16le", "-"});
}

const int registered = [] {
    using bench::Comparison;
    using bench::Paired;
    auto fixture = [](benchmark::State& state) {
        const bool made = !Mp3Path().empty() && !LongMp3Path().empty() && !ShortMp3Path().empty();
        if (!made)
            state.SkipWithError("no fixture (sox and lame needed)");
        return made;
    };
    // The whole processes on the long file, then their start-up on the short one.
    auto processes = [=](benchmark::State& s, bool (*peer)(const std::string&)) {
        if (!fixture(s))
            return;
        Paired(
            s, [] { return OurProcess(LongMp3Path()); }, [peer] { return peer(LongMp3Path()); });
        bench::StartUp(
            s, [] { return OurProcess(ShortMp3Path()); }, [peer] { return peer(ShortMp3Path()); });
    };
    Comparison("InProcess/libmpg123", [=](benchmark::State& s) {
        if (fixture(s))
            Paired(s, OurDecoder, Mpg123Library);
    });
    Comparison("InProcess/libmad", [=](benchmark::State& s) {
        if (fixture(s))
            Paired(s, OurDecoder, BareLibmad);
    });
    Comparison("Process/mpg123", [=](benchmark::State& s) { processes(s, Mpg123Process); });
    Comparison("Process/ffmpeg", [=](benchmark::State& s) { processes(s, FfmpegProcess); });
    return 0;
}();

}  // namespace
