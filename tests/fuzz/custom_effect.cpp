// The custom-effect road: the bytes (after a first byte that picks the key
// index 0..3) are the user's MP3 file. The decoder worker turns it into a
// temporary WAVE file, the converter turns that into the card's image, and
// the image is cut into the frames that load a key. Oracles: the worker
// reports success exactly when it leaves a file; the image is a canonical
// 44-byte-header WAVE of 48000 Hz mono 16-bit whose sizes match its length,
// within the card's limit and the key's seconds (to the resampler's
// rounding); every chunk of it builds a frame and none past it.
// fuzz-options: -max_len=16384
#include "app/card/EffectConverter.h"
#include "tests/fuzz/ScratchFolder.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, std::uint64_t a, std::uint64_t b)
{
    std::fprintf(stderr, "custom effect oracle failed: %s (%llu vs %llu)\n", what, static_cast<unsigned long long>(a),
                 static_cast<unsigned long long>(b));
    std::abort();
}

std::uint32_t Le32(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const BYTE* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

struct Finished {
    std::mutex mutex;
    std::condition_variable done;
    bool arrived = false;
    std::string path;
    BOOL success = FALSE;
};

void CheckImage(const BYTE* image, DWORD length, int keyIndex)
{
    if (length < kWaveHeaderBytes + 2 || length > kMaxEffectBytes)
        Fail("image length outside the header and the card's limit", length, kMaxEffectBytes);
    const DWORD data = length - kWaveHeaderBytes;
    if (std::memcmp(image, "RIFF", 4) || Le32(image + 4) != length - 8 || std::memcmp(image + 8, "WAVEfmt ", 8) ||
        Le32(image + 16) != 16 || std::memcmp(image + 36, "data", 4) || Le32(image + 40) != data)
        Fail("image header sizes", Le32(image + 40), data);
    if (Le16(image + 20) != 1 || Le16(image + 22) != 1 || Le32(image + 24) != kDeviceSampleRate ||
        Le32(image + 28) != kDeviceSampleRate * 2 || Le16(image + 32) != 2 || Le16(image + 34) != 16)
        Fail("image format is not PCM 48000 Hz mono 16-bit", Le32(image + 24), kDeviceSampleRate);
    if (data % 2)
        Fail("image holds half a sample", data, 2);
    // The source is cut at the key's seconds before resampling; allow the
    // resampler a few frames of rounding.
    const std::uint64_t most =
        static_cast<std::uint64_t>(EffectConverter::SecondsLimitOf(keyIndex)) * kDeviceSampleRate * 2 + 16;
    if (data > most)
        Fail("image longer than the key's seconds", data, most);
    const DWORD chunks = (length + kEffectChunkBytes - 1) / kEffectChunkBytes;
    DeviceFrame frame;
    if (!BuildLoadHeaderFrame(&frame, static_cast<BYTE>(keyIndex), length) ||
        !BuildLoadChunkFrame(&frame, image, length, chunks - 1) || BuildLoadChunkFrame(&frame, image, length, chunks))
        Fail("the image's frames", chunks, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch("zr5-fuzz-effect");
    const std::filesystem::path& dir = scratch.Path();
    if (size < 2)
        return 0;
    const int keyIndex = data[0] % 4;
    const std::filesystem::path source = dir / "effect.mp3";
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

    EffectConverter converter;
    converter.SetKeyIndex(keyIndex);
    Finished finished;
    converter.Decoder().SetPoster([&finished](EventDecoderFinsh* evt) {
        std::lock_guard lock(finished.mutex);
        finished.path = evt->wavePath;
        finished.success = evt->success;
        finished.arrived = true;
        finished.done.notify_all();
    });
    if (!converter.Decoder().StartDecode(EffectConverter::SecondsLimitOf(keyIndex),
                                         platform::Utf8ToUtf16(source.string())))
        return 0;
    {
        std::unique_lock lock(finished.mutex);
        finished.done.wait(lock, [&finished] { return finished.arrived; });
    }
    const bool exists = !finished.path.empty() && std::filesystem::exists(finished.path);
    if ((finished.success != FALSE) != exists)
        Fail("success and the decoded file disagree", finished.success, exists);
    if (finished.success) {
        DWORD length = 0;
        if (const BYTE* image = converter.ConvertForDevice(platform::Utf8ToUtf16(finished.path), &length))
            CheckImage(image, length, keyIndex);
        else if (length != 0)
            Fail("no image but a length", length, 0);
    }
    converter.Decoder().Cleanup();
    if (!finished.path.empty() && std::filesystem::exists(finished.path))
        Fail("the decoded file outlives the cleanup", 1, 0);
    return 0;
}
