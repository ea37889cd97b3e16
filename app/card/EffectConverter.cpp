/*
 * Reads a decoded WAVE file, keeps at most the key's seconds of it in whole frames, converts that
 * to mono 48000 Hz 16-bit and wraps the result with a canonical header in m_image; the returned
 * pointer stays valid until the next image is built.
 */
#include "app/card/EffectConverter.h"

#include "app/card/CWaveFile.h"

#include <algorithm>
#include <cstring>

int EffectConverter::SecondsLimitOf(int keyIndex)
{
    // Index 0 allows 10 s and 1 to 3 allow 15 s; any other index gives 0, which leaves nothing to
    // convert.
    return keyIndex >= 0 && keyIndex < 4 ? KeySecondsLimit[keyIndex] : 0;
}

const BYTE* EffectConverter::ConvertForDevice(const WString& path, DWORD* outLength)
{
    if (outLength)
        *outLength = 0;
    CWaveFile file;
    WaveFormatEx format;
    if (!file.OpenForRead(path, &format))
        return nullptr;
    const DWORD limit = static_cast<DWORD>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(SecondsLimitOf(m_keyIndex)) * format.avgBytesPerSec, 0xFFFFFFFFu));
    DWORD n = std::min(file.GetDataLength(), limit);
    // Cut to whole frames: 1003 bytes of stereo 16-bit (block align 4) keep 1000.
    n -= format.blockAlign ? n % format.blockAlign : 0;
    if (!file.GetData() || n == 0)
        return nullptr;

    const platform::PcmFormat source{format.channels, format.samplesPerSec, format.bitsPerSample};
    const platform::PcmFormat target{1, kDeviceSampleRate, 16};
    if (!m_stream.Open(source, target))
        return nullptr;
    m_converted.assign(m_stream.Size(n), 0);
    std::size_t used = 0;
    if (!m_stream.Convert(file.GetData(), n, m_converted.data(), m_converted.size(), &used) || used == 0)
        return nullptr;
    // Capped so header and data together stay within kMaxEffectBytes.
    const DWORD kept = static_cast<DWORD>(std::min<std::size_t>(used, kMaxImageDataBytes));
    return BuildWaveImage(kept, m_converted.data(), target, outLength);
}

const BYTE* EffectConverter::BuildWaveImage(DWORD dataLength, const BYTE* samples, const platform::PcmFormat& format,
                                            DWORD* outLength)
{
    m_image.assign(static_cast<std::size_t>(dataLength) + kWaveHeaderBytes, 0);
    WaveFormatEx header;
    header.formatTag = 1;
    header.channels = static_cast<WORD>(format.channels);
    header.samplesPerSec = format.sampleRate;
    header.bitsPerSample = static_cast<WORD>(format.bitsPerSample);
    // Block align and byte rate are not set here because FillCanonicalHeader derives them; 96000
    // data bytes give a 96044-byte image.
    CWaveFile::FillCanonicalHeader(m_image.data(), header, dataLength);
    if (dataLength > 0)
        std::memcpy(m_image.data() + kWaveHeaderBytes, samples, dataLength);
    if (outLength)
        *outLength = static_cast<DWORD>(m_image.size());
    return m_image.data();
}
