#include "audio/decoders/DecoderError.h"

#include <span>

namespace {

constexpr const char16_t* kWave[] = {
    u"No error.",
    u"WaveDecoder: File open error.",
    u"WaveDecoder: File sek position is out of bounds.",
    u"WaveDecoder: File size is out of bounds.",
    u"WaveDecoder: This is not valid WAVE stream.",
    u"WaveDecoder: Compressed WAVE is not supported.",
    u"WaveDecoder: Unsupported channel number.",
    u"WaveDecoder: Unsupported bits per sample.",
    u"WaveDecoder: Memory allocation fail.",
    u"WaveDecoder: No ID3 data.",
    u"WaveDecoder: Seek is not supported on managed stream.",
    u"WaveDecoder: Seek position is out of bounds.",
    u"WaveDecoder: Reverse mod is not supported on managed stream.",
    u"WaveDecoder: Function not supported.",
    u"WaveDecoder: Unknown error.",
};

constexpr const char16_t* kMp3[] = {
    u"No error.",
    u"Mp3Decoder: File open error.",
    u"Mp3Decoder: File sek position is out of bounds.",
    u"Mp3Decoder: File size is out of bounds.",
    u"Mp3Decoder: This is not valid mp3 stream.",
    u"Mp3Decoder: Memory allocation fail.",
    u"Mp3Decoder: No ID3 data.",
    u"Mp3Decoder: Seek is not supported on managed stream.",
    u"Mp3Decoder: Seek position is out of bounds.",
    u"Mp3Decoder: Reverse mod is not supported on managed stream.",
    u"Mp3Decoder: Invalid ID3 version parameter.",
    u"Mp3Decoder: Unknown error.",
};

constexpr const char16_t* kAac[] = {
    u"No error.",
    u"AACDecoder: File open error.",
    u"AACDecoder: File sek position is out of bounds.",
    u"AACDecoder: File size is out of bounds.",
    u"AACDecoder: This is not valid AAC stream.",
    u"AACDecoder: Memory allocation fail.",
    u"AACDecoder: No ID3 data.",
    u"AACDecoder: Seek is not supported on managed stream.",
    u"AACDecoder: Seek position is out of bounds.",
    u"AACDecoder: Reverse mod is not supported on managed stream.",
    u"AACDecoder: Function not supported in this decoder.",
    u"AACDecoder: Unknown error.",
};

constexpr const char16_t* kOgg[] = {
    u"No error.",
    u"OggDecoder: File open error.",
    u"OggDecoder: File sek position is out of bounds.",
    u"OggDecoder: File size is out of bounds.",
    u"OggDecoder: This is not valid ogg stream.",
    u"OggDecoder: Memory allocation fail.",
    u"OggDecoder: No ID3 data.",
    u"OggDecoder: Seek is not supported on managed stream.",
    u"OggDecoder: Seek position is out of bounds.",
    u"OggDecoder: Reverse mod is not supported on managed stream.",
    u"OggDecoder: Invalid ID3 version parameter.",
    u"OggDecoder: Functinon not supported.",
    u"OggDecoder: Unknown error.",
};

constexpr const char16_t* kPcm[] = {
    u"No error.",
    u"PCMDecoder: File open error.",
    u"PCMDecoder: File sek position is out of bounds.",
    u"PCMDecoder: File size is out of bounds.",
    u"PCMDecoder: This is not valid PCM stream.",
    u"PCMDecoder: Unsupported sample rate.",
    u"PCMDecoder: Unsupported channel number.",
    u"PCMDecoder: Unsupported bits per sample.",
    u"PCMDecoder: Memory allocation fail.",
    u"PCMDecoder: No ID3 data.",
    u"PCMDecoder: Seek is not supported on managed stream.",
    u"PCMDecoder: Seek position is out of bounds.",
    u"PCMDecoder: Reverse mod is not supported on managed stream.",
    u"PCMDecoder: Function not supported in this decoder.",
    u"PCMDecoder: Unknown error.",
};

constexpr const char16_t* kFlac[] = {
    u"No error.",
    u"FLACDecoder: File open error.",
    u"FLACDecoder: File sek position is out of bounds.",
    u"FLACDecoder: File size is out of bounds.",
    u"FLACDecoder: This is not valid FLAC stream.",
    u"FLACDecoder: Unsupported sample rate.",
    u"FLACDecoder: Unsupported channel number.",
    u"FLACDecoder: Unsupported bits per sample.",
    u"FLACDecoder: Memory allocation fail.",
    u"FLACDecoder: No ID3 data.",
    u"FLACDecoder: Seek is not supported on managed stream.",
    u"FLACDecoder: Seek position is out of bounds.",
    u"FLACDecoder: Reverse mod is not supported on managed stream.",
    u"FLACDecoder: Decoder initialization fail.",
    u"FLACDecoder: Function not supported.",
    u"FLACDecoder: Unknown error.",
};

constexpr const char16_t* kAc3[] = {
    u"No error.",
    u"AC3Decoder: Initialization fail",
    u"AC3Decoder: This is not valid AC3 stream.",
    u"AC3Decoder: File open error.",
    u"AC3Decoder: File sek position is out of bounds.",
    u"AC3Decoder: File size is out of bounds.",
    u"AC3Decoder: This is not valid PCM stream.",
    u"AC3Decoder: Unsupported sample rate.",
    u"AC3Decoder: Unsupported channel number.",
    u"AC3Decoder: Unsupported bits per sample.",
    u"AC3Decoder: Memory allocation fail.",
    u"AC3Decoder: No ID3 data.",
    u"AC3Decoder: Seek is not supported on managed stream.",
    u"AC3Decoder: Seek position is out of bounds.",
    u"AC3Decoder: Reverse mod is not supported on managed stream.",
    u"AC3Decoder: Function not supported in this decoder.",
    u"AC3Decoder: Unknown error.",
};

constexpr const char16_t* kWaveIn[] = {
    u"WaveIn: No error.",
    u"WaveIn: Can't open wave input.",
    u"WaveIn: Can't select recording source.",
    u"WaveIN: Wave buffer too small.",
    u"WaveIn: File open error.",
    u"WaveIn: File sek position is out of bounds.",
    u"WaveIn: File size is out of bounds.",
    u"WaveIn: This is not valid PCM stream.",
    u"WaveIn: Unsupported sample rate.",
    u"WaveIn: Unsupported channel number.",
    u"WaveIn: Unsupported bits per sample.",
    u"WaveIn: Memory allocation fail.",
    u"WaveIn: No ID3 data.",
    u"WaveIn: Seek is not supported on managed stream.",
    u"WaveIn: Seek position is out of bounds.",
    u"WaveIn: Reverse mod is not supported on managed stream.",
    u"WaveIn: Function not supported in this decoder.",
    u"WaveIn: Unknown error.",
};

template <class Code, std::size_t N>
constexpr bool Matches(const char16_t* const (&)[N])
{
    return N == static_cast<std::size_t>(Code::kUnknown) + 1;
}
static_assert(Matches<WaveError>(kWave));
static_assert(Matches<Mp3Error>(kMp3));
static_assert(Matches<AacError>(kAac));
static_assert(Matches<OggError>(kOgg));
static_assert(Matches<PcmError>(kPcm));
static_assert(Matches<FlacError>(kFlac));
static_assert(Matches<Ac3Error>(kAc3));
static_assert(Matches<WaveInError>(kWaveIn));

std::span<const char16_t* const> Table(DecoderKind kind)
{
    switch (kind) {
    case DecoderKind::Wave:
        return kWave;
    case DecoderKind::Mp3:
        return kMp3;
    case DecoderKind::Aac:
        return kAac;
    case DecoderKind::Ogg:
        return kOgg;
    case DecoderKind::Pcm:
        return kPcm;
    case DecoderKind::Flac:
        return kFlac;
    case DecoderKind::Ac3:
        return kAc3;
    case DecoderKind::WaveIn:
        return kWaveIn;
    }
    return kWave;
}

}  // namespace

DecoderError::DecoderError(DecoderKind kind) : m_kind(kind), m_text(TextOf(kind, 0)) {}

void DecoderError::Clear()
{
    m_text = TextOf(m_kind, 0);
}

void DecoderError::Set(unsigned code)
{
    m_text = TextOf(m_kind, code);
}

const char16_t* DecoderError::TextOf(DecoderKind kind, unsigned code)
{
    auto table = Table(kind);
    return code < table.size() ? table[code] : table.back();
}

const char16_t* DecoderError::InvalidStreamText(DecoderKind kind)
{
    switch (kind) {
    case DecoderKind::Wave:
        return TextOf(kind, WaveError::kInvalidStream);
    case DecoderKind::Mp3:
        return TextOf(kind, Mp3Error::kInvalidStream);
    case DecoderKind::Aac:
        return TextOf(kind, AacError::kInvalidStream);
    case DecoderKind::Ogg:
        return TextOf(kind, OggError::kInvalidStream);
    case DecoderKind::Pcm:
        return TextOf(kind, PcmError::kInvalidStream);
    case DecoderKind::Flac:
        return TextOf(kind, FlacError::kInvalidStream);
    case DecoderKind::Ac3:
        return TextOf(kind, Ac3Error::kInvalidStream);
    case DecoderKind::WaveIn:
        return TextOf(kind, WaveInError::kInvalidStream);
    }
    return TextOf(kind, WaveError::kInvalidStream);
}
