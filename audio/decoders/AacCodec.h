// One faad2 decoder handle set up as this program decodes ADTS, and the
// configuration a frame decodes in.
//
// faad2 turns SBR on for good as soon as any frame carries SBR data, even a
// damaged frame that then fails, and from there on decodes every frame at
// twice the rate and length. Its own output buffer keeps the size of the
// first frame it decoded, so it would write such a frame past its end: the
// codec decodes into a buffer of its own that holds the largest frame faad2
// can give (faad2 refuses, without writing, a frame that needs more).
#pragma once
#include <neaacdec.h>

#include <cstdint>
#include <vector>

// What a frame decodes to, as faad2 reports it, with the channels its ADTS
// header declares (HE-AACv2 declares 1 and delivers 2 by parametric stereo).
struct AacConfig {
    unsigned long rate = 0;  // output rate
    unsigned char sbr = 0;
    unsigned char ps = 0;
    unsigned headerChannels = 0;

    bool operator==(const AacConfig&) const = default;
    // Output samples of one frame.
    std::uint32_t SamplesPerFrame() const { return sbr == SBR_UPSAMPLED ? 2048 : 1024; }
    // Channels of the audio delivered: 1 only for a mono frame without
    // parametric stereo (faad2 itself gives mono on two equal channels).
    unsigned Channels() const { return headerChannels == 1 && !ps ? 1 : 2; }
};

// A frame's bytes, from its ADTS header on.
struct AacFrameBytes {
    const std::uint8_t* data;
    std::uint32_t size;
};

class AacCodec {
public:
    AacCodec() = default;
    ~AacCodec() { Close(); }
    AacCodec(const AacCodec&) = delete;
    AacCodec& operator=(const AacCodec&) = delete;

    // A fresh handle, initialised from the header of `frame`; false (and
    // closed) when faad2 refuses it or memory runs out.
    bool Open(AacFrameBytes frame);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // The rate faad2's initialisation gave (the header's, before SBR).
    unsigned long InitRate() const { return m_initRate; }
    // Decodes one frame: its interleaved 16-bit samples (info.samples of
    // them, info.channels a frame; none for the first frame a fresh handle
    // decodes), or null when faad2 refuses it. `config` receives the
    // configuration the frame decoded in.
    const std::int16_t* Decode(AacFrameBytes frame, NeAACDecFrameInfo& info, AacConfig& config);
    void PostSeekReset(long frame);

private:
    // faad2 decodes at most 64 channels of 1024 samples, twice that with SBR.
    static constexpr std::size_t kMaxDecodedSamples = 64 * 2048;

    NeAACDecHandle m_handle = nullptr;
    unsigned long m_initRate = 0;
    std::vector<std::int16_t> m_decoded;
};

// The configuration that the frames of `run` (a frame and those that follow
// it) decode in, each on a fresh codec from the first: found when every one
// decodes in the same configuration and there are at least `least` of them.
bool ConfirmAacConfig(const std::vector<AacFrameBytes>& run, std::size_t least, AacCodec& scratch, AacConfig& config);
