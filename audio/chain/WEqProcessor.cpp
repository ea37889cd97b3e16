/*
 * Runs the equaliser as an FIR filter applied by overlap-add in the frequency domain. DesignFilter
 * turns the band gains into a windowed impulse response of kTaps taps, transforms it and stores it
 * in the spectrum slot not in use. FilterBlock switches to that slot at the start of the next
 * chunk and gathers kTaps frames per channel for ProcessBlock to convolve. It reads each output
 * sample from the overlap accumulator that earlier blocks filled. PushData drops the first
 * kLatency output frames of a stream, Flush pushes kLatency silent frames through to give out what
 * the filter still holds, and every state change runs under m_lock.
 */
#include "audio/chain/WEqProcessor.h"

#include "audio/analysis/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kClass = "WEqProcessor";
// Index of the middle tap: the designed response is symmetric about it, and the bypass delays by
// it.
constexpr int kCentre = 4095;
constexpr std::uint32_t kMaxChannels = 2;

// I0 by its power series, 16 terms, in single precision.
float BesselI0(float y)
{
    static constexpr float kFactorial[16] = {
        1.0f,     1.0f,      2.0f,       6.0f,        24.0f,        120.0f,        720.0f,         5040.0f,
        40320.0f, 362880.0f, 3628800.0f, 39916800.0f, 479001600.0f, 6227020800.0f, 87178291200.0f, 1307674368000.0f};
    const float half = y / 2.0f;
    float sum = 0.0f;
    float power = 1.0f;
    // Sums ((y/2)^i / i!)^2 for i from 0 to 15, so I0(0) is 1.
    for (int i = 0; i < 16; ++i) {
        const float term = power / kFactorial[i];
        sum += term * term;
        power *= half;
    }
    return sum;
}

// The 8191-point Kaiser window, computed once and shared by every stage.
const std::array<float, WEqProcessor::kTaps>& KaiserWindow()
{
    // Built once on first use; a function-local static is initialised only once, even with several
    // threads.
    static const std::array<float, WEqProcessor::kTaps> window = [] {
        std::array<float, WEqProcessor::kTaps> w{};
        const float beta = 9.62045955657959f;
        const float span = 8190.0f;
        for (int j = 0; j < static_cast<int>(WEqProcessor::kTaps); ++j) {
            const float x = static_cast<float>(j - kCentre);
            // r runs from 1 at the centre tap to 0 at both ends, where x = +-4095 makes 4x^2 equal
            // span^2; the max keeps rounding from making it negative.
            const float r = std::max(0.0f, 1.0f - 4.0f * x * x / (span * span));
            w[j] = BesselI0(beta * std::sqrt(r)) / 1965.166015625f;
        }
        return w;
    }();
    return window;
}

// Ideal low-pass of cut-off f at tap offset t, normalised to fs.
double LowPass(double f, int t, double fs)
{
    // The limit of sin(x)/x at t = 0 gives 2f/fs; for f = fs/4 at t = 1, x = pi/2 and the tap is
    // 1/(pi/2) x 0.5 = 1/pi.
    if (t == 0)
        return 2.0 * f / fs;
    const double x = 2.0 * M_PI * f * t / fs;
    return std::sin(x) / x * 2.0 * f / fs;
}

std::int32_t ReadSample(const std::uint8_t* p, std::uint32_t bits)
{
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned around 128.
        return static_cast<std::int32_t>(p[0]) - 128;
    case 16: {
        std::int16_t s;
        std::memcpy(&s, p, sizeof s);
        return s;
    }
    default: {  // 24
        const std::uint32_t u = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
        // Shifting the 24-bit value to the top and back sign-extends it: bytes FF FF FF give -1.
        return static_cast<std::int32_t>(u << 8) >> 8;
    }
    }
}

void WriteSample(std::uint8_t* p, std::uint32_t bits, float value)
{
    const float hi = static_cast<float>((1 << (bits - 1)) - 1);
    const float lo = -static_cast<float>(1 << (bits - 1));
    float v = std::clamp(value, lo, hi);
    // Rounds half away from zero after clamping to the sample range: with 16 bits, 2.4 gives 2 and
    // -2.5 gives -3.
    v += v >= 0.0f ? 0.5f : -0.5f;
    const auto s = static_cast<std::int32_t>(v);  // truncates toward zero
    switch (bits) {
    case 8:
        p[0] = static_cast<std::uint8_t>(s + 128);
        break;
    case 16: {
        const auto s16 = static_cast<std::int16_t>(s);
        std::memcpy(p, &s16, sizeof s16);
        break;
    }
    default:
        p[0] = static_cast<std::uint8_t>(s);
        p[1] = static_cast<std::uint8_t>(s >> 8);
        p[2] = static_cast<std::uint8_t>(s >> 16);
        break;
    }
}

bool Supported(std::uint32_t bits)
{
    return bits == 8 || bits == 16 || bits == 24;
}

}  // namespace

WEqProcessor::WEqProcessor()
{
    KaiserWindow();
    SetDefaultBands();
}

void WEqProcessor::SetDefaultBands()
{
    static constexpr std::int32_t kEdges[9] = {115, 240, 455, 800, 2000, 4500, 9000, 13000, 15000};
    const std::int32_t rate = nSampleRate ? static_cast<std::int32_t>(nSampleRate) : 44100;
    std::vector<EqBand> bands;
    for (std::int32_t edge : kEdges)
        bands.push_back({static_cast<float>(edge), 1.0f, edge, 0});
    bands.push_back({static_cast<float>(rate), 1.0f, rate, 0});
    m_bands.swap(bands);
}

bool WEqProcessor::AllocateBuffers()
{
    if (m_buffersReady)
        return true;
    try {
        for (auto& slot : m_spectrum)
            slot.assign(kFftSize, 0.0f);
        m_design.assign(kFftSize, 0.0f);
        m_fft.assign(kFftSize, 0.0f);
        // One block of kTaps input samples and one accumulator of kFftSize values per channel, for
        // up to two channels.
        m_block.assign(static_cast<std::size_t>(kTaps) * kMaxChannels, 0);
        m_overlap.assign(static_cast<std::size_t>(kFftSize) * kMaxChannels, 0.0f);
        m_ip.assign(RealFftWorkSize(kFftSize), 0);
        m_w.assign(RealFftTableSize(kFftSize), 0.0f);
    } catch (const std::exception&) {
        return false;
    }
    m_ip[0] = 0;
    m_activeSlot = 0;
    m_pendingSlot = -1;
    m_fill = 0;
    m_buffersReady = true;
    return true;
}

void WEqProcessor::DesignFilter()
{
    if (!m_buffersReady || m_bands.empty())
        return;
    const std::size_t n = m_bands.size();
    // Gains are in thousandths of a dB with the preamp added: band 6000 with preamp -3000 gives
    // 10^(3/20), about 1.41.
    for (EqBand& band : m_bands)
        band.fGain = std::pow(10.0f, (band.nGain / 1000.0f + m_preamp / 1000.0f) / 20.0f);
    const std::uint32_t rate = nSampleRate ? nSampleRate : 44100;
    const double fs = rate;
    // The last band's edge follows the current rate, whatever it was set to.
    m_bands[n - 1].fFreq = static_cast<float>(rate);
    std::size_t k = 0;
    // k is the first band whose edge reaches fs/2. At 44100 Hz with the default edges it is the
    // tenth band (k = 9), covering 15000 Hz up. At 22050 Hz the 13000 edge is already past 11025,
    // so k = 7 and the last two bands drop out.
    while (k < n && m_bands[k].fFreq < fs / 2.0)
        ++k;
    k = std::min(k, n - 1);  // the last edge is the rate, always past fs/2

    const auto& window = KaiserWindow();
    for (int j = 0; j < static_cast<int>(kTaps); ++j) {
        const int t = j - kCentre;
        const double delta = t == 0 ? 1.0 : 0.0;
        double h;
        // With no edge below fs/2 the response is a plain impulse scaled by the first band's gain.
        if (k == 0) {
            h = delta * m_bands[0].fGain;
        } else {
            h = 0.0;
            double previous = 0.0;
            // Band i passes between the previous edge and its own with gain i, as the difference
            // of two low-passes; band k adds the impulse minus the last low-pass, the rest up to
            // fs/2.
            for (std::size_t i = 0; i < k; ++i) {
                const double lp = LowPass(m_bands[i].fFreq, t, fs);
                h += m_bands[i].fGain * (lp - previous);
                previous = lp;
            }
            h += (delta - previous) * m_bands[k].fGain;
        }
        m_design[j] = static_cast<float>(h) * window[j];
    }
    std::fill(m_design.begin() + kTaps, m_design.end(), 0.0f);
    real_fft(kFftSize, 1, m_design.data(), m_ip.data(), m_w.data());
    // The new spectrum goes into the slot not in use, and FilterBlock takes it over at the start
    // of the next chunk; the slot in use is never written here.
    const int slot = 1 - m_activeSlot;
    std::copy(m_design.begin(), m_design.end(), m_spectrum[slot].begin());
    m_pendingSlot = slot;
}

void WEqProcessor::RedesignIfOn()
{
    if (fEnabled)
        DesignFilter();
}

void WEqProcessor::ResetOverlap()
{
    if (m_buffersReady)
        std::fill(m_overlap.begin(), m_overlap.end(), 0.0f);
    m_fill = 0;
}

void WEqProcessor::ProcessBlock()
{
    const float scale = 2.0f / kFftSize;
    for (std::uint32_t c = 0; c < nChannels; ++c) {
        float* acc = m_overlap.data() + static_cast<std::size_t>(c) * kFftSize;
        const std::int32_t* block = m_block.data() + static_cast<std::size_t>(c) * kTaps;
        // Drops the kTaps values already given out and moves the older blocks' tails to the front.
        std::memmove(acc, acc + kTaps, (kFftSize - kTaps) * sizeof(float));
        float* a = m_fft.data();
        for (std::uint32_t i = 0; i < kTaps; ++i)
            a[i] = static_cast<float>(block[i]);
        std::fill(a + kTaps, a + kFftSize, 0.0f);
        if (m_filterOn) {
            real_fft(kFftSize, 1, a, m_ip.data(), m_w.data());
            const float* h = m_spectrum[m_activeSlot].data();
            // The packed spectrum starts with two purely real values, multiplied alone; the rest
            // are real and imaginary pairs, multiplied as complex numbers.
            a[0] *= h[0];
            a[1] *= h[1];
            for (std::uint32_t i = 2; i < kFftSize; i += 2) {
                const float re = a[i], im = a[i + 1];
                a[i] = re * h[i] - im * h[i + 1];
                a[i + 1] = re * h[i + 1] + im * h[i];
            }
            real_fft(kFftSize, -1, a, m_ip.data(), m_w.data());
        } else {
            // bypass: the block delayed by the centre tap, unfiltered
            std::memmove(a + kCentre, a, kTaps * sizeof(float));
            std::fill(a, a + kCentre, 0.0f);
            // Multiplying by kFftSize/2 cancels the scale applied below, so bypass passes the
            // samples at their value, with the same delay as the filter's centre tap.
            for (std::uint32_t i = 0; i < kFftSize; ++i)
                a[i] *= kFftSize / 2.0f;
        }
        // The first kTaps values add to the tails of earlier blocks and are then complete; the
        // rest only start the tail that later blocks add to.
        for (std::uint32_t i = 0; i < kTaps; ++i)
            acc[i] += scale * a[i];
        for (std::uint32_t i = kTaps; i < kFftSize; ++i)
            acc[i] = scale * a[i];
    }
}

void WEqProcessor::FilterBlock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t frames)
{
    if (!Supported(nBitsPerSample) || nChannels == 0 || nChannels > kMaxChannels)
        return;
    if (m_pendingSlot >= 0) {
        m_activeSlot = m_pendingSlot;
        m_pendingSlot = -1;
    }
    const std::uint32_t bytes = nBitsPerSample / 8;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < nChannels; ++c) {
            // Interleaved frames are split into one block per channel. Each sample is read before
            // the output at the same place is written, so in and out may be one buffer, as in
            // Flush. The output is the accumulator value for this position, computed from earlier
            // blocks.
            m_block[static_cast<std::size_t>(c) * kTaps + m_fill] = ReadSample(in, nBitsPerSample);
            WriteSample(out, nBitsPerSample, m_overlap[static_cast<std::size_t>(c) * kFftSize + m_fill]);
            in += bytes;
            out += bytes;
        }
        if (++m_fill == kTaps) {
            ProcessBlock();
            m_fill = 0;
        }
    }
}

bool WEqProcessor::FormatReady() const
{
    return m_buffersReady && Supported(nBitsPerSample) && nChannels >= 1 && nChannels <= kMaxChannels;
}

bool WEqProcessor::CanFilter(const ChunkRecord* chunk) const
{
    return FormatReady() && chunk->nBytesPerFrame == nBytesPerFrame;
}

int WEqProcessor::PushData(ChunkRecord* chunk)
{
    if (!chunk)
        return 0;
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (fEnabled && CanFilter(chunk)) {
            const std::size_t bytes = static_cast<std::size_t>(chunk->nFrames) * nBytesPerFrame;
            if (m_output.size() < bytes) {
                try {
                    m_output.resize(bytes);
                } catch (const std::exception&) {
                    Report("WEqProcessor::PushData->Memory allocation error.");
                    return 0;
                }
            }
            FilterBlock(static_cast<const std::uint8_t*>(chunk->pData), m_output.data(), chunk->nFrames);
            const std::uint32_t heldBefore = m_shift;
            // For example, with 1000 frames still to drop, a chunk of 600 is swallowed whole and
            // leaves 400; a next chunk of 4096 then passes 3696 frames starting at frame offset
            // 400.
            if (m_toDrop >= chunk->nFrames) {
                m_toDrop -= chunk->nFrames;
                m_shift += chunk->nFrames;
                // swallowed: still inside the filter's delay; its positions
                // tell where a flush tail starts (also after a seek)
                ChunkRecord seen = *chunk;
                LatencyShift(&seen, heldBefore, m_shift);
                m_last = seen;
                return 1;
            }
            if (m_toDrop > 0) {
                chunk->pData = m_output.data() + static_cast<std::size_t>(m_toDrop) * nBytesPerFrame;
                chunk->nFrames -= m_toDrop;
                m_shift += m_toDrop;
                m_toDrop = 0;
            } else {
                chunk->pData = m_output.data();
            }
            LatencyShift(chunk, heldBefore, m_shift);
        }
        // A chunk passed on unfiltered also becomes m_last, the place a flush tail starts.
        m_last = *chunk;
    }
    return PassOn(chunk, kClass, "PushData");
}

int WEqProcessor::Configure(int broadcast, std::uint32_t sampleRate, std::uint32_t channels,
                            std::uint32_t bitsPerSample)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (!CheckAndStoreFormat(kClass, "Number", sampleRate, channels, bitsPerSample))
            return 0;
        // Redesigns only for a new rate while on; while off, the design waits for Enable.
        if (fEnabled && sampleRate != m_designRate) {
            DesignFilter();
            m_designRate = sampleRate;
        }
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) {
        return next->Configure(broadcast, sampleRate, channels, bitsPerSample);
    });
}

int WEqProcessor::Enable(int broadcast, int on)
{
    if (on) {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (fEnabled)
            return 1;
        // Enabling starts a stream afresh: nothing held back yet and kLatency frames to drop.
        m_shift = 0;
        if (!AllocateBuffers()) {
            Note("WEqProcessor::Enable->Memory allocation error.");
            return 0;
        }
        fEnabled = 1;
        DesignFilter();
        m_toDrop = kLatency;
    } else {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        fEnabled = 0;
        // Flush(0) runs while m_lock is still held here and takes it again. It passes on the tail
        // and starts the stage over; if it fails, the change is not forwarded and the stage stays
        // off.
        if (!Flush(0))
            return 0;
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Enable(broadcast, on); });
}

int WEqProcessor::Clear(int broadcast)
{
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        if (fEnabled)
            ResetOverlap();
        m_toDrop = kLatency;
        m_shift = 0;
        queue.Clear();
    }
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Clear(broadcast); });
}

int WEqProcessor::Flush(int broadcast)
{
    int result = 1;
    {
        std::lock_guard<platform::CriticalSection> lock(m_lock);
        // Only when some input has been filtered since the stage last started over and the format
        // can be filtered.
        if (m_toDrop < kLatency && FormatReady()) {
            std::vector<std::uint8_t> silence;
            try {
                // Silence is 0x80 for unsigned 8-bit samples and 0 otherwise.
                silence.assign(static_cast<std::size_t>(kLatency) * nBytesPerFrame, nBitsPerSample == 8 ? 0x80 : 0x00);
            } catch (const std::exception&) {
                Report("WEqProcessor::Flush->Memory allocation error.");
                return 0;
            }
            // With the stage off, the silent blocks skip the transform; filtered zeros are zeros
            // either way, so only what the filter still holds comes out.
            if (!fEnabled)
                m_filterOn = 0;
            FilterBlock(silence.data(), silence.data(), kLatency);
            m_filterOn = 1;
            // Clears the accumulator so the next stream starts without this one's tail.
            ResetOverlap();
            ChunkRecord tail = m_last;
            tail.pData = silence.data();
            tail.nFrames = kLatency;
            tail.nBytesPerFrame = nBytesPerFrame;
            // The tail continues right after the last chunk seen and is kLatency positions long.
            tail.nStartPos = m_last.nEndPos;
            tail.nEndPos = tail.nStartPos + kLatency;
            // the tail goes on under the lock, in chain order
            result = PassOn(&tail, kClass, "Flush");
        }
        // the stage starts over also when the tail was refused
        m_shift = 0;
        m_toDrop = kLatency;
    }
    if (!result)
        return 0;
    return Forward(broadcast, 1, [&](WAudioProcessor* next) { return next->Flush(broadcast); });
}

int WEqProcessor::SetBands(const std::int32_t* points, std::uint32_t count)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    if (!points || count == 0) {
        SetDefaultBands();
    } else {
        std::vector<EqBand> bands;
        try {
            // Reserving first means none of the push_back calls below can throw.
            bands.reserve(static_cast<std::size_t>(count) + 1);
        } catch (const std::exception&) {
            Note("WEqProcessor::Memory allocation error!");
            return 0;
        }
        for (std::uint32_t i = 0; i < count; ++i)
            bands.push_back({static_cast<float>(points[i]), 1.0f, points[i], 0});
        const std::int32_t rate = nSampleRate ? static_cast<std::int32_t>(nSampleRate) : 44100;
        bands.push_back({static_cast<float>(rate), 1.0f, rate, 0});
        m_bands.swap(bands);
    }
    RedesignIfOn();
    return 1;
}

std::uint32_t WEqProcessor::GetBands(std::int32_t* points, std::uint32_t count)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    // The last band, whose edge is the sample rate, is not reported.
    const auto edges = static_cast<std::uint32_t>(m_bands.size() - 1);
    if (!points || count == 0)
        return edges;
    const std::uint32_t n = std::min(count, edges);
    for (std::uint32_t i = 0; i < n; ++i)
        points[i] = m_bands[i].nFreq;
    return n;
}

int WEqProcessor::SetParameters(std::int32_t preamp, const std::int32_t* gains, std::uint32_t count)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    if (!gains) {
        Note("WEqProcessor::SetParameters->pnBandGain parameter can be 0.");
        return 0;
    }
    // Gains must come for every band, the last one included: ten with the default bands.
    if (count != m_bands.size()) {
        Note("WEqProcessor::SetParameters->Number of bands must be %u.", static_cast<unsigned>(m_bands.size()));
        return 0;
    }
    m_preamp = preamp;
    for (std::uint32_t i = 0; i < count; ++i)
        m_bands[i].nGain = gains[i];
    RedesignIfOn();
    return 1;
}

std::uint32_t WEqProcessor::GetGains(std::int32_t* preamp, std::int32_t* gains, std::uint32_t count)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    const auto n = static_cast<std::uint32_t>(m_bands.size());
    if (!preamp || !gains || count == 0)
        return n;
    const std::uint32_t copied = std::min(count, n);
    for (std::uint32_t i = 0; i < copied; ++i)
        gains[i] = m_bands[i].nGain;
    *preamp = m_preamp;
    return copied;
}

int WEqProcessor::SetPreamp(std::int32_t preamp)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    m_preamp = preamp;
    RedesignIfOn();
    return 1;
}

std::int32_t WEqProcessor::GetPreamp()
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    return m_preamp;
}

int WEqProcessor::SetBandGain(std::uint32_t index, std::int32_t gain)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    if (index >= m_bands.size()) {
        Note("Invalid input parameter.");
        return 0;
    }
    m_bands[index].nGain = gain;
    RedesignIfOn();
    return 1;
}

std::int32_t WEqProcessor::GetBandGain(std::uint32_t index)
{
    std::lock_guard<platform::CriticalSection> lock(m_lock);
    // An index out of range also gives 0, the same as a band left flat.
    return index < m_bands.size() ? m_bands[index].nGain : 0;
}
