// Loading effects into the card's keys, headless, with the simulated card:
// the decoder worker and its temporary files, the conversion to the card's
// format, the send window's messages and notices, and the frames the card
// receives.
#include "tests/app/PadTestSupport.h"

#include "app/card/EffectConverter.h"
#include "app/card/LoadEffectIntoDevice.h"
#include "app/card/SendWindow.h"
#include "HidDevice/CProtocol.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "kit/SNotifyCenter.h"
#include "platform/sim/SimHidBackend.h"
#include "resources/ResourceIndex.h"
#include "tests/support/FifoWatchdog.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

using platform::sim::CardFault;
using platform::sim::SimulatedCard;
namespace fs = std::filesystem;

class QuietProtocol final : public CProtocol {
public:
    void OnRecvData(const BYTE*) override {}
    void OnDeviceOpened(ICommDeviceMgmt*) override {}
    int OnDeviceClosed() override { return 0; }
};

// A send window that records its transfer messages in the order they are
// handled.
class RecordingSendWindow : public SendWindow {
public:
    struct Entry {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    template <class... Args>
    RecordingSendWindow(std::vector<Entry>& entries, Args&&... args)
        : SendWindow(std::forward<Args>(args)...), m_entries(entries)
    {
    }

protected:
    BOOL ProcessWindowMessage(SOUI::HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override
    {
        if (msg == kMsgTransferStart || msg == kMsgTransferProgress || msg == kMsgTransferDone)
            m_entries.push_back({msg, wp, lp});
        return SendWindow::ProcessWindowMessage(hwnd, msg, wp, lp, result);
    }

private:
    std::vector<Entry>& m_entries;
};

// A notice that also notes how many frames the card had seen when it showed.
class TimedNotice : public INotice {
public:
    explicit TimedNotice(SimulatedCard& card) : m_card(card) {}
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override
    {
        texts.emplace_back(text);
        captions.emplace_back(caption);
        framesSeen.push_back(m_card.ReceivedCount());
    }
    std::u16string Translate(std::u16string_view text) const override { return std::u16string(text); }
    std::vector<std::u16string> texts;
    std::vector<std::u16string> captions;
    std::vector<std::size_t> framesSeen;

private:
    SimulatedCard& m_card;
};

std::uint32_t U32(const std::vector<BYTE>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
unsigned U16(const std::vector<BYTE>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

struct ToneStats {
    double frequency = 0;
    int peak = 0;
};

// Frequency from rising crossings with hysteresis (encoder padding and
// the tail stay out), and the peak sample.
ToneStats MeasureTone(const BYTE* pcm, std::size_t samples, unsigned rate)
{
    ToneStats s;
    for (std::size_t i = 0; i < samples; ++i)
        s.peak =
            std::max(s.peak, std::abs(static_cast<int>(static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)))));
    const int threshold = s.peak / 4;
    bool low = false;
    std::size_t first = 0, last = 0;
    int rises = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const int v = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        if (v < -threshold)
            low = true;
        else if (low && v > threshold) {
            low = false;
            if (rises == 0)
                first = i;
            last = i;
            ++rises;
        }
    }
    if (rises > 1)
        s.frequency = (rises - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
    return s;
}

class SendWindowTest : public padtest::PadTest {
protected:
    void SetUp() override
    {
        padtest::PadTest::SetUp();
        m_tmp = m_scratch.Path() / "tmp";
        fs::create_directories(m_tmp);
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
        m_centre = std::make_unique<SOUI::SNotifyCenter>();
        m_app->SetNotice(&m_timed);
        m_app->SetResourceModule(
            [](std::string_view type, std::string_view name) { return resources::Find(type, name); });
        // Prompt: what the card answers at once is in before a request's
        // wait starts, so no outcome hangs on the machine's load.
        m_card.SetPromptReplies(true);
        m_hid.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &m_card);
        ASSERT_TRUE(m_builder.Init(&m_protocol));
        ASSERT_EQ(m_builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId), 1);
        ASSERT_TRUE(m_builder.OpenFirstDevice());
        m_app->SetDeviceManager(m_builder.GetManager());
        m_card.ClearReceived();
    }
    void TearDown() override
    {
        m_app->SetDeviceManager(nullptr);
        m_centre.reset();
        padtest::PadTest::TearDown();
        ::unsetenv("TMPDIR");
    }

    // A tone made with sox and lame; empty path when the tools failed.
    std::string MakeToneMp3(const std::string& name, int seconds, int rate, int channels, int frequency)
    {
        const std::string path = (m_scratch.Path() / name).string();
        const std::string cmd = "sox -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
            " -b 16 -t wav - synth " + std::to_string(seconds) + " sine " + std::to_string(frequency) +
            " vol 0.5 | lame --silent -b 128 - '" + path + "'";
        return std::system(cmd.c_str()) == 0 ? path : std::string();
    }
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_scratch.Path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    int TempFilesLeft() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_tmp))
            n += e.path().filename().string().rfind(kDecodeTempPrefix, 0) == 0;
        return n;
    }
    void RunFile(const std::string& path, int key)
    {
        RecordingSendWindow window(m_messages, *m_app, platform::Utf8ToUtf16(path), key);
        window.DoModal(nullptr);
        WaitForTheCard();
    }
    void RunData(const std::vector<BYTE>& data, int key)
    {
        RecordingSendWindow window(m_messages, *m_app, data.data(), static_cast<int>(data.size()), key);
        window.DoModal(nullptr);
        WaitForTheCard();
    }
    // A transfer can end before the card has read its last writes (the
    // write that timed out, or a chunk a stray reply confirmed): what the
    // card received and holds is looked at once it has read them all.
    void WaitForTheCard()
    {
        EXPECT_TRUE(m_card.WaitForHostWrites(10000) || !m_card.IsPlugged()) << "the card did not read every write";
    }
    // The image the card received: the header's fields and the payloads of
    // the chunks in order, checked frame by frame.
    std::vector<BYTE> ReceivedImage(std::size_t firstFrame, int key)
    {
        // A chunk whose reply came late (a busy machine) is sent again: the
        // card sees the same frame twice in a row, which the protocol allows.
        auto frames = m_card.Received();
        for (std::size_t i = firstFrame + 2; i < frames.size();) {
            if (frames[i].bytes == frames[i - 1].bytes && frames[i].bytes[0] == CMD_LOAD_CHUNK)
                frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        EXPECT_GT(frames.size(), firstFrame);
        if (frames.size() <= firstFrame)
            return {};
        const std::vector<BYTE>& h = frames[firstFrame].bytes;
        EXPECT_TRUE(frames[firstFrame].valid) << frames[firstFrame].problem;
        EXPECT_EQ(h[0], CMD_LOAD_HEADER);
        EXPECT_EQ(h[4], key);
        const unsigned chunks = U16(h, 5);
        EXPECT_EQ(frames.size(), firstFrame + 1 + chunks);
        std::vector<BYTE> image;
        for (unsigned i = 0; i < chunks && firstFrame + 1 + i < frames.size(); ++i) {
            const auto& f = frames[firstFrame + 1 + i];
            EXPECT_TRUE(f.valid) << f.problem;
            EXPECT_EQ(f.bytes[0], CMD_LOAD_CHUNK);
            EXPECT_EQ(U16(f.bytes, 1), i & 0xFFFF);
            image.insert(image.end(), f.bytes.begin() + 4, f.bytes.begin() + 36);
        }
        EXPECT_EQ(chunks, (image.size() + 31) / 32);
        return image;
    }
    // Cuts the chunk payloads at the image's own RIFF length and checks the
    // padding is zero and the header's length field agrees.
    std::vector<BYTE> CutImage(std::vector<BYTE> payloads, std::size_t firstFrame)
    {
        if (payloads.size() < 44)
            return {};
        const std::size_t total = U32(payloads, 4) + 8;
        EXPECT_LE(total, payloads.size());
        EXPECT_GT(total + 32, payloads.size());
        for (std::size_t i = total; i < payloads.size(); ++i)
            EXPECT_EQ(payloads[i], 0) << "padding byte " << i;
        EXPECT_EQ(U16(m_card.Received()[firstFrame].bytes, 7), total & 0xFFFF);
        payloads.resize(std::min(total, payloads.size()));
        return payloads;
    }
    void ExpectProgressMessages(DWORD total)
    {
        const auto& e = m_messages;
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e.front().msg, SendWindow::kMsgTransferStart);
        EXPECT_EQ(e.front().wp, 0u);
        EXPECT_EQ(static_cast<DWORD>(e.front().lp), total);
        DWORD expected = 0;
        for (std::size_t i = 1; i + 1 < e.size(); ++i) {
            expected = std::min<DWORD>(expected + 32, total);
            ASSERT_EQ(e[i].msg, SendWindow::kMsgTransferProgress) << i;
            ASSERT_EQ(e[i].wp, expected) << i;
        }
        EXPECT_EQ(expected, total);
        EXPECT_EQ(e.back().msg, SendWindow::kMsgTransferDone);
        EXPECT_EQ(e.back().wp, 0u);
    }
    static void ExpectDeviceImageFormat(const std::vector<BYTE>& image)
    {
        ASSERT_GE(image.size(), 44u);
        EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(U16(image, 20), 1u);
        EXPECT_EQ(U16(image, 22), 1u);
        EXPECT_EQ(U32(image, 24), 48000u);
        EXPECT_EQ(U32(image, 28), 96000u);
        EXPECT_EQ(U16(image, 32), 2u);
        EXPECT_EQ(U16(image, 34), 16u);
        EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
        EXPECT_EQ(U32(image, 40), image.size() - 44);
        EXPECT_EQ(U32(image, 4), image.size() - 8);
    }

    // A case starts with nothing of the one before: no fault left on the
    // card, no frame counted, no message or notice recorded.
    void StartAfresh()
    {
        m_card.ClearFaults();
        m_card.ClearReceived();
        m_messages.clear();
        m_timed.texts.clear();
    }

    // The notices shown so far, for failure messages.
    std::string Notices() const
    {
        std::string all;
        for (const auto& t : m_timed.texts)
            all += platform::Utf16ToUtf8(t) + "; ";
        return all;
    }

    fs::path m_tmp;
    std::unique_ptr<SOUI::SNotifyCenter> m_centre;
    SimulatedCard m_card;
    TimedNotice m_timed{m_card};
    platform::sim::SimHidBackend m_hid;
    QuietProtocol m_protocol;
    CHidDeviceBuilder m_builder{m_hid};
    std::vector<RecordingSendWindow::Entry> m_messages;
};

}  // namespace

TEST_F(SendWindowTest, TwentySecondStereoMp3GoesIntoKeyBCutToTheCardsLimit)
{
    const std::string mp3 = MakeToneMp3("tone20.mp3", 20, 44100, 2, 1000);
    ASSERT_FALSE(mp3.empty());
    const std::string before = apptest::ReadBytes(mp3);

    RunFile(mp3, 2);

    // The 15-second notice, before any frame reached the card.
    ASSERT_EQ(m_timed.texts.size(), 1u) << Notices();
    EXPECT_EQ(m_timed.texts[0], kTextCutToKeyLength);
    EXPECT_EQ(m_timed.captions[0], kNoticeCaption);
    EXPECT_EQ(m_timed.framesSeen[0], 0u);

    const std::vector<BYTE> image = CutImage(ReceivedImage(0, 2), 0);
    ASSERT_EQ(image.size(), kMaxEffectBytes);
    EXPECT_EQ(U16(m_card.Received()[0].bytes, 5), 43750u);  // chunk count
    EXPECT_EQ(U16(m_card.Received()[0].bytes, 7), 23744u);  // 1,400,000 modulo 65536
    ExpectDeviceImageFormat(image);

    const ToneStats tone = MeasureTone(image.data() + 44, (image.size() - 44) / 2, 48000);
    EXPECT_NEAR(tone.frequency, 1000.0, 10.0);
    EXPECT_GT(tone.peak, 12000);
    EXPECT_LT(tone.peak, 32767);

    ExpectProgressMessages(kMaxEffectBytes);
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_EQ(apptest::ReadBytes(mp3), before);  // the user's file is only read

    // A second load in the same run works too.
    m_card.ClearReceived();
    m_messages.clear();
    RunFile(mp3, 3);
    ASSERT_EQ(m_timed.texts.size(), 2u) << Notices();
    EXPECT_EQ(m_timed.texts[1], kTextCutToKeyLength);
    EXPECT_EQ(CutImage(ReceivedImage(0, 3), 0), image);
    ExpectProgressMessages(kMaxEffectBytes);
    EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(SendWindowTest, ShortMonoMp3IsSentWholeWithoutNotice)
{
    const std::string mp3 = MakeToneMp3("tone3.mp3", 3, 22050, 1, 440);
    ASSERT_FALSE(mp3.empty());
    RunFile(mp3, 1);
    EXPECT_TRUE(m_timed.texts.empty()) << Notices();
    const std::vector<BYTE> image = CutImage(ReceivedImage(0, 1), 0);
    ExpectDeviceImageFormat(image);
    // About three seconds (plus the encoder's padding) at 96000 bytes a second.
    EXPECT_GT(image.size(), 44u + 3 * 96000u);
    EXPECT_LT(image.size(), 44u + 3 * 96000u + 20000u);
    EXPECT_NEAR(MeasureTone(image.data() + 44, (image.size() - 44) / 2, 48000).frequency, 440.0, 4.4);
    ExpectProgressMessages(static_cast<DWORD>(image.size()));
    EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(SendWindowTest, FailuresEndTheWindowWithTheirMessage)
{
    std::string random(64 * 1024, '\0');
    std::mt19937 gen(7);
    for (char& c : random)
        c = static_cast<char>(gen());
    const std::vector<BYTE> effect(5000, 0x5A);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::u16string text;
        std::size_t frames;  // the card receives exactly these
    };
    const Case cases[] = {
        {"empty file", [&] { RunFile(WriteFile("empty.mp3", ""), 2); }, std::u16string(kTextDecodeFailed), 0},
        {"random bytes", [&] { RunFile(WriteFile("random.mp3", random), 2); }, std::u16string(kTextDecodeFailed), 0},
        {"missing file", [&] { RunFile((m_scratch.Path() / "none.mp3").string(), 2); },
         std::u16string(kTextDecodeFailed), 0},
        // Reading a FIFO would wait for a writer, and the window for the decoder.
        {"a FIFO",
         [&] {
             const std::string fifo = (m_scratch.Path() / "pipe.mp3").string();
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(fifo, [&] { RunFile(fifo, 2); })) << "waited on the FIFO";
         },
         std::u16string(kTextDecodeFailed), 0},
        {"card refuses the header",
         [&] {
             m_card.InjectFault(CardFault::BadStatus, 0, 3);
             RunData(effect, 1);
         },
         std::u16string(kTextLoadFailed), 3},
        {"card silent after chunk 100",
         [&] {
             m_card.InjectFault(CardFault::NoReply, 101, 1000);
             RunData(effect, 1);
         },
         std::u16string(kTextLoadFailed), 1 + 100 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        c.run();
        ASSERT_EQ(m_timed.texts.size(), 1u);
        EXPECT_EQ(m_timed.texts[0], c.text);
        EXPECT_EQ(m_card.ReceivedCount(), c.frames);
        EXPECT_EQ(TempFilesLeft(), 0);
    }
}

// Replies held back by the card and let go at chosen moments (no timing):
// - chunk 0's replies come after all three attempts (the transfer has
//   failed): the load fails with its message, never reports success, and
//   the stale replies confirm nothing of the next load;
// - the reply to chunk 0's first write comes as the card reads the retry:
//   it answers chunk 0 and the reply to the retry, coming with chunk 1,
//   confirms nothing;
// - every reply 30 ms late, within the time-out: served as ever.
// The card holds the exact image each time a load succeeds.
TEST_F(SendWindowTest, ACardThatAnswersLateFailsAndOneInTimeSucceeds)
{
    const std::vector<BYTE> effect(320, 0x42);  // ten chunks
    struct Case {
        const char* name;
        std::function<void()> faults;
        bool loaded;
        std::size_t frames;  // the card receives exactly these (0: not counted)
    };
    const Case cases[] = {
        {"after all attempts", [&] { m_card.InjectFault(CardFault::HeldReply, 1, 3); }, false, 1 + 3},
        {"while the retry waits", [&] { m_card.InjectFault(CardFault::ReplyWithNextFrame, 1, 2); }, true, 0},
        {"30 ms late",
         [&] {
             m_card.SetLateReplyDelay(30);
             m_card.InjectFault(CardFault::LateReply, 0, 100000);
         },
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        c.faults();
        RunData(effect, 1);
        ASSERT_FALSE(m_messages.empty());
        EXPECT_EQ(m_messages.back().msg, SendWindow::kMsgTransferDone);
        EXPECT_EQ(m_messages.back().wp, c.loaded ? 0u : 1u);
        if (c.frames != 0) {
            EXPECT_EQ(m_card.ReceivedCount(), c.frames);
        }
        if (c.loaded) {
            EXPECT_TRUE(m_timed.texts.empty());
            EXPECT_EQ(ReceivedImage(0, 1), std::vector<BYTE>(effect));
            continue;
        }
        ASSERT_EQ(m_timed.texts.size(), 1u);
        EXPECT_EQ(m_timed.texts[0], kTextLoadFailed);
        for (const auto& m : m_messages) {
            if (m.msg == SendWindow::kMsgTransferDone) {
                EXPECT_EQ(m.wp, 1u) << "reported success";
            }
        }
        // The held replies come now. The next load's chunk 1 is never
        // answered: chunk 0's stale replies must not stand in for it.
        StartAfresh();
        m_card.ReleaseHeldReplies();
        m_card.InjectFault(CardFault::NoReply, 2, 1000);
        RunData(effect, 1);
        EXPECT_EQ(m_messages.back().wp, 1u) << "a stale reply answered the next load";
    }
}

// Loads over the ways a card may answer, each on a card opened anew (what a
// reply's sequence bytes hold is learned per opened card): echoing the
// request's sequence number or always 0, with one request ignored (the load
// fails, the next one is served with one write a frame), one write skipped
// (one write more, and on a card that does not echo a wait for the retry's
// reply before the next chunk, never a write more for each later chunk),
// every reply after the header late by one frame (it comes with the retry or
// the next chunk) or 350 ms late (after the retries). A card that does not
// echo is told from two replies no write can have caused: chunk 1 is written
// twice on it.
// A load reported done is always one the card took whole: its key holds
// exactly the effect.
TEST_F(SendWindowTest, EveryKindOfCardGetsTheWholeEffectOrAFailure)
{
    using platform::sim::ReplySequence;
    std::vector<BYTE> effect(310);  // ten chunks, the last one short
    for (std::size_t i = 0; i < effect.size(); ++i)
        effect[i] = static_cast<BYTE>(i * 7 + 3);
    const std::size_t chunks = 10;
    enum class Outcome { Loaded, Failed, Either };
    struct Scenario {
        const char* name;
        std::function<void()> faults;
        Outcome outcome;
        std::size_t frames;               // the card receives exactly these (0: not counted)
        bool thenHealthyLoad;             // a second load follows, with no fault
        std::size_t framesSequence0 = 0;  // for a card that does not echo, when not `frames`
    };
    const Scenario scenarios[] = {
        {"healthy", [] {}, Outcome::Loaded, 1 + chunks, false, 1 + chunks + 1},
        {"chunk 3 ignored, then healthy", [&] { m_card.InjectFault(CardFault::NoReply, 1 + 3, 3); }, Outcome::Failed,
         1 + 3 + 3, true},
        {"one write of chunk 3 skipped", [&] { m_card.InjectFault(CardFault::NoReply, 1 + 3, 1); }, Outcome::Loaded,
         1 + chunks + 1, false, 1 + chunks + 1 + 1},
        // The header's own attempt lasts seconds: only the frames after it.
        {"every reply late by one frame", [&] { m_card.InjectFault(CardFault::ReplyWithNextFrame, 1, 100000); },
         Outcome::Loaded, 0, false},
        // Past all three 100 ms attempts of chunk 0: a busy machine may stretch
        // them past the reply, so only the rule below is asserted.
        {"every reply 350 ms late",
         [&] {
             m_card.SetLateReplyDelay(350);
             m_card.InjectFault(CardFault::LateReply, 0, 100000);
         },
         Outcome::Either, 0, false},
    };
    for (ReplySequence mode : {ReplySequence::Echo, ReplySequence::Zero}) {
        for (const Scenario& c : scenarios) {
            SCOPED_TRACE(std::string(mode == ReplySequence::Echo ? "echoing card, " : "sequence 0 card, ") + c.name);
            ICommDeviceMgmt* manager = m_builder.GetManager();
            manager->Close();
            // No fault of the scenario before may meet the opening's requests.
            m_card.ClearFaults();
            m_card.SetReplySequence(mode);
            ASSERT_TRUE(m_builder.OpenFirstDevice());
            StartAfresh();
            c.faults();

            RunData(effect, 2);
            ASSERT_FALSE(m_messages.empty());
            ASSERT_EQ(m_messages.back().msg, SendWindow::kMsgTransferDone);
            const bool loaded = m_messages.back().wp == 0;
            const platform::sim::KeyImage key = m_card.Key(2);
            std::vector<BYTE> expected(effect);
            expected.resize(chunks * 32, 0);
            if (loaded) {
                EXPECT_TRUE(key.Complete()) << "reported done, the card took " << key.taken << " of " << key.chunks;
                EXPECT_EQ(key.bytes, expected);
                EXPECT_EQ(key.lengthField, effect.size());
                EXPECT_TRUE(m_timed.texts.empty());
            } else {
                ASSERT_EQ(m_timed.texts.size(), 1u);
                EXPECT_EQ(m_timed.texts[0], kTextLoadFailed);
            }
            if (c.outcome != Outcome::Either) {
                EXPECT_EQ(loaded, c.outcome == Outcome::Loaded);
            }
            if (c.outcome == Outcome::Failed) {
                EXPECT_FALSE(key.Complete());
            }
            const std::size_t frames =
                mode == ReplySequence::Zero && c.framesSequence0 != 0 ? c.framesSequence0 : c.frames;
            if (frames != 0) {
                EXPECT_EQ(m_card.ReceivedCount(), frames);
            }
            if (c.outcome == Outcome::Either)
                std::printf("%s card, every reply 350 ms late: %s\n",
                            mode == ReplySequence::Echo ? "echoing" : "sequence 0", loaded ? "loaded" : "failed");

            if (c.thenHealthyLoad) {
                StartAfresh();
                RunData(effect, 2);
                ASSERT_FALSE(m_messages.empty());
                EXPECT_EQ(m_messages.back().wp, 0u) << "the load after the ignored request";
                EXPECT_EQ(m_card.ReceivedCount(), 1 + chunks) << "one write a frame";
                EXPECT_EQ(m_card.Key(2).bytes, expected);
            }
        }
    }
    m_card.SetReplySequence(ReplySequence::Echo);
}

TEST_F(SendWindowTest, CardUnpluggedMidTransferFails)
{
    const std::vector<BYTE> effect(20000, 0x33);
    m_card.InjectFault(CardFault::UnplugMidTransfer, 50);
    RunData(effect, 3);
    ASSERT_EQ(m_timed.texts.size(), 1u);
    EXPECT_EQ(m_timed.texts[0], kTextLoadFailed);
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.back().msg, SendWindow::kMsgTransferDone);
    EXPECT_EQ(m_messages.back().wp, 1u);
    EXPECT_LE(m_card.ReceivedCount(), 51u);
}

TEST_F(SendWindowTest, DeviceChangedMidTransferFails)
{
    // The card is closed and opened again (as after an unplug and plug)
    // while the transfer runs: the transfer does not go on on the new one.
    const std::vector<BYTE> effect(64000, 0x44);
    std::thread replug([this] {
        m_card.WaitForReceived(40, 5000);
        m_builder.GetManager()->Close();
        m_builder.OpenFirstDevice();
    });
    RunData(effect, 2);
    replug.join();
    ASSERT_EQ(m_timed.texts.size(), 1u);
    EXPECT_EQ(m_timed.texts[0], kTextLoadFailed);
    EXPECT_LT(m_card.ReceivedCount(), 1u + 2000u);
    EXPECT_TRUE(m_builder.GetManager()->IsOpened());
}

TEST_F(SendWindowTest, BuiltInEffectGoesToKeyAAsStored)
{
    EffectRecord record{};
    m_app->LookupEffect(3600, record);
    std::size_t size = 0;
    const BYTE* stored = m_app->LoadWaveResource(record.Source(), size);
    ASSERT_NE(stored, nullptr);

    LoadEffectIntoDevice(*m_app, 3600, 1, nullptr);
    WaitForTheCard();

    EXPECT_TRUE(m_timed.texts.empty());
    std::vector<BYTE> payloads = ReceivedImage(0, 1);
    ASSERT_GE(payloads.size(), size);
    EXPECT_TRUE(std::equal(stored, stored + size, payloads.begin()));
    EXPECT_EQ(U16(m_card.Received()[0].bytes, 7), size & 0xFFFF);
    for (std::size_t i = size; i < payloads.size(); ++i)
        EXPECT_EQ(payloads[i], 0) << "padding byte " << i;
}

TEST_F(SendWindowTest, NoCardMeansNotConnected)
{
    m_builder.GetManager()->Close();
    LoadEffectIntoDevice(*m_app, 3600, 2, nullptr);
    ASSERT_EQ(m_timed.texts.size(), 1u);
    EXPECT_EQ(m_timed.texts[0], kTextNotConnected);
    EXPECT_EQ(m_card.ReceivedCount(), 0u);
    m_app->SetDeviceManager(nullptr);
    LoadEffectIntoDevice(*m_app, 3600, 2, nullptr);
    ASSERT_EQ(m_timed.texts.size(), 2u);
    EXPECT_EQ(m_timed.texts[1], kTextNotConnected);
}
