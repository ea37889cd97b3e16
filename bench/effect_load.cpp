// Preparing and sending a custom effect to the card, each step beside a peer
// doing the same job, like with like (see BenchSupport.h):
// - Resample/*: 15 s of 44.1 kHz stereo 16-bit WAVE to PCM mono 48000 Hz
//   16-bit, without dither (goal: ours <= 1.0x).
//   InProcess/libsox: our converter (file read, conversion, image built)
//   against libsox, the sox command's library (file read, its channels and
//   rate effects at their default high quality, samples kept in memory).
//   InProcess/libsoxr: against libsoxr called bare at the same quality on
//   the file's samples mixed to mono: the cost of our wrapper.
//   Process/sox: `zr5-audio-cli card` (the engine's WAVE decoder and the
//   same conversion service) against `sox -D`, each a whole process writing
//   a WAVE file.
// - Decode/InProcess/libmpg123: a 14 s MP3 into the temporary WAVE file (our
//   decoder worker, from start to its finished event) against libmpg123
//   decoding the same file into a WAVE file in this process.
// - Transfer/InProcess/bare_socket: a 100000-byte effect (3126 frames)
//   through the transfer worker and the device manager against as many bare
//   request/reply round trips on a simulated card's socket (goal: rate
//   share >= 90 %). Each side's time includes clearing the card's record of
//   what it received, a copy-free reset. Each of our round trips hands
//   the frame from the worker to the card's thread, the reply to the
//   receive thread and on to the worker, where the peer has one thread
//   less; the figure is how soon a sleeping thread runs again on another
//   core. Pinned to one core (taskset -c N) a load takes about 40 ms, 3.2
//   times the peer; unpinned on a virtual machine whose other cores sit
//   idle between hand-offs (each wake-up then waits for a halted virtual
//   core) about 230 ms, 15 times; with every core kept busy about 46 ms.
// - Transfer/SequenceZero/one_ignored_chunk: the largest key (1,400,000
//   bytes, 43,751 frames) to a card answering with sequence 0 that ignores
//   one chunk's first write, against the same load to such a card that
//   ignores none (goal: ours <= 1.2x: one lost reply costs one wait, never
//   a second write of every later chunk). Transfer/Echoing/one_ignored_chunk
//   is the same on a card that echoes, whose replies name their write: the
//   lost reply costs only the chunk's first attempt, the floor of the first.
// Each row's ours_over_peer counter is our time over the peer's (above 1:
// we take longer); the transfer row's rate_share is its inverse.
#include "app/card/CLibmadDecoder.h"
#include "app/card/EffectConverter.h"
#include "app/card/SendWindow.h"
#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/EffectFrames.h"
#include "HidDevice/FrameCrc.h"
#include "platform/sim/SimHidBackend.h"

#include "bench/BenchSupport.h"

#include <mpg123.h>
#include <sox.h>
#include <soxr.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using platform::sim::SimulatedCard;

namespace {

const std::string& Wave15s()
{
    static const std::string path = bench::SweepWave(15);
    return path;
}

const std::string& Mp3For14s()
{
    static const std::string path = bench::Encoded(14, "sweep14.mp3", "lame --quiet -b 128 %i %o");
    return path;
}

bool OurConverter(EffectConverter& converter)
{
    DWORD length = 0;
    const bool ok = converter.ConvertForDevice(platform::Utf8ToUtf16(Wave15s()), &length) != nullptr;
    benchmark::DoNotOptimize(length);
    return ok;
}

// The last effect of a libsox chain: keeps the samples as 16-bit values.
int CollectOptions(sox_effect_t* effect, int argc, char* argv[])
{
    if (argc != 2)
        return SOX_EOF;
    *static_cast<std::vector<std::int16_t>**>(effect->priv) = reinterpret_cast<std::vector<std::int16_t>*>(argv[1]);
    return SOX_SUCCESS;
}

int CollectFlow(sox_effect_t* effect, const sox_sample_t* in, sox_sample_t*, size_t* inCount, size_t* outCount)
{
    auto* samples = *static_cast<std::vector<std::int16_t>**>(effect->priv);
    SOX_SAMPLE_LOCALS;
    for (size_t i = 0; i < *inCount; ++i)
        samples->push_back(static_cast<std::int16_t>(SOX_SAMPLE_TO_SIGNED_16BIT(in[i], effect->clips)));
    *outCount = 0;
    return SOX_SUCCESS;
}

const sox_effect_handler_t* CollectHandler()
{
    static const sox_effect_handler_t handler = {
        "collect",   nullptr, SOX_EFF_MCHAN, CollectOptions, nullptr,
        CollectFlow, nullptr, nullptr,       nullptr,        sizeof(std::vector<std::int16_t>*)};
    return &handler;
}

bool AddEffect(sox_effects_chain_t* chain, const char* name, std::vector<char*> args, sox_signalinfo_t* signal,
               const sox_signalinfo_t* target, const sox_effect_handler_t* handler = nullptr)
{
    sox_effect_t* effect = sox_create_effect(handler ? handler : sox_find_effect(name));
    const bool ok = effect && sox_effect_options(effect, static_cast<int>(args.size()), args.data()) == SOX_SUCCESS &&
        sox_add_effect(chain, effect, signal, target) == SOX_SUCCESS;
    std::free(effect);
    return ok;
}

// What `sox IN -D -r 48000 -c 1 -b 16 OUT` does, the output kept in memory.
bool LibsoxResample()
{
    static const bool initialised = sox_init() == SOX_SUCCESS;
    sox_format_t* in = initialised ? sox_open_read(Wave15s().c_str(), nullptr, nullptr, nullptr) : nullptr;
    if (!in)
        return false;
    sox_signalinfo_t target = in->signal;
    target.channels = 1;
    target.rate = 48000;
    target.precision = 16;
    sox_encodinginfo_t encoding = in->encoding;
    std::vector<std::int16_t> samples;
    sox_effects_chain_t* chain = sox_create_effects_chain(&in->encoding, &encoding);
    sox_signalinfo_t signal = in->signal;
    const bool ok = AddEffect(chain, "input", {reinterpret_cast<char*>(in)}, &signal, &in->signal) &&
        AddEffect(chain, "channels", {}, &signal, &target) && AddEffect(chain, "rate", {}, &signal, &target) &&
        AddEffect(chain, "collect", {reinterpret_cast<char*>(&samples)}, &signal, &target, CollectHandler()) &&
        sox_flow_effects(chain, nullptr, nullptr) == SOX_SUCCESS;
    sox_delete_effects_chain(chain);
    sox_close(in);
    benchmark::DoNotOptimize(samples.data());
    return ok && !samples.empty();
}

// libsoxr alone with our settings (high quality, no dither): the file's
// samples averaged to mono floats, converted to 16-bit in one call. Like our
// converter it keeps its buffers from run to run.
struct BareSoxr {
    std::vector<std::uint8_t> file;
    std::vector<float> mono;
    std::vector<std::int16_t> out;

    bool operator()()
    {
        if (!bench::ReadInto(Wave15s(), file))
            return false;
        const auto [data, bytes] = bench::WaveData(file);
        if (!data)
            return false;
        const std::size_t frames = bytes / 4;
        const auto* pcm = reinterpret_cast<const std::int16_t*>(data);
        mono.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = (pcm[2 * i] + pcm[2 * i + 1]) / 65536.0f;
        out.resize(frames * 48000 / 44100 + 2);
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        std::size_t done = 0;
        const soxr_error_t error = soxr_oneshot(44100, 48000, 1, mono.data(), frames, nullptr, out.data(), out.size(),
                                                &done, &io, &quality, nullptr);
        benchmark::DoNotOptimize(out.data());
        return !error && done > 0;
    }
};

// libmpg123 decoding the MP3 file into a 16-bit WAVE file.
bool Mpg123ToWave(const std::string& out)
{
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(out.c_str(), "wb"), std::fclose);
    if (!h || !file) {
        mpg123_delete(h);
        return false;
    }
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    long rate = 0;
    int channels = 0, encoding = 0;
    bool ok = mpg123_open(h, Mp3For14s().c_str()) == MPG123_OK &&
        mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK;
    if (ok) {
        mpg123_format_none(h);
        mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
    }
    std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                               'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
    ok = ok && std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    std::vector<unsigned char> buffer(1 << 16);
    std::uint32_t dataBytes = 0;
    int rc = MPG123_OK;
    while (ok && (rc == MPG123_OK || rc == MPG123_NEW_FORMAT)) {
        std::size_t done = 0;
        rc = mpg123_read(h, buffer.data(), buffer.size(), &done);
        ok = std::fwrite(buffer.data(), 1, done, file.get()) == done;
        dataBytes += static_cast<std::uint32_t>(done);
    }
    mpg123_delete(h);
    auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::uint32_t align = 2 * static_cast<std::uint32_t>(channels);
    put(4, 36 + dataBytes, 4);
    put(22, static_cast<std::uint32_t>(channels), 2);
    put(24, static_cast<std::uint32_t>(rate), 4);
    put(28, static_cast<std::uint32_t>(rate) * align, 4);
    put(32, align, 2);
    put(34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    put(40, dataBytes, 4);
    return ok && rc == MPG123_DONE && dataBytes > 0 && std::fseek(file.get(), 0, SEEK_SET) == 0 &&
        std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
}

void Resample(benchmark::State& state, int peer)
{
    if (Wave15s().empty()) {
        state.SkipWithError("no fixture (sox needed)");
        return;
    }
    EffectConverter converter;
    converter.SetKeyIndex(2);
    switch (peer) {
    case 0:
        bench::Paired(
            state, [&] { return OurConverter(converter); }, LibsoxResample);
        break;
    case 1:
        bench::Paired(
            state, [&] { return OurConverter(converter); }, BareSoxr{});
        break;
    default:
        bench::Paired(
            state,
            [] {
                return bench::RunProcess({bench::Cli(), "card", Wave15s(), bench::InFolder("ours-card.wav")});
            },
            [] {
                return bench::RunProcess({"sox", "-q", Wave15s(), "-D", "-r", "48000", "-c", "1", "-b", "16",
                                          bench::InFolder("sox-card.wav")});
            });
    }
}

void Decode(benchmark::State& state)
{
    if (Mp3For14s().empty()) {
        state.SkipWithError("no fixture (sox and lame needed)");
        return;
    }
    CLibmadDecoder decoder;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    BOOL success = FALSE;
    decoder.SetPoster([&](EventDecoderFinsh* evt) {
        std::lock_guard lock(mutex);
        finished = true;
        success = evt->success;
        done.notify_all();
    });
    const WString path = platform::Utf8ToUtf16(Mp3For14s());
    bench::Paired(
        state,
        [&] {
            {
                std::lock_guard lock(mutex);
                finished = false;
            }
            if (!decoder.StartDecode(15, path))
                return false;
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished; });
            return success == TRUE;
        },
        [] { return Mpg123ToWave(bench::InFolder("mpg123-out.wav")); });
    decoder.Cleanup();
}

constexpr DWORD kTransferBytes = 100000;
constexpr int kTransferFrames = 1 + (kTransferBytes + 31) / 32;

// A simulated card opened through the device builder, as the program opens
// the card it finds.
struct OpenedCard {
    explicit OpenedCard(platform::sim::ReplySequence replies)
    {
        card.SetReplySequence(replies);
        backend.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &card);
        builder.Init(&protocol);
        builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId);
        opened = builder.OpenFirstDevice();
    }
    // The transfer worker's load of data into key 2; the card's record is
    // cleared after it.
    bool Load(const std::vector<BYTE>& data)
    {
        SendDataJob job;
        job.keyIndex = 2;
        job.data = data.data();
        job.length = static_cast<DWORD>(data.size());
        job.manager = builder.GetManager();
        job.deviceSerial = job.manager->GetOpenSerial();
        const bool ok = SendWindow::TransferEffectData(job) == 0;
        card.ClearReceived();
        return ok;
    }
    SimulatedCard card;
    platform::sim::SimHidBackend backend;
    CParameterController protocol;
    CHidDeviceBuilder builder{backend};
    bool opened = false;
};

void Transfer(benchmark::State& state)
{
    OpenedCard opened(platform::sim::ReplySequence::Echo);
    if (!opened.opened) {
        state.SkipWithError("card did not open");
        return;
    }
    // the floor: the same frames on another card's socket, without the
    // manager or its receive thread
    SimulatedCard bareCard;
    const int fd = bareCard.Plug();
    BYTE frame[40] = {CMD_LOAD_CHUNK};
    frame[39] = FrameCrc8(frame, 39);

    std::vector<BYTE> data(kTransferBytes, 0x42);
    bench::Paired(
        state, [&] { return opened.Load(data); },
        [&] {
            BYTE reply[64];
            bool ok = true;
            for (int i = 0; ok && i < kTransferFrames; ++i)
                ok = send(fd, frame, sizeof frame, MSG_NOSIGNAL) == 40 && recv(fd, reply, sizeof reply, 0) == 40;
            bareCard.ClearReceived();
            return ok;
        });
    close(fd);
    if (state.counters.count("ours_over_peer"))
        state.counters["rate_share"] = 1 / state.counters["ours_over_peer"];
}

void OneIgnoredChunk(benchmark::State& state, platform::sim::ReplySequence replies)
{
    OpenedCard ignoring(replies);
    OpenedCard healthy(replies);
    if (!ignoring.opened || !healthy.opened) {
        state.SkipWithError("card did not open");
        return;
    }
    std::vector<BYTE> data(kMaxEffectBytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 7);
    bench::Paired(
        state,
        [&] {
            // The first write of a chunk in the middle of the load.
            ignoring.card.InjectFault(platform::sim::CardFault::NoReply, kMaxEffectBytes / 32 / 2, 1);
            return ignoring.Load(data);
        },
        [&] { return healthy.Load(data); });
}

const int registered = [] {
    bench::Comparison("Resample/InProcess/libsox", [](benchmark::State& s) { Resample(s, 0); });
    bench::Comparison("Resample/InProcess/libsoxr", [](benchmark::State& s) { Resample(s, 1); });
    bench::Comparison("Resample/Process/sox", [](benchmark::State& s) { Resample(s, 2); });
    bench::Comparison("Decode/InProcess/libmpg123", Decode);
    bench::Comparison("Transfer/InProcess/bare_socket", Transfer);
    bench::Comparison("Transfer/SequenceZero/one_ignored_chunk",
                      [](benchmark::State& s) { OneIgnoredChunk(s, platform::sim::ReplySequence::Zero); });
    bench::Comparison("Transfer/Echoing/one_ignored_chunk",
                      [](benchmark::State& s) { OneIgnoredChunk(s, platform::sim::ReplySequence::Echo); });
    return 0;
}();

}  // namespace
