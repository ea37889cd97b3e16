// Encoding a 60 s 44.1 kHz stereo WAVE file, ours against a peer, like with
// like (see BenchSupport.h), with the same settings on both sides (MP3
// 128 kbps CBR joint stereo quality 7; Vorbis quality 0.4; FLAC level 5):
// - InProcess/<format>: the engine (open the WAVE file, output to a file
//   with play flag 0, play to the end: decoding, the chain, volume and the
//   encoder) against the encoder library it calls used bare (libmp3lame,
//   libvorbisenc, libFLAC) on the same file's samples, read and written
//   inside the timing: the cost of the engine's pipeline around the codec.
// - Process/<format>: `zr5-audio-cli encode` against the lame, oggenc and
//   flac commands, each a whole process writing its file.
// Each row's ours_over_peer counter is our time over the peer's (above 1:
// we take longer).
#include "audio/QEAudio.h"
#include "audio/decoders/WAudioDecoder.h"
#include "audio/encoders/WAudioEncoder.h"

#include "bench/BenchSupport.h"

#include <FLAC/stream_encoder.h>
#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sample rate handed to every bare encoder; the bare side never reads it from the WAVE header, so
// it has to match the sweep fixture.
constexpr int kRate = 44100;
// Frames passed to each encoder call; it also sizes LAME's output buffer and FLAC's widening
// buffer.
constexpr int kChunkFrames = 4096;

const std::string& WavPath()
{
    static const std::string path = bench::SweepWave(60);
    return path;
}

// One row pair per entry: the name goes into the row names, the output file suffix and the CLI's
// encode argument, and engineId selects the engine's encoder for SetOutputFileA.
struct Codec {
    const char* name;
    std::uint32_t engineId;
    bool (*bare)(const std::int16_t* samples, std::size_t frames, std::FILE* out);
    std::vector<std::string> (*command)(const std::string& in, const std::string& out);
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Encodes interleaved stereo chunk by chunk, writes each chunk's bytes as they come, then flushes
// LAME's tail; the settings match the lame command in kCodecs.
bool BareLame(const std::int16_t* samples, std::size_t frames, std::FILE* out)
{
    lame_t lame = lame_init();
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, kRate);
    lame_set_brate(lame, 128);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_quality(lame, 7);
    lame_set_VBR(lame, vbr_off);
    bool ok = lame_init_params(lame) >= 0;
    // LAME's worst-case output bound per call is 1.25 times the samples plus 7200 bytes: 4096 * 5
    // / 4 + 7200 = 12320.
    std::vector<unsigned char> mp3(kChunkFrames * 5 / 4 + 7200);
    for (std::size_t at = 0; ok && at < frames; at += kChunkFrames) {
        // Only the last chunk is short: 60 s is 2,646,000 frames, 645 full chunks, then n = 4080.
        const int n = static_cast<int>(std::min<std::size_t>(kChunkFrames, frames - at));
        // LAME takes a non-const pointer; frame at starts at sample 2 * at because the samples are
        // interleaved.
        const int got = lame_encode_buffer_interleaved(lame, const_cast<short*>(samples + 2 * at), n, mp3.data(),
                                                       static_cast<int>(mp3.size()));
        ok = got >= 0 && std::fwrite(mp3.data(), 1, got, out) == static_cast<std::size_t>(got);
    }
    // The flush runs only if every chunk succeeded; otherwise tail is -1 and ok stays false.
    const int tail = ok ? lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size())) : -1;
    ok = tail >= 0 && std::fwrite(mp3.data(), 1, tail, out) == static_cast<std::size_t>(tail);
    lame_close(lame);
    return ok;
}

bool WritePage(const ogg_page& page, std::FILE* out)
{
    return std::fwrite(page.header, 1, page.header_len, out) == static_cast<std::size_t>(page.header_len) &&
        std::fwrite(page.body, 1, page.body_len, out) == static_cast<std::size_t>(page.body_len);
}

// The three header packets are flushed onto their own pages first. Each chunk is then analysed
// into packets that are paged out as pages fill. A last pass with 0 frames marks the end, and a
// final flush writes what remains.
bool BareVorbis(const std::int16_t* samples, std::size_t frames, std::FILE* out)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, kRate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // Any serial number serves for a file holding one stream.
    ogg_stream_init(&stream, static_cast<int>(std::time(nullptr)));
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    bool ok = true;
    // Flushing puts the headers on pages of their own, so the audio starts on a fresh page.
    while (ok && ogg_stream_flush(&stream, &page))
        ok = WritePage(page, out);
    for (std::size_t at = 0; ok; at += kChunkFrames) {
        // std::min(at, frames) stops the subtraction from wrapping: after the last chunk at is
        // 2,646,016, so n is 0, which ends the stream.
        const int n = static_cast<int>(std::min<std::size_t>(kChunkFrames, frames - std::min(at, frames)));
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i) {
                // Scales 16-bit samples to floats in [-1, 1).
                buffer[0][i] = samples[2 * (at + i)] / 32768.0f;
                buffer[1][i] = samples[2 * (at + i) + 1] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp, n);  // 0: the end of the stream
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ok && ogg_stream_pageout(&stream, &page))
                    ok = WritePage(page, out);
            }
        }
        // The break comes only after the blockout loop has drained the blocks that the
        // end-of-stream call released.
        if (n == 0)
            break;
    }
    while (ok && ogg_stream_flush(&stream, &page))
        ok = WritePage(page, out);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}

// Takes ownership of out: the file is closed here on failure, or by FLAC__stream_encoder_finish.
bool BareFlac(const std::int16_t* samples, std::size_t frames, std::FILE* out)
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    bool ok = FLAC__stream_encoder_set_verify(encoder, false) &&
        FLAC__stream_encoder_set_compression_level(encoder, 5) && FLAC__stream_encoder_set_channels(encoder, 2) &&
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16) && FLAC__stream_encoder_set_sample_rate(encoder, kRate);
    // once initialised the encoder owns the file and finishing closes it
    if (!ok || FLAC__stream_encoder_init_FILE(encoder, out, nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        std::fclose(out);
        FLAC__stream_encoder_delete(encoder);
        return false;
    }
    // libFLAC takes 32-bit samples, so each chunk is widened into this buffer first.
    std::vector<FLAC__int32> wide(2 * kChunkFrames);
    for (std::size_t at = 0; ok && at < frames; at += kChunkFrames) {
        const std::size_t n = std::min<std::size_t>(kChunkFrames, frames - at);
        for (std::size_t i = 0; i < 2 * n; ++i)
            wide[i] = samples[2 * at + i];
        ok = FLAC__stream_encoder_process_interleaved(encoder, wide.data(), static_cast<unsigned>(n));
    }
    // finish runs even after a failed chunk, so the file is always closed; the result needs both
    // to succeed.
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    return ok;
}

// The command lines repeat the bare settings: oggenc -q 4 is Vorbis quality 0.4, and flac -5 is
// level 5.
const Codec kCodecs[] = {
    {"mp3", encMp3, BareLame,
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"lame", "--quiet", "-b", "128", "--cbr", "-m", "j", "-q", "7", in, out};
     }},
    {"ogg", encVorbis, BareVorbis,
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"oggenc", "--quiet", "-q", "4", "-o", out, in};
     }},
    {"flac", encFlac, BareFlac,
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"flac", "--silent", "--force", "-5", "-o", out, in};
     }},
};

// The library's side: the WAVE file read, its samples encoded, the output
// written.
bool Bare(const Codec& codec, const std::string& out)
{
    // The file read happens inside the timing, as the engine also reads its input.
    const auto file = bench::ReadAll(WavPath());
    const auto [data, bytes] = bench::WaveData(file);
    File output(std::fopen(out.c_str(), "wb"), std::fclose);
    if (!data || !output)
        return false;
    const auto* samples = reinterpret_cast<const std::int16_t*>(data);
    // The function pointer decides the ownership transfer: release() keeps output's deleter from
    // closing a file that libFLAC will close.
    if (codec.bare == BareFlac)  // libFLAC takes the file and closes it
        return codec.bare(samples, bytes / 4, output.release());
    return codec.bare(samples, bytes / 4, output.get());
}

// Opens the fixture, routes output to the codec's encoder with play flag 0 and plays. It then
// polls every 200 µs until fPlay clears, so the timing can include up to one polling step after
// the end. If a call fails, the do-while still polls once and then stops. CloseStream always runs.
bool Engine(libQEAudio::QEAudio& player, const Codec& codec, const std::string& out)
{
    const bool ok = player.OpenFileA(WavPath().c_str(), sfWav) &&
        player.SetOutputFileA(out.c_str(), codec.engineId, 0) && player.Play();
    libQEAudio::PlayerStatus status{};
    do {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        player.GetPlayerStatus(&status);
    } while (ok && status.fPlay);
    player.CloseStream();
    return ok;
}

// Runs during static initialisation, before main, to register two rows per codec; the value itself
// is never read.
const int registered = [] {
    for (const Codec& codec : kCodecs) {
        // The paths are built once per codec and captured by value. codec is captured by
        // reference, which stays valid because it names an element of the static kCodecs.
        const std::string ours = bench::InFolder(std::string("ours.") + codec.name);
        const std::string peer = bench::InFolder(std::string("peer.") + codec.name);
        auto run = [&codec, ours, peer](benchmark::State& state, bool process) {
            if (WavPath().empty()) {
                state.SkipWithError("no fixture (sox needed)");
                return;
            }
            if (process) {
                bench::Paired(
                    state,
                    [&] {
                        return bench::RunProcess({bench::Cli(), "encode", codec.name, WavPath(), ours});
                    },
                    [&] { return bench::RunProcess(codec.command(WavPath(), peer)); });
                return;
            }
            // One player serves every timed Engine call of the row and is destroyed after Paired
            // returns.
            libQEAudio::QEAudio* player = CreateQEAudio();
            bench::Paired(
                state, [&] { return Engine(*player, codec, ours); }, [&] { return Bare(codec, peer); });
            player->Destroy();
        };
        bench::Comparison(std::string("InProcess/") + codec.name, [run](benchmark::State& s) { run(s, false); });
        bench::Comparison(std::string("Process/") + codec.name, [run](benchmark::State& s) { run(s, true); });
    }
    return 0;
}();

}  // namespace
