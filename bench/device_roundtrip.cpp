// Request/reply round trips through the device manager against the
// simulated card (which answers at once), beside the bare socket round trip
// to the same card: the difference is the manager's own cost. Over USB
// full-speed HID one 40-byte frame each way takes about 1-2 ms.
#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/EffectFrames.h"
#include "HidDevice/FrameCrc.h"
#include "platform/sim/SimHidBackend.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

using platform::sim::SimulatedCard;

namespace {

struct OpenCard {
    OpenCard()
    {
        backend.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &card);
        builder.Init(&protocol);
        builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId);
        builder.OpenFirstDevice();
    }
    SimulatedCard card;
    platform::sim::SimHidBackend backend;
    CParameterController protocol;
    CHidDeviceBuilder builder{backend};
};

void BM_ManagerRoundTrip(benchmark::State& state)
{
    OpenCard open;
    ICommDeviceMgmt* manager = open.builder.GetManager();
    if (!manager || !manager->IsOpened()) {
        state.SkipWithError("card did not open");
        return;
    }
    WORD index = 0;
    for (auto _ : state) {
        DeviceFrame frame;
        frame.bytes[0] = CMD_LOAD_CHUNK;
        frame.SetSequence(index++);
        DeviceFrame reply;
        if (!manager->SendAndReceive(frame.bytes, reply.bytes, kLoadChunkTiming.attempts, kLoadChunkTiming.timeoutMs)) {
            state.SkipWithError("no reply");
            break;
        }
        open.card.ClearReceived();  // keep the card's record small
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManagerRoundTrip)->UseRealTime();

// The floor: the same card, the same socket, no manager, no threads of ours.
void BM_BareSocketRoundTrip(benchmark::State& state)
{
    SimulatedCard card;
    const int fd = card.Plug();
    BYTE frame[40] = {CMD_LOAD_CHUNK};
    frame[39] = FrameCrc8(frame, 39);
    BYTE reply[64];
    for (auto _ : state) {
        if (send(fd, frame, sizeof frame, MSG_NOSIGNAL) != 40 || recv(fd, reply, sizeof reply, 0) != 40) {
            state.SkipWithError("socket failed");
            break;
        }
        card.ClearReceived();
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();

// A card that echoes the sequence number and one whose replies carry 0
// there (matched by reply code): the same rate is expected of both.
void BM_Effect100000Bytes(benchmark::State& state)
{
    OpenCard open;
    const bool echoes = state.range(0) != 0;
    open.card.SetReplySequence(echoes ? platform::sim::ReplySequence::Echo : platform::sim::ReplySequence::Zero);
    std::vector<BYTE> data(100000, 0x42);
    for (auto _ : state) {
        if (!SendEffectToDevice(open.builder.GetManager(), data.data(), 100000, 1)) {
            state.SkipWithError("transfer failed");
            break;
        }
        open.card.ClearReceived();
    }
    state.SetLabel(echoes ? "echoing card" : "sequence 0 card");
    state.SetItemsProcessed(state.iterations() * 3126);  // frames
    state.SetBytesProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Effect100000Bytes)->ArgName("echoes")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Open and close of the card: no fixed wait when the receive loop has ended.
void BM_OpenClose(benchmark::State& state)
{
    OpenCard open;
    for (auto _ : state) {
        open.builder.GetManager()->Close();
        open.builder.OpenFirstDevice();
    }
}
BENCHMARK(BM_OpenClose)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FrameCrcTable(benchmark::State& state)
{
    BYTE frame[39] = {CMD_LOAD_CHUNK, 1, 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameCrc8(frame, sizeof frame));
        frame[5]++;
    }
}
BENCHMARK(BM_FrameCrcTable);

// Peer: the card's own bit-by-bit computation from the basis values.
void BM_FrameCrcBitwise(benchmark::State& state)
{
    BYTE frame[39] = {CMD_LOAD_CHUNK, 1, 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(SimulatedCard::Crc(frame, sizeof frame));
        frame[5]++;
    }
}
BENCHMARK(BM_FrameCrcBitwise);

}  // namespace
