// Shared body of the decoder fuzz targets: the input is one complete stream
// in a block of exactly its size. Opens it, reads its tags, decodes it to its
// end, decodes a bounded amount after a seek and in reverse, then feeds the
// same bytes as a live stream: a first block with the headers, then pieces of
// sizes drawn from the input.
//
// Besides the sanitizers, oracles judge the output; a failing oracle prints
// what it saw and aborts, so that libFuzzer keeps the input:
// - positions: every chunk of the forward decode starts where the previous
//   one ended, and reports its end as its start plus the frames written;
// - length: the frames delivered by the whole-input decode equal the length
//   the decoder reported, for decoders whose length is exact by
//   construction (not a header's claim or an estimate);
// - live: the live stream's output equals the whole-input output (or a part
//   of it the decoder's live form legitimately leaves out or adds), or that
//   of the same live stream queued in one block, when both open.
// Each target says which oracles hold for its decoder (DecoderFuzzSetup).
//
// With DECODER_FUZZ_REPORT=PATH each input appends one line to PATH saying
// what the whole input and the live stream in pieces delivered
// ("file OPENED FRAMES managed OPENED FRAMES"): tools/fuzz-audio counts how
// many replayed inputs reach the decode at all.
#pragma once
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"
#include "tests/fuzz/PieceSizes.h"
#include "tests/support/LiveDecode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// How a decoder's live output relates to its whole-input output.
enum class LiveRelation {
    None,              // not compared
    Equal,             // the same frames
    WholeFirst,        // the whole-input output is a prefix of the live output,
                       // which may run past it by at most liveSurplus frames (the
                       // live form may trim less at the end)
    OneBlock,          // the same frames as the same live stream queued in one
                       // block (for a library that, on a seekable stream only,
                       // rewinds after a damaged frame to find the next one)
    OneBlockUntilDry,  // as OneBlock, but a live stream whose queue runs dry
                       // inside what the decoder reads at once (a frame larger
                       // than any the stream declares, or more garbage than
                       // its wait covers) cannot take back what it lost and
                       // fails there: a live stream that ends in failure may
                       // end early, its frames up to there the reference's
};

// What a target judges, and how much of its input it reads.
struct DecoderFuzzSetup {
    bool exactLength = false;  // delivered frames == GetFormat()->nLength
    LiveRelation live = LiveRelation::None;
    // Inputs are cut to this many bytes (the target's -max_len says the
    // same): decoders spend their time in uninstrumented libraries, so short
    // streams find more paths per second.
    std::size_t maxInput = 4096;
    // The first block of a live stream holds at least this much (or the
    // whole input): a live decoder may rely on its front block holding the
    // stream's headers and tags (for frame formats, the first frames), so
    // this is what a real encoder's headers take.
    std::size_t liveHead = 1024;
    // WholeFirst: frames the live output may hold past the whole-input one.
    std::size_t liveSurplus = 0;
    // Frames at the end of the whole-input output that the live one may
    // lack or hold otherwise (it may then run on by as many).
    std::size_t liveTail = 0;
    // The first block holds up to this much more than liveHead, drawn from
    // the input (0: as much again as liveHead). Small where the headers are
    // large, so that the audio after them still comes in pieces.
    std::size_t liveSpread = 0;
};
// An output larger than this (a tiny input can claim a huge stream) is not
// decoded to its end and not judged.
inline constexpr std::size_t kMaxJudgedFrames = 1u << 18;

namespace decoderfuzz {

[[noreturn]] inline void Fail(const char* oracle, const char* detail, std::size_t a, std::size_t b)
{
    std::fprintf(stderr, "decoder oracle failed: %s: %s (%zu vs %zu)\n", oracle, detail, a, b);
    std::abort();
}

// With DECODER_FUZZ_DUMP=PREFIX the two outputs go to PREFIX.whole and
// PREFIX.live (raw 16-bit stereo), to study an input that an oracle rejects.
inline void Dump(const char* suffix, const std::vector<std::uint32_t>& frames)
{
    const char* prefix = std::getenv("DECODER_FUZZ_DUMP");
    if (!prefix)
        return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s.%s", prefix, suffix);
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(frames.data(), sizeof frames[0], frames.size(), f);
        std::fclose(f);
    }
}

struct Decoded {
    bool opened = false;
    bool complete = false;  // decoded to its end within kMaxJudgedFrames
    int last = DECODER_OK;  // the result that ended it
    std::uint32_t length = 0;
    std::vector<std::uint32_t> frames;
};

struct DecoderDeleter {
    void operator()(WAudioDecoder* d) const
    {
        d->Close();
        d->Destroy();
    }
};
using DecoderPtr = std::unique_ptr<WAudioDecoder, DecoderDeleter>;

inline DecoderPtr Create(std::uint32_t format, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3)
{
    DecoderPtr d(CreateDecoder(format));
    if (d)
        d->Initialize(p1, p2, p3, 0);
    return d;
}

// Decodes forward until the stream ends, checking the positions. Whenever
// the decoder asks for data, the next piece of the input is queued (live).
inline void DecodeForward(WAudioDecoder& d, testsupport::LiveInput& input, PieceSizes* pieces, Decoded& out)
{
    std::vector<std::uint32_t> buffer(4096);
    std::uint32_t position = 0;
    bool judgedEnough = false;
    const auto onResult = [&](const DecodeRequest& r, int result) {
        if (result == DECODER_NEED_DATA && (!pieces || input.Ended()))
            Fail("live", "needs data after its input ended", input.pushed, input.size);
        if (result != DECODER_OK)
            return true;
        if (r.nFrames == 0 || r.nFrames > buffer.size())
            Fail("chunk", "frames written outside 1..wanted", r.nFrames, buffer.size());
        if (r.nStartPos != position || r.nEndPos != position + r.nFrames)
            Fail("positions", "chunk start or end is not where the last one ended", r.nStartPos, position);
        position = r.nEndPos;
        out.frames.insert(out.frames.end(), buffer.begin(), buffer.begin() + r.nFrames);
        judgedEnough = out.frames.size() > kMaxJudgedFrames;
        return !judgedEnough;
    };
    // A decoder that keeps asking for data it has been given is stuck; bound
    // the calls by what a correct decoder could need.
    const int result = testsupport::DecodeLive(
        d, input, buffer.data(), buffer.size(), [&] { return pieces->Next(); }, onResult, 8 * input.size + 65536);
    if (judgedEnough)
        return;
    if (result == DECODER_OK || result == DECODER_NEED_DATA)
        Fail("progress", "the decoder neither ends nor delivers", out.frames.size(), input.size);
    out.complete = true;
    out.last = result;
}

// Appends what the whole input and the live stream delivered to the file
// DECODER_FUZZ_REPORT names, if it does.
inline void Report(const Decoded& file, const Decoded& managed)
{
    const char* path = std::getenv("DECODER_FUZZ_REPORT");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "file %d %zu managed %d %zu\n", file.opened ? 1 : 0, file.frames.size(), managed.opened ? 1 : 0,
                     managed.frames.size());
        std::fclose(f);
    }
}

// Bounded seek and reverse passes on an open whole-input decoder.
inline void SeekAndReverse(WAudioDecoder& d, std::uint32_t length)
{
    std::vector<std::uint32_t> buffer(4096);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0 && length)
            d.SeekSample(length / 2);
        if (pass == 1)
            d.SetReverse(1);
        for (int chunk = 0; chunk < 16; ++chunk) {
            DecodeRequest r{};
            r.pSamples = buffer.data();
            r.nFrames = static_cast<std::uint32_t>(buffer.size());
            r.fInputEnded = 1;
            if (d.DecodeChunk(&r) != DECODER_OK || r.nFrames > buffer.size())
                break;
        }
    }
}

}  // namespace decoderfuzz

// p1..p3 are the decoder's set-up words (rate, channels, bits for raw PCM).
inline void FuzzDecoder(std::uint32_t format, std::uintptr_t p1, std::uintptr_t p2, const std::uint8_t* data,
                        std::size_t size, std::uintptr_t p3 = 0, DecoderFuzzSetup setup = {})
{
    using namespace decoderfuzz;
    size = std::min(size, setup.maxInput);
    if (size == 0)
        return;
    // An exact-size block, so a read one past the end is caught.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]);
    std::memcpy(block.get(), data, size);

    Decoded whole;
    if (DecoderPtr d = Create(format, p1, p2, p3)) {
        WBlockQueue queue;
        queue.Reset(0);
        testsupport::LiveInput input{queue, block.get(), size};
        input.Queue(size);
        if (d->OpenStream(&queue, 0, 0, 0)) {
            whole.opened = true;
            d->ReadTags(2, 0, 0, 0, 0);
            d->ReadTags(1, 0, 0, 0, 0);
            whole.length = d->GetFormat()->nLength;
            DecodeForward(*d, input, nullptr, whole);
            d->GetBitrate(0);
            d->GetBitrate(1);
            SeekAndReverse(*d, whole.length);
        }
    }
    if (setup.exactLength && whole.complete && whole.frames.size() != whole.length)
        Fail("length", "frames delivered differ from the length reported", whole.frames.size(), whole.length);

    // The first block holds the stream's headers, as the live contract asks
    // of the producer; the rest comes in pieces of random size (or, for the
    // reference of OneBlock, all in the first block).
    const auto playLive = [&](bool inPieces, Decoded& out) {
        DecoderPtr d = Create(format, p1, p2, p3);
        if (!d)
            return;
        WBlockQueue queue;
        queue.Reset(0);
        testsupport::LiveInput input{queue, block.get(), size};
        PieceSizes pieces(data, size);
        const std::size_t spread = setup.liveSpread ? setup.liveSpread : setup.liveHead;
        input.Queue(inPieces ? setup.liveHead + pieces.Next() % spread : size);
        if (d->OpenStream(&queue, 1, 0, 0)) {
            out.opened = true;
            d->ReadTags(2, 0, 0, 0, 0);
            DecodeForward(*d, input, &pieces, out);
            d->GetBitrate(0);
        }
    };
    Decoded live;
    playLive(true, live);
    Report(whole, live);
    if (setup.live == LiveRelation::OneBlock || setup.live == LiveRelation::OneBlockUntilDry) {
        whole = Decoded{};
        playLive(false, whole);
    }
    Dump("whole", whole.frames);
    Dump("live", live.frames);
    if (setup.live == LiveRelation::None || !whole.complete || !live.complete)
        return;
    const std::size_t tail = std::min(setup.liveTail, whole.frames.size());
    const std::size_t owed = whole.frames.size() - tail;  // frames live must match
    const std::size_t common = std::min(owed, live.frames.size());
    const auto diverge = std::mismatch(whole.frames.begin(), whole.frames.begin() + common, live.frames.begin());
    if (diverge.first != whole.frames.begin() + common)
        Fail("live", "live output differs from the reference (whole input, or one block) at frame",
             static_cast<std::size_t>(diverge.first - whole.frames.begin()), common);
    const bool endedDry = setup.live == LiveRelation::OneBlockUntilDry && live.last == DECODER_FAILED;
    if (live.frames.size() < owed && !endedDry)
        Fail("live", "live output ends before the reference (whole input, or one block)", live.frames.size(),
             whole.frames.size());
    const std::size_t surplus = setup.live == LiveRelation::WholeFirst ? setup.liveSurplus : 0;
    if (live.frames.size() > whole.frames.size() + tail + surplus)
        Fail("live", "live output runs past the reference (whole input, or one block)", live.frames.size(),
             whole.frames.size());
}

// libvorbisfile 1.3.7 keeps about 18 KB of a stream's set-up after some
// failed opens (a vorbis_info it allocated and never clears); the leak is the
// library's. Matched by function, which does not depend on how far the
// unwinder gets through the library.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\nleak:vorbis_info_init\nleak:vorbis_synthesis_headerin\n";
}
