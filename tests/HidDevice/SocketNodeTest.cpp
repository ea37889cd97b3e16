#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/Device/HidNotification.h"
#include "HidDevice/EffectFrames.h"
#include "platform/HidMonitor.h"
#include "platform/HidSocketWatcher.h"
#include "platform/Text.h"
#include "platform/linux/HidSocketNode.h"
#include "platform/sim/SimCardServer.h"
#include "HidTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::sim::SimulatedCard;

namespace {

std::string TempPath(const std::string& name)
{
    std::filesystem::create_directories(ZR5_TEST_TMP_DIR);
    // The process id keeps concurrent runs of this executable apart.
    return std::string(ZR5_TEST_TMP_DIR) + "/" + std::to_string(getpid()) + "-" + name;
}

// ZR5_HID_SOCKETS for the scope of a test.
class SocketList {
public:
    explicit SocketList(const std::string& value) { setenv("ZR5_HID_SOCKETS", value.c_str(), 1); }
    ~SocketList() { unsetenv("ZR5_HID_SOCKETS"); }
};

BOOL SendSwitch(ICommDeviceMgmt* manager, BYTE value)
{
    DeviceFrame frame;
    frame.bytes[0] = CMD_REMOTE_SWITCH;
    frame.bytes[4] = value;
    DeviceFrame reply;
    return manager->SendAndReceive(frame.bytes, reply.bytes, kRemoteSwitchTiming.attempts,
                                   kRemoteSwitchTiming.timeoutMs);
}

}  // namespace

TEST(SocketNode, TheSystemBackendOpensASimulatorSocketLikeANode)
{
    const std::string path = TempPath("card.sock");
    SimulatedCard card;
    platform::sim::SimCardServer server(card, 0x1234, 0x0042);
    ASSERT_TRUE(server.Start(path));
    SocketList list("/nonexistent.sock::" + path);

    bool listed = false;
    for (const auto& info : platform::SystemHidBackend().Enumerate())
        listed |= info.path == path && info.vendorId == 0x1234 && info.productId == 0x0042;
    EXPECT_TRUE(listed);

    CParameterController protocol;
    CHidDeviceBuilder builder;  // the system backend
    ASSERT_TRUE(builder.Init(&protocol));
    ASSERT_EQ(builder.EnumerateDevices(0x1234, 0x0042), 1);
    ASSERT_TRUE(builder.OpenFirstDevice());
    EXPECT_EQ(builder.GetDevice()->GetOutputReportLength(), 40);
    card.ClearReceived();
    std::vector<BYTE> data(1000, 0x11);
    EXPECT_TRUE(SendEffectToDevice(builder.GetManager(), data.data(), 1000, 1));
    EXPECT_EQ(card.ReceivedCount(), 1u + 32);
    EXPECT_EQ(card.InvalidCount(), 0u);
}

// Everything that reads a socket node's ids without opening it.
void ProbeIds(const std::string& path)
{
    SocketList list(path);
    bool listed = false;
    for (const auto& info : platform::SystemHidBackend().Enumerate())
        listed |= info.path == path;
    EXPECT_TRUE(listed);
    platform::HidDeviceInfo info;
    const int fd = platform::ConnectSocketNode(path, platform::SocketNodeUse::Probe, &info, nullptr);
    ASSERT_GE(fd, 0);
    close(fd);
}

// A simulated card served on a socket in the test folder, listed in
// ZR5_HID_SOCKETS, and the program's side that finds and opens it.
struct CardOnSocket {
    explicit CardOnSocket(const std::string& name) : path(TempPath(name)), server(card, 0x1209, 31), list(path) {}
    void Start() { ASSERT_TRUE(server.Start(path)); }
    // As the program does at start.
    void Open()
    {
        ASSERT_TRUE(builder.Init(&protocol));
        ASSERT_EQ(builder.EnumerateDevices(0x1209, 31), 1);
        ASSERT_TRUE(builder.OpenFirstDevice());
    }
    std::string path;
    SimulatedCard card;
    platform::sim::SimCardServer server;
    SocketList list;
    CParameterController protocol;
    CHidDeviceBuilder builder;
};

TEST(SocketNode, IdProbesLeaveTheOpenedCardServed)
{
    CardOnSocket served("probed.sock");
    ASSERT_NO_FATAL_FAILURE(served.Start());
    ASSERT_NO_FATAL_FAILURE(served.Open());
    const std::string& path = served.path;
    SimulatedCard& card = served.card;
    CHidDeviceBuilder& builder = served.builder;
    ASSERT_TRUE(SendSwitch(builder.GetManager(), kRemoteSwitchOn));
    for (int i = 0; i < 3; ++i)
        ProbeIds(path);
    // The probes came and went; the program's own connection still talks to the card.
    EXPECT_TRUE(SendSwitch(builder.GetManager(), kRemoteSwitchOff));
    EXPECT_TRUE(card.IsPlugged());
    EXPECT_EQ(card.InvalidCount(), 0u);
}

TEST(SocketNode, ClientsThatNeverAnswerTheHelloDoNotBlockAnOpener)
{
    CardOnSocket served("silent.sock");
    ASSERT_NO_FATAL_FAILURE(served.Start());
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i)
        silent.push_back(platform::ConnectSocketNode(served.path, platform::SocketNodeUse::Probe, nullptr, nullptr));
    ASSERT_NO_FATAL_FAILURE(served.Open());
    EXPECT_TRUE(SendSwitch(served.builder.GetManager(), kRemoteSwitchOn));
    for (int fd : silent)
        if (fd >= 0)
            close(fd);
}

// The card plugged in while the program runs: the watcher reads its ids and
// reports it; the card opened on that report stays served, and stopping the
// simulator is reported as a removal.
TEST(SocketNode, TheWatcherReportsACardPluggedLaterAndTheOpenedCardStays)
{
    const std::string path = TempPath("later.sock");
    std::filesystem::remove(path);
    // The socket list is set before any thread starts: the watcher's thread
    // reads it.
    SocketList list(path);
    std::mutex mutex;
    std::vector<std::pair<platform::HidChange, platform::HidDeviceInfo>> changes;
    auto watcher = platform::CreateHidSocketWatcher(
        [&](platform::HidChange change, const platform::HidDeviceInfo& info) {
            std::lock_guard lock(mutex);
            changes.emplace_back(change, info);
        },
        {path});
    ASSERT_TRUE(watcher);
    auto count = [&] {
        std::lock_guard lock(mutex);
        return changes.size();
    };
    auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 300 && count() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count() >= n;
    };
    SimulatedCard card;
    auto server = std::make_unique<platform::sim::SimCardServer>(card, 0x1209, 31);
    ASSERT_TRUE(server->Start(path));
    ASSERT_TRUE(waitFor(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(changes[0].first, platform::HidChange::Arrival);
        EXPECT_EQ(changes[0].second.path, path);
        EXPECT_EQ(changes[0].second.vendorId, 0x1209);
        EXPECT_EQ(changes[0].second.productId, 31);
    }
    CParameterController protocol;
    CHidDeviceBuilder builder;
    ASSERT_TRUE(builder.Init(&protocol));
    ASSERT_TRUE(builder.OpenDevicePath(platform::Utf8ToUtf16(path)));
    ProbeIds(path);
    EXPECT_TRUE(SendSwitch(builder.GetManager(), kRemoteSwitchOn));
    server.reset();
    ASSERT_TRUE(waitFor(2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(changes[1].first, platform::HidChange::Removal);
    EXPECT_EQ(changes[1].second.vendorId, 0x1209);
}

// The simulator started before the program: the card opened at start stays
// served when the watcher, started later, reads its ids and reports it.
TEST(SocketNode, TheWatcherReportsACardAlreadyThereWithoutTakingItFromTheProgram)
{
    CardOnSocket served("before.sock");
    ASSERT_NO_FATAL_FAILURE(served.Start());
    ASSERT_NO_FATAL_FAILURE(served.Open());
    const std::string& path = served.path;
    SimulatedCard& card = served.card;
    CHidDeviceBuilder& builder = served.builder;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::HidDeviceInfo> arrivals;
    auto watcher = platform::CreateHidSocketWatcher(
        [&](platform::HidChange change, const platform::HidDeviceInfo& info) {
            std::lock_guard lock(mutex);
            if (change == platform::HidChange::Arrival)
                arrivals.push_back(info);
            changed.notify_all();
        },
        {path});
    ASSERT_TRUE(watcher);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return !arrivals.empty(); }));
        EXPECT_EQ(arrivals[0].path, path);
        EXPECT_EQ(arrivals[0].vendorId, 0x1209);
        EXPECT_EQ(arrivals[0].productId, 31);
    }
    EXPECT_TRUE(SendSwitch(builder.GetManager(), kRemoteSwitchOn));
    EXPECT_TRUE(card.IsPlugged());
}

namespace {

// The simulator program on `path`, recording to `record`, with the given
// options; started and ready, stopped (SIGTERM, then its exit awaited) at
// the end of the scope. Each line of its record: Lines(); what it wrote to
// its standard error: Errors().
class ToolOnSocket {
public:
    ToolOnSocket(const std::string& path, const std::string& record, const std::vector<std::string>& options)
        : m_record(record), m_errors(record + ".err")
    {
        std::filesystem::remove(record);
        std::filesystem::remove(m_errors);
        std::vector<std::string> args = {ZR5_HID_SIM_TOOL, "--socket", path, "--record", record};
        args.insert(args.end(), options.begin(), options.end());
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            const int errors = open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (errors >= 0)
                dup2(errors, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(ZR5_HID_SIM_TOOL, argv.data());
            _exit(127);
        }
        close(out[1]);
        char line[512] = {};
        if (m_pid > 0 && read(out[0], line, sizeof line - 1) > 0)
            m_ready = std::string(line);
        close(out[0]);
    }
    ~ToolOnSocket()
    {
        Stop();
        std::filesystem::remove(m_record);
        std::filesystem::remove(m_errors);
    }
    const std::string& Ready() const { return m_ready; }
    // Ends the program; true when it wrote its record and exited with 0.
    bool Stop()
    {
        if (m_pid <= 0)
            return false;
        kill(m_pid, SIGTERM);
        int status = 0;
        const bool waited = waitpid(m_pid, &status, 0) == m_pid;
        m_pid = 0;
        return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::vector<std::string> Lines() const
    {
        std::ifstream in(m_record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Waits for the program to end by itself; its exit status, or -1 when it
    // has not ended after a minute, a bound only a hang meets, not a busy
    // machine (it is then stopped with the rest).
    int Exit()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (m_pid > 0) {
            const pid_t ended = waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid) {
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (ended < 0 || std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string Errors() const
    {
        std::ifstream in(m_errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_record;
    std::string m_errors;
    pid_t m_pid = -1;
    std::string m_ready;
};

// The card the program finds on the socket `path` (product 31), opened as
// the program opens it; `use` gets its manager.
void WithCardOn(const std::string& path, WORD vendor, const std::function<void(ICommDeviceMgmt*)>& use)
{
    SocketList list(path);
    CParameterController protocol;
    CHidDeviceBuilder builder;
    ASSERT_TRUE(builder.Init(&protocol));
    ASSERT_EQ(builder.EnumerateDevices(vendor, 31), 1);
    ASSERT_TRUE(builder.OpenFirstDevice());
    use(builder.GetManager());
}

}  // namespace

// The tool serves a card that echoes the sequence number (its default) and
// one that answers with 0 there: the switch and a ten-chunk effect go
// through either way, and the record holds every frame.
TEST(SocketNode, TheSimulatorToolServesAndRecords)
{
    for (const char* replySequence : {"echo", "zero"}) {
        SCOPED_TRACE(replySequence);
        const std::string path = TempPath("tool.sock");
        ToolOnSocket tool(path, TempPath("tool-record.txt"),
                          {"--vid", "3412", "--pid", "31", "--reply-sequence", replySequence});
        EXPECT_EQ(tool.Ready(), "ready " + path + "\n");
        WithCardOn(path, 0x3412, [](ICommDeviceMgmt* manager) {
            EXPECT_TRUE(SendSwitch(manager, kRemoteSwitchOn));
            const std::vector<BYTE> effect(320, 0x21);
            EXPECT_TRUE(SendEffectToDevice(manager, effect.data(), 320, 1));
        });
        EXPECT_TRUE(tool.Stop());
        const std::vector<std::string> lines = tool.Lines();
        ASSERT_FALSE(lines.empty());
        BYTE frame[40] = {CMD_REMOTE_SWITCH, 0, 0, 0, kRemoteSwitchOn};
        frame[39] = SimulatedCard::Crc(frame, 39);
        std::string hex = "ok ";
        for (BYTE b : frame) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(lines[0], hex);
        // A frame whose reply came after the link's wait (a busy machine)
        // is sent again at once and kept again: the same line twice in a
        // row is one frame.
        int kept = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            kept += lines[i].rfind("ok ", 0) == 0 && (i == 0 || lines[i] != lines[i - 1]) ? 1 : 0;
        EXPECT_EQ(kept, 1 + 1 + 10) << "the switch, the header and ten chunks";
    }
}

// The program as the pad meets it: a card answering with sequence 0, frame 4
// (chunk 3's first write) answered 150 ms late, past its 100 ms attempt, and
// frame 6 ignored. The record says which frames the card kept (the ignored
// one is not "ok"), and a load reported done is one whose every chunk the
// card kept. How the attempts fall against the 150 ms depends on the
// machine; the rule holds either way.
TEST(SocketNode, TheSimulatorRecordsWhatTheCardKept)
{
    const std::string path = TempPath("kept.sock");
    ToolOnSocket tool(
        path, TempPath("kept-record.txt"),
        {"--reply-sequence", "zero", "--late-ms", "150", "--fault", "late-reply:4:1", "--fault", "no-reply:6:1"});
    ASSERT_EQ(tool.Ready(), "ready " + path + "\n");
    constexpr std::size_t kChunks = 20;
    BOOL loaded = FALSE;
    WithCardOn(path, 0x1209, [&](ICommDeviceMgmt* manager) {
        const std::vector<BYTE> effect(kChunks * 32, 0x3C);
        loaded = SendEffectToDevice(manager, effect.data(), kChunks * 32, 1);
    });
    ASSERT_TRUE(tool.Stop());
    const std::vector<std::string> lines = tool.Lines();
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[6].rfind("ignored ", 0), 0u) << lines[6];
    std::vector<bool> kept(kChunks, false);
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("bad:", 0), 0u) << line;
        if (line.rfind("ok 94", 0) != 0)
            continue;
        // "ok ", the command, then the chunk index low byte first.
        const std::size_t chunk =
            std::stoul(line.substr(5, 2), nullptr, 16) | std::stoul(line.substr(7, 2), nullptr, 16) << 8;
        ASSERT_LT(chunk, kChunks) << line;
        kept[chunk] = true;
    }
    const auto keptCount = std::count(kept.begin(), kept.end(), true);
    std::printf("sequence 0 card, frame 4 late, frame 6 ignored: %s, %d of %zu chunks kept\n",
                loaded ? "loaded" : "failed", static_cast<int>(keptCount), kChunks);
    if (loaded) {
        EXPECT_EQ(keptCount, static_cast<long>(kChunks)) << "reported done with a chunk the card did not keep";
    }
}

// A second simulator on the socket a running one answers on refuses it: it
// says so on its standard error and exits with 1, never "ready"; the first
// keeps serving the path, and its stop removes the socket.
TEST(SocketNode, ASecondSimulatorRefusesASocketThatAnswers)
{
    const std::string path = TempPath("twice.sock");
    ToolOnSocket first(path, TempPath("twice-first.txt"), {});
    ASSERT_EQ(first.Ready(), "ready " + path + "\n");
    ToolOnSocket second(path, TempPath("twice-second.txt"), {});
    EXPECT_EQ(second.Ready(), "");
    EXPECT_EQ(second.Exit(), 1);
    EXPECT_NE(second.Errors().find("zr5-hid-sim: a card is already served on " + path), std::string::npos)
        << second.Errors();
    ASSERT_TRUE(std::filesystem::exists(path)) << "the refused simulator removed the first one's socket";
    WithCardOn(path, 0x1209, [](ICommDeviceMgmt* manager) { EXPECT_TRUE(SendSwitch(manager, kRemoteSwitchOn)); });
    EXPECT_TRUE(first.Stop());
    EXPECT_EQ(first.Lines().size(), 1u) << "the first simulator served the switch";
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A server takes over a socket file nobody listens on (left by one that
// ended without removing it), and its stop removes only the socket it
// bound: not the one another server bound at the path since.
TEST(SocketNode, AServerRemovesOnlyTheSocketItBound)
{
    const std::string path = TempPath("owned.sock");
    std::filesystem::remove(path);
    {
        // A socket file left behind: bound, never listened on, never removed.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int stale = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ASSERT_GE(stale, 0);
        ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    SimulatedCard firstCard, secondCard;
    platform::sim::SimCardServer first(firstCard, 0x1209, 31), second(secondCard, 0x1209, 31);
    std::string why;
    ASSERT_TRUE(first.Start(path, &why)) << why;
    EXPECT_FALSE(second.Start(path, &why));
    EXPECT_EQ(why, "a card is already served on " + path);
    // The path taken from under the first server: another binds it.
    std::filesystem::remove(path);
    ASSERT_TRUE(second.Start(path, &why)) << why;
    first.Stop();
    ASSERT_TRUE(std::filesystem::exists(path)) << "the first server's stop removed the second's socket";
    WithCardOn(path, 0x1209, [](ICommDeviceMgmt* manager) { EXPECT_TRUE(SendSwitch(manager, kRemoteSwitchOn)); });
    EXPECT_EQ(secondCard.ReceivedCount(), 1u);
    second.Stop();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HidMonitor, StartsAndStopsWithoutLeaks)
{
    const int threadsBefore = hidtest::ThreadCount();
    const int fdsBefore = hidtest::OpenFdCount();
    {
        auto monitor = platform::CreateHidMonitor([](platform::HidChange, const platform::HidDeviceInfo&) {});
        if (!monitor)
            GTEST_SKIP() << "no udev monitor in this environment";
    }
    EXPECT_EQ(hidtest::SettledThreadCount(threadsBefore), threadsBefore);
    EXPECT_EQ(hidtest::OpenFdCount(), fdsBefore);
}

TEST(HidNotification, RegisterReplacesAndRemoves)
{
    struct Sink final : IHidNotificationSink {
        void OnHidDeviceArrival(const WString&, WORD, WORD) override {}
        void OnHidDeviceRemoval(const WString&, WORD, WORD) override {}
    } first, second;
    const int threadsBefore = hidtest::ThreadCount();
    if (!RegisterHidNotification(&first))
        GTEST_SKIP() << "no udev monitor in this environment";
    EXPECT_TRUE(RegisterHidNotification(&second));
    EXPECT_EQ(hidtest::SettledThreadCount(threadsBefore + 1), threadsBefore + 1) << "one watcher at a time";
    EXPECT_TRUE(RegisterHidNotification(nullptr));
    EXPECT_FALSE(RegisterHidNotification(nullptr)) << "nothing left to remove";
    EXPECT_EQ(hidtest::SettledThreadCount(threadsBefore), threadsBefore);
}
