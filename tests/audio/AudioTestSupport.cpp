/*
 * Builds and reads the audio tests' inputs: shell-made fixtures cached in one scratch folder,
 * ffmpeg reference decodes stored beside them, decoders opened on whole or piecewise-queued bytes,
 * and hand-assembled RIFF WAVE and Ogg bytes. MakeFixture and FfmpegDecode write under a name made
 * unique by the process id and rename into place, so parallel test processes see only finished
 * files and later runs reuse them. Opened and LiveOpened own the bytes, the block queue over them
 * and the decoder; DecodeAll or PlayInPieces then drain that decoder into interleaved 16-bit
 * stereo samples.
 */
#include "tests/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace audiotest {

const std::string& TmpDir()
{
    // A function-local static is initialised once, even with concurrent first calls, so the folder
    // is created on first use only.
    static const std::string dir = [] {
        std::filesystem::create_directories(ZR5_TEST_TMP_DIR);
        return std::string(ZR5_TEST_TMP_DIR);
    }();
    return dir;
}

std::u16string Text(const char16_t* t)
{
    // Returning "(null)" instead of building from a null pointer lets tests compare a missing
    // error text like any other.
    return t ? std::u16string(t) : std::u16string(u"(null)");
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string MakeFixture(const std::string& name, const std::string& command)
{
    std::string path = TmpDir() + "/" + name;
    // An existing file is reused as it is, with no check that it was made by the same command.
    if (std::filesystem::exists(path))
        return path;
    // Per process (ctest runs tests in parallel), keeping the extension tools
    // look at. Commands must be deterministic (sox -R): another process may
    // replace the file with its own copy, and cached decodes of it must match.
    std::string tmp = TmpDir() + "/part" + std::to_string(getpid()) + "-" + name;
    std::string cmd = command;
    // Every "%o" is replaced by the quoted temporary path. The search restarts from the start,
    // which works because the replacement holds no "%o" unless the path does.
    for (size_t at; (at = cmd.find("%o")) != std::string::npos;)
        cmd.replace(at, 2, "'" + tmp + "'");
    // The braces group the whole command, so all of its output is silenced, not just that of its
    // last part.
    if (!Run("{ " + cmd + " ; } >/dev/null 2>&1")) {
        ADD_FAILURE() << "fixture command failed: " << cmd;
        return "";
    }
    // The rename replaces any copy another process finished first; because commands are
    // deterministic, either copy is the same.
    std::filesystem::rename(tmp, path);
    return path;
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::int16_t> FfmpegDecode(const std::string& path, int* channels)
{
    std::string raw = path + ".ffmpeg.raw";
    std::string probe = path + ".ffmpeg.ch";
    if (!std::filesystem::exists(raw)) {
        // Both outputs get a per-process ".part" suffix and are renamed only after ffmpeg has run,
        // so a concurrent reader never sees half a file.
        std::string part = "." + std::to_string(getpid()) + ".part";
        Run("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 '" + path + "' > '" +
            probe + part + "'");
        EXPECT_TRUE(
            Run("ffmpeg -nostdin -v error -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + part + "'"));
        std::filesystem::rename(probe + part, probe);
        std::filesystem::rename(raw + part, raw);
    }
    if (channels) {
        auto text = ReadFile(probe);
        *channels = text.empty() ? 0 : text[0] - '0';
    }
    auto bytes = ReadFile(raw);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
    return samples;
}

std::vector<std::int16_t> DecodeAll(WAudioDecoder& decoder, std::uint32_t chunk, int* lastResult,
                                    std::vector<DecodeRequest>* requests)
{
    std::vector<std::int16_t> out;
    // Room for chunk stereo frames, two samples each.
    std::vector<std::int16_t> buffer(static_cast<size_t>(chunk) * 2);
    int result = DECODER_OK;
    for (int guard = 0; guard < 10000000; ++guard) {
        DecodeRequest request{};
        request.pSamples = buffer.data();
        request.nFrames = chunk;
        // The whole stream is already queued, so every request says that input has ended.
        request.fInputEnded = 1;
        result = decoder.DecodeChunk(&request);
        if (result != DECODER_OK)
            break;
        // A zero or oversized frame count would stall the loop or overrun buffer, so it is
        // reported and the result turned into DECODER_FAILED.
        if (request.nFrames == 0 || request.nFrames > chunk) {
            ADD_FAILURE() << "bad frame count " << request.nFrames;
            result = DECODER_FAILED;
            break;
        }
        if (requests)
            requests->push_back(request);
        // Only the frames the decoder reported are kept: nFrames times two samples.
        out.insert(out.end(), buffer.begin(), buffer.begin() + request.nFrames * 2);
    }
    if (lastResult)
        *lastResult = result;
    return out;
}

namespace {
std::uintptr_t ContainerWord(std::uint32_t format)
{
    // Ogg FLAC needs its container named at Initialize; every other format passes 0.
    return format == sfFLACOgg ? 1 : 0;
}
}  // namespace

Opened::Opened(std::vector<std::uint8_t> data, std::uint32_t format)
    : bytes(std::move(data)), decoder(CreateDecoder(format))
{
    // With no decoder or no bytes, result stays 0 and nothing is queued.
    if (!decoder || bytes.empty())
        return;
    queue.Reset(0);
    queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // OpenStream is tried only when Initialize returns 1; otherwise result keeps its 0.
    if (decoder->Initialize(ContainerWord(format), 0, 0, 0) == 1)
        result = decoder->OpenStream(&queue, 0, 0, 0);
}

Opened::Opened(const std::string& path, std::uint32_t format) : Opened(ReadFile(path), format) {}

LiveOpened::LiveOpened(std::vector<std::uint8_t> data, std::uint32_t format, std::size_t first, int copyMode)
    : bytes(std::move(data)), input{queue, bytes.data(), bytes.size()}, decoder(CreateDecoder(format))
{
    if (!decoder)
        return;
    queue.Reset(copyMode);
    // Only the first first bytes are queued before opening; the rest come in pieces while playing.
    // Opened passes 0 as OpenStream's second argument, here 1.
    input.Queue(first);
    if (decoder->Initialize(ContainerWord(format), 0, 0, 0) == 1)
        result = decoder->OpenStream(&queue, 1, 0, 0);
}

std::vector<std::int16_t> PlayInPieces(LiveOpened& live, std::uint32_t chunk, std::size_t piece, int* lastResult)
{
    std::vector<std::int16_t> out, buffer(static_cast<size_t>(chunk) * 2);
    std::uint32_t position = 0;
    const auto onResult = [&](const DecodeRequest& r, int result) {
        // A request for data is answered only while input remains; asking after everything is
        // queued fails the test and stops decoding.
        if (result == DECODER_NEED_DATA) {
            EXPECT_FALSE(live.input.Ended()) << "asks for data after the whole input is queued";
            return !live.input.Ended();
        }
        if (result == DECODER_OK) {
            // Each chunk must start where the previous one ended, e.g. a chunk of 0 to 1152 must
            // be followed by one starting at 1152.
            EXPECT_EQ(position, r.nStartPos);
            position = r.nEndPos;
            out.insert(out.end(), buffer.begin(), buffer.begin() + r.nFrames * 2);
        }
        return true;
    };
    const int result =
        testsupport::DecodeLive(*live.decoder, live.input, buffer.data(), chunk, piece, onResult, 100000);
    if (lastResult)
        *lastResult = result;
    return out;
}

std::vector<OggPageSpan> OggPages(const std::vector<std::uint8_t>& b)
{
    std::vector<OggPageSpan> pages;
    // The walk stops at the first position without "OggS" or with fewer than 27 bytes left, so
    // only pages that follow one another from offset 0 are listed.
    for (std::size_t at = 0; at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0;) {
        // Byte 26 of the fixed 27-byte header counts the lacing values that follow it.
        const std::size_t segments = b[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments && at + 27 + i < b.size(); ++i)
            body += b[at + 27 + i];
        pages.push_back({at, 27 + segments, body});
        at += 27 + segments + body;
    }
    return pages;
}

void FixOggPageCrc(std::vector<std::uint8_t>& b, const OggPageSpan& page)
{
    // The CRC field at bytes 22 to 25 is zeroed before the sum, because the checksum covers the
    // page with that field empty.
    std::memset(&b[page.offset + 22], 0, 4);
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.header + page.body; ++i) {
        // The sum is computed MSB first, starting at 0 with no final inversion, one byte at a time
        // over header and body.
        crc ^= static_cast<std::uint32_t>(b[page.offset + i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        b[page.offset + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

void Put16LE(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32LE(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // The low half is written first, which makes the whole value little-endian.
    Put16LE(out, v & 0xFFFF);
    Put16LE(out, v >> 16);
}

void Put32BE(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Shifts 24, 16, 8, 0 emit the most significant byte first.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back((v >> s) & 0xFF);
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void PutChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& data)
{
    PutText(out, std::string(id, 4));
    Put32LE(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The pad byte keeps the next chunk on an even offset but is not counted in the size field.
    if (data.size() & 1)
        out.push_back(0);
}

std::vector<std::uint8_t> BuildWave(const WaveLayout& s, const std::vector<std::uint8_t>& samples)
{
    // Block align defaults to bytes per frame: 2 channels of 16 bits give 4, so the byte rate is
    // 44100 times 4, or 176400.
    std::uint16_t align = s.blockAlign < 0 ? s.channels * s.bits / 8 : s.blockAlign;
    std::vector<std::uint8_t> fmt;
    Put16LE(fmt, s.tag);
    Put16LE(fmt, s.channels);
    Put32LE(fmt, s.rate);
    Put32LE(fmt, s.rate * align);
    Put16LE(fmt, align);
    Put16LE(fmt, s.bits);
    std::vector<std::uint8_t> body;
    PutText(body, "WAVE");
    PutChunk(body, "fmt ", fmt);
    body.insert(body.end(), s.before.begin(), s.before.end());
    PutText(body, "data");
    // dataSizeDelta changes only the declared size, not the bytes written, so tests can declare
    // too many or too few data bytes.
    Put32LE(body, static_cast<std::uint32_t>(samples.size() + s.dataSizeDelta));
    body.insert(body.end(), samples.begin(), samples.end());
    if (samples.size() & 1)
        body.push_back(0);
    body.insert(body.end(), s.after.begin(), s.after.end());
    std::vector<std::uint8_t> out;
    // The RIFF size covers "WAVE" and everything after it, including the before and after chunks.
    PutChunk(out, "RIFF", body);
    return out;
}

}  // namespace audiotest

// vorbisfile 1.3.7 loses 8 bytes on some failed opens of damaged files (the
// mutation tests make them); the leak is the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this list at start-up; the pattern drops leak reports whose stack passes
    // through that library.
    return "leak:libvorbisfile.so\n";
}
