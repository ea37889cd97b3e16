/*
 * Tests the wave output layer on three backends: a simulated system, ALSA routed through a test
 * home whose .asoundrc sends "default" to the file plugin, and a WaveOutStream subclass that
 * records what it renders. Every test follows one pattern. It opens a device with
 * Recorder::Callback, then prepares and writes each header of a Ring. It polls with WaitFor until
 * Recorder reports the Done callbacks. Finally it compares the bytes that reached the sink
 * (Played, the raw file or Sunk) with Ring::All. Opening the device with index -1 gives the
 * default device, and a format is rate, channels and bits per sample.
 */
#include "platform/WaveOut.h"
#include "platform/WaveOutStream.h"
#include "platform/sim/SimWaveOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <functional>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

using namespace platform;

namespace {

// Collects the callbacks a device delivers.
struct Recorder {
    // Guards both vectors, because callbacks arrive on the device's thread while the test polls
    // Done().
    std::mutex mutex;
    std::vector<WaveOutMessage> messages;
    std::vector<std::uintptr_t> done;

    // The context is the Recorder given to Open. The buffer is read only for Done, so done lists
    // user tags in the order the device handed the buffers back.
    static void Callback(void* context, WaveOutMessage message, WaveBuffer* buffer)
    {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->mutex);
        self->messages.push_back(message);
        if (message == WaveOutMessage::Done)
            self->done.push_back(buffer->user);
    }
    // Returns a copy taken under the lock, so WaitFor can poll while the callback appends.
    std::vector<std::uintptr_t> Done()
    {
        std::lock_guard lock(mutex);
        return done;
    }
};

// Buffers with distinct contents and user tags equal to their index, so a lost, repeated or
// reordered buffer shows in both the byte and the Done comparisons.
struct Ring {
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<WaveBuffer> headers;

    Ring(int count, std::uint32_t bytes)
    {
        data.resize(count);
        // Each header points into data[i]; no vector here may be resized after this loop, or those
        // pointers dangle.
        headers = std::vector<WaveBuffer>(count);
        for (int i = 0; i < count; ++i) {
            data[i].resize(bytes);
            for (std::uint32_t j = 0; j < bytes; ++j)
                data[i][j] = static_cast<std::uint8_t>(i * 31 + j);
            headers[i].data = data[i].data();
            headers[i].length = bytes;
            headers[i].user = static_cast<std::uintptr_t>(i);
        }
    }
    // The byte stream expected when every buffer plays once, in order.
    std::vector<std::uint8_t> All() const
    {
        std::vector<std::uint8_t> all;
        for (auto& d : data)
            all.insert(all.end(), d.begin(), d.end());
        return all;
    }
};

// Checks up to 5000 times with 1 ms sleeps, so it waits at least about five seconds before
// reporting false.
bool WaitFor(const std::function<bool()>& predicate)
{
    for (int i = 0; i < 5000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST(SimWaveOut, PlaysEveryBufferInOrderAndRecordsTheBytes)
{
    SimWaveOutSystem system;
    Recorder recorder;
    Ring ring(4, 400);
    {
        auto device = system.Open(-1, {44100, 2, 16}, &Recorder::Callback, &recorder);
        ASSERT_TRUE(device);
        for (auto& h : ring.headers) {
            ASSERT_TRUE(device->Prepare(&h));
            ASSERT_TRUE(device->Write(&h));
        }
        // Unprepare is only tried once every buffer has come back.
        ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 4; }));
        for (auto& h : ring.headers) {
            EXPECT_TRUE(h.flags & WaveBufferDone);
            EXPECT_TRUE(device->Unprepare(&h));
        }
    }
    // The device was destroyed at the closing brace, which is what delivers Close as the last
    // message.
    EXPECT_EQ(recorder.Done(), (std::vector<std::uintptr_t>{0, 1, 2, 3}));
    EXPECT_EQ(recorder.messages.front(), WaveOutMessage::Open);
    EXPECT_EQ(recorder.messages.back(), WaveOutMessage::Close);
    // Played equals Written at the default volume, so no gain changed the bytes.
    EXPECT_EQ(system.Played(), ring.All());
    EXPECT_EQ(system.Written(), ring.All());
}

TEST(SimWaveOut, ResetReturnsEveryQueuedBufferBeforeItReturns)
{
    // In manual mode the simulated device plays only as many bytes as Release allows.
    SimWaveOutSystem system({.manual = true});
    Recorder recorder;
    Ring ring(3, 400);
    auto device = system.Open(-1, {48000, 2, 16}, &Recorder::Callback, &recorder);
    ASSERT_TRUE(device);
    // Writing a header that was never prepared is refused.
    EXPECT_FALSE(device->Write(&ring.headers[0]));  // not prepared
    for (auto& h : ring.headers) {
        device->Prepare(&h);
        device->Write(&h);
    }
    // 600 bytes: all 400 of buffer 0 and 200 of buffer 1, so only buffer 0 is done.
    system.Release(600);  // one and a half buffers
    ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 1; }));
    // Buffer 2 is still queued, so it cannot be unprepared.
    EXPECT_FALSE(device->Unprepare(&ring.headers[2]));  // still queued
    // Reset hands buffers 1 and 2 back as Done before it returns, so Done is checked without
    // waiting. Played stays at 600 because the rest is dropped.
    ASSERT_TRUE(device->Reset());
    EXPECT_EQ(recorder.Done(), (std::vector<std::uintptr_t>{0, 1, 2}));
    EXPECT_EQ(system.Played().size(), 600u);
    for (auto& h : ring.headers)
        EXPECT_TRUE(device->Unprepare(&h));
}

TEST(SimWaveOut, PauseHoldsPlaybackAndRestartGoesOn)
{
    SimWaveOutSystem system({.manual = true});
    Recorder recorder;
    Ring ring(2, 400);
    auto device = system.Open(-1, {48000, 2, 16}, &Recorder::Callback, &recorder);
    // Paused before any write, so nothing may start playing.
    ASSERT_TRUE(device->Pause());
    for (auto& h : ring.headers) {
        device->Prepare(&h);
        device->Write(&h);
    }
    // All 800 bytes are allowed, yet the paused worker must play none of them.
    system.Release(800);
    // Once the worker has taken the pause, nothing it holds may play.
    ASSERT_TRUE(WaitFor([&] {
        // The tape's mutex guards sinkPaused, which the worker sets.
        std::lock_guard lock(system.Tape().mutex);
        return system.Tape().sinkPaused;
    }));
    EXPECT_TRUE(system.Played().empty());
    // After Restart the held bytes play through, both buffers complete and Played equals the whole
    // ring.
    ASSERT_TRUE(device->Restart());
    ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 2; }));
    EXPECT_EQ(system.Played(), ring.All());
}

TEST(SimWaveOut, DeviceVolumeIsASoftwareGainPerDevice)
{
    SimWaveOutSystem system;
    Recorder recorder;
    std::vector<std::uint8_t> data(8);
    const std::int16_t samples[4] = {1000, -1000, 32767, -32768};
    std::memcpy(data.data(), samples, 8);
    WaveBuffer header{data.data(), 8, 0, 0};
    // The low word (0xFFFF) is the left gain and the high word (0) the right. Interleaved stereo
    // samples therefore keep 1000 and 32767 on the left and zero both right samples.
    ASSERT_TRUE(system.SetVolume(-1, 0x0000FFFF));  // left full, right silent
    std::uint32_t volume = 0;
    ASSERT_TRUE(system.GetVolume(-1, &volume));
    EXPECT_EQ(volume, 0x0000FFFFu);
    auto device = system.Open(-1, {44100, 2, 16}, &Recorder::Callback, &recorder);
    device->Prepare(&header);
    device->Write(&header);
    ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 1; }));
    const auto played = system.Played();
    std::int16_t out[4];
    std::memcpy(out, played.data(), 8);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], 0);
    // The gain works on a copy, not on the caller's data.
    EXPECT_EQ(std::memcmp(data.data(), samples, 8), 0);  // the caller's buffer is untouched
}

TEST(SimWaveOut, RefusesFormatsItCannotPlay)
{
    SimWaveOutSystem system;
    // Refused: 8 bits, 3 channels, a device index the simulated system lacks, and any open once
    // SetFailOpen is set.
    EXPECT_FALSE(system.Open(-1, {44100, 2, 8}, nullptr, nullptr));
    EXPECT_FALSE(system.Open(-1, {44100, 3, 16}, nullptr, nullptr));
    EXPECT_FALSE(system.Open(5, {44100, 2, 16}, nullptr, nullptr));
    system.SetFailOpen(true);
    EXPECT_FALSE(system.Open(-1, {44100, 2, 16}, nullptr, nullptr));
}

// A test HOME whose .asoundrc routes "default" to the file plugin (over
// null) and adds one listed output; returns the file the plugin writes. One
// per process (ALSA reads its configuration once), as test processes run side
// by side.
static std::filesystem::path UseTestAlsaHome()
{
    namespace fs = std::filesystem;
    // A directory per process id, so parallel test processes never share a configuration or an
    // output file.
    const fs::path home = fs::path(ZR5_TEST_TMP_DIR) / ("alsa-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    const fs::path raw = home / "out.raw";
    // Removes output left from an earlier run.
    fs::remove(raw);
    {
        // The scope closes the stream, so the file is complete before ALSA reads it.
        std::ofstream rc(home / ".asoundrc");
        rc << "pcm.!default { type file slave.pcm \"null\" file \"" << raw.string() << "\" format \"raw\" }\n"
           << "pcm.zr5test { type null hint { show on description \"Test output\" } }\n";
    }
    // ALSA finds .asoundrc through HOME.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    return raw;
}

TEST(AlsaWaveOut, DeviceListComesFromTheHints)
{
    UseTestAlsaHome();
    auto system = CreateAlsaWaveOutSystem();
    const auto devices = system->ListDevices();
    // The index passed to Open is the entry's position in this list.
    int index = -1;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == "zr5test")
            index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    EXPECT_EQ(devices[index].description, "Test output");
    Recorder recorder;
    auto device = system->Open(index, {44100, 2, 16}, &Recorder::Callback, &recorder);
    EXPECT_TRUE(device);
    // An index equal to the list's size is past its end and is refused.
    EXPECT_FALSE(system->Open(static_cast<int>(devices.size()), {44100, 2, 16}, &Recorder::Callback, &recorder));
}

// ALSA through a test HOME whose .asoundrc routes "default" to the file plugin.
TEST(AlsaWaveOut, DefaultDeviceWritesTheBuffersToTheFilePlugin)
{
    const auto raw = UseTestAlsaHome();

    auto system = CreateAlsaWaveOutSystem();
    Recorder recorder;
    // 4410 * 4 bytes is 4410 stereo 16-bit frames, a tenth of a second at 44100 Hz.
    Ring ring(5, 4410 * 4);
    {
        auto device = system->Open(-1, {44100, 2, 16}, &Recorder::Callback, &recorder);
        ASSERT_TRUE(device);
        for (auto& h : ring.headers) {
            device->Prepare(&h);
            device->Write(&h);
        }
        ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 5; }));
    }
    EXPECT_EQ(recorder.Done(), (std::vector<std::uintptr_t>{0, 1, 2, 3, 4}));
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The plugin writes in raw format, so the file holds exactly the PCM bytes.
    EXPECT_EQ(bytes, ring.All());
}

namespace {

// Plays a ring through a newly opened device and closes it again.
bool PlayOnce(WaveOutSystem& system, const WaveFormat& format, Ring& ring)
{
    Recorder recorder;
    auto device = system.Open(-1, format, &Recorder::Callback, &recorder);
    // Returning false lets the caller's ASSERT report a failed open.
    if (!device)
        return false;
    for (auto& h : ring.headers) {
        device->Prepare(&h);
        device->Write(&h);
    }
    // The device is destroyed on return, after all its buffers are done or the wait ran out.
    return WaitFor([&] { return recorder.Done().size() == ring.headers.size(); });
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The file plugin starts its file afresh on every open of the PCM: what the
// file holds shows whether one effect's device was open for the next.
TEST(AlsaWaveOut, DeviceStaysOpenBetweenEffectsOfOneFormatAndReopensForAnother)
{
    const auto raw = UseTestAlsaHome();
    auto system = CreateAlsaWaveOutSystem();
    Ring first(2, 4410 * 4), second(3, 4410 * 4);
    // Filled with 0x5A so its bytes differ from first's pattern.
    for (auto& d : second.data)
        std::fill(d.begin(), d.end(), 0x5A);
    ASSERT_TRUE(PlayOnce(*system, {44100, 2, 16}, first));
    ASSERT_TRUE(PlayOnce(*system, {44100, 2, 16}, second));
    std::vector<std::uint8_t> both = first.All();
    const auto tail = second.All();
    both.insert(both.end(), tail.begin(), tail.end());
    // The plugin starts its file afresh on each open, so first followed by second means the PCM
    // stayed open between the two devices.
    EXPECT_EQ(ReadAll(raw), both) << "the second effect went on in the same open PCM";

    struct Case {
        WaveFormat format;
        const char* what;
    };
    for (const Case& c : {Case{{48000, 2, 16}, "another rate"}, Case{{48000, 1, 16}, "another channel count"}}) {
        SCOPED_TRACE(c.what);
        // 4800 * 2 bytes is 2400 stereo frames or 4800 mono frames at 16 bits.
        Ring third(2, 4800 * 2);
        ASSERT_TRUE(PlayOnce(*system, c.format, third));
        // The file holds only this ring, so the new format truncated it on reopening.
        EXPECT_EQ(ReadAll(raw), third.All()) << "a new format opens the PCM anew";
    }
}

// A device stopped in the middle of an effect leaves a PCM that the next
// effect plays through from its start, with nothing of the cut one.
TEST(AlsaWaveOut, ResetDeviceIsTakenOverCleanByTheNextEffect)
{
    const auto raw = UseTestAlsaHome();
    auto system = CreateAlsaWaveOutSystem();
    Ring warm(1, 4410 * 4);
    // Plays first so the PCM is already open, and kept open, when the cut device starts.
    ASSERT_TRUE(PlayOnce(*system, {44100, 2, 16}, warm));
    {
        Recorder recorder;
        Ring cut(4, 4410 * 4);
        auto device = system->Open(-1, {44100, 2, 16}, &Recorder::Callback, &recorder);
        ASSERT_TRUE(device);
        // Pausing means none of cut is played before Reset discards it.
        device->Pause();
        for (auto& h : cut.headers) {
            device->Prepare(&h);
            device->Write(&h);
        }
        ASSERT_TRUE(device->Reset());
        EXPECT_EQ(recorder.Done().size(), 4u);
    }
    Ring next(2, 4410 * 4);
    ASSERT_TRUE(PlayOnce(*system, {44100, 2, 16}, next));
    std::vector<std::uint8_t> expected = warm.All();
    const auto played = next.All();
    expected.insert(expected.end(), played.begin(), played.end());
    // Only warm followed by next: nothing of cut, and no reopening that would have dropped warm.
    EXPECT_EQ(ReadAll(raw), expected);
}

namespace {

// A sink that takes the first piece written to an idle device on the writer's
// thread (up to `now` bytes) and the rest on the worker, recording both.
class SplitSink : public WaveOutStream {
public:
    SplitSink(std::uint32_t now, Recorder& recorder)
        : WaveOutStream({44100, 2, 16}, &Recorder::Callback, &recorder, nullptr), m_now(now)
    {
        // Started here rather than in the base constructor, since virtual calls made while the
        // base is constructed would not reach this class's Render.
        Start();
    }
    // Finish runs before m_mutex and m_sunk are destroyed; if the base destructor stopped the
    // worker, Render could touch members that are already gone.
    ~SplitSink() override { Finish(); }

    std::vector<std::uint8_t> Sunk()
    {
        std::lock_guard lock(m_mutex);
        return m_sunk;
    }
    std::vector<std::thread::id> NowThreads()
    {
        std::lock_guard lock(m_mutex);
        return m_nowThreads;
    }

protected:
    std::uint32_t Render(const std::uint8_t* data, std::uint32_t bytes) override
    {
        std::lock_guard lock(m_mutex);
        m_sunk.insert(m_sunk.end(), data, data + bytes);
        return bytes;
    }
    // Takes at most m_now bytes and returns the count; the stream passes the remainder to Render
    // on the worker.
    std::uint32_t RenderNow(const std::uint8_t* data, std::uint32_t bytes) override
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t take = std::min(bytes, m_now);
        m_sunk.insert(m_sunk.end(), data, data + take);
        m_nowThreads.push_back(std::this_thread::get_id());
        return take;
    }

private:
    const std::uint32_t m_now;
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_sunk;
    std::vector<std::thread::id> m_nowThreads;
};

}  // namespace

// The first piece written to an idle device goes to the sink from the
// writer's own thread; the worker goes on after it, so every byte reaches
// the sink once and in order.
TEST(WaveOutStream, FirstPieceToAnIdleDeviceIsRenderedByTheWriterThenTheWorkerGoesOn)
{
    struct Case {
        std::uint32_t now;
        const char* what;
    };
    // Of the first 1000-byte buffer, 400 bytes, none, or all of it (1 << 20 exceeds it).
    for (const Case& c : {Case{400, "part of the first buffer"}, Case{0, "nothing (sink full)"},
                          Case{1 << 20, "the whole first buffer"}}) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        Ring ring(3, 1000);
        SplitSink sink(c.now, recorder);
        for (auto& h : ring.headers) {
            ASSERT_TRUE(sink.Prepare(&h));
            ASSERT_TRUE(sink.Write(&h));
        }
        ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 3; }));
        EXPECT_EQ(sink.Sunk(), ring.All());
        EXPECT_EQ(recorder.Done(), (std::vector<std::uintptr_t>{0, 1, 2}));
        // Only the first write found the device idle (unless the worker had
        // already emptied the queue, which a 1000-byte buffer rarely allows).
        ASSERT_FALSE(sink.NowThreads().empty());
        // The first RenderNow ran on the test's own thread, inside Write.
        EXPECT_EQ(sink.NowThreads().front(), std::this_thread::get_id());
    }
}

// A paused device renders nothing, not even from the writer.
TEST(WaveOutStream, PausedDeviceRendersNothingFromTheWriter)
{
    Recorder recorder;
    Ring ring(1, 1000);
    SplitSink sink(400, recorder);
    ASSERT_TRUE(sink.Pause());
    ASSERT_TRUE(sink.Prepare(&ring.headers[0]));
    ASSERT_TRUE(sink.Write(&ring.headers[0]));
    // Paused, so Write rendered nothing on the writer's thread.
    EXPECT_TRUE(sink.NowThreads().empty());
    EXPECT_TRUE(sink.Sunk().empty());
    // After Restart the worker renders all 1000 bytes.
    ASSERT_TRUE(sink.Restart());
    ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 1; }));
    EXPECT_EQ(sink.Sunk(), ring.All());
}
