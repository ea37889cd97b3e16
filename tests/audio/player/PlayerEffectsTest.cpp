// The player's stage controls: what reaches the wave layer after a stage is
// steered through the player equals what the stage alone makes of the same
// input; the tempo/pitch/rate on/off rule; refusals; the status words.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/chain/RecordingStage.h"

#include <cmath>
#include <functional>

using namespace playertest;
using namespace libQEAudio;

namespace {

// A stereo signal with a voice-like common part and distinct sides, so
// that every stage changes it audibly.
std::vector<std::int16_t> Music(std::uint32_t frames)
{
    std::vector<std::int16_t> s(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double centre = 6000 * std::sin(2 * M_PI * 440 * t);
        s[2 * i] = static_cast<std::int16_t>(centre + 3000 * std::sin(2 * M_PI * 97 * t));
        s[2 * i + 1] = static_cast<std::int16_t>(centre + 3000 * std::sin(2 * M_PI * 3001 * t));
    }
    return s;
}

// Runs the samples through one stage set up by `setUp`, in the player's
// chunks of one ring buffer, then flushes: what the stage alone gives.
std::vector<std::int16_t> StageAlone(WAudioProcessor& stage, const std::function<void()>& setUp,
                                     std::vector<std::int16_t> samples)
{
    RecordingStage tail;
    stage.SetNext(&tail);
    EXPECT_EQ(stage.Configure(0, kRate, 2, 16), 1);
    setUp();
    const std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / 2);
    for (std::uint32_t at = 0; at < frames; at += kFrames) {
        const std::uint32_t n = std::min(kFrames, frames - at);
        ChunkRecord chunk = MakeChunk(samples.data() + 2 * at, n, at);
        EXPECT_EQ(stage.PushData(&chunk), 1);
    }
    stage.Flush(0);
    return tail.Samples();
}

class PlayerEffectsTest : public PlayerTest {
protected:
    std::vector<std::int16_t> source = Music(kRate);  // one second

    // Plays the source through the player and returns what the wave layer got.
    std::vector<std::int16_t> PlayThroughPlayer()
    {
        sim->ClearRecord();
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto path = WriteFile("music-" + name + ".wav", WaveImage(source, kRate));
        EXPECT_EQ(player->OpenFile(U16(path).c_str(), 3), 1) << player->GetErrorTextA();
        EXPECT_EQ(player->Play(), 1) << player->GetErrorTextA();
        EXPECT_TRUE(WaitForEnd());
        player->CloseStream();
        return Samples(sim->Written());
    }
};

const EchoTap kTaps[] = {{120, 70, 30, 250, 60, 40}, {40, 0, 25, 10, 0, 20}};

}  // namespace

// One case per stage: the player call, and the same setting made on a
// stage of its own.
TEST_F(PlayerEffectsTest, EachStageThroughThePlayerGivesWhatTheStageAloneGives)
{
    struct Case {
        const char* name;
        std::function<void(DAv3e*)> steer;
        std::function<std::vector<std::int16_t>(const std::vector<std::int16_t>&)> alone;
    };
    const int gains[10] = {12000, 9000, 3000, 0, -3000, -6000, -12000, 0, 6000, 12000};
    const Case cases[] = {
        {"equaliser",
         [&](DAv3e* p) {
             ASSERT_EQ(p->SetEqGains(-2000, gains, 10), 1);
             ASSERT_EQ(p->SetEqEnabled(1), 1);
         },
         [&](const std::vector<std::int16_t>& in) {
             WEqProcessor eq;
             return StageAlone(
                 eq,
                 [&] {
                     eq.SetParameters(-2000, gains, 10);
                     eq.Enable(0, 1);
                 },
                 in);
         }},
        {"echo",
         [&](DAv3e* p) {
             ASSERT_EQ(p->SetEchoTaps(kTaps, 2), 1);
             ASSERT_EQ(p->SetEchoEnabled(1), 1);
         },
         [&](const std::vector<std::int16_t>& in) {
             WEchoProcessor echo;
             const EchoEffect e[2] = {{120, 70, 30, 250, 60, 40}, {40, 0, 25, 10, 0, 20}};
             return StageAlone(
                 echo,
                 [&] {
                     echo.SetParameters(e, 2);
                     echo.Enable(0, 1);
                 },
                 in);
         }},
        {"centre cut, sides", [&](DAv3e* p) { ASSERT_EQ(p->SetCenterCut(1, 0, 1), 1); },
         [&](const std::vector<std::int16_t>& in) {
             WCenterCutProcessor cc;
             return StageAlone(
                 cc,
                 [&] {
                     cc.SetCenterCutParams(0, 1);
                     cc.Enable(0, 1);
                 },
                 in);
         }},
        {"centre cut, vocal", [&](DAv3e* p) { ASSERT_EQ(p->SetCenterCut(1, 1, 0), 1); },
         [&](const std::vector<std::int16_t>& in) {
             WCenterCutProcessor cc;
             return StageAlone(
                 cc,
                 [&] {
                     cc.SetCenterCutParams(1, 0);
                     cc.Enable(0, 1);
                 },
                 in);
         }},
        {"tempo 125", [&](DAv3e* p) { ASSERT_EQ(p->SetTempoPercent(125), 1); },
         [&](const std::vector<std::int16_t>& in) {
             WSoundTouchProcessor st;
             return StageAlone(
                 st,
                 [&] {
                     st.Enable(0, 1);
                     st.Tempo(125);
                 },
                 in);
         }},
        {"pitch 80", [&](DAv3e* p) { ASSERT_EQ(p->SetPitchPercent(80), 1); },
         [&](const std::vector<std::int16_t>& in) {
             WSoundTouchProcessor st;
             return StageAlone(
                 st,
                 [&] {
                     st.Enable(0, 1);
                     st.SetPitch(80);
                 },
                 in);
         }},
        {"rate 150", [&](DAv3e* p) { ASSERT_EQ(p->SetRatePercent(150), 1); },
         [&](const std::vector<std::int16_t>& in) {
             WSoundTouchProcessor st;
             return StageAlone(
                 st,
                 [&] {
                     st.Enable(0, 1);
                     st.SetRate(150);
                 },
                 in);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player->Destroy();
        player = static_cast<DAv3e*>(CreateQEAudio());
        player->SetWaveOutSystem(sim);
        c.steer(player);
        const auto got = PlayThroughPlayer();
        const auto want = c.alone(source);
        ASSERT_FALSE(want.empty());
        EXPECT_NE(want, source) << "the stage must change the signal for the case to show anything";
        EXPECT_EQ(Diff(got, want), "");
    }
}

TEST_F(PlayerEffectsTest, TempoPitchRateFollowTheOnOffRule)
{
    EXPECT_EQ(player->SetTempoPercent(0), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    EXPECT_EQ(player->GetTempoPercent(), 100u);

    // 120 switches the stage on: a second at 120 % lasts about 0.83 s.
    ASSERT_EQ(player->SetTempoPercent(120), 1);
    EXPECT_EQ(Error(), u"No error.");
    EXPECT_EQ(player->GetTempoPercent(), 120u);
    const auto faster = PlayThroughPlayer();
    EXPECT_NEAR(double(faster.size() / 2), kRate / 1.2, kRate * 0.03);

    // Pitch away from 100 and back keeps the stage on while tempo is 120.
    ASSERT_EQ(player->SetPitchPercent(90), 1);
    ASSERT_EQ(player->SetPitchPercent(100), 1);
    EXPECT_NEAR(double(PlayThroughPlayer().size() / 2), kRate / 1.2, kRate * 0.03);

    // Tempo back to 100 with rate and pitch at 100 switches it off: the
    // signal passes bit for bit.
    ASSERT_EQ(player->SetTempoPercent(100), 1);
    EXPECT_EQ(Diff(PlayThroughPlayer(), source), "");
    EXPECT_EQ(player->GetRatePercent(), 100u);
    EXPECT_EQ(player->GetPitchPercent(), 100u);
}

TEST_F(PlayerEffectsTest, StageRefusalsAreReportedAsUnknownError)
{
    const int gains[3] = {0, 0, 0};
    struct Case {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"gain count differs from the bands", [&] { return player->SetEqGains(0, gains, 3); }},
        {"NULL gains", [&] { return player->SetEqGains(0, nullptr, 10); }},
        {"no echo taps", [&] { return player->SetEchoTaps(kTaps, 0); }},
        {"negative echo delay",
         [&] {
             const EchoTap bad = {-1, 50, 50, 10, 50, 50};
             return player->SetEchoTaps(&bad, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player->SetEqPreamp(0);  // clears the error
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(Error(), u"Unknown error.");
    }
}

TEST_F(PlayerEffectsTest, SettingsReadBackThroughThePlayer)
{
    const int points[4] = {200, 1000, 5000, 12000};
    ASSERT_EQ(player->SetEqBands(points, 4), 1);
    int back[8] = {};
    EXPECT_EQ(player->GetEqBands(back, 8), 4);
    EXPECT_EQ(std::vector<int>(back, back + 4), std::vector<int>(points, points + 4));

    const int gains[5] = {1000, -2000, 3000, -4000, 5000};
    ASSERT_EQ(player->SetEqGains(-500, gains, 5), 1);
    ASSERT_EQ(player->SetEqBandGain(2, 7000), 1);
    int preamp = 0, gotGains[5] = {};
    EXPECT_EQ(player->GetEqGains(&preamp, gotGains, 5), 5);
    EXPECT_EQ(preamp, -500);
    EXPECT_EQ(gotGains[2], 7000);
    EXPECT_EQ(player->GetEqBandGain(4), 5000);
    ASSERT_EQ(player->SetEqPreamp(1500), 1);
    EXPECT_EQ(player->GetEqPreamp(), 1500);

    ASSERT_EQ(player->SetEchoTaps(kTaps, 2), 1);
    EchoTap taps[3] = {};
    EXPECT_EQ(player->GetEchoTaps(taps, 3), 2);
    EXPECT_EQ(std::memcmp(taps, kTaps, sizeof kTaps), 0);
}

// The status record shows which stages are on; the centre cut by its
// output selector.
TEST_F(PlayerEffectsTest, StatusWordsShowWhichStagesAreOn)
{
    const auto path = WriteFile("status.wav", WaveImage(source, kRate));
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 3), 1);
    struct Step {
        const char* name;
        std::function<void()> call;
        std::uint32_t eq, echo, sides, vocal;
    } steps[] = {
        {"all off", [] {}, 0, 0, 0, 0},
        {"equaliser on", [&] { player->SetEqEnabled(1); }, 1, 0, 0, 0},
        {"echo on", [&] { player->SetEchoEnabled(1); }, 1, 1, 0, 0},
        {"centre cut sides", [&] { player->SetCenterCut(1, 0, 0); }, 1, 1, 1, 0},
        {"centre cut vocal", [&] { player->SetCenterCut(1, 1, 0); }, 1, 1, 0, 1},
        {"centre cut off", [&] { player->SetCenterCut(0, 1, 0); }, 1, 1, 0, 0},
        {"equaliser off", [&] { player->SetEqEnabled(0); }, 0, 1, 0, 0},
        {"echo off", [&] { player->SetEchoEnabled(0); }, 0, 0, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.call();
        const PlayerStatus st = Status();
        EXPECT_EQ(st.fEqualizer, s.eq);
        EXPECT_EQ(st.fEcho, s.echo);
        EXPECT_EQ(st.fCenterCutSides, s.sides);
        EXPECT_EQ(st.fCenterCutVocal, s.vocal);
    }
}

// The centre-cut setter leaves an earlier error in place.
TEST_F(PlayerEffectsTest, CentreCutKeepsTheErrorText)
{
    player->SetTempoPercent(0);
    ASSERT_EQ(player->SetCenterCut(1, 1, 0), 1);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
}

namespace {

// A tone on an offset: no frame of it is silent.
std::vector<std::int16_t> OffsetTone(std::uint32_t frames, double hz)
{
    std::vector<std::int16_t> s(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = 4000 * std::sin(2 * M_PI * hz * i / kRate);
        s[2 * i] = static_cast<std::int16_t>(8000 + v);
        s[2 * i + 1] = static_cast<std::int16_t>(-8000 + v);
    }
    return s;
}

// Where the longest run of frames quieter than `level` on both channels
// starts, and its length (the tones never come near silence).
std::pair<std::size_t, std::size_t> LongestQuietRun(const std::vector<std::int16_t>& s, int level)
{
    std::pair<std::size_t, std::size_t> best{0, 0};
    std::size_t run = 0;
    for (std::size_t f = 0; f < s.size() / 2; ++f) {
        run = std::abs(s[2 * f]) < level && std::abs(s[2 * f + 1]) < level ? run + 1 : 0;
        if (run > best.second)
            best = {f + 1 - run, run};
    }
    return best;
}

}  // namespace

// A gapless change with the tempo stage on: the next song's frames follow
// the last one's in the same stretch, and the end of the stream keeps every
// frame. No run of silence appears that the songs do not have, at the
// change or at the end, and the output is as long as the stretch makes it.
TEST_F(PlayerEffectsTest, TempoStageAddsNoSilenceAtAGaplessChangeOrTheEnd)
{
    const auto first = OffsetTone(kRate / 2, 440);
    const auto second = OffsetTone(kRate / 2, 660);
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const auto a = WriteFile("tempo-a-" + name + ".wav", WaveImage(first, kRate));
    const auto b = WriteFile("tempo-b-" + name + ".wav", WaveImage(second, kRate));
    struct Case {
        const char* name;
        std::function<int()> set;
        double stretch;  // output frames per source frame
    } cases[] = {
        {"tempo 50", [&] { return player->SetTempoPercent(50); }, 2.0},
        {"tempo 75", [&] { return player->SetTempoPercent(75); }, 1 / 0.75},
        {"pitch 150", [&] { return player->SetPitchPercent(150); }, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearRecord();
        ASSERT_EQ(player->OpenFile(U16(a).c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->QueueFile(U16(b).c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(c.set(), 1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        player->CloseStream();
        const auto played = Samples(sim->Written());
        // From 10 ms on: the stretch's own start fades in from silence.
        const std::size_t from = 2 * (kRate / 100);
        ASSERT_GT(played.size(), from);
        auto run = LongestQuietRun(std::vector<std::int16_t>(played.begin() + from, played.end()), 64);
        run.first += from / 2;
        EXPECT_LE(run.second, 2u) << "a run of " << run.second << " quiet frames at frame " << run.first;
        const double expected = (first.size() + second.size()) / 2 * c.stretch;
        EXPECT_NEAR(static_cast<double>(played.size() / 2), expected, expected * 0.01);
        ASSERT_EQ(player->SetTempoPercent(100), 1);
        ASSERT_EQ(player->SetPitchPercent(100), 1);
    }
}
