// zr5-audio-cli: the engine as a command, so that a benchmark can time it as
// a whole process against a peer's command (ffmpeg, mpg123, lame, oggenc,
// flac, sox), start-up included on both sides.
//
//   zr5-audio-cli decode FILE            16-bit stereo PCM on standard output
//                                        (format by extension: mp3, ogg,
//                                        flac, oga, aac, ac3, wav)
//   zr5-audio-cli encode FORMAT IN OUT   a WAVE file through the player into
//                                        mp3, ogg or flac (the engine's own
//                                        settings)
//   zr5-audio-cli card IN OUT            a WAVE file to the card's format,
//                                        PCM mono 48000 Hz 16-bit, as a
//                                        WAVE file
//
// Exit status 0 on success; 1 with a message on standard error otherwise.
#include "audio/QEAudio.h"
#include "audio/encoders/WAudioEncoder.h"
#include "bench/EngineDecode.h"
#include "platform/PcmConversion.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "zr5-audio-cli: %s\n", message.c_str());
    return 1;
}

std::string Extension(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? "" : path.substr(dot + 1);
}

// The file's bytes and the engine's decoder format for its extension.
struct Source {
    std::vector<char> bytes;
    std::uint32_t format = 0;

    bool Read(const std::string& path)
    {
        static const struct {
            const char* ext;
            std::uint32_t id;
        } kFormats[] = {{"mp3", sfMp3},     {"ogg", sfOgg}, {"flac", sfFLAC}, {"oga", sfFLACOgg},
                        {"aac", sfAacADTS}, {"ac3", sfAC3}, {"wav", sfWav}};
        const std::string ext = Extension(path);
        for (const auto& f : kFormats)
            if (ext == f.ext)
                format = f.id;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes.resize(in ? static_cast<std::size_t>(in.tellg()) : 0);
        return format && !bytes.empty() && in.seekg(0) &&
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

int Decode(const std::string& path)
{
    Source source;
    if (!source.Read(path))
        return Fail("cannot open " + path);
    const bool ok = bench::DecodeWhole(source.format, source.bytes.data(), source.bytes.size(),
                                       [](const std::int16_t* samples, std::uint32_t frames) {
                                           return std::fwrite(samples, 4, frames, stdout) == frames;
                                       });
    if (!ok || std::fflush(stdout) != 0)
        return Fail("decoding failed: " + path);
    return 0;
}

int Encode(const std::string& format, const std::string& in, const std::string& out)
{
    std::uint32_t id = 0;
    if (format == "mp3")
        id = encMp3;
    else if (format == "ogg")
        id = encVorbis;
    else if (format == "flac")
        id = encFlac;
    else
        return Fail("unknown format " + format);
    libQEAudio::QEAudio* player = CreateQEAudio();
    bool ok = player->OpenFileA(in.c_str(), sfWav) && player->SetOutputFileA(out.c_str(), id, 0) && player->Play();
    const std::string error = ok ? "" : player->GetErrorTextA();
    libQEAudio::PlayerStatus status{};
    do {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        player->GetPlayerStatus(&status);
    } while (ok && status.fPlay);
    player->CloseStream();
    player->Destroy();
    return ok ? 0 : Fail(error);
}

// The encoder's output callbacks on a stdio file.
EncoderIo FileIo(std::FILE* file)
{
    EncoderIo io;
    io.write = [](const void* buffer, std::uint32_t bytes, void* user) {
        return static_cast<std::uint32_t>(std::fwrite(buffer, 1, bytes, static_cast<std::FILE*>(user)));
    };
    io.seek = [](std::uint64_t offset, void* user) {
        return std::fseek(static_cast<std::FILE*>(user), static_cast<long>(offset), SEEK_SET) == 0;
    };
    io.tell = [](void* user) { return static_cast<std::int64_t>(std::ftell(static_cast<std::FILE*>(user))); };
    io.user = file;
    return io;
}

int Card(const std::string& in, const std::string& out)
{
    Source source;
    if (!source.Read(in))
        return Fail("cannot open " + in);
    std::vector<std::uint8_t> pcm;
    std::uint32_t rate = 0;
    if (!bench::DecodeWhole(
            source.format, source.bytes.data(), source.bytes.size(),
            [&](const std::int16_t* samples, std::uint32_t frames) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
                pcm.insert(pcm.end(), bytes, bytes + 4 * frames);
                return true;
            },
            &rate))
        return Fail("decoding failed: " + in);
    // the decoder gives 16-bit stereo whatever the source
    const platform::PcmFormat from{2, rate, 16};
    const platform::PcmFormat to{1, 48000, 16};
    platform::PcmConversionStream stream;
    if (!stream.Open(from, to))
        return Fail("unsupported source format");
    std::vector<std::uint8_t> converted(stream.Size(pcm.size()));
    std::size_t used = 0;
    if (!stream.Convert(pcm.data(), pcm.size(), converted.data(), converted.size(), &used))
        return Fail("conversion failed");

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(out.c_str(), "wb"), std::fclose);
    if (!file)
        return Fail("cannot write " + out);
    WAudioEncoder* encoder = CreateEncoder(encWave);
    const bool ok = encoder && encoder->Initialize(to.sampleRate, to.channels, to.bitsPerSample, FileIo(file.get())) &&
        encoder->Encode(converted.data(), static_cast<std::uint32_t>(used / 2)) && encoder->Encode(nullptr, 0) &&
        encoder->Finish();
    if (encoder)
        encoder->Destroy();
    return ok ? 0 : Fail("cannot write " + out);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "decode")
        return Decode(args[1]);
    if (args.size() == 4 && args[0] == "encode")
        return Encode(args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == "card")
        return Card(args[1], args[2]);
    std::fprintf(stderr,
                 "usage: zr5-audio-cli decode FILE > PCM\n"
                 "       zr5-audio-cli encode mp3|ogg|flac IN.wav OUT\n"
                 "       zr5-audio-cli card IN.wav OUT.wav\n");
    return 2;
}
