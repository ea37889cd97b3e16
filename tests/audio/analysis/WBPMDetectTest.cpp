/*
 * Tests the tempo detectors made by CreateBPMDetect and released through Destroy. It also covers
 * the shared VoteBpm tally, internals of types 1 and 3, and the wavelet transform. Measure
 * initialises a detector for stereo at the given rate, pushes 64-frame chunks of interleaved
 * samples until PushSamples returns nonzero, then reads GetBpm. Click tracks give a known tempo,
 * and silence must give 0.
 */
#include "audio/analysis/WBPMDetect.h"
#include "audio/analysis/WBPMDetect1.h"
#include "audio/analysis/WBPMDetect3.h"
#include "audio/analysis/WWaveletTransform.h"

#include "BpmTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

struct DetectorDeleter {
    // Detectors are released through Destroy, never through delete.
    void operator()(WBPMDetect* d) const { d->Destroy(); }
};
using DetectorPtr = std::unique_ptr<WBPMDetect, DetectorDeleter>;

// Feeds whole chunks until the detector has enough or the track ends.
std::uint32_t Measure(WBPMDetect& detector, const std::vector<std::int16_t>& pcm, std::uint32_t rate = 44100)
{
    EXPECT_EQ(detector.Initialize(rate, 2), 1);
    const std::uint32_t n = detector.GetChunkSize();
    EXPECT_EQ(n, 64u);
    // Each chunk is n stereo frames, that is 2n int16 values. A partial chunk at the end is not
    // fed.
    for (std::size_t at = 0; at + 2 * n <= pcm.size(); at += 2 * n)
        if (detector.PushSamples(pcm.data() + at, n))
            break;
    return detector.GetBpm();
}

TEST(WBPMDetect, InitializeRefusesZeroRateOrChannels)
{
    for (int type : {1, 2, 3}) {
        DetectorPtr d(CreateBPMDetect(type));
        EXPECT_EQ(d->Initialize(0, 2), 0) << type;
        EXPECT_EQ(d->Initialize(44100, 0), 0) << type;
        EXPECT_EQ(d->GetChunkSize(), 64u);
    }
}

TEST(WBPMDetect, VoteTakesTheLargestNeighbourhoodFirstListed)
{
    const std::uint32_t spread[] = {100, 101, 120, 121, 122, 0, 0};
    // 120, 121 and 122 form the largest group, so the vote is 121. Zero entries never win, and an
    // empty or all-zero list gives 0.
    EXPECT_EQ(VoteBpm(spread, 7), 121u);
    const std::uint32_t tie[] = {90, 91, 140, 141};
    EXPECT_EQ(VoteBpm(tie, 4), 91u);  // (90 + 91)/2 rounded: the first listed wins ties
    const std::uint32_t none[] = {0, 0, 0};
    EXPECT_EQ(VoteBpm(none, 3), 0u);
    EXPECT_EQ(VoteBpm(none, 0), 0u);
}

TEST(WBPMDetect, SilenceFindsNoTempo)
{
    const std::vector<std::int16_t> silence(44100 * 2 * 12, 0);
    for (int type : {1, 3}) {
        DetectorPtr d(CreateBPMDetect(type));
        EXPECT_EQ(Measure(*d, silence), 0u) << type;
    }
}

TEST(WBPMDetect1, LagsAndFrequencyRange)
{
    WBPMDetect1 d;
    ASSERT_EQ(d.Initialize(44100, 2), 1);
    // 345 equals 22050 frames per beat at 120 BPM and 44100 Hz divided by 64-frame chunks (344.5),
    // rounded.
    EXPECT_EQ(d.Lag(120), 345u);
    ASSERT_EQ(d.SetFrequencyRange(0, 5000), 1);
    EXPECT_EQ(d.FirstBand(), 0u);
    EXPECT_EQ(d.LastBand(), 3u);
}

// The envelope detector (the player's default) on click tracks at three
// tempi, and the autocorrelation detector on one.
class EnvelopeTempo : public ::testing::TestWithParam<double> {};

TEST_P(EnvelopeTempo, ClickTrackWithinOneBpm)
{
    const double bpm = GetParam();
    DetectorPtr d(CreateBPMDetect(0));
    // Each tempo is measured on 90 seconds of clicks.
    const std::uint32_t found = Measure(*d, ClickTrack(bpm, 90));
    EXPECT_NEAR(static_cast<double>(found), bpm, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Tempi, EnvelopeTempo, ::testing::Values(90.0, 120.0, 150.0));

TEST(WBPMDetect1, ClickTrackWithinOneBpm)
{
    DetectorPtr d(CreateBPMDetect(1));
    EXPECT_NEAR(static_cast<double>(Measure(*d, ClickTrack(100, 90))), 100.0, 1.0);
}

TEST(WBPMDetect3, RingsAtFortyFourKiloHertz)
{
    WBPMDetect3 d;
    ASSERT_EQ(d.Initialize(44100, 2), 1);
    EXPECT_EQ(d.Band(0).past.length, 275u);
    EXPECT_EQ(d.Band(0).recent.length, 137u);
    EXPECT_EQ(d.Band(0).middle.length, 68u);
    EXPECT_EQ(d.Band(0).holdOff, 0u);
    // The first 480 blocks (0.697 s) fill the rings: nothing is evaluated.
    const auto pcm = ClickTrack(120, 479 * 64 / 44100.0);
    // Each step of 128 int16 values is one 64-frame stereo block.
    for (std::size_t at = 0; at + 128 <= pcm.size(); at += 128)
        d.PushSamples(pcm.data() + at, 64);
    EXPECT_EQ(d.Band(0).rises + d.Band(0).falls, 0u);
}

TEST(WBPMDetect3, PeakEvaluation)
{
    struct Case {
        const char* name;
        std::uint32_t interval;  // frames from the last beat
        float past, middle, recent;
        std::uint32_t histogramAtJ;
        bool candidate;
        float fAfter;
    };
    const Case cases[] = {
        {"strong peak at 120", 22050, 1.0f, 3.0f, 1.0f, 0, true, 1.9f},
        {"J above 170 is dropped", 15000, 1.0f, 3.0f, 1.0f, 0, false, 1.9f},
        {"weak peak without votes", 22050, 2.0f, 3.0f, 1.0f, 0, false, 1.85f},
        {"weak peak near votes", 22050, 2.0f, 3.0f, 1.0f, 6, true, 1.85f},
        {"weak peak above 170 keeps F", 15000, 2.0f, 3.0f, 1.0f, 6, false, 1.9f},
    };
    for (const Case& c : cases) {
        WBPMDetect3 d;
        ASSERT_EQ(d.Initialize(44100, 2), 1);
        // The band is copied and EvaluateFall works on the copy, so the detector's own band is
        // untouched. Setting rises one past kRises puts the band past its start-up count. 22050
        // frames from the last beat is 120 BPM at 44100 Hz, while 15000 frames is about 176 BPM,
        // above 170.
        WBPMDetect3::Subband band = d.Band(0);
        band.rises = WBPMDetect3::kRises + 1;
        band.previousPosition = 100000 + c.interval;
        band.lastBeat = 100000;
        band.previousPast = c.past;
        band.previousMiddle = c.middle;
        band.previousRecent = c.recent;
        band.histogram[120] = c.histogramAtJ;
        // A strong peak (middle 3 against past 1) becomes a candidate at 120, and f ends at 1.9. A
        // weak peak (past 2) needs histogram votes at 120 to become a candidate, and where judged
        // it leaves f at 1.85.
        d.EvaluateFall(band);
        EXPECT_EQ(band.pending, c.candidate) << c.name;
        if (c.candidate) {
            EXPECT_EQ(band.candidateBpm, 120u) << c.name;
        }
        EXPECT_FLOAT_EQ(band.f, c.fAfter) << c.name;
    }
}

TEST(WBPMDetect3, SlowCandidateRaisesTheFactorWithoutAVote)
{
    WBPMDetect3 d;
    ASSERT_EQ(d.Initialize(44100, 2), 1);
    WBPMDetect3::Subband band = d.Band(0);
    band.pending = true;
    band.candidateBpm = 35;
    band.candidatePosition = 5000;
    band.falls = WBPMDetect3::kFalls - 1;
    band.previousMiddle = 1.0f;
    // falls starts one short of kFalls, so this call completes the fall. The pending 35 BPM
    // candidate is then dropped without a histogram vote, lastBeat moves to its position and f
    // rises to 2.
    d.EvaluateFall(band);
    EXPECT_FALSE(band.pending);
    EXPECT_FLOAT_EQ(band.f, 2.0f);
    EXPECT_EQ(band.histogram[35], 0u);
    EXPECT_EQ(band.lastBeat, 5000u);
}

TEST(WWaveletTransform, ForwardThenInverseGivesTheInputBack)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int type : {1, 0}) {
        WWaveletTransform wavelet(type);
        std::vector<float> x(64);
        for (auto& v : x)
            v = dist(gen);
        std::vector<float> y = x;
        // Both wavelet types are run for 4 levels forward and back, and each must reproduce the
        // input within 1e-5. Forward returns 0 for lengths 48 and 1.
        EXPECT_EQ(wavelet.Forward(y.data(), 64, 4), 4);
        EXPECT_EQ(wavelet.Inverse(y.data(), 64, 4), 4);
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(y[i], x[i], 1e-5) << type << " " << i;
        EXPECT_EQ(wavelet.Forward(y.data(), 48, 4), 0);
        EXPECT_EQ(wavelet.Forward(y.data(), 1, 4), 0);
    }
    // A constant has all its energy in the first (lowest) group.
    WWaveletTransform haar(0);
    std::vector<float> c(64, 1.0f);
    haar.Forward(c.data(), 64, 4);
    for (int i = 4; i < 64; ++i)
        EXPECT_NEAR(c[i], 0.0f, 1e-6);
}

}  // namespace
