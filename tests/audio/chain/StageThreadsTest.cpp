// Settings change from the caller's thread while the playback thread pushes:
// every stage guards its state with its own lock. Run under the sanitizer
// build these catch use of freed or resized buffers.
#include "audio/chain/WCenterCutProcessor.h"
#include "audio/chain/WEchoProcessor.h"
#include "audio/chain/WEqProcessor.h"
#include "audio/chain/WSoundTouchProcessor.h"

#include "tests/audio/chain/RecordingStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts what arrives without keeping it.
class CountingSink : public WAudioProcessor {
public:
    // Only counts frames and keeps no samples, so long runs stay cheap.
    int PushData(ChunkRecord* chunk) override
    {
        m_frames += chunk->nFrames;
        return 1;
    }
    int Configure(int, std::uint32_t, std::uint32_t, std::uint32_t) override { return 1; }
    int Enable(int, int) override { return 1; }
    int Clear(int) override { return 1; }
    int Flush(int) override { return 1; }
    std::atomic<std::uint64_t> m_frames{0};
};

// The name becomes the test's suffix, make builds a fresh stage for each run, and change alters
// its settings from the second thread.
struct ThreadCase {
    const char* name;
    std::function<std::unique_ptr<WAudioProcessor>()> make;
    // one change from the caller's thread; `i` counts the changes
    std::function<void(WAudioProcessor&, int i)> change;
};

class StageThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(StageThreads, SettingsChangeWhilePushing)
{
    const ThreadCase& c = GetParam();
    auto stage = c.make();
    CountingSink sink;
    stage->SetNext(&sink);
    // The stage must be configured and enabled before pushing, so that the changes hit a running
    // stage and not a bypass.
    ASSERT_EQ(stage->Configure(1, 44100, 2, 16), 1);
    stage->Enable(0, 1);

    // Set once pushing ends, so the caller thread stops early when its 60 changes are not yet
    // done.
    std::atomic<bool> done{false};
    std::thread caller([&] {
        // a bounded number of changes keeps the run short also when the
        // scheduler favours this thread (a redesign of the equaliser is slow
        // under the sanitizers)
        for (int i = 0; i < 60 && !done.load(); ++i) {
            c.change(*stage, i);
            std::this_thread::yield();
        }
    });
    std::vector<std::int16_t> chunk(2 * 1024);
    for (std::uint32_t n = 0; n < 300; ++n) {
        for (std::uint32_t i = 0; i < 1024; ++i)
            chunk[2 * i] = chunk[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(0.05 * (n * 1024 + i)));
        // Positions are contiguous: chunk n covers n·1024 to n·1024 + 1024.
        ChunkRecord record = MakeChunk(chunk.data(), 1024, n * 1024);
        EXPECT_EQ(stage->PushData(&record), 1);
        // Clear runs at n = 96, 193 and 290, racing with the changes.
        if (n % 97 == 96)
            stage->Clear(1);
    }
    // The caller thread is joined before Flush, so no change runs during the flush.
    done = true;
    caller.join();
    EXPECT_EQ(stage->Flush(1), 1);
    EXPECT_GT(sink.m_frames.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stages, StageThreads,
                         ::testing::Values(ThreadCase{"Echo", [] { return std::make_unique<WEchoProcessor>(); },
                                                      [](WAudioProcessor& s, int i) {
                                                          auto& echo = static_cast<WEchoProcessor&>(s);
                                                          // The first and fourth fields step through 7 and 5
                                                          // values, 10 to 910 and 5 to 1205, so buffers
                                                          // depending on them may be resized under the pushes.
                                                          const EchoEffect tap{10 + (i % 7) * 150, 60, 40,
                                                                               5 + (i % 5) * 300,  60, 40};
                                                          echo.SetParameters(&tap, 1);
                                                          // On at i = 0, 22 and 44, off at 11, 33 and 55.
                                                          if (i % 11 == 0)
                                                              echo.Enable(0, i % 22 == 0);
                                                      }},
                                           ThreadCase{"Tempo", [] { return std::make_unique<WSoundTouchProcessor>(); },
                                                      [](WAudioProcessor& s, int i) {
                                                          auto& st = static_cast<WSoundTouchProcessor&>(s);
                                                          // Tempo cycles 80 to 160 in steps of 20; pitch
                                                          // cycles 90, 100 and 110.
                                                          st.Tempo(80 + (i % 5) * 20);
                                                          st.SetPitch(90 + (i % 3) * 10);
                                                          if (i % 13 == 0)
                                                              st.Enable(0, i % 26 == 0);
                                                      }},
                                           ThreadCase{"Equaliser", [] { return std::make_unique<WEqProcessor>(); },
                                                      [](WAudioProcessor& s, int i) {
                                                          auto& eq = static_cast<WEqProcessor&>(s);
                                                          // Band 0 to 9, gain from −3000 to 3000 in steps of
                                                          // 1000.
                                                          eq.SetBandGain(i % 10, (i % 7) * 1000 - 3000);
                                                          if (i % 17 == 0)
                                                              eq.Enable(0, i % 34 == 0);
                                                      }},
                                           ThreadCase{"CentreCut",
                                                      [] { return std::make_unique<WCenterCutProcessor>(); },
                                                      [](WAudioProcessor& s, int i) {
                                                          auto& cut = static_cast<WCenterCutProcessor&>(s);
                                                          cut.SetCenterCutParams(i % 2, i % 3 == 0);
                                                          // Toggled at every multiple of 5: off at 0, 15, 30
                                                          // and 45, on at the others.
                                                          if (i % 5 == 0)
                                                              cut.Enable(0, i % 15 != 0);
                                                      }}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

}  // namespace
