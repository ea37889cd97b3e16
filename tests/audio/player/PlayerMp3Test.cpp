// An MP3 file through the player: the simulated device receives exactly the
// samples the MPEG decoder gives, and reverse play mirrors them.
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/player/PlayerTestSupport.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/WMp3Decoder.h"

using namespace playertest;
using namespace libQEAudio;

namespace {

std::string Mp3Fixture()
{
    return audiotest::MakeFixture(
        "player-sweep.mp3",
        "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 0.7 sine 300:3000 | lame --quiet -b 128 - %o");
}

std::vector<std::int16_t> DecoderSamples(const std::vector<std::uint8_t>& file)
{
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(file.data(), static_cast<std::uint32_t>(file.size()));
    WMp3Decoder decoder;
    EXPECT_EQ(decoder.Initialize(0, 0, 0, 0), 1);
    EXPECT_EQ(decoder.OpenStream(&queue, 0, 0, 0), 1);
    auto samples = audiotest::DecodeAll(decoder, 2205);
    decoder.Close();
    return samples;
}

}  // namespace

TEST_F(PlayerTest, Mp3FilePlaysToTheEndWithTheDecodersSamples)
{
    const std::string path = Mp3Fixture();
    ASSERT_FALSE(path.empty());
    const auto expected = DecoderSamples(audiotest::ReadFile(path));
    ASSERT_GT(expected.size(), 44100u);
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(player->OpenFile(wide.c_str(), 1000), 1) << player->GetErrorTextA();
    StreamDetails details{};
    player->GetStreamDetailsA(&details);
    EXPECT_EQ(details.nSampleRate, 44100u);
    EXPECT_EQ(details.nBitrate, 128u);
    EXPECT_EQ(player->GetCurrentBitrate(1), 0u);  // not playing
    sim->SetManual(true);
    ASSERT_EQ(player->Play(), 1);
    EXPECT_EQ(player->GetCurrentBitrate(1), 128u);
    sim->SetManual(false);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
}

TEST_F(PlayerTest, Mp3InMemoryPlaysReversed)
{
    const auto file = audiotest::ReadFile(Mp3Fixture());
    const auto forward = DecoderSamples(file);
    ASSERT_EQ(player->OpenMemory(1, 0, file.data(), static_cast<std::uint32_t>(file.size()), 1), 1)
        << player->GetErrorTextA();
    TimeRecord middle{};
    middle.samples = 20000;
    ASSERT_EQ(player->SeekTo(tfSamples, &middle, smFromBeginning), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->SetReverse(1), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    const auto played = Samples(sim->Played());
    ASSERT_FALSE(played.empty());
    // Reverse play hands out the frames before the position, last first.
    const std::size_t frames = played.size() / 2;
    ASSERT_EQ(frames, middle.samples);
    std::vector<std::int16_t> expected;
    for (std::size_t i = frames; i-- > 0;) {
        expected.push_back(forward[2 * i]);
        expected.push_back(forward[2 * i + 1]);
    }
    EXPECT_EQ(Diff(played, expected), "");
}

// An MP3 fed as a managed stream in pieces plays the same samples.
TEST_F(PlayerTest, Mp3ManagedStreamPlaysWhatIsPushed)
{
    const auto file = audiotest::ReadFile(Mp3Fixture());
    const auto expected = DecoderSamples(file);
    const std::uint32_t first = 8192;
    ASSERT_EQ(player->OpenMemory(1, 1, file.data(), first, 1), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->Play(), 1);
    for (std::uint32_t at = first; at < file.size(); at += 4096) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, file.size() - at));
        ASSERT_EQ(player->AppendStreamData(file.data() + at, n), 1);
    }
    ASSERT_EQ(player->AppendStreamData(nullptr, 0), 1);
    ASSERT_TRUE(WaitForEnd());
    // The stream's tag gives its length: the encoder's padding at its end
    // is not played, live or not.
    EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
}

// Seeking from the end by nothing goes to the last sample, with or without
// a frame index; that sample is all that plays.
TEST_F(PlayerTest, Mp3SeekFromTheEndByNothingPlaysTheLastSample)
{
    const std::string path = Mp3Fixture();
    ASSERT_FALSE(path.empty());
    const auto expected = DecoderSamples(audiotest::ReadFile(path));
    const std::u16string wide(path.begin(), path.end());
    for (std::uint32_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        sim->ClearRecord();
        ASSERT_EQ(player->SetOption(2, 0), 1);
        ASSERT_EQ(player->SetOption(3, index), 1);
        ASSERT_EQ(player->OpenFile(wide.c_str(), 1), 1) << player->GetErrorTextA();
        StreamDetails details{};
        player->GetStreamDetailsA(&details);
        ASSERT_EQ(details.nLengthSamples, expected.size() / 2);
        TimeRecord none{};
        ASSERT_EQ(player->SeekTo(tfSamples, &none, smFromEnd), 1) << player->GetErrorTextA();
        TimeRecord position{};
        player->GetPlayPosition(&position);
        EXPECT_EQ(position.samples, details.nLengthSamples - 1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        const auto played = Samples(sim->Played());
        ASSERT_LE(played.size(), 2u);
        if (index && played.size() == 2) {
            EXPECT_EQ(played[0], expected[expected.size() - 2]);
            EXPECT_EQ(played[1], expected[expected.size() - 1]);
        }
    }
}

// Two tagless CBR files joined (6 s each, more than the frames the check at
// open reads): the decoder estimates the length from the
// first part's rate and learns the real one as it plays past the estimate.
// The getters see the learnt length while the playback thread decodes (the
// decoder's record is written on that thread only; the getters read the
// player's copy, which ThreadSanitizer checks here), and at the end it is
// what played.
TEST_F(PlayerTest, Mp3LengthLearntWhilePlayingIsSeenByTheGetters)
{
    const std::string wav = audiotest::MakeFixture(
        "player-join-6s.wav", "sox -R -n -r 44100 -c 2 -b 16 %o synth 6 sine 300:3000 sine 440 vol 0.4");
    const std::string first = audiotest::MakeFixture("player-join-6s-1.mp3", "lame --quiet -t -b 128 '" + wav + "' %o");
    const std::string second =
        audiotest::MakeFixture("player-join-6s-2.mp3", "lame --quiet -t -b 32 --resample 44.1 '" + wav + "' %o");
    const std::string path =
        audiotest::MakeFixture("player-joined-6s.mp3", "cat '" + first + "' '" + second + "' > %o");
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(player->SetOption(2, 0), 1);  // no scan at open: the length is estimated
    ASSERT_EQ(player->SetOption(3, 0), 1);
    ASSERT_EQ(player->OpenFile(wide.c_str(), 1000), 1) << player->GetErrorTextA();
    StreamDetails details{};
    player->GetStreamDetailsA(&details);
    const std::uint32_t estimate = details.nLengthSamples;
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitUntil([&] {
        player->GetStreamDetailsA(&details);  // read while the thread decodes
        return Status().fPlay == 0;
    }));
    player->GetStreamDetailsA(&details);
    const auto played = Samples(sim->Played()).size() / 2;
    EXPECT_GT(played, estimate) << "the estimate is the first part's rate";
    EXPECT_EQ(details.nLengthSamples, played);
}
