/*
 * Wraps one faad2 handle for ADTS frames. Open closes any earlier handle, sizes the private output
 * buffer and initialises a new handle from a frame's header. Decode then turns frames into
 * interleaved 16-bit samples in that buffer and reports the configuration each frame decoded in.
 * ConfirmAacConfig opens a scratch codec on a run's first frame and decodes the whole run,
 * accepting it only when every frame decodes with a nonzero rate in the first frame's
 * configuration.
 */
#include "audio/decoders/AacCodec.h"

#include <new>

bool AacCodec::Open(AacFrameBytes frame)
{
    Close();
    try {
        // The buffer is sized before the handle exists, so running out of memory returns false
        // with nothing open; 64 * 2048 samples take 262144 bytes.
        m_decoded.resize(kMaxDecodedSamples);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_handle = NeAACDecOpen();
    if (!m_handle)
        return false;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_handle);
    if (!config) {
        Close();
        return false;
    }
    config->defObjectType = LC;
    config->defSampleRate = 44100;
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 1;
    config->useOldADTSFormat = 0;
    // a 22.05 kHz LC stream decodes at 22.05 kHz, not doubled
    config->dontUpSampleImplicitSBR = 1;
    unsigned char channels = 0;
    if (!NeAACDecSetConfiguration(m_handle, config)) {
        Close();
        return false;
    }
    const long skip = NeAACDecInit(m_handle, const_cast<std::uint8_t*>(frame.data), frame.size, &m_initRate, &channels);
    // A negative result is faad2's refusal. A skip reaching the frame's size leaves no bytes of
    // frame after the header.
    if (skip < 0 || static_cast<unsigned long>(skip) >= frame.size || m_initRate == 0) {
        Close();
        return false;
    }
    return true;
}

void AacCodec::Close()
{
    if (m_handle)
        NeAACDecClose(m_handle);
    m_handle = nullptr;
    m_initRate = 0;
}

const std::int16_t* AacCodec::Decode(AacFrameBytes frame, NeAACDecFrameInfo& info, AacConfig& config)
{
    info = NeAACDecFrameInfo{};
    if (!m_handle)
        return nullptr;
    void* buffer = m_decoded.data();
    const void* pcm = NeAACDecDecode2(m_handle, &info, const_cast<std::uint8_t*>(frame.data), frame.size, &buffer,
                                      m_decoded.size() * sizeof m_decoded[0]);
    if (!pcm || info.error || (info.samples && info.channels == 0))
        return nullptr;
    config.rate = info.samplerate;
    config.sbr = info.sbr;
    config.ps = info.ps;
    // The ADTS channel configuration is three bits: bit 0 of byte 2 above the top two bits of byte
    // 3. A byte 2 ending in bit 1 and a byte 3 of 0x80 give 1 << 2 | 2 = 6. Frames of 3 bytes or
    // fewer give 0.
    config.headerChannels = frame.size > 3 ? ((frame.data[2] & 1u) << 2) | (frame.data[3] >> 6) : 0;
    return static_cast<const std::int16_t*>(pcm);
}

void AacCodec::PostSeekReset(long frame)
{
    if (m_handle)
        NeAACDecPostSeekReset(m_handle, frame);
}

bool ConfirmAacConfig(const std::vector<AacFrameBytes>& run, std::size_t least, AacCodec& scratch, AacConfig& config)
{
    if (run.size() < least || run.empty() || !scratch.Open(run.front()))
        return false;
    bool confirmed = true;
    for (std::size_t i = 0; i < run.size() && confirmed; ++i) {
        NeAACDecFrameInfo info;
        AacConfig decoded;
        // Decoding goes on only while each frame succeeds. The first frame's configuration is the
        // one every later frame must equal, and it is written to config even when the run then
        // fails.
        confirmed = scratch.Decode(run[i], info, decoded) && decoded.rate && (i == 0 || decoded == config);
        if (i == 0)
            config = decoded;
    }
    scratch.Close();
    return confirmed;
}
