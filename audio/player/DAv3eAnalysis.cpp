// The player's analysis services: spectrum data, the spectrum graph and its
// options, and tempo measurement of the open stream or of a file.
#include "audio/player/DAv3e.h"

#include "audio/DrawingHandles.h"
#include "audio/analysis/WBPMDetect.h"
#include "audio/player/PlayerErrorTable.h"
#include "platform/WindowCanvas.h"

#include <algorithm>
#include <cstring>

using namespace libQEAudio;

namespace {

// Sample rate used for spectrum and tempo work when no stream is open, or when the stream or file
// reports a rate of zero.
constexpr std::uint32_t kDefaultRate = 44100;
// Largest point count the spectrum and graph accept: 65536.
constexpr std::uint32_t kMaxSpectrumPoints = 1u << 16;

// Accepts only a power of two from 2 to 65536. For example, 1024 passes; 1000 fails because 1000 &
// 999 is 992, not zero. Taking a long long lets a negative int fail the lower bound rather than
// wrap.
bool ValidPoints(long long points)
{
    return points >= 2 && points <= kMaxSpectrumPoints && (points & (points - 1)) == 0;
}

// Lets a unique_ptr release a detector through Destroy instead of delete, so every early return in
// MeasureDecoder frees it.
struct DetectorDeleter {
    void operator()(WBPMDetect* detector) const { detector->Destroy(); }
};

}  // namespace

std::uint32_t DAv3e::SpectrumRate()
{
    const StreamFormat format = CurrentFormat();
    // Falls back to 44100 when the stream is closed or its format reports no rate.
    return m_open && format.nSamplesPerSec ? format.nSamplesPerSec : kDefaultRate;
}

// Fills out with exactly frames entries of 4 bytes each and returns how many came from the ring;
// the remainder is silence.
std::uint32_t DAv3e::CopySoundingFrames(std::uint32_t* out, std::uint32_t frames)
{
    std::uint32_t copied = 0;
    {
        // The ring is made and freed, and its samples written, under the
        // level lock alone: a leaf lock, so a callback may copy from it
        // while CloseStream waits for the playback thread.
        std::lock_guard level(m_levelLock);
        const std::size_t count = m_ring.size();
        if (m_playing && count > 0 && m_framesPerBuffer > 0) {
            // From the middle of the buffer now sounding on through the ones
            // after it, around the ring once.
            std::size_t index = m_soundingIndex.load() % count;
            // Example: with 4096 frames per buffer and 8192 asked, this takes 2048 from the
            // sounding buffer, 4096 from the next and 2048 from the one after.
            std::uint32_t offset = m_framesPerBuffer / 2;
            for (std::size_t visited = 0; visited < count && copied < frames; ++visited) {
                const auto& data = m_ring[index].data;
                // A buffer holding fewer bytes than a full buffer contributes only what it holds.
                const std::uint32_t available =
                    std::min<std::uint32_t>(m_framesPerBuffer, static_cast<std::uint32_t>(data.size() / 4));
                if (offset < available) {
                    const std::uint32_t take = std::min(available - offset, frames - copied);
                    std::memcpy(out + copied, data.data() + static_cast<std::size_t>(offset) * 4,
                                static_cast<std::size_t>(take) * 4);
                    copied += take;
                }
                // Every buffer after the first is read from its start.
                offset = 0;
                index = (index + 1) % count;
            }
        }
    }
    // Zero-filling here means a stopped player, or an empty ring, yields a whole block of silence.
    if (copied < frames)
        std::memset(out + copied, 0, static_cast<std::size_t>(frames - copied) * 4);
    return copied;
}

// ---------------------------------------------------------------- spectrum data

int DAv3e::GetSpectrum(int points, int window, int* harmonics, int* frequencies, int* leftAmplitudes,
                       int* rightAmplitudes, int* leftPhases, int* rightPhases)
{
    ClearError();
    // Callbacks on both threads may ask at once.
    std::lock_guard spectrum(m_spectrumLock);
    // A zero point count frees the analyzer and its frame buffer and counts as success.
    if (points == 0) {
        m_analyzer.reset();
        m_spectrumFrames.clear();
        m_spectrumFrames.shrink_to_fit();
        m_spectrumPoints = 0;
        return 1;
    }
    if (!ValidPoints(points)) {
        SetError(errParameter);
        return 0;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(points);
    const std::uint32_t rate = SpectrumRate();
    // The analyzer is rebuilt only when the point count or the stream's rate changes. Clearing
    // m_spectrumWindowSet makes the window be applied again to the fresh analyzer.
    if (n != m_spectrumPoints || rate != m_spectrumRate) {
        m_spectrumFrames.assign(n, 0);
        if (!m_analyzer)
            m_analyzer = std::make_unique<WSpectrumAnalyzer>();
        m_analyzer->Reset();
        // On failure, m_spectrumPoints is reset to 0, so the next call with any valid count
        // retries the setup.
        if (!m_analyzer->Init(n, rate, 2, 16)) {
            m_spectrumFrames.clear();
            m_spectrumPoints = 0;
            SetError(errMemory);
            return 0;
        }
        m_spectrumPoints = n;
        m_spectrumRate = rate;
        m_spectrumWindowSet = false;
    }
    // Each amplitude and phase array must hold this many ints; the zeroing below writes exactly h
    // of them.
    const std::uint32_t h = m_analyzer->GetHarmonicCount();
    if (harmonics)
        *harmonics = static_cast<int>(h);
    m_analyzer->GetFrequencies(frequencies);
    // The window is passed to the analyzer only when it changes, or after a rebuild.
    if (!m_spectrumWindowSet || window != m_spectrumWindow) {
        m_analyzer->SetWindow(window);
        m_spectrumWindow = window;
        m_spectrumWindowSet = true;
    }
    if (m_playing) {
        CopySoundingFrames(m_spectrumFrames.data(), n);
        if (!m_analyzer->Analyze(m_spectrumFrames.data(), n) ||
            !m_analyzer->GetAmplitudes(leftAmplitudes, rightAmplitudes) ||
            !m_analyzer->GetPhases(leftPhases, rightPhases))
            return 0;
    } else {
        // When not playing, each output array that was given is cleared rather than analysed.
        for (int* out : {leftAmplitudes, rightAmplitudes, leftPhases, rightPhases})
            if (out)
                std::memset(out, 0, static_cast<std::size_t>(h) * sizeof(int));
    }
    return 1;
}

// ---------------------------------------------------------------- spectrum graph

bool DAv3e::EnsureGraph()
{
    // The graph is created on demand. Configure runs on every call, so a new window size or stream
    // rate reaches it before the next draw or option change.
    if (!m_graph)
        m_graph = std::make_unique<WSpectrumGraph>();
    if (!m_graph->Configure(m_graphWindowSize, SpectrumRate(), 2, 16)) {
        SetError(errMemory);
        return false;
    }
    return true;
}

// A null context destroys the graph and succeeds. m_setupLock serialises drawing with option
// changes.
int DAv3e::DrawSpectrum(HDC dc, int x, int y, int width, int height)
{
    std::lock_guard setup(m_setupLock);
    ClearError();
    if (!dc) {
        m_graph.reset();
        return 1;
    }
    if (!EnsureGraph())
        return 0;
    std::uint32_t* buffer = m_graph->GetSampleBuffer();
    std::uint32_t frames = 0;
    // When not playing, or when the graph offers no sample buffer, Update is given zero frames.
    if (m_playing && buffer) {
        CopySoundingFrames(buffer, m_graphWindowSize);
        frames = m_graphWindowSize;
    }
    m_graph->Update(buffer, frames);
    m_graph->Draw(*ContextFromHandle(dc), x, y, width, height);
    return 1;
}

int DAv3e::DrawSpectrumWnd(HWND wnd, int x, int y, int width, int height)
{
    ClearError();
    // A window without a drawing surface is refused: a null context would
    // otherwise be taken for a request to destroy the graph.
    std::unique_ptr<platform::WindowCanvas> canvas = platform::OpenWindowCanvas(wnd);
    if (!canvas) {
        SetError(errParameter);
        return 0;
    }
    return DrawSpectrum(HandleFromContext(&canvas->Context()), x, y, width, height);
}

int DAv3e::SetSpectrumOption(int id, int value)
{
    std::lock_guard setup(m_setupLock);
    ClearError();
    // Ids 13 to 28 select colours; the default branch maps them to colour indices 0 to 15.
    if (id < 1 || id > 28) {
        SetError(errParameter);
        return 0;
    }
    // Runs before the switch so that g refers to an existing, configured graph.
    if (!EnsureGraph())
        return 0;
    WSpectrumGraph& g = *m_graph;
    switch (id) {
    case 1:
        if (!ValidPoints(value)) {
            SetError(errParameter);
            return 0;
        }
        // Example: a value of 2048 becomes the window size, and the second EnsureGraph
        // reconfigures the graph for it. A value that is not a power of two leaves the size
        // unchanged.
        m_graphWindowSize = static_cast<std::uint32_t>(value);
        return EnsureGraph() ? 1 : 0;
    case 2:
        return g.SetGraphType(static_cast<std::uint32_t>(value));
    case 3:
        return g.SetWindowType(value);
    case 4:
        return g.SetXAxisMode(value);
    case 5:
        return g.SetOption5(value);
    case 6:
        return g.SetTransparency(value);
    case 7:
        g.FrequencyScale(value);
        return 1;
    case 8:
        g.DecibelScale(value);
        return 1;
    case 9:
        g.Option9(value);
        return 1;
    case 10:
        g.Option10(value);
        return 1;
    case 11:
        g.BackgroundVisible(value);
        return 1;
    case 12:
        // A picture handle does not fit the option's 32-bit value on this
        // platform: only NULL (back to the built-in picture) is taken here.
        if (value != 0) {
            SetError(errParameter);
            return 0;
        }
        return g.SetBackgroundBitmap(nullptr);
    default:
        // Example: id 13 sets colour 0 and id 28 sets colour 15.
        return g.SetColor(id - 13, static_cast<platform::ColorRef>(value)) ? 1 : 0;
    }
}

int DAv3e::GetSpectrumOption(int id)
{
    std::lock_guard setup(m_setupLock);
    ClearError();
    // Creates the graph without configuring it, so options can be read before any draw.
    if (!m_graph)
        m_graph = std::make_unique<WSpectrumGraph>();
    const WSpectrumGraph& g = *m_graph;
    switch (id) {
    case 1:
        return static_cast<int>(m_graphWindowSize);
    case 2:
        return static_cast<int>(g.GetGraphType());
    case 3:
        return g.GetWindowType();
    case 4:
        return g.GetXAxisMode();
    case 5:
        return g.GetOption5();
    case 6:
        return g.GetTransparency();
    case 7:
        // For ids 7 to 11, the combined accessor is called with -1 and its result is returned as
        // the option's value.
        return m_graph->FrequencyScale(-1);
    case 8:
        return m_graph->DecibelScale(-1);
    case 9:
        return m_graph->Option9(-1);
    case 10:
        return m_graph->Option10(-1);
    case 11:
        return m_graph->BackgroundVisible(-1);
    // Ids 12 and 13 to 28 are not readable here and report a parameter error.
    default:
        SetError(errParameter);
        return 0;
    }
}

// ---------------------------------------------------------------- beats per minute

int DAv3e::MeasureDecoder(WAudioDecoder& decoder, std::uint32_t rate, int method)
{
    // Method 1 selects detector kind 1; every other value selects kind 0.
    std::unique_ptr<WBPMDetect, DetectorDeleter> detector(CreateBPMDetect(method == 1 ? 1 : 0));
    if (!detector || !detector->Initialize(rate, 2)) {
        SetError(errMemory);
        return 0;
    }
    const std::uint32_t n = detector->GetChunkSize();
    // Holds one chunk as interleaved 16-bit pairs, two samples per frame, matching the detector's
    // two channels.
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(n) * 2);
    for (;;) {
        DecodeRequest request{};
        request.pSamples = buffer.data();
        request.nFrames = n;
        // The loop ends when the decoder stops delivering, or when PushSamples returns nonzero.
        if (decoder.DecodeChunk(&request) != DECODER_OK)
            break;
        // A short last chunk is padded with silence: the detector takes
        // whole chunks only.
        const std::uint32_t got = std::min(request.nFrames, n);
        // Example: with n of 1024 and got of 300, the samples from index 600 to the end are
        // zeroed.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got) * 2, buffer.end(), std::int16_t{0});
        if (detector->PushSamples(buffer.data(), n))
            break;
    }
    const std::uint32_t bpm = detector->GetBpm();
    // A result of 0 is reported as errBeat and returned as 0.
    if (bpm == 0)
        SetError(errBeat);
    return static_cast<int>(bpm);
}

int DAv3e::MeasureBpm(int method)
{
    ClearError();
    auto control = LockControl();
    if (!RequireOpen())
        return 0;
    if (m_format == sfWaveIn) {
        SetError(errWaveInFormat);
        return 0;
    }
    if (RefuseOnWorkerThread())
        return 0;
    // Playback is stopped and not restarted. Reverse is switched off and stays off after the
    // measurement.
    Stop();
    std::lock_guard decode(m_decodeLock);
    if (m_reverse) {
        m_decoder->SetReverse(0);
        m_reverse = false;
    }
    if (!m_decoder->SeekSample(0)) {
        SetDecoderError(m_decoder.get());
        return 0;
    }
    // Measures from sample 0 at the stream's rate. The rewind after it ignores its own result, so
    // the measured tempo is returned either way.
    const int bpm = MeasureDecoder(*m_decoder, SpectrumRate(), method);
    m_decoder->SeekSample(0);
    return bpm;
}

int DAv3e::MeasureFileBpm(const char16_t* path, std::uint32_t format, int method)
{
    return MeasureFileBpmPath(FilePath::FromWide(path), format, method);
}

int DAv3e::MeasureFileBpmPath(const FilePath& path, std::uint32_t format, int method)
{
    ClearError();
    if (path.IsNull()) {
        SetError(errParameter);
        return 0;
    }
    // FormatFor resolves the format for this path; a zero result ends the call.
    format = FormatFor(path, format);
    if (!format)
        return 0;
    if (format == sfWaveIn) {
        SetError(errWaveInFormat);
        return 0;
    }
    // The file outlives the decoder that reads it.
    platform::FileView file;
    WBlockQueue queue;
    // Only formats 1 to 9 get a decoder; any other format reports errDecoderCreation.
    DecoderPtr decoder(format >= 1 && format <= 9 ? m_decoderSource(format) : nullptr);
    if (!decoder) {
        SetError(errDecoderCreation);
        return 0;
    }
    std::uintptr_t words[4] = {};
    // Fills the four words the decoder's Initialize takes for this format.
    DecoderWords(format, words);
    if (!decoder->Initialize(words[0], words[1], words[2], words[3])) {
        SetDecoderError(decoder.get());
        return 0;
    }
    if (!LoadFile(path, file, queue)) {
        SetError(errFileOpen);
        return 0;
    }
    if (!decoder->OpenStream(&queue, 0, 0, 0)) {
        SetDecoderError(decoder.get());
        return 0;
    }
    const StreamFormat* f = decoder->GetFormat();
    const std::uint32_t rate = f && f->nSamplesPerSec ? f->nSamplesPerSec : kDefaultRate;
    const int bpm = MeasureDecoder(*decoder, rate, method);
    // Only the successful path closes the decoder explicitly. DecoderPtr still disposes of it on
    // every path.
    decoder->Close();
    return bpm;
}
