// The player's main road on the simulated wave output: open, play, stop,
// close; what the device receives; pause, seek, reverse and loops.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"

using namespace playertest;
using namespace libQEAudio;

// A WAVE file on disk, half a second plus 123 frames long, must reach the device byte for byte,
// with the device opened at the file's rate. The whole stream is compared with plain equality
// rather than Diff, so any extra or missing bytes fail the test.
TEST_F(PlayerTest, WaveFilePlaysToTheEndBitExact)
{
    const auto samples = Ramp(kRate / 2 + 123);
    const auto path = WriteFile("ramp.wav", WaveImage(samples, kRate));
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 1000), 1) << std::string(player->GetErrorTextA());
    EXPECT_EQ(Error(), u"No error.");
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played(), Bytes(samples));
    EXPECT_EQ(sim->Tape().format.sampleRate, kRate);
    ASSERT_EQ(player->CloseStream(), 1);
}

// The effect pad's road: a WAVE image in memory, copied or referenced, in
// mono (expanded to both channels) and stereo.
TEST_F(PlayerTest, MemoryStreamsPlayBitExact)
{
    // Each case pairs the copy flag given to OpenMemory (1 copies the image, 0 plays from the
    // caller's buffer) with the channel count written into the WAVE header.
    struct Case {
        int copy;
        std::uint16_t channels;
    } cases[] = {{1, 2}, {0, 2}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "copy " << c.copy << " channels " << c.channels);
        sim->ClearRecord();
        // 48000 / 5 = 9600 frames for either channel count, which is 0.2 s at 48000 Hz and gives
        // the 200 ms checked below. The cast wraps values past the int16 range, so the pattern
        // covers far more of that range than a small ramp would.
        std::vector<std::int16_t> source(48000 / 5 * c.channels);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<std::int16_t>(i * 37 - 9000);
        const auto image = WaveImage(source, 48000, c.channels);
        ASSERT_EQ(player->OpenMemory(c.copy, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        StreamDetails details{};
        player->GetStreamDetailsA(&details);
        EXPECT_EQ(details.nSampleRate, 48000u);
        EXPECT_EQ(details.nChannels, c.channels);
        EXPECT_EQ(details.nLengthMs, 200u);
        // Both sides are set to 100 before play, so the bit-exact comparison below expects the
        // samples to reach the device unchanged.
        player->SetStreamVolume(100, 100);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        std::vector<std::int16_t> expected;
        // A mono source reaches the device as stereo, with each sample repeated on the left and
        // the right.
        if (c.channels == 2) {
            expected = source;
        } else {
            for (auto s : source) {
                expected.push_back(s);
                expected.push_back(s);
            }
        }
        EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
        player->CloseStream();
    }
}

// 2 * kFrames frames fill exactly two buffers, so the device must see exactly two writes, with no
// empty trailing write. Only one stop may be raised. The synchronous stop has already arrived when
// WaitForEnd returns, while the asynchronous one is waited for because it may come later.
TEST_F(PlayerTest, ExactlyTwoBuffersPlayBothAndRaiseOneStop)
{
    ASSERT_EQ(
        player->SetEventCallback(&EventLog::Callback, MsgStop | MsgStopAsync, reinterpret_cast<std::uintptr_t>(&log)),
        1);
    const auto samples = Ramp(2 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    // Ten buffers of kFrames frames make up the ring. At 4 bytes per stereo 16-bit frame, a full
    // ring is 10 * kFrames * 4 bytes, which the full-ring stop test below relies on.
    EXPECT_EQ(player->GetRingBufferCount(), 10u);
    EXPECT_EQ(player->GetFramesPerBuffer(), kFrames);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Tape().writes, 2);
    EXPECT_EQ(sim->Tape().opens, 1);
    EXPECT_EQ(sim->Played(), Bytes(samples));
    EXPECT_EQ(log.Count(MsgStop), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(MsgStopAsync) == 1; }));
    TimeRecord position{};
    player->GetPlayPosition(&position);
    // After a natural end the play position is back at frame 0.
    EXPECT_EQ(position.samples, 0u);
}

TEST_F(PlayerTest, PauseHoldsTheDeviceAndResumeGoesOn)
{
    // In manual mode the device consumes only what Release lets through, so the test controls how
    // far play has got before it pauses.
    sim->SetManual(true);
    const auto samples = Ramp(6 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    // Pause on a stream that is not playing is refused with the wave output error text.
    EXPECT_EQ(player->Pause(), 0);  // nothing playing yet
    EXPECT_EQ(Error(), u"Wave output error.");
    ASSERT_EQ(player->Play(), 1);
    ASSERT_EQ(player->Play(), 1);  // already playing: no second thread, no second device
    EXPECT_EQ(sim->Tape().opens, 1);
    // kFrames * 4 bytes is one buffer of stereo 16-bit frames.
    sim->Release(kFrames * 4);
    ASSERT_TRUE(sim->WaitPlayed(kFrames * 4, 20000));
    // A pause clears fPlay and sets fPause. The following Play resumes on the same device, which
    // the tape records as one pause and one restart, not as a second open.
    ASSERT_EQ(player->Pause(), 1);
    EXPECT_EQ(Status().fPause, 1u);
    EXPECT_EQ(Status().fPlay, 0u);
    ASSERT_EQ(player->Play(), 1);  // resumes
    EXPECT_EQ(Status().fPause, 0u);
    EXPECT_EQ(sim->Tape().pauses, 1);
    EXPECT_EQ(sim->Tape().restarts, 1);
    sim->SetManual(false);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played(), Bytes(samples));
}

TEST_F(PlayerTest, SeekDuringPlayGoesOnFromTheNewPosition)
{
    sim->SetManual(true);
    const auto samples = Ramp(8 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    sim->Release(kFrames * 4);
    ASSERT_TRUE(sim->WaitPlayed(kFrames * 4, 20000));
    // The test waits until three buffers have been written, so the seek lands while decoded
    // buffers are still pending.
    ASSERT_TRUE(sim->WaitWritten(3 * kFrames * 4, 20000));
    TimeRecord target{};
    target.samples = 5 * kFrames + 17;
    ASSERT_EQ(player->SeekTo(tfSamples, &target, smFromBeginning), 1);
    sim->SetManual(false);
    ASSERT_TRUE(WaitForEnd());
    // The expected output keeps the first 2 * kFrames frames of the old position and then goes on
    // at the target. 2 * target.samples turns a frame number into an int16 index: frame 5 *
    // kFrames + 17 starts at sample index 10 * kFrames + 34.
    auto expected = Bytes(std::vector<std::int16_t>(samples.begin(), samples.begin() + 2 * kFrames));
    const auto tail = Bytes(std::vector<std::int16_t>(samples.begin() + 2 * target.samples, samples.end()));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Diff(sim->Played(), expected), "");
}

// The cases run in order, and the relative ones start from where the previous seek left the
// position. Going from the end by 0 lands on the last frame, kRate - 1. Forward 250 ms starts from
// frame 0, left by the 0 s case, and reaches kRate / 4. Backward by 100000 from kRate / 4 passes
// the start and stops at 0.
TEST_F(PlayerTest, SeekTableOnAnIdleStream)
{
    const auto samples = Ramp(kRate);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    struct Case {
        std::uint32_t format;
        TimeRecord time;
        std::uint32_t method;
        std::uint32_t expected;
    } cases[] = {
        {tfSamples, {0, 0, 0, 0, 0, 0, 0}, smFromEnd, kRate - 1},
        {tfMillisecond, {0, 500, 0, 0, 0, 0, 0}, smFromBeginning, kRate / 2},
        {tfSecond, {0, 0, 0, 0, 0, 0, 0}, smFromBeginning, 0},
        {tfHMS, {0, 0, 0, 0, 0, 0, 250}, smForward, kRate / 4},
        {tfSamples, {0, 0, 100000, 0, 0, 0, 0}, smBackward, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(player->SeekTo(c.format, &c.time, c.method), 1);
        TimeRecord position{};
        player->GetPlayPosition(&position);
        EXPECT_EQ(position.samples, c.expected);
    }
    TimeRecord t{};
    // Format 0 is not a time format, so the seek is refused.
    EXPECT_EQ(player->SeekTo(0, &t, smFromBeginning), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
}

// frames is chosen as three buffers plus 11, so the reversed run does not split evenly into
// buffers.
TEST_F(PlayerTest, ReversePlaysTheFramesBackwards)
{
    const std::uint32_t frames = 3 * kFrames + 11;
    const auto samples = Ramp(frames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    TimeRecord end{};
    ASSERT_EQ(player->SeekTo(tfSamples, &end, smFromEnd), 1);  // the last frame
    ASSERT_EQ(player->SetReverse(1), 1);
    EXPECT_EQ(Status().fReverse, 1u);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    std::vector<std::int16_t> expected;
    // Seeking from the end by nothing sets the position to frame frames - 1. Reverse play hands
    // out only the frames before that position, so this loop starts at frames - 2 and leaves the
    // last frame out.
    for (std::uint32_t i = frames - 1; i-- > 0;) {
        expected.push_back(samples[2 * i]);
        expected.push_back(samples[2 * i + 1]);
    }
    EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
}

TEST_F(PlayerTest, RepeatedPlayRunsItsCyclesWithOneStartAndOneEnd)
{
    // Both passes loop three times. With continueAfter set, play goes on past the loop end to the
    // end of the stream; without it, play stops after the third cycle.
    for (int continueAfter : {0, 1}) {
        SCOPED_TRACE(continueAfter);
        sim->ClearRecord();
        EventLog log;
        // The EventLog is local to each pass. The callback is cleared at the end of the pass so
        // the player does not call into a log that no longer exists.
        player->SetEventCallback(&EventLog::Callback, MsgLoopStart | MsgLoopEnd | MsgStop,
                                 reinterpret_cast<std::uintptr_t>(&log));
        const std::uint32_t frames = 6 * kFrames;
        const auto samples = Ramp(frames);
        const auto image = WaveImage(samples, kRate);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        TimeRecord start{}, end{};
        start.samples = 1000;
        end.samples = 1000 + kFrames + 500;
        ASSERT_EQ(player->PlayRepeated(tfSamples, &start, tfSamples, &end, 3, continueAfter), 1);
        ASSERT_TRUE(WaitForEnd());
        std::vector<std::int16_t> expected;
        // The loop end is exclusive: each cycle plays frames 1000 up to but not including 1000 +
        // kFrames + 500.
        for (int cycle = 0; cycle < 3; ++cycle)
            expected.insert(expected.end(), samples.begin() + 2 * start.samples, samples.begin() + 2 * end.samples);
        if (continueAfter)
            expected.insert(expected.end(), samples.begin() + 2 * end.samples, samples.end());
        EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
        // Three cycles still raise a single loop-start and a single loop-end message.
        EXPECT_EQ(log.Count(MsgLoopStart), 1);
        EXPECT_EQ(log.Count(MsgLoopEnd), 1);
        EXPECT_EQ(log.Count(MsgStop), 1);
        player->SetEventCallback(nullptr, 0, 0);
    }
}

TEST_F(PlayerTest, RepeatedPlayRefusesBadRanges)
{
    const auto samples = Ramp(kFrames * 2);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    TimeRecord a{}, b{};
    a.samples = 100;
    b.samples = 100;
    // An empty range (start equal to end), an end one frame past the 2 * kFrames stream and a
    // missing end are all refused.
    EXPECT_EQ(player->PlayRepeated(tfSamples, &a, tfSamples, &b, 2, 0), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    b.samples = kFrames * 2 + 1;
    EXPECT_EQ(player->PlayRepeated(tfSamples, &a, tfSamples, &b, 2, 0), 0);
    EXPECT_EQ(player->PlayRepeated(tfSamples, &a, tfSamples, nullptr, 2, 0), 0);
    const auto image2 = WaveImage(samples, kRate);
    // The second OpenMemory replaces the stream with a managed one (second argument 1). On that
    // stream, even a valid range is refused with the managed-stream text.
    ASSERT_EQ(player->OpenMemory(1, 1, image2.data(), static_cast<std::uint32_t>(image2.size()), 3), 1);
    b.samples = 200;
    EXPECT_EQ(player->PlayRepeated(tfSamples, &a, tfSamples, &b, 2, 0), 0);
    EXPECT_EQ(Error(), u"This function is not supported on managed stream.");
}

TEST_F(PlayerTest, StopWithAFullRingAndDestroyDuringPlayAreClean)
{
    sim->SetManual(true);  // the device takes nothing: the ring fills and stays full
    const auto samples = Ramp(30 * kFrames);
    const auto image = WaveImage(samples, kRate);
    // Copy flag 0 plays from image, which stays alive until the test ends.
    ASSERT_EQ(player->OpenMemory(0, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    // 10 * kFrames * 4 bytes is the whole ten-buffer ring. The device takes none of it, so the
    // decoder is blocked on a full ring when Stop comes.
    ASSERT_TRUE(sim->WaitWritten(10 * kFrames * 4, 20000));
    ASSERT_EQ(player->Stop(), 1);
    EXPECT_EQ(Status().fPlay, 0u);
    EXPECT_TRUE(sim->Played().empty());
    EXPECT_EQ(sim->Tape().closes, 1);
    ASSERT_EQ(player->Play(), 1);
    // The record is not cleared, so 20 buffers here means ten more were written after the second
    // Play.
    ASSERT_TRUE(sim->WaitWritten(20 * kFrames * 4, 20000));
    player->Destroy();
    player = nullptr;
    // Destroy during play still closes the device, which makes two closes in all.
    EXPECT_EQ(sim->Tape().closes, 2);
}

TEST_F(PlayerTest, WithoutWaveOutputTheStreamIsDecodedWithoutADevice)
{
    // With option 1 set to 0, the test expects the stream to be decoded in three buffers, each
    // raising MsgBufferReady, while no device is ever opened.
    ASSERT_EQ(player->SetOption(1, 0), 1);
    const auto samples = Ramp(3 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    EXPECT_EQ(player->GetRingBufferCount(), 10u);
    int buffers = 0;
    log.answer = [&](std::uint32_t m, std::uintptr_t, std::uintptr_t) {
        buffers += m == MsgBufferReady;
        return 0;
    };
    player->SetEventCallback(&EventLog::Callback, MsgBufferReady, reinterpret_cast<std::uintptr_t>(&log));
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(buffers, 3);
    EXPECT_EQ(sim->Tape().opens, 0);
}

// The first file ends 100 frames into its third buffer. The follower's frames must follow
// directly, with no gap or padding at the join, and one song-changed message marks the switch.
TEST_F(PlayerTest, GaplessFollowerPlaysRightAfterTheFirstFile)
{
    player->SetEventCallback(&EventLog::Callback, MsgSongChanged | MsgStop, reinterpret_cast<std::uintptr_t>(&log));
    const auto first = Ramp(2 * kFrames + 100);
    const auto second = Constant(kFrames + 50, 1234, -1234);
    const auto a = WriteFile("first.wav", WaveImage(first, kRate));
    const auto b = WriteFile("second.wav", WaveImage(second, kRate));
    const auto other = WriteFile("other.wav", WaveImage(second, 48000));
    ASSERT_EQ(player->OpenFile(U16(a).c_str(), 0), 1);
    // A follower must match the current stream's sample rate: 48000 Hz behind kRate is refused.
    EXPECT_EQ(player->QueueFile(U16(other).c_str(), 0), 0);
    EXPECT_EQ(Error(), u"Sample rate is not matching.");
    ASSERT_EQ(player->QueueFile(U16(b).c_str(), 0), 1);
    EXPECT_EQ(Status().nSongsInQueue, 1u);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    auto expected = Bytes(first);
    const auto tail = Bytes(second);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Diff(sim->Played(), expected), "");
    EXPECT_EQ(log.Count(MsgSongChanged), 1);
    EXPECT_EQ(log.Count(MsgStop), 1);
}

TEST_F(PlayerTest, ManagedStreamPlaysWhatIsPushedThenEnds)
{
    player->SetEventCallback(&EventLog::Callback, MsgInputNeeded, reinterpret_cast<std::uintptr_t>(&log));
    const auto samples = Ramp(4 * kFrames);
    const auto image = WaveImage(samples, kRate);
    // 44 bytes of WAVE header plus one buffer of frames are enough to open the managed stream. The
    // player then asks for more input, and the rest is appended only after that request.
    const std::uint32_t firstPart = 44 + kFrames * 4;
    ASSERT_EQ(player->OpenMemory(1, 1, image.data(), firstPart, 3), 1) << std::string(player->GetErrorTextA());
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(MsgInputNeeded) >= 1; }));
    ASSERT_EQ(player->AppendStreamData(image.data() + firstPart, static_cast<std::uint32_t>(image.size()) - firstPart),
              1);
    std::uint32_t words[2] = {9, 9};
    // The backlog is read while appended data is still pending; its result is not checked.
    player->GetStreamBacklog(words);
    // An append of null and 0 bytes marks the end of the managed stream; without it play would
    // keep waiting for input.
    ASSERT_EQ(player->AppendStreamData(nullptr, 0), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played(), Bytes(samples));
}

TEST_F(PlayerTest, StreamDetailsAndStatusOfAClosedAndAnOpenPlayer)
{
    // The 7 written into nSampleRate shows that a closed player overwrites the record with zeros.
    // Its description is still a valid, empty narrow string.
    StreamDetails details{};
    details.nSampleRate = 7;
    player->GetStreamDetailsA(&details);
    EXPECT_EQ(details.nSampleRate, 0u);
    ASSERT_NE(details.pDescription, nullptr);
    EXPECT_STREQ(static_cast<const char*>(details.pDescription), "");
    struct Case {
        std::uint32_t frames;
        std::uint32_t seconds;
        std::uint32_t ms;
    } cases[] = {{44100, 1, 1000}, {22050, 0, 500}, {44100 * 61 + 4410, 61, 61100}};
    for (const auto& c : cases) {
        const auto image = WaveImage(Constant(c.frames, 0, 0), kRate);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        // The wide getter's description is a char16_t string, unlike the narrow getter above.
        player->GetStreamDetails(&details);
        EXPECT_EQ(details.nLengthSeconds, c.seconds);
        EXPECT_EQ(details.nLengthMs, c.ms);
        EXPECT_EQ(details.nLengthSamples, c.frames);
        EXPECT_EQ(details.nMinutes, c.ms / 60000);
        EXPECT_EQ(details.nSeconds, c.ms / 1000 % 60);
        EXPECT_EQ(details.nMilliseconds, c.ms % 1000);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(details.pDescription)),
                  u"WAVE PCM 16-bit UNCOMPRESSED STEREO");
    }
}

// A device that never gives its buffers back: the end-of-play drain gives up
// after its time limit, resets the device and the player ends cleanly.
TEST_F(PlayerTest, DrainOfAStuckDeviceEndsWithAReset)
{
    // Option 1 set to 100 gives the drain its time limit. The manual device never returns a
    // buffer, so the drain must give up, reset the device and close it once, with nothing played.
    ASSERT_EQ(player->SetOption(1, 100), 1);
    sim->SetManual(true);
    const auto image = WaveImage(Ramp(kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_GE(sim->Tape().resets, 1);
    EXPECT_EQ(sim->Tape().closes, 1);
    EXPECT_TRUE(sim->Played().empty());
}

// Turning reverse on during play goes back from the position now sounding.
TEST_F(PlayerTest, ReverseDuringPlayTurnsBackAtThePosition)
{
    sim->SetManual(true);
    const auto samples = Ramp(8 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    // Two buffers are released, and the test then waits until the position reports exactly 2 *
    // kFrames, so that the reversal starts from a known frame.
    sim->Release(2 * kFrames * 4);
    ASSERT_TRUE(sim->WaitPlayed(2 * kFrames * 4, 20000));
    ASSERT_TRUE(WaitUntil([&] {
        TimeRecord t{};
        player->GetPlayPosition(&t);
        return t.samples == 2 * kFrames;
    }));
    ASSERT_EQ(player->SetReverse(1), 1);
    EXPECT_EQ(Status().fPlay, 1u);
    sim->SetManual(false);
    ASSERT_TRUE(WaitForEnd());
    // The expected output keeps the first four buffers forward. It then plays frames 2 * kFrames -
    // 1 down to 0, going back from the position read, not from how far decoding had got.
    std::vector<std::int16_t> expected(samples.begin(), samples.begin() + 4 * kFrames);
    for (std::uint32_t i = 2 * kFrames; i-- > 0;) {
        expected.push_back(samples[2 * i]);
        expected.push_back(samples[2 * i + 1]);
    }
    EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
}

// Followers are set up as an open of their format sets it up, also after a
// gapless change has made a follower the current stream: raw PCM takes its
// rate, channels and sample size from the options.
TEST_F(PlayerTest, FollowersKeepTheSetUpWordsOfTheirFormat)
{
    const auto first = Ramp(kFrames + 10);
    const auto second = Constant(kFrames / 2, 1000, -1000);
    const auto third = Constant(kFrames / 3, 2000, -2000);
    const auto a = WriteFile("words-first.raw", Bytes(first));
    const auto b = WriteFile("words-second.raw", Bytes(second));
    const auto c = WriteFile("words-third.raw", Bytes(third));
    // Format 4 opens raw PCM, so the files have no header; their rate, channels and sample size
    // come from the player's options.
    ASSERT_EQ(player->OpenFile(U16(a).c_str(), 4), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->QueueFile(U16(b).c_str(), 4), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    // The second file is now the current stream.
    ASSERT_EQ(player->QueueFile(U16(c).c_str(), 4), 1) << player->GetErrorTextA();
    // The record is cleared so that only the run of the second and third files is compared.
    sim->ClearRecord();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    auto expected = Bytes(second);
    const auto tail = Bytes(third);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Diff(sim->Played(), expected), "");
}

// QueueFile on a closed player opens the file, also when the last open left
// no decoder behind (its decoder refused to start).
TEST_F(PlayerTest, QueueFileOnAClosedPlayerOpens)
{
    ASSERT_EQ(player->SetOption(4, 0), 1);  // raw PCM at 0 Hz: its decoder refuses to start
    const std::vector<std::uint8_t> raw(400, 1);
    // The failed open is what leaves the player closed with no decoder behind.
    EXPECT_EQ(player->OpenMemory(1, 0, raw.data(), static_cast<std::uint32_t>(raw.size()), 4), 0);
    const auto samples = Ramp(kFrames);
    const auto path = WriteFile("queue-on-closed.wav", WaveImage(samples, kRate));
    ASSERT_EQ(player->QueueFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played(), Bytes(samples));
}

// A time past the stream is refused in every form, never wrapped in 32 bits
// onto a sample inside it: 97392 s at 44100 Hz is 2^32 + 19904 samples.
TEST_F(PlayerTest, TimesPastTheStreamAreRefusedInEveryForm)
{
    // The stream is kRate frames long, and every case lies far past it. 27:03:12 is 97200 + 180 +
    // 12 = 97392 s, the same time as the seconds case, given in h:m:s form.
    const auto image = WaveImage(Ramp(kRate), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    TimeRecord start{};
    TimeRecord seconds{};
    seconds.sec = 97392;
    TimeRecord hms{};
    hms.hms_hour = 27;
    hms.hms_minute = 3;
    hms.hms_second = 12;
    TimeRecord hours{};
    hours.hms_hour = 0xFFFFFFFFu;
    TimeRecord ms{};
    ms.ms = 0xFFFFFFFFu;
    const struct {
        const char* name;
        std::uint32_t format;
        const TimeRecord* time;
    } cases[] = {
        {"seconds", tfSecond, &seconds},
        {"h:m:s", tfHMS, &hms},
        {"2^32 - 1 hours", tfHMS, &hours},
        {"2^32 - 1 ms", tfMillisecond, &ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The range starts at frame 0 and ends at a time past the stream, so the range is refused.
        EXPECT_EQ(player->PlayRepeated(tfSamples, &start, c.format, c.time, 1, 0), 0);
        EXPECT_EQ(Error(), u"Invalid function parameters.");
        EXPECT_EQ(player->SeekTo(c.format, c.time, smFromBeginning), 0);
        EXPECT_EQ(Error(), u"Invalid function parameters.");
        TimeRecord position{};
        player->GetPlayPosition(&position);
        // A refused seek leaves the position where it was, at frame 0.
        EXPECT_EQ(position.samples, 0u);
    }
    // Forward from a position, the sum is not wrapped either.
    TimeRecord middle{};
    middle.samples = kRate / 2;
    ASSERT_EQ(player->SeekTo(tfSamples, &middle, smFromBeginning), 1);
    TimeRecord far{};
    // From kRate / 2, forward by 2^32 - 1 - kRate / 4 comes to 2^32 - 1 + kRate / 4. Cut to 32
    // bits, that is kRate / 4 - 1, a frame inside the stream, which the player must refuse instead
    // of using.
    far.samples = 0xFFFFFFFFu - kRate / 4;
    EXPECT_EQ(player->SeekTo(tfSamples, &far, smForward), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
}

namespace {

// A stream that claims 2^32 - 1 samples at 44100 Hz and seeks anywhere.
class EndlessClaimDecoder final : public ForwardingDecoder {
public:
    using ForwardingDecoder::ForwardingDecoder;
    // The wrapped decoder's format is copied into this object's own record before the length is
    // changed, so the wrapped decoder's record stays as it was. A null format from the wrapped
    // decoder is passed on as null.
    StreamFormat* GetFormat() override
    {
        StreamFormat* f = m_inner->GetFormat();
        if (!f)
            return nullptr;
        m_format = *f;
        m_format.nLength = 0xFFFFFFFFu;
        return &m_format;
    }
    // Every sample seek reports success without moving the wrapped decoder, so any position within
    // the claimed length is accepted.
    int SeekSample(std::uint32_t) override { return 1; }

private:
    StreamFormat m_format{};
};

}  // namespace

// Positions from 2^31 samples on have their milliseconds too.
TEST_F(PlayerTest, PlayPositionBeyondTwoToTheThirtyOneSamples)
{
    // Every decoder the player creates is wrapped. When no decoder exists for the format, the
    // source returns null.
    player->SetDecoderSource([](std::uint32_t format) -> WAudioDecoder* {
        WAudioDecoder* inner = CreateDecoder(format);
        return inner ? new EndlessClaimDecoder(inner) : nullptr;
    });
    // Only 100 frames of real audio exist; the claimed length is what makes seeks up to 2^32 - 1
    // acceptable.
    const auto image = WaveImage(Ramp(100), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    const struct {
        std::uint32_t samples;
        std::uint32_t ms;
    } cases[] = {
        {0x7FFFFFFFu, 48695774u},
        {0x80000000u, 48695774u},
        {0xFFFFFFFFu, 97391549u},
        {0x80000000u + 22050u, 48696274u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        TimeRecord target{};
        target.samples = c.samples;
        ASSERT_EQ(player->SeekTo(tfSamples, &target, smFromBeginning), 1);
        TimeRecord position{};
        player->GetPlayPosition(&position);
        EXPECT_EQ(position.samples, c.samples);
        EXPECT_EQ(position.ms, c.ms);
        // The seconds and h:m:s fields are all derived from the same millisecond value.
        EXPECT_EQ(position.sec, c.ms / 1000);
        EXPECT_EQ(position.hms_hour, c.ms / 3600000);
        EXPECT_EQ(position.hms_minute, c.ms / 60000 % 60);
        EXPECT_EQ(position.hms_second, c.ms / 1000 % 60);
        EXPECT_EQ(position.hms_millisecond, c.ms % 1000);
    }
}

// A FLAC stream that states no total (every Ogg FLAC ffmpeg writes) queues
// behind another stream, and once it has played to its end a second Play
// plays it again from the start.
TEST_F(PlayerTest, FlacWithoutAStatedTotalQueuesAndPlaysAgain)
{
    const std::string oga = audiotest::MakeFixture("player-no-total.oga",
                                                   "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 0.5 sine 440 vol 0.5 "
                                                   "| ffmpeg -v error -i - -c:a flac -f ogg %o");
    const auto flac = audiotest::FfmpegDecode(oga);
    // 0.5 s at 44100 Hz is 22050 frames, and ffmpeg's decode of them in two channels gives 44100
    // samples as the reference.
    ASSERT_EQ(flac.size(), 2u * 22050);
    const auto head = Ramp(kFrames);
    const auto path = WriteFile("no-total-head.wav", WaveImage(head, kRate));
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    // The Ogg FLAC file, which states no total, is accepted as a follower behind the WAVE head.
    ASSERT_EQ(player->QueueFile(U16(oga).c_str(), 0), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    auto want = head;
    want.insert(want.end(), flac.begin(), flac.end());
    EXPECT_EQ(Diff(Samples(sim->Played()), want), "");

    ASSERT_EQ(player->OpenFile(U16(oga).c_str(), 0), 1) << player->GetErrorTextA();
    // The record is not cleared between passes, so each pass adds one more copy of the FLAC
    // samples to the expected output.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        // The second pass starts only after the first has played to the end; it must begin again
        // from the first sample and end with no error.
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Error(), u"No error.");
        want.insert(want.end(), flac.begin(), flac.end());
        EXPECT_EQ(Diff(Samples(sim->Played()), want), "");
    }
}
