// Opening an MP3 whose Xing header counts its frames when zeros follow them
// (a preallocated or half-downloaded file): 60 s (LAME -V 2) followed by
// zeros up to 1 GiB, against the same 60 s alone. The open looks for frames
// behind the count; that look should cost what a few frames cost, whatever
// follows, so ours_over_peer (the open with the zeros over the open without)
// stays near 1. The pad opens its effect files on the UI thread.
//
// The zeros are an anonymous mapping that is never written: every page reads
// as the shared zero page, so the 1 GiB costs no memory and no disk.
#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"
#include "bench/BenchSupport.h"

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPaddedBytes = std::size_t(1) << 30;

const std::string& Mp3Path()
{
    static const std::string path = bench::Encoded(60, "sweep60.mp3", "lame --quiet -V 2 %i %o");
    return path;
}

// The MP3's bytes at the start of a 1 GiB mapping of zeros.
class ZeroPadded {
public:
    explicit ZeroPadded(const std::vector<std::uint8_t>& bytes)
    {
        if (bytes.empty() || bytes.size() > kPaddedBytes)
            return;
        void* p = mmap(nullptr, kPaddedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_data = static_cast<std::uint8_t*>(p);
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~ZeroPadded()
    {
        if (m_data)
            munmap(m_data, kPaddedBytes);
    }
    ZeroPadded(const ZeroPadded&) = delete;
    ZeroPadded& operator=(const ZeroPadded&) = delete;

    const std::uint8_t* Data() const { return m_data; }

private:
    std::uint8_t* m_data = nullptr;
};

// Opens the decoder on `size` bytes at `data` and closes it again.
bool Open(const std::uint8_t* data, std::size_t size)
{
    WAudioDecoder* decoder = CreateDecoder(sfMp3);
    if (!decoder)
        return false;
    decoder->Initialize(0, 0, 0, 0);
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(data, static_cast<std::uint32_t>(size));
    const bool ok = decoder->OpenStream(&queue, 0, 0, 0) == 1 && decoder->GetFormat()->nLength > 0;
    decoder->Close();
    decoder->Destroy();
    return ok;
}

void XingThenZeros(benchmark::State& state)
{
    const auto bytes = bench::ReadAll(Mp3Path());
    const ZeroPadded padded(bytes);
    if (!padded.Data()) {
        state.SkipWithError("no fixture or no mapping");
        return;
    }
    bench::Paired(
        state, [&] { return Open(padded.Data(), kPaddedBytes); }, [&] { return Open(bytes.data(), bytes.size()); });
}

const bool registered = [] {
    bench::Comparison("Mp3Open/XingThen1GiBOfZeros_vs_XingAlone", XingThenZeros)->Iterations(10);
    return true;
}();

}  // namespace
