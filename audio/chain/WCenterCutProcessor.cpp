/*
 * Splits stereo PCM into its centre (what both channels share) and its sides, and passes on either
 * the centre in both channels or each channel minus the centre. ProcessFrames converts incoming
 * samples to floats in a ring of the last N frames, copying mono into both slots. Every kHop new
 * frames, ProcessHop windows the ring, takes Hartley transforms of both channels, estimates the
 * centre per bin, transforms back and overlap-adds the result into a block of kHop frames.
 * Finished blocks wait in m_blocks, are drained back into the sample format and are recycled
 * through m_spare. m_held counts frames taken in but not yet given out, and a flush pushes them
 * out by feeding silence.
 */
#include "audio/chain/WCenterCutProcessor.h"

#include "audio/analysis/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kClass = "WCenterCutProcessor";
constexpr std::uint32_t N = WCenterCutProcessor::kWindow;

// h(t) = (1 - cos(2π(t + 0.5)/N)) / 2, the Hann window between samples.
float Hann(std::uint32_t t)
{
    const float step = static_cast<float>(2.0 * M_PI / N);
    return 0.5f * (1.0f - std::cos(step * (static_cast<float>(t) + 0.5f)));
}

// Pre-window with the 1/N of the transform pair folded in, and the
// post-window h² scaled so that four overlapping windows (the mean of h³ is
// 0.3125) give the centre back at unit gain.
struct Windows {
    std::array<float, N> pre;
    std::array<float, N> post;
};

const Windows& SharedWindows()
{
    static const Windows windows = [] {
        Windows w{};
        for (std::uint32_t t = 0; t < N; ++t) {
            const float h = Hann(t);
            w.pre[t] = 0.25f * h / static_cast<float>(N);
            // The (1/N)·…·N factors cancel, leaving 1.6·h². For identical channels α is 0.5, the
            // centre spectrum is twice the windowed one and the second Hartley multiplies by N, so
            // the centre is 0.5·h·x before post; post makes it 0.8·h³·x, and four overlapped
            // windows sum h³ to about 1.25, giving x back.
            w.post[t] = (1.0f / N) * h * h * (0.5f / 0.3125f) * static_cast<float>(N);
        }
        return w;
    }();
    return windows;
}

std::uint32_t BytesPerSample(std::uint32_t bits)
{
    // Rounds up: 12 bits take 2 bytes.
    return (bits + 7) / 8;
}

// Sample bytes into the top of a 32-bit word, scaled so a 16-bit sample doubles.
float ToFloat(const std::uint8_t* p, std::uint32_t d, bool eightBit)
{
    std::uint32_t word = 0;
    for (std::uint32_t b = 0; b < d; ++b)
        word |= static_cast<std::uint32_t>(p[b]) << (8 * (4 - d + b));
    if (eightBit)
        word ^= 0x80000000u;
    return static_cast<float>(static_cast<std::int32_t>(word)) * (1.0f / 32768.0f);
}

// The way back, saturating: the product is taken in double so that full
// scale stays full scale (2^31 - 1 has no float of its own and would wrap).
void FromFloat(float x, std::uint8_t* p, std::uint32_t d, bool eightBit)
{
    double v = static_cast<double>(x) * 32768.0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    // Rounds half away from zero before truncating; the second clamp keeps the rounded value
    // within int32.
    v += v > 0 ? 0.5 : -0.5;
    auto word =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
    if (eightBit)
        word ^= 0x80000000u;
    // Only the top d bytes carry the sample; they are shifted down and written little-endian.
    word >>= 32 - 8 * d;
    for (std::uint32_t b = 0; b < d; ++b)
        p[b] = static_cast<std::uint8_t>(word >> (8 * b));
}

}  // namespace

bool WCenterCutProcessor::CheckBits(std::uint32_t bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool WCenterCutProcessor::Usable() const
{
    // Only these depths are processed. CheckAndStoreFormat accepts other depths with a report, and
    // their chunks then pass through unchanged.
    return fEnabled && (nChannels == 1 || nChannels == 2) && CheckBits(nBitsPerSample);
}

int WCenterCutProcessor::SetCenterCutParams(int vocal, int bass)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    fVocal = vocal;
    fBassToSides = bass;
    return 1;
}

int WCenterCutProcessor::Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                                   std::uint32_t bitsPerSample)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (!CheckAndStoreFormat(kClass, "Number", sampleRate, channels, bitsPerSample))
            return 0;
        // Counts the bins below 200 Hz, rounded: at a bin width of 25 Hz, 200/25 + 0.5 gives 8.
        m_bassBins = static_cast<std::uint32_t>(200.0f / (static_cast<float>(sampleRate) / N) + 0.5f);
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) {
        return next->Configure(broadcast, sampleRate, channels, bitsPerSample);
    });
}

bool WCenterCutProcessor::Allocate()
{
    try {
        // The ring holds N interleaved stereo frames; the overlap holds the three later hops of
        // centre that are still to be added.
        m_ring.assign(2 * N, 0.0f);
        m_overlap.assign(3 * kHop, 0.0f);
        m_left.assign(N, 0.0f);
        m_right.assign(N, 0.0f);
        m_centre.assign(N, 0.0f);
        m_scratch.assign(N, 0.0f);
        m_ip.assign(RealFftWorkSize(N), 0);
        m_w.assign(RealFftTableSize(N), 0.0f);
    } catch (const std::exception&) {
        FreeBuffers();
        return false;
    }
    return true;
}

void WCenterCutProcessor::FreeBuffers()
{
    for (auto* v : {&m_ring, &m_overlap, &m_left, &m_right, &m_centre})
        std::vector<float>().swap(*v);
    FftVector<float>().swap(m_scratch);
    FftVector<float>().swap(m_w);
    FftVector<int>().swap(m_ip);
    m_blocks.clear();
    m_spare.clear();
}

void WCenterCutProcessor::StartOver()
{
    // Queued blocks move to the spare pool so their memory is reused; m_held is left to the
    // caller.
    while (!m_blocks.empty()) {
        m_spare.push_back(std::move(m_blocks.front()));
        m_blocks.pop_front();
    }
    m_givenOut = 0;
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    std::fill(m_overlap.begin(), m_overlap.end(), 0.0f);
    m_hopNeed = kHop;
    m_ringPos = 0;
    // The first kWarmUpHops hops after a restart are computed but discarded while the window still
    // holds the zeros written above.
    m_warmUp = kWarmUpHops;
}

int WCenterCutProcessor::Enable(int broadcast, int on)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (on) {
            if (fEnabled) {
                // Switching on again (a new mode) gives out what is held
                // rather than dropping it, then starts a fresh window.
                const int flushed = FlushPendingLocked();
                m_held = 0;
                StartOver();
                if (!flushed)
                    return 0;
            } else {
                m_held = 0;
                // Buffers exist only while the stage is enabled: switching on allocates them, and
                // switching off flushes and then frees them.
                if (!Allocate()) {
                    Report("WCenterCutProcessor::Enable->Memory allocation error.");
                    return 0;
                }
                StartOver();
                fEnabled = 1;
            }
        } else if (fEnabled) {
            const int flushed = FlushPendingLocked();
            m_held = 0;
            FreeBuffers();
            fEnabled = 0;
            if (!flushed)
                return 0;
        }
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Enable(broadcast, on); });
}

int WCenterCutProcessor::Clear(int broadcast)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        m_held = 0;
        if (fEnabled)
            StartOver();  // a fresh warm-up: no run of silence after a seek
        // Releases the buffer that the last chunk passed on pointed at.
        std::vector<std::uint8_t>().swap(m_output);
        queue.Clear();
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Clear(broadcast); });
}

int WCenterCutProcessor::Flush(int broadcast)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // A disabled stage holds nothing and counts as flushed, then forwards.
        const int flushed = fEnabled ? FlushPendingLocked() : 1;
        m_held = 0;
        if (!flushed)
            return 0;
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Flush(broadcast); });
}

int WCenterCutProcessor::FlushPending()
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    return FlushPendingLocked();
}

int WCenterCutProcessor::FlushPendingLocked()
{
    // When nothing is held, or the format is one this stage does not process, there is nothing to
    // give out.
    if (m_held == 0 || !Usable())
        return 1;
    constexpr std::uint32_t kSilenceFrames = 10000;
    std::vector<std::uint8_t> silence, room;
    try {
        // Silence is 0x80 for unsigned 8-bit samples and 0 otherwise. Batches of it are fed until
        // every held frame has come out, and each call is capped at the frames still held.
        silence.assign(static_cast<std::size_t>(kSilenceFrames) * nBytesPerFrame, nBitsPerSample == 8 ? 0x80 : 0);
        room.resize(static_cast<std::size_t>(m_held) * nBytesPerFrame);
        std::uint32_t produced = 0;
        while (m_held > 0) {
            const std::uint32_t got =
                ProcessFrames(silence.data(), kSilenceFrames,
                              room.data() + static_cast<std::size_t>(produced) * nBytesPerFrame, m_held);
            produced += got;
            m_held -= got;
        }
        ChunkRecord tail = m_last;
        tail.pData = room.data();
        tail.nFrames = produced;
        tail.nBytesPerFrame = nBytesPerFrame;
        // The tail continues where the last seen chunk ended: if that chunk ended at 4000 and 512
        // frames come out, the tail spans 4000 to 4512.
        tail.nStartPos = m_last.nEndPos;
        tail.nEndPos = tail.nStartPos + produced;
        // the tail goes on under the lock, in chain order
        return PassOn(&tail, kClass, "Flush");
    } catch (const std::exception&) {
        Report("WCenterCutProcessor::Flush->Memory allocation error.");
        return 0;
    }
}

void WCenterCutProcessor::Hartley(const float* from, float* to)
{
    // From the real FFT's half spectrum: H[k] = R[k] + I[k], H[N-k] = R[k] - I[k].
    float* a = m_scratch.data();
    std::copy(from, from + N, a);
    real_fft(N, 1, a, m_ip.data(), m_w.data());
    to[0] = a[0];
    to[N / 2] = a[1];
    for (std::uint32_t k = 1; k < N / 2; ++k) {
        to[k] = a[2 * k] + a[2 * k + 1];
        to[N - k] = a[2 * k] - a[2 * k + 1];
    }
}

void WCenterCutProcessor::ProcessHop()
{
    const Windows& win = SharedWindows();
    for (std::uint32_t t = 0; t < N; ++t) {
        const std::uint32_t r = (m_ringPos + t) % N;
        m_left[t] = win.pre[t] * m_ring[2 * r];
        m_right[t] = win.pre[t] * m_ring[2 * r + 1];
    }
    Hartley(m_left.data(), m_left.data());
    Hartley(m_right.data(), m_right.data());

    const float* hl = m_left.data();
    const float* hr = m_right.data();
    float* c = m_centre.data();
    const float tiny = 1e-15f;
    // Bins k and N−k are handled as one pair: their sum and difference give the real and imaginary
    // parts, up to a common factor that cancels in the ratio below.
    for (std::uint32_t k = 1; k < N / 2; ++k) {
        const std::uint32_t m = N - k;
        const float lR = hl[k] + hl[m], lI = hl[k] - hl[m];
        const float rR = hr[k] + hr[m], rI = hr[k] - hr[m];
        const float sR = lR + rR, sI = lI + rI;
        const float dR = lR - rR, dI = lI - rI;
        const float s = sR * sR + sI * sI;
        // α = ½ − ½·|L−R|/|L+R|. Equal channels give 0.5 and a centre of (L+R)/2 = L. A signal in
        // one channel only gives |L−R| = |L+R| and α 0. A near-silent sum gives 0.
        const float alpha = s > tiny ? 0.5f - 0.5f * std::sqrt((dR * dR + dI * dI) / s) : 0.0f;
        float cR = alpha * sR, cI = alpha * sI;
        // With bass to sides, centre bins below m_bassBins are zeroed, so the bass stays in the
        // side output.
        if (fBassToSides && k < m_bassBins)
            cR = cI = 0.0f;
        c[k] = cR + cI;
        c[m] = cR - cI;
    }
    // DC and the Nyquist bin are never taken into the centre.
    c[0] = 0.0f;
    c[N / 2] = 0.0f;
    Hartley(c, c);  // back to the centre signal
    float* centre = c;
    for (std::uint32_t t = 0; t < N; ++t)
        centre[t] *= win.post[t];

    if (m_warmUp > 0) {
        --m_warmUp;
        return;
    }
    // A spare block is reused when one is available, so steady processing does not allocate.
    std::vector<float> block;
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    block.resize(2 * kHop);  // may throw: the caller reports it
    float* ov = m_overlap.data();
    for (std::uint32_t j = 0; j < kHop; ++j) {
        const float cj = centre[j] + ov[j];
        // m_ringPos points at the oldest frame in the window, so each output frame pairs centre[j]
        // with the input frame it was computed from.
        const std::uint32_t r = (m_ringPos + j) % N;
        if (fVocal) {
            block[2 * j] = cj;
            block[2 * j + 1] = cj;
        } else {
            block[2 * j] = m_ring[2 * r] - cj;
            block[2 * j + 1] = m_ring[2 * r + 1] - cj;
        }
        // The overlap slots shift down by one hop: each keeps the sum of the later parts of
        // earlier windows, and the last slot takes only the newest window's final hop.
        ov[j] = centre[j + kHop] + ov[j + kHop];
        ov[j + kHop] = centre[j + 2 * kHop] + ov[j + 2 * kHop];
        ov[j + 2 * kHop] = centre[j + 3 * kHop];
    }
    m_blocks.push_back(std::move(block));
}

std::uint32_t WCenterCutProcessor::ProcessFrames(const std::uint8_t* in, std::uint32_t frames, std::uint8_t* out,
                                                 std::uint32_t maxOut)
{
    const std::uint32_t d = BytesPerSample(nBitsPerSample);
    const bool eightBit = nBitsPerSample == 8;
    const bool mono = nChannels == 1;
    while (frames > 0) {
        // m_hopNeed carries a partial hop across calls, so chunk sizes need not be multiples of
        // kHop.
        const std::uint32_t c = std::min(frames, m_hopNeed);
        for (std::uint32_t i = 0; i < c; ++i) {
            float* slot = &m_ring[2 * ((m_ringPos + i) % N)];
            slot[0] = ToFloat(in, d, eightBit);
            in += d;
            if (mono) {
                slot[1] = slot[0];
            } else {
                slot[1] = ToFloat(in, d, eightBit);
                in += d;
            }
        }
        m_ringPos = (m_ringPos + c) % N;
        frames -= c;
        m_hopNeed -= c;
        if (m_hopNeed == 0) {
            ProcessHop();
            m_hopNeed = kHop;
        }
    }
    std::uint32_t produced = 0;
    while (!m_blocks.empty() && produced < maxOut) {
        const std::vector<float>& head = m_blocks.front();
        // m_givenOut carries a partly drained block across calls; output stops at maxOut even when
        // more blocks are ready.
        const std::uint32_t n = std::min(kHop - m_givenOut, maxOut - produced);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float* frame = &head[2 * (m_givenOut + i)];
            FromFloat(frame[0], out, d, eightBit);
            out += d;
            if (!mono) {
                FromFloat(frame[1], out, d, eightBit);
                out += d;
            }
        }
        produced += n;
        m_givenOut += n;
        if (m_givenOut == kHop) {
            m_spare.push_back(std::move(m_blocks.front()));
            m_blocks.pop_front();
            m_givenOut = 0;
        }
    }
    return produced;
}

int WCenterCutProcessor::PushData(ChunkRecord* chunk)
{
    if (!chunk)
        return 0;
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // A chunk whose frame size differs from the configured one, and any chunk while the stage
        // is unusable, is passed on unchanged.
        if (Usable() && chunk->nBytesPerFrame == nBytesPerFrame) {
            const std::size_t bytes = static_cast<std::size_t>(chunk->nFrames) * nBytesPerFrame;
            try {
                if (m_output.size() < bytes)
                    m_output.resize(bytes);
                const std::uint32_t heldBefore = m_held;
                const std::uint32_t out = ProcessFrames(static_cast<const std::uint8_t*>(chunk->pData), chunk->nFrames,
                                                        m_output.data(), chunk->nFrames);
                // out is capped at nFrames, so m_held never shrinks here; only a flush gives held
                // frames back.
                m_held += chunk->nFrames - out;
                if (out == 0) {
                    // swallowed while the window fills; its positions still
                    // tell where a flush tail starts (also after a seek)
                    ChunkRecord seen = *chunk;
                    LatencyShift(&seen, heldBefore, m_held);
                    m_last = seen;
                    return 1;
                }
                // The chunk now points at m_output, which this stage reuses on its next PushData
                // and releases on Clear.
                chunk->pData = m_output.data();
                chunk->nFrames = out;
                LatencyShift(chunk, heldBefore, m_held);
            } catch (const std::exception&) {
                Report("WCenterCutProcessor::PushData->Memory allocation error.");
                return 0;
            }
        }
        // Unprocessed chunks are recorded too, so a later flush tail starts after them.
        m_last = *chunk;
    }
    // Passed on after the lock is released.
    return PassOn(chunk, kClass, "PushData");
}
