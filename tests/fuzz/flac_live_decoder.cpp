// Fuzz target: native FLAC fed as a live stream long enough to pass the
// wait for a full queue, so that frames are decoded while the producer is
// still feeding, and a queue that runs short inside a frame ends the stream
// as it must.
// fuzz-options: -max_len=131072
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As the targets of the whole inputs: the length is not judged, and the
    // live stream in pieces is judged against the same stream queued in one
    // block, but for a live stream that fails where its queue ran short.
    FuzzDecoder(sfFLAC, 0, 0, data, size, 0,
                {.live = LiveRelation::OneBlockUntilDry, .maxInput = 131072, .liveHead = 2048});
    return 0;
}
